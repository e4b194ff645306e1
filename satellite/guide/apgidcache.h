#pragma once
// What the database already holds for guide objects, by guide object id
// (ApgId): the stored object's fsid, its type, the version and whether it
// was stored complete; stations also by source id, series by a packed TMSID.
// Memory is fixed: a new id on an occupied slot replaces the older entry, so
// absence only means memory does not know; the "/Server" names are the
// fallback. A watch on the database empties the cache when it breaks.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/hash.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ApgChannelCache;
class ZelArray;
class ZelMempool;
class ZelString;

enum : ZelStatus {
  errApgBadTmsId = 0x130010,        // a TMSID of an unrecognised form
  errApgIdNotCached = 0x13001A,     // not in the cache, or not found
  errApgCacheTypeMismatch = 0x13001B,  // a stored object of another type (source ids)
};

class ApgIdInfoCache {
 public:
  // Entry states (bits 1-2 of an entry's bits).
  enum : int32_t { kStateNoted = 0, kStateComplete = 1, kStateIncomplete = 2 };

  ApgIdInfoCache(ZelMempool* pool, int32_t allocOwner, uint32_t idSlots, int32_t sourceIdBuckets,
                 uint32_t seriesSlots, int32_t channelCacheBuckets);
  virtual ~ApgIdInfoCache();
  ApgIdInfoCache(const ApgIdInfoCache&) = delete;
  ApgIdInfoCache& operator=(const ApgIdInfoCache&) = delete;

  // Watches object id 0 under the cache's owner number.
  virtual ZelStatus Watch();
  // 0 while the watch holds, 0x10014 once the file system broke it.
  virtual ZelStatus CheckWatch();
  // A broken watch empties the cache and is made again. Tries a few times,
  // pausing between tries, then gives up for this pass (the next call tries
  // again) so the writer is never held for ever. Always 0.
  ZelStatus CheckAndRenewWatch();
  // Tries per pass and the pause between them (default 3 and 5000 ms).
  void SetWatchRenewal(int32_t tries, int32_t pauseMs) {
    watchTriesM = tries;
    watchPauseMsM = pauseMs;
  }
  // Empties the id, source-id and series tables (not the channel cache).
  void Clear();

  // --- by ApgId, in memory
  void NoteVersion(uint32_t id, uint8_t version);
  void NoteComplete(uint32_t id, uint8_t version);
  // 0 with the version and state when held with a valid version.
  ZelStatus Lookup(uint32_t id, uint8_t* version, int32_t* state);
  void Remember(uint32_t id, uint16_t typeCode, uint32_t objectId, int32_t state);
  // typeCode 0 takes any type; another type than the entry's drops it.
  ZelStatus FindFsid(uint32_t id, uint16_t typeCode, int32_t diskFallback, uint32_t* objectId, int32_t* state);
  // remove: empty the slot; else keep only the version.
  void Forget(uint32_t id, int32_t remove);

  // --- source ids
  void AddSourceId(uint16_t sourceId, uint32_t objectId);
  ZelStatus FindSourceId(uint16_t sourceId, int32_t diskFallback, uint32_t* objectId);
  void RemoveSourceId(uint16_t sourceId);

  // --- series
  ZelStatus ParseTmsId(const char* tmsId, uint32_t* seriesId);
  void AddSeries(uint32_t seriesId, uint32_t objectId);
  ZelStatus FindSeries(uint32_t seriesId, uint32_t* objectId);
  void ForgetSeries(uint32_t seriesId);

  // --- on disk
  struct DiskEntry {
    int32_t versionValid = 0;
    int32_t version = 0;
    uint32_t objectId = 0;
    uint16_t typeCode = 0;
    int32_t state = 0;
  };
  // Reads a "/Server" name from its end: 1 when malformed. serverIdLen is
  // the length of the server-id part.
  static ZelStatus ParseServerName(const char* name, size_t* serverIdLen, DiskEntry* out);
  ZelStatus FindOnDisk(const char* serverId, DiskEntry* out);
  // *absent (when given): "/Server" holds no name for the id at all.
  ZelStatus LookupOnDisk(uint32_t id, uint16_t typeCode, int32_t* version, int32_t* state, bool* absent = nullptr);
  ZelStatus FindFsidOnDisk(uint32_t id, uint16_t typeCode, uint32_t* objectId, int32_t* state);
  ZelStatus FindSourceIdOnDisk(uint16_t sourceId, DiskEntry* out);

  // --- removing stored objects
  ZelStatus Rubbish(uint32_t id, uint32_t objectId);
  ZelStatus RubbishById(uint32_t id);
  ZelStatus RubbishRange(uint32_t low, uint32_t high);
  // Entries a RubbishRange transaction handles at most.
  static constexpr int32_t kRubbishBatch = 50;
  // Transactions the last RubbishRange committed.
  int32_t RubbishBatches() const { return rubbishBatchesM; }

  // A Program, Station or ApgCategorySystem placeholder, stored incomplete
  // in the current job; 1 for another type.
  ZelStatus CreateStub(const char* serverId, uint16_t typeCode, DbObjId* out);
  // "ASeries%ld", "AStation%ld" or "A%08lx".
  static void ServerIdName(char* out, size_t size, uint32_t id, uint16_t typeCode);

  // Checks every entry against the database and logs what differs; ids
  // are those still queued. 1 when it passed.
  int32_t AuditCache(const ZelArray* ids);

  ApgChannelCache* ChannelCache() const { return channelCacheM.get(); }
  ZelMempool* Pool() const { return pPoolM; }
  uint32_t OwnerId() const { return nOwnerM; }

  // Type code <-> the 5-bit index the entry keeps.
  static uint8_t TypeIndex(uint16_t typeCode);
  static uint16_t TypeCodeAt(uint8_t index);
  static uint32_t IdSlot(uint32_t id, uint32_t slots) { return (id * 75025u) % slots; }
  static uint32_t SeriesSlot(uint32_t seriesId, uint32_t slots) { return (seriesId * 10946u) % slots; }

 private:
  struct SeriesIdEntry {
    uint32_t objectId;
    uint32_t seriesId;
  };
  static uint32_t HashId(uint32_t id, uintptr_t slots) { return IdSlot(id, static_cast<uint32_t>(slots)); }
  static uint32_t HashSeries(uint32_t id, uintptr_t slots) {
    return SeriesSlot(id, static_cast<uint32_t>(slots));
  }
  // REQUIRES: lockIdsM held.
  void StoreLocked(uint32_t slot, uint32_t id, uint32_t objectId, uint8_t version, uint8_t bits);
  void NoteLocked(uint32_t id, uint8_t version, int32_t state);

  volatile int32_t lockIdsM = 0;
  volatile int32_t lockSourceIdsM = 0;
  volatile int32_t lockSeriesM = 0;
  ZelMempool* pPoolM;
  uint32_t nOwnerM;
  ZelReplacementHash<uint32_t, uint32_t> idsM;
  ZelReplacementHash<uint32_t, uint32_t> fsidsM;
  ZelReplacementHash<uint32_t, uint8_t> versionsM;
  ZelReplacementHash<uint32_t, uint8_t> bitsM;
  ZelHashIntToInt sourceIdsM;
  ZelReplacementHash<uint32_t, SeriesIdEntry> seriesM;
  ref<ApgChannelCache> channelCacheM;
  int32_t rubbishBatchesM = 0;
  int32_t watchTriesM = 3;
  int32_t watchPauseMsM = 5000;
};

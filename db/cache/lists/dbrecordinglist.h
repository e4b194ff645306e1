#pragma once
// The per-process sorted snapshot of "/Recording/Active": one small entry
// per listed recording, rebuilt from the directory's names alone and filled
// from the objects the first time somebody reads an entry. The process's own
// changes patch it in place (DbRecordingListUpdater) instead of reloading.
#include <cstdint>

#include "db/cache/dbcachelist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbCached;
class DbRecording;
class DbRecordingBehavior;
class DbShowing;
class ZelMempool;
class ZelString;

// The compact form of a program identifier: kind 'A' with a hexadecimal
// number, or kind 0 with a decimal one.
struct DbProgramIdCode {
  uint8_t kind = 0;
  uint32_t number = 0;
};

struct DbRecordingListEntry {
  uint8_t state;
  uint8_t recordQuality;
  uint8_t programIdKind;
  uint8_t tunerBehavior;
  uint8_t diskBehavior;
  uint8_t programGuideBehavior;
  uint8_t presentationBehavior;
  uint8_t createdBy;
  uint8_t usedBy;
  uint8_t diskPartitionId;
  uint16_t showingDay;
  uint16_t deletionDay;
  int32_t subPriority;
  int32_t startPadding;
  int32_t endPadding;
  int32_t showingSeconds;
  int32_t duration;  // -1: not filled yet
  int32_t expirationOffset;
  int32_t size;
  int32_t deletionSeconds;
  uint32_t programIdNumber;
  uint32_t recordingId;
  uint32_t stationId;
  uint32_t programId;
  uint32_t programSourceId;

  ZelTime ShowingStart() const;
  ZelTime PaddedStart() const;
  ZelTime PaddedEnd() const;
  ZelTime ExpirationTime() const;
};

// What the list cannot read from the recording, its showing and behavior;
// the recorder supplies it. Every answer is a status; the first failure
// ends the entry's fill.
class RecordingListPolicy : public ZelCore {
 public:
  RecordingListPolicy() : ZelCore(kOwnerDatabase) {}
  virtual ZelStatus GetProgramSourceRef(DbRecording* recording, DbObjId* out) = 0;
  virtual ZelStatus GetActualSize(DbRecording* recording, int32_t* out) = 0;
  virtual ZelStatus GetProgramIdCode(DbRecording* recording, DbShowing* showing, DbProgramIdCode* out) = 0;
};

// The recorder hands its policy to the cache manager's creation through
// this: while one lives, the recording lists the manager makes on this
// thread keep its policy. Scopes nest; the caller keeps the policy alive
// for the scope's life (the lists then hold their own reference).
class DbRecordingListPolicyScope {
 public:
  explicit DbRecordingListPolicyScope(RecordingListPolicy* policy);
  ~DbRecordingListPolicyScope();
  DbRecordingListPolicyScope(const DbRecordingListPolicyScope&) = delete;
  DbRecordingListPolicyScope& operator=(const DbRecordingListPolicyScope&) = delete;

 private:
  RecordingListPolicy* pPreviousM;
};

// A private copy of one entry; changing it never changes the list.
class DbRecordingListItem : public ZelCore {
 public:
  // Make with operator new (size, pool): a zeroed entry of its own.
  DbRecordingListItem(int32_t index, int32_t changeCount, const DbRecordingListEntry& entry);
  ~DbRecordingListItem() override;

  // A detached item (index and changeCount -1, no recording) for a
  // recording the scheduler has not stored yet.
  struct Values {
    int32_t state, recordQuality, tunerBehavior, diskBehavior, programGuideBehavior, presentationBehavior;
    int32_t diskPartitionId, createdBy, usedBy, subPriority;
    ZelTime showingStart, showingEnd, expiration, deletion;
    int32_t startPadding, endPadding, size;
    DbProgramIdCode programIdCode;
    DbObjId station, program, programSource;
  };
  static ref<DbRecordingListItem> Create(ZelMempool* pool, const Values& values);

  int32_t GetState() const { return pEntryM->state; }
  int32_t GetRecordQuality() const { return pEntryM->recordQuality; }
  int32_t GetTunerBehavior() const { return pEntryM->tunerBehavior; }
  int32_t GetDiskBehavior() const { return pEntryM->diskBehavior; }
  int32_t GetProgramGuideBehavior() const { return pEntryM->programGuideBehavior; }
  int32_t GetPresentationBehavior() const { return pEntryM->presentationBehavior; }
  int32_t GetCreatedBy() const { return pEntryM->createdBy; }
  int32_t GetUsedBy() const { return pEntryM->usedBy; }
  int32_t GetDiskPartitionId() const { return pEntryM->diskPartitionId; }
  int32_t GetSubPriority() const { return pEntryM->subPriority; }
  int32_t GetStartPadding() const { return pEntryM->startPadding; }
  int32_t GetEndPadding() const { return pEntryM->endPadding; }
  int32_t GetSize() const { return pEntryM->size; }
  // {id, -1} for a stored id, the null reference for 0.
  DbObjId GetRecordingRef() const { return RefOf(pEntryM->recordingId); }
  DbObjId GetStationRef() const { return RefOf(pEntryM->stationId); }
  DbObjId GetProgramRef() const { return RefOf(pEntryM->programId); }
  DbObjId GetProgramSourceRef() const { return RefOf(pEntryM->programSourceId); }
  DbProgramIdCode GetProgramIdCode() const { return {pEntryM->programIdKind, pEntryM->programIdNumber}; }
  // The recording through the cache: DbRecordingBase::Fetch's status.
  ZelStatus FetchRecording(ref<DbRecording>* out) const;
  ZelTime GetShowingStartTime() const { return pEntryM->ShowingStart(); }
  ZelTime GetShowingEndTime() const;
  ZelTime GetDuration() const { return ZelTime(static_cast<int64_t>(pEntryM->duration) * ZelTime::kNsPerSec); }
  ZelTime GetPaddedStartTime() const { return pEntryM->PaddedStart(); }
  ZelTime GetPaddedEndTime() const { return pEntryM->PaddedEnd(); }
  ZelTime GetExpirationTime() const { return pEntryM->ExpirationTime(); }
  ZelTime GetDeletionTime() const;
  int32_t GetIndex() const { return indexM; }
  bool FDetached() const { return indexM == -1; }
  int32_t GetChangeCount() const { return changeCountM; }
  const DbRecordingListEntry& Entry() const { return *pEntryM; }

  void SetStartPadding(int32_t seconds) { pEntryM->startPadding = seconds; }
  void SetEndPadding(int32_t seconds) { pEntryM->endPadding = seconds; }
  // Whole seconds after the start; 0 when time is not after it.
  void SetExpirationTime(const ZelTime& time);
  void SetDeletionTime(const ZelTime& time);
  void SetRecordingRef(const DbObjId& ref) { pEntryM->recordingId = ref.idFile; }
  // Only on an item of a stored recording.
  void SetSize(int32_t value);
  // Only on an item without a recording.
  void SetSubPriority(int32_t value);

 private:
  static DbObjId RefOf(uint32_t id) { return id ? DbObjId{id, -1} : DbNullObjId; }

  // Fields in order.
  int32_t indexM;
  int32_t changeCountM;
  DbRecordingListEntry* pEntryM;
};

class DbRecordingList : public DbCacheList {
 public:
  // Make with operator new (size, pool). Keeps a reference to policy (may
  // be null: the policy's four fields stay 0). Empty, with no watch.
  explicit DbRecordingList(RecordingListPolicy* policy);
  ~DbRecordingList() override;

  const char* GetName() const override { return "DbRecordingList"; }
  // From the directory's names alone. REQUIRES: the lock held (EnsureLoaded).
  ZelStatus Reload() override;

  class Iterator : public ZelCore {
   public:
    Iterator() : ZelCore(kOwnerDatabase) {}
    bool FValid() const { return errorM == kZelOk && currentM; }
    ref<DbRecordingListItem> GetItem() const { return currentM; }
    ZelStatus GetError() const { return errorM; }
    // To the next accepted entry (or the end); a step error ends the walk.
    ZelStatus Next();
    bool FAccepts(const DbRecordingListItem* item) const;

    // Fields in order.
    ZelStatus errorM = kZelOk;
    ref<DbRecordingList> listM;
    ref<DbRecordingListItem> currentM;
    int32_t filterM = 0;
    int32_t usePaddedEndM = 0;
    ZelTime rangeStartM;
    ZelTime rangeEndM;
  };

  // Each answers errDbNotFound (logged at level 6 under "Db") when nothing
  // matches; on a match the entry is filled and *out is a new item.
  ZelStatus GetFirstScheduled(ref<DbRecordingListItem>* out);
  ZelStatus GetRecordingById(uint32_t recordingId, ref<DbRecordingListItem>* out);
  ZelStatus GetRecordingByProgramId(uint32_t programId, ref<DbRecordingListItem>* out);
  ZelStatus GetItemForRecording(DbRecording* recording, ref<DbRecordingListItem>* out);
  // REQUIRES: the lock held. The recording's index in the list.
  ZelStatus GetIndexForRecording(DbRecording* recording, int32_t* index);
  ZelStatus GetIndexForRecordingAndShowing(DbRecording* recording, DbShowing* showing, int32_t* index);

  // Every entry from the first.
  ref<Iterator> CreateIterator();
  // Every entry whose padded interval overlaps [start, end].
  ref<Iterator> GetRecordingsOnTunerInRange(const ZelTime& start, const ZelTime& end);
  // Every entry whose interval from padded start to expiration overlaps.
  ref<Iterator> GetRecordingsInExpirationRange(const ZelTime& start, const ZelTime& end);
  // The entry after item's, filled; a null item after the last one.
  // 0x10014 when the list changed since item was made.
  ZelStatus GetNextItem(const DbRecordingListItem* item, ref<DbRecordingListItem>* out);
  ZelStatus GetNextItemLocked(const DbRecordingListItem* item, ref<DbRecordingListItem>* out);

  // The key text "%d:%05ld:%05ld:%ld" of a recording, as its name in
  // "/Recording/Active", and of an entry. Counted strings of the list's pool.
  ref<ZelString> MakeKey(DbRecording* recording, DbShowing* showing);
  ref<ZelString> GetEntryKey(const DbRecordingListEntry& entry);

  // Writes the recording's objects with this list exempt from the watch
  // break and patches the one entry. Used through DbRecordingListUpdater.
  ZelStatus ApplyUpdate(ref<DbRecording>* recording, ref<DbShowing>* showing, ref<DbRecordingBehavior>* behavior,
                        const ZelCoreArray& parts, const ZelCoreArray& actualShowings);
  // Whether the recording has a name in "/Recording/Active".
  static bool FListed(DbRecording* recording, DbRecordingBehavior* behavior);

  // REQUIRES: the lock held. Fills entry index once per reload.
  ZelStatus EnsureEntryFilled(int32_t index);
  // Grows the storage to capacity entries; a full pool keeps the old.
  void Reserve(int32_t capacity);
  int32_t GetEntryCount() const { return entryCountM; }
  int32_t GetCapacity() const { return capacityM; }
  const DbRecordingListEntry& EntryAt(int32_t index) const { return pEntriesM[index]; }
  // REQUIRES: the lock held. Appends the entry a directory name gives.
  void SetEntryFromName(DbRecordingListEntry* entry, const char* name, uint32_t fsid);

  // Fields in order (after DbCacheList's).
  ref<RecordingListPolicy> policyM;
  DbRecordingListEntry* pEntriesM;
  int32_t capacityM;
  int32_t entryCountM;

 private:
  ZelStatus FillEntry(DbRecordingListEntry* entry, DbRecording* recording, DbShowing* showing,
                      DbRecordingBehavior* behavior);
  ZelStatus FillFromPolicy(DbRecordingListEntry* entry, DbRecording* recording, DbShowing* showing);
  ZelStatus LoadEntries(int32_t count);
  ref<DbRecordingListItem> NewItem(int32_t index);
  ZelStatus FilledItem(int32_t index, ref<DbRecordingListItem>* out);
  ref<Iterator> MakeIterator(ZelStatus error, DbRecordingListItem* first, int32_t filter, int32_t usePaddedEnd,
                             const ZelTime& start, const ZelTime& end);
  ref<Iterator> FromFirst(int32_t filter, int32_t usePaddedEnd, const ZelTime& start, const ZelTime& end);
  ZelStatus SaveUpdateNoRetry(ref<DbRecording>* recording, ref<DbShowing>* showing,
                              ref<DbRecordingBehavior>* behavior, const ZelCoreArray& parts,
                              const ZelCoreArray& actualShowings);
  void UpdateEntry(int32_t index, DbRecording* recording, DbShowing* showing, DbRecordingBehavior* behavior);
  void RemoveEntry(int32_t index);
  void SortEntries();
  // Drops the watch so that the next EnsureLoaded rebuilds the list.
  void ForceReload();
};

// strcmp of the two entries' key texts.
int DbRecordingListCompareEntries(const DbRecordingListEntry& a, const DbRecordingListEntry& b);
// Logs "Err %s at line %d" under "RecordingList" unless status is quiet.
void DbRecordingListLogError(ZelStatus status, int32_t line);

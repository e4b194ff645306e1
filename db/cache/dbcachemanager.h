#pragma once
// The process's object cache: up to 1024 shared records in a hashed slot
// table with a least-recently-used order, evicted from 800 on. A fetch
// answers from the job's envelopes, from a cached record whose watch still
// stands, or loads the object; another writer's commit breaks the record's
// watch, and the next fetch loads it again.
//
// An evicted record is kept aside (up to kDbCacheKept of them, the oldest
// going first, and only while the cache's pool has kDbCacheKeptReserve
// free) with the change stamp taken before it was read, and a fetch
// that misses the slots takes it back while the stamp is the same: a guide
// screen's rows come back to the same showings and programs far more often
// than 800 records can hold. Any commit, lock or mark that touches the
// object's fsid changes the stamp, so a kept record is never answered after
// its object changed; it goes back into a slot under a new watch, and the
// stamp is checked once more after the watch stands.
//
// The kept set is not the cache: the slots still hold at most 800 records
// and the statistics count only them, and a fetch that takes a kept record
// back answers it loaded (not from the cache), as the record had left the
// cache. The set lives in the cache's pool (its places, some 650 KB, and the
// records, about 150 bytes each besides), so it is in the memory the box's
// processes map and is bounded by the pool's room as well as its count.
#include <cstdint>

#include "db/cache/dbcached.h"
#include "db/cache/dbcachelist.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbChannelTableReader;
class DbGenreTableReader;
class DbIndexReader;
class DbPendingRecordingList;
class DbStationDayStatistics;
class DbObject;
class ZelCoreArray;
class ZelLockUnshared;
class ZelMempool;
class ZelString;
class ZelTaskManager;

constexpr int32_t kDbCacheSlots = 1024;
constexpr int32_t kDbCacheEvictAt = 800;
// Evicted records kept for a later fetch (see above), while the cache's
// pool has more than the reserve free. Sized by the guide: the showings
// and programs a 500-station guide's screens come back to.
constexpr int32_t kDbCacheKept = 16384;
constexpr uint32_t kDbCacheKeptReserve = 4u << 20;

// Creation flags: which lists, readers and tasks a process needs.
enum : uint32_t {
  kDbCacheRecordingList = 0x1,
  kDbCacheChannelList = 0x2,
  kDbCacheEpisodiaList = 0x4,
  kDbCacheShowcaseList = 0x8,
  kDbCacheNowShowingByClassic = 0x10,
  kDbCacheThemeList = 0x20,
  kDbCachePollTask = 0x40,
  kDbCacheIndexReaders = 0x80,
  kDbCachePendingList = 0x100,
  kDbCacheCancelledList = 0x200,
  kDbCacheDemoList = 0x800,
  kDbCacheMiniGuideList = 0x1000,
  kDbCacheNowShowingByTitle = 0x2000,
  kDbCacheNowShowingByExpiration = 0x4000,
};

// The fetch of one type's class, by reference into a plain handle.
using DbFetchFn = ZelStatus (*)(const DbObjId& id, ref<DbCached>* out);
// The per-type fetch table (kDbSchemaTypeCount entries, null for types
// without classes); the schema classes install it at start-up.
void DbSetFetchTable(const DbFetchFn* table);
const DbFetchFn* DbGetFetchTable();

struct DbCacheSlot {
  int16_t newerM;  // toward the most-recent end, -1 at that end
  int16_t olderM;  // toward the least-recent end, -1 at that end
  DbCachedData* pRecordM;  // counted; null for an empty slot
  // The record's id, kept beside it: a probe compares the slots in a row
  // without reaching into each record.
  DbObjId idM;
  // The watch table's change stamp of the record's fsid taken before its
  // read, 0 when unknown (then the record is not kept past eviction).
  uint64_t stampM;
};

class DbCacheTypeStatistics : public ZelCore {
 public:
  explicit DbCacheTypeStatistics(uint32_t typeCode);
  uint32_t typeCodeM;
  uint32_t cachedM;
  uint32_t counter2M;
  uint32_t counter3M;
};

class DbCacheStatistics : public ZelCore {
 public:
  DbCacheStatistics();
  ~DbCacheStatistics() override;
  uint32_t totalM;
  ZelCoreArray* pPerTypeM;  // of DbCacheTypeStatistics by type code, holes null
};

class DbCacheManager : public ZelCore {
 public:
  // Makes the process's manager (stored in its DbGlobals) with what flags
  // ask for, and the schedule directory. Failures stop the process.
  static void Create(ZelMempool* pool, uint32_t flags, int32_t recordingListArgument, int32_t startArgument,
                     ref<DbCacheManager>* out);
  // Stops the task manager and clears the process's manager.
  static void Destroy();

  // A handle on the object: from the job's envelopes, a valid cached
  // record, or a load (from the object or the kept set). *fromCache 1
  // unless loaded. errDbNotFound for a
  // missing object, errDbSchemaViolation for one of another type.
  ZelStatus Fetch(const DbObjId& id, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                  ref<DbCached>* out, int32_t* fromCache);
  // By name-space path: errDbNotFound for a missing name.
  ZelStatus FetchByPath(const char* path, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                        ref<DbCached>* out, int32_t* fromCache);
  ZelStatus FetchByPath(const ZelString* path, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                        ref<DbCached>* out, int32_t* fromCache);
  // The type from the cache or the object, then its class's fetch.
  // errDbNoJob outside a job.
  ZelStatus FetchAnyType(const DbObjId& id, ref<DbCached>* out);
  // A new primary object (subobject of parent) in the current
  // transaction, with a private record and an enlisted handle.
  static ZelStatus NewPrimary(uint16_t type, DbDataFactory makeData, DbHandleFactory makeHandle,
                              ref<DbCached>* out);
  static ZelStatus NewSubobject(uint16_t type, DbCached* parent, DbDataFactory makeData,
                                DbHandleFactory makeHandle, ref<DbCached>* out);
  // Makes the handle's object the first to be evicted.
  void Demote(DbCached* handle);
  // errDbNotFound when the reference has no slot.
  ZelStatus GetCachedTypeCode(const DbObjId& id, uint16_t* type);
  // A new count of the filled slots, per type.
  void GetStatistics(int32_t lock, ref<DbCacheStatistics>* out);
  // Empties every slot.
  void Flush();
  // Reloads every stale list but the channel list, which keeps itself
  // current; errors other than the transient ones are logged.
  void ReloadLists();
  // LoadNow on list (null: nothing), logging a lasting error.
  void ReloadList(DbCacheList* list);

  // The list loaded and registered with the current job (LoadInJob, then
  // EnsureLoaded): 0 with *out a new reference, else the status. A list the
  // process did not ask for answers 0 and a null *out.
  ZelStatus GetRecordingList(ref<DbCacheList>* out);
  ZelStatus GetCancelledList(ref<DbCacheList>* out);
  ZelStatus GetDemoList(ref<DbCacheList>* out);
  ZelStatus GetPendingList(ref<DbCacheList>* out);
  ZelStatus GetChannelList(ref<DbCacheList>* out);
  ZelStatus GetEpisodiaList(ref<DbCacheList>* out);
  ZelStatus GetShowcaseList(ref<DbCacheList>* out);
  ZelStatus GetThemeList(ref<DbCacheList>* out);
  ZelStatus GetMiniGuideList(ref<DbCacheList>* out);
  // kind 0 by classic, 1 by expiration, 2 by title; another kind answers 0
  // and leaves *out alone.
  ZelStatus GetNowShowingList(int32_t kind, ref<DbCacheList>* out);

  // Plain accessors (new references, no loading).
  void GetTaskManager(ref<ZelTaskManager>* out);
  void GetShowingIndex(ref<DbIndexReader>* out);
  void GetProgramIndex(ref<DbIndexReader>* out);
  void GetGenreIndex(ref<DbIndexReader>* out);
  void GetTmsIndex(ref<DbIndexReader>* out);
  void GetShowcaseProgramIndex(ref<DbIndexReader>* out);
  void GetShowcaseClipIndex(ref<DbIndexReader>* out);
  void GetShowcaseIdentIndex(ref<DbIndexReader>* out);
  void GetCorrelationIndex(ref<DbIndexReader>* out);
  void GetGenreTable(ref<DbGenreTableReader>* out);
  void GetChannelTable(ref<DbChannelTableReader>* out);
  void GetStationDayStatistics(ref<DbStationDayStatistics>* out);
  void GetChannelListRaw(ref<DbCacheList>* out);

  // For tests and dumps.
  int32_t Count() const { return countM; }
  // Evicted records kept aside, stale ones included until met.
  int32_t KeptCount() const;
  ZelMempool* CachePool() const { return Pool(); }

  // Where the reference's probe starts.
  static int32_t HomeSlot(const DbObjId& id);
  // Slot operations. REQUIRES (all): pLockM held.
  // The slot holding the reference, else the empty slot that ends its probe.
  int32_t FindSlot(const DbObjId& id) const;
  // Takes a reference to record and watches its object under its owner;
  // the slot's stamp becomes unknown.
  ZelStatus FillSlot(int32_t slot, DbCachedData* record);
  // Drops the watch and the slot's reference; the slot stays in the order.
  void ReleaseRecord(int32_t slot);
  // An empty slot joins the use order at the most-recent end.
  void InsertSlot(int32_t slot);
  void MakeMostRecent(int32_t slot);
  void MakeLeastRecent(int32_t slot);
  // REQUIRES: the record released. Leaves the order, closes the probe gap.
  void Delete(int32_t slot);
  // 1 when the least recent record went (kept aside when its stamp is
  // known and still current), 0 on an empty order.
  int32_t EvictOne();
  // Down below 800: 0 when the order ran empty first.
  int32_t EvictToLimit();
  // Puts the id's kept record back into its slot while its stamp holds: 1
  // when the slot now holds it. On a miss.
  int32_t Revive(const DbObjId& id);
  // Reads the object and places a new record. On 0 returns with pLockM
  // taken (REQUIRES it free on entry); on an error it is free.
  ZelStatus Load(const DbObjId& id, DbDataFactory makeData, uint16_t type);
  // A handle over a record taken from its slot, made without pLockM: 0
  // while the record's watch stands, errFsWatchBroken once a commit broke
  // it or the record left its slot (its watch leaves with it).
  ZelStatus AnswerFromRecord(DbCachedData* record, DbHandleFactory makeHandle, uint16_t type,
                             ref<DbCached>* out);

  // Fields in order.
  ZelLockUnshared* pLockM;
  DbCacheSlot* pSlotsM;
  int32_t countM;
  int32_t leastRecentM;
  int32_t mostRecentM;
  int32_t freeHeadM;
  int32_t freeTailM;
  ref<DbCacheList> recordingListM;
  ref<DbCacheList> cancelledListM;
  ref<DbCacheList> demoListM;
  ref<DbCacheList> pendingListM;
  ref<DbCacheList> channelListM;
  ref<DbCacheList> episodiaListM;
  ref<DbCacheList> showcaseListM;
  ref<DbCacheList> themeListM;
  ref<DbCacheList> nowShowingByClassicM;
  ref<DbCacheList> nowShowingByTitleM;
  ref<DbCacheList> nowShowingByExpirationM;
  ref<DbCacheList> miniGuideListM;
  ref<ZelTaskManager> taskManagerM;
  ref<DbIndexReader> showingIndexM;
  ref<DbIndexReader> programIndexM;
  ref<DbIndexReader> genreIndexM;
  ref<DbIndexReader> tmsIndexM;
  ref<DbGenreTableReader> genreTableM;
  ref<DbChannelTableReader> channelTableM;
  ref<DbStationDayStatistics> stationDayStatisticsM;
  ref<DbIndexReader> showcaseProgramIndexM;
  ref<DbIndexReader> showcaseClipIndexM;
  ref<DbIndexReader> showcaseIdentIndexM;
  ref<DbIndexReader> correlationIndexM;
  // The evicted records kept aside; made on the first eviction.
  struct KeptRecords;
  KeptRecords* pKeptM;

 private:
  DbCacheManager();
  ~DbCacheManager() override;
  void MakeIndexReaders(ZelMempool* pool);
  void MakeLists(ZelMempool* pool, uint32_t flags, int32_t recordingListArgument);
  static ZelStatus StoreScheduleDir(ZelMempool* pool);
  static ZelMempool* ManagerPool();
  static void HandleOnNewObject(DbObject* object, ZelMempool* pool, DbDataFactory makeData,
                                DbHandleFactory makeHandle, ref<DbCached>* out);
  ZelStatus LookupPath(const char* path, uint32_t* fsid);
  ZelStatus ReadRecord(const DbObjId& id, DbDataFactory makeData, uint16_t type, ref<DbCachedData>* record);
  int32_t PlaceRecord(const DbObjId& id, DbCachedData* record, uint64_t stamp, ZelStatus* status);
  void Keep(const DbObjId& id, DbCachedData* record, uint64_t stamp);
  void DropKept(const DbObjId& id);
  void UnlinkUse(int32_t slot);
  void LinkMostRecent(int32_t slot);
  void LinkLeastRecent(int32_t slot);
  void UnlinkFree(int32_t slot);
  void LinkFreeHead(int32_t slot);
  void MoveEntry(int32_t from, int32_t to);
  template <class Pred>
  void DeleteWhere(Pred pred);
};

// The lists built above the schema classes (the recording list, 0x1, and
// the channel list, 0x2) are made through factories their code registers
// at start-up; a flag without a factory makes no list.
using DbCacheListFactory = ZelStatus (*)(ZelMempool* pool, int32_t argument, ref<DbCacheList>* out);
void DbSetCacheListFactory(uint32_t flag, DbCacheListFactory factory);

// A pending-list iterator on its first element that exists.
void DbNewPendingIteratorSkippingMissing(ref<ZelCore>* out, DbPendingRecordingList* list);

// FetchAnyType on the process's manager.
ZelStatus DbCachedFetchAnyType(const DbObjId& id, ref<DbCached>* out);
// errDbNoClass for a code above 148 or without a class.
ZelStatus DbFetchByTypeCode(DbCacheManager* manager, uint16_t type, const DbObjId& id, ref<DbCached>* out);
// Demote on the process's manager.
void DbDemoteInCache(DbCached* handle);

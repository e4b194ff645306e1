// The process's object cache: the slot table with its use order and free
// list, fetch and load through the watch table, eviction and statistics.
#include "db/cache/dbcachemanager.h"


#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbpolltask.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/cache/dbtablereader.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "mfs/fsinit.h"
#include "mfs/nmpath.h"
#include "runtime/backtrace.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zelarray.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"
#include "runtime/zeltask.h"
#include "runtime/zelthread.h"

namespace {

// Keeps database records in an open-addressed slot table whose slots are threaded on two lists,
// one in order of use and one of free slots, all under one lock. Fetch asks the job's envelopes,
// then the table, then the set of records kept after eviction, and last Load, which reads the
// object without the lock and places the record; it loops until the table answers. A placed record
// has a watch, tested before a handle is made over it, and a change stamp that decides whether it
// is kept and may come back. Create also builds the lists and index readers the flags ask for.
constexpr int32_t kSlotMask = kDbCacheSlots - 1;

const DbFetchFn* pFetchTableG = nullptr;

// Whether h lies in the cyclic range [first, last].
bool Within(int32_t h, int32_t first, int32_t last) {
  // Both distances are taken from first, modulo the table size, so a range may wrap. With 8 slots,
  // 1 lies in [6, 2] because (1 - 6) & 7 = 3 is at most (2 - 6) & 7 = 4, while 3 gives 5 and lies
  // outside.
  return ((h - first) & kSlotMask) <= ((last - first) & kSlotMask);
}

const char* ThreadIdent() {
  const char* name = ZelThread::CurrentName();
  return name ? name : "NULL Thread";
}

void StackText(ref<ZelString>* out, ZelMempool* pool) { ZelBacktraceString(out, pool, 8, 1); }

class LockHolder {
 public:
  explicit LockHolder(ZelLockUnshared* lock) : pLockM(lock) { lock->Lock(); }
  ~LockHolder() { pLockM->Unlock(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  ZelLockUnshared* pLockM;
};

uint64_t StampNow(uint32_t fsid) {
  FsDibs* dibs = DbWatchTable();
  // Without a watch table the stamp is 0, which EvictOne reads as no stamp, so such a record is
  // not kept.
  return dibs ? dibs->ChangeStamp(fsid) : 0;
}

uint64_t KeyOf(const DbObjId& id) {
  // The file id fills the upper half, the subobject index the lower: {5, -1} becomes 0x5FFFFFFFF.
  // Without the cast to 32 bits, -1 would be sign-extended over the file id.
  return static_cast<uint64_t>(id.idFile) << 32 | static_cast<uint32_t>(id.idSubobject);
}

}  // namespace

// Places in eviction order, oldest first (a full set drops its oldest), and
// an index by reference. A record taken back frees its place, so the bound
// counts only records still kept. It lives in the manager's pool beside the
// slot table, so that a process started from this one sees both alike.
struct DbCacheManager::KeptRecords {
  struct Place {
    uint64_t key;
    uint64_t stamp;
    DbCachedData* record;  // counted; null for a free place
    int16_t newer;
    int16_t older;
  };
  // An index entry: the place, -1 for none, and 16 bits of its key's hash,
  // whose low bits are its home entry. A probe and a gap's closing compare
  // and re-home entries without reaching into the places, which a cold
  // set would otherwise take a cache miss for at every step.
  struct Entry {
    int16_t place;
    uint16_t hash;
  };
  // Open addressing, linearly probed, twice the places so that a probe
  // stays short.
  static constexpr uint32_t kIndexSize = 2 * kDbCacheKept;
  static_assert((kIndexSize & (kIndexSize - 1)) == 0, "a power of two");
  static_assert(kIndexSize <= 65536, "the home entry within the hash's 16 bits");
  static_assert(kDbCacheKept <= 32767, "places by int16_t");

  Place places[kDbCacheKept];
  Entry index[kIndexSize];
  int32_t count;
  int16_t oldest;
  int16_t newest;
  int16_t free;  // chained through newer

  // Does a constructor's work, since Keep puts the set into a raw chunk. Every place starts on the
  // free chain, 0 to 1 and so on up to -1.
  void Init() {
    for (int32_t i = 0; i < kDbCacheKept; i++)
      places[i] = Place{0, 0, nullptr, static_cast<int16_t>(i + 1 < kDbCacheKept ? i + 1 : -1), -1};
    for (uint32_t e = 0; e < kIndexSize; e++) index[e] = Entry{-1, 0};
    count = 0;
    oldest = newest = -1;
    free = 0;
  }
  void Clear() {
    while (oldest != -1) DropPlace(oldest);
  }
  void Add(uint64_t key, DbCachedData* record, uint64_t stamp) {
    // An older record under the same key goes first, so that a key has one place and one index
    // entry.
    Drop(key);
    if (free == -1) DropPlace(oldest);
    int16_t i = free;
    Place& p = places[i];
    // The chain's next place is read before the assignment below overwrites newer, which serves as
    // the free link and as the use link.
    free = p.newer;
    ZelCore::Ref(record);
    p = Place{key, stamp, record, -1, newest};
    if (newest != -1) places[newest].newer = i;
    newest = i;
    if (oldest == -1) oldest = i;
    // Probed only now, because Drop and DropPlace close gaps and may have shifted the entries that
    // an earlier probe would have found.
    index[Probe(key)] = Entry{i, Hash(key)};
    count++;
  }
  // The key's record and stamp, its reference passing to the caller (null
  // when none is kept); the place is freed.
  DbCachedData* Take(uint64_t key, uint64_t* stamp) {
    uint32_t e = Probe(key);
    int16_t i = index[e].place;
    if (i == -1) return nullptr;
    DbCachedData* record = places[i].record;
    *stamp = places[i].stamp;
    // Cleared without Unref, as the place's count goes to the caller, who must release it.
    places[i].record = nullptr;
    Free(i, e);
    return record;
  }
  void Drop(uint64_t key) {
    uint64_t stamp = 0;
    ZelCore::Unref(Take(key, &stamp));
  }
  void DropPlace(int16_t i) {
    ZelCore::Unref(places[i].record);
    places[i].record = nullptr;
    // The place still holds its key after the record is cleared, and Probe compares keys only, so
    // the entry is found.
    Free(i, Probe(places[i].key));
  }

 private:
  static uint16_t Hash(uint64_t key) { return static_cast<uint16_t>((key * 0x9E3779B97F4A7C15ull) >> 32); }
  static uint32_t Home(uint16_t hash) { return hash & (kIndexSize - 1); }
  // The key's entry, else the empty entry that ends its probe.
  uint32_t Probe(uint64_t key) const {
    uint16_t hash = Hash(key);
    uint32_t e = Home(hash);
    // The place is looked at only when the 16 hash bits agree. The walk ends because the index has
    // twice as many entries as there are places, so empty ones remain.
    while (index[e].place != -1 && (index[e].hash != hash || places[index[e].place].key != key))
      e = (e + 1) & (kIndexSize - 1);
    return e;
  }
  // Empties entry e and closes the gap behind it.
  void Unindex(uint32_t e) {
    uint32_t gap = e;
    index[gap].place = -1;
    for (uint32_t j = (gap + 1) & (kIndexSize - 1); index[j].place != -1; j = (j + 1) & (kIndexSize - 1)) {
      // Take 8 entries with the gap at 2 and j at 3. Home 2 gives (2 - 2 - 1) & 7 = 7 against 0,
      // so the entry moves into the gap; home 3 gives 0 against 0 and stays.
      uint32_t home = Home(index[j].hash);
      // j stays when its home lies in (gap, j], cyclically.
      if (((home - gap - 1) & (kIndexSize - 1)) <= ((j - gap - 1) & (kIndexSize - 1))) continue;
      index[gap] = index[j];
      index[j].place = -1;
      gap = j;
    }
  }
  // Frees place i, whose index entry is e.
  void Free(int16_t i, uint32_t e) {
    Place& p = places[i];
    Unindex(e);
    count--;
    // An end of the use order has no neighbour to patch, so newest or oldest moves inward instead;
    // freeing the last kept record sets both to -1.
    if (p.newer != -1) places[p.newer].older = p.older; else newest = p.older;
    if (p.older != -1) places[p.older].newer = p.newer; else oldest = p.newer;
    p.older = -1;
    p.newer = free;
    free = i;
  }
};

// The table is held by pointer, not copied, so it must outlive its use here. It is indexed by type
// code, and DbFetchByTypeCode reads it for codes below kDbSchemaTypeCount.
void DbSetFetchTable(const DbFetchFn* table) { pFetchTableG = table; }

namespace {
DbCacheListFactory pRecordingListFactoryG = nullptr;
DbCacheListFactory pChannelListFactoryG = nullptr;
}  // namespace

// Must run before Create, since MakeLists calls the factories. The flag is compared whole, so two
// flags combined in one call register nothing.
void DbSetCacheListFactory(uint32_t flag, DbCacheListFactory factory) {
  if (flag == kDbCacheRecordingList) pRecordingListFactoryG = factory;
  if (flag == kDbCacheChannelList) pChannelListFactoryG = factory;
}
const DbFetchFn* DbGetFetchTable() { return pFetchTableG; }

// --- statistics ---

DbCacheTypeStatistics::DbCacheTypeStatistics(uint32_t typeCode)
    : ZelCore(kOwnerExecutive), typeCodeM(typeCode), cachedM(0), counter2M(0), counter3M(0) {}

DbCacheStatistics::DbCacheStatistics() : ZelCore(kOwnerExecutive), totalM(0), pPerTypeM(nullptr) {
  // The array is set up by Init in room taken from the pool, which is why the destructor calls its
  // destructor by hand and then frees the room.
  void* room = Pool()->Alloc(sizeof(ZelCoreArray), kOwnerExecutive);
  pPerTypeM = static_cast<ZelCoreArray*>(room);
  pPerTypeM->Init(Pool(), kOwnerExecutive);
}

DbCacheStatistics::~DbCacheStatistics() {
  pPerTypeM->~ZelCoreArray();
  Pool()->Free(pPerTypeM);
}

// --- construction ---

DbCacheManager::DbCacheManager()
    : ZelCore(kOwnerExecutive),
      pLockM(nullptr),
      pSlotsM(nullptr),
      countM(0),
      leastRecentM(-1),
      mostRecentM(-1),
      freeHeadM(0),
      freeTailM(kDbCacheSlots - 1),
      pKeptM(nullptr) {
  pLockM = static_cast<ZelLockUnshared*>(ZelSeed::RefSeed(new (Pool()) ZelLockUnshared()));
  pSlotsM = static_cast<DbCacheSlot*>(Pool()->GetChunk(kDbCacheSlots * sizeof(DbCacheSlot), kOwnerExecutive));
  ZelRtAssert(pSlotsM != nullptr, "DbCacheManager");
  // The chunk is raw memory, so every field is set. All slots begin on the free list: slot 0 has
  // no newer link and the last slot no older one, which matches freeHeadM 0 and freeTailM
  // kDbCacheSlots - 1.
  for (int32_t i = 0; i < kDbCacheSlots; i++) {
    pSlotsM[i].newerM = static_cast<int16_t>(i - 1);
    pSlotsM[i].olderM = static_cast<int16_t>(i + 1 < kDbCacheSlots ? i + 1 : -1);
    pSlotsM[i].pRecordM = nullptr;
    pSlotsM[i].idM = DbNullObjId;
    pSlotsM[i].stampM = 0;
  }
}

DbCacheManager::~DbCacheManager() {
  // Stopped first, because the poll task was made with a pointer to this manager and its slots are
  // about to go.
  if (taskManagerM) taskManagerM->Stop();
  for (int32_t i = 0; i < kDbCacheSlots; i++)
    if (pSlotsM[i].pRecordM) ReleaseRecord(i);
  Pool()->ReturnChunk(pSlotsM);
  if (pKeptM) {
    pKeptM->Clear();
    Pool()->ReturnChunk(pKeptM);
  }
  ZelSeed::UnrefSeed(pLockM);
  correlationIndexM = nullptr;
  showcaseIdentIndexM = nullptr;
  showcaseClipIndexM = nullptr;
  showcaseProgramIndexM = nullptr;
  stationDayStatisticsM = nullptr;
  channelTableM = nullptr;
  genreTableM = nullptr;
  tmsIndexM = nullptr;
  genreIndexM = nullptr;
  programIndexM = nullptr;
  showingIndexM = nullptr;
  taskManagerM = nullptr;
  miniGuideListM = nullptr;
  nowShowingByExpirationM = nullptr;
  nowShowingByTitleM = nullptr;
  nowShowingByClassicM = nullptr;
  themeListM = nullptr;
  showcaseListM = nullptr;
  episodiaListM = nullptr;
  channelListM = nullptr;
  pendingListM = nullptr;
  demoListM = nullptr;
  cancelledListM = nullptr;
  recordingListM = nullptr;
}

void DbCacheManager::Create(ZelMempool* pool, uint32_t flags, int32_t recordingListArgument, int32_t startArgument,
                            ref<DbCacheManager>* out) {
  DbInitThreadDatabase(pool);
  ref<DbCacheManager> manager = new (pool) DbCacheManager();
  // Made known to the process before the lists and readers are built and before the job below
  // runs.
  DbSetCacheManager(manager.get());
  if (flags != 0) manager->stationDayStatisticsM = new (pool) DbStationDayStatistics();
  manager->MakeLists(pool, flags, recordingListArgument);
  if (flags & kDbCacheIndexReaders) manager->MakeIndexReaders(pool);
  if (flags & kDbCachePollTask) {
    manager->taskManagerM = new (pool) ZelTaskManager(startArgument);
    manager->taskManagerM->Wake(new (pool) DbPollTask(manager.get()));
  }
  // A failure here is only reported: the caller still gets a manager, but the schedule directory's
  // fsid has not been set by this call.
  ZelStatus status = DbRetryJob(pool, [pool]() { return StoreScheduleDir(pool); });
  if (status != kZelOk) DbUtilReportError(status, "dbcachemanager.cpp", "DbCacheManager::Create");
  *out = manager;
}

void DbCacheManager::MakeLists(ZelMempool* pool, uint32_t flags, int32_t recordingListArgument) {
  auto made = [](DbCacheListFactory factory, ZelMempool* p, int32_t argument, ref<DbCacheList>* out) {
    // With no factory registered the list stays null, and LoadedList later answers success with a
    // null list. A factory that fails stops at the assertion instead.
    if (!factory) return;
    ZelRtAssert(factory(p, argument, out) == kZelOk, "Create");
  };
  if (flags & kDbCacheRecordingList) made(pRecordingListFactoryG, pool, recordingListArgument, &recordingListM);
  if (flags & kDbCachePendingList) pendingListM = new (pool) DbPendingRecordingList();
  if (flags & kDbCacheCancelledList) cancelledListM = new (pool) DbCancelledRecordingList();
  if (flags & kDbCacheDemoList) demoListM = new (pool) DbDemoRecordingList();
  if (flags & kDbCacheChannelList) made(pChannelListFactoryG, pool, 0, &channelListM);
  if (flags & kDbCacheEpisodiaList) episodiaListM = new (pool) DbEpisodiaList();
  if (flags & kDbCacheShowcaseList) showcaseListM = new (pool) DbShowcaseList();
  if (flags & kDbCacheThemeList) themeListM = new (pool) DbThemeList();
  if (flags & kDbCacheMiniGuideList) miniGuideListM = new (pool) DbOrqMiniGuideList();
  if (flags & kDbCacheNowShowingByClassic)
    nowShowingByClassicM = new (pool) DbNowShowingList(kDbPaths.nowShowingByClassic);
  if (flags & kDbCacheNowShowingByTitle) nowShowingByTitleM = new (pool) DbNowShowingList(kDbPaths.nowShowingByTitle);
  if (flags & kDbCacheNowShowingByExpiration)
    nowShowingByExpirationM = new (pool) DbNowShowingList(kDbPaths.nowShowingByExpiration);
}

void DbCacheManager::MakeIndexReaders(ZelMempool* pool) {
  const char* guide = kDbPaths.guideIndex;
  const char* showcase = kDbPaths.showcaseIndex;
  showingIndexM = new (pool) DbIndexReader(guide, "Showing", 0x8000, DbCompareKey12);
  programIndexM = new (pool) DbIndexReader(guide, "Program", 0x1000, DbCompareKey8);
  genreIndexM = new (pool) DbIndexReader(guide, "Genre", 0x1000, DbCompareKey4);
  tmsIndexM = new (pool) DbIndexReader(guide, "Tms", 0x1000, DbCompareKey16);
  genreTableM = new (pool) DbGenreTableReader();
  channelTableM = new (pool) DbChannelTableReader();
  showcaseProgramIndexM = new (pool) DbIndexReader(showcase, "ShowcaseHasProgramIndex", 0x1000, DbCompareKey16);
  showcaseClipIndexM = new (pool) DbIndexReader(showcase, "ShowcaseHasClipIndex", 0x1000, DbCompareKey64);
  showcaseIdentIndexM = new (pool) DbIndexReader(showcase, "ShowcaseIdentToIdIndex", 0x1000, DbCompareKey64);
  correlationIndexM = new (pool) DbIndexReader(guide, "Correlation", 0x1000, DbCompareKey16);
}

ZelStatus DbCacheManager::StoreScheduleDir(ZelMempool* pool) {
  ref<ZelString> path;
  DbSchedulePath(&path, pool);
  DbTxnGuard guard;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus status = NmPath::Lookup(pool, path->Utf8(), &fsid, &type);
  if (status == errNmNameNotFound) status = NmPath::Mkdir(pool, path->Utf8(), &fsid);
  status = guard.End(status);
  // Published only after the transaction ended well, so the id of a directory whose creation was
  // undone does not get out.
  if (status == kZelOk) DbSetScheduleDirFsId(fsid);
  return status;
}

void DbCacheManager::Destroy() {
  // This reference keeps the manager alive past DbSetCacheManager (nullptr), until the function
  // returns.
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return;
  if (manager->taskManagerM) {
    manager->taskManagerM->Stop();
    manager->taskManagerM = nullptr;
  }
  DbSetCacheManager(nullptr);
}

// --- slot table (all under the lock) ---

int32_t DbCacheManager::HomeSlot(const DbObjId& id) {
  // Unsigned arithmetic makes -1 usable: file 10 with subobject -1 gives 70 - 13 = 57 before the
  // mask. Neighbouring subobjects of one file start 13 slots apart.
  return static_cast<int32_t>((id.idFile * 7u + static_cast<uint32_t>(id.idSubobject) * 13u) & kSlotMask);
}

// Answers the slot holding id, or else the empty slot where it belongs. The probe needs an empty
// slot somewhere to end, which evicting to a limit before each insert provides. The answer holds
// only until the next insert or delete, because Delete moves entries.
int32_t DbCacheManager::FindSlot(const DbObjId& id) const {
  int32_t slot = HomeSlot(id);
  while (pSlotsM[slot].pRecordM && !(pSlotsM[slot].idM == id)) slot = (slot + 1) & kSlotMask;
  return slot;
}

// Puts record into a slot InsertSlot has already linked and watches its file. On a failing watch
// the record stays in the slot, and the caller must undo it with ReleaseRecord and Delete. The
// stamp stays 0 until the caller has one it can vouch for.
ZelStatus DbCacheManager::FillSlot(int32_t slot, DbCachedData* record) {
  // Counted before the old record is released, so filling a slot with the record it already holds
  // cannot destroy it.
  ZelCore::Ref(record);
  DbCachedData* old = pSlotsM[slot].pRecordM;
  pSlotsM[slot].pRecordM = record;
  pSlotsM[slot].idM = record->GetObjectRef();
  pSlotsM[slot].stampM = 0;
  ZelCore::Unref(old);
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->Watch(record->watchOwnerM, record->objectIdM) : kZelOk;
}

// Empties the slot but leaves it linked in the use order, so Delete has to follow unless the whole
// table is going. Unwatch comes first, as it needs the owner number held by the record that Unref
// may destroy.
void DbCacheManager::ReleaseRecord(int32_t slot) {
  DbCachedData* record = pSlotsM[slot].pRecordM;
  if (FsDibs* dibs = DbWatchTable()) dibs->Unwatch(record->watchOwnerM, record->objectIdM);
  pSlotsM[slot].pRecordM = nullptr;
  ZelCore::Unref(record);
}

// The slot's own links keep their old values, so one of the Link methods must set them before they
// are followed again.
void DbCacheManager::UnlinkUse(int32_t slot) {
  DbCacheSlot& s = pSlotsM[slot];
  if (s.newerM != -1) {
    pSlotsM[s.newerM].olderM = s.olderM;
  } else {
    mostRecentM = s.olderM;
  }
  if (s.olderM != -1) {
    pSlotsM[s.olderM].newerM = s.newerM;
  } else {
    leastRecentM = s.newerM;
  }
}

void DbCacheManager::LinkMostRecent(int32_t slot) {
  pSlotsM[slot].newerM = -1;
  pSlotsM[slot].olderM = static_cast<int16_t>(mostRecentM);
  if (mostRecentM != -1) {
    pSlotsM[mostRecentM].newerM = static_cast<int16_t>(slot);
  } else {
    leastRecentM = slot;
  }
  mostRecentM = slot;
}

void DbCacheManager::LinkLeastRecent(int32_t slot) {
  pSlotsM[slot].olderM = -1;
  pSlotsM[slot].newerM = static_cast<int16_t>(leastRecentM);
  if (leastRecentM != -1) {
    pSlotsM[leastRecentM].olderM = static_cast<int16_t>(slot);
  } else {
    mostRecentM = slot;
  }
  leastRecentM = slot;
}

// The free list runs from freeHead through `older` links to freeTail.
void DbCacheManager::UnlinkFree(int32_t slot) {
  // The hash chooses which slot is filled, so a slot may leave from the middle of the free list;
  // that is why this list is linked both ways.
  DbCacheSlot& s = pSlotsM[slot];
  if (s.newerM != -1) {
    pSlotsM[s.newerM].olderM = s.olderM;
  } else {
    freeHeadM = s.olderM;
  }
  if (s.olderM != -1) {
    pSlotsM[s.olderM].newerM = s.newerM;
  } else {
    freeTailM = s.newerM;
  }
}

void DbCacheManager::LinkFreeHead(int32_t slot) {
  pSlotsM[slot].newerM = -1;
  pSlotsM[slot].olderM = static_cast<int16_t>(freeHeadM);
  if (freeHeadM != -1) {
    pSlotsM[freeHeadM].newerM = static_cast<int16_t>(slot);
  } else {
    freeTailM = slot;
  }
  freeHeadM = slot;
}

// Requires an empty slot just answered by FindSlot. It counts as used from here on although it has
// no record yet, so FillSlot must follow under the same lock.
void DbCacheManager::InsertSlot(int32_t slot) {
  UnlinkFree(slot);
  LinkMostRecent(slot);
  countM++;
}

void DbCacheManager::MakeMostRecent(int32_t slot) {
  // An empty slot is linked in the free list, and unlinking it as if it were in use would damage
  // both orders.
  ZelRtAssert(pSlotsM[slot].pRecordM != nullptr, "MakeMostRecent");
  UnlinkUse(slot);
  LinkMostRecent(slot);
}

void DbCacheManager::MakeLeastRecent(int32_t slot) {
  ZelRtAssert(pSlotsM[slot].pRecordM != nullptr, "MakeLeastRecent");
  UnlinkUse(slot);
  LinkLeastRecent(slot);
}

// Moves the entry of slot from into the empty slot to, use order included.
void DbCacheManager::MoveEntry(int32_t from, int32_t to) {
  // The copy brings the use links along, but the neighbours still point at from, which the lines
  // below correct. The slot to must be in neither list, or its own links would be lost.
  pSlotsM[to] = pSlotsM[from];
  pSlotsM[from].pRecordM = nullptr;
  DbCacheSlot& s = pSlotsM[to];
  if (s.newerM != -1) {
    pSlotsM[s.newerM].olderM = static_cast<int16_t>(to);
  } else {
    mostRecentM = to;
  }
  if (s.olderM != -1) {
    pSlotsM[s.olderM].newerM = static_cast<int16_t>(to);
  } else {
    leastRecentM = to;
  }
}

void DbCacheManager::Delete(int32_t slot) {
  ZelPerformance::Count(0x20013, 1);
  ZelRtAssert(pSlotsM[slot].pRecordM == nullptr, "Delete");
  countM--;
  // Done before any entry moves, so that slot is off both lists when MoveEntry overwrites it.
  UnlinkUse(slot);
  // Close the probe gap: a later entry moves back unless its home slot lies
  // after the gap, where a lookup would still reach it.
  int32_t gap = slot;
  for (int32_t j = (slot + 1) & kSlotMask; pSlotsM[j].pRecordM; j = (j + 1) & kSlotMask) {
    int32_t home = HomeSlot(pSlotsM[j].idM);
    // With 8 slots and the gap at 2, an entry in slot 4 whose home is 3 stays, since a probe from
    // 3 does not cross the gap. With home 2 it has to move, or the probe would stop at the empty
    // slot 2.
    if (Within(home, (gap + 1) & kSlotMask, j)) continue;
    MoveEntry(j, gap);
    gap = j;
  }
  // The last gap is freed, not the slot passed in, which may by now hold a moved entry.
  LinkFreeHead(gap);
}

template <class Pred>
void DbCacheManager::DeleteWhere(Pred pred) {
  // Gap closing can move a later entry into a slot already visited, so the
  // walk repeats until a pass finds nothing.
  for (bool found = true; found;) {
    found = false;
    for (int32_t i = 0; i < kDbCacheSlots; i++) {
      // A loop and not a test, because Delete may pull the next entry into slot i, and that one
      // has to be judged too.
      while (pSlotsM[i].pRecordM && pred(pSlotsM[i].pRecordM)) {
        ReleaseRecord(i);
        Delete(i);
        found = true;
      }
    }
  }
}

int32_t DbCacheManager::EvictOne() {
  if (leastRecentM == -1) return 0;
  int32_t slot = leastRecentM;
  DbCachedData* record = pSlotsM[slot].pRecordM;
  // Load leaves the stamp 0 when it had no transaction or no watch table. Nothing could then show
  // later whether the object had changed, so the record is let go.
  uint64_t stamp = pSlotsM[slot].stampM;
  // Already stale records and private copies are not worth keeping.
  if (stamp != 0 && !(record->flagsM & (kDbCachedPrivate | kDbCachedNew)) && stamp == StampNow(record->objectIdM))
    Keep(pSlotsM[slot].idM, record, stamp);
  // Follows Keep, whose own reference lets a kept record outlive its slot. Its watch ends here,
  // and from then on only the stamp tells whether it is current.
  ReleaseRecord(slot);
  Delete(slot);
  return 1;
}

void DbCacheManager::Keep(const DbObjId& id, DbCachedData* record, uint64_t stamp) {
  if (!pKeptM) {
    // Made at the first eviction worth keeping. Without room for it the record is just dropped,
    // and the next fetch reads the object again.
    pKeptM = static_cast<KeptRecords*>(Pool()->GetChunk(sizeof(KeptRecords), kOwnerExecutive));
    if (!pKeptM) return;
    pKeptM->Init();
  }
  // The pool's loads come first: short of room, the set shrinks instead.
  if (Pool()->FreeBytes() < kDbCacheKeptReserve) {
    // One old record goes and the new one is not kept either, so each eviction while room is short
    // shrinks the set by one.
    if (pKeptM->oldest != -1) pKeptM->DropPlace(pKeptM->oldest);
    return;
  }
  pKeptM->Add(KeyOf(id), record, stamp);
}

void DbCacheManager::DropKept(const DbObjId& id) {
  if (pKeptM) pKeptM->Drop(KeyOf(id));
}

int32_t DbCacheManager::KeptCount() const {
  LockHolder hold(pLockM);
  return pKeptM ? pKeptM->count : 0;
}

// Tries to bring a kept record back into the table and answers 1 when a record for id stands there
// afterwards. The lock must be held. The record leaves the kept set whatever the outcome, so a
// stale one is dropped here.
int32_t DbCacheManager::Revive(const DbObjId& id) {
  if (!pKeptM) return 0;
  uint64_t stamp = 0;
  DbCachedData* taken = pKeptM->Take(KeyOf(id), &stamp);
  if (!taken) return 0;
  // The record passes from the kept set to the slot.
  ref<DbCachedData> record = taken;
  // The ref above took a count of its own, so the one passed on by Take is given back and the
  // record ends up with a single owner here.
  ZelCore::Unref(taken);
  // Eviction has to come before FindSlot, because closing a gap can move entries and make a slot
  // number found earlier wrong.
  if (stamp != StampNow(id.idFile) || !EvictToLimit()) return 0;
  int32_t slot = FindSlot(id);
  if (pSlotsM[slot].pRecordM) return 1;
  InsertSlot(slot);
  // A change between the first check and the watch shows only in the
  // stamp; one after it breaks the watch.
  if (FillSlot(slot, record.get()) != kZelOk || stamp != StampNow(id.idFile)) {
    ReleaseRecord(slot);
    Delete(slot);
    return 0;
  }
  // Set only after the second comparison, so that the record can be kept again at its next
  // eviction.
  pSlotsM[slot].stampM = stamp;
  return 1;
}

// Brings the count to at most kDbCacheEvictAt - 1, leaving room for one insert. Answers 0 when no
// slot was left to evict.
int32_t DbCacheManager::EvictToLimit() {
  while (countM >= kDbCacheEvictAt)
    if (!EvictOne()) return 0;
  return 1;
}

// --- fetch and load ---

ZelStatus DbCacheManager::Fetch(const DbObjId& id, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                                ref<DbCached>* out, int32_t* fromCache) {
  // The job's envelopes are its thread's own: no need of the lock.
  if (DbJob* job = DbJob::CurrentIfAny()) {
    // The job's own handle comes first because it may carry values set in this job, which the
    // shared record in the table does not have.
    if (DbCached* envelope = job->FindEnvelope(id)) {
      ZelPerformance::Count(0x20014, 1);
      if (envelope->GetTypeCode() != type) return errDbSchemaViolation;
      *out = envelope;
      *fromCache = 1;
      return kZelOk;
    }
  } else {
    // A fetch outside a job is logged with its call stack but goes on; Load then opens a job of
    // its own.
    ref<ZelString> stack;
    StackText(&stack, Pool());
    ZelLog(0, 3, ThreadIdent(), "Opening object outside job: %s", ZelString::Utf8(stack.get()));
  }
  *fromCache = 1;
  // A record taken back from the kept set is a load, not a hit: it left
  // the cache's 800, and comes back in without the file system's read.
  bool mayRevive = true, loaded = false;
  pLockM->Lock();
  // Each round starts with the lock held and answers from the slot, revives a kept record or loads
  // one. Load returns with the lock still held on success, so the next round finds the new record
  // before another thread can evict it.
  for (;;) {
    int32_t slot = FindSlot(id);
    if (DbCachedData* found = pSlotsM[slot].pRecordM) {
      // Held, the record outlives its slot; the handle is made after the
      // lock is let go, so that the other thread's fetches do not queue
      // behind its allocation and watch.
      ref<DbCachedData> record = found;
      MakeMostRecent(slot);
      pLockM->Unlock();
      ZelStatus status = AnswerFromRecord(record.get(), makeHandle, type, out);
      if (status == kZelOk || status == errDbSchemaViolation) return status;
      pLockM->Lock();
      // A record that left its slot meanwhile took its watch along: ask
      // again. One still there is stale when its watch is broken.
      if (pSlotsM[FindSlot(id)].pRecordM != record.get()) continue;
      if (status != errFsWatchBroken) {
        pLockM->Unlock();
        return status;
      }
      // The watch is on the file, so a broken one makes the records of the object and of all its
      // subobjects stale, and all are removed.
      uint32_t fsid = id.idFile;
      DeleteWhere([fsid](DbCachedData* r) { return r->objectIdM == fsid; });
      continue;
    }
    if (mayRevive) {
      // Tried once per fetch; after that a missing record is read from the file system.
      mayRevive = false;
      if (Revive(id)) {
        *fromCache = 0;
        continue;
      }
    }
    pLockM->Unlock();
    // Counts only the second and later loads within one fetch, those where a loaded record went
    // stale or left its slot before it could answer.
    if (loaded) ZelPerformance::Count(0x20015, 1);
    loaded = true;
    *fromCache = 0;
    ZelStatus status = Load(id, makeData, type);
    if (status != kZelOk) return status;
  }
}

// The share lock keeps a commit out between the check and the handle's own
// watch.
ZelStatus DbCacheManager::AnswerFromRecord(DbCachedData* record, DbHandleFactory makeHandle, uint16_t type,
                                           ref<DbCached>* out) {
  // Runs without the manager's lock, so the caller must hold a reference to record. A broken watch
  // is answered before any handle is made, and out is then left alone.
  FsDibs* dibs = DbWatchTable();
  if (dibs) {
    ZelStatus status = dibs->ShareLockWatched(record->watchOwnerM, record->objectIdM);
    if (status != kZelOk) return status;
  }
  // A handle class never stands over a record of another class.
  ZelStatus status = (record->GetTypeCode() & 0xFFFF) == type ? ZelStatus{kZelOk} : ZelStatus{errDbSchemaViolation};
  // Enlisting makes the job watch the object itself while the share lock still holds writers off,
  // so no change can slip in between the two watches.
  if (status == kZelOk) makeHandle(out, Pool(), record, 1);
  if (dibs) dibs->Unlock(record->watchOwnerM, record->objectIdM);
  return status;
}

// Reads the object into a new record, outside the lock.
ZelStatus DbCacheManager::ReadRecord(const DbObjId& id, DbDataFactory makeData, uint16_t type,
                                     ref<DbCachedData>* record) {
  ref<DbObject> object;
  ZelStatus status = DbDatabase::OpenObjectByObjId(Pool(), id, &object);
  if (status != kZelOk) return status;
  // An object that answers to another reference would never fill the slot
  // asked for, and the fetch would load it again without end.
  if (!(object->GetObjIdOf() == id)) return errDbNotFound;
  uint16_t actual = object->GetType() & 0xFFFF;
  if (actual != type) {
    ref<ZelString> stack;
    StackText(&stack, Pool());
    DbObjId own = object->GetObjIdOf();
    ZelLog(0, 3, "DbCached", "Impostor object %ld/%ld (type %d) used as %d -- %s",
           static_cast<long>(static_cast<int32_t>(own.idFile)), static_cast<long>(own.idSubobject), actual, type,
           ZelString::Utf8(stack.get()));
    return errDbSchemaViolation;
  }
  // Made only after the type check, because a record of this class would read attributes that an
  // object of another type does not have.
  makeData(record, Pool());
  {
    // A load reads some forty attributes and changes none.
    DbObjectReadIndex index(object.get());
    (*record)->Load(object.get());
  }
  return kZelOk;
}

// Places a loaded record: 1 when the slot now holds this or another
// thread's record for the reference. Under the lock.
int32_t DbCacheManager::PlaceRecord(const DbObjId& id, DbCachedData* record, uint64_t stamp, ZelStatus* status) {
  // Room is made before the slot is looked up, as eviction can shift entries. A failed eviction
  // matters only if a new slot is needed.
  int32_t evicted = EvictToLimit();
  int32_t slot = FindSlot(id);
  if (!pSlotsM[slot].pRecordM) {
    if (!evicted) return 0;
    // An older copy kept meanwhile (another thread's load, evicted) goes.
    DropKept(id);
    InsertSlot(slot);
    *status = FillSlot(slot, record);
    if (*status != kZelOk) {
      // Without its watch the record could never be told stale.
      ReleaseRecord(slot);
      Delete(slot);
      // Answers 1 although the record is gone, so that Load reports the watch's error and not
      // errDbNotPlaced.
      return 1;
    }
    pSlotsM[slot].stampM = stamp;
  }
  // Also reached when another thread placed the same reference first; its record is then used and
  // the one just read is dropped by the caller.
  MakeMostRecent(slot);
  return 1;
}

// Reads the object and places its record, opening a job and a transaction where the thread has
// none. On success it returns with pLockM held, which Fetch relies on; on any failure the lock is
// released. It must be called without the lock, since the read may take long and PlaceRecord needs
// it afterwards.
ZelStatus DbCacheManager::Load(const DbObjId& id, DbDataFactory makeData, uint16_t type) {
  bool ownJob = !DbFInJob();
  if (ownJob) DbJobBegin(Pool(), 0);
  bool ownTransaction = false;
  if (!TmTransaction::FCurrent()) {
    DbJob::BeginTransaction(0);
    // Asked again and not assumed, so that EndTransaction is called only if a transaction was
    // really begun.
    ownTransaction = TmTransaction::FCurrent();
  }
  // Inside the transaction, before the read: a change after it shows.
  uint64_t stamp = TmTransaction::FCurrent() ? StampNow(id.idFile) : 0;
  ref<DbCachedData> record;
  ZelStatus status = ReadRecord(id, makeData, type, &record);
  pLockM->Lock();
  int32_t placed = 0;
  if (status == kZelOk) placed = PlaceRecord(id, record.get(), stamp, &status);
  if (ownTransaction) status = DbJob::EndTransaction(status);
  if (ownJob) DbJobEnd();
  if (status == kZelOk && !placed) status = errDbNotPlaced;
  if (status != kZelOk) pLockM->Unlock();
  return status;
}

ZelStatus DbCacheManager::FetchByPath(const char* path, DbDataFactory makeData, DbHandleFactory makeHandle,
                                      uint16_t type, ref<DbCached>* out, int32_t* fromCache) {
  uint32_t fsid = 0;
  ZelStatus status = LookupPath(path, &fsid);
  // A missing name is answered like a missing object, so callers test one status for both.
  if (status == errNmNameNotFound) {
    *fromCache = 0;
    return errDbNotFound;
  }
  if (status != kZelOk) return status;
  return Fetch(DbObjId{fsid, -1}, makeData, makeHandle, type, out, fromCache);
}

ZelStatus DbCacheManager::FetchByPath(const ZelString* path, DbDataFactory makeData, DbHandleFactory makeHandle,
                                      uint16_t type, ref<DbCached>* out, int32_t* fromCache) {
  return FetchByPath(ZelString::Utf8(path), makeData, makeHandle, type, out, fromCache);
}

ZelStatus DbCacheManager::LookupPath(const char* path, uint32_t* fsid) {
  // The name space needs a transaction, which only a job can open.
  bool ownJob = !DbFInJob();
  if (ownJob) DbJobBegin(Pool(), 0);
  DbTxnGuard guard;
  uint8_t kind = 0;
  ZelStatus status = NmPath::Lookup(Pool(), path, fsid, &kind);
  status = guard.End(status);
  if (ownJob) DbJobEnd();
  return status;
}

// Learns the object's type first, from the cached record if there is one and otherwise by opening
// the object, and then goes through the fetch table, which leads to the typed fetch.
ZelStatus DbCacheManager::FetchAnyType(const DbObjId& id, ref<DbCached>* out) {
  if (!DbFInJob()) return errDbNoJob;
  pLockM->Lock();
  int32_t slot = FindSlot(id);
  if (DbCachedData* record = pSlotsM[slot].pRecordM) {
    // Copied while the lock is held: this pointer carries no count, and the record may be evicted
    // as soon as the lock is let go.
    uint16_t type = record->GetTypeCode() & 0xFFFF;
    pLockM->Unlock();
    return DbFetchByTypeCode(this, type, id, out);
  }
  pLockM->Unlock();
  DbTxnGuard guard;
  ZelPerformance::Count(0x20016, 1);
  ref<DbObject> object;
  ZelStatus status = DbDatabase::OpenObjectByObjId(Pool(), id, &object);
  uint16_t type = status == kZelOk ? object->GetType() : 0;
  // Let go before the typed fetch, which may open the same object itself.
  object = nullptr;
  if (status == kZelOk) status = DbFetchByTypeCode(this, type, id, out);
  return guard.End(status);
}

ZelStatus DbCacheManager::NewPrimary(uint16_t type, DbDataFactory makeData, DbHandleFactory makeHandle,
                                     ref<DbCached>* out) {
  ZelMempool* pool = ManagerPool();
  ref<DbObject> object;
  ZelStatus status = DbDatabase::CreateObject(pool, type, &object);
  if (status != kZelOk) return status;
  HandleOnNewObject(object.get(), pool, makeData, makeHandle, out);
  return kZelOk;
}

ZelStatus DbCacheManager::NewSubobject(uint16_t type, DbCached* parent, DbDataFactory makeData,
                                       DbHandleFactory makeHandle, ref<DbCached>* out) {
  ZelMempool* pool = ManagerPool();
  ref<DbObject> parentObject;
  ZelStatus status = DbDatabase::OpenObjectByObjId(pool, parent->GetObjectRef(), &parentObject);
  if (status != kZelOk) return status;
  ref<DbObject> object;
  status = DbDatabase::CreateSubobject(pool, type, parentObject.get(), &object);
  if (status != kZelOk) return status;
  HandleOnNewObject(object.get(), pool, makeData, makeHandle, out);
  return kZelOk;
}

// Lets the creation methods work without a manager, falling back to the database's own pool.
ZelMempool* DbCacheManager::ManagerPool() {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  return manager ? manager->Pool() : DbDatabase::GetMempool();
}

void DbCacheManager::HandleOnNewObject(DbObject* object, ZelMempool* pool, DbDataFactory makeData,
                                       DbHandleFactory makeHandle, ref<DbCached>* out) {
  ref<DbCachedData> record;
  makeData(&record, pool);
  // Marks the record private, so the handle can write to it without a copy. It does not enter the
  // slot table; a later fetch outside the job's envelopes loads the object for itself.
  record->InitFromObject(object);
  makeHandle(out, pool, record.get(), 1);
}

// --- the rest ---

void DbCacheManager::Demote(DbCached* handle) {
  LockHolder hold(pLockM);
  int32_t slot = FindSlot(handle->GetObjectRef());
  // At the old end of the use order it is the next to be evicted, unless it is fetched again
  // first. A reference that is not cached is ignored.
  if (pSlotsM[slot].pRecordM) MakeLeastRecent(slot);
}

// Looks only in the table: errDbNotFound means not cached, and the object may well exist.
ZelStatus DbCacheManager::GetCachedTypeCode(const DbObjId& id, uint16_t* type) {
  LockHolder hold(pLockM);
  DbCachedData* record = pSlotsM[FindSlot(id)].pRecordM;
  if (!record) return errDbNotFound;
  *type = record->GetTypeCode() & 0xFFFF;
  return kZelOk;
}

void DbCacheManager::GetStatistics(int32_t lock, ref<DbCacheStatistics>* out) {
  ref<DbCacheStatistics> stats = new (Pool()) DbCacheStatistics();
  // Any value but 1 skips the lock, for a caller that already holds it.
  if (lock == 1) pLockM->Lock();
  for (int32_t i = 0; i < kDbCacheSlots; i++) {
    DbCachedData* record = pSlotsM[i].pRecordM;
    if (!record) continue;
    uint16_t type = record->GetTypeCode() & 0xFFFF;
    stats->totalM++;
    ZelCoreArray* perType = stats->pPerTypeM;
    perType->SetCount(type + 1);
    if (!perType->Get(type)) perType->Set(type, new (Pool()) DbCacheTypeStatistics(type));
    static_cast<DbCacheTypeStatistics*>(perType->Get(type).get())->cachedM++;
  }
  if (lock == 1) pLockM->Unlock();
  *out = stats;
}

void DbCacheManager::Flush() {
  LockHolder hold(pLockM);
  DeleteWhere([](DbCachedData*) { return true; });
  // Without this, Fetch could revive flushed records from the kept set.
  if (pKeptM) pKeptM->Clear();
}

void DbCacheManager::ReloadLists() {
  // The channel list is not among these. Lists the flags did not ask for are null, and ReloadList
  // passes over them.
  DbCacheList* lists[] = {recordingListM.get(),       cancelledListM.get(),     demoListM.get(),
                          pendingListM.get(),         episodiaListM.get(),      showcaseListM.get(),
                          themeListM.get(),           nowShowingByClassicM.get(), nowShowingByTitleM.get(),
                          nowShowingByExpirationM.get(), miniGuideListM.get()};
  for (DbCacheList* list : lists) ReloadList(list);
}

void DbCacheManager::ReloadList(DbCacheList* list) {
  if (!list) return;
  ZelStatus status = list->LoadNow();
  // These statuses come from other activity getting in the way, and the list is tried again at its
  // next load, so only other errors are logged.
  if (status == kZelOk || status == errTmActiveLockConflict || status == errTmBackgroundHoldoff ||
      status == errFsWatchBroken || status == errFsConflict || status == errDbRetryNow)
    return;
  ZelLog(0, 6, "dbcache", "Error loading list %s: %s", list->GetName(), ZelErrorName(status));
}

namespace {

ZelStatus LoadedList(const ref<DbCacheList>& list, ref<DbCacheList>* out) {
  if (!list) {
    *out = nullptr;
    return kZelOk;
  }
  // LoadInJob does nothing outside a job, so EnsureLoaded follows to load the list there too.
  // Inside a job it normally finds the watch standing. On failure out is left as it was.
  ZelStatus status = list->LoadInJob();
  if (status == kZelOk) status = list->EnsureLoaded();
  if (status == kZelOk) *out = list;
  return status;
}

}  // namespace

ZelStatus DbCacheManager::GetRecordingList(ref<DbCacheList>* out) { return LoadedList(recordingListM, out); }
ZelStatus DbCacheManager::GetCancelledList(ref<DbCacheList>* out) { return LoadedList(cancelledListM, out); }
ZelStatus DbCacheManager::GetDemoList(ref<DbCacheList>* out) { return LoadedList(demoListM, out); }
ZelStatus DbCacheManager::GetPendingList(ref<DbCacheList>* out) { return LoadedList(pendingListM, out); }
ZelStatus DbCacheManager::GetChannelList(ref<DbCacheList>* out) { return LoadedList(channelListM, out); }
ZelStatus DbCacheManager::GetEpisodiaList(ref<DbCacheList>* out) { return LoadedList(episodiaListM, out); }
ZelStatus DbCacheManager::GetShowcaseList(ref<DbCacheList>* out) { return LoadedList(showcaseListM, out); }
ZelStatus DbCacheManager::GetThemeList(ref<DbCacheList>* out) { return LoadedList(themeListM, out); }
ZelStatus DbCacheManager::GetMiniGuideList(ref<DbCacheList>* out) { return LoadedList(miniGuideListM, out); }

ZelStatus DbCacheManager::GetNowShowingList(int32_t kind, ref<DbCacheList>* out) {
  // The kinds are 0 by classic, 1 by expiration and 2 by title; any other value answers 0 and
  // leaves out untouched.
  if (kind == 0) return LoadedList(nowShowingByClassicM, out);
  if (kind == 1) return LoadedList(nowShowingByExpirationM, out);
  if (kind == 2) return LoadedList(nowShowingByTitleM, out);
  return kZelOk;
}

void DbCacheManager::GetGenreTable(ref<DbGenreTableReader>* out) { *out = genreTableM; }
void DbCacheManager::GetChannelTable(ref<DbChannelTableReader>* out) { *out = channelTableM; }
void DbCacheManager::GetStationDayStatistics(ref<DbStationDayStatistics>* out) { *out = stationDayStatisticsM; }
// Hands out the list without loading it or registering it with the job, so its contents may be
// stale, or the pointer null.
void DbCacheManager::GetChannelListRaw(ref<DbCacheList>* out) { *out = channelListM; }

void DbNewPendingIteratorSkippingMissing(ref<ZelCore>* out, DbPendingRecordingList* list) {
  ref<DbGenericList::Iterator> it = list->CreateIterator();
  // The new iterator has already loaded its first entry, so it steps on only if that one is gone.
  // Gaps met later are left to the caller's own stepping.
  if (it->GetError() == errDbNotFound) it->NextSkippingMissing();
  *out = it.get();
}

void DbCacheManager::GetTaskManager(ref<ZelTaskManager>* out) { *out = taskManagerM; }
void DbCacheManager::GetShowingIndex(ref<DbIndexReader>* out) { *out = showingIndexM; }
void DbCacheManager::GetProgramIndex(ref<DbIndexReader>* out) { *out = programIndexM; }
void DbCacheManager::GetGenreIndex(ref<DbIndexReader>* out) { *out = genreIndexM; }
void DbCacheManager::GetTmsIndex(ref<DbIndexReader>* out) { *out = tmsIndexM; }
void DbCacheManager::GetShowcaseProgramIndex(ref<DbIndexReader>* out) { *out = showcaseProgramIndexM; }
void DbCacheManager::GetShowcaseClipIndex(ref<DbIndexReader>* out) { *out = showcaseClipIndexM; }
void DbCacheManager::GetShowcaseIdentIndex(ref<DbIndexReader>* out) { *out = showcaseIdentIndexM; }
void DbCacheManager::GetCorrelationIndex(ref<DbIndexReader>* out) { *out = correlationIndexM; }

// --- free functions ---

ZelStatus DbCachedFetchAnyType(const DbObjId& id, ref<DbCached>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  // With no manager nothing can be fetched; the status still tells a caller outside a job that the
  // job is what it lacks.
  if (!manager) return DbFInJob() ? ZelStatus{errDbNotFound} : ZelStatus{errDbNoJob};
  return manager->FetchAnyType(id, out);
}

ZelStatus DbFetchByTypeCode(DbCacheManager*, uint16_t type, const DbObjId& id, ref<DbCached>* out) {
  ZelPerformance::Count(0x20017, 1);
  // The range test comes first, so that a type code read from a stored object cannot index past
  // the table.
  if (type >= kDbSchemaTypeCount || !pFetchTableG || !pFetchTableG[type]) return errDbNoClass;
  return pFetchTableG[type](id, out);
}

void DbDemoteInCache(DbCached* handle) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (manager) manager->Demote(handle);
}

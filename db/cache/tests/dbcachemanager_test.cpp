// The cache manager: hits and reloads across processes, the slot table's
// probing and eviction, fetch by path and by any type, statistics and the
// poll task.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <vector>

#include "db/cache/dbpolltask.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/tests/cachefixture.h"
#include "db/core/dbindexreader.h"
#include "db/core/dbrecord.h"
#include "db/core/dbunloader.h"
#include "mfs/nmpath.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelarray.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zeltask.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace cachetest {
namespace {

using ManagerTest = CacheVolume;

class LockHolderForTest {
 public:
  explicit LockHolderForTest(ZelLockUnshared* lock) : lockM(lock) { lock->Lock(); }
  ~LockHolderForTest() { lockM->Unlock(); }

 private:
  ZelLockUnshared* lockM;
};

// A record that stands for an object without one: the slot table only
// looks at its reference.
ref<DbCachedData> FakeRecord(uint32_t fsid, int32_t sub = -1) {
  ref<AvalancheData> d = new (dbtest::DbVolume::pool) AvalancheData();
  d->objectIdM = fsid;
  d->subobjectIndexM = sub;
  return d.get();
}

// The references in use order, least recent first.
std::vector<DbObjId> UseOrder(DbCacheManager* m) {
  std::vector<DbObjId> out;
  for (int32_t s = m->leastRecentM; s != -1; s = m->pSlotsM[s].newerM) out.push_back(m->pSlotsM[s].pRecordM->GetObjectRef());
  return out;
}

void Place(DbCacheManager* m, DbCachedData* record) {
  int32_t slot = m->FindSlot(record->GetObjectRef());
  ASSERT_EQ(m->pSlotsM[slot].pRecordM, nullptr);
  m->InsertSlot(slot);
  ASSERT_EQ(m->FillSlot(slot, record), 0);
}

TEST_F(ManagerTest, SecondFetchHitsAndAnotherProcessesCommitForcesAReload) {
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> a, b;
  int32_t fromCache = -1;
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &a, &fromCache); }), 0);
  EXPECT_EQ(fromCache, 0);
  ASSERT_EQ(Job([&] {
              if (ZelStatus s = Avalanche::Fetch(id, &b, &fromCache)) return s;
              // Within one job a second fetch answers the same handle.
              ref<DbCached> same;
              int32_t again = 0;
              if (ZelStatus s = Avalanche::Fetch(id, &same, &again)) return s;
              EXPECT_EQ(same.get(), b.get());
              EXPECT_EQ(again, 1);
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(fromCache, 1);
  EXPECT_EQ(a->Data(), b->Data());
  EXPECT_EQ(manager->Count(), 1);

  ASSERT_EQ(ChangeInChild(id, 6), 0);
  ref<DbCached> c;
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &c, &fromCache); }), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(c)->LastStatus(), 6);
  EXPECT_EQ(As<Avalanche>(a)->LastStatus(), 5);  // an old handle keeps its record
  EXPECT_EQ(manager->Count(), 1);
}

TEST_F(ManagerTest, EvictionHoldsAt800LeastRecentFirst) {
  DbObjId a = MakeSubRec(1), b = MakeSubRec(2), c = MakeSubRec(3), d = MakeSubRec(4);
  {
    ZelLockUnshared* lock = manager->pLockM;
    lock->Lock();
    for (uint32_t i = 0; i < kDbCacheEvictAt - 3; i++) Place(manager.get(), FakeRecord(100000 + i).get());
    lock->Unlock();
  }
  auto fetch = [&](DbObjId id) { return Job([&] { ref<DbCached> h; return SubRec::Fetch(id, &h); }); };
  ASSERT_EQ(fetch(a), 0);
  ASSERT_EQ(fetch(b), 0);
  ASSERT_EQ(fetch(c), 0);
  EXPECT_EQ(manager->Count(), kDbCacheEvictAt);
  ASSERT_EQ(fetch(a), 0);  // touched: now the most recent
  ASSERT_EQ(fetch(d), 0);  // the load evicts the least recent one first
  EXPECT_EQ(manager->Count(), kDbCacheEvictAt);
  std::vector<DbObjId> order = UseOrder(manager.get());
  ASSERT_EQ(order.size(), static_cast<size_t>(kDbCacheEvictAt));
  EXPECT_TRUE(order[0] == (DbObjId{100001, -1}));
  uint16_t type = 0;
  EXPECT_EQ(manager->GetCachedTypeCode(DbObjId{100000, -1}, &type), errDbNotFound);
  EXPECT_TRUE(order[796] == b);
  EXPECT_TRUE(order[797] == c);
  EXPECT_TRUE(order[798] == a);
  EXPECT_TRUE(order[799] == d);

  // Demote puts a record first in line; Flush empties the table.
  ref<DbCached> h = new (pool) Avalanche(FakeRecord(c.idFile).get(), 0);
  manager->Demote(h.get());
  EXPECT_TRUE(UseOrder(manager.get())[0] == c);
  manager->Flush();
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_EQ(manager->leastRecentM, -1);
  EXPECT_EQ(manager->mostRecentM, -1);
}

// References whose home slot is `home` (the hash of the cache).
std::vector<uint32_t> IdsHomedAt(int32_t home, int n) {
  std::vector<uint32_t> out;
  for (uint32_t id = 1; static_cast<int>(out.size()) < n; id++)
    if (DbCacheManager::HomeSlot(DbObjId{id, -1}) == home) out.push_back(id);
  return out;
}

// The least recent record leaves the slots, as a load past 800 makes it.
void EvictOldest(DbCacheManager* m) {
  m->pLockM->Lock();
  m->EvictOne();
  m->pLockM->Unlock();
}

// A fetch makes its handle after letting the lock go, over the record it
// took from the slot. Meanwhile the record may leave its slot (the query
// task's loads evict) or a commit may break its watch: neither may be
// answered, and the fetch then answers the object as it is now.
TEST_F(ManagerTest, ARecordTakenFromItsSlotIsAnsweredOnlyWhileItsWatchStands) {
  DbObjId id = MakeAvalanche(5);
  int32_t fromCache = -1;
  ref<DbCached> h;
  auto fetch = [&] { return Job([&] { return Avalanche::Fetch(id, &h, &fromCache); }); };
  // In a job of its own, not retried: a broken watch is the answer.
  auto answer = [&](DbCachedData* record) {
    DbJobBeginNotInRetry(pool);
    ref<DbCached> out;
    ZelStatus s = manager->AnswerFromRecord(record, Avalanche::MakeHandle, kAvalanche, &out);
    EXPECT_EQ(out != nullptr, s == kZelOk);
    out = nullptr;
    DbJobEnd();
    return s;
  };
  auto slotRecord = [&] {
    LockHolderForTest hold(manager->pLockM);
    return ref<DbCachedData>(manager->pSlotsM[manager->FindSlot(id)].pRecordM);
  };
  ASSERT_EQ(fetch(), 0);
  ref<DbCachedData> record = slotRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(answer(record.get()), 0);

  // Out of its slot: its watch went with it.
  EvictOldest(manager.get());
  EXPECT_EQ(answer(record.get()), errFsWatchBroken);
  ASSERT_EQ(ChangeInChild(id, 6), 0);
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 6);

  // Broken by another process's commit while still in its slot.
  record = slotRecord();
  ASSERT_TRUE(record);
  ASSERT_EQ(ChangeInChild(id, 7), 0);
  EXPECT_EQ(answer(record.get()), errFsWatchBroken);
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 7);
  EXPECT_EQ(manager->Count(), 1);
}

// An evicted record is kept aside and a later fetch takes it back without
// reading the object, until anything changes its object: another process's
// commit, its deletion, a remount (a new watch table, whose stamps never
// match). Taken back it was not in the cache: the fetch answers it loaded.
TEST_F(ManagerTest, EvictedRecordComesBackUntilItsObjectChanges) {
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> first, h;
  int32_t fromCache = -1;
  auto fetch = [&](ref<DbCached>* out) { return Job([&] { return Avalanche::Fetch(id, out, &fromCache); }); };
  ASSERT_EQ(fetch(&first), 0);
  ASSERT_EQ(fromCache, 0);
  EvictOldest(manager.get());
  EXPECT_EQ(manager->Count(), 0);
  EXPECT_EQ(manager->KeptCount(), 1);
  ASSERT_EQ(fetch(&h), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(h->Data(), first->Data());
  ASSERT_EQ(fetch(&h), 0);
  EXPECT_EQ(fromCache, 1);
  EXPECT_EQ(manager->Count(), 1);
  EXPECT_EQ(manager->KeptCount(), 0);
  // Back under a watch: a commit now breaks it as for any record.
  ASSERT_EQ(ChangeInChild(id, 6), 0);
  ASSERT_EQ(fetch(&h), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 6);

  // Changed while kept: loaded again, the new value.
  EvictOldest(manager.get());
  ASSERT_EQ(manager->KeptCount(), 1);
  ASSERT_EQ(ChangeInChild(id, 7), 0);
  ASSERT_EQ(fetch(&h), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 7);
  EXPECT_EQ(manager->KeptCount(), 0);

  // Written by this process's own job while kept.
  EvictOldest(manager.get());
  ASSERT_EQ(Job([&] {
              ref<DbCached> w;
              if (ZelStatus s = Avalanche::Fetch(id, &w)) return s;
              As<Avalanche>(w)->SetLastStatus(8);
              return DbJob::SaveAll();
            }),
            0);
  ASSERT_EQ(fetch(&h), 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 8);

  // Deleted by another process while kept.
  EvictOldest(manager.get());
  ASSERT_EQ(manager->KeptCount(), 1);
  pid_t child = ForkMounted();
  if (child == 0) {
    ref<DbUnloader> unloader = new (pool) DbUnloader();
    uint16_t type = 0;
    _exit(DbDeleteObject(unloader.get(), id.idFile, &type) == kZelOk ? 0 : 4);
  }
  ASSERT_EQ(ExitCode(child), 0);
  EXPECT_EQ(fetch(&h), errDbNotFound);
  EXPECT_EQ(manager->KeptCount(), 0);
}

TEST_F(ManagerTest, KeptRecordIsNotTrustedAcrossARemount) {
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> h;
  int32_t fromCache = -1;
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &h, &fromCache); }), 0);
  EvictOldest(manager.get());
  ASSERT_EQ(manager->KeptCount(), 1);
  h = nullptr;
  // As after a crash: the volume comes back with a watch table of its own.
  FsShutdown();
  ASSERT_EQ(Mount(true), 0);
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &h, &fromCache); }), 0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 5);
}

// The kept set holds its bound, the oldest going first; Flush empties it.
TEST_F(ManagerTest, KeptSetHoldsItsBoundOldestFirst) {
  manager->pLockM->Lock();
  std::vector<ref<DbCachedData>> records;
  for (int32_t i = 0; i < kDbCacheKept + 2; i++) {
    records.push_back(FakeRecord(200000 + static_cast<uint32_t>(i)));
    Place(manager.get(), records.back().get());
    manager->pSlotsM[manager->FindSlot(records.back()->GetObjectRef())].stampM =
        DbWatchTable()->ChangeStamp(records.back()->objectIdM);
    manager->EvictOne();
  }
  manager->pLockM->Unlock();
  EXPECT_EQ(manager->KeptCount(), kDbCacheKept);
  // The two oldest went; the newest come back (by slot, as a fetch would).
  manager->pLockM->Lock();
  EXPECT_EQ(manager->Revive(DbObjId{200000, -1}), 0);
  EXPECT_EQ(manager->Revive(DbObjId{200001, -1}), 0);
  EXPECT_EQ(manager->Revive(DbObjId{200002, -1}), 1);
  EXPECT_EQ(manager->Revive(DbObjId{200000 + kDbCacheKept + 1, -1}), 1);
  manager->pLockM->Unlock();
  EXPECT_EQ(manager->Count(), 2);
  EXPECT_EQ(manager->KeptCount(), kDbCacheKept - 2);
  // The kept records are not the cache's: its statistics count the slots.
  ref<DbCacheStatistics> stats;
  manager->GetStatistics(1, &stats);
  EXPECT_EQ(stats->totalM, 2u);
  manager->Flush();
  EXPECT_EQ(manager->KeptCount(), 0);
}

// Short of room in the cache's pool the kept set gives way: an evicted
// record is not kept and the oldest kept one goes, so that loads still find
// room; with room again it keeps as before.
TEST_F(ManagerTest, KeptSetGivesWayWhenThePoolRunsShort) {
  std::vector<ref<DbCachedData>> records;
  auto evictNew = [&](uint32_t fsid) {
    LockHolderForTest hold(manager->pLockM);
    records.push_back(FakeRecord(fsid));
    Place(manager.get(), records.back().get());
    manager->pSlotsM[manager->FindSlot(records.back()->GetObjectRef())].stampM =
        DbWatchTable()->ChangeStamp(records.back()->objectIdM);
    manager->EvictOne();
  };
  evictNew(300000);
  evictNew(300001);
  ASSERT_EQ(manager->KeptCount(), 2);
  ZelMempool* cachePool = manager->CachePool();
  std::vector<void*> taken;
  while (cachePool->FreeBytes() >= kDbCacheKeptReserve) {
    void* chunk = cachePool->GetChunk(256u << 10, kOwnerExecutive);
    ASSERT_NE(chunk, nullptr);
    taken.push_back(chunk);
  }
  evictNew(300002);
  EXPECT_EQ(manager->KeptCount(), 1);
  {
    LockHolderForTest hold(manager->pLockM);
    EXPECT_EQ(manager->Revive(DbObjId{300000, -1}), 0);
    EXPECT_EQ(manager->Revive(DbObjId{300002, -1}), 0);
  }
  for (void* chunk : taken) cachePool->ReturnChunk(chunk);
  evictNew(300003);
  EXPECT_EQ(manager->KeptCount(), 2);
  manager->Flush();
}

TEST_F(ManagerTest, ProbeChainsSurviveDeletesAcrossTheEnd) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int>> homes;  // home slot, how many there
    std::vector<int32_t> expectedSlots;          // of the entries, in placing order
    int32_t deleteSlot;
  } cases[] = {
      {"same home, first deleted", {{7, 3}}, {7, 8, 9}, 7},
      {"same home, middle deleted", {{7, 3}}, {7, 8, 9}, 8},
      {"chain across 1023", {{1023, 3}, {0, 1}, {1, 1}}, {1023, 0, 1, 2, 3}, 1023},
      {"chain across 1023, wrapped one deleted", {{1022, 2}, {1023, 2}, {0, 1}}, {1022, 1023, 0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manager->Flush();
    manager->pLockM->Lock();
    std::vector<ref<DbCachedData>> records;
    for (auto [home, n] : c.homes)
      for (uint32_t id : IdsHomedAt(home, n)) records.push_back(FakeRecord(id));
    for (size_t i = 0; i < records.size(); i++) {
      Place(manager.get(), records[i].get());
      EXPECT_EQ(manager->FindSlot(records[i]->GetObjectRef()), c.expectedSlots[i]);
    }
    DbObjId gone = manager->pSlotsM[c.deleteSlot].pRecordM->GetObjectRef();
    manager->ReleaseRecord(c.deleteSlot);
    manager->Delete(c.deleteSlot);
    for (auto& r : records) {
      int32_t slot = manager->FindSlot(r->GetObjectRef());
      if (r->GetObjectRef() == gone) {
        EXPECT_EQ(manager->pSlotsM[slot].pRecordM, nullptr);
      } else {
        EXPECT_EQ(manager->pSlotsM[slot].pRecordM, r.get());
      }
    }
    EXPECT_EQ(manager->Count(), static_cast<int32_t>(records.size()) - 1);
    EXPECT_EQ(UseOrder(manager.get()).size(), records.size() - 1);
    manager->pLockM->Unlock();
  }
}

TEST_F(ManagerTest, FetchErrors) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbObjId id = MakeAvalanche(5);
  ref<DbCached> h;
  int32_t fromCache = 1;
  EXPECT_EQ(Job([&] {
              return manager->FetchByPath("/NoSuchThing", Avalanche::MakeData, Avalanche::MakeHandle, kAvalanche, &h,
                                          &fromCache);
            }),
            errDbNotFound);
  EXPECT_EQ(fromCache, 0);

  // Loaded as another class: an impostor, and nothing is cached.
  EXPECT_EQ(Job([&] { return SubRec::Fetch(id, &h); }), errDbSchemaViolation);
  EXPECT_TRUE(log.Saw("Impostor object " + std::to_string(id.idFile) + "/-1 (type 119) used as 91 -- "));
  EXPECT_EQ(manager->Count(), 0);
  // A hit asked for as another class answers the same.
  ASSERT_EQ(Job([&] { return Avalanche::Fetch(id, &h); }), 0);
  EXPECT_EQ(Job([&] { return SubRec::Fetch(id, &h); }), errDbSchemaViolation);

  // The primary asked for by its record number opens under another
  // reference: no record could ever fill that slot.
  int32_t number = 0;
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
              if (s == kZelOk) number = o->Header()->IdSubobject();
              return s;
            }),
            0);
  ASSERT_NE(number, -1);
  EXPECT_EQ(Job([&] { return Avalanche::Fetch(DbObjId{id.idFile, number}, &h); }), errDbNotFound);
}

TEST_F(ManagerTest, FetchByPathFindsTheNamedObject) {
  DbObjId id = MakeAvalanche(8);
  ASSERT_EQ(Tx([&] { return NmPath::Link(pool, "/Named", id.idFile); }), 0);
  ref<DbCached> h;
  int32_t fromCache = 1;
  ref<ZelString> path = new (pool) ZelString("/Named");
  ASSERT_EQ(Job([&] {
              return manager->FetchByPath(path.get(), Avalanche::MakeData, Avalanche::MakeHandle, kAvalanche, &h,
                                          &fromCache);
            }),
            0);
  EXPECT_EQ(fromCache, 0);
  EXPECT_TRUE(h->GetObjectRef() == id);
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 8);
}

TEST_F(ManagerTest, FetchAnyTypeGoesThroughTheTypesFetch) {
  DbObjId avalanche = MakeAvalanche(3);
  DbObjId test1 = MakeSubRec(1);
  ref<DbCached> h;
  // The folder's test program may link the schema, whose classes install
  // their table at start.
  const DbFetchFn* installed = DbGetFetchTable();
  DbSetFetchTable(nullptr);
  EXPECT_EQ(DbCachedFetchAnyType(avalanche, &h), errDbNoJob);
  EXPECT_EQ(Job([&] { return DbCachedFetchAnyType(avalanche, &h); }), errDbNoClass);  // no table yet

  static DbFetchFn table[kDbSchemaTypeCount] = {};
  table[kAvalanche] = Avalanche::FetchAny;
  DbSetFetchTable(table);
  ASSERT_EQ(Job([&] { return DbCachedFetchAnyType(avalanche, &h); }), 0);  // by opening the object
  EXPECT_TRUE(h->GetObjectRef() == avalanche);
  EXPECT_EQ(h->GetTypeCode(), kAvalanche);
  ASSERT_EQ(Job([&] { return DbCachedFetchAnyType(avalanche, &h); }), 0);  // by the cached type
  EXPECT_EQ(As<Avalanche>(h)->LastStatus(), 3);
  EXPECT_EQ(Job([&] { return DbCachedFetchAnyType(test1, &h); }), errDbNoClass);
  EXPECT_EQ(Job([&] { return DbFetchByTypeCode(manager.get(), 149, avalanche, &h); }), errDbNoClass);
  DbSetFetchTable(installed);

  uint16_t type = 0;
  EXPECT_EQ(manager->GetCachedTypeCode(avalanche, &type), 0);
  EXPECT_EQ(type, kAvalanche);
  EXPECT_EQ(manager->GetCachedTypeCode(test1, &type), errDbNotFound);
}

TEST_F(ManagerTest, StatisticsCountRecordsByType) {
  DbObjId a = MakeSubRec(1), b = MakeSubRec(2);
  DbObjId t = MakeAvalanche(1);
  ASSERT_EQ(Job([&] {
              ref<DbCached> h;
              ZelStatus s = SubRec::Fetch(a, &h);
              if (s == kZelOk) s = SubRec::Fetch(b, &h);
              if (s == kZelOk) s = Avalanche::Fetch(t, &h);
              return s;
            }),
            0);
  for (int32_t lock : {0, 1}) {
    ref<DbCacheStatistics> stats;
    manager->GetStatistics(lock, &stats);
    EXPECT_EQ(stats->totalM, 3u);
    ASSERT_EQ(stats->pPerTypeM->Count(), kAvalanche + 1);
    auto* av = static_cast<DbCacheTypeStatistics*>(stats->pPerTypeM->Get(kAvalanche).get());
    auto* t1 = static_cast<DbCacheTypeStatistics*>(stats->pPerTypeM->Get(kSubRec).get());
    EXPECT_EQ(av->cachedM, 1u);
    EXPECT_EQ(av->typeCodeM, kAvalanche);
    EXPECT_EQ(t1->cachedM, 2u);
    EXPECT_FALSE(stats->pPerTypeM->Get(2));
    EXPECT_EQ(stats->pPerTypeM->Count(), kAvalanche + 1);
  }
}

TEST_F(ManagerTest, NewPrimaryMakesAPrivateEnlistedHandle) {
  ref<DbCached> made;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbTxnGuard guard;
              ZelStatus s = Avalanche::New(&made);
              if (s == kZelOk) {
                EXPECT_EQ(made->Data()->flagsM, kDbCachedPrivate);
                EXPECT_EQ(made->pJobM, DbJob::CurrentIfAny());
                As<Avalanche>(made)->SetLastStatus(12);
                s = DbJob::SaveAll();
              }
              return guard.End(s);
            }),
            0);
  EXPECT_EQ(StoredStatus(made->GetObjectRef()), 12);
}

TEST_F(ManagerTest, PollTaskAndIndexReadersComeWithTheirFlags) {
  manager = nullptr;
  DbCacheManager::Destroy();
  // A program with a thread group: its globals hang in the group.
  ZelThread* main = ZelThread::CreateMainThread(pool, "cachetest");
  DbCacheManager::Create(pool, kDbCachePollTask | kDbCacheIndexReaders, 0, 1, &manager);
  ref<ZelTaskManager> tasks;
  manager->GetTaskManager(&tasks);
  ASSERT_TRUE(tasks);
  ref<DbIndexReader> showing, correlation;
  manager->GetShowingIndex(&showing);
  manager->GetCorrelationIndex(&correlation);
  EXPECT_TRUE(showing);
  EXPECT_TRUE(correlation);
  EXPECT_NE(DbGetScheduleDirFsId(), 0u);

  DbPollTask* poll = nullptr;
  ASSERT_EQ(tasks->tasksM.Count(), 1);
  poll = static_cast<DbPollTask*>(tasks->tasksM.Get(0).get());
  kelutest::Eventually([&] { return __atomic_load_n(&poll->runsM, __ATOMIC_ACQUIRE) != 0; });
  EXPECT_GE(__atomic_load_n(&poll->runsM, __ATOMIC_ACQUIRE), 1);
  EXPECT_GT(poll->DueTime().Value(), 0);

  tasks = nullptr;
  DbCacheManager::Destroy();
  ref<DbCacheManager> none;
  DbGetCacheManager(&none);
  EXPECT_FALSE(none);
  EXPECT_FALSE(manager->taskManagerM);  // stopped and dropped; the old manager lives on with its holder
  manager = nullptr;
  ZelSeed::UnrefSeed(main);
  ZelThread::SetCurrent(nullptr);
}

}  // namespace
}  // namespace cachetest

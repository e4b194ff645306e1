// Collector runs over a mounted volume: what a sweep takes and keeps, and
// that a run whose visits keep failing ends without a sweep.
#include "db/maintenance/dbgc.h"

#include <string>
#include <vector>

#include "db/maintenance/dbgcrootdetectors.h"
#include "db/maintenance/tests/gcfixture.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "platform/diskio.h"
#include "mfs/tmtrans.h"
#include "runtime/tests/logcapture.h"

namespace {

struct DbGcTest : gctest::GcVolume {
  static uint32_t Image(const std::string& name, int values = 1) {
    ZelStatus err = 0;
    uint32_t fsid = Make(22, [&](DbObject* o) {
      for (int i = 0; i < values; i++) o->AddStringUtf8(0x160010, (name + std::to_string(i)).c_str());
    }, &err);
    EXPECT_NE(fsid, 0u) << std::hex << err;
    return fsid;
  }
  // An active software system referencing a resource group.
  static void SwSystemWithGroup(uint32_t* system, uint32_t* group) {
    *group = Make(25, [](DbObject*) {});
    *system = Make(12, [&](DbObject* o) {
      o->AddStringUtf8(0xC0010, "S");
      o->AddInt(0xC0011, 1);
      ref<DbObject> g;
      ASSERT_EQ(DbActive::OpenObject(pool, *group, -1, &g), 0);
      o->AddObject(0xC0013, g.get());
    });
  }
};

TEST_F(DbGcTest, SweepTakesOldUnreferencedObjectsAndKeepsRootsTheirReferencesAndYoungOnes) {
  uint32_t system = 0, group = 0;
  SwSystemWithGroup(&system, &group);
  const uint32_t old = Image("old");
  const uint32_t big = Image(std::string(100, 'b'), 8);  // its data lie outside the node
  Age(2);
  const uint32_t young = Image("young");

  ref<DbGc> run = DbGc::Create(pool);
  run->SetIndex(0);
  EXPECT_EQ(run->Run(1), eSucceeded);
  EXPECT_EQ(run->GarbageCount(), 2);
  EXPECT_EQ(run->Stats()->RowOf(22).nCollected, 2);
  EXPECT_EQ(run->Stats()->RowOf(22).nQueued, 1);
  DbSetOpenGoneObjects(false);
  EXPECT_FALSE(Exists(old));
  EXPECT_FALSE(Exists(big));
  for (uint32_t kept : {system, group, young}) EXPECT_TRUE(Exists(kept)) << kept;
  // The completion record of a successful run.
  EXPECT_NE(Named("/State/Database"), 0u);
}

// More objects with data outside their nodes than one round of the queue
// takes: the queue is worked off and the run ends.
TEST_F(DbGcTest, RunWithMoreQueuedObjectsThanOneRoundEnds) {
  std::vector<uint32_t> big;
  for (int i = 0; i < 50; i++) big.push_back(Image(std::string(100, 'a' + i % 26) + std::to_string(i), 8));
  Age(2);
  ref<DbGc> run = DbGc::Create(pool);
  run->SetIndex(0);
  EXPECT_EQ(run->Run(1), eSucceeded);
  EXPECT_EQ(run->GarbageCount(), 50);
  DbSetOpenGoneObjects(false);
  for (uint32_t fsid : big) EXPECT_FALSE(Exists(fsid)) << fsid;
}

TEST_F(DbGcTest, RunThatNeitherIndexesNorCollectsTouchesNothing) {
  const uint32_t old = Image("old");
  Age(2);
  ref<DbGc> run = DbGc::Create(pool);
  run->SetIndex(0);
  run->SetCollect(0);
  EXPECT_EQ(run->Run(1), eSucceeded);
  EXPECT_EQ(run->GarbageCount(), 0);
  EXPECT_EQ(run->Stats()->RowOf(22).nInMemory, 1);
  DbSetOpenGoneObjects(false);
  EXPECT_TRUE(Exists(old));
}

TEST_F(DbGcTest, StopReasonEndsTheRunAndTheFirstReasonWins) {
  const uint32_t old = Image("old");
  Age(2);
  ref<DbGc> run = DbGc::Create(pool);
  run->SetIndex(0);
  run->StopEarly(eGcNow);
  run->StopEarly(eIndexNow);
  EXPECT_EQ(run->Run(1), eGcNow);
  DbSetOpenGoneObjects(false);
  EXPECT_TRUE(Exists(old));
}

TEST_F(DbGcTest, ZapTypeOutsideOneAndTwoKeepsEverything) {
  const uint32_t old = Image("old");
  Age(2);
  ref<DbGc> run = new (pool) DbGc(pool);
  DbGcZapPolicy::ConfigureForZap(pool, run.get(), 5);
  run->SetIndex(0);
  run->SetYoungObjectsAreRoots(0);
  EXPECT_EQ(run->Run(1), eSucceeded);
  EXPECT_EQ(run->GarbageCount(), 0);
  DbSetOpenGoneObjects(false);
  EXPECT_TRUE(Exists(old));
}

// An object whose data cannot be read (a bad sector under them) fails its
// visits; after the bounded number of failures the run gives up, before
// any sweep.
TEST_F(DbGcTest, ObjectThatCannotBeReadEndsTheRunWithAFailureBeforeAnySweep) {
  const uint32_t old = Image("old");
  Age(2);
  // Data outside the node are placed from the disk's end: the creation's
  // highest write holds them.
  KeluDiskFaults::Trace(true);
  const uint32_t unreadable = Image(std::string(100, 'u'), 8);
  KeluDiskFaults::Trace(false);
  KeluDiskWrite data{"", 0, 0, false};
  for (const KeluDiskWrite& w : KeluDiskFaults::WriteTrace())
    if (w.sector > data.sector) data = w;
  for (uint32_t s = 0; s < data.sectors; s++) KeluDiskFaults::FailSector(data.sector + s, data.device.c_str());
  ASSERT_NE(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              return DbActive::OpenObject(pool, unreadable, -1, &o);
            }),
            0);
  logtest::LogCollector log;
  ref<DbGc> run = DbGc::Create(pool);
  run->SetIndex(0);
  const int32_t outcome = run->Run(1);
  EXPECT_TRUE(log.Saw("MaybeVisit: " + std::to_string(unreadable) + " failed 20 times -- giving up"));
  log.Stop();
  EXPECT_EQ(outcome, eFailed) << DbGcOutcomeName(outcome);
  EXPECT_EQ(run->GarbageCount(), 0);
  DbSetOpenGoneObjects(false);
  EXPECT_TRUE(Exists(old));
}

}  // namespace

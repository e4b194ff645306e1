// The runlet and its clumps: the queue's bound, its time-out and close, the
// red-dye flush (bounded), what a put notes in the id-info cache, and a
// clump's registrations and placeholders.
#include "satellite/guide/apgrunlet.h"

#include <gtest/gtest.h>

#include "db/schema/dbapgchannel.h"
#include "mfs/fslock.h"
#include "mfs/tests/fsdiskfixture.h"
#include "db/schema/dbsatconfig.h"
#include "satellite/card/satconfig.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/tests/guidefixture.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

struct Runlet : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    runlet = new (pool) ApgRunletQueue(pool);
  }
  void TearDown() override {
    runlet = nullptr;
    StoreDb::TearDown();
  }
  // A clump with one channel object, whose header always says version 1 and type 0x8E. A test may
  // give Put other values, and the two need not agree.
  ref<ApgClump> Data(uint32_t id) {
    ref<ApgClump> c = new (pool) ApgClump(ApgClump::kKindObject);
    c->SetGuideHeader(id, 1, 0x8E);
    EXPECT_EQ(c->AddObject(guidetest::NewChannel(pool).get(), id, 1), 0);
    return c;
  }
  ref<ApgRunletQueue> runlet;
};

// The guide manager's runlet asks the card through an interface made from
// the configuration (a plain one never knows the market id).
TEST_F(Runlet, TheManagersCardInterfaceTakesItsMarketIdAndCssFromTheConfiguration) {
  // The configuration is committed first because CreateWithCard takes its values from it.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSatConfig> c;
              if (ZelStatus s = GetSatConfigNoRetry(&c)) return s;
              c->SetMarketId(0x42);
              c->SetCss(7);
              return kZelOk;
            }),
            0);
  ref<ApgRunletQueue> made = ApgRunletQueue::CreateWithCard(pool);
  uint8_t market = 0;
  EXPECT_EQ(made->CardInterface()->GetMarketId(&market), 1);
  EXPECT_EQ(market, 0x42);
  EXPECT_EQ(made->CardInterface()->GetCss(), 7);
  // The plain queue's interface answers 0 even though the configuration now holds a market id.
  EXPECT_EQ(runlet->CardInterface()->GetMarketId(&market), 0);
}

TEST_F(Runlet, TheQueueIsBoundedTimesOutAndAClosedOneAnswersAtOnce) {
  // With blocking off, the sixth put is refused at once. This test has a single thread, so nobody
  // could make room for a put that waits.
  runlet->SetBlockWhenFull(0);
  for (uint32_t i = 1; i <= 5; i++) ASSERT_EQ(runlet->Put(Data(i).get(), i, 1, 0x8E), 0);
  EXPECT_EQ(runlet->Put(Data(6).get(), 6, 1, 0x8E), errApgRunletFull);
  ref<ApgClump> c;
  for (uint32_t i = 1; i <= 5; i++) {
    ASSERT_EQ(runlet->Get(&c, 0), 0);
    EXPECT_EQ(c->GuideId(), i) << "oldest first";
  }
  EXPECT_EQ(runlet->Get(&c, 20), errApgRunletTimeout);
  runlet->Close();
  // A closed, empty queue gives a different answer from one that timed out, and gives it even for
  // a wait of -1.
  EXPECT_EQ(runlet->Get(&c, -1), errApgNothingTaken);
}

TEST_F(Runlet, FlushRedDyeDropsUpToTheMarkerAndForgetsTheirNotes) {
  for (uint32_t i = 1; i <= 2; i++) ASSERT_EQ(runlet->AddItem(Data(i).get(), i, 1, 0x8E), 0);
  ASSERT_EQ(runlet->AddMarker(kApgMarkerRedDye, 0, 0, 0xFF), 0);
  ASSERT_EQ(runlet->AddItem(Data(3).get(), 3, 1, 0x8E), 0);
  EXPECT_EQ(runlet->IdInfoHolds(1, 1), 1);
  // Clumps 1 and 2 go together with the marker, while clump 3, put after it, stays. A note left
  // behind for clump 1 would claim an object that was never taken from the queue.
  EXPECT_EQ(runlet->FlushRedDye(), 0);
  EXPECT_EQ(runlet->GetCount(), 1);
  EXPECT_EQ(runlet->IsPending(3), 1);
  EXPECT_EQ(runlet->IsPending(1), 0);
  EXPECT_EQ(runlet->IdInfoHolds(1, 1), 0) << "a dropped clump's note is removed";
  EXPECT_TRUE(logs->Saw("Runlet detected red dye"));

  // No marker comes: the flush gives up instead of holding the writer.
  runlet->SetFlushWaitMs(30);
  // Without a marker the flush still drops what is queued, here clump 3, and reports the time-out
  // after 30 ms.
  EXPECT_EQ(runlet->FlushRedDye(), errApgRunletTimeout);
  EXPECT_EQ(runlet->GetCount(), 0);
}

TEST_F(Runlet, APutNotesTheObjectByItsType) {
  struct Case {
    uint8_t type;
    int32_t holds;
  } cases[] = {{0x8E, 1}, {0x90, 1}, {0x85, 0}, {0x87, 0}, {0x91, 0}};
  uint32_t id = 100;
  for (const Case& c : cases) {
    // Each case has an id of its own, so a note from an earlier case cannot satisfy a later one.
    ++id;
    ASSERT_EQ(runlet->Put(Data(id).get(), id, 4, c.type), 0);
    // The note follows Put's arguments: version 4 is held although the clump's header says 1, and
    // no other version counts as held.
    EXPECT_EQ(runlet->IdInfoHolds(id, 4), c.holds) << std::hex << int(c.type);
    EXPECT_EQ(runlet->IdInfoHolds(id, 5), 0);
    ref<ApgClump> out;
    // Taking the clump out keeps the queue below its bound of five, as this test makes six puts in
    // all.
    ASSERT_EQ(runlet->Get(&out, 0), 0);
  }
  // A marker notes nothing.
  ASSERT_EQ(runlet->Put(Data(200).get(), -1, 4, 0x8E), 0);
  // The id of -1 given to Put decides this. The clump's own header still carries 200.
  EXPECT_EQ(runlet->IdInfoHolds(200, 4), 0);
}

TEST_F(Runlet, AClumpHoldsThirtyObjectsAndKeepsOnePlaceholderPerIdAndSpace) {
  ref<ApgClump> clump = new (pool) ApgClump(ApgClump::kKindObject);
  ApgClump& c = *clump;
  DbObjId a, b, s;
  // The answer is 0 for a new placeholder and 1 when the id already has one in that space. Each
  // space numbers its placeholders from 1, so 0x42 gets kSpace1Base + 1 in space 1 and plain 1 in
  // space 0.
  EXPECT_EQ(c.AddOutgoingRef(0x42, 3, 1, &a), 0);
  EXPECT_EQ(c.AddOutgoingRef(0x42, 3, 1, &b), 1);
  EXPECT_EQ(c.AddOutgoingRef(0x42, 5, 0, &s), 0);
  EXPECT_EQ(a.idSubobject, b.idSubobject);
  EXPECT_EQ(a.idSubobject, ApgClump::kSpace1Base + 1);
  EXPECT_EQ(s.idSubobject, 1);
  uint32_t id = 0;
  uint16_t type = 0;
  ASSERT_EQ(c.ResolveOutgoingRef(a, 1, &id, &type), 0);
  EXPECT_EQ(id, 0x42u);
  EXPECT_EQ(type, 3);
  // Only one placeholder was handed out in space 1, so the second number there resolves to
  // nothing.
  EXPECT_EQ(c.ResolveOutgoingRef(DbObjId{0, ApgClump::kSpace1Base + 2}, 1, &id, &type), errApgBadOutgoingRef);

  ref<DbCached> parent = guidetest::NewChannel(pool);
  for (int i = 0; i < 29; i++) ASSERT_EQ(c.AddObject(guidetest::NewChannel(pool).get(), i, 1), 0);
  // The 29 objects and the special below make thirty. These forty subobjects do not count towards
  // that limit, but once it is reached a further subobject is refused too.
  for (int i = 0; i < 40; i++) ASSERT_EQ(c.AddSubobject(guidetest::NewChannel(pool).get(), parent.get()), 0);
  ASSERT_EQ(c.AddSpecial(guidetest::NewChannel(pool).get(), 99, 1), 0);
  EXPECT_EQ(c.AddObject(guidetest::NewChannel(pool).get(), 31, 1), errApgClumpFull);
  EXPECT_EQ(c.AddSubobject(guidetest::NewChannel(pool).get(), parent.get()), errApgClumpFull);
  EXPECT_EQ(c.GetObjectId(c.Specials()[0].get()), 99);
  EXPECT_EQ(c.GetParent(c.Children()[3].get()), parent.get());
}

TEST_F(Runlet, RecordsGetSameClumpHandlesOutsideBothPlaceholderRanges) {
  ref<ApgClump> c = Data(7);
  ref<DbCached> child = guidetest::NewChannel(pool);
  c->AddRecord(child.get(), c->Objects()[0].get());
  DbObjId ref = child->GetObjectRef();
  EXPECT_TRUE(ApgClump::FSameClumpRef(ref));
  // A record's handle lies in neither placeholder space, so it cannot be mistaken for a reference
  // still to be resolved. It leads straight back to the object within the clump.
  EXPECT_EQ(ApgClump::SpaceOf(ref), -1);
  EXPECT_EQ(c->SameClumpObject(ref), child.get());
}

}  // namespace

// The reader and writer threads are processes: what one puts, with its
// clump's lists, the other takes from the shared pool.
class RunletAcrossThreads : public fsdisktest::Fixture {
 protected:
  void SetUp() override {
    StartHeap(8 << 20, true);
    main = ZelThread::CreateMainThread(pool, "guiderunlet_test");
    StartGlobals(nullptr);  // the id-info cache takes an owner number
    ASSERT_EQ(FsDibs::Create(&globals->pDibsM), 0);
  }
  // The thread's argument is a 32-bit integer that carries the runlet's address. Going through
  // uint32_t keeps a high address from being sign-extended when it is widened.
  static ZelStatus Producer(int32_t argument) {
    auto* runlet = reinterpret_cast<ApgRunletQueue*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)));
    for (uint32_t id = 1; id <= kClumps; id++) {
      ref<ApgClump> c = new (ZelThread::CurrentPool()) ApgClump(ApgClump::kKindObject);
      c->SetGuideHeader(id, 1, 0x8E);
      DbObjId placeholder;
      // The references alternate between the two spaces, so each gets six. The last one in space 1
      // is r = 11, which is 111 for clump 1.
      for (uint32_t r = 0; r < 12; r++) c->AddOutgoingRef(id * 100 + r, 7, r & 1, &placeholder);
      // The id of -1 keeps these puts out of the id-info cache. A failed put ends the thread with
      // status 1, which the test sees after Join.
      if (runlet->Put(c.get(), -1, 0, 0) != kZelOk) return 1;
    }
    return kZelOk;
  }
  static constexpr uint32_t kClumps = 6;
  ZelThread* main = nullptr;
};

TEST_F(RunletAcrossThreads, ClumpsAndTheirReferencesReachTheOtherProcess) {
  ref<ApgRunletQueue> runlet = new (pool) ApgRunletQueue(pool);
  // Six clumps pass through a queue of two, so the test covers waiting on both sides: for a clump
  // to take and for room to put one.
  runlet->SetMaxClumps(2);  // the producer waits for the taker too
  ref<ZelThread> producer = new (pool) ZelThread(Producer, "producer");
  ASSERT_EQ(producer->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(runlet.get()))), 0);
  for (uint32_t id = 1; id <= kClumps; id++) {
    ref<ApgClump> c;
    // A bound, not a timing: a broken queue fails long before it.
    ASSERT_EQ(runlet->Get(&c, 60000), 0) << id;
    EXPECT_EQ(c->GuideId(), id);
    ASSERT_EQ(c->GetOutgoingRefCount(0), 6);
    ASSERT_EQ(c->GetOutgoingRefCount(1), 6);
    uint32_t ref = 0;
    uint16_t type = 0;
    // Index 5 is the sixth and last reference in space 1. Finding it intact shows that the list
    // crossed over with its clump.
    c->GetOutgoingRef(5, 1, &ref, &type);
    EXPECT_EQ(ref, id * 100 + 11);
    EXPECT_EQ(type, 7);
  }
  // The exit status is read only after the producer has ended.
  producer->Join();
  EXPECT_EQ(producer->ExitStatus(), 0);
  EXPECT_TRUE(runlet->IsEmpty());
}

// Regions: zone lookup, region-relative sectors, free space and the choice
// of zones for an allocation.
#include <gtest/gtest.h>

#include <vector>

#include "mfs/fsinit.h"
#include "mfs/fsregion.h"
#include "mfs/fsrun.h"
#include "runtime/mempool.h"

namespace {

// One call of the recordRun hook, with its arguments in order. The tests see action 0 for an
// allocation and 1 for a free.
struct Record {
  uint32_t fsid, action, iPage, cPage, fSplit;
};
// The hooks are lambdas without captures, so what they see has to go to file-scope vectors. SetUp
// empties both for each test.
std::vector<Record> recordsG;
std::vector<ZelStatus> abortsG;

// Builds regions by hand from zones in a private heap, with no volume and no real transaction. A
// test chooses which transaction hooks are present by filling in fsZoneLinksG.
class RegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kZelOk, ZelMempool::CreatePrivate("fsregion", 16 << 20, nullptr, &pool));
    FsSetHeap(pool, true);
    recordsG.clear();
    abortsG.clear();
    // The tie-break sequence is shared by the whole process; without the reset, the zone chosen
    // would depend on the tests that ran before.
    FsRegionTieBreakReset();
  }
  void TearDown() override {
    // The hooks are global too and must not stay set for the next test. The heap is then detached
    // before its pool is destroyed.
    fsZoneLinksG = {nullptr, nullptr, nullptr};
    FsSetHeap(nullptr, false);
    pool->~ZelMempool();
  }
  static void LinkTransactions() {
    fsZoneLinksG.recordRun = [](TmTransaction*, uint32_t fsid, uint32_t action, uint32_t iPage,
                                uint32_t cPage, uint32_t fSplit) {
      recordsG.push_back({fsid, action, iPage, cPage, fSplit});
    };
    fsZoneLinksG.abortTransaction = [](TmTransaction*, ZelStatus status) {
      abortsG.push_back(status);
    };
  }
  // The map size follows from the page count and the block size. All three go both to the zone's
  // operator new and to its constructor, so the two must get the same values.
  FsZone* Make(uint32_t first, uint32_t nPage, uint32_t block) {
    uint32_t cPageMap = FsZone::MapSize(nPage, block);
    return new (nPage, block, cPageMap)
        FsZone(true, fsZoneApplication, 100, 0, cPageMap, first, nPage, block, false);
  }
  static uint32_t Sum(const FsRunList* l) {
    uint32_t s = 0;
    for (FsRun* r = l->First(); r; r = r->pNextM) s += r->cPageM;
    return s;
  }
  ZelMempool* pool = nullptr;
};

TEST_F(RegionTest, TieBreakSequence) {
  // Other tests rely on this order: the first answer is 1 and the third is 0.
  uint32_t expect[12] = {1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  for (uint32_t e : expect) EXPECT_EQ(e, FsRegionTieBreak());
}

TEST_F(RegionTest, LookupsAndRelativeSectors) {
  FsRegion r;
  FsZone* a = Make(5000, 384, 8);
  FsZone* b = Make(10000, 768, 8);
  r.Append(a);
  r.Append(b);
  EXPECT_EQ(a, r.FirstZone());
  EXPECT_EQ(b, r.LastZone());
  EXPECT_EQ(a, r.FindZone(5000));
  EXPECT_EQ(a, r.FindZone(5383));
  EXPECT_EQ(nullptr, r.FindZone(5384));
  EXPECT_EQ(b, r.FindZone(10767));
  EXPECT_EQ(nullptr, r.FindZone(10768));
  // Relative sectors run on from zone to zone and skip the gap between them. Sector 384 is the
  // first of the second zone, and 1151 is 1151 - 384 = 767 into it, hence 10767. The last column
  // counts the sectors left in the zone, including the one asked for.
  struct {
    uint32_t rel, page, left;
  } cases[] = {{0, 5000, 384}, {383, 5383, 1}, {384, 10000, 768}, {1151, 10767, 1}};
  for (auto& c : cases) {
    uint32_t left = 0;
    EXPECT_EQ(c.page, r.FromRegionRelative(c.rel, &left)) << c.rel;
    EXPECT_EQ(c.left, left) << c.rel;
  }
  EXPECT_EQ(1152u, r.GetTotal());
  EXPECT_EQ(1152u, r.GetFree());
  EXPECT_EQ(1024u, FsRegion::SectorFloor(1535));
}

TEST_F(RegionTest, FreeCountsFollowTheRuns) {
  FsRegion r;
  r.Append(Make(5000, 384, 8));
  r.Append(Make(10000, 768, 8));
  std::vector<FsRunList*> lists;
  uint32_t allocated = 0;
  // 100 is not a multiple of the 8-sector block, so an allocation may give more than was asked.
  // The free count is therefore checked against the sum of the runs, not the request.
  for (uint32_t cPage : {8u, 100u, 256u, 24u, 600u}) {
    FsRunList* l = nullptr;
    uint32_t got = 0;
    ASSERT_EQ(0, r.Alloc(nullptr, 9, cPage, 1, &l, &got)) << cPage;
    ASSERT_NE(nullptr, l);
    EXPECT_GE(got, cPage);
    EXPECT_EQ(got, Sum(l));
    allocated += Sum(l);
    EXPECT_EQ(r.GetTotal() - allocated, r.GetFree());
    for (FsZone* z = r.FirstZone(); z; z = z->NextInRegion()) EXPECT_EQ(0, z->CheckConsistency());
    lists.push_back(l);
  }
  // Without a transaction layer a logged free takes effect at once.
  for (FsRunList* l : lists) {
    // Free takes the list over and clears the caller's pointer; a null list, as tried below, is
    // accepted and does nothing.
    ASSERT_EQ(0, r.Free(nullptr, 9, &l));
    EXPECT_EQ(nullptr, l);
  }
  EXPECT_EQ(r.GetTotal(), r.GetFree());
  FsRunList* none = nullptr;
  EXPECT_EQ(0, r.Free(nullptr, 9, &none));
}

TEST_F(RegionTest, TooLargeRequestTakesNothingAndAborts) {
  LinkTransactions();
  FsRegion r;
  r.Append(Make(5000, 384, 8));
  // Both outputs start with values that cannot be results, to show that a failed call overwrites
  // them with null and 0.
  FsRunList* l = reinterpret_cast<FsRunList*>(1);
  uint32_t got = 7;
  // One sector more than the region has. The request fails before any run is taken, so no record
  // is made, yet the abort hook is called once even though the transaction is null.
  EXPECT_EQ(0x11006, r.Alloc(nullptr, 9, 385, 1, &l, &got));
  EXPECT_EQ(nullptr, l);
  EXPECT_EQ(0u, got);
  EXPECT_EQ(384u, r.GetFree());
  EXPECT_TRUE(recordsG.empty());
  EXPECT_EQ(std::vector<ZelStatus>{0x11006}, abortsG);
}

// A program whose link dropped the run-log hook must not allocate for a
// transaction: an abort could never give the sectors back.
TEST_F(RegionTest, TransactionAllocationWithoutRunLogIsRefused) {
  // recordRun stays null on purpose; only the abort hook is set, to catch the status.
  fsZoneLinksG.abortTransaction = [](TmTransaction*, ZelStatus status) {
    abortsG.push_back(status);
  };
  FsRegion r;
  r.Append(Make(5000, 384, 8));
  int token = 0;  // never dereferenced: no transaction code is linked in
  auto* trans = reinterpret_cast<TmTransaction*>(&token);
  FsRunList* l = nullptr;
  uint32_t got = 0;
  EXPECT_EQ(errFsZoneNoRunLog, r.Alloc(trans, 9, 64, 1, &l, &got));
  EXPECT_EQ(nullptr, l);
  EXPECT_EQ(384u, r.GetFree());
  EXPECT_EQ(std::vector<ZelStatus>{errFsZoneNoRunLog}, abortsG);
  // Without a transaction (format, tools) the allocator still serves.
  ASSERT_EQ(0, r.Alloc(nullptr, 9, 64, 1, &l, &got));
  EXPECT_EQ(320u, r.GetFree());
  delete l;
}

TEST_F(RegionTest, WholeRecordsOnly) {
  LinkTransactions();
  FsRegion r;
  // 98304 sectors are 48 blocks of 2048.
  r.Append(Make(50000, 98304, 2048));
  FsRunList* l = nullptr;
  uint32_t got = 0;
  // 3000 sectors of 2048-sector records: two whole media blocks.
  ASSERT_EQ(0, r.Alloc(nullptr, 9, 3000, 2048, &l, &got));
  EXPECT_EQ(4096u, got);
  // 3000 / 2048 rounds up to 2 blocks. They come as two runs of one block each, and each run makes
  // its own record.
  ASSERT_EQ(2u, l->NRuns());
  EXPECT_EQ(2048u, l->First()->cPageM);
  EXPECT_EQ(2048u, l->Last()->cPageM);
  EXPECT_EQ(98304u - 4096, r.GetFree());
  // Each allocation is recorded in the transaction, the first by a split.
  ASSERT_EQ(2u, recordsG.size());
  EXPECT_EQ(0u, recordsG[0].action);
  EXPECT_EQ(l->First()->iPageM, recordsG[0].iPage);
  EXPECT_EQ(1u, recordsG[0].fSplit);
  EXPECT_EQ(9u, recordsG[0].fsid);
  // A logged free is only recorded; the sectors come back at commit.
  recordsG.clear();
  ASSERT_EQ(0, r.Free(nullptr, 9, &l));
  ASSERT_EQ(2u, recordsG.size());
  EXPECT_EQ(1u, recordsG[1].action);
  // The hook here only stores the call and nothing commits, so the count stays where the
  // allocation left it.
  EXPECT_EQ(98304u - 4096, r.GetFree());
}

TEST_F(RegionTest, EqualOffersAreSettledByTheTieBreak) {
  struct {
    int steps;     // answers drawn before the allocation
    int expected;  // zone that serves it
  } cases[] = {{0, 1}, {2, 0}};
  // With no answers drawn, the allocation gets the first one, 1, and zone 1 serves it. With two
  // drawn it gets the third, 0, and zone 0 serves it.
  for (auto& c : cases) {
    FsRegion r;
    FsZone* z[2] = {Make(5000, 384, 8), Make(6000, 384, 8)};
    r.Append(z[0]);
    r.Append(z[1]);
    FsRegionTieBreakReset();
    for (int i = 0; i < c.steps; i++) FsRegionTieBreak();
    FsRunList* l = nullptr;
    uint32_t got = 0;
    // Both zones offer 64 sectors by a split, below the 96 asked for.
    ASSERT_EQ(0, r.Alloc(nullptr, 9, 96, 1, &l, &got));
    // Only the first run is looked at, since it shows which zone won. It covers 64 of the 96
    // sectors, and later runs must supply the rest.
    EXPECT_EQ(64u, l->First()->cPageM);
    EXPECT_EQ(z[c.expected], r.FindZone(l->First()->iPageM)) << c.steps;
    delete l;
  }
}

TEST_F(RegionTest, TooFragmented) {
  LinkTransactions();
  FsRegion r;
  FsZone* z = Make(5000, 128 * 8, 8);
  r.Append(z);
  // Every other block free: 64 single blocks that cannot merge.
  std::vector<uint32_t> pages;
  for (int i = 0; i < 128; i++) {
    uint32_t iPage, noSplit, split;
    // FindRun reports the best run without and with a split. When no free run of exactly 8 is at
    // hand, AllocRun is told to split a larger one.
    z->FindRun(8, &noSplit, &split);
    ASSERT_EQ(0, z->AllocRun(nullptr, 1, 8, noSplit != 8, &iPage));
    pages.push_back(iPage);
  }
  for (uint32_t p : pages) {
    // Blocks with an even index go back, 64 * 8 = 512 sectors, and each keeps an allocated
    // neighbour.
    if ((p - 5000) / 8 % 2 == 0) {
      ASSERT_EQ(0, z->FreeRun(p, 8));
    }
  }
  ASSERT_EQ(512u, r.GetFree());
  recordsG.clear();
  FsRunList l;
  uint32_t got = 0;
  // There are enough free sectors, but 512 of them would need 64 runs and a list holds 56. The
  // call stops with 56 * 8 = 448 sectors taken and leaves them in the list.
  EXPECT_EQ(0x1102F, r.AllocRuns(nullptr, 9, 512, 1, &l, &got));
  EXPECT_EQ(56u, l.NRuns());
  EXPECT_EQ(56u * 8, got);
  EXPECT_EQ(56u, recordsG.size()) << "the abort gives these back";
}

bool AnyEnd(int) { return true; }

TEST_F(RegionTest, BeyondTheRegionIsAnAssertion) {
  // In this style the child starts the test program afresh and runs just this test, instead of
  // going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FsRegion r;
  r.Append(Make(5000, 384, 8));
  // Valid relative sectors are 0 to 383, so 384 is the first one outside.
  EXPECT_EXIT(r.FromRegionRelative(384), AnyEnd, "Filesystem assert: FromRegionRelative");
}

}  // namespace

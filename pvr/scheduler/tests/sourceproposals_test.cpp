// Proposing and creating program sources: a new source's priority with
// and without fMax, and where creating it numbers it among the others.
#include <gtest/gtest.h>

#include "db/cache/lists/dbrecordinglist.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/simrecords.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "runtime/zelstring.h"

namespace {

// Gives each test a scheduler with a single disk partition, number 10, so that proposals have
// somewhere to place recordings.
struct SourceProposals : sourcetest::SourceVolume {
  ref<TvScheduler> scheduler;
  void SetUp() override {
    SourceVolume::SetUp();
    log.reset();  // nothing reads the log; an undrained sink would block
    scheduler = new (pool) TvScheduler(nullptr);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 10000000, 0));
  }
  void TearDown() override {
    // The scheduler was allocated from the fixture's pool, so it is let go before the base class
    // tears down.
    scheduler = nullptr;
    SourceVolume::TearDown();
  }
  // A repeating manual recording on no weekday: it offers no candidates.
  ref<TvRepeatingManual> Manual(int32_t priority) {
    ref<TvRepeatingManual> source;
    // The second argument after the pool is the priority. The last, the weekday mask, is 0, so no
    // slot is ever found.
    TvRepeatingManual::Create(pool, 50, priority, 0, 0, DbNullObjId, 3600, 72000, 0, &source);
    return source;
  }
  int32_t Priority(const DbObjId& id) {
    // Opens the source by its id instead of reading the object at hand, because creating another
    // source renumbers those already stored.
    ref<TvProgramSource> source;
    EXPECT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
    return source ? source->GetPriority() : -1;
  }
};

TEST_F(SourceProposals, ANewSourceGoesFirstWithFMaxElseLast) {
  ref<TvRepeatingManual> old = Manual(7);
  ASSERT_EQ(0, TvProgramSource::Save(old.get()));

  TvProgramSourceInfo record(pool);
  ref<ZelString> text;
  record.Describe(pool, &text);
  EXPECT_STREQ("PSInfo: [NULL] fMaxF", text->Utf8());

  struct Case {
    int32_t fMax, proposed, oldAfter, createdAfter;
  } cases[] = {{1, 0, 1, 0}, {0, 4999, 1, 2}};
  // The rounds build on each other. First, the new source takes 0 and the old one moves from 7 to
  // 1. Then a source proposed at 4999 is numbered 2, behind those two, and the old one stays at 1.
  for (const Case& c : cases) {
    ref<TvRepeatingManual> fresh = Manual(100);
    record.pSourceM = fresh.get();
    record.fMax = c.fMax;
    ASSERT_EQ(0, TvSchedulerProposals::ProposeSource(scheduler.get(), &record)) << c.fMax;
    // Proposing sets a provisional priority on the source itself; the final number comes with
    // CreateSource.
    EXPECT_EQ(c.proposed, fresh->GetPriority()) << c.fMax;
    EXPECT_EQ(0, record.fRefusedM) << c.fMax;
    EXPECT_EQ(0, record.scheduledM.Count()) << c.fMax;
    ASSERT_EQ(0, TvSchedulerProposals::CreateSource(scheduler.get(), &record)) << c.fMax;
    // A nonzero file id shows that the source was stored, which the lookups by id below depend on.
    ASSERT_NE(0u, fresh->GetId().idFile);
    EXPECT_EQ(c.createdAfter, Priority(fresh->GetId())) << c.fMax;
    EXPECT_EQ(c.oldAfter, Priority(old->GetId())) << c.fMax;
    record.Reset();
    record.pSimConflictM = nullptr;
  }
}

}  // namespace

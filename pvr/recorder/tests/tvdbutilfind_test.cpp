// A program's next showing on the lineup, over a Program index written
// here: stations 0 and 1 are in the guide, station 2 was never evaluated.
#include <gtest/gtest.h>

#include "db/core/dbstatus.h"
#include "db/query/tests/guideindexfixture.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using namespace guidetest;

struct FindInGuide : ShowingIndexTest {
  DbObjId early = DbNullObjId, offGuide = DbNullObjId, never = DbNullObjId;
  // early: hour 0 on station 2, hour 1 on station 1. offGuide: hour 0 on
  // station 2 only. never: in no index entry.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    early = NewProgram(DbNullObjId);
    offGuide = NewProgram(DbNullObjId);
    never = NewProgram(DbNullObjId);
    MakeDay(1, {programM, early});
    MakeDay(2, {early});
    Build("Program", 8, DbCompareKey8,
          {ProgramEntry(early, 0, 2), ProgramEntry(early, kHour, 1), ProgramEntry(offGuide, 0, 2)});
    manager->Flush();
  }
  std::string Found(DbObjId program, ZelStatus want = kZelOk) {
    ref<DbShowing> showing;
    EXPECT_EQ(TvDbUtil::FindShowingInGuide(pool, program, At(0), &showing), want);
    if (!showing) return "none";
    ZelCoreArray one(pool, 3);
    one.Append(showing.get());
    return Of(one, false)[0];
  }
};

// The query keeps only stations of the lineup's guide: a program aired off
// it alone has no showing to find, and that is not logged as an error.
TEST_F(FindInGuide, TheNextShowingOnTheGuideOrNotFoundQuietly) {
  EXPECT_EQ(Found(early), "1:1");
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  EXPECT_EQ(Found(offGuide, errDbNotFound), "none");
  EXPECT_EQ(Found(never, errDbNotFound), "none");
  for (const std::string& r : sink.Drain(50)) EXPECT_EQ(r.find(" at line 2038"), std::string::npos) << r;
}

}  // namespace

// The thumbs preference reset over a real volume: the series' stored
// ratings, the pending suggestions from "1000" on and the viewer's
// preference tree go; other objects and earlier pending names stay.
#include "pvr/scheduler/prefsreset.h"

#include <gtest/gtest.h>

#include "db/core/dbthumbsrating.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "mfs/nmscan.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

struct PrefsReset : sourcetest::SourceVolume {
  static DbObjId NewSeries(const char* serverId) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbSeries::New(Text("Harbour").get(), &series)) return s;
                series->SetServerId(Text(serverId).get());
                return kZelOk;
              }),
              0);
    return series->GetObjectRef();
  }
  // The names under dir.
  static std::vector<std::string> Names(const char* dir) {
    std::vector<std::string> out;
    for (NmScanNoTrans scan(pool, dir, nullptr, nullptr); scan.FValid(); scan.Next()) out.push_back(scan.GetName());
    return out;
  }
  static int32_t State(const DbObjId& id, int32_t* reason) {
    int32_t state = -1;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecording::Fetch(id, &r)) return s;
                state = r->GetState();
                *reason = r->GetCancelReason();
                return kZelOk;
              }),
              0);
    return state;
  }
};

TEST_F(PrefsReset, RatingsPendingSuggestionsAndThePreferenceTreeGo) {
  DbThumbsRating liked;
  liked.SetLevel(2, 3);
  const DbObjId rated = NewSeries("SH1"), unrated = NewSeries("SH2");
  ASSERT_EQ(SetThumbsForSeries(rated, "a", liked), 0);
  ASSERT_EQ(Count(rated, DbSeriesBaseData::kAttrThumbData), 1);
  ASSERT_FALSE(Names("/Preference").empty());
  const DbObjId program = NewProgram(1, -1), station = NewStation("KXYZ");
  // Scores 1500 and 500 give the pending names "0500..." and "1500...".
  const DbObjId kept = NewRecording(1, program, station, 20000, 3600, 1800, 1500);
  const DbObjId gone = NewRecording(1, program, station, 20000, 7200, 1800, 500);
  std::vector<std::string> pending = Names("/Recording/Pending");
  ASSERT_EQ(pending.size(), 2u);
  ASSERT_LT(pending[0], "1000");
  ASSERT_GE(pending[1], "1000");

  EXPECT_EQ(ClearPreferences(pool), 0);
  EXPECT_EQ(Count(rated, DbSeriesBaseData::kAttrThumbData), 0);
  EXPECT_EQ(Count(unrated, DbSeriesBaseData::kAttrThumbData), 0);
  EXPECT_NE(Count(rated, DbSeriesBaseData::kAttrTitle), 0) << "the series itself stays";
  int32_t reason = 0;
  EXPECT_EQ(State(kept, &reason), 1) << "a name before 1000 is left";
  EXPECT_NE(State(gone, &reason), 1);
  EXPECT_EQ(reason, 7);
  EXPECT_EQ(Names("/Recording/Pending").size(), 1u);
  EXPECT_TRUE(Names("/Preference").empty());

  // Nothing left to remove is no error, and nothing is logged about it.
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  EXPECT_EQ(ClearPreferences(pool), 0);
  for (const std::string& r : sink.Drain()) EXPECT_EQ(r.find("Error "), std::string::npos) << r;
}

using PrefsResetDeathTest = PrefsReset;

// The reset does not come back: the process ends with its report, and the
// system's restart brings the engine up without preferences.
TEST_F(PrefsResetDeathTest, TheProcessEndsWithItsReport) {
  DbThumbsRating liked;
  liked.SetLevel(2, 3);
  const DbObjId rated = NewSeries("SH1");
  ASSERT_EQ(SetThumbsForSeries(rated, "a", liked), 0);
  // Forked, not started again: the child needs this volume as it is.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(ResetPreferences(pool), [](int) { return true; }, "Zel Assertion Failure: \n +ResetPreferences, line");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(Count(rated, DbSeriesBaseData::kAttrThumbData), 0) << "cleared before the end";
}

}  // namespace

// A program's guide showings narrowed by latest start and affiliation,
// over a Program index written here and the stations' own Affiliation.
#include "db/query/dbaffiliationfilter.h"

#include <gtest/gtest.h>

#include "db/query/tests/guideindexfixture.h"
#include "runtime/zelstring.h"

namespace {

using namespace guidetest;

// Builds two stations' days and a matching Program index, then checks that bounds on start time,
// affiliation and source type each drop the right showings. Labels read station:hour, so 0:1 is
// station 0 at hour 1 and 1:0 is station 1 at hour 0. SetUp makes the days before the index
// entries that refer to them, and the tests share that data without changing it.
struct AffiliationTest : ShowingIndexTest {
  // programM at hours 0 and 1 on station 0 ("NBC"), at hour 0 on station 1
  // (no affiliation); index order 0:0, 1:0, 0:1.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    MakeDay(0, {programM, programM});
    MakeDay(1, {programM});
    // Entries go in as 0:0, 0:1, 1:0, while the tests expect them back by start and then station,
    // so a list cannot match through input order alone.
    Build("Program", 8, DbCompareKey8,
          {ProgramEntry(programM, 0, 0), ProgramEntry(programM, kHour, 0), ProgramEntry(programM, 0, 1)});
    ASSERT_EQ(Change<DbStation>(stations[0], [](DbStation* s) { s->SetAffiliation(Text("NBC").get()); }), 0);
    manager->Flush();
  }
};

TEST_F(AffiliationTest, LatestStartAndAffiliationNarrowTheGuideShowings) {
  struct Case {
    int32_t latest;  // -1: no bound
    const char* name;
    List want;
  } cases[] = {
      {-1, nullptr, {"0:0", "1:0", "0:1"}},
      {0, nullptr, {"0:0", "1:0"}},
      {-1, "NBC", {"0:0", "0:1"}},  // the second on the station without a new lookup
      {-1, "CBS", {}},
      {0, "NBC", {"0:0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.latest << " " << (c.name ? c.name : "-"));
    ref<ZelString> name = c.name ? Text(c.name) : nullptr;
    // ZelTime(0) stands for no bound, whereas At(0) is a real, inclusive one: latest 0 keeps 0:0
    // and 1:0, which start right then, and drops 0:1 an hour later.
    ZelTime latest = c.latest < 0 ? ZelTime(0) : At(c.latest);
    ZelCoreArray out(pool, 3);
    ASSERT_EQ(DbQueryFilterShowingsByChannelRetried(pool, programM, At(0), latest, 1, name.get(), &out), 0);
    EXPECT_EQ(Of(out, false), c.want);
  }
}

TEST_F(AffiliationTest, StationWithoutAffiliationNeverMatchesAName) {
  ASSERT_EQ(Job([&]() -> ZelStatus {
              for (int32_t k : {0, 1}) {
                ref<DbStation> station;
                if (ZelStatus s = DbStation::Fetch(stations[k], &station)) return s;
                // Neither expected answer is -1, so a call that leaves match unwritten fails the
                // check.
                int32_t match = -1;
                EXPECT_EQ(DbStationMatchesAffiliation(pool, station.get(), Text("NBC").get(), &match), 0);
                EXPECT_EQ(match, k == 0 ? 1 : 0);
                // For station 1 match still holds 0 here, so the 1 must come from this call.
                EXPECT_EQ(DbStationMatchesAffiliation(pool, station.get(), nullptr, &match), 0);
                EXPECT_EQ(match, 1) << "no name matches every station";
              }
              return kZelOk;
            }),
            0);
}

// The scheduler's filtered walk: a time window, source types and a name.
TEST_F(AffiliationTest, FilteredProgramShowingsInAWindowOnAcceptableChannels) {
  ASSERT_EQ(Job([&]() -> ZelStatus {
              // One array serves all the calls, and each expected list holds just that call's
              // showings, so results must replace the old content, not add to it.
              ZelCoreArray out(pool, 3);
              ZelTime none(0);
              EXPECT_EQ(DbGetShowingsOfProgramFiltered(pool, programM, At(0), none, 1, -1, nullptr, 0, nullptr, 0,
                                                       &out),
                        0);
              EXPECT_EQ(Of(out, false), (List{"0:0", "1:0", "0:1"}));
              EXPECT_EQ(DbGetShowingsOfProgramFiltered(pool, programM, At(0), At(0), 1, -1, nullptr, 0, nullptr, 0,
                                                       &out),
                        0);
              EXPECT_EQ(Of(out, false), (List{"0:0", "1:0"}));  // starting by to
              // With 0 instead of 1 after the bounds, showings that begin exactly at from no
              // longer count: 0:0 and 1:0 go, 0:1 stays.
              EXPECT_EQ(DbGetShowingsOfProgramFiltered(pool, programM, At(0), none, 0, -1, nullptr, 0, nullptr, 0,
                                                       &out),
                        0);
              EXPECT_EQ(Of(out, false), (List{"0:1"}));  // by start: after from
              EXPECT_EQ(DbGetShowingsOfProgramFiltered(pool, programM, At(0), none, 1, -1, "NBC", 0, nullptr, 0,
                                                       &out),
                        0);
              EXPECT_EQ(Of(out, false), (List{"0:0", "0:1"}));
              int32_t otherType = 99;
              // The count precedes the type list; the 0 and null passed earlier put no limit on
              // source type.
              EXPECT_EQ(DbGetShowingsOfProgramFiltered(pool, programM, At(0), none, 1, -1, nullptr, 1, &otherType,
                                                       0, &out),
                        0);
              EXPECT_EQ(Of(out, false), List{}) << "no channel of that source type";
              return kZelOk;
            }),
            0);
}

}  // namespace

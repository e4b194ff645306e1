// Series passes over a real guide index: the series' showings on the
// pass's station, the first-run filter, the codes and expiry of their
// candidates and the pass's description.
#include "pvr/scheduler/seriespass.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbseries.h"
#include "platform/clock.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

using namespace guidetest;

struct SeriesPasses : ShowingIndexTest {
  // On station 0 episodes of the series first aired 10 and 100 days before,
  // one that is no episode and another program; the series also at hour 1
  // on station 1. The clock stands just before the day.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    ref<DbSeries> s;
    ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Soap"), &s); }), 0);
    series = s->GetObjectRef();
    recent = Episode(kDay - 10);
    old = Episode(kDay - 100);
    plain = NewProgram(series);
    DbObjId other = NewProgram(DbNullObjId);
    MakeDay(0, {recent, old, plain, other});
    MakeDay(1, {other, recent});
    Build("Program", 8, DbCompareKey8,
          {ProgramEntry(series, 0, 0), ProgramEntry(series, kHour, 0), ProgramEntry(series, kHour, 1),
           ProgramEntry(series, 2 * kHour, 0)});
    manager->Flush();
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);  // sizes from one bit rate
  }
  void TearDown() override {
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
  }
  DbObjId Episode(int32_t airDate) {
    DbObjId p = NewProgram(series);
    EXPECT_EQ(Change<DbProgram>(p, [&](DbProgram* h) {
                h->SetIsEpisode(1);
                h->SetOriginalAirDate(airDate);
              }),
              0);
    return p;
  }
  // The hours of the candidates, checking each one's codes.
  std::vector<int32_t> Hours(TvEpisodia* pass) {
    std::vector<int32_t> hours;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<TvProgramSource::Iterator> it;
                if (ZelStatus s = pass->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
                for (; it->FMore(); it->Next()) {
                  ref<DbRecordingListItem> item;
                  if (ZelStatus s = it->GetCandidate(&item)) return s;
                  ZelTime start = item->GetShowingStartTime();
                  hours.push_back(static_cast<int32_t>((start - At(0)).Value() / ZelTime::kNsPerSec / kHour));
                  EXPECT_EQ(item->GetTunerBehavior(), 2);
                  EXPECT_EQ(item->GetPresentationBehavior(), 2);
                  EXPECT_EQ(item->GetProgramGuideBehavior(), 2);
                  EXPECT_EQ(item->GetCreatedBy(), 1);
                  EXPECT_EQ(item->GetSubPriority(), pass->GetPriority());
                  EXPECT_TRUE(item->GetStationRef() == stations[0]);
                  if (pass->GetKeepTime() == 0) {
                    EXPECT_EQ(item->GetDiskBehavior(), 3);
                    EXPECT_EQ(item->GetExpirationTime(), TvDbUtil::MaxTime());
                  } else {
                    EXPECT_EQ(item->GetDiskBehavior(), 5);
                    EXPECT_EQ(item->GetExpirationTime() - start, TvSeconds(172800));
                  }
                }
                return it->GetStatus();
              }),
              0);
    return hours;
  }
  DbObjId series, recent, old, plain;
};

TEST_F(SeriesPasses, FirstRunOnlyAndEveryShowing) {
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 75, 3, 0, 0, series, stations[0], &pass);
  EXPECT_EQ(Hours(pass.get()), (std::vector<int32_t>{0, 1, 2}));
  pass->SetShowStatus(1);
  pass->SetKeepTime(3600);
  EXPECT_EQ(Hours(pass.get()), (std::vector<int32_t>{0, 2}));  // the old episode is a repeat
}

TEST_F(SeriesPasses, SavedWithItsSeriesAndDescribedByIt) {
  ref<TvEpisodia> pass;
  TvEpisodia::Create(pool, 75, 3, 0, 0, series, stations[0], &pass);
  ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
  ref<TvProgramSource> back;
  ASSERT_EQ(TvProgramSource::OpenRetried(pass->GetId(), pool, &back), 0);
  auto* again = static_cast<TvEpisodia*>(back.get());
  EXPECT_TRUE(again->GetSeries() == series);
  EXPECT_TRUE(again->GetStation() == stations[0]);
  ref<ZelString> text;
  ASSERT_EQ(Job([&]() { return again->Describe(&text); }), 0);
  EXPECT_EQ(std::string(text->Utf8()), "QZ " + std::to_string(pass->GetId().idFile) + ":Soap");
  // A pass object without its series cannot be opened.
  ASSERT_EQ(Change<DbEpisodia>(pass->GetId(), [](DbEpisodia* e) { e->ClearSeries(); }), 0);
  EXPECT_EQ(TvProgramSource::OpenRetried(pass->GetId(), pool, &back), 0x30020);
}

}  // namespace

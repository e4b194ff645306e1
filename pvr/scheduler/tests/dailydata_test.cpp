// The daily data source over a real guide: the data station's showings in
// the hour band, the first episode among them, strictly shorter than the
// maximum (which FIncludesShowing still accepts), with the daily data codes.
#include "pvr/scheduler/dailydatasource.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/query/dbsimplequery.h"
#include "db/query/tests/guideindexfixture.h"
#include "graphics/resourcemanager.h"
#include "graphics/tests/resourcefixture.h"
#include "mfs/nmpath.h"
#include "platform/clock.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelthread.h"

namespace {

using namespace guidetest;

struct DailyData : ShowingIndexTest {
  // Station 0 is the data station: an episode at hour 0, a program that is
  // none at hour 1, episodes at hours 2 and 3, each an hour long.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    main = ZelThread::CreateMainThread(pool, "dailytest");
    ZelThread::SetCurrentPool(pool);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    std::vector<DbObjId> programs = {Episode(1), NewProgram(DbNullObjId), Episode(1), Episode(1)};
    MakeDay(0, programs);
    ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, "/StationTms", stations[0].idFile); }), 0);
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);
  }
  void TearDown() override {
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    KeluClockSetOffset(0);
    DestroyResourceManagerState();
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    ShowingIndexTest::TearDown();
  }
  // Keep time 600 s, a window of 2 days, the band 01:00-03:00, the maximum.
  void Resources(const char* maxDuration) {
    DbObjId group = rmtest::ResourceVolume::MakeGroup(
        0x18, {{0x2E, "600"}, {0x2F, "2"}, {0x31, "1"}, {0x32, "3"}, {0x33, maxDuration}});
    ASSERT_NE(rmtest::ResourceVolume::MakeSystem({group}), 0u);
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
  DbObjId Episode(int32_t isEpisode) {
    DbObjId p = NewProgram(DbNullObjId);
    EXPECT_EQ(Change<DbProgram>(p, [&](DbProgram* h) { h->SetIsEpisode(isEpisode); }), 0);
    return p;
  }
  // The hours offered, and the showing at hour 2 as FIncludesShowing sees it.
  std::vector<int32_t> Offered(int32_t* includes) {
    std::vector<int32_t> hours;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<TvProgramSource> source;
                if (ZelStatus s = GetDailyDataSource(pool, &source)) return s;
                ref<TvProgramSource::Iterator> it;
                if (ZelStatus s = source->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
                for (; it->FMore(); it->Next()) {
                  ref<DbRecordingListItem> item;
                  if (ZelStatus s = it->GetCandidate(&item)) return s;
                  ZelTime start = item->GetShowingStartTime();
                  hours.push_back(static_cast<int32_t>((start - At(0)).Value() / ZelTime::kNsPerSec / kHour));
                  EXPECT_EQ(item->GetTunerBehavior(), 5);
                  EXPECT_EQ(item->GetDiskBehavior(), 8);
                  EXPECT_EQ(item->GetProgramGuideBehavior(), 5);
                  EXPECT_EQ(item->GetPresentationBehavior(), 8);
                  EXPECT_EQ(item->GetCreatedBy(), 2);
                  EXPECT_EQ(item->GetUsedBy(), 2);
                  EXPECT_EQ(item->GetRecordQuality(), 0);
                  // Kept 600 s after the start, but at least to the showing's end.
                  EXPECT_EQ(item->GetExpirationTime(), start + TvSeconds(kHour));
                }
                ref<DbShowing> showing;
                ZelCoreArray all(pool, kOwnerScheduler);
                if (ZelStatus s = DbGetShowingsInRange(stations[0], At(2 * kHour) - TvSeconds(1),
                                                       At(3 * kHour) + TvSeconds(1), &all, 0))
                  return s;
                if (all.Count() != 1) return errDbNotFound;
                return source->FIncludesShowing(static_cast<DbShowing*>(all.Get(0).get()), includes);
              }),
              0);
    return hours;
  }
  ZelThread* main = nullptr;
};

TEST_F(DailyData, TheFirstEpisodeInTheBandShorterThanTheMaximum) {
  Resources("3601");
  int32_t includes = -1;
  EXPECT_EQ(Offered(&includes), std::vector<int32_t>{2});  // hour 1 is no episode
  EXPECT_EQ(includes, 1);
}

TEST_F(DailyData, AShowingAsLongAsTheMaximumIsIncludedButNotOffered) {
  Resources("3600");
  int32_t includes = -1;
  EXPECT_TRUE(Offered(&includes).empty());
  EXPECT_EQ(includes, 1);
}

}  // namespace

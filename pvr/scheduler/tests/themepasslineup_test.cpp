// Standing searches over a lineup of more stations than one transaction
// holds object files, read from a cold object cache as after a boot: the
// lineup's first load and the walk over the guide's StationDays must not
// fail the search's candidates (and with them every schedule rebuild).
#include "pvr/scheduler/themepass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowingindex.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbtheme.h"
#include "platform/clock.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/scheduler/tests/largelineup.h"
#include "runtime/zelthread.h"

namespace {

using namespace guidetest;

// Well past the 60 object files of one transaction.
constexpr int32_t kStations = 150;

struct LargeLineup : ShowingIndexTest {
  uint32_t NodesWanted() const override { return 8192; }
  uint32_t AppSectors() const override { return 1u << 18; }

  // kStations stations on channels 10.., each with a day of "other" at hour
  // 0 and "red" at hour 1, of genre 100; the keyword RED finds red.
  void SetUp() override {
    // The small guide's three stations are not made: the lineup is this one.
    schematest::GuideVolume::SetUp();
    Stations();
    if (HasFatalFailure()) return;
    // The database globals hang on the thread group: the manager is made
    // again on it.
    main = ZelThread::CreateMainThread(pool, "lineuptest");
    ZelThread::SetCurrentPool(pool);
    Cold();
    DbObjId other = NewProgram(DbNullObjId);
    red = NewProgram(DbNullObjId);
    std::vector<Bytes> byProgram, byTime;
    for (int32_t i = 0; i < kStations && !HasFatalFailure(); i++) {
      MakeDay(i, {other, red});
      byProgram.push_back(ProgramEntry(red, kHour, i));
      byTime.push_back(ShowingEntry(kHour, i, 0, {0}));
    }
    Build("Program", 8, DbCompareKey8, byProgram);
    Build("Showing", 16, DbCompareKey12, byTime);
    char line[32];
    snprintf(line, sizeof line, "\nRED\t%x\n", red.idFile);
    std::string keyword = line;
    Write("Keyword", Bytes(keyword.begin(), keyword.end()));
    ref<DbTheme> t;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbTheme::New(&t)) return s;
                t->SetThemeType(1);
                t->AddKeywordPhrase(Text("red").get());
                t->AddKeywordPhraseOp(1);
                return kZelOk;
              }),
              0);
    keywordTheme = t->GetObjectRef();
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbTheme::New(&t)) return s;
                t->SetThemeType(5);
                t->AddGenreFilterPath(100);
                t->AddGenreFilterPath(0);
                return kZelOk;
              }),
              0);
    genreTheme = t->GetObjectRef();
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);
    PVRGlobals::Create();
    recordingPolicy = new (pool) TvKeluRecordingPolicy();
    Cold();
  }
  void TearDown() override {
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    KeluClockSetOffset(0);
    UnregisterRecordingPolicy();
    recordingPolicy = nullptr;
    PVRGlobals::Destroy();
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    ShowingIndexTest::TearDown();
  }
  // A new cache manager: nothing cached, the lineup not yet loaded.
  void Cold() {
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
  }
  void Stations() {
    largelineup::MakeStations(kStations, &stations);
    if (HasFatalFailure()) return;
    largelineup::WriteGenreTable({100});
  }
  // The search's candidates as the scheduler gathers them, in a retried job
  // with no transaction of its own; the stations they are on.
  ZelStatus Candidates(const DbObjId& theme, std::set<uint32_t>* on, int32_t* count) {
    ref<TvThemePass> pass;
    TvThemePass::Create(pool, 50, 8, 0, 0, theme, kSourceThemePass, &pass);
    return Job([&]() -> ZelStatus {
      on->clear();
      *count = 0;
      ref<TvProgramSource::Iterator> it;
      if (ZelStatus s = pass->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
      for (; it->FMore(); it->Next()) {
        ref<DbRecordingListItem> item;
        if (ZelStatus s = it->GetCandidate(&item)) return s;
        ++*count;
        on->insert(item->GetStationRef().idFile);
      }
      return it->GetStatus();
    });
  }
  DbObjId red, keywordTheme, genreTheme;
  ZelThread* main = nullptr;
  ref<TvRecordingPolicy> recordingPolicy;
};

// The lineup's first load happens inside the search: every station is read
// then, and the walk reads one StationDay a station (the program index for a
// keyword, the time index for a genre).
TEST_F(LargeLineup, ASearchOnAColdCacheOffersItsFirstHundredShowings) {
  for (auto [what, theme] : {std::pair{"keyword", keywordTheme}, std::pair{"genre", genreTheme}}) {
    SCOPED_TRACE(what);
    Cold();
    std::set<uint32_t> on;
    int32_t count = 0;
    ASSERT_EQ(Candidates(theme, &on, &count), 0);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(on.size(), 100u);  // one a station, each station in the guide
    // And again over what the first run cached.
    ASSERT_EQ(Candidates(theme, &on, &count), 0);
    EXPECT_EQ(count, 100);
  }
}

// With the lineup loaded, the walk alone reads more StationDays than one
// transaction holds; its own transaction is renewed, a caller's is not.
TEST_F(LargeLineup, TheProgramWalkReadsEveryStationsDay) {
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbChannelList> list;
              return DbGetChannelList(&list);
            }),
            0);
  manager->Flush();
  struct Case {
    const char* what;
    bool callersTransaction;
    ZelStatus status;
    size_t found;
  };
  for (const Case& c : {Case{"the walk's own transaction", false, kZelOk, size_t{kStations}},
                        Case{"inside the caller's transaction", true, errDbTooManyFiles, 0}}) {
    SCOPED_TRACE(c.what);
    manager->Flush();
    ZelCoreArray found(pool, 3);
    ZelStatus s = Job([&]() -> ZelStatus {
      std::unique_ptr<DbTxnGuard> guard;
      if (c.callersTransaction) guard = std::make_unique<DbTxnGuard>();
      ZelStatus walked = DbGetShowingsOfProgram(red, DbNullObjId, At(0), 1, -1, &found);
      return guard ? guard->End(walked) : walked;
    });
    EXPECT_EQ(s, c.status);
    if (c.status != kZelOk) continue;
    std::set<uint32_t> on;
    for (int32_t i = 0; i < found.Count(); i++) on.insert(static_cast<DbShowing*>(found.Get(i).get())->GetStation().idFile);
    EXPECT_EQ(on.size(), c.found);
  }
}

}  // namespace

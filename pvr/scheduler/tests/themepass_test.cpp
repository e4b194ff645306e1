// Standing searches over a real guide index: the search's showings as
// candidates with the codes of type 3 and type 10, and pay-per-view showings
// offered only in the genre the genre mapper names first.
#include "pvr/scheduler/themepass.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbtheme.h"
#include "platform/clock.h"
#include "runtime/zelthread.h"
#include "pvr/recorder/genremapper.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/sourceutil.h"

namespace {

using namespace guidetest;

// Names genre 77 for the pay-per-view exception and nothing else.
struct SeventySeven : GenreMapper {
  void GetTopGenres(ref<UniversalGenre>* out) override { *out = nullptr; }
  void GetGenre(ref<UniversalGenre>* out, int32_t) override { *out = nullptr; }
  ZelStatus CreateGenre(int32_t, ref<UniversalGenre>* out) override {
    *out = nullptr;
    return errDbNotFound;
  }
  int32_t GetSpecialGenreCode(int32_t index) override { return index == 0 ? 77 : -1; }
};

struct ThemePasses : ShowingIndexTest {
  // Station 0: other, red, blue, red at hours 0-3; the keyword RED finds red.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    // The registry lives on a thread; the cache manager is made again on it.
    main = ZelThread::CreateMainThread(pool, "themetest");
    ZelThread::SetCurrentPool(pool);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    PVRGlobals::Create();
    DbObjId other = NewProgram(DbNullObjId), blue = NewProgram(DbNullObjId);
    red = NewProgram(DbNullObjId);
    MakeDay(0, {other, red, blue, red});
    Build("Program", 8, DbCompareKey8, {ProgramEntry(red, kHour, 0), ProgramEntry(red, 3 * kHour, 0)});
    char line[32];
    snprintf(line, sizeof line, "\nRED\t%x\n", red.idFile);
    std::string keyword = line;
    Write("Keyword", Bytes(keyword.begin(), keyword.end()));
    manager->Flush();
    ref<DbTheme> t;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbTheme::New(&t)) return s;
                t->SetThemeType(1);
                t->AddKeywordPhrase(Text("red").get());
                t->AddKeywordPhraseOp(1);
                return kZelOk;
              }),
              0);
    theme = t->GetObjectRef();
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);  // sizes from one bit rate
  }
  void TearDown() override {
    unsetenv("KELU_SIMULATED_DISK_SIZE");
    KeluClockSetOffset(0);
    PVRGlobals::Destroy();
    manager = nullptr;
    DbCacheManager::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    ShowingIndexTest::TearDown();
  }
  // The candidates' hours; each one's codes checked against type's.
  std::vector<int32_t> Hours(uint8_t type, int32_t keepTime) {
    ref<TvThemePass> pass;
    TvThemePass::Create(pool, 50, 8, keepTime, 0, theme, type, &pass);
    std::vector<int32_t> hours;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<TvProgramSource::Iterator> it;
                if (ZelStatus s = pass->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
                for (; it->FMore(); it->Next()) {
                  ref<DbRecordingListItem> item;
                  if (ZelStatus s = it->GetCandidate(&item)) return s;
                  ZelTime start = item->GetShowingStartTime();
                  hours.push_back(static_cast<int32_t>((start - At(0)).Value() / ZelTime::kNsPerSec / kHour));
                  bool ten = type == kSourceThemePassSuggestions;
                  EXPECT_EQ(item->GetTunerBehavior(), ten ? 7 : 2);
                  EXPECT_EQ(item->GetDiskBehavior(), ten ? 10 : keepTime ? 5 : 3);
                  EXPECT_EQ(item->GetProgramGuideBehavior(), ten ? 5 : 2);
                  EXPECT_EQ(item->GetPresentationBehavior(), ten ? 6 : 3);
                  EXPECT_EQ(item->GetCreatedBy(), 1);
                  EXPECT_EQ(item->GetSubPriority(), 8);
                  if (ten || keepTime)
                    EXPECT_EQ(item->GetExpirationTime() - start, TvSeconds(172800));
                  else
                    EXPECT_EQ(item->GetExpirationTime(), TvDbUtil::MaxTime());
                }
                return it->GetStatus();
              }),
              0);
    return hours;
  }
  DbObjId red, theme;
  ZelThread* main = nullptr;
};

TEST_F(ThemePasses, TheSearchsShowingsWithEachTypesCodes) {
  EXPECT_EQ(Hours(kSourceThemePass, 0), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Hours(kSourceThemePass, 3600), (std::vector<int32_t>{1, 3}));
  // Type 10 keeps its candidates for the default keep time even with 0.
  EXPECT_EQ(Hours(kSourceThemePassSuggestions, 0), (std::vector<int32_t>{1, 3}));
}

TEST_F(ThemePasses, PayPerViewOnlyInTheMappersGenre) {
  ASSERT_EQ(Change<DbStation>(stations[0], [](DbStation* s) { s->SetPayPerView(1); }), 0);
  EXPECT_TRUE(Hours(kSourceThemePass, 0).empty());
  PVRGlobals::SetGenreMapper(new (pool) SeventySeven());
  EXPECT_TRUE(Hours(kSourceThemePass, 0).empty());  // red is not of genre 77
  ASSERT_EQ(Change<DbProgram>(red, [](DbProgram* p) { p->AddGenre(77); }), 0);
  EXPECT_EQ(Hours(kSourceThemePass, 0), (std::vector<int32_t>{1, 3}));
}

}  // namespace

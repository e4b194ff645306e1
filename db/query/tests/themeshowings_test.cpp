// Theme results over the guide indexes: the genre-only search (the genre
// showings from three hours ago on) and the showings list of a theme, by
// genre or by keyword, with its daily window.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "db/cache/dbglobals.h"
#include "db/core/dbidlist.h"
#include "db/query/keywordquery.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/query/tvdbcomplexqueryshowings.h"
#include "db/schema/dbtheme.h"
#include "platform/clock.h"

namespace {

using namespace guidetest;

struct ThemeShowingsTest : ShowingIndexTest {
  // Station 0: other, red, blue, red at hours 0-3; station 1: blue all day.
  // Genre 100 at hours 0, 1 and 3 on station 0 and at hour 2 on station 1;
  // the box's clock stands at hour 4, so hour 0 is more than 3 hours ago.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    other = NewProgram(DbNullObjId);
    red = NewProgram(DbNullObjId);
    blue = NewProgram(DbNullObjId);
    MakeDay(0, {other, red, blue, red});
    MakeDay(1, {blue, blue, blue, blue});
    Build("Showing", 16, DbCompareKey12,
          {ShowingEntry(0, 0, 0, {0}), ShowingEntry(kHour, 0, 0, {0}), ShowingEntry(kHour, 1, 0, {1}),
           ShowingEntry(2 * kHour, 1, 0, {0}), ShowingEntry(3 * kHour, 0, 0, {0})});
    Build("Program", 8, DbCompareKey8, {ProgramEntry(red, kHour, 0), ProgramEntry(red, 3 * kHour, 0)});
    char line[32];
    snprintf(line, sizeof line, "\nRED\t%x\n", red.idFile);
    std::string keyword = line;
    Write("Keyword", Bytes(keyword.begin(), keyword.end()));
    manager->Flush();
    ASSERT_TRUE(KeluClockSetWall(At(4 * kHour).Value()));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
  }
  void TearDown() override {
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
  }
  // "station:hour" of the referenced showings.
  List Of(const DbIdList& ids) {
    ZelCoreArray showings(pool, 3);
    EXPECT_EQ(Job([&]() -> ZelStatus {
                showings.Remove(0, showings.Count());
                for (int32_t i = 0; i < ids.Count(); i++) {
                  ref<DbShowing> s;
                  if (ZelStatus st = DbShowing::Fetch(ids.GetAt(i), &s)) return st;
                  showings.Append(s.get());
                }
                return kZelOk;
              }),
              0);
    return ShowingIndexTest::Of(showings, false);
  }
  List Showings(DbTheme* theme, int32_t at, int32_t byEnd) {
    ref<TvDbComplexQueryShowings> q = new (pool) TvDbComplexQueryShowings(pool, theme);
    DbIdList out(pool);
    EXPECT_EQ(Job([&] { return q->GetShowings(&out, At(at), byEnd); }), 0);
    return Of(out);
  }
  static ref<DbTheme> Theme(int32_t type) {
    ref<DbTheme> theme;
    DbTheme::NewDetached(&theme, pool);
    theme->SetThemeType(type);
    return theme;
  }
  DbObjId other, red, blue;
};

TEST_F(ThemeShowingsTest, GenreOnlySearchListsTheProgramsOfGenreShowingsFromThreeHoursAgo) {
  ref<KeywordQuery> q = new (pool) KeywordQuery(pool);
  q->AddGenre(100);
  ZelCoreArray showings(pool, 3);
  ASSERT_EQ(q->GetGenreShowingsRetried(&showings), 0);
  EXPECT_EQ(ShowingIndexTest::Of(showings, false), (List{"0:1", "1:2", "0:3"}));
  DbIdList programs(pool);
  ASSERT_EQ(q->SearchRetried(&programs), 0);
  std::set<uint32_t> ids;
  for (int32_t i = 0; i < programs.Count(); i++) ids.insert(programs.GetAt(i).idFile);
  EXPECT_EQ(ids, (std::set<uint32_t>{red.idFile, blue.idFile}));
}

TEST_F(ThemeShowingsTest, GenreThemeShowingsEndingOrStartingAfterTheTime) {
  ref<DbTheme> theme = Theme(5);
  theme->AddGenreFilterPath(100);
  theme->AddGenreFilterPath(0);
  EXPECT_EQ(Showings(theme.get(), 2 * kHour + 1, 1), (List{"1:2", "0:3"}));
  EXPECT_EQ(Showings(theme.get(), 2 * kHour + 1, 0), (List{"0:3"}));
}

TEST_F(ThemeShowingsTest, KeywordThemeShowingsOfItsProgramsInTheWindow) {
  ref<DbTheme> theme = Theme(1);
  theme->AddKeywordPhrase(Text("red").get());
  theme->AddKeywordPhraseOp(1);
  EXPECT_EQ(Showings(theme.get(), 0, 1), (List{"0:1", "0:3"}));
  // Day 200 is a Monday: a window 03:00-04:00 on Mondays keeps the second.
  theme->SetStartTimeLocal(3 * kHour);
  theme->SetDuration(kHour - 60);
  theme->AddDayOfWeekLocal(1);
  EXPECT_EQ(Showings(theme.get(), 0, 1), (List{"0:3"}));
}

}  // namespace

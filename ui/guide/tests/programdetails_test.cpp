// The program information page over real program objects: its lines and
// their order, the rating and star values, hidden mode, the folding into
// the value column, and the dialog it runs.
#include "ui/guide/programdetails.h"

#include <string>

#include "db/schema/dbprogram.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

struct ProgramDetailsTest : rectest::RecBox {
  // A program with what set fills in, its page in normal or hidden mode.
  template <class Set>
  std::string Page(Set set, bool hidden = false) {
    std::string page;
    ref<DbProgram> program;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbProgram::New(Text("Evening News").get(), &program)) return s;
                set(program.get());
                return kZelOk;
              }),
              0);
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<DbProgram> p;
                if (ZelStatus s = DbProgram::Fetch(program->GetObjectRef(), &p)) return s;
                page = ProgramDetailsText(pool, p.get(), nullptr, nullptr, hidden);
                return kZelOk;
              }),
              0);
    return page;
  }
  static std::string Line(const char* label, const std::string& value) {
    return std::string(label) + ": \t<150>" + value + "\n";
  }
};

TEST_F(ProgramDetailsTest, LinesComeInOrderAndOnlyForFactsTheProgramHas) {
  std::string page = Page([](DbProgram* p) {
    p->SetDescription(Text("Headlines."));
    p->SetEpisodeNum(12);
    p->AddActor(Text("Smith|Anna"));
    p->AddActor(Text("Jones|Bob"));
  });
  EXPECT_EQ(page, "\n" + Line("Title", "Evening News") + Line("Description", "Headlines.") +
                      Line("Actors", "Anna Smith, Bob Jones") + Line("Categories", "") + Line("Episode Num", "12"));
}

TEST_F(ProgramDetailsTest, RatingsStarsAndHiddenCodes) {
  std::string page = Page([](DbProgram* p) {
    p->SetTvRating(4);
    p->SetBits(0x80000 | 0x20000);
    p->SetStarRating(6);
  });
  EXPECT_NE(page.find(Line("Rating", "TV-PG-DV")), std::string::npos) << page;
  // Three full stars ('*', 42) and a half star (189).
  EXPECT_NE(page.find(Line("Star Rating", "***\xC2\xBD")), std::string::npos) << page;
  EXPECT_EQ(page.find("P-Bits"), std::string::npos);
  std::string hidden = Page([](DbProgram* p) { p->SetTvRating(9), p->SetShowType(3); }, true);
  EXPECT_NE(hidden.find(Line("TV Rating", "???")), std::string::npos) << hidden;
  EXPECT_NE(hidden.find(Line("ShowType", "Special")), std::string::npos);
  EXPECT_NE(hidden.find(Line("IsEpisode", "False")), std::string::npos);
  EXPECT_NE(hidden.find("Object ID: \t<150>"), std::string::npos);
}

TEST_F(ProgramDetailsTest, AMovieHasNoAirDateLineOutsideHiddenMode) {
  auto movie = [](DbProgram* p) {
    p->SetMovieYear(1999);
    p->SetOriginalAirDate(10957);  // 1 January 2000
  };
  std::string page = Page(movie);
  EXPECT_NE(page.find(Line("Movie Year", "1999")), std::string::npos);
  EXPECT_EQ(page.find("Original Air Date"), std::string::npos);
  EXPECT_NE(Page(movie, true).find(Line("Original Air Date", "1/1/2000")), std::string::npos);
  // Before 1970 the date still reads; out of range the label stands alone.
  EXPECT_NE(Page([](DbProgram* p) { p->SetOriginalAirDate(-1); }).find(Line("Original Air Date", "12/31/1969")),
            std::string::npos);
  EXPECT_NE(Page([](DbProgram* p) { p->SetOriginalAirDate(30000); }).find(Line("Original Air Date", "")),
            std::string::npos);
}

TEST_F(ProgramDetailsTest, ALongValueFoldsIntoTheValueColumn) {
  const std::string value = std::string(28, 'a') + " " + std::string(30, 'b') + " cccccc";
  const std::string line = "Description: \t<150>" + value + "\n";
  // The label and tab take 19 characters: the blank after the a's stands at
  // 47, the one after the b's is the first beyond 48.
  EXPECT_EQ(FoldProgramDetails(line), "Description: \t<150>" + std::string(28, 'a') + " " + std::string(30, 'b') +
                                          "\n \t<150>cccccc\n");
  // A newline starts the count again; a folded line continues at 15.
  const std::string two = "x\n" + std::string(49, 'y') + " " + std::string(34, 'z') + " w";
  EXPECT_EQ(FoldProgramDetails(two), "x\n" + std::string(49, 'y') + "\n \t<150>" + std::string(34, 'z') +
                                        "\n \t<150>w");
}

TEST_F(ProgramDetailsTest, TheDialogShowsThePageAndNeedsAProgram) {
  EXPECT_FALSE(DisplayFullProgramInfo(pool, nullptr, false));
  ref<FindActionsInfo> info = new (pool) FindActionsInfo();
  EXPECT_FALSE(DisplayFullProgramInfo(pool, info.get(), false));
  ASSERT_EQ(Commit([&]() -> ZelStatus { return DbProgram::New(Text("Late Film").get(), &info->pProgramM); }), 0);
  Keys({kKeySelect});
  EXPECT_TRUE(DisplayFullProgramInfo(pool, info.get(), false));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(dialogs->shown[0].Has("Program Details"));
  EXPECT_TRUE(dialogs->shown[0].Has("Late Film"));
}

}  // namespace

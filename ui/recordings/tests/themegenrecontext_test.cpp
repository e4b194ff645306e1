// The category chooser over a small genre tree: the rows of each level
// with the any row and the separators, the category-only kind's own header
// and its missing any row, the walk down and back, choices that keep or
// replace the deeper path, the tidy of an any path, the summaries and the
// empty list.
#include "ui/recordings/themegenrecontext.h"

#include <string>
#include <vector>

#include "ui/framework/listitem.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/tests/themefixture.h"

namespace {

using G = ThemeGenreContext;
using themetest::ThemeBox;

// The real chooser with its outside effects cut off: Pause and PlaySound do nothing, and PlayBonk
// only counts, so that a refused key can be read from bonks.
class ProbeGenre : public ThemeGenreContext {
 public:
  explicit ProbeGenre(const ContextRow* row) : ThemeGenreContext(row) {}
  int32_t bonks = 0;

 protected:
  void Pause() override {}
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

// Has the ContextFactory shape that Use stores in a context's row, so the chooser is built by the
// context code on entry and not by the test itself.
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeGenre(row);
  return 0;
}

struct GenreTest : ThemeBox {
  void SetUp() override {
    // The base set-up comes first because it writes factories over the kProbes ids; run later, it
    // would replace these two wherever an id is on that list.
    ThemeBox::SetUp();
    Use(G::kActionsContext, themetest::MakeArrivalScreen);
    Use(G::kContextId, MakeProbe);
  }
  // A new search of kind coming from an entry screen with the restart set.
  ref<ThemeState> Start(int32_t kind, std::vector<int32_t> path = {}, std::vector<const char*> keywords = {}) {
    ref<ThemeState> state = State(DetachedTheme({kind, nullptr, path, {}, {}, keywords}).get(), ThemeState::kOriginNew);
    // With the restart set the chooser opens at the top level even when the search already has a
    // path: {10, 12} opens on Movies, not on Comedy.
    state->fGenreFromTopM = 1;
    return state;
  }
  // The first jump makes from the previous context, which the chooser takes as its return id.
  // After a step between levels, fetch the screen again with Here instead of reusing this pointer.
  ProbeGenre* Visit(ThemeState* state, int32_t from = 62) {
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(G::kContextId, 0, state);
    return Here();
  }
  ProbeGenre* Here() {
    EXPECT_EQ(contexts->GetCurrentContextId(), G::kContextId);
    // The cast relies on SetUp having put MakeProbe on kContextId, so the current screen there is
    // a ProbeGenre.
    return static_cast<ProbeGenre*>(contexts->GetCurrentContext());
  }
  // The position in the result is the row number that EnsureVisible and GetRowData take.
  // Separators are not rows and do not shift it.
  std::vector<std::string> Rows(ProbeGenre* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetList()->GetItemCount(); i++) out.push_back(UiText(s->GetList()->GetString(i)));
    return out;
  }
  // Highlights the row named text and selects it.
  void Choose(ProbeGenre* s, const std::string& text) {
    std::vector<std::string> rows = Rows(s);
    for (size_t i = 0; i < rows.size(); i++)
      if (rows[i] == text) {
        // OnSelect takes no row and acts on the highlighted one, so the highlight has to move
        // first.
        s->GetBehavior()->EnsureVisible(static_cast<int32_t>(i));
        return s->OnSelect();
      }
    ADD_FAILURE() << "no row " << text;
  }
  // A 0 in the path means any subgenre of the genre before it: {10, 0} is all of Movies, while an
  // empty path is no category at all.
  static std::vector<int32_t> Path(ThemeState* state) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < state->pThemeM->GetGenreFilterPathCount(); i++)
      out.push_back(state->pThemeM->GetGenreFilterPath(i));
    return out;
  }
  static std::string Selected(ProbeGenre* s) { return UiText(s->GetList()->GetString(s->GetBehavior()->GetSelection())); }
  // Gives the first row whose mark is the check image, or -1. Rows without an image fail the cast
  // and are passed over.
  static int32_t MarkedRow(ProbeGenre* s) {
    for (int32_t i = 0; i < s->GetBehavior()->GetItemCount(); i++) {
      auto* item = dynamic_cast<ImageListItem*>(s->GetMarks()->GetItem(i).get());
      if (item && item->GetResourceId() == G::kCheckImage) return i;
    }
    return -1;
  }
};

TEST_F(GenreTest, TopLevelRowsWithTheAnyRowAndTheGroupSeparator) {
  ProbeGenre* s = Visit(Start(1).get());
  // The top node lists 10, 0, 20, 99, 30. The 0 and the unknown 99 give no row, so five entries
  // become three genres below the any row.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(G::kRmAnyTop), "Movies", "Sports", "News"}));
  // The 0 between 10 and 20 is kept as a separator on row 1, Movies, the last row before it.
  EXPECT_TRUE(s->GetList()->HasSeparator(1));
  EXPECT_EQ(UiText(s->GetHeader()->GetText()), Res(G::kRmHeaderTop));
  EXPECT_EQ(s->GetBehavior()->GetVisibleRows(), G::kRowsOther);
  EXPECT_EQ(MarkedRow(s), 0);
  auto* movies = s->GetRowData(1);
  ASSERT_TRUE(movies);
  EXPECT_EQ(movies->nGenreIdM, 10);
  EXPECT_EQ(movies->nSubgenresM, 2);
}

TEST_F(GenreTest, CategoryOnlyHasItsHeaderAndNoAnyRowAtTheTop) {
  ProbeGenre* s = Visit(Start(5).get());
  // Without the any row each genre moves up by one, so Movies is row 0 here and row 1 for kind 1.
  EXPECT_EQ(Rows(s), (std::vector<std::string>{"Movies", "Sports", "News"}));
  EXPECT_EQ(UiText(s->GetHeader()->GetText()), "Category Only Yearnix");
  ref<ThemeState> advanced = Start(4);
  s = Visit(advanced.get(), 65);
  EXPECT_EQ(s->GetHeader()->GetText(), nullptr);
  EXPECT_EQ(s->GetBehavior()->GetVisibleRows(), G::kRowsAdvanced);
}

TEST_F(GenreTest, AnyAtTheTopLeavesNoCategoryAndFinishes) {
  ref<ThemeState> state = Start(1, {10, 12});
  Choose(Visit(state.get()), Res(G::kRmAnyTop));
  // Any at the top empties the path instead of storing a 0, and the old 12 goes with the 10.
  EXPECT_EQ(Path(state.get()), std::vector<int32_t>{});
  // An ASSERT, since Arrived gives null for a screen that was not reached and the next line reads
  // through it.
  ASSERT_EQ(contexts->GetCurrentContextId(), G::kActionsContext);
  EXPECT_EQ(Arrived(G::kActionsContext)->object.get(), state.get());
}

TEST_F(GenreTest, AGenreWithoutSubgenresFinishesAtOnce) {
  ref<ThemeState> state = Start(1);
  Choose(Visit(state.get()), "Sports");
  // Sports has no children, so the path ends at 20 with no 0 after it and there is no second level
  // to show.
  EXPECT_EQ(Path(state.get()), std::vector<int32_t>{20});
  EXPECT_EQ(contexts->GetCurrentContextId(), G::kActionsContext);
  // The advanced kind goes back to its editor.
  ref<ThemeState> advanced = Start(4);
  Choose(Visit(advanced.get(), 65), "Sports");
  EXPECT_EQ(contexts->GetCurrentContextId(), 65);
}

TEST_F(GenreTest, AGenreWithSubgenresDescendsWithTheAnyRowFirst) {
  ref<ThemeState> state = Start(1, {}, {"golf"});
  Choose(Visit(state.get()), "Movies");
  ProbeGenre* s = Here();
  // Choosing Movies writes the 0 at once, so the path is already complete before a subgenre is
  // picked.
  EXPECT_EQ(Path(state.get()), (std::vector<int32_t>{10, 0}));
  EXPECT_EQ(state->iGenreLevelM, 1);
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(G::kRmAnySub), "Action", "Comedy"}));
  EXPECT_EQ(Selected(s), Res(G::kRmAnySub));
  EXPECT_EQ(UiText(s->GetHeader()->GetText()), Res(G::kRmHeaderSub));
  // The trailing 0 adds no words of its own: {10, 0} reads just as Movies.
  EXPECT_EQ(UiText(s->GetSummary()->GetText()), Res(G::kRmKeywordIn) + " golf\n" + Res(G::kRmInCategory) + " Movies");
  // Any of the subgenres keeps its 0.
  Choose(s, Res(G::kRmAnySub));
  EXPECT_EQ(Path(state.get()), (std::vector<int32_t>{10, 0}));
  EXPECT_EQ(contexts->GetCurrentContextId(), G::kActionsContext);
}

TEST_F(GenreTest, ChoosingThePathsGenreAgainKeepsTheDeeperChoice) {
  ref<ThemeState> state = Start(1, {10, 12});
  ProbeGenre* s = Visit(state.get());
  EXPECT_EQ(Selected(s), "Movies");
  // The chosen 10 equals the path's first entry, so the 12 stays and is not reset to 0. On the
  // next level Comedy is row 2, after the any row and Action.
  Choose(s, "Movies");
  s = Here();
  EXPECT_EQ(Path(state.get()), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(Selected(s), "Comedy");
  EXPECT_EQ(MarkedRow(s), 2);
  // Another genre at the top replaces the whole path.
  s->OnLeftRight(0);
  s = Here();
  EXPECT_EQ(state->iGenreLevelM, 0);
  EXPECT_EQ(Selected(s), "Movies");
  Choose(s, "News");
  // 30 differs from the stored 10, so the 12 below it is dropped, as it is no child of News, and 0
  // takes its place.
  EXPECT_EQ(Path(state.get()), (std::vector<int32_t>{30, 0}));
}

TEST_F(GenreTest, LeftAtTheTopGoesBackWhereTheChooserWasOpened) {
  ref<ThemeState> state = Start(1);
  Choose(Visit(state.get(), 62), "Movies");
  Here()->OnLeftRight(0);
  ProbeGenre* s = Here();
  EXPECT_EQ(state->iGenreLevelM, 0);
  // Walking down and up inside the chooser must not overwrite the return id, or left at the top
  // would lead back to the chooser itself.
  EXPECT_EQ(s->GetReturnId(), 62);
  s->OnLeftRight(0);
  ASSERT_EQ(contexts->GetCurrentContextId(), 62);
  EXPECT_EQ(Arrived(62)->object.get(), state.get());
  // Leaving with left does not undo the earlier choice of Movies.
  EXPECT_EQ(Path(state.get()), (std::vector<int32_t>{10, 0}));
}

TEST_F(GenreTest, CategoryOnlySummariesTellTheSubgenres) {
  ProbeGenre* s = Visit(Start(5).get(), 73);
  // Two, none and one subgenre each have their own wording, and only the first is filled in with a
  // number.
  struct Case {
    int32_t row;
    std::string text;
  } cases[] = {
      {0, "\"Movies\" " + UiFormatRes(G::kRmSubgenres, {"2"})},
      {1, "\"Sports\" " + Res(G::kRmNoSubgenres)},
      {2, "\"News\" " + Res(G::kRmOneSubgenre)},
  };
  for (const Case& c : cases) {
    s->GetBehavior()->EnsureVisible(c.row);
    // BuildSummary works from the highlighted row, so it is asked directly here; the text on the
    // screen is checked below, after a real key.
    EXPECT_EQ(s->BuildSummary(), c.text) << c.row;
  }
  // The highlight's moves rebuild the shown summary.
  s->GetBehavior()->EnsureVisible(0);
  s->OnUpDown(1);
  EXPECT_EQ(UiText(s->GetSummary()->GetText()), cases[1].text);
  ref<ThemeState> keyword = Start(1, {}, {"golf"});
  s = Visit(keyword.get());
  EXPECT_EQ(s->BuildSummary(), Res(G::kRmKeywordIn) + " golf\n" + Res(G::kRmAnyCategory));
}

TEST_F(GenreTest, AnEmptyListRefusesSelect) {
  // The tree is emptied before the visit because the rows are made from it on entry. SetUp builds
  // a new mapper for each test, so nothing carries over.
  mapper->nodes[0].children.clear();
  // Kind 5 is needed: other kinds have the any row at the top and their list would not be empty.
  ref<ThemeState> state = Start(5);
  ProbeGenre* s = Visit(state.get());
  EXPECT_EQ(s->GetList()->GetItemCount(), 0);
  s->OnSelect();
  EXPECT_EQ(s->bonks, 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), G::kContextId);
}

}  // namespace

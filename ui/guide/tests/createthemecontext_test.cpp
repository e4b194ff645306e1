// The menu and the criteria list of an advanced standing search: the rows
// offered, where each goes, CLEAR and the thumbs keys on the criteria.
#include "ui/guide/createthemecontext.h"

#include <string>
#include <vector>

#include "db/schema/dbtheme.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/editthemecontext.h"
#include "ui/guide/tests/themeentryfixture.h"

namespace {

using C = CreateThemeContext;
using E = EditThemeContext;
using themeentrytest::EntryBox;

// These tests drive the advanced search's menu and its criteria list through the context manager,
// as key presses would. Each one builds a theme inside a ThemeState, visits a screen with that
// state, calls the screen's key handlers, and then reads back the rows, the theme and the current
// context. Screen and test share the one theme through the state, so an edit made by a key shows
// at once in the test's own pointer. A screen may be visited again with the same state to see what
// it rebuilds.
struct MenuTest : EntryBox {
  // The base fixture must come first because it sets up the contexts. After it, the two screens
  // under test get their real factories, so that moving from one to the other, as the last CLEAR
  // does, lands on a working screen.
  void SetUp() override {
    EntryBox::SetUp();
    Use(C::kContextId, MakeCreateThemeContext);
    Use(E::kContextId, MakeEditThemeContext);
  }
  // Collects the choice codes in row order, so a comparison checks both which rows are offered and
  // where they stand.
  static std::vector<int32_t> Choices(C* s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < s->GetListControl()->GetItemCount(); i++) out.push_back(s->GetChoice(i));
    return out;
  }
  // Renders each row as text/kind/operator: "DIR/3/3" is the name DIR, kind 3, operator 3. One
  // comparison thus covers order, text and operator together.
  static std::vector<std::string> Criteria(E* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetListControl()->GetItemCount(); i++) {
      ThemeEditData* d = s->GetRowData(i);
      out.push_back(At(s->GetListControl()->GetString(i)) + "/" + std::to_string(d->nKindM) + "/" +
                    std::to_string(d->nOpM));
    }
    return out;
  }
  // A row whose item is no image gives 0xffffffff, which keeps it apart from 0, the id an image
  // item has when it shows no mark.
  static uint32_t Mark(E* s, int32_t row) {
    auto* item = dynamic_cast<ImageListItem*>(s->GetOpListControl()->GetItem(row).get());
    return item ? item->GetResourceId() : 0xffffffffu;
  }
};

TEST_F(MenuTest, TheMenuOffersEditingOnlyOnceThereIsACriterion) {
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  C* s = Visit<C>(C::kContextId, state.get());
  // Without a criterion there are six rows. Once there is one, choice 6 is inserted after choice
  // 4, which moves choices 0 and 5 down by one.
  EXPECT_EQ(Choices(s), std::vector<int32_t>({1, 2, 3, 4, 0, 5}));
  EXPECT_EQ(UiText(s->GetListControl()->GetString(0)), Res(C::kRmCategoryNone));
  EXPECT_EQ(UiText(s->GetTitleControl()->GetText()), Res(C::kRmTitle));

  DbTheme* t = state->pThemeM.get();
  t->AddGenreFilterPath(10);
  t->AddGenreFilterPath(11);
  t->AddKeywordPhrase(Text("K").get());
  t->SetName(Text("Mine").get());
  // What survives the second visit is the row number, not the choice: row 5 held choice 5 in the
  // six-row menu and holds choice 0 in the seven-row one.
  s->GetListBehavior()->SetSelection(5);
  s = Visit<C>(C::kContextId, state.get());
  EXPECT_EQ(Choices(s), std::vector<int32_t>({1, 2, 3, 4, 6, 0, 5}));
  EXPECT_EQ(UiText(s->GetListControl()->GetString(0)), Res(C::kRmCategorySet));
  EXPECT_EQ(UiText(s->GetTitleControl()->GetText()), "Mine");
  EXPECT_EQ(ThemeGenrePathText(t), "Movies / Action");
  // The row chosen before is kept.
  EXPECT_EQ(s->GetListBehavior()->GetSelection(), 5);
  // A path beginning with any genre is no category.
  t->ClearGenreFilterPath();
  // With 0 as its first genre the path yields an empty text, the same as no path.
  t->AddGenreFilterPath(0);
  EXPECT_EQ(ThemeGenrePathText(t), "");
}

// The rows stand 37 pixels apart, under the selection bar's steps.
TEST_F(MenuTest, BothListsKeepTheSelectionBarsPitch) {
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {"ACT"}, {}, {}}).get(), ThemeState::kOriginList);
  C* menu = Visit<C>(C::kContextId, state.get());
  EXPECT_EQ(menu->GetListControl()->GetPitch(), 37);
  E* edit = Visit<E>(E::kContextId, state.get());
  EXPECT_EQ(edit->GetListControl()->GetPitch(), 37);
  EXPECT_EQ(edit->GetOpListControl()->GetPitch(), 37);
}

TEST_F(MenuTest, EachRowGoesOnWithTheState) {
  // Here the criteria list is only a destination, so an arrival screen takes its place and Arrived
  // can report the object handed over.
  Use(E::kContextId, themetest::MakeArrivalScreen);
  // The rows stand as 1, 2, 3, 4, 6, 0, 5, so row 4 is choice 6 (editing), row 5 is choice 0 and
  // row 6 is choice 5. An edit index of 5 is planted beforehand: the actor, director and keyword
  // rows must reset it to -1, and the other rows must leave it alone.
  struct Case {
    int32_t row;
    int32_t to;
    int32_t editIndex;
  } cases[] = {
      {0, C::kGenreContext, 5}, {1, C::kActorContext, -1},   {2, C::kDirectorContext, -1}, {3, C::kKeywordContext, -1},
      {4, C::kEditContext, 5},  {5, C::kActionsContext, 5}, {6, C::kNameContext, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // A fresh state for each row, since a row may change the index and the genre flag. The single
    // actor gives the menu its seventh row.
    ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {"A"}, {}, {}}).get(), ThemeState::kOriginNew);
    state->iEditIndexM = 5;
    C* s = Visit<C>(C::kContextId, state.get());
    s->GetListBehavior()->SetSelection(c.row);
    s->OnLeftRight(1);
    ASSERT_EQ(contexts->GetCurrentContextId(), c.to);
    EXPECT_EQ(Arrived(c.to)->object.get(), state.get());
    EXPECT_EQ(state->iEditIndexM, c.editIndex);
    // The flag is raised on the way to the genre screen alone.
    EXPECT_EQ(state->fGenreFromTopM, c.to == C::kGenreContext ? 1 : 0);
  }
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  C* s = Visit<C>(C::kContextId, state.get());
  // LEFT returns to the list of searches without an object, unlike the rows, which pass the state
  // on.
  s->OnLeftRight(0);
  ASSERT_EQ(contexts->GetCurrentContextId(), C::kListContext);
  EXPECT_EQ(Arrived(C::kListContext)->object.get(), nullptr);
}

TEST_F(MenuTest, TheCriteriaListWithItsMarksAndTheThumbsKeys) {
  ref<ThemeState> state =
      State(DetachedTheme({4, {}, {}, {"ACT"}, {"DIR"}, {"KEY"}}).get(), ThemeState::kOriginList);
  DbTheme* t = state->pThemeM.get();
  // Only the actor and the director get operators. The keyword has none stored and is expected to
  // read as 2.
  t->AddActorOp(1);
  t->AddDirectorOp(3);
  E* s = Visit<E>(E::kContextId, state.get());
  // Directors come first, then actors, then keywords. The operators 3, 1, 2 show that the rows are
  // not sorted by operator.
  EXPECT_EQ(Criteria(s), std::vector<std::string>({"DIR/3/3", "ACT/2/1", "KEY/1/2"}));
  EXPECT_EQ(Mark(s, 0), E::kImageOpLast);
  EXPECT_EQ(Mark(s, 1), E::kImageOpFirst);
  // Operator 2 is the plain one and carries no mark.
  EXPECT_EQ(Mark(s, 2), 0u);

  // At their ends the operators stay; the lists are rebuilt all the same.
  s->GetListBehavior()->SetSelection(0);
  // OnThumbs(0) raises the operator up to 3 and OnThumbs(1) lowers it down to 1. The director
  // already stands at 3 and the actor at 1, so neither moves.
  s->OnThumbs(0);
  EXPECT_EQ(t->GetDirectorOp(0), 3);
  s->GetListBehavior()->SetSelection(1);
  s->OnThumbs(1);
  EXPECT_EQ(t->GetActorOp(0), 1);
  s->GetListBehavior()->SetSelection(2);
  // The keyword goes from its implied 2 to 1, and two presses the other way take it through 2 to
  // 3.
  s->OnThumbs(1);
  EXPECT_EQ(t->GetKeywordPhraseOp(0), 1);
  s->OnThumbs(0);
  s->OnThumbs(0);
  EXPECT_EQ(t->GetKeywordPhraseOp(0), 3);
  EXPECT_EQ(Criteria(s), std::vector<std::string>({"DIR/3/3", "ACT/2/1", "KEY/1/3"}));
  EXPECT_EQ(s->GetListBehavior()->GetSelection(), 2);

  // SELECT changes the entry on its own screen.
  s->GetListBehavior()->SetSelection(1);
  // The edit index counts within the entry's own kind: row 1 is the first actor, hence index 0.
  s->OnSelect();
  ASSERT_EQ(contexts->GetCurrentContextId(), E::kActorContext);
  EXPECT_EQ(state->iEditIndexM, 0);
}

TEST_F(MenuTest, ClearDeletesAndTheLastCriterionGoesBackToTheMenu) {
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {"A1", "A2"}, {}, {}}).get(), ThemeState::kOriginList);
  DbTheme* t = state->pThemeM.get();
  // Different operators for the two actors show which one is deleted along with the name.
  t->AddActorOp(1);
  t->AddActorOp(3);
  E* s = Visit<E>(E::kContextId, state.get());
  s->GetListBehavior()->SetSelection(0);
  // Name and operator must leave together, since they are matched by index. A2 keeps its 3 and
  // does not inherit the 1 of A1.
  s->OnClear();
  EXPECT_EQ(Criteria(s), std::vector<std::string>({"A2/2/3"}));
  ASSERT_EQ(t->GetActorOpCount(), 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), E::kContextId);
  // This removes the last criterion. The screen has nothing left to list and hands over to the
  // menu, which again offers six rows, without the editing one.
  s->OnClear();
  EXPECT_EQ(t->GetActorCount(), 0);
  EXPECT_EQ(t->GetActorOpCount(), 0);
  ASSERT_EQ(contexts->GetCurrentContextId(), E::kCreateContext);
  auto* menu = dynamic_cast<C*>(contexts->GetCurrentContext());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->GetListControl()->GetItemCount(), 6);
}

TEST_F(MenuTest, NamesStoredWithoutOperatorsCountAsThePlainOne) {
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {"A1", "A2"}, {}, {}}).get(), ThemeState::kOriginList);
  DbTheme* t = state->pThemeM.get();
  ASSERT_EQ(t->GetActorOpCount(), 0);
  E* s = Visit<E>(E::kContextId, state.get());
  EXPECT_EQ(Criteria(s), std::vector<std::string>({"A1/2/2", "A2/2/2"}));
  s->GetListBehavior()->SetSelection(1);
  // Changing the second name's operator first needs one for the name before it. The array grows
  // from 0 to 2 entries: the untouched name gets the plain 2, the chosen one drops from 2 to 1.
  s->OnThumbs(1);
  ASSERT_EQ(t->GetActorOpCount(), 2);
  EXPECT_EQ(t->GetActorOp(0), 2);
  EXPECT_EQ(t->GetActorOp(1), 1);
  // The selection is still on A2, so its name and operator go, leaving one of each.
  s->OnClear();
  EXPECT_EQ(Criteria(s), std::vector<std::string>({"A1/2/2"}));
  EXPECT_EQ(t->GetActorOpCount(), 1);
}

}  // namespace

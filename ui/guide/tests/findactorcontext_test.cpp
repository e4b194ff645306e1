// Spelling an actor's or director's name: the comma's space, the names of
// the index at the typed text and their paging, a name the index lacks,
// editing a stored name, and where each exit goes.
#include "ui/guide/findactorcontext.h"

#include <string>
#include <vector>

#include "db/schema/dbtheme.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/guide/tests/themeentryfixture.h"

namespace {

using F = FindActorContext;
using themeentrytest::EntryBox;

class ProbeActor : public FindActorContext {
 public:
  explicit ProbeActor(const ContextRow* row) : FindActorContext(row) {}

 protected:
  void PlayBonk() override {}
  void PlaySound(int32_t) override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeActor(row);
  return 0;
}

struct ActorTest : EntryBox {
  void SetUp() override {
    EntryBox::SetUp();
    Use(F::kActorContext, MakeProbe);
    Use(F::kDirectorContext, MakeProbe);
    std::vector<std::string> actors = Names(20);
    actors.push_back("ZOE, JOHN");
    WriteIndex("/GuideIndexV2/Actor", actors);
    WriteIndex("/GuideIndexV2/Director", {"KUBRICK, STANLEY", "LEAN, DAVID"});
  }
  ProbeActor* Open(int32_t id, ThemeState* state) { return Visit<ProbeActor>(id, state); }
  static void Type(ProbeActor* s, const char* text) {
    for (const char* p = text; *p; p++) s->AddChar(*p);
  }
  static std::vector<std::string> Rows(ProbeActor* s) {
    std::vector<std::string> rows;
    for (int32_t i = 0; i < s->GetListControl()->GetItemCount(); i++) rows.push_back(At(s->GetListControl()->GetString(i)));
    return rows;
  }
  static std::string Actor(DbTheme* t, int32_t i) {
    ref<ZelString> s;
    t->GetActor(i, &s);
    return At(s.get());
  }
};

// The letter grid's list: its arrows stay beside its rows.
TEST_F(ActorTest, TheListArrowsStepWithTheRows) {
  ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  ProbeActor* s = Open(F::kActorContext, state.get());
  ASSERT_TRUE(s);
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetListBehavior()), s->GetListControl()->GetPitch());
  EXPECT_EQ(s->GetListControl()->GetPitch(), 31);
}

TEST_F(ActorTest, ACommaGetsItsSpaceAndASecondSpaceIsUndone) {
  ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  ProbeActor* s = Open(F::kActorContext, state.get());
  Type(s, "ZOE,");
  EXPECT_STREQ(s->GetEntryText(), "ZOE, ");
  s->AddChar(' ');
  EXPECT_STREQ(s->GetEntryText(), "ZOE, ");
  s->AddChar('J');
  EXPECT_STREQ(s->GetEntryText(), "ZOE, J");
  // The names from the typed text on; ZOE is the last.
  EXPECT_EQ(Rows(s), std::vector<std::string>({"", "ZOE, JOHN"}));
  EXPECT_EQ(s->FNoMatch(), 0);
  // Deleting back over the space keeps it deleted.
  s->AddChar(8);
  s->AddChar(8);
  EXPECT_STREQ(s->GetEntryText(), "ZOE,");
  // The grid shows a comma where the digits begin; the number keys still type 0.
  EXPECT_EQ(F::kCells[7 * F::kGridColumns + 2], ',');
  s->OnClear();
  s->OnNumber(0);
  EXPECT_STREQ(s->GetEntryText(), "0");
}

TEST_F(ActorTest, TheIndexPagesByEightNamesWithEmptyRowsAtTheEdges) {
  ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  ProbeActor* s = Open(F::kActorContext, state.get());
  Type(s, "NAME");
  std::vector<std::string> rows = Rows(s);
  ASSERT_EQ(rows.size(), 9u);  // at the start of the names: no empty first row
  EXPECT_EQ(rows.front(), "NAME00, X");
  EXPECT_EQ(rows[7], "NAME07, X");
  EXPECT_EQ(rows.back(), "");
  EXPECT_EQ(s->GetListBehavior()->GetTopIndex(), 0);

  EXPECT_EQ(s->OnListPage(0), -1);
  rows = Rows(s);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "");
  EXPECT_EQ(rows[1], "NAME07, X");
  EXPECT_EQ(rows[8], "NAME14, X");
  EXPECT_EQ(rows.back(), "");
  EXPECT_EQ(s->GetListBehavior()->GetTopIndex(), 1);

  s->OnListPage(1);
  rows = Rows(s);
  ASSERT_EQ(rows.size(), 9u);  // back at the start: no empty first row
  EXPECT_EQ(rows.front(), "NAME00, X");
  EXPECT_EQ(rows[7], "NAME07, X");
  EXPECT_EQ(rows.back(), "");  // and the way forward stays open

  // The last page ends without an empty row.
  s->OnListPage(0);
  s->OnListPage(0);
  rows = Rows(s);
  EXPECT_EQ(rows.back(), "ZOE, JOHN");
}

TEST_F(ActorTest, ANameTheIndexLacksIsOfferedAsTypedAndStoredInCapitals) {
  ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  ProbeActor* s = Open(F::kActorContext, state.get());
  Type(s, "zed, a.j!");
  EXPECT_EQ(s->FNoMatch(), 1);
  EXPECT_EQ(Rows(s), std::vector<std::string>({"zed, a.j!"}));
  EXPECT_EQ(UiText(s->GetNoteControl()->GetText()), Res(F::kRmActorNote));
  s->FocusList(0);
  s->OnSelectInList();
  DbTheme* t = state->pThemeM.get();
  ASSERT_EQ(t->GetActorCount(), 1);
  EXPECT_EQ(Actor(t, 0), "ZED, AJ");
  ASSERT_EQ(t->GetActorOpCount(), 1);
  EXPECT_EQ(t->GetActorOp(0), 2);
  EXPECT_STREQ(s->GetEntryText(), "");
  ASSERT_EQ(contexts->GetCurrentContextId(), F::kGenreContext);
  EXPECT_EQ(Arrived(F::kGenreContext)->object.get(), state.get());
  EXPECT_EQ(state->fGenreFromTopM, 1);
}

TEST_F(ActorTest, EditingAStoredNameShowsItSelectedAndReplacesIt) {
  ref<ThemeState> state = State(DetachedTheme({2, nullptr, {}, {"ZOE, JOHN"}, {}, {}}).get(), ThemeState::kOriginList);
  state->pThemeM->AddActorOp(2);
  ProbeActor* s = Open(F::kActorContext, state.get());
  EXPECT_EQ(state->iEditIndexM, 0);
  EXPECT_STREQ(s->GetEntryText(), "ZOE, JOHN");
  EXPECT_EQ(s->GetActiveElement(), F::kActiveList);
  EXPECT_EQ(s->GetListBehavior()->GetSelection(), s->GetListBehavior()->GetTopIndex());
  EXPECT_EQ(At(s->GetListControl()->GetString(s->GetListBehavior()->GetSelection())), "ZOE, JOHN");
  EXPECT_EQ(UiText(s->GetTitleString().get()), Res(F::kRmActorTitle));
  s->OnLeftRight(0);  // back to the grid
  s->OnClear();
  Type(s, "NAME03");
  s->FocusList(0);
  s->OnSelectInList();
  DbTheme* t = state->pThemeM.get();
  ASSERT_EQ(t->GetActorCount(), 1);
  EXPECT_EQ(Actor(t, 0), "NAME03, X");
  EXPECT_EQ(t->GetActorOpCount(), 1);
}

TEST_F(ActorTest, LeavingTheGridOfASingleKindSearch) {
  struct Case {
    uint8_t origin;
    int32_t to;
  } cases[] = {
      {ThemeState::kOriginNew, F::kKindContext},
      {ThemeState::kOriginNew | ThemeState::kOriginEdit, F::kActionsContext},
      {ThemeState::kOriginList, F::kActionsContext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), c.origin);
    ProbeActor* s = Open(F::kActorContext, state.get());
    s->OnLeftOfGrid();
    ASSERT_EQ(contexts->GetCurrentContextId(), c.to);
    EXPECT_EQ(Arrived(c.to)->object.get(), c.to == F::kKindContext ? nullptr : state.get());
  }
}

TEST_F(ActorTest, EmptyingANameOfAnAdvancedSearchDeletesItWithItsOperator) {
  ref<ThemeState> state =
      State(DetachedTheme({4, nullptr, {}, {"ZOE, JOHN", "NAME01, X"}, {}, {}}).get(), ThemeState::kOriginList);
  DbTheme* t = state->pThemeM.get();
  t->AddActorOp(1);
  t->AddActorOp(3);
  state->iEditIndexM = 0;
  ProbeActor* s = Open(F::kActorContext, state.get());
  EXPECT_STREQ(s->GetEntryText(), "ZOE, JOHN");
  s->OnLeftOfGrid();  // a name typed: nothing changes
  EXPECT_EQ(t->GetActorCount(), 2);
  EXPECT_EQ(contexts->GetCurrentContextId(), F::kEditContext);

  s = Open(F::kActorContext, state.get());
  s->OnClear();
  s->OnLeftOfGrid();
  ASSERT_EQ(t->GetActorCount(), 1);
  EXPECT_EQ(Actor(t, 0), "NAME01, X");
  ASSERT_EQ(t->GetActorOpCount(), 1);
  EXPECT_EQ(t->GetActorOp(0), 3);
  EXPECT_EQ(contexts->GetCurrentContextId(), F::kEditContext);

  // A new name on an advanced search goes back to its menu.
  state->iEditIndexM = -1;
  s = Open(F::kActorContext, state.get());
  Type(s, "ZOE");
  s->FocusList(0);
  s->OnSelectInList();
  EXPECT_EQ(t->GetActorCount(), 2);
  EXPECT_EQ(contexts->GetCurrentContextId(), F::kCreateContext);
}

TEST_F(ActorTest, TheDirectorScreenUsesTheDirectorIndexAndLists) {
  ref<ThemeState> state = State(DetachedTheme({3, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  ProbeActor* s = Open(F::kDirectorContext, state.get());
  EXPECT_EQ(UiText(s->GetTitleString().get()), Res(F::kRmDirectorTitle));
  Type(s, "L");
  EXPECT_EQ(Rows(s), std::vector<std::string>({"", "LEAN, DAVID"}));
  s->FocusList(0);
  s->OnSelectInList();
  DbTheme* t = state->pThemeM.get();
  EXPECT_EQ(t->GetActorCount(), 0);
  ASSERT_EQ(t->GetDirectorCount(), 1);
  EXPECT_EQ(t->GetDirectorOp(0), 2);
}

}  // namespace

// Without the index the typed text is offered, as for a name it lacks.
struct NoIndexTest : themeentrytest::EntryBox {};
TEST_F(NoIndexTest, AMissingIndexOffersTheTypedText) {
  Use(F::kActorContext, MakeProbe);
  ref<ThemeState> state = State(DetachedTheme({2, {}, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  auto* s = Visit<ProbeActor>(F::kActorContext, state.get());
  s->AddChar('A');
  EXPECT_EQ(s->FNoMatch(), 1);
  ASSERT_EQ(s->GetListControl()->GetItemCount(), 1);
  EXPECT_EQ(At(s->GetListControl()->GetString(0)), "A");
}

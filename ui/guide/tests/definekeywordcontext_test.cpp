// The keyword phrase entry: the confirming row from two characters, the
// quote and asterisk keys, editing a stored phrase, and the exits.
#include "ui/guide/definekeywordcontext.h"

#include <string>

#include "db/schema/dbtheme.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/themeentryfixture.h"

namespace {

using D = DefineKeywordContext;
using themeentrytest::EntryBox;

// The tests type into the keyword entry screen and check the entry text, the confirming row, the
// stored phrase with its operator, and the screen that follows. The same probe class stands in for
// both contexts that use this entry, and it counts refusals instead of sounding them. Text is
// typed on the grid; from two characters on, a list row appears that stores the phrase in the
// theme held by the shared ThemeState. Leaving the grid to the left is the other exit, and it can
// delete an emptied phrase.
class ProbeKeyword : public DefineKeywordContext {
 public:
  explicit ProbeKeyword(const ContextRow* row) : DefineKeywordContext(row) {}
  int32_t bonks = 0;

 protected:
  void PlayBonk() override { bonks++; }
  void PlaySound(int32_t) override {}
};

// One factory serves both forms; the row passed on is what tells the two screens apart.
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeKeyword(row);
  return 0;
}

struct KeywordTest : EntryBox {
  void SetUp() override {
    EntryBox::SetUp();
    Use(D::kKeywordContext, MakeProbe);
    Use(D::kSecondFormContext, MakeProbe);
  }
  ProbeKeyword* Open(int32_t id, ThemeState* state) { return Visit<ProbeKeyword>(id, state); }
  // Fetches a stored phrase as a plain string. The index must be below the phrase count, so the
  // tests check the count first.
  static std::string Phrase(DbTheme* t, int32_t i) {
    ref<ZelString> s;
    t->GetKeywordPhrase(i, &s);
    return At(s.get());
  }
};

TEST_F(KeywordTest, TheConfirmingRowComesWithTheSecondCharacter) {
  for (int32_t id : {D::kKeywordContext, D::kSecondFormContext}) {
    SCOPED_TRACE(id);
    const D::Texts& texts = id == D::kKeywordContext ? D::kKeywordTexts : D::kSecondFormTexts;
    // The theme type has to fit the form: 1 for the keyword context, 6 for the second one.
    ref<ThemeState> state = State(DetachedTheme({id == D::kKeywordContext ? 1 : 6, {}, {}, {}, {}, {}}).get(),
                                  ThemeState::kOriginNew);
    ProbeKeyword* s = Open(id, state.get());
    EXPECT_EQ(UiText(s->GetTitleString().get()), Res(texts.title));
    // PAUSE types the quote. That is one character, so there is no row yet and the short help
    // stands.
    s->OnPause();
    EXPECT_STREQ(s->GetEntryText(), "\"");
    EXPECT_EQ(s->GetListControl()->GetItemCount(), 0);
    EXPECT_EQ(UiText(s->GetHelpString().get()), Res(texts.shortHelp));
    // SLOW types the asterisk, the second character, which brings the confirming row and the
    // longer help.
    s->OnSlow();
    EXPECT_STREQ(s->GetEntryText(), "\"*");
    ASSERT_EQ(s->GetListControl()->GetItemCount(), 1);
    EXPECT_EQ(UiText(s->GetListControl()->GetString(0)), Res(texts.confirm));
    EXPECT_EQ(UiText(s->GetHelpString().get()), Res(texts.help));
    // Character 8 takes back the asterisk. The entry is down to one character and the row goes
    // again.
    s->AddChar(8);
    EXPECT_EQ(s->GetListControl()->GetItemCount(), 0);
    s->AddChar('A');
    // On the list the two keys are refused.
    s->FocusList(0);
    // The count is taken after the focus has moved, so only the two refused keys are measured: it
    // must rise by exactly 2 and the text must stay as typed.
    const int32_t bonks = s->bonks;
    s->OnPause();
    s->OnSlow();
    EXPECT_EQ(s->bonks, bonks + 2);
    EXPECT_STREQ(s->GetEntryText(), "\"A");
    // Confirming stores the phrase with the plain operator 2 and goes on to the genre screen,
    // flagged to start from the top.
    s->OnSelectInList();
    DbTheme* t = state->pThemeM.get();
    ASSERT_EQ(t->GetKeywordPhraseCount(), 1);
    EXPECT_EQ(Phrase(t, 0), "\"A");
    ASSERT_EQ(t->GetKeywordPhraseOpCount(), 1);
    EXPECT_EQ(t->GetKeywordPhraseOp(0), 2);
    ASSERT_EQ(contexts->GetCurrentContextId(), D::kGenreContext);
    EXPECT_EQ(state->fGenreFromTopM, 1);
  }
}

TEST_F(KeywordTest, EditingAStoredPhraseReplacesIt) {
  ref<ThemeState> state = State(DetachedTheme({1, {}, {}, {}, {}, {"OLD"}}).get(), ThemeState::kOriginList);
  ProbeKeyword* s = Open(D::kKeywordContext, state.get());
  EXPECT_STREQ(s->GetEntryText(), "OLD");
  // A stored phrase opens with the list active, so LEFT is needed to reach the grid before another
  // character can be typed.
  EXPECT_EQ(s->GetActiveElement(), D::kActiveList);
  s->OnLeftRight(0);
  // Typing continues at the end of the stored text: OLD becomes OLDS. The new phrase takes the old
  // one's place, so the count stays 1.
  s->AddChar('S');
  s->FocusList(0);
  s->OnSelectInList();
  DbTheme* t = state->pThemeM.get();
  ASSERT_EQ(t->GetKeywordPhraseCount(), 1);
  EXPECT_EQ(Phrase(t, 0), "OLDS");
  EXPECT_EQ(t->GetKeywordPhraseOpCount(), 1);
}

TEST_F(KeywordTest, EmptyingAPhraseOfAnAdvancedSearchDeletesItWithItsOperator) {
  ref<ThemeState> state = State(DetachedTheme({4, {}, {}, {}, {}, {"ONE", "TWO"}}).get(), ThemeState::kOriginList);
  // Index 1 picks the second phrase, so deleting the wrong entry would leave TWO behind.
  state->iEditIndexM = 1;
  ProbeKeyword* s = Open(D::kKeywordContext, state.get());
  EXPECT_STREQ(s->GetEntryText(), "TWO");
  s->OnClear();
  // CLEAR only empties the entry; the phrase is deleted on leaving the grid. One phrase with one
  // operator remains, which keeps the two arrays matched by index.
  s->OnLeftOfGrid();
  DbTheme* t = state->pThemeM.get();
  ASSERT_EQ(t->GetKeywordPhraseCount(), 1);
  EXPECT_EQ(Phrase(t, 0), "ONE");
  EXPECT_EQ(t->GetKeywordPhraseOpCount(), 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), D::kEditContext);
}

TEST_F(KeywordTest, LeavingTheGridOfAKeywordSearch) {
  // The origin is a set of bits: a new search goes back to the choice of kind even with the edit
  // bit added, while one opened from the list goes back to its actions.
  struct Case {
    uint8_t origin;
    int32_t to;
  } cases[] = {
      {ThemeState::kOriginNew, D::kKindContext},
      {ThemeState::kOriginNew | ThemeState::kOriginEdit, D::kKindContext},
      {ThemeState::kOriginList, D::kActionsContext},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    ref<ThemeState> state = State(DetachedTheme({1, {}, {}, {}, {}, {}}).get(), c.origin);
    ProbeKeyword* s = Open(D::kKeywordContext, state.get());
    s->OnLeftOfGrid();
    ASSERT_EQ(contexts->GetCurrentContextId(), c.to);
    // The kind screen starts over and gets no object, whereas the actions screen must receive the
    // same state.
    EXPECT_EQ(Arrived(c.to)->object.get(), c.to == D::kKindContext ? nullptr : state.get());
  }
}

}  // namespace

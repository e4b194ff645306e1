// The kind choice of a new standing search: the five kinds, the advanced
// one only with its setting, each kind's new search and next screen, the
// hidden-mode digit, LEFT back to the list and the highlight on arrival.
#include "ui/recordings/themetypecontext.h"

#include <string>
#include <vector>

#include "db/config/dbsetupgeneralconfig.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/tests/themefixture.h"

namespace {

using K = ThemeTypeContext;
using themetest::ThemeBox;

// The pause and sound hooks do nothing here, while rows, choices and transitions stay the
// inherited ones.
class ProbeKinds : public ThemeTypeContext {
 public:
  explicit ProbeKinds(const ContextRow* row) : ThemeTypeContext(row) {}

 protected:
  void Pause() override {}
  void PlaySound(int32_t) override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeKinds(row);
  return 0;
}

struct KindsTest : ThemeBox {
  void SetUp() override {
    ThemeBox::SetUp();
    // Arrival screens take the place of the list and of 67, the screen row 2 opens, so a test can
    // read the object handed over through Arrived.
    for (int32_t id : {K::kListContext, 67}) Use(id, themetest::MakeArrivalScreen);
    Use(K::kContextId, MakeProbe);
  }
  // The screen come from is a parameter because the highlight depends on it: from the list it
  // starts on row 0, from an entry screen it stays where it was.
  ProbeKinds* Visit(int32_t from = K::kListContext) {
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(K::kContextId, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), K::kContextId);
    return static_cast<ProbeKinds*>(contexts->GetCurrentContext());
  }
  std::vector<std::string> Rows(ProbeKinds* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetList()->GetItemCount(); i++) out.push_back(UiText(s->GetList()->GetString(i)));
    return out;
  }
};

TEST_F(KindsTest, FiveKindsAndTheAdvancedOneOnlyWithItsSetting) {
  std::vector<std::string> five = {Res(0x2019d), Res(0x2019e), Res(0x2019f), Res(0x201a0), Res(0x201a1)};
  EXPECT_EQ(Rows(Visit()), five);
  // The setting changes between two visits, so the second visit must build its rows again; the
  // extra kind comes last, after the unchanged five.
  ASSERT_EQ(SetAdvancedTheme(pool, 1), 0);
  five.push_back(Res(0x201a2));
  EXPECT_EQ(Rows(Visit()), five);
}

TEST_F(KindsTest, EachKindStartsANewSearchOnItsScreen) {
  ASSERT_EQ(SetAdvancedTheme(pool, 1), 0);
  struct Case {
    // Highlighted row, expected theme type, screen opened and genre-from-top flag. Row 2, for
    // example, must make a type 5 search, open screen 67 and is the one case with the flag set.
    int32_t row, type, next, fromTop;
  } cases[] = {{0, 2, 61, 0}, {1, 3, 69, 0}, {2, 5, 67, 1}, {3, 1, 62, 0}, {4, 6, 110, 0}, {5, 4, 65, 0}};
  for (const Case& c : cases) {
    ProbeKinds* s = Visit();
    // OnSelect acts on the highlighted row, so the highlight is moved first, without arrow keys.
    s->GetBehavior()->EnsureVisible(c.row);
    s->OnSelect();
    ASSERT_EQ(contexts->GetCurrentContextId(), c.next) << c.row;
    // A missing object or one of another class gives null here, and the assertion below stops
    // before the state is used.
    auto* state = dynamic_cast<ThemeState*>(Arrived(c.next)->object.get());
    ASSERT_TRUE(state && state->pThemeM) << c.row;
    EXPECT_TRUE(state->pThemeM->FIsNew());
    EXPECT_EQ(state->pThemeM->GetThemeType(), c.type) << c.row;
    EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginNew);
    EXPECT_EQ(state->fGenreFromTopM, c.fromTop) << c.row;
    EXPECT_EQ(state->iEditIndexM, -1);
    EXPECT_EQ(state->iGenreLevelM, -1);
    EXPECT_EQ(state->fGenreBackM, 0);
  }
}

TEST_F(KindsTest, TheHiddenDigitStartsAnAdvancedSearchOnlyInHiddenMode) {
  ProbeKinds* s = Visit();
  s->OnNumber(K::kAdvancedDigit);
  EXPECT_EQ(contexts->GetCurrentContextId(), K::kContextId);
  GetVismoraGlobals()->SetBackdoorsEnabled(1);
  // The neighbouring digit must do nothing even with hidden mode on, so the mode alone does not
  // start a search.
  s->OnNumber(K::kAdvancedDigit + 1);
  EXPECT_EQ(contexts->GetCurrentContextId(), K::kContextId);
  s->OnNumber(K::kAdvancedDigit);
  ASSERT_EQ(contexts->GetCurrentContextId(), K::kAdvancedContext);
  auto* state = dynamic_cast<ThemeState*>(Arrived(K::kAdvancedContext)->object.get());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->pThemeM->GetThemeType(), 4);
  EXPECT_EQ(state->nThemeOriginM, ThemeState::kOriginNew);
  // The flag lives in the globals and outlasts the screen, so it is put back for whatever runs
  // next.
  GetVismoraGlobals()->SetBackdoorsEnabled(0);
}

TEST_F(KindsTest, LeftGoesToTheListAndTheHighlightStartsThereFromIt) {
  ProbeKinds* s = Visit();
  s->GetBehavior()->EnsureVisible(3);
  // Back from an entry screen: the row stays.
  contexts->GotoContext(62, 0, nullptr);
  contexts->GotoContext(K::kContextId, 0, nullptr);
  // The same screen object is expected to be entered again, which is why the pointer from the
  // first visit is read here.
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 3);
  s->OnLeftRight(0);
  ASSERT_EQ(contexts->GetCurrentContextId(), K::kListContext);
  EXPECT_EQ(Arrived(K::kListContext)->object.get(), nullptr);
  contexts->GotoContext(K::kContextId, 0, nullptr);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 0);
}

}  // namespace

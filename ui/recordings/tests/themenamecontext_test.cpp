// The Name entry of an advanced standing search: the stored name offered
// for editing, the accept row and LEFT out of the grid writing the typed
// text, and where each goes for a new and for an existing search.
#include "ui/recordings/themenamecontext.h"

#include <string>

#include "ui/framework/listcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/recordings/tests/themefixture.h"

namespace {

using N = ThemeNameContext;
using themetest::ThemeBox;

// The two sound hooks are emptied so that calls made straight on the screen play nothing; the
// entry logic is the inherited one.
class ProbeName : public ThemeNameContext {
 public:
  explicit ProbeName(const ContextRow* row) : ThemeNameContext(row) {}

 protected:
  void PlayBonk() override {}
  void PlaySound(int32_t) override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeName(row);
  return 0;
}

struct NameTest : ThemeBox {
  void SetUp() override {
    ThemeBox::SetUp();
    Use(N::kListContext, themetest::MakeArrivalScreen);
    Use(N::kContextId, MakeProbe);
  }
  // Passes through the advanced search first, so the Name entry is reached from there with the
  // state as its arrival object. The cast relies on SetUp having put MakeProbe in place for this
  // context.
  ProbeName* Visit(ThemeState* state) {
    contexts->GotoContext(N::kAdvancedContext, 0, nullptr);
    contexts->GotoContext(N::kContextId, 0, state);
    EXPECT_EQ(contexts->GetCurrentContextId(), N::kContextId);
    return static_cast<ProbeName*>(contexts->GetCurrentContext());
  }
  // Reads the name out of the search held by the state, so a test sees what was written there and
  // not what the entry still shows.
  static std::string Name(ThemeState* state) {
    ref<ZelString> n;
    state->pThemeM->GetName(&n);
    return UiText(n.get());
  }
};

TEST_F(NameTest, AStoredNameIsOfferedAndAcceptingWritesTheText) {
  ref<ThemeState> state = State(DetachedTheme({4, "Old", {}, {}, {}, {}}).get(), ThemeState::kOriginList);
  ProbeName* s = Visit(state.get());
  EXPECT_STREQ(s->GetEntryText(), "Old");
  EXPECT_EQ(UiText(s->GetListControl()->GetString(0)), Res(N::kRmAcceptRow));
  EXPECT_EQ(UiText(s->GetTitleString().get()), Res(N::kRmTitle));
  // The character lands behind the offered text, so the stored name must end as "Old!" and not as
  // "!" alone.
  s->AddChar('!');
  s->OnSelectInList();
  EXPECT_EQ(Name(state.get()), "Old!");
  EXPECT_EQ(state->fGenreFromTopM, 1);
  ASSERT_EQ(contexts->GetCurrentContextId(), N::kAdvancedContext);
  EXPECT_EQ(Arrived(N::kAdvancedContext)->object.get(), state.get());
}

TEST_F(NameTest, LeavingTheGridKeepsTheTextAndANewSearchGoesToTheList) {
  ref<ThemeState> existing = State(DetachedTheme({4, "Old", {}, {}, {}, {}}).get(), ThemeState::kOriginList);
  ProbeName* s = Visit(existing.get());
  // Without the clearing, the typed letter would follow "Old" instead of replacing it.
  s->OnClear();
  s->AddChar('N');
  s->OnLeftOfGrid();
  EXPECT_EQ(Name(existing.get()), "N");
  EXPECT_EQ(contexts->GetCurrentContextId(), N::kAdvancedContext);

  // No stored name and nothing typed: LEFT still leaves, but the new origin sends it to the list
  // with no object.
  ref<ThemeState> fresh = State(DetachedTheme({4, nullptr, {}, {}, {}, {}}).get(), ThemeState::kOriginNew);
  s = Visit(fresh.get());
  s->OnLeftOfGrid();
  ASSERT_EQ(contexts->GetCurrentContextId(), N::kListContext);
  EXPECT_EQ(Arrived(N::kListContext)->object.get(), nullptr);
}

}  // namespace

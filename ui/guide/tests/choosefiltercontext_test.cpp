// The filter's category choice run modally with keys queued over a small
// genre tree: the preselected rows by the path, leaves and the parent row
// ending the walk with the path cut, the refusals and the ways out.
#include "ui/guide/choosefiltercontext.h"

#include "testing/kelutest.h"
#include "ui/framework/listcontrol.h"
#include "ui/guide/tests/guidefixture.h"

using guidetest::Codes;
using guidetest::Path;

namespace {

using Ctx = ChooseFilterContext;

class ProbeFilter : public ChooseFilterContext {
 public:
  explicit ProbeFilter(const ContextRow* row) : ChooseFilterContext(row) {}
  int32_t bonks = 0, pauses = 0, levelAtEnd = -1, selectedAtEnd = -1;

 protected:
  void PlayBonk() override { bonks++; }
  void Pause() override { pauses++; }
  void EndWith(ZelCore* result) override {
    levelAtEnd = GetLevel();
    selectedAtEnd = GetSelection();
    ChooseFilterContext::EndWith(result);
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeFilter(row);
  return 0;
}

class ChooseFilterTest : public guidetest::GuideVolume {
 protected:
  void SetUp() override {
    GuideVolume::SetUp();
    ContextStatus* status = manager->FindContextStatus(Ctx::kContextId);
    ASSERT_TRUE(status);
    status->rowM.factory = MakeProbe;
    MakeProbe(&status->screenM, pool, &status->rowM);
    probe = static_cast<ProbeFilter*>(status->screenM.get());
    info = new (pool) ChooseFilterInfo(pool);
  }
  void TearDown() override {
    probe = nullptr;
    info = nullptr;
    GuideVolume::TearDown();
  }
  ref<ZelCore> Run(std::vector<int32_t> keys) { return GuideVolume::Run(Ctx::kContextId, info.get(), keys); }

  ProbeFilter* probe = nullptr;
  ref<ChooseFilterInfo> info;
};

TEST_F(ChooseFilterTest, ThePathPreselectsEachLevelAndALeafEndsTheWalk) {
  Path(&info->genrePathM, {10, 12, 14});
  // Top: Movies, Sports, Empty, Series; Movies preselected. SELECT goes down
  // to Movies' level: parent row, Comedy, Drama; Drama preselected.
  ref<ZelCore> result = Run({kKeySelect, kKeySelect, kKeySelect});
  // Drama's level: parent row, Legal, Medical with Medical preselected; SELECT ends.
  EXPECT_EQ(result.get(), info.get());
  EXPECT_EQ(probe->levelAtEnd, 2);
  EXPECT_EQ(probe->selectedAtEnd, 2);
  EXPECT_EQ(Codes(info->genrePathM), (std::vector<int32_t>{10, 12, 14}));
  EXPECT_EQ(info->fCancelledM, 0);
  EXPECT_EQ(probe->pauses, 3);
}

TEST_F(ChooseFilterTest, TheDividerMarksARowAndAddsNone) {
  Path(&info->genrePathM, {10});
  Run({kKeySelect});
  // Parent row, Comedy, Drama: the divider sits under Comedy.
  EXPECT_EQ(probe->GetLevel(), 1);
  EXPECT_EQ(probe->GetRowCount(), 3);
  EXPECT_TRUE(probe->GetList()->HasSeparator(1));
}

TEST_F(ChooseFilterTest, ChoicesCutThePath) {
  struct Case {
    const char* what;
    std::vector<int32_t> path, keys, expected;
  };
  const Case cases[] = {
      // Sports is a leaf at level 0: the deeper choices go.
      {"leaf at the top", {10, 12, 14}, {kKeyDown, kKeySelect}, {20}},
      // Down to Drama's level, then the parent row: Movies and Drama stay.
      {"parent row at level 2", {10, 12, 14}, {kKeySelect, kKeySelect, kKeyUp, kKeyUp, kKeySelect}, {10, 12}},
      // A new choice on level 1 keeps nothing below it when it is a leaf.
      {"other leaf on level 1", {10, 12, 14}, {kKeySelect, kKeyUp, kKeySelect}, {10, 11}},
      {"empty path, first leaf", {}, {kKeyDown, kKeySelect}, {20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Path(&info->genrePathM, c.path);
    info->fCancelledM = 0;
    ref<ZelCore> result = Run(c.keys);
    EXPECT_EQ(result.get(), info.get());
    EXPECT_EQ(Codes(info->genrePathM), c.expected);
  }
}

TEST_F(ChooseFilterTest, ALevelWithoutCategoriesRefusesAndSelectCancels) {
  Path(&info->genrePathM, {30});
  // Empty holds only a divider and a nameless child: one "no categories" row.
  ref<ZelCore> result = Run({kKeySelect, kKeySelect});
  EXPECT_EQ(probe->levelAtEnd, 1);
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(probe->GetRowCount(), 0);
  EXPECT_EQ(UiText(probe->GetList()->GetString(0)), "No categories");
  EXPECT_FALSE(result);
  EXPECT_EQ(info->fCancelledM, 1);
}

TEST_F(ChooseFilterTest, WaysOutWithoutAChoiceCancel) {
  struct Case {
    const char* what;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"LEFT at the top", {kKeyLeft}},
      {"LEFT back up, then LEFT", {kKeySelect, kKeyLeft, kKeyLeft}},
      {"CLEAR", {kKeySelect, kKeyClear}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Path(&info->genrePathM, {10, 12});
    info->fCancelledM = 0;
    ref<ZelCore> result = Run(c.keys);
    EXPECT_FALSE(result);
    EXPECT_EQ(info->fCancelledM, 1);
    EXPECT_EQ(Codes(info->genrePathM), (std::vector<int32_t>{10, 12}));
  }
  // A time-out cancels as the forced exit does.
  info->fCancelledM = 0;
  EXPECT_FALSE(manager->GosubContext(Ctx::kContextId, 0, info.get(), 0));
  EXPECT_EQ(info->fCancelledM, 1);
}

TEST_F(ChooseFilterTest, DisplayIsRefusedAndTheInstructionDescribesTheRow) {
  Path(&info->genrePathM, {10, 12});
  Run({kKeyDisplay, kKeySelect});
  EXPECT_EQ(probe->bonks, 1);
  // On Drama at level 1: the path so far, then the row's children.
  probe->UpdateInstructionText();
  EXPECT_EQ(UiText(probe->GetInstruction()->GetText()), "Category: Movies\n\"Drama\" has 2 subcategories.");
}

TEST_F(ChooseFilterTest, GenreListsJoinAndCompareByCode) {
  ref<ChooseFilterInfo> other = new (pool) ChooseFilterInfo(pool);
  Path(&info->genrePathM, {10, 12, 14});
  Path(&other->genrePathM, {10, 12, 14});
  EXPECT_TRUE(GenreListsEqual(info->genrePathM, other->genrePathM));
  Path(&other->genrePathM, {10, 12, 13});
  EXPECT_FALSE(GenreListsEqual(info->genrePathM, other->genrePathM));
  Path(&other->genrePathM, {10, 12});
  EXPECT_FALSE(GenreListsEqual(info->genrePathM, other->genrePathM));
  EXPECT_EQ(UiText(JoinGenreNames(info->genrePathM, 1, pool).get()), "Movies: Drama");
  EXPECT_EQ(UiText(JoinGenreNames(info->genrePathM, 9, pool).get()), "Movies: Drama: Medical");
  EXPECT_EQ(UiText(JoinGenreNames(info->genrePathM, -1, pool).get()), "");
}

}  // namespace

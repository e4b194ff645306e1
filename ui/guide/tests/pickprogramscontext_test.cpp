// The pick-programs menu over the real context manager and navigation: the
// menu chosen from the top entry, the rows each menu keeps, the guide gate
// and the items a unit without satellite tuner takes when its guide ran out,
// RIGHT as SELECT and LEFT back one step.
#include "ui/guide/pickprogramscontext.h"

#include <string>
#include <vector>

#include "graphics/osdregion.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using P = PickProgramsContext;

// The answers ProbePick gives in place of the real unit. The defaults describe a guide that can be
// used: readable, not booting and five days left, on a unit without satellite tuner. Tests change
// single fields to break one condition at a time.
struct Unit {
  int32_t satellite = 0;
  int32_t daysLeft = 5;
  int32_t readable = 1;
  int32_t booting = 0;
  int32_t bonks = 0;
};
Unit gUnit;

// Swaps the unit's state and the sounds for gUnit, and leaves the choice of menu, rows and items
// to the real class. A bonk is counted instead of played, so a refused press shows up as a number.
class ProbePick : public PickProgramsContext {
 public:
  explicit ProbePick(const ContextRow* row) : PickProgramsContext(row) {}

 protected:
  void PlayBonk() override { gUnit.bonks++; }
  void PlaySound(int32_t) override {}
  int32_t FHasSatelliteTuner() override { return gUnit.satellite; }
  int32_t GuideDaysLeft() override { return gUnit.daysLeft; }
  int32_t FGuideReadable() override { return gUnit.readable; }
  int32_t FSatelliteGuideBooting() override { return gUnit.booting; }
  void Slide(int32_t, int32_t) override {}
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbePick(row);
  return 0;
}

struct PickTest : rectest::RecBox {
  // The contexts the menu items lead to. They get a plain probe screen, so opening an item can be
  // told from the context id without running the real screen behind it.
  static constexpr int32_t kLandings[] = {33, 63, 13, 71, 32, 11};
  ref<NavigationMgr> navigation;

  void SetUp() override {
    RecBox::SetUp();
    gUnit = Unit{};
    // The kept rows belong to the menus, not to a screen object, so they outlive a test. Without
    // this reset EachMenuKeepsItsOwnRow would leave rows 3 and 2 for whatever runs next.
    P::MainMenu().iSavedRow = 0;
    P::Submenu().iSavedRow = 0;
    for (int32_t id : kLandings) contexts->FindContextStatus(id)->rowM.factory = rectest::MakeProbeScreen;
    contexts->FindContextStatus(P::kContextId)->rowM.factory = MakeProbe;
    navigation = new (pool) NavigationMgr(contexts.get());
    InstallMenuTables(navigation.get(), 0, 0);
    contexts->SetNavigationMgr(navigation.get());
    navigation->ResetTo(2);
  }
  void TearDown() override {
    // Leaves the pick screen while the navigation manager is still attached; the manager is then
    // detached from the contexts before its reference is dropped.
    contexts->GotoContext(kProbeContext, 0, nullptr);
    contexts->SetNavigationMgr(nullptr);
    navigation = nullptr;
    RecBox::TearDown();
  }
  // Null when the current screen is of another class, so comparing the result with an earlier
  // pointer tells both that the menu is showing and that it is the same object.
  ProbePick* Screen() { return dynamic_cast<ProbePick*>(contexts->GetCurrentContext()); }
  ProbePick* Open(int32_t entry) {
    navigation->GotoNamed(entry, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), P::kContextId);
    return Screen();
  }
  std::vector<std::string> Rows(ProbePick* s) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < s->GetList()->GetItemCount(); i++) out.push_back(UiText(s->GetList()->GetString(i)));
    return out;
  }
  static std::string Title(ProbePick* s) { return s->GetTitle()->GetText()->Utf8(); }
  void Choose(ProbePick* s, int32_t row) {
    s->GetBehavior()->SetSelection(row);
    s->OnSelect();
  }
};

// Looks in the registry rather than the context status, whose factory SetUp replaced with
// MakeProbe.
TEST_F(PickTest, TheRegistryRowIsThisScreen) { EXPECT_EQ(FindContextRow(P::kContextId)->factory, MakePickProgramsContext); }

TEST_F(PickTest, EntryFiveShowsSixItemsAndTheSubmenuRowOpensThreeOnTheSameScreen) {
  ProbePick* s = Open(P::kEntryPickPrograms);
  ASSERT_TRUE(s);
  EXPECT_EQ(Title(s), Res(0x2001B));
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(0x20023), Res(0x20026), Res(0x2002F), Res(0x2002A), Res(0x20028),
                                                Res(0x2001C)}));
  Choose(s, 3);
  ASSERT_EQ(Screen(), s);
  EXPECT_EQ(Title(s), Res(0x20029));
  EXPECT_EQ(Rows(s), (std::vector<std::string>{Res(0x20025), Res(0x20024), Res(0x20027)}));
  EXPECT_EQ(s->GetItemCount(), 3);
}

// The title is the band's amber on every visit, also after a dialog over
// the screen left the band's ramp grey.
TEST_F(PickTest, TheTitleIsAmberOnEveryVisit) {
  ProbePick* s = Open(P::kEntryPickPrograms);
  OsdRegion* band = s->GetTitle()->GetOsdRegion();
  // The title needs a region of its own, or the ramp changed below would be the main region's.
  ASSERT_NE(band, s->GetMainRegion()->GetOsdRegion());
  const OsdColor amber(218, 149, 73, 255), grey(175, 175, 175, 255);
  const int32_t ink = OsdRegion::RampFirstEntry(0) + 3;  // a ramp's last entry: its foreground
  EXPECT_EQ(band->GetColor(ink), amber);
  // Greys the ramp the way a dialog would. The amber can then come back on the second visit only
  // if entering the screen sets the ramp again.
  band->SetColorRamp(0, grey, OsdColor(80, 80, 80, 255));
  contexts->GotoContext(kProbeContext, 0, nullptr);
  s = Open(P::kEntryPickPrograms);
  EXPECT_EQ(band->GetColor(ink), amber);
}

TEST_F(PickTest, TheArrowsStepWithTheRows) {
  ProbePick* s = Open(P::kEntryPickPrograms);
  ASSERT_TRUE(s);
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetBehavior()), s->GetList()->GetPitch());
  EXPECT_EQ(s->GetList()->GetPitch(), 37);
}

TEST_F(PickTest, EachItemOpensItsEntryAndLeftGoesBackOneStep) {
  // Row 3 of entry 5 is left out because it opens the submenu, which changes neither the context
  // nor the screen object.
  struct Case {
    int32_t entry, row, context;
  } cases[] = {{5, 0, 33}, {5, 1, 63}, {5, 2, 13}, {5, 4, 71}, {5, 5, 32}, {6, 0, 33}, {6, 1, 33}, {6, 2, 11}};
  for (const Case& c : cases) {
    navigation->ResetTo(2);
    // Puts the full menu below the submenu on the stack, as when the viewer came through it.
    if (c.entry == 6) navigation->PushNamedEntry(5);
    ProbePick* s = Open(c.entry);
    Choose(s, c.row);
    EXPECT_EQ(contexts->GetCurrentContextId(), c.context) << c.entry << "/" << c.row;
    // Back from the opened screen lands on the menu that opened it.
    navigation->GoBack();
    ASSERT_EQ(Screen(), s);
    // Both menus share one screen object, so the item count, 6 or 3, tells which of them came
    // back.
    EXPECT_EQ(s->GetItemCount(), c.entry == 5 ? 6 : 3);
  }
  EXPECT_EQ(gUnit.bonks, 0);
  // RIGHT is SELECT; LEFT from the submenu returns to the full menu.
  navigation->ResetTo(2);
  ProbePick* s = Open(5);
  s->GetBehavior()->SetSelection(3);
  s->OnLeftRight(1);
  EXPECT_EQ(s->GetItemCount(), 3);
  s->OnLeftRight(0);
  ASSERT_EQ(Screen(), s);
  EXPECT_EQ(s->GetItemCount(), 6);
}

TEST_F(PickTest, EachMenuKeepsItsOwnRow) {
  ProbePick* s = Open(5);
  // This 4 is not what gets kept: Choose moves the selection to 3 before it selects, and 3 is the
  // row the full menu is left on. The submenu is then left on row 2, and the second visit finds
  // both rows again.
  s->GetBehavior()->SetSelection(4);
  Choose(s, 3);  // the submenu; leaving kept row 3 of the full menu
  s->GetBehavior()->SetSelection(2);
  contexts->GotoContext(kProbeContext, 0, nullptr);
  navigation->ResetTo(2);
  s = Open(5);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 3);
  s->GetBehavior()->SetSelection(4);
  Choose(s, 3);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 2);
  s->OnLeftRight(0);
  EXPECT_EQ(s->GetBehavior()->GetSelection(), 3);
}

TEST_F(PickTest, AGuideThatCannotBeUsedRefusesEveryItem) {
  // The two passes break one condition each: first booting with a readable guide, then not booting
  // with an unreadable one. Either is enough to refuse, although five days of data remain.
  for (int32_t booting : {1, 0}) {
    gUnit.booting = booting;
    gUnit.readable = booting;
    for (int32_t entry : {5, 6}) {
      navigation->ResetTo(2);
      ProbePick* s = Open(entry);
      EXPECT_EQ(s->FGuideUsable(), 0);
      // Row 3 of the full menu is refused as well, so the submenu does not open and the item count
      // that bounds this loop stays the same.
      for (int32_t row = 0; row < s->GetItemCount(); row++) {
        const int32_t before = gUnit.bonks;
        Choose(s, row);
        EXPECT_EQ(Screen(), s) << entry << "/" << row;
        EXPECT_EQ(gUnit.bonks, before + 1);
      }
    }
  }
}

TEST_F(PickTest, OutOfGuideDataOnlyTheItemsThatNeedNoneOpenWithoutASatelliteTuner) {
  gUnit.daysLeft = 0;
  struct Case {
    int32_t entry, row, opens;
  } cases[] = {{5, 0, 0}, {5, 1, 0}, {5, 2, 0}, {5, 3, 1}, {5, 4, 0}, {5, 5, 1}, {6, 0, 0}, {6, 1, 0}, {6, 2, 1}};
  for (int32_t satellite : {0, 1}) {
    gUnit.satellite = satellite;
    for (const Case& c : cases) {
      navigation->ResetTo(2);
      if (c.entry == 6) navigation->PushNamedEntry(5);
      ProbePick* s = Open(c.entry);
      const int32_t before = gUnit.bonks;
      Choose(s, c.row);
      const bool opens = satellite || c.opens;
      // The screen pointer alone is not enough. Row 3 of entry 5 keeps the same object, but its
      // count goes from 6 to 3, and that counts as opened.
      const bool stayed = Screen() == s && s->GetItemCount() == (c.entry == 5 ? 6 : 3);
      EXPECT_EQ(!stayed, opens) << satellite << " " << c.entry << "/" << c.row;
      EXPECT_EQ(gUnit.bonks - before, opens ? 0 : 1) << satellite << " " << c.entry << "/" << c.row;
    }
  }
}

}  // namespace

// The setup base and its stand-ins through the real navigation tables: the
// page screen's rows and where SELECT takes them, the arrow strip, the check
// mark, the step indicator until set-up ends, and the global keys held back
// during guided set-up by the screens that ask.
#include "ui/setup/setupbasecontext.h"

#include <string>

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/setup/setupchannelscontext.h"
#include "ui/setup/setupstandins.h"
#include "ui/watch/setupprogresscontrol.h"

namespace {

// A setup screen that holds the global keys during guided set-up.
class HoldingScreen : public SetupStandInContext {
 public:
  using SetupStandInContext::SetupStandInContext;
  int32_t bonks = 0;

 protected:
  int32_t FHoldGlobalKeysInSetup() override { return 1; }
  void PlayBonk() override { bonks++; }
};

class SetupBaseTest : public uitest::UiDrawVolume {
 protected:
  void SetUp() override {
    UiDrawVolume::SetUp();
    Standard(0);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
  }
  void TearDown() override {
    SetMenuSetupState(nullptr);
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  void Guided(int32_t complete) { ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, complete), 0); }
  SetupStandInContext* Show(int32_t item) {
    Logged();  // the fixture's log socket is read only here: keep it from filling
    navigation->GotoMenuItem(item, nullptr);
    return dynamic_cast<SetupStandInContext*>(manager->GetCurrentContext());
  }
  std::string Dump() {
    Logged();
    manager->WriteContextStatus();
    return kelutest::ReadFile(KeluPath(kZelStateDumpPath));
  }

  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
};

TEST_F(SetupBaseTest, ThePageScreenListsItsPageAndSelectGoesToTheRowsItem) {
  Guided(1);
  navigation->ResetTo(2);
  Logged();
  manager->GotoContext(14, 29, nullptr);
  auto* page = dynamic_cast<SetupStandInContext*>(manager->GetCurrentContext());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->GetPage(), 29);
  ASSERT_EQ(page->GetMenu()->GetItemCount(), 8);
  // Chosen at run time: a row without a text of its own names its item in words.
  EXPECT_EQ(std::string(page->GetMenu()->GetString(7)->Utf8()), "VCR settings");
  // A row with an action of its own is refused until its screen comes.
  page->OnKey(kKeyDown);
  page->OnKey(kKeySelect);
  EXPECT_EQ(manager->GetCurrentContext(), page);
  page->OnKey(kKeyUp);
  page->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 173);
  // LEFT goes back.
  manager->GetCurrentContext()->OnKey(kKeyLeft);
  EXPECT_EQ(navigation->GetCurrentItem(), 2);
  // A page the unit does not define has no choices: its one row says that
  // SELECT goes on.
  Logged();
  manager->GotoContext(14, 30, nullptr);
  Logged();
  page = dynamic_cast<SetupStandInContext*>(manager->GetCurrentContext());
  EXPECT_EQ(page->GetPage(), -1);
  EXPECT_EQ(page->GetMenu()->GetItemCount(), 1);
}

// The channels screen prepares a scanner for each visit; here the unit does
// not ask for a scan (its setting is off), so none starts.
TEST_F(SetupBaseTest, TheChannelsScreenPreparesItsScannerOnEachVisit) {
  auto* channels = dynamic_cast<SetupChannelsContext*>(Show(39));
  ASSERT_TRUE(channels);
  EXPECT_EQ(manager->GetCurrentContextId(), 16);
  ChannelScanner* scanner = channels->GetScanner();
  ASSERT_TRUE(scanner);
  EXPECT_EQ(scanner->FRunning(), 1) << "prepared";
  EXPECT_EQ(scanner->FWanted(), 0);
  EXPECT_EQ(scanner->FStarted(), 0);
  Show(174);
  EXPECT_FALSE(channels->GetScanner()) << "dropped on leaving";
}

TEST_F(SetupBaseTest, StandInsGoOnWithSelectAndListTheirItems) {
  Guided(0);
  navigation->ResetTo(173);
  SetupStandInContext* zip = Show(174);
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(zip->GetContextId(), 20);
  Logged();
  zip->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 177);

  // A row without a target page goes on: the guide acquired, the set-up ends.
  SetupStandInContext* acquired = Show(172);
  ASSERT_NE(acquired, nullptr);
  EXPECT_EQ(acquired->GetPage(), 65);
  ASSERT_EQ(acquired->GetMenu()->GetItemCount(), 1);
  Logged();
  acquired->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 169);

  // The welcome screen begins the guided set-up: on a satellite unit its
  // satellite steps.
  struct SatelliteUnit : MenuSetupState {
    int32_t FSatelliteTuner() override { return 1; }
  } unit;
  SetMenuSetupState(&unit);
  navigation->ResetTo(2);
  SetupStandInContext* welcome = Show(168);
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(welcome->GetContextId(), 30);
  Logged();
  welcome->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), 171);

  // The reset screen's card-chaining action goes straight on to card
  // chaining, with no key asked for; the other reset actions wait.
  navigation->ResetTo(29);
  EXPECT_EQ(Show(25), nullptr);
  EXPECT_EQ(manager->GetCurrentContext()->GetContextId(), 95);
  navigation->ResetTo(29);
  SetupStandInContext* reset = Show(24);
  ASSERT_NE(reset, nullptr);
  EXPECT_EQ(reset->GetContextId(), 105);

  Logged();
  manager->GotoContext(53, 0, nullptr);
  auto* parental = dynamic_cast<SetupStandInContext*>(manager->GetCurrentContext());
  ASSERT_NE(parental, nullptr);
  ASSERT_EQ(parental->GetMenu()->GetItemCount(), 4);
  EXPECT_EQ(std::string(parental->GetMenu()->GetString(0)->Utf8()), "Turn locks on or off");
  EXPECT_EQ(std::string(parental->GetMenu()->GetString(3)->Utf8()), "Spending limit");
  for (int32_t i = 0; i < 5; i++) parental->OnKey(kKeyDown);  // stops at the last row
  EXPECT_EQ(parental->GetMenuSelection(), 3);
}

TEST_F(SetupBaseTest, ArrowsMarkProgressAndTheDumpByMemberName) {
  Guided(0);
  navigation->ResetTo(173);
  SetupStandInContext* shown = Show(178);
  ASSERT_NE(shown, nullptr);
  int32_t up = -1, down = -1, left = -1, right = -1;
  shown->GetArrows()->GetArrows(&up, &down, &left, &right);
  EXPECT_EQ(shown->GetArrows()->GetSelectedRow(), 7);
  EXPECT_EQ(up, 0);
  EXPECT_EQ(down, 0);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(shown->GetArrows()->GetVisible(), 1);
  // The step indicator while the guided set-up runs, not after.
  EXPECT_EQ(shown->FProgressDrawn(), 1);
  Guided(1);
  Logged();
  manager->GotoContext(29, 0, nullptr);
  shown = dynamic_cast<SetupStandInContext*>(manager->GetCurrentContext());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->FProgressDrawn(), 0);
  shown->DrawSetupProgress(1);
  EXPECT_EQ(shown->FProgressDrawn(), 1);

  shown->MarkItem(0);
  ASSERT_EQ(shown->GetMarkList()->GetItemCount(), 1);
  auto* mark = dynamic_cast<ImageListItem*>(shown->GetMarkList()->GetItem(0).get());
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->GetResourceId(), SetupBaseContext::kCheckMarkImage);
  std::string state = Dump();
  for (const char* part : {"nMarkedRowM", "pListCtrlM {", "pArrowCtrlM {", "pMarkListM {", "pTextCtrlM {",
                           "SetupSystemInfoContext"})
    EXPECT_NE(state.find(part), std::string::npos) << part << "\n" << state;
}

TEST_F(SetupBaseTest, GlobalKeysWaitForTheGuidedSetupWhereTheScreenAsks) {
  Guided(0);
  ref<HoldingScreen> shown = new (pool) HoldingScreen(FindContextRow(74));
  ASSERT_EQ(shown->Initialize(), 0);
  Logged();
  manager->GotoContext(20, 0, nullptr);
  shown->OnMainMenuKey();
  shown->OnGuideKey();
  shown->OnLiveTvKey();
  EXPECT_EQ(shown->bonks, 3);
  EXPECT_EQ(manager->GetCurrentContextId(), 20);
  Guided(1);
  Logged();
  shown->OnMainMenuKey();
  EXPECT_EQ(shown->bonks, 3);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextMainMenu);
}

}  // namespace

namespace {

TEST_F(SetupBaseTest, TheStepBarFollowsTheSetUpPath) {
  Guided(0);
  navigation->SetPolicy(new (pool) VxNavigationMgrPolicy());
  navigation->ResetTo(173);
  SetupStandInContext* start = Show(186);
  ASSERT_NE(start, nullptr);
  // The satellite steps begin at the tenth of 25.
  navigation->GoNext(0, nullptr);
  auto* first = dynamic_cast<SetupBaseContext*>(manager->GetCurrentContext());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GetProgress(), nullptr);
  EXPECT_EQ(first->GetProgress()->GetMaxStep(), 25);
  EXPECT_EQ(first->GetProgress()->GetStep(), 11);
  EXPECT_EQ(first->GetProgress()->GetPercent(), 44);
  Logged();
  first->OnKey(kKeySelect);
  auto* next = dynamic_cast<SetupBaseContext*>(manager->GetCurrentContext());
  ASSERT_NE(next, nullptr);
  ASSERT_NE(next, first);
  ASSERT_NE(next->GetProgress(), nullptr);
  EXPECT_EQ(next->GetProgress()->GetStep(), 12);
  // Back one page, back one step.
  Logged();
  next->OnKey(kKeyLeft);
  auto* back = dynamic_cast<SetupBaseContext*>(manager->GetCurrentContext());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetProgress(), nullptr);
  EXPECT_EQ(back->GetProgress()->GetStep(), 11);
}

}  // namespace

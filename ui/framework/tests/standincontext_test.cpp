// Stand-in screens: they keep the framework's own answers (the STELVIX key
// asks the hardware whether the unit has a satellite tuner), and the central
// menu's lists the named entries and visits the one chosen.
#include "ui/framework/standincontext.h"

#include <string>

#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/centralstandin.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"

namespace {

class StandInTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
  }
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  ref<ContextManager> manager;
};

TEST_F(StandInTest, TheStelvixKeyOnAUnitWithoutSatelliteTunerDoesNothing) {
  manager->GotoContext(40, 0, nullptr);
  ASSERT_EQ(manager->GetCurrentContextId(), 40);
  manager->GetCurrentContext()->OnKey(kKeyStelvix);
  EXPECT_EQ(manager->GetCurrentContextId(), 40);
}

TEST_F(StandInTest, TheCentralStandInListsTheNamedEntriesAndVisitsTheChosenOne) {
  manager->GotoContext(kContextMainMenu, 0, nullptr);
  auto* central = static_cast<CentralStandInContext*>(manager->GetCurrentContext());
  ASSERT_NE(central, nullptr);
  auto dump = [&]() {
    manager->WriteContextStatus();
    return kelutest::ReadFile(KeluPath(kZelStateDumpPath));
  };
  EXPECT_NE(dump().find("KeluCentralContext"), std::string::npos);
  central->OnKey(kKeyUp);  // refused at the top
  EXPECT_EQ(central->GetSelection(), 0);
  central->OnKey(kKeyDown);
  central->OnKey(kKeyDown);
  EXPECT_EQ(central->GetSelection(), 2);
  std::string state = dump();
  EXPECT_NE(state.find("NowShowing"), std::string::npos) << state;
  // An entry without a name shows its screen's class.
  int32_t n = 0;
  const NamedEntry* entries = MenuNamedEntries(&n);
  EXPECT_STREQ(CentralStandInContext::EntryLabel(entries[0]), "FindActionsContext");
  for (int32_t i = 0; i < n + 3; i++) central->OnKey(kKeyDown);
  EXPECT_EQ(central->GetSelection(), n - 1);

  // Without a navigation manager the entry's screen is visited straight away.
  central->OnKey(kKeyUp);
  central->OnKey(kKeySelect);
  EXPECT_EQ(manager->GetCurrentContextId(), entries[n - 2].context);

  // Through the navigation the entry is pushed first: "back" returns to it.
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(manager.get());
  InstallMenuTables(navigation.get(), 0, 0);
  manager->SetNavigationMgr(navigation.get());
  navigation->ResetTo(2);
  manager->GotoContext(kContextMainMenu, 0, nullptr);
  central->OnKey(kKeyUp);
  central->OnKey(kKeySelect);
  EXPECT_EQ(manager->GetCurrentContextId(), entries[n - 3].context);
  EXPECT_TRUE(navigation->FIsTopNamedContext(entries[n - 3].context));
  manager->SetNavigationMgr(nullptr);
}

TEST_F(StandInTest, StandInsDumpTheirClassAndTheErrorScreenItsRecord) {
  auto dump = [&]() {
    manager->WriteContextStatus();
    return kelutest::ReadFile(KeluPath(kZelStateDumpPath));
  };
  manager->GotoContext(116, 0, nullptr);
  std::string guide = dump();
  EXPECT_NE(guide.find("Guide"), std::string::npos) << guide;
  EXPECT_NE(guide.find("116"), std::string::npos) << guide;

  ref<ZelString> title = new (pool) ZelString("No signal");
  ref<ZelString> text = new (pool) ZelString("Check the antenna.");
  manager->SetErrorMessage(title.get(), text.get(), nullptr, 6);
  manager->GotoContext(kContextError, 0, nullptr);
  std::string error = dump();
  for (const char* part : {"ErrorContext", "No signal", "Check the antenna.", "returnId"})
    EXPECT_NE(error.find(part), std::string::npos) << part << "\n" << error;
  // The caption and the record are drawn: the main region is not left blank.
  VxOsdRegion* drawn = manager->GetCurrentContext()->GetMainRegion();
  ASSERT_NE(drawn, nullptr);
  int32_t inked = 0;
  for (int32_t x = 60; x < 400; x += 2)
    for (int32_t y = 10; y < 130; y += 2) inked += drawn->GetOsdRegion()->GetPixel(x, y) != drawn->GetOsdRegion()->GetPixel(0, 0);
  EXPECT_GT(inked, 50);
}

TEST(StandInTitle, TheClassNameReadsAsWords) {
  struct Case {
    const char* name;
    const char* title;
  } cases[] = {{"SetupDoneContext", "Setup Done"}, {"SetupVCRControlContext", "Setup VCR Control"},
               {"NodeNavigator", "Node Navigator"}, {"Guide", "Guide"}, {"Context", "Context"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(StandInTitle(c.name), c.title) << c.name;
}

// The questions the start-up and the busy picture ask of the unit.
TEST_F(StandInTest, TheUnitIsAskedThroughHandlesFromAPool) {
  EXPECT_EQ(GetTvStandard(), 0);
  EXPECT_EQ(HasSatelliteTuner(), 0);
  manager->ShowBusyIndicator(-1, -1);
}

}  // namespace

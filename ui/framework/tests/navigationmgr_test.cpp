// The navigation stack over a real context manager: lookup order, moving on
// and back, the full stack, named entries and the data they carry, the
// product's menu actions, the setup row handlers and the source index.
#include "ui/framework/navigationmgr.h"

#include <string>
#include <utility>
#include <vector>

#include "ui/framework/contextmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// Every screen entered, as (context id, argument).
std::vector<std::pair<int32_t, int32_t>> gVisits;

class VisitScreen : public VxContext {
 public:
  explicit VisitScreen(const ContextRow* row) : VxContext(row) {}
  void Enter(ContextArgs* args, int32_t, BaseContext*) override { gVisits.push_back({GetContextId(), args->argument}); }

 protected:
  void PlaySound(int32_t) override {}
  void PlayBonk() override {}
};

ZelStatus MakeVisitScreen(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) VisitScreen(row);
  return 0;
}

// A unit and setup the test describes.
class FakeSetup : public MenuSetupState {
 public:
  int32_t TvStandard() override { return standard; }
  int32_t FSatelliteTuner() override { return satellite; }
  int32_t FSetupPath() override { return setupPath; }
  std::string DialInNumber() override { return dialIn; }
  std::string TollFreeNumber() override { return tollFree; }
  int32_t SourceCount() override { return static_cast<int32_t>(types.size()); }
  int32_t SignalType(int32_t i) override { return i < SourceCount() ? types[i] : 0; }
  int32_t Connector(int32_t i) override { return i < static_cast<int32_t>(connectors.size()) ? connectors[i] : 0; }
  int32_t RemoteMethod(int32_t) override { return remoteMethod; }
  int32_t FSerialControl() override { return serial; }
  int32_t FChoiceA() override { return a; }
  int32_t FChoiceB() override { return b; }
  int32_t FChoiceC() override { return c; }
  int32_t FSatConfigListed() override { return satListed; }
  int32_t RunIrTest() override { return irPasses; }

  int32_t standard = 0, satellite = 0, setupPath = 0, remoteMethod = 2, serial = 0, a = 0, b = 0, c = 0;
  int32_t satListed = 0, irPasses = 1;
  std::string dialIn, tollFree = "18005551212";
  std::vector<int32_t> types{1}, connectors{1};
};

class NavigationTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    for (int32_t id = 0; id < kContextCount; id++) manager->GetStatus(id)->rowM.factory = MakeVisitScreen;
    navigation = new (pool) NavigationMgr(manager.get());
    navigation->SetPolicy(new (pool) VxNavigationMgrPolicy());
    SetMenuSetupState(&setup);
    gVisits.clear();
  }
  void TearDown() override {
    SetMenuSetupState(nullptr);
    navigation = nullptr;
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  // The tables of the unit the fake describes.
  void Install() { InstallMenuTables(navigation.get(), setup.standard, setup.satellite); }
  std::pair<int32_t, int32_t> LastVisit() { return gVisits.empty() ? std::make_pair(-1, -1) : gVisits.back(); }

  FakeSetup setup;
  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
};

// Small tables that show one rule each.
MenuRow gCommon[] = {
    {1, 40, 7, -1, nullptr, -1},   // a plain row
    {5, 41, 0, -1, nullptr, -1},   // also in the model table
    {6, 42, 0, -1, [](NavigationMgr*, int32_t) { return -1; }, -1},
    {7, 43, 0, -1, [](NavigationMgr*, int32_t choice) { return choice == 3 ? 1 : -1; }, 1},
    {8, 44, 3, 9, nullptr, -1},
    {9, 45, 4, -1, nullptr, -1},
};
MenuRow gModel[] = {{5, 60, 0, -1, nullptr, -1}, {10, 61, 0, -1, nullptr, -1}};

TEST_F(NavigationTest, CommonTableFirstThenModelAndUnknownItemsGoToTheRoot) {
  navigation->SetMenuTables(gCommon, 6, gModel, 2);
  navigation->GotoMenuItem(5, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(41, 0));
  navigation->GotoMenuItem(10, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(61, 0));
  EXPECT_EQ(navigation->GetDepth(), 2);
  EXPECT_EQ(navigation->GetCurrentItem(), 10);
  EXPECT_TRUE(navigation->FHasMenuContext(61));
  EXPECT_FALSE(navigation->FHasMenuContext(62));

  // No row: the root screen with argument 0, the step back to 0, the stack kept.
  navigation->GotoMenuItem(300, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(2, 0));
  EXPECT_EQ(navigation->GetDepth(), 0);
  EXPECT_EQ(navigation->GetEntryCount(), 2);

  // A push shows nothing.
  gVisits.clear();
  navigation->PushItem(1);
  EXPECT_TRUE(gVisits.empty());
  EXPECT_EQ(navigation->GetCurrentItem(), 1);
}

TEST_F(NavigationTest, MovingOnTakesHandlerThenNextThenBackThenPops) {
  navigation->SetMenuTables(gCommon, 6, nullptr, 0);
  navigation->ResetTo(1);
  navigation->GotoMenuItem(8, nullptr);
  // Row 8 has no handler: its next item 9.
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(45, 4));
  EXPECT_EQ(navigation->GetDepth(), 2);
  // Row 9 has nothing: one entry popped and the row below shown again.
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(44, 3));
  EXPECT_EQ(navigation->GetCurrentItem(), 8);
  EXPECT_EQ(navigation->GetDepth(), 1);

  // A handler answering -1 on a row without next or back pops likewise.
  navigation->GotoMenuItem(6, nullptr);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetCurrentItem(), 8);
  EXPECT_EQ(LastVisit(), std::make_pair(44, 3));

  // Row 7's handler chooses item 1 for choice 3; otherwise its back item 1
  // is popped to (two entries) and shown.
  navigation->GotoMenuItem(7, nullptr);
  navigation->GoNext(3, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 4);
  EXPECT_EQ(LastVisit(), std::make_pair(40, 7));
  navigation->Pop();
  EXPECT_EQ(navigation->GetCurrentItem(), 7);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 1);
  EXPECT_EQ(navigation->GetCurrentItem(), 1);
  EXPECT_EQ(LastVisit(), std::make_pair(40, 7));
  EXPECT_EQ(navigation->GetDepth(), 0);

  // The last entry popped: the root screen.
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 0);
  EXPECT_EQ(LastVisit(), std::make_pair(2, 0));
  // Nothing to move on from.
  gVisits.clear();
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(2, 0));
}

TEST_F(NavigationTest, PopToGoBackAndTheFullStack) {
  navigation->SetMenuTables(gCommon, 6, nullptr, 0);
  navigation->ResetTo(1);
  for (int32_t item : {8, 9, 5}) navigation->GotoMenuItem(item, nullptr);
  EXPECT_EQ(navigation->PopTo(6, 1), 0);  // not on the stack
  EXPECT_EQ(navigation->PopTo(77, 1), 0);  // no row
  EXPECT_EQ(navigation->GetEntryCount(), 4);
  gVisits.clear();
  EXPECT_EQ(navigation->PopToItem(8), 1);
  EXPECT_TRUE(gVisits.empty());
  EXPECT_EQ(navigation->GetDepth(), 1);
  navigation->GoBack();
  EXPECT_EQ(LastVisit(), std::make_pair(40, 7));
  EXPECT_EQ(navigation->GetDepth(), 0);
  gVisits.clear();
  navigation->GoBack();  // empty now: nothing shown
  EXPECT_TRUE(gVisits.empty());
  EXPECT_EQ(navigation->GetCurrentItem(), -1);

  // A hundred forward moves fill the stack; the next push starts it over.
  for (int32_t i = 0; i < NavigationMgr::kStackMax; i++) navigation->GotoMenuItem(i % 2 ? 8 : 9, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 100);
  EXPECT_EQ(navigation->ItemAt(99)->item, 8);
  EXPECT_EQ(navigation->ItemAt(100), nullptr);
  navigation->GotoMenuItem(1, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 1);
  navigation->PopEntry(1);
  EXPECT_EQ(LastVisit(), std::make_pair(2, 0));

  // The top replaced by its next item; a top without one: the root screen.
  navigation->ResetTo(8);
  navigation->GoToNextOfTop(1);
  EXPECT_EQ(navigation->GetEntryCount(), 1);
  EXPECT_EQ(LastVisit(), std::make_pair(45, 4));
  navigation->ReplaceTop(5, 0);
  EXPECT_EQ(navigation->GetCurrentItem(), 5);
  EXPECT_EQ(LastVisit(), std::make_pair(45, 4));
  navigation->GoToNextOfTop(1);
  EXPECT_EQ(LastVisit(), std::make_pair(2, 0));
}

TEST_F(NavigationTest, NamedEntriesCarryTheirDataFromTheLevelBelow) {
  Install();
  navigation->ResetTo(2);
  navigation->GotoNamedEntry("NowShowing", nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(7, -1));
  ref<NavDataObject> channel = navigation->GetOrCreateNavData("Channel");
  channel->SetValue("Number", "4");
  EXPECT_EQ(navigation->GetOrCreateNavData("Channel"), channel.get());

  // "WatchLiveChannel" carries "Channel" up.
  navigation->GotoNamed(2, nullptr);
  EXPECT_EQ(LastVisit(), std::make_pair(6, -1));
  EXPECT_TRUE(navigation->FIsTopNamedContext(6));
  EXPECT_EQ(navigation->GetNamedAt(-1)->id, 3);
  EXPECT_EQ(navigation->GetNamedAt(-3), nullptr);
  EXPECT_EQ(navigation->GetNamedAt(1), nullptr);
  EXPECT_EQ(navigation->FindNavData("Channel"), channel.get());

  // Unless the data given is itself the "Channel".
  ref<NavDataObject> other = new (pool) NavDataObject("Channel");
  navigation->GotoNamed(2, other.get());
  EXPECT_EQ(navigation->FindNavData("Channel"), other.get());
  // An entry that carries nothing starts empty; the way back shows the
  // named screen below with argument -2.
  navigation->GotoNamed(5, nullptr);
  EXPECT_EQ(navigation->FindNavData("Channel"), nullptr);
  navigation->GoBack();
  EXPECT_EQ(LastVisit(), std::make_pair(6, -2));

  // Named entries take no step: popping past one never shows a step below the first.
  navigation->ResetTo(2);
  navigation->GotoNamed(3, nullptr);
  navigation->GotoMenuItem(11, nullptr);
  EXPECT_EQ(navigation->GetDepth(), 1);
  EXPECT_EQ(navigation->PopTo(2, 1), 1);
  EXPECT_EQ(navigation->GetDepth(), 0);

  int32_t before = navigation->GetEntryCount();
  gVisits.clear();
  navigation->GotoNamed(99, nullptr);
  navigation->GotoNamedEntry("NoSuchEntry", nullptr);
  EXPECT_TRUE(gVisits.empty());
  EXPECT_EQ(navigation->GetEntryCount(), before);

  // Values: an existing name is replaced, a new one goes in front.
  channel->SetValue("Number", "5");
  channel->SetValue("Name", "KQED");
  EXPECT_STREQ(channel->GetValue("Number"), "5");
  EXPECT_STREQ(channel->GetValue("Name"), "KQED");
  EXPECT_EQ(channel->GetValue("Missing"), nullptr);
}

TEST_F(NavigationTest, TablesByUnitAndTheNamedEntries) {
  int32_t n = 0;
  CommonMenuRows(&n);
  EXPECT_EQ(n, 88);
  SatelliteMenuRows(&n);
  EXPECT_EQ(n, 58);
  StandardMenuRows(&n);
  EXPECT_EQ(n, 118);
  const NamedEntry* named = MenuNamedEntries(&n);
  ASSERT_EQ(n, 18);
  EXPECT_STREQ(named[1].name, "WatchLiveChannel");
  EXPECT_STREQ(named[1].names->name, "Channel");
  struct {
    int32_t standard, satellite, modelCount, item;  // item: a model row present or not
    bool has;
  } cases[] = {{0, 1, 58, 150, true}, {0, 0, 118, 93, true}, {0, 1, 58, 93, false}, {1, 0, 0, 93, false}, {2, 1, 0, 150, false}};
  for (const auto& c : cases) {
    InstallMenuTables(navigation.get(), c.standard, c.satellite);
    EXPECT_EQ(navigation->GetCommonCount(), 88);
    EXPECT_EQ(navigation->GetModelCount(), c.modelCount) << c.standard << c.satellite;
    EXPECT_EQ(navigation->FindRow(c.item) != nullptr, c.has) << c.standard << c.satellite;
  }
  // Rows of the tables, by an independent reading of the menu: item, context, argument, next, back.
  InstallMenuTables(navigation.get(), 0, 0);
  struct {
    int32_t item, context, argument, next, back;
  } rows[] = {{2, 2, 0, 11, -1}, {51, 90, 0, -1, 49}, {65, 83, 0, -1, 16}, {168, 30, 0, -1, -1},
              {297, 42, 63, -1, -1}, {41, 24, 0, -1, -1}, {255, 48, 88, 256, -1}, {299, 21, 52, -1, -1}};
  for (const auto& r : rows) {
    const MenuRow* row = navigation->FindRow(r.item);
    ASSERT_NE(row, nullptr) << r.item;
    EXPECT_EQ(row->context, r.context) << r.item;
    EXPECT_EQ(row->argument, r.argument) << r.item;
    EXPECT_EQ(row->next, r.next) << r.item;
    EXPECT_EQ(row->back, r.back) << r.item;
  }
}

TEST_F(NavigationTest, MenuActionsResetThePathAndSetTheSteps) {
  setup.satellite = 1;
  Install();
  navigation->ResetTo(2);
  navigation->GotoMenuItem(11, nullptr);
  navigation->GotoMenuItem(150, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 2);
  EXPECT_EQ(navigation->ItemAt(0)->item, 2);
  EXPECT_EQ(navigation->GetDepth(), 1);
  EXPECT_EQ(navigation->GetSavedDepth(), 8);
  EXPECT_EQ(LastVisit(), std::make_pair(84, 39));

  navigation->GotoMenuItem(198, nullptr);
  EXPECT_EQ(navigation->GetEntryCount(), 2);
  EXPECT_EQ(navigation->GetSavedDepth(), 10);

  navigation->GotoMenuItem(187, nullptr);
  EXPECT_EQ(navigation->GetDepth(), 11);
  EXPECT_EQ(navigation->GetSavedDepth(), 25);

  navigation->GotoMenuItem(168, nullptr);
  EXPECT_EQ(navigation->ItemAt(0)->item, 168);
  EXPECT_EQ(navigation->GetSavedDepth(), 25);
  EXPECT_EQ(LastVisit(), std::make_pair(30, 0));

  // The satellite path's steps: 186's handler starts them at 10 of 25.
  navigation->ResetTo(186);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetCurrentItem(), 187);
  EXPECT_EQ(navigation->GetDepth(), 11);
  EXPECT_EQ(navigation->GetSavedDepth(), 25);
  // Finishing sets the step to the total.
  navigation->GotoMenuItem(195, nullptr);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetCurrentItem(), 197);
  EXPECT_EQ(navigation->GetDepth(), 26);

  EXPECT_EQ(VxIsMenuContext(navigation.get(), 14), 1);
  for (int32_t id : {6, 31, 121, 50}) EXPECT_EQ(VxIsMenuContext(navigation.get(), id), 0) << id;
}

TEST_F(NavigationTest, SetupRowHandlersChooseTheNextItem) {
  struct Case {
    const char* what;
    int32_t below, from, choice;  // below: the item under from on the stack, or -1
    void (*unit)(FakeSetup*);
    int32_t expect;  // an item on the stack afterwards, or 2: the central menu shown (no row)
  } cases[] = {
      {"welcome, satellite", -1, 168, 0, [](FakeSetup* s) { s->satellite = 1; }, 171},
      {"welcome, setup path", -1, 168, 0, [](FakeSetup* s) { s->setupPath = 1; }, 210},
      {"welcome", -1, 168, 0, [](FakeSetup*) {}, 211},
      {"welcome, PAL", -1, 168, 0, [](FakeSetup* s) { s->standard = 1; }, 2},
      {"dial-in: none", 49, 51, 0, [](FakeSetup*) {}, 49},
      {"dial-in: toll free", 49, 51, 0, [](FakeSetup* s) { s->dialIn = s->tollFree; }, 49},
      {"dial-in: own number", 49, 51, 0, [](FakeSetup* s) { s->dialIn = "5551234"; }, 53},
      {"dial settings: own number", -1, 221, 0, [](FakeSetup* s) { s->dialIn = "5551234"; }, 222},
      {"dial settings: own number again", -1, 222, 0, [](FakeSetup* s) { s->dialIn = "5551234"; s->c = 1; }, 223},
      {"dial settings: box and cable", -1, 221, 0, [](FakeSetup* s) { s->a = s->b = 1; }, 263},
      {"dial settings: box and antenna", -1, 221, 0, [](FakeSetup* s) { s->b = s->c = 1; }, 250},
      {"dial settings: box", -1, 221, 0, [](FakeSetup* s) { s->b = 1; }, 241},
      {"dial settings: cable", -1, 221, 0, [](FakeSetup* s) { s->a = 1; }, 224},
      {"dial settings: satellite", -1, 193, 0, [](FakeSetup* s) { s->satellite = 1; }, 195},
      {"source setup 2, serial", -1, 93, 2, [](FakeSetup* s) { s->serial = 1; }, 94},
      {"source setup 2", -1, 93, 2, [](FakeSetup*) {}, 99},
      {"source setup 3", -1, 93, 3, [](FakeSetup*) {}, 105},
      {"source setup 1", -1, 93, 1, [](FakeSetup*) {}, 73},
      {"source choice 5", -1, 92, 5, [](FakeSetup*) {}, 298},
      {"source choice 7 at 255", -1, 255, 7, [](FakeSetup* s) { s->remoteMethod = 4; }, 289},
      {"source choice 7, method 2", -1, 255, 7, [](FakeSetup*) {}, 256},
      {"review 2", -1, 271, 2, [](FakeSetup*) {}, 277},
      {"review 3", -1, 271, 3, [](FakeSetup*) {}, 283},
      {"serial remote", 73, 85, 0, [](FakeSetup*) {}, 86},
      {"no serial remote", 73, 85, 0, [](FakeSetup* s) { s->remoteMethod = 1; }, 73},
      {"second connection", -1, 244, 0, [](FakeSetup* s) { s->remoteMethod = 1; }, 289},
      {"first connection", -1, 228, 0, [](FakeSetup* s) { s->serial = 1; }, 229},
      {"remote method 4", -1, 74, 0, [](FakeSetup* s) { s->remoteMethod = 4; }, 75},
      {"remote method 2", -1, 229, 0, [](FakeSetup*) {}, 230},
      {"remote method 1", -1, 272, 0, [](FakeSetup* s) { s->remoteMethod = 1; }, 289},
      {"IR test passed", -1, 96, 0, [](FakeSetup*) {}, 97},
      {"IR test failed", -1, 238, 0, [](FakeSetup* s) { s->irPasses = 0; }, 240},
      {"lineup, type 5", -1, 227, 0, [](FakeSetup* s) { s->types = {5}; }, 228},
      {"lineup", -1, 227, 0, [](FakeSetup*) {}, 289},
      {"source count", -1, 212, 0, [](FakeSetup*) {}, 214},
      {"finish", -1, 289, 0, [](FakeSetup*) {}, 290},
      {"satellite start, listed", -1, 171, 0, [](FakeSetup* s) { s->satellite = 1; s->satListed = 1; }, 173},
      {"satellite start", -1, 171, 0, [](FakeSetup* s) { s->satellite = 1; }, 175},
  };
  for (const Case& c : cases) {
    setup = FakeSetup();
    c.unit(&setup);
    Install();
    if (c.below == -1) {
      navigation->ResetTo(c.from);
    } else {
      navigation->ResetTo(c.below);
      navigation->PushItem(c.from);
    }
    ASSERT_EQ(navigation->GetCurrentItem(), c.from) << c.what;
    gVisits.clear();
    navigation->GoNext(c.choice, nullptr);
    if (c.expect == 2) {
      EXPECT_EQ(LastVisit(), std::make_pair(2, 0)) << c.what;
    } else {
      EXPECT_EQ(navigation->GetCurrentItem(), c.expect) << c.what;
      EXPECT_EQ(LastVisit().first, navigation->FindRow(c.expect)->context) << c.what;
    }
  }
}

TEST_F(NavigationTest, SourceCountSetsTheTotalSteps) {
  struct {
    std::vector<int32_t> types;
    int32_t steps;
  } cases[] = {{{2}, 25}, {{5, 1}, 25}, {{3}, 20}, {{3, 5}, 45}, {{3, 1}, 37}, {{1, 3}, 17}};
  for (const auto& c : cases) {
    setup.types = c.types;
    Install();
    navigation->ResetTo(212);
    navigation->GoNext(0, nullptr);
    EXPECT_EQ(navigation->GetSavedDepth(), c.steps) << c.types.size() << c.types[0];
  }
}

TEST_F(NavigationTest, SetupSourceIndexFollowsTheCurrentItem) {
  Install();
  struct {
    int32_t item;
    std::vector<int32_t> types, connectors;
    int32_t index;
  } cases[] = {
      {45, {1}, {1}, 0},                    // one source: always 0
      {45, {1, 2}, {1, 1}, 1},
      {100, {1, 2}, {1, 1}, 1},
      {112, {5, 1, 5}, {1, 1, 1}, 2},       // the last of type 5
      {112, {1, 1}, {1, 1}, 0},
      {116, {1, 3}, {1, 1}, 1},
      {116, {1, 2}, {1, 1}, 0},
      {302, {5, 5, 1}, {1, 3, 1}, 0},       // the last of type 5 on connector 1
      {349, {1, 1}, {1, 1}, 1},
      {11, {1, 1}, {1, 1}, 0},
  };
  for (const auto& c : cases) {
    setup.types = c.types;
    setup.connectors = c.connectors;
    // Items without a row (PAL's 3xx) are put on top through a table of their own.
    MenuRow own[] = {{c.item, 14, 0, -1, nullptr, -1}};
    navigation->SetMenuTables(own, 1, nullptr, 0);
    navigation->ResetTo(c.item);
    EXPECT_EQ(GetSetupSourceIndex(navigation.get()), c.index) << c.item;
  }
  setup.types = {1, 5, 3, 2};
  EXPECT_EQ(FindSourceIndexForChoice(51), 1);
  EXPECT_EQ(FindSourceIndexForChoice(52), 2);
  EXPECT_EQ(FindSourceIndexForChoice(7), 0);
  setup.types = {3};
  EXPECT_EQ(FindSourceIndexForChoice(51), 0);
}

}  // namespace

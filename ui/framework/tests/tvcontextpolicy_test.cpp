// The television interface's context-manager policy over a real context
// manager and the interface globals: the hidden maintenance actions (only
// in hidden mode), which saved events are posted again, input flushing in
// test mode, the visit error.
#include "ui/framework/tvcontextpolicy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "input/usersource.h"
#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Real screen behaviour with the sounds silenced. Screen 41 alone fails to initialize, which gives
// the visit-error test a screen that cannot be opened while every other id works.
class ScreenStub : public VxContext {
 public:
  explicit ScreenStub(const ContextRow* row) : VxContext(row) {}
  ZelStatus Initialize() override { return GetContextId() == 41 ? 0x50001 : VxContext::Initialize(); }

 protected:
  void PlaySound(int32_t) override {}
  void PlayBonk() override {}
};

ZelStatus MakeStub(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ScreenStub(row);
  return 0;
}

// A navigation policy that notes the switches it is told of.
class SwitchNotes : public VxNavigationMgrPolicy {
 public:
  // Returning the id unchanged lets the switch go ahead to the screen asked for, while the list
  // keeps the order of the calls.
  int32_t OnGotoContext(int32_t id) override {
    ids.push_back(id);
    return id;
  }
  std::vector<int32_t> ids;
};

const char* const kSwitches[] = {"DEBUG_ALL_GUIDE_STYLES", "DEBUG_TITLE_SAFE", "DEBUG_REGIONS",
                                 "DISABLE_OVERSHOOTCORRECTION"};

class ContextPolicyTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    // The environment belongs to the whole process. A switch left set by the shell or another test
    // would turn the first toggle into a removal and reverse the expectations.
    for (const char* name : kSwitches) unsetenv(name);
    unsetenv("VISMORA_TEST_MODE");
    // Some actions change the process-wide log level, so the value found here is put back in
    // TearDown.
    savedLogMin = ZelLogMin();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // Every screen id gets the stub factory before the first visit, so no test here builds a real
    // screen, the error screen included.
    for (int32_t id = 0; id < kContextCount; id++) manager->GetStatus(id)->rowM.factory = MakeStub;
    policy = new (pool) VxContextMgrPolicy(manager.get());
    manager->SetPolicy(policy.get());
    // A debug board: the hidden mode on.
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    globals = GetVismoraGlobals();
    globals->SetBackdoorsEnabled(1);
  }
  void TearDown() override {
    for (const char* name : kSwitches) unsetenv(name);
    unsetenv("VISMORA_TEST_MODE");
    ZelSetLogMin(savedLogMin);
    // The fixture's own reference is dropped before the globals are removed, and the manager is
    // taken out of the library globals before it is released. The base fixture goes last, because
    // these objects were made in its pool.
    globals = nullptr;
    RemoveVismoraGlobals();
    policy = nullptr;
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  // A visible marker keeps an unset variable apart from one set to an empty value.
  static std::string Env(const char* name) { return getenv(name) ? getenv(name) : "<unset>"; }

  int32_t savedLogMin = 0;
  ref<ContextManager> manager;
  ref<VxContextMgrPolicy> policy;
  ref<VismoraGlobals> globals;
};

TEST_F(ContextPolicyTest, WithoutHiddenModeNoActionActs) {
  globals->SetBackdoorsEnabled(0);
  manager->GotoContext(40, 0, nullptr);
  // The sweep covers more numbers than have an action. The answer 0 alone would not prove that
  // nothing happened, since some actions work and still answer 0, so the side effects are checked
  // one by one afterwards.
  for (int32_t action = 0; action < 40; action++) EXPECT_EQ(policy->FTriggerBackdoorAction(action), 0) << action;
  for (const char* name : kSwitches) EXPECT_EQ(Env(name), "<unset>") << name;
  EXPECT_EQ(policy->FCheckPools(), 0);
  EXPECT_EQ(globals->GetDebugLevel(), 0);
  EXPECT_EQ(manager->GetCurrentContextId(), 40);
  struct stat st;
  // No status file may exist: stat has to fail.
  EXPECT_NE(stat(KeluPath(kZelStateDumpPath).c_str(), &st), 0);
}

TEST_F(ContextPolicyTest, SwitchesToggleAndConfirmedActionsAnswerOne) {
  struct {
    int32_t action;
    const char* name;
    const char* value;
  } toggles[] = {{6, "DEBUG_ALL_GUIDE_STYLES", "1"},
                 {9, "DEBUG_TITLE_SAFE", "1"},
                 {10, "DEBUG_REGIONS", "1"},
                 {21, "DISABLE_OVERSHOOTCORRECTION", "yes"}};
  // Each action is triggered twice, so the pair tests both setting and removing and leaves the
  // environment as it was.
  for (const auto& t : toggles) {
    EXPECT_EQ(policy->FTriggerBackdoorAction(t.action), 1) << t.action;
    EXPECT_EQ(Env(t.name), t.value);
    EXPECT_EQ(policy->FTriggerBackdoorAction(t.action), 1) << t.action;
    EXPECT_EQ(Env(t.name), "<unset>");
  }
  // The switch set from outside is removed by the first toggle.
  setenv("DEBUG_REGIONS", "yes", 1);
  policy->FTriggerBackdoorAction(10);
  EXPECT_EQ(Env("DEBUG_REGIONS"), "<unset>");

  EXPECT_EQ(policy->FTriggerBackdoorAction(20), 1);
  EXPECT_EQ(policy->FCheckPools(), 1);
  policy->FTriggerBackdoorAction(20);
  EXPECT_EQ(policy->FCheckPools(), 0);

  // Debug levels: 0 also opens the log to level 6.
  ZelSetLogMin(3);
  EXPECT_EQ(policy->FTriggerBackdoorAction(18), 1);
  EXPECT_EQ(ZelLogMin(), 3);
  EXPECT_EQ(globals->GetDebugLevel(), 2);
  EXPECT_EQ(policy->FTriggerBackdoorAction(16), 1);
  EXPECT_EQ(ZelLogMin(), 6);
  EXPECT_EQ(globals->GetDebugLevel(), 0);

  // Unconfirmed and unknown actions leave the key to the screen.
  for (int32_t action : {0, 25, 27, 33, 99, -1}) EXPECT_EQ(policy->FTriggerBackdoorAction(action), 0) << action;
  EXPECT_EQ(policy->FTriggerBackdoorAction(26), 1);
  // Action 12 answers 0 but still prints a line, so the output has to be captured around the call.
  testing::internal::CaptureStdout();
  EXPECT_EQ(policy->FTriggerBackdoorAction(12), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "TV_FEATURE_OSD_PERFORMANCE disabled. OsdPerfStats unavailable.\n");
}

TEST_F(ContextPolicyTest, ScreenActionsVisitTheLogViewerAndWriteTheStatus) {
  manager->GotoContext(40, 0, nullptr);
  EXPECT_EQ(policy->FTriggerBackdoorAction(7), 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 39);
  const std::string dump = KeluPath(kZelStateDumpPath);
  EXPECT_EQ(policy->FTriggerBackdoorAction(30), 1);
  struct stat st;
  ASSERT_EQ(stat(dump.c_str(), &st), 0);
  // The mask keeps the permission bits only: the dump is readable and writable by its owner and
  // closed to everybody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The node navigator through its menu item (the key goes on), and a pop
  // of the navigation that shows nothing.
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(manager.get());
  navigation->SetPolicy(new (pool) VxNavigationMgrPolicy());
  InstallMenuTables(navigation.get(), 0, 0);
  manager->SetNavigationMgr(navigation.get());
  // Starts the navigation at item 2, so that the pop further down has an entry to return to.
  navigation->ResetTo(2);
  // Action 22 moves the navigation to item 0, which opens screen 111, yet it answers 0.
  EXPECT_EQ(policy->FTriggerBackdoorAction(22), 0);
  EXPECT_EQ(manager->GetCurrentContextId(), 111);
  EXPECT_EQ(navigation->GetCurrentItem(), 0);
  EXPECT_EQ(policy->FTriggerBackdoorAction(32), 1);
  EXPECT_EQ(navigation->GetCurrentItem(), 2);
  // The pop changed the current item from 0 back to 2, but the screen stays at 111: item and
  // visible screen may differ after action 32.
  EXPECT_EQ(manager->GetCurrentContextId(), 111);

  // Every switch reaches the navigation's policy.
  ref<SwitchNotes> notes = new (pool) SwitchNotes();
  navigation->SetPolicy(notes.get());
  manager->GotoContext(40, 0, nullptr);
  navigation->GotoMenuItem(11, nullptr);
  // One switch was asked of the manager directly and one came through menu item 11, which leads to
  // screen 14. Both must be reported, once each and in order.
  EXPECT_EQ(notes->ids, (std::vector<int32_t>{40, 14}));
  manager->SetNavigationMgr(nullptr);
}

TEST_F(ContextPolicyTest, TheMainMenuKeyIsNotPostedAgainOverTheCentralMenu) {
  // The policy reads the key code from word 1 of a key event, so the helper fills just the type
  // and that word.
  auto key = [](int32_t code) {
    EvtEvent e = EvtEvent::Make(kEvtKey);
    e.SetWord(1, static_cast<uint32_t>(code));
    return e;
  };
  // Carries the same code in word 1 under another event type. It must be posted again even over
  // the central menu, which shows that the type is checked before the code.
  EvtEvent other = EvtEvent::Make(20);
  other.SetWord(1, static_cast<uint32_t>(kKeyKelu));
  struct {
    int32_t screen;
    EvtEvent event;
    int32_t repost;
  } cases[] = {{kContextMainMenu, key(kKeyKelu), 0}, {40, key(kKeyKelu), 1}, {kContextMainMenu, key(kKeySelect), 1},
               {kContextMainMenu, other, 1}};
  for (const auto& c : cases) {
    manager->GotoContext(c.screen, 0, nullptr);
    EXPECT_EQ(policy->ShouldRepostEvent(c.event), c.repost) << c.screen << " " << c.event.Type();
  }
}

TEST_F(ContextPolicyTest, InputFlushIsRefusedInTestModeAndAFailedScreenShowsTheError) {
  EXPECT_EQ(policy->FAllowInputFlush(), 1);
  // The globals read the test mode when they are made.
  setenv("VISMORA_TEST_MODE", "1", 1);
  // Setting the variable changes nothing yet, because the existing globals keep what they read at
  // Init. They have to be removed and made again before the flush is refused.
  EXPECT_EQ(policy->FAllowInputFlush(), 1);
  globals = nullptr;
  RemoveVismoraGlobals();
  ASSERT_EQ(VismoraGlobals::Init(pool), 0);
  EXPECT_EQ(policy->FAllowInputFlush(), 0);
  RemoveVismoraGlobals();
  // Without globals the flush is allowed again, although the variable is still set. TearDown later
  // removes the globals a second time, so removal must tolerate there being none.
  EXPECT_EQ(policy->FAllowInputFlush(), 1);

  manager->GotoContext(40, 0, nullptr);
  // The stub's Initialize fails for 41, so the manager ends on the error screen instead of staying
  // on 40, with the record filled in and the title left null.
  manager->GotoContext(41, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextError);
  EXPECT_EQ(manager->GetErrorTitle(), nullptr);
  EXPECT_STREQ(manager->GetErrorText()->Utf8(), "Error visiting screen.");
  EXPECT_STREQ(manager->GetErrorDetail()->Utf8(), "Kelu encountered an error in the user-interface.");
  EXPECT_EQ(manager->GetErrorCode(), 2);
}

}  // namespace

#include "db/cache/dbglobals.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxstateutil.h"
#include "ui/framework/tests/uifixture.h"

namespace {

// Action 25 over a mounted database: the process's copies of its values
// are read again.
class CachedValuesTest : public uitest::UiVolume {
 protected:
  void SetUp() override {
    UiVolume::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    GetVismoraGlobals()->SetBackdoorsEnabled(1);
    // Action 25 works on stored values only, so the policy is made without a context manager here.
    policy = new (pool) VxContextMgrPolicy(nullptr);
  }
  void TearDown() override {
    policy = nullptr;
    RemoveVismoraGlobals();
    UiVolume::TearDown();
  }
  ref<VxContextMgrPolicy> policy;
};

TEST_F(CachedValuesTest, ActionTwentyFiveRereadsTheStoredStatesUnconfirmed) {
  // Both values are stored as set first. Zeroing only the cached copies then makes them disagree
  // with the database, and only a real reread can bring the ones back.
  ASSERT_EQ(SetFDemoMode(pool, 1), 0);
  ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, 1), 0);
  // Copies gone stale behind the process's back.
  DbSetCachedDemoMode(0);
  DbSetCachedSetupComplete(0);
  EXPECT_EQ(policy->FTriggerBackdoorAction(25), 0);
  EXPECT_EQ(DbGetCachedDemoMode(), 1);
  // Just this bit is tested, as the cached word may hold other completion bits too.
  EXPECT_NE(DbGetCachedSetupComplete() & kSetupCompleteBit1, 0);
  // The same stale copy is made again with hidden mode off. It must stay 0, because the action's
  // answer is 0 in both modes and cannot show the difference.
  GetVismoraGlobals()->SetBackdoorsEnabled(0);
  DbSetCachedDemoMode(0);
  policy->FTriggerBackdoorAction(25);
  EXPECT_EQ(DbGetCachedDemoMode(), 0) << "only in hidden mode";
}

}  // namespace

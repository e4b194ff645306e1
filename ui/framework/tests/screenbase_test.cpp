// The screen base and screen switching: the registry, the key table with its
// sounds and forward mark, key sequences, the global keys inside a
// sub-screen, the idle time-out, the texts of service and connection
// events, and what happens when a screen cannot start.
#include "ui/framework/screenbase.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "pvr/recorder/pvrmain.h"
#include "runtime/zeldumper.h"
#include "input/usersource.h"
#include "ui/framework/callstatus.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/standincontext.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// A screen that records what the framework does to it.
class ProbeScreen : public VxContext {
 public:
  explicit ProbeScreen(const ContextRow* row) : VxContext(row) {}

  ZelStatus Initialize() override {
    // Counted before the failure is decided, so failed attempts show up in the count as well.
    initializes++;
    if (failInitialize) return 0x50001;
    return VxContext::Initialize();
  }
  // This call leaves no entry in calls, so a screen that merely redirects keeps an empty list. A
  // negative redirectTo lets the requested id stand.
  void CheckEnter(int32_t* id, ContextArgs*) override {
    if (redirectTo >= 0) *id = redirectTo;
  }
  // Records the argument and the id of the screen before, as in "enter:3:40". Unlike Exit, it does
  // not go on to the base class.
  void Enter(ContextArgs* args, int32_t previousId, BaseContext*) override {
    calls.push_back("enter:" + std::to_string(args->argument) + ":" + std::to_string(previousId));
  }
  void Exit(ContextArgs* args) override {
    calls.push_back("exit");
    VxContext::Exit(args);
  }
  // The answer tells the framework whether the key that completed the sequence is used up (1) or
  // still goes to the key table (0).
  int32_t OnBackDoor(int32_t action) override {
    calls.push_back("backdoor:" + std::to_string(action));
    return consumeBackDoor;
  }
  void OnSelect() override { calls.push_back("select"); }
  void OnUpDown(int32_t down) override { calls.push_back("updown:" + std::to_string(down)); }
  void OnLeftRight(int32_t right) override { calls.push_back("leftright:" + std::to_string(right)); }
  void OnThumbs(int32_t up) override { calls.push_back("thumbs:" + std::to_string(up)); }
  void OnNumber(int32_t digit) override { calls.push_back("number:" + std::to_string(digit)); }
  void OnStandby() override { calls.push_back("standby"); }
  void OnDisplayAndArrow(int32_t key) override { calls.push_back("displayarrow:" + std::to_string(key)); }
  void OnPlayDirection(int32_t forward) override { calls.push_back("direction:" + std::to_string(forward)); }
  void OnMute() override { calls.push_back("mute"); }
  int32_t FAllowLiveTvTimeout() override { return allowTimeout; }

  std::vector<std::string> calls;
  std::vector<int32_t> sounds;
  int32_t bonks = 0, initializes = 0, failInitialize = 0, redirectTo = -1, consumeBackDoor = 1;
  int32_t satellite = 0, demo = 0, idle = 0, allowTimeout = 1;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  // Refusals are counted apart from the sounds, so a test can tell a key's own sound from the
  // refusal that follows it.
  void PlayBonk() override { bonks++; }
  int32_t FSatelliteUnit() override { return satellite; }
  int32_t FDemoMode() override { return demo; }
  // Stands in for the real idle clock, so a test can jump through 25 minutes by setting a field.
  int32_t IdleSeconds() override { return idle; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeScreen(row);
  return 0;
}

class ScreenBaseTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // The forward mark and the remembered idle time live outside the fixture, so a value left by
    // an earlier test would otherwise carry over into this one.
    SetForwardMark(0);
    SetRememberedIdleTime(0);
  }
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  // The screen of id once the manager switched to it (made a probe).
  ProbeScreen* Probe(int32_t id) {
    // The factory is replaced in the manager's own row for this id. A screen that exists already
    // is kept and cast to a probe, so the first Probe call for an id has to come before the
    // manager makes a screen for it.
    ContextStatus* status = manager->GetStatus(id);
    status->rowM.factory = MakeProbe;
    if (!status->screenM) {
      ref<BaseContext> made;
      MakeProbe(&made, pool, &status->rowM);
      status->screenM = made;
    }
    return static_cast<ProbeScreen*>(status->screenM.get());
  }
  ProbeScreen* Enter(int32_t id) {
    ProbeScreen* probe = Probe(id);
    manager->GotoContext(id, 0, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), id);
    // Drops the "enter" entry, so tests see just what they cause themselves. Sounds and bonks are
    // left as they were, and tests that reuse a probe reset those.
    probe->calls.clear();
    return probe;
  }

  ref<ContextManager> manager;
};

TEST_F(ScreenBaseTest, RegistryHasOneRowPerIdWithItsLoopsetAndClass) {
  int32_t count = 0;
  const ContextRow* rows = ContextRegistryRows(&count);
  // Ids run from 0 to 122 and equal the row's index. Rows 0 and 1 have no factory, which is how
  // the manager meets a screen that does not exist.
  ASSERT_EQ(count, 123);
  for (int32_t i = 0; i < count; i++) {
    EXPECT_EQ(rows[i].id, i);
    EXPECT_EQ(rows[i].displayMode, 2);
    EXPECT_EQ(rows[i].factory == nullptr, i <= 1) << i;
    EXPECT_EQ(FindContextRow(i), &rows[i]);
  }
  EXPECT_EQ(FindContextRow(123), nullptr);
  EXPECT_EQ(FindContextRow(-1), nullptr);
  struct {
    int32_t id;
    RmId loopset;
    const char* name;
  } cases[] = {{0, 0x60011, "none"},           {2, 0x60011, "KeluCentralContext"}, {6, 0x6001F, "WatchLiveContext"},
               {31, 0x60011, "ErrorContext"},  {53, 0x60018, "SetupParentalControls"}, {93, 0x60013, "SetupStelvixEmailContext"},
               {109, 0x60014, "StandbyContext"}, {116, 0x6001F, "Guide"}, {122, 0x6001C, "SetupJumpBack"}};
  for (const auto& c : cases) {
    EXPECT_EQ(FindContextRow(c.id)->loopset, c.loopset) << c.id;
    EXPECT_STREQ(ContextClassName(c.id), c.name) << c.id;
  }
  for (int32_t id : {8, 12, 40, 47, 107}) EXPECT_STREQ(ContextClassName(id), "FindActionsContext") << id;
}

TEST_F(ScreenBaseTest, KeyTablePlaysItsSoundsSetsTheForwardMarkAndCallsTheOperation) {
  ProbeScreen* probe = Enter(40);
  // The mark is set to 5 before each key because keys write just 0 or 1: left sets 0, right and
  // select set 1, and a 5 afterwards means the key did not touch it. The last row does nothing
  // because the probe is no satellite unit by default.
  struct {
    int32_t key;
    const char* call;  // "" when the key reaches no recorded operation
    int32_t sound;     // 0: none
    int32_t mark;      // the forward mark after the key, from 5 before it; 5 unchanged
  } cases[] = {
      {kKeyUp, "updown:0", 2, 5},       {kKeyDown, "updown:1", 2, 5},        {kKeyLeft, "leftright:0", 10, 0},
      {kKeyRight, "leftright:1", 9, 1}, {kKeySelect, "select", 7, 1},        {kKeyThumbsUp, "thumbs:1", 5, 5},
      {kKeyThumbsDown, "thumbs:0", 6, 5}, {kKeyNum0 + 7, "number:7", 0, 5},  {kKeyStandby, "standby", 0, 5},
      {kKeyTvStandby, "standby", 0, 5}, {kKeyDisplayUp, "displayarrow:45", 0, 5}, {kKeyForward, "direction:1", 0, 5},
      {kKeyReverse, "direction:0", 0, 5}, {kKeyMute, "mute", 0, 5},        {14, "", 0, 5},
      {15, "", 0, 5},                   {50, "", 0, 5},                      {kKeyStelvix, "", 0, 5},
  };
  for (const auto& c : cases) {
    probe->calls.clear();
    probe->sounds.clear();
    SetForwardMark(5);
    probe->OnKey(c.key);
    EXPECT_EQ(probe->calls, c.call[0] ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.key;
    EXPECT_EQ(probe->sounds, c.sound ? std::vector<int32_t>{c.sound} : std::vector<int32_t>{}) << c.key;
    EXPECT_EQ(GetForwardMark(), c.mark) << c.key;
  }
  EXPECT_EQ(probe->bonks, 0);

  // Presses and repeats are keys, releases are not.
  probe->calls.clear();
  RemoteInfo info;
  for (int32_t sub : {0, 1, 2}) probe->OnRemoteEvent(sub, kKeySelect, &info);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"select", "select"}));
}

TEST_F(ScreenBaseTest, KeySoundsOffSilencesKeysButNotRefusals) {
  ProbeScreen* probe = Enter(40);
  probe->SetKeySounds(0);
  // Two of these keys switch to another screen. The probe can still be called afterwards because
  // the manager keeps it in its status entry.
  for (int32_t key : {kKeyUp, kKeyLeft, kKeySelect, kKeyThumbsUp, kKeyKelu, kKeyGuide}) probe->OnKey(key);
  EXPECT_TRUE(probe->sounds.empty());
  // The base's refusals: the record key and surfing without a list.
  probe->VxContext::OnRecord();
  // The qualified calls reach the base class directly; a plain OnSelect would end in the probe's
  // recording override and refuse nothing.
  probe->VxContext::OnSurf(1);
  probe->VxContext::OnSelect();
  EXPECT_EQ(probe->bonks, 3);
  // Unlike the refusals above, this call obeys the sound setting, so the count stays at 3.
  probe->BonkIfSounds();
  EXPECT_EQ(probe->bonks, 3);
}

TEST_F(ScreenBaseTest, ThreeKeySequenceFiresOnceAndAWrongKeyRestartsIt) {
  ProbeScreen* probe = Enter(40);
  // Each character of the string is one key code, and 77 is the action handed to OnBackDoor when
  // the last key matches.
  probe->AddKeySequence(u"\x0c\x1a\x0c", 77);  // DISPLAY, ENTER, DISPLAY
  auto press = [&](std::initializer_list<int32_t> keys) {
    // Just the record of calls is cleared here. Progress through a sequence lives in the screen
    // and carries over from one press call to the next.
    probe->calls.clear();
    for (int32_t key : keys) probe->OnKey(key);
    return probe->calls;
  };
  EXPECT_EQ(press({kKeyDisplay, kKeyEnter, kKeyDisplay}), (std::vector<std::string>{"backdoor:77"}));
  // DISPLAY in the middle resets the sequence and does not start it anew.
  EXPECT_EQ(press({kKeyDisplay, kKeyDisplay, kKeyEnter, kKeyDisplay}), std::vector<std::string>{});
  // That last DISPLAY began it again; CLEAR puts it back to the start.
  EXPECT_EQ(press({kKeyClear, kKeyDisplay, kKeyEnter, kKeyDisplay}), (std::vector<std::string>{"backdoor:77"}));

  // A sequence ending on SELECT: consumed when the action answers 1, passed
  // to the key table otherwise.
  probe->AddKeySequence(u"\x01\x04", 5);
  // DOWN matches the first place but still reaches the key table at once: keys are not held back
  // while a sequence is under way. Just the last key can be swallowed.
  EXPECT_EQ(press({kKeyDown, kKeySelect}), (std::vector<std::string>{"updown:1", "backdoor:5"}));
  probe->consumeBackDoor = 0;
  EXPECT_EQ(press({kKeyDown, kKeySelect}), (std::vector<std::string>{"updown:1", "backdoor:5", "select"}));
}

TEST_F(ScreenBaseTest, GlobalKeysSwitchScreensButAreRefusedInASubScreen) {
  struct {
    int32_t key;
    int32_t target;
  } cases[] = {{kKeyKelu, 2}, {kKeyLiveTv, 6}, {kKeyGuide, 116}, {kKeyNowShowing, 7}};
  for (const auto& c : cases) {
    // The round before ended on another screen, so each one goes back to 40. It is the same probe
    // object throughout, which is why bonks is set back to 0 further down.
    ProbeScreen* probe = Enter(40);
    manager->SetGosubDepthForTesting(1);
    probe->OnKey(c.key);
    EXPECT_EQ(probe->bonks, 1) << c.key;
    EXPECT_EQ(manager->GetCurrentContextId(), 40) << c.key;
    manager->SetGosubDepthForTesting(0);
    probe->bonks = 0;
    probe->OnKey(c.key);
    EXPECT_EQ(probe->bonks, 0) << c.key;
    EXPECT_EQ(manager->GetCurrentContextId(), c.target) << c.key;
    // The cast holds because these targets were not turned into probes, so the registry's own
    // factory made them.
    EXPECT_STREQ(static_cast<StandInContext*>(manager->GetCurrentContext())->ClassName(), ContextClassName(c.target));
  }
  ProbeScreen* probe = Enter(40);
  // As a satellite unit the screen now answers this key. In a sub-screen its sound 7 still plays,
  // and the refusal follows it.
  probe->satellite = 1;
  probe->sounds.clear();
  probe->bonks = 0;
  manager->SetGosubDepthForTesting(1);
  probe->OnKey(kKeyStelvix);
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(probe->sounds, std::vector<int32_t>{7});
  manager->SetGosubDepthForTesting(0);
  // Outside it, through the menus: the service menu (item 5).
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(manager.get());
  InstallMenuTables(navigation.get(), 0, 1);
  manager->SetNavigationMgr(navigation.get());
  navigation->ResetTo(2);
  probe->OnKey(kKeyStelvix);
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 117);
  EXPECT_EQ(navigation->GetCurrentItem(), 5);
  // The navigation manager belongs to this test, so it is taken out before the local reference
  // ends.
  manager->SetNavigationMgr(nullptr);
}

TEST_F(ScreenBaseTest, LiveTvAndTheGuideWaitOnTheAcquisitionScreenWhileTheGuideBoots) {
  // Static so that the lambda can read it without a capture.
  static int32_t booting = 1;
  GetPvrStartHooks()->apgBooting = [] { return booting; };
  for (int32_t key : {kKeyLiveTv, kKeyGuide}) {
    ProbeScreen* probe = Enter(40);
    booting = 1;
    probe->OnKey(key);
    EXPECT_EQ(manager->GetCurrentContextId(), 87) << key;
    probe = Enter(40);
    booting = 0;
    probe->OnKey(key);
    EXPECT_EQ(manager->GetCurrentContextId(), key == kKeyLiveTv ? 6 : 116) << key;
  }
  // The hook is global and would go on answering for later tests if it were left in place.
  GetPvrStartHooks()->apgBooting = nullptr;
}

TEST_F(ScreenBaseTest, IdleTimeoutReturnsToLiveTelevisionOncePerIdlePeriod) {
  ProbeScreen* probe = Enter(40);
  // Made a probe before the time-out can fire, so that the switch to live television is recorded.
  ProbeScreen* live = Probe(6);
  ASSERT_EQ(probe->GetIdleTimeout(), 1500);
  // Sets the idle time, runs one heartbeat and returns the screen it led to. It goes back to 40
  // afterwards so that the next tick starts from there; this return does not begin a new idle
  // period.
  auto tick = [&](int32_t idle) {
    probe->idle = idle;
    probe->OnHeartbeat();
    int32_t id = manager->GetCurrentContextId();
    if (id != 40) manager->GotoContext(40, 0, nullptr);
    return id;
  };
  EXPECT_EQ(tick(1499), 40);
  live->calls.clear();
  EXPECT_EQ(tick(1500), 6);
  EXPECT_EQ(live->calls, (std::vector<std::string>{"enter:1:40", "exit"}));  // argument 1: the time-out
  // The time-out fires when the idle time crosses 1500, not while it is beyond it: 1499 to 1500
  // switches, 1500 to 1600 and 1600 to 3000 do not. A fall to 3 arms it again, and 1501 then
  // crosses it.
  EXPECT_EQ(tick(1600), 40);
  EXPECT_EQ(tick(3000), 40);
  EXPECT_EQ(tick(3), 40);  // the viewer acted
  EXPECT_EQ(tick(1501), 6);

  // A screen that refuses stays, and the period still counts as crossed.
  probe->allowTimeout = 0;
  EXPECT_EQ(tick(0), 40);
  EXPECT_EQ(tick(1500), 40);
  probe->allowTimeout = 1;
  // The refused tick at 1500 used up the crossing, so allowing the time-out afterwards changes
  // nothing until the idle time has fallen again.
  EXPECT_EQ(tick(1700), 40);

  // Inside a sub-screen nothing happens.
  EXPECT_EQ(tick(0), 40);
  manager->SetGosubDepthForTesting(1);
  EXPECT_EQ(tick(1500), 40);
  manager->SetGosubDepthForTesting(0);

  // Demo mode: the screensaver after its own time-out, never live television.
  probe->demo = 1;
  EXPECT_EQ(tick(89), 40);
  EXPECT_EQ(tick(90), 50);
  // The 90 seconds were passed on the tick before, yet the screensaver comes up again, and the
  // ordinary limit of 1500 does not lead to screen 6.
  EXPECT_EQ(tick(1500), 50);
}

TEST_F(ScreenBaseTest, ServiceAndConnectionTextsAreCut) {
  ProbeScreen* probe = Enter(40);
  const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The length given is 32, but 28 characters are kept. Event 7 below carries a text too and
  // leaves the stored one alone.
  probe->OnServiceEvent(8, text.c_str(), 32);
  EXPECT_STREQ(GetUiLibGlobals()->GetThirdStatus()->Utf8(), text.substr(0, 28).c_str());
  probe->OnServiceEvent(7, "other", 5);
  EXPECT_STREQ(GetUiLibGlobals()->GetThirdStatus()->Utf8(), text.substr(0, 28).c_str());

  // A connection text has a shorter limit: 18 of the 36 characters remain.
  probe->OnConnectionEvent(9, text.c_str(), static_cast<int32_t>(text.size()));
  EXPECT_STREQ(GetUiLibGlobals()->GetServiceCallStatus()->Utf8(), text.substr(0, 18).c_str());

  // The accepted form is two letters, a bar and then digits up to the end. One letter, a digit
  // among the letters, a missing bar, no digits, a sign, a trailing letter and a number too large
  // for 32 bits all give -1.
  struct {
    const char* text;
    int32_t number;
  } cases[] = {{"EX|5", 5},  {"OK|123", 123}, {"EX|", -1},  {"E|5", -1},  {"EX5", -1},
               {"EX|5a", -1}, {"1X|5", -1},    {"EX|-5", -1}, {"EX|99999999999", -1}};
  for (const auto& c : cases)
    EXPECT_EQ(ParseCallStatusNumber(c.text, static_cast<int32_t>(strlen(c.text))), c.number) << c.text;
}

TEST_F(ScreenBaseTest, SwitchingRunsExitCheckEnterAndEnterInOrder) {
  ProbeScreen* first = Enter(40);
  ProbeScreen* second = Probe(41);
  ProbeScreen* third = Probe(42);
  second->redirectTo = 42;
  // Screen 40 exits once, and 42 gets the original argument 3 with 40 as the previous screen.
  // Screen 41 is initialised, but since it redirects it is neither entered nor left.
  manager->GotoContext(41, 3, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 42);
  EXPECT_EQ(first->calls, std::vector<std::string>{"exit"});
  EXPECT_TRUE(second->calls.empty());
  EXPECT_EQ(third->calls, std::vector<std::string>{"enter:3:40"});
  EXPECT_EQ(second->initializes, 1);

  // Rows 0 and 1 have no screen: the old one exits and stays current.
  third->calls.clear();
  manager->GotoContext(1, 0, nullptr);
  EXPECT_EQ(third->calls, std::vector<std::string>{"exit"});
  EXPECT_EQ(manager->GetCurrentContextId(), 42);

  // Screens are initialised on the first visit only.
  manager->GotoContext(40, 0, nullptr);
  manager->GotoContext(42, 0, nullptr);
  EXPECT_EQ(third->initializes, 1);
}

TEST_F(ScreenBaseTest, AScreenThatCannotStartShowsTheErrorScreenOrStaysWhereItWas) {
  manager->SetPolicy(new (pool) ContextMgrPolicy());
  ProbeScreen* first = Enter(40);
  ProbeScreen* broken = Probe(41);
  ProbeScreen* error = Probe(31);
  broken->failInitialize = 1;
  manager->GotoContext(41, 0, nullptr);
  EXPECT_EQ(manager->GetCurrentContextId(), 31);
  // The previous id is 40, the screen the viewer came from, not 41, which failed before it was
  // entered.
  EXPECT_EQ(error->calls, std::vector<std::string>{"enter:0:40"});
  EXPECT_TRUE(broken->calls.empty());
  EXPECT_STREQ(manager->GetErrorText()->Utf8(), "Error visiting screen.");
  EXPECT_STREQ(manager->GetErrorDetail()->Utf8(), "Kelu encountered an error in the user-interface.");
  EXPECT_EQ(manager->GetErrorTitle().get(), nullptr);
  EXPECT_EQ(manager->GetErrorCode(), 2);

  // The error screen itself failing, or no policy: the viewer stays on the
  // screen he was on, entered again, and the broken one is never entered.
  for (int32_t withPolicy : {1, 0}) {
    manager->GotoContext(40, 0, nullptr);
    first->calls.clear();
    error->failInitialize = 1;
    ContextStatus* status = manager->GetStatus(31);
    // The error screen was initialised by the visit above and would not be again. Resetting its
    // state makes the manager call Initialize once more, so that failInitialize takes effect.
    status->nStateM = 0;
    if (!withPolicy) manager->SetPolicy(nullptr);
    manager->GotoContext(41, 0, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), 40) << withPolicy;
    // The old screen had already exited when the start failed, so it is entered anew, with its own
    // id as the previous one.
    EXPECT_EQ(first->calls, (std::vector<std::string>{"exit", "enter:0:40"})) << withPolicy;
    EXPECT_TRUE(broken->calls.empty());
  }
}

TEST_F(ScreenBaseTest, ContextDumpOfADefaultScreenIsThreeLines) {
  Enter(40);
  manager->WriteContextStatus();
  std::string path = KeluPath(kZelStateDumpPath);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "context {\n    id {40}\n}\n");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits; what remains lets the owner alone read and write the dump.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Answers 1 for SELECT, which keeps that key from the screen, and 0 for others, which lets them
// through. The list shows which keys it was asked about.
class WatcherPolicy : public ContextMgrPolicy {
 public:
  int32_t FTriggerBackdoorAction(int32_t action) override {
    actions.push_back(action);
    return action == kKeySelect;
  }
  std::vector<int32_t> actions;
};

TEST_F(ScreenBaseTest, EventsReachTheScreenThroughTheWatcher) {
  for (int32_t type : {20, 28, 22, 2, 25, 32, 38, 30, 77, 44, 49, 62, 57, 61, 51, 71, 73, 56, 80, 82, 85})
    EXPECT_TRUE(manager->IsSubscribed(type)) << type;
  for (int32_t type : {0, 1, 27, 50, 72, 79, 81}) EXPECT_FALSE(manager->IsSubscribed(type)) << type;
  auto* policy = new (pool) WatcherPolicy();
  manager->SetPolicy(policy);
  ProbeScreen* probe = Probe(40);
  // The start event shows the first screen once; a second one is dropped.
  manager->SetFirstContext(40, 9);
  EXPECT_EQ(manager->SecondaryEventCallback(EvtEvent::Make(25)), 3);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"enter:9:-1"}));
  EXPECT_EQ(manager->SecondaryEventCallback(EvtEvent::Make(25)), 3);
  EXPECT_EQ(probe->calls.size(), 1u);
  probe->calls.clear();

  ZelTime now;
  now.SetNow();
  auto key = [&](int32_t code, uint16_t sub = kKeyPress) {
    manager->SecondaryEventCallback(MakeKeyEvent(sub, static_cast<TvKeyCode>(code), 0, kKeySourceRemote, now));
  };
  // ENTER, DISPLAY, ENTER reach the screen; the key after them goes to the
  // policy, which keeps SELECT and lets UP through.
  for (int32_t code : {kKeyEnter, kKeyDisplay, kKeyEnter, kKeySelect}) key(code);
  // The list is empty for two reasons: ENTER and DISPLAY reach the probe but call no operation it
  // records, and the policy kept SELECT.
  EXPECT_TRUE(probe->calls.empty());
  for (int32_t code : {kKeyEnter, kKeyDisplay, kKeyEnter, kKeyUp}) key(code);
  EXPECT_EQ(probe->calls, std::vector<std::string>{"updown:0"});
  EXPECT_EQ(policy->actions, (std::vector<int32_t>{kKeySelect, kKeyUp}));
  // A wrong key in the middle starts the watcher over.
  probe->calls.clear();
  // UP breaks the sequence after its first key. The DISPLAY and ENTER that follow do not complete
  // it, so SELECT goes to the screen without the policy being asked.
  for (int32_t code : {kKeyEnter, kKeyUp, kKeyDisplay, kKeyEnter, kKeySelect}) key(code);
  EXPECT_EQ(probe->calls, (std::vector<std::string>{"updown:0", "select"}));
  // Releases do not reach OnKey; repeats do.
  probe->calls.clear();
  key(kKeyDown, kKeyRelease);
  key(kKeyDown, kKeyRepeat);
  EXPECT_EQ(probe->calls, std::vector<std::string>{"updown:1"});

  // A service text fills the whole record: 28 bytes are kept.
  EvtEvent service = EvtEvent::Make(77, 8);
  // The text starts at byte 4 of the record and has no terminating zero here, so its end has to
  // come from the length.
  for (int32_t i = 4; i < EvtEvent::kBytes; i++) service.SetByte(i, 'a');
  manager->SecondaryEventCallback(service);
  EXPECT_EQ(std::string(GetUiLibGlobals()->GetThirdStatus()->Utf8()), std::string(28, 'a'));
  manager->SecondaryEventCallback(EvtEvent::Make(30, 10));
  EXPECT_EQ(GetUiLibGlobals()->GetEventFlag(), 1);
  manager->SecondaryEventCallback(EvtEvent::Make(77, 3));
  EXPECT_EQ(GetUiLibGlobals()->GetEventFlag(), 0);

  // The stop leaves the screen and releases every screen.
  ref<BaseContext> hold(probe);
  // The reference taken above keeps the probe alive after the manager lets go of its screens;
  // without it the calls could not be read below.
  probe->calls.clear();
  EXPECT_EQ(manager->SecondaryEventCallback(EvtEvent::Make(2)), 7);
  EXPECT_EQ(probe->calls, std::vector<std::string>{"exit"});
  EXPECT_EQ(manager->GetCurrentContext(), nullptr);
  EXPECT_EQ(manager->GetStatus(40), nullptr);
  // A key that arrives after the stop finds no current screen and is dropped: the one entry left
  // is the "exit".
  manager->SecondaryEventCallback(MakeKeyEvent(kKeyPress, TVKEY_SELECT, 0, kKeySourceRemote, now));
  EXPECT_EQ(probe->calls.size(), 1u);
}

}  // namespace

namespace {

// The notice over screens that show the guide status, by unit and status
// (the progress words of the satellite's coverage are resources too).
TEST(GuideStatusNotice, TheNoticeFollowsTheUnitAndTheGuideData) {
  // The satellite rows ignore the days: booting gives 0x2020C, and data that is not current gives
  // 0x2020B. On other units a missing result or outdated data comes first. After that the days
  // count: 8 needs no notice, 7 gives 0x2020D with "7", and 1 has its own text, 0x2020E. With bit2
  // at 0, 3 days give 0x20211 and no number.
  struct {
    int32_t satellite, booting, result, first, percent, current, days, bit2;
    RmId id;
    const char* argument;
  } cases[] = {
      {1, 1, 1, 1, 0, 1, 9, 1, 0x2020C, ""},
      {1, 0, 1, 1, 0, 0, 9, 1, 0x2020B, ""},
      {1, 0, 1, 1, 0, 1, 9, 1, 0, ""},
      {0, 0, 0, 1, 0, 1, 0, 1, 0x2020F, ""},
      {0, 0, 0, 1, 0, 1, 0, 0, 0x20210, ""},
      {0, 0, 1, 1, 0, 1, 8, 1, 0, ""},
      {0, 0, 1, 1, 0, 0, 8, 1, 0x20210, ""},
      {0, 0, 1, 1, 0, 1, 7, 1, 0x2020D, "7"},
      {0, 0, 1, 1, 0, 1, 1, 1, 0x2020E, "1"},
      {0, 0, 1, 1, 0, 1, 0, 1, 0x2020D, "0"},
      {0, 0, 1, 1, 0, 1, 3, 0, 0x20211, ""},
  };
  for (const auto& c : cases) {
    // Starting from "stale" shows that the argument is overwritten in each case, also when there
    // is no notice and the id is 0.
    std::string argument = "stale";
    EXPECT_EQ(c.id, VxContext::GuideStatusNotice(c.satellite, c.booting, c.result, c.first, c.percent, c.current,
                                                 c.days, c.bit2, &argument))
        << c.satellite << c.booting << c.result << c.first << " " << c.current << " " << c.days << " " << c.bit2;
    EXPECT_EQ(c.argument, argument);
  }
}

}  // namespace

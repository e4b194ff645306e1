// The interface process's start and globals: the command line, the first
// screen, the interstitial timer, the debug board, the thumbs icons, the
// hooks it installs, the lock file and the emergency call.
#include "ui/framework/vismorastart.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbthumbsrating.h"
#include "input/usersource.h"
#include "platform/clock.h"
#include "platform/kelupath.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/hwcap.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/framework/vismorahooks.h"
#include "ui/satellite/apgstatemachine.h"

namespace {

// Checks how the interface process starts and what it answers from its globals, with the
// environment, files and clock set up by each test. The fixture clears the listed variables before
// and after a test, so a test sees just the values it sets itself. Tests that need VismoraGlobals
// set their variables first and call Init afterwards; TearDown then removes the globals before the
// log and the base screen go. Tests that move the clock read the old offset first and put it back
// at the end, because the offset outlives the test.
class VismoraStartTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    log = std::make_unique<logtest::LogCollector>();
    ZelLogToStdout(0);
    for (const char* v : kVariables) unsetenv(v);
  }
  void TearDown() override {
    for (const char* v : kVariables) unsetenv(v);
    RemoveVismoraGlobals();
    log->Stop();
    UiScreenFixture::TearDown();
  }
  // The stream is a temporary, so the file is written and closed at the end of that statement,
  // before the variable names it to the code under test.
  std::string NetDev(const std::string& text) {
    std::string path = KeluPath("/tmp/netdev");
    std::ofstream(path) << text;
    setenv("KELU_NET_DEV", path.c_str(), 1);
    return path;
  }
  // A variable set in a test belongs in this list. SetUp and TearDown clear only what is named
  // here, so an unlisted one would leak into the tests that follow.
  static constexpr const char* kVariables[] = {"KELU_NET_DEV", "DEBUG_BOARD", "KELU_LONGOPEN_INTERVAL",
                                               "KELU_DISABLE_INTERSTITIALS", "KELU_SIMULATED_DISK_SIZE",
                                               "VISMORA_TEST_MODE", "VISMORA_NO_SETUP_MODE"};
  std::unique_ptr<logtest::LogCollector> log;
};

TEST_F(VismoraStartTest, OnlyDebugWithAValueRuns) {
  struct {
    std::vector<const char*> args;
    int32_t runs, level;
  } cases[] = {
      {{"vismora"}, 1, 0},           {{"vismora", "-debug", "3"}, 1, 3}, {{"vismora", "-debug", "x"}, 1, 0},
      {{"vismora", "-debug", "-2"}, 1, -2}, {{"vismora", "-debug"}, 0, 0}, {{"vismora", "-v"}, 0, 0},
      {{"vismora", "-debug", "1", "extra"}, 0, 1},
  };
  for (auto& c : cases) {
    // 99 is no expected level, so a run without -debug must itself write the 0 that the first row
    // asks for.
    int32_t level = 99;
    EXPECT_EQ(ParseVismoraArguments(static_cast<int>(c.args.size()), const_cast<char**>(c.args.data()), &level),
              c.runs)
        << c.args.size();
    // The level is compared only for command lines that run; in the refused rows that column has
    // no effect.
    if (c.runs) {
      EXPECT_EQ(level, c.level);
    }
  }
}

// Row three sets demo as well, yet expects 87 and not 52: satellite with setup and no standby
// outranks demo. With standby also set and demo clear, the same pair leads to 109 instead.
TEST_F(VismoraStartTest, FirstScreenByTheFirstRuleThatMatches) {
  struct {
    int32_t demo, satellite, setup, standby;
    int32_t id, item;
  } cases[] = {
      {1, 0, 1, 1, 52, 13}, {1, 1, 0, 0, 52, 13}, {1, 1, 1, 0, 87, 151}, {0, 1, 0, 1, 30, 168},
      {0, 1, 1, 1, 109, 2}, {0, 1, 1, 0, 87, 151}, {0, 0, 1, 0, 2, 2},
  };
  for (const auto& c : cases) {
    InitialContext first = ChooseInitialContextFor(c.demo, c.satellite, c.setup, c.standby);
    EXPECT_EQ(first.id, c.id) << c.demo << c.satellite << c.setup << c.standby;
    EXPECT_EQ(first.menuItem, c.item);
    EXPECT_EQ(first.argument, 0);
  }
}

TEST_F(VismoraStartTest, TheWelcomeScreensSetUpPathCountsItsStepsFromTheStart) {
  ref<ContextManager> contexts = new (pool) ContextManager(nullptr);
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(contexts.get());
  InstallMenuTables(navigation.get(), 0, 1);
  struct Case {
    int32_t item, steps;
  } cases[] = {{168, 25}, {2, 0}, {151, 0}};
  // One navigation object serves the three cases and 168 runs first, so the zeros after it also
  // show that a new start replaces the 25 steps saved before.
  for (const Case& c : cases) {
    StartNavigation(navigation.get(), c.item);
    EXPECT_EQ(navigation->GetCurrentItem(), c.item);
    EXPECT_EQ(navigation->GetDepth(), 0) << c.item;
    EXPECT_EQ(navigation->GetSavedDepth(), c.steps) << c.item;
  }
}

TEST_F(VismoraStartTest, InterstitialOncePerIntervalAndAChangedIntervalRestarts) {
  ASSERT_EQ(VismoraGlobals::Init(pool), 0);
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  setenv("KELU_LONGOPEN_INTERVAL", "60", 1);
  // The second argument comes back when an interstitial is due and the first when it is not, so 2
  // followed by 1 means the first call used up the interval.
  EXPECT_EQ(globals->PickInterstitial(1, 2), 2);
  EXPECT_EQ(globals->PickInterstitial(1, 2), 1);
  const int64_t offset = KeluClockOffset();
  // The two clock settings sit a second on either side of the 60 second interval: 59 is still too
  // early, 61 is due.
  ASSERT_TRUE(KeluClockSetOffset(offset + 59 * ZelTime::kNsPerSec));
  EXPECT_EQ(globals->PickInterstitial(1, 2), 1);
  ASSERT_TRUE(KeluClockSetOffset(offset + 61 * ZelTime::kNsPerSec));
  EXPECT_EQ(globals->PickInterstitial(1, 2), 2);
  EXPECT_EQ(globals->PickInterstitial(1, 2), 1);
  // The last interstitial was at 61 seconds, so under a 120 second interval alone the next would
  // be due at 181. The 2 expected at once comes from the change of interval.
  setenv("KELU_LONGOPEN_INTERVAL", "120", 1);
  EXPECT_EQ(globals->PickInterstitial(1, 2), 2);
  setenv("KELU_DISABLE_INTERSTITIALS", "", 1);
  EXPECT_EQ(globals->PickInterstitial(1, 2), 5);
  KeluClockSetOffset(offset);
}

TEST_F(VismoraStartTest, HiddenModeOnlyOnADebugBoard) {
  // Both conditions must hold: an eth0 line in the device list and a board value of exactly
  // "true". Each later row breaks one of them, by a missing interface, another word, an unset
  // variable or an absent file.
  struct {
    const char* netdev;  // null: no file
    const char* board;   // null: unset
    int32_t on;
  } cases[] = {
      {"lo: 0 0\neth0: 1 2\n", "true", 1}, {"lo: 0 0\n", "true", 0},
      {"eth0: 1 2\n", "yes", 0},           {"eth0: 1 2\n", nullptr, 0}, {nullptr, "true", 0},
  };
  for (const auto& c : cases) {
    if (c.netdev)
      NetDev(c.netdev);
    else
      setenv("KELU_NET_DEV", KeluPath("/tmp/absent").c_str(), 1);
    if (c.board)
      setenv("DEBUG_BOARD", c.board, 1);
    else
      unsetenv("DEBUG_BOARD");
    // Init runs again for each case with no removal between, so it has to read the environment
    // afresh. The first row turns the mode on and the second expects it off.
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    EXPECT_EQ(AreBackdoorsEnabled(), c.on) << (c.netdev ? c.netdev : "none") << (c.board ? c.board : "");
  }
  // The log gathers over the whole loop: the first two messages come from the row that enables the
  // mode, the last from the row with no file. That message names /proc/net/dev even when the
  // variable points elsewhere.
  EXPECT_TRUE(log->Saw("VismoraGlobals: debug board present!"));
  EXPECT_TRUE(log->Saw("VismoraGlobals::SetBackdoorsEnabled: Enabling Backdoors!"));
  EXPECT_TRUE(log->Saw("VismoraGlobals: couldn't open /proc/net/dev!"));
}

TEST_F(VismoraStartTest, ModesFromTheEnvironmentAndTheKeyTestCallbacks) {
  setenv("VISMORA_TEST_MODE", "", 1);
  NetDev("eth0: 1\n");
  setenv("DEBUG_BOARD", "true", 1);
  ASSERT_EQ(VismoraGlobals::Init(pool), 0);
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  EXPECT_EQ(globals->FTestMode(), 1);
  EXPECT_EQ(globals->FNoSetupMode(), 0);
  // The key test starts only in hidden mode, and starting it ends that mode.
  VismoraIrDeviceCallbacks callbacks;
  EXPECT_EQ(callbacks.BackdoorsEnabled(), 1);
  callbacks.OnAutoTestStart();
  EXPECT_EQ(globals->FNoSetupMode(), 1);
  EXPECT_EQ(callbacks.BackdoorsEnabled(), 0);
  // Stopping the key test undoes the no-setup mode but does not bring hidden mode back; that stays
  // off.
  callbacks.OnAutoTestStop();
  EXPECT_EQ(globals->FNoSetupMode(), 0);
  EXPECT_EQ(callbacks.BackdoorsEnabled(), 0);
  // The local reference still holds the object, so this empties only the place the callbacks look
  // it up. They must cope with finding none: the question answers 0 and the final start has merely
  // to return.
  RemoveVismoraGlobals();
  EXPECT_FALSE(GetVismoraGlobals());
  EXPECT_EQ(callbacks.BackdoorsEnabled(), 0);
  callbacks.OnAutoTestStart();
}

TEST_F(VismoraStartTest, ThumbsIconsByKindAndLevel) {
  // For kind 1 the icon number grows with the size of the level: -1 to -3 give 0x1d001d to
  // 0x1d001f, and 1 to 3 go on from 0x1d0020 to 0x1d0022. Level 0 or kind 0 has no icon and gives
  // 0.
  struct {
    int32_t level, kind;
    RmId icon;
  } cases[] = {
      {1, 1, 0x1d0020}, {3, 1, 0x1d0022}, {-1, 1, 0x1d001d}, {-3, 1, 0x1d001f}, {2, 2, 0x1d0027},
      {-2, 3, 0x1d0024}, {0, 3, 0},       {2, 0, 0},
  };
  for (const auto& c : cases) {
    DbThumbsRating rating;
    rating.Set(c.level, c.kind, 0);
    EXPECT_EQ(ThumbsIconResource(rating.Word()), c.icon) << c.level << " " << c.kind;
  }
}

// The scheduler's question to the interface, each input as the box holds
// it: the graphics layer's globals, the shown screen, the scheduler's own
// hold, the screen's last change, the setup bits and the guide's machine.
TEST_F(VismoraStartTest, InterfaceStateLaterTestsWin) {
  // This reference keeps the graphics globals alive while they are removed from the thread group,
  // so that the same object can be put back two lines on.
  ref<UiLibGlobals> graphics = GetUiLibGlobals();
  RemoveUiLibGlobals();
  EXPECT_EQ(InterfaceStateCode(1), kUiStateNoGraphics);
  ZelThread::CurrentGroup()->SetUiLibGlobals(graphics);

  // No screen shown: 0 whatever else holds.
  graphics->SetCurrentScreen(nullptr);
  EXPECT_EQ(InterfaceStateCode(1), kUiStateIdle);
  ref<ContextManager> contexts = new (pool) ContextManager(nullptr);
  graphics->SetContextManager(contexts.get());
  // Going to a context stamps the time of the last screen change, which the recent-switch answers
  // below are measured from.
  contexts->GotoContext(2, 0, nullptr);
  graphics->SetCurrentScreen(screen.get());
  EXPECT_EQ(InterfaceStateCode(1), kUiStateSetupIncomplete);
  // Until this is set, incomplete setup hides both the recent switch and the scheduler's hold.
  // Removing one cause at a time shows which answer lies beneath.
  setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
  EXPECT_EQ(InterfaceStateCode(1), kUiStateRecentSwitch);
  // Two minutes on the box's clock and the switch is no longer recent.
  const int64_t offset = KeluClockOffset();
  ASSERT_TRUE(KeluClockSetOffset(offset + 121 * ZelTime::kNsPerSec));
  EXPECT_EQ(InterfaceStateCode(1), kUiStateSchedulerHold);
  // Back at 100 seconds the switch counts as recent again, so the answer is worked out from the
  // clock at each call and not remembered.
  ASSERT_TRUE(KeluClockSetOffset(offset + 100 * ZelTime::kNsPerSec));
  EXPECT_EQ(InterfaceStateCode(1), kUiStateRecentSwitch);
  // A clock set back before the switch holds nothing back for as long.
  ASSERT_TRUE(KeluClockSetOffset(offset - 3600 * ZelTime::kNsPerSec));
  EXPECT_EQ(InterfaceStateCode(1), kUiStateSchedulerHold);
  ASSERT_TRUE(KeluClockSetOffset(offset));

  // The switch long ago: a key since is no use of the shown screen.
  graphics->SetContextManager(nullptr);
  ref<RemoteGlobals> remote = new (pool) RemoteGlobals();
  InstallRemoteGlobals(remote.get());
  RecordUserActivity();
  EXPECT_EQ(InterfaceStateCode(1), kUiStateSchedulerHold);
  EXPECT_EQ(InterfaceStateCode(0), kUiStateIdle);
  InstallRemoteGlobals(nullptr);

  // A satellite unit acquiring its guide holds back its scheduler.
  PVRGlobals::Create();
  KeluMakeDirs(KeluPath("/dev"));
  std::ofstream(KeluPath("/dev/mswitch0")) << "kind=2 digital=2 analog=0";
  // The hardware probe keeps its result, so it is reset once the device file exists, and again
  // after the file is unlinked, lest later tests see a satellite unit.
  ZelHwCap::ResetProbeForTesting();
  ref<VxApgStateMachine> guide = new (pool) VxApgStateMachine();
  PVRGlobals::SetApgStateMachine(guide.get());
  EXPECT_EQ(InterfaceStateCode(0), kUiStateGuideBooting);
  guide->stateM = VxApgStateMachine::eApgFinished;
  EXPECT_EQ(InterfaceStateCode(0), kUiStateIdle);
  PVRGlobals::SetApgStateMachine(nullptr);
  PVRGlobals::Destroy();
  unlink(KeluPath("/dev/mswitch0").c_str());
  ZelHwCap::ResetProbeForTesting();

  // Without a scheduler the hook answers for no hold.
  graphics->SetCurrentScreen(nullptr);
  // -1 is none of the expected answers, so the hook must write the code as well as return 0.
  int32_t code = -1;
  EXPECT_EQ(InterfaceStateHook(&code), 0);
  EXPECT_EQ(code, kUiStateIdle);
  EXPECT_EQ(DataChangedHook(nullptr, 0x21), 0);
  EXPECT_TRUE(log->Saw("OtherDataChanged:PROGRAM_GUIDE"));
}

TEST_F(VismoraStartTest, LockFileIsPrivateAndGoesAtTheStop) {
  ASSERT_EQ(CreateStartupLockFile(), 0);
  // lstat looks at the name itself and does not follow a link, so the mode and size are those of
  // the lock file entry.
  struct stat st {};
  ASSERT_EQ(lstat(KeluPath(kVismoraLockFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  StopUserInterface(pool, nullptr);
  EXPECT_NE(lstat(KeluPath(kVismoraLockFile).c_str(), &st), 0);
}

TEST_F(VismoraStartTest, EmergencyCallShowsTheErrorPictureOnceTheServiceCallIsUp) {
  // The writer's stand-in hands its argument through a pipe the test reads.
  const std::string fifo = KeluPath("/tmp/writer.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  KeluMakeDirs(KeluPath("/tvbin"));
  const std::string writer = KeluPath("/tvbin/osdwriter");
  std::ofstream(writer) << "#!/bin/sh\necho \"$1\" > '" << fifo << "'\n";
  chmod(writer.c_str(), 0700);
  KeluMakeDirs(KeluPath("/var/tmp"));
  // The lock exists before the call starts, so the child has no wait for the service call; the
  // absence of "waiting for vrphonehome" is checked below.
  std::ofstream(KeluPath(kServiceCallLock)) << "";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // Output still buffered at the fork would be copied into the child and reach the pipe from
  // there, and the text would no longer begin with the starting message.
  fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    TriggerEmergencyCall();
  }
  // The parent gives up its write end so that read returns 0 if the child dies. With it open, the
  // loop would wait forever for a message that cannot come.
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while (text.find("Waiting for VRClient to do something...\n") == std::string::npos &&
         (n = read(out[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  std::ifstream in(fifo);
  std::string shown;
  std::getline(in, shown);
  // The child is still waiting inside the emergency call and is not expected to end by itself, so
  // it is killed and then reaped.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(text.find("Starting TriggerEmergencyCall"), 0u) << text;
  EXPECT_EQ(text.find("waiting for vrphonehome"), std::string::npos);
  EXPECT_EQ(shown, KeluPath(kSevereErrorPicture));
}

}  // namespace

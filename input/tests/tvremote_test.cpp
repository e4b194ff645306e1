// The stand-alone remote bus program under a real switcher: its usage, and
// key events from the switcher reaching the bus client that grabbed them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/tests/tvbustest.h"
#include "events/tvmarshalcallouts.h"
#include "input/tvremotecomponent.h"
#include "input/usersource.h"
#include "platform/frontpanel.h"
#include "runtime/defaultkeys.h"
#include "testing/kelutest.h"

namespace {

std::string TvremotePath() { return kelutest::Program("tools/tvremote"); }
std::string KelukeyPath() { return kelutest::Program("tools/kelukey"); }

// Runs the program with its output in `out`; its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TvremoteProgram, UsageForAnyOtherArgument) {
  const std::string out = kelutest::Root() + "/usage.out";
  for (std::vector<std::string> args : {std::vector<std::string>{"-x"}, {"-r", "extra"}, {"r"}}) {
    std::vector<std::string> argv = {TvremotePath()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(ExitCode(Spawn(argv, out)), 1) << args[0];
    EXPECT_EQ(kelutest::ReadFile(out), "Usage: " + TvremotePath() + " [-r]\n\t-r: Create the hardware remote\n");
  }
}

struct Seen {
  std::vector<TvRemoteEvent> events;
  int responses = 0, closes = 0;
};

ZelStatus OnMessage(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* seen = static_cast<Seen*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  if (type == kTvRemoteResponseId) seen->responses++;
  if (type == kTvRemoteEventId) {
    TvRemoteEvent e = *static_cast<TvRemoteEvent*>(message);
    e.vKeyDown = {0, nullptr};
    seen->events.push_back(e);
  }
  callouts->free(message, callouts->userData);
  return kZelOk;
}
void OnClose(TvBusSession*, void* userData) { static_cast<Seen*>(userData)->closes++; }

class Tvremote : public bustest::BusSwitcherTest {
 protected:
  void SetUp() override {
    BusSwitcherTest::SetUp();
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    ASSERT_EQ(ZelMempool::CreatePrivate("client", 1 << 22, nullptr, &pool_), kZelOk);
    ZelThread::SetCurrentPool(pool_);
    StartSwitcher();
    callouts_ = TvNewMarshalCalloutsWithLookup(pool_, &TvRemoteLookup, nullptr);
  }
  void TearDown() override {
    if (connection_) TvBusDisconnect(connection_);
    TvReleaseMarshalCallouts(callouts_);
    BusSwitcherTest::TearDown();
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }
  bool Pump(const std::function<bool()>& done, int ms = kelutest::kPatienceMs) {
    return kelutest::Eventually(
        [&] {
          ZelTime timeout(20 * 1000 * 1000LL);
          TvBusProcessOneEvent(connection_, &timeout);
          return done();
        },
        ms);
  }
  // Grabs the keys on a session the program serves; a session opened before
  // it registered is refused and opened again.
  TvBusSession* Grab(Seen* seen, std::vector<int32_t> keys) {
    TvBusSession* s = nullptr;
    bool served = kelutest::Eventually([&] {
      *seen = Seen();
      if (TvBusOpenSession(connection_, kTvRemoteProtocolId, kTvRemoteProtocolChecksum, &OnMessage, &OnClose, seen,
                           nullptr, &s) != kZelOk)
        return false;
      TvRemoteRequest r = {{static_cast<uint32_t>(keys.size()), keys.data()}};
      if (TvBusSendMessage(s, kTvRemoteRequestId, &r) != kZelOk) return false;
      Pump([&] { return seen->responses > 0 || seen->closes > 0; });
      if (seen->responses > 0) return true;
      if (!seen->closes) TvBusCloseSession(s);
      return false;
    });
    return served ? s : nullptr;
  }
  // A key event into the switcher, as the user interface's device posts it.
  void PostKey(int fd, uint16_t sub, TvKeyCode code) {
    EvtEvent e = MakeKeyEvent(sub, code, 0, kKeySourceRemote, ZelTime(0));
    uint8_t image[kEvtWireEventSize];
    e.Store(image);
    ASSERT_TRUE(switchertest::WriteAll(fd, image, sizeof image));
  }

  ZelMempool* pool_ = nullptr;
  TvMarshalCallouts* callouts_ = nullptr;
  TvBusConnection* connection_ = nullptr;
};

TEST_F(Tvremote, KeysFromTheSwitcherReachTheGrabber) {
  const std::string out = kelutest::Root() + "/tvremote.out";
  pid_t program = Spawn({TvremotePath()}, out);
  children_.push_back(program);
  ASSERT_EQ(TvBusConnect(callouts_, &connection_), kZelOk);
  Seen seen;
  TvBusSession* s = Grab(&seen, {TvRemoteBusKey(TVKEY_PLAY)});
  ASSERT_NE(s, nullptr) << kelutest::ReadFile(out);

  int fd = Connect();
  ASSERT_GE(fd, 0);
  EvtHandshake h;
  h.transport = EVT_TRANSPORT_EVENT;
  h.groupId = static_cast<uint32_t>(getpid());
  ASSERT_TRUE(switchertest::SendHandshake(fd, h));
  // The program's subscription may still be on its way: press again until
  // the press arrives (a press of a key down changes nothing).
  ASSERT_TRUE(kelutest::Eventually([&] {
    PostKey(fd, kKeyPress, TVKEY_PLAY);
    return Pump([&] { return !seen.events.empty(); }, 200);
  })) << kelutest::ReadFile(out);
  EXPECT_EQ(seen.events[0].keyCode, 28);
  EXPECT_EQ(seen.events[0].fKeyPress, 1u);
  EXPECT_EQ(seen.events[0].source, 1);
  size_t presses = seen.events.size();
  PostKey(fd, kKeyRelease, TVKEY_PLAY);
  ASSERT_TRUE(Pump([&] { return seen.events.size() > presses; }));
  EXPECT_EQ(seen.events.back().fKeyPress, 0u);
  EXPECT_EQ(seen.events.back().nRepeat, 0);
  // A key nobody holds is said on standard error.
  PostKey(fd, kKeyPress, TVKEY_PAUSE);
  EXPECT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile(out).find("Event not sent! (s=") != std::string::npos;
  })) << kelutest::ReadFile(out);
  TvBusCloseSession(s);
}

// kelukey --grab takes PLAY and UP from the program and prints what the
// switcher's key events become: press, repeats with their count, release.
TEST_F(Tvremote, KelukeyGrabPrintsTheEventsOfItsKeys) {
  const std::string out = kelutest::Root() + "/tvremote.out";
  const std::string grabbed = kelutest::Root() + "/grab.out";
  children_.push_back(Spawn({TvremotePath()}, out));
  children_.push_back(Spawn({KelukeyPath(), "--grab", "PLAY", "up"}, grabbed));
  ASSERT_TRUE(kelutest::Eventually([&] { return kelutest::ReadFile(grabbed).find("\n") != std::string::npos; }))
      << kelutest::ReadFile(out);
  ASSERT_EQ(kelutest::ReadFile(grabbed), "Granted: PLAY UP\n");

  int fd = Connect();
  ASSERT_GE(fd, 0);
  EvtHandshake h;
  h.transport = EVT_TRANSPORT_EVENT;
  h.groupId = static_cast<uint32_t>(getpid());
  ASSERT_TRUE(switchertest::SendHandshake(fd, h));
  // The program's subscription may still be on its way: press until the
  // first press shows.
  ASSERT_TRUE(kelutest::Eventually([&] {
    PostKey(fd, kKeyPress, TVKEY_PLAY);
    return kelutest::Eventually([&] { return kelutest::ReadFile(grabbed).find("press PLAY\n") != std::string::npos; },
                                200);
  })) << kelutest::ReadFile(out);
  PostKey(fd, kKeyRelease, TVKEY_PLAY);
  PostKey(fd, kKeyPress, TVKEY_PAUSE);  // not grabbed: never printed
  PostKey(fd, kKeyPress, TVKEY_UP);
  PostKey(fd, kKeyRepeat, TVKEY_UP);
  PostKey(fd, kKeyRepeat, TVKEY_UP);
  PostKey(fd, kKeyRelease, TVKEY_UP);
  const std::string tail = "release PLAY\npress UP\nrepeat UP 1\nrepeat UP 2\nrelease UP\n";
  ASSERT_TRUE(kelutest::Eventually([&] {
    std::string text = kelutest::ReadFile(grabbed);
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  })) << kelutest::ReadFile(grabbed);
  std::string text = kelutest::ReadFile(grabbed);
  EXPECT_EQ(text.find("PAUSE"), std::string::npos);
  // Only presses of PLAY before the tail.
  std::string head = text.substr(0, text.size() - tail.size());
  EXPECT_EQ(head.compare(0, 17, "Granted: PLAY UP\n"), 0);
  for (size_t at = 17; at < head.size(); at += 11) EXPECT_EQ(head.compare(at, 11, "press PLAY\n"), 0) << head;
}

// With -r the program reads the front panel's micro itself: a key the
// micro sends reaches the client that grabbed it, pressed, held and let go.
TEST_F(Tvremote, TheHardwareRemotesKeysReachTheGrabber) {
  unsetenv("KELU_REMOTE");  // the micro
  unsetenv("REMOTE_DEVICE");
  pid_t micro = KeluFrontPanelStart();
  ASSERT_GT(micro, 0);
  const std::string out = kelutest::Root() + "/tvremote-r.out";
  const std::string grabbed = kelutest::Root() + "/grab-r.out";
  children_.push_back(Spawn({TvremotePath(), "-r"}, out));
  children_.push_back(Spawn({KelukeyPath(), "--grab", "UP"}, grabbed));
  ASSERT_TRUE(kelutest::Eventually([&] { return kelutest::ReadFile(grabbed) == "Granted: UP\n"; }))
      << kelutest::ReadFile(grabbed) << kelutest::ReadFile(out);
  // A key the micro sends before the device opened its line is flushed by
  // the open: wait until the device has asked the micro's version.
  ASSERT_TRUE(kelutest::Eventually([&] {
    std::string status = KeluFrontPanelControl("status");
    size_t at = status.find("versions=");
    return at != std::string::npos && std::atoi(status.c_str() + at + 9) > 0;
  })) << kelutest::ReadFile(out);
  pid_t press = Spawn({KelukeyPath(), "UP:1500"}, kelutest::Root() + "/press.out");
  EXPECT_EQ(ExitCode(press), 0) << kelutest::ReadFile(kelutest::Root() + "/press.out");
  ASSERT_TRUE(kelutest::Eventually([&] {
    return kelutest::ReadFile(grabbed).find("release UP\n") != std::string::npos;
  })) << kelutest::ReadFile(grabbed) << kelutest::ReadFile(out);
  const std::string text = kelutest::ReadFile(grabbed);
  EXPECT_TRUE(text.starts_with("Granted: UP\npress UP\n")) << text;
  EXPECT_NE(text.find("repeat UP 1\n"), std::string::npos) << text;  // held past its repeat delay
  KeluFrontPanelStop(micro);
}

}  // namespace

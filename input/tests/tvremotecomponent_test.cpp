// The remote bus component: its key and source numbers, the keys-down list
// and repeat count of its events, and, in a server process of its own behind
// a real switcher, grants to real bus clients and events sent to the holder.
#include "input/tvremotecomponent.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/TvBusTransport.h"
#include "events/tests/tvbustest.h"
#include "events/tvidl.h"
#include "events/tvmarshalcallouts.h"
#include "input/userbussource.h"
#include "input/usersource.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// Checks the remote bus component at three depths: its number mappings alone, the events it builds
// without a bus, and its grants and deliveries over one. For the last, RemoteBus forks a process
// that registers the component and serves it, while the test stays the bus client and drives key
// events through a pair of pipes. Each command is answered before the next is sent, so the order
// of keys is fixed; bus messages arrive on their own and have to be pumped for. SourceBus repeats
// this with a UserBusSource in the forked process, and a final test compares the component's type
// descriptions with the type files.
TEST(TvRemoteNumbers, BusKeysAndSources) {
  int32_t numbered = 0;
  // Starts below and ends above the numbered codes, so a stray number just outside the range would
  // change the count.
  for (TvKeyCode c = -1; c <= 200; c++) numbered += TvRemoteBusKey(c) != kTvRemoteNoBusKey;
  EXPECT_EQ(numbered, kTvRemoteBusKeyCount);
  // The rows sit on the edges of the gaps. Codes up to 38 keep their number, 42 to 51 move down by
  // 3, 60 to 134 and 160 to 175 keep theirs: 39 + 10 + 75 + 16 = 140 numbers.
  struct Case {
    TvKeyCode code;
    int32_t bus;
  } cases[] = {
      {TVKEY_UP, 0}, {38, 38}, {39, -1}, {40, -1}, {41, -1}, {42, 39}, {TVKEY_MUTE, 46}, {51, 48},
      {52, -1}, {59, -1}, {60, 60}, {134, 134}, {135, -1}, {159, -1}, {160, 160}, {175, 175},
      {176, -1}, {-1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TvRemoteBusKey(c.code), c.bus) << c.code;
    // The way back exists only for numbered keys, since many codes share -1.
    if (c.bus >= 0) {
      EXPECT_EQ(TvRemoteKeyOfBusKey(c.bus), c.code);
    }
  }
  EXPECT_EQ(TvRemoteBusKey(TVKEY_AUXBYPASS), kTvRemoteNoBusKey);
  int32_t known = 0;
  // Sources 1 and 4 both become bus source 1, so the mapping can't be reversed. An unknown source
  // gives 0 and clears the known flag.
  for (auto [source, bus, isKnown] : {std::tuple{1, 1, 1}, {4, 1, 1}, {2, 2, 1}, {3, 3, 1}, {0, 0, 0}, {5, 0, 0}}) {
    EXPECT_EQ(TvRemoteBusSource(source, &known), bus) << source;
    EXPECT_EQ(known, isKnown) << source;
  }
}

struct Pooled : ::testing::Test {
  ZelMempool* pool = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("remote", 1 << 22, nullptr, &pool), kZelOk);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    // The thread must let go of the pool before it is destroyed. Its destructor is called by hand
    // because the pool came from CreatePrivate, not from new.
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
};

using Events = Pooled;

TEST_F(Events, HeldKeyRepeatsAndItsRelease) {
  ref<TvRemoteComponent> c(new (pool) TvRemoteComponent());
  // The steps share one component, so keys down and the repeat count carry over. MUTE's press
  // still shows repeat 2, counted for UP, and only a release brings it to 0. A key without a bus
  // number fails with a status, yet its event is built, with -1 as the key and in the list.
  struct Step {
    uint16_t sub;
    TvKeyCode code;
    ZelStatus status;
    uint32_t press;
    int32_t repeat, bus;
    std::vector<int32_t> down;
  } steps[] = {
      {kKeyPress, TVKEY_UP, 0, 1, 0, 0, {0}},
      {kKeyRepeat, TVKEY_UP, 0, 1, 1, 0, {0}},
      {kKeyRepeat, TVKEY_UP, 0, 1, 2, 0, {0}},
      {kKeyPress, TVKEY_MUTE, 0, 1, 2, 46, {0, 46}},
      {kKeyRelease, TVKEY_UP, 0, 0, 0, 0, {46}},
      {kKeyRelease, TVKEY_MUTE, 0, 0, 0, 46, {}},
      {kKeyPress, TVKEY_AUXBYPASS, kTvRemoteNoBusNumber, 1, 0, -1, {-1}},
  };
  for (const Step& s : steps) {
    TvRemoteEvent* e = nullptr;
    EXPECT_EQ(c->BuildEvent(s.sub, s.code, 0, kKeySourceRemote, &e), s.status) << s.code;
    // An event comes back on the failing step too, so each turn of the loop has one to free.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->source, 1);
    EXPECT_EQ(e->fKeyPress, s.press);
    EXPECT_EQ(e->nRepeat, s.repeat) << s.code << " sub " << s.sub;
    EXPECT_EQ(e->keyCode, s.bus);
    // The list is in the order of the presses, and a release takes out its own key only: {0, 46}
    // becomes {46}.
    EXPECT_EQ(std::vector<int32_t>(e->vKeyDown.elements, e->vKeyDown.elements + e->vKeyDown.count), s.down);
    // Nobody holds anything on a component without clients.
    if (s.status == 0) {
      EXPECT_EQ(c->SendEvent(e), kTvRemoteNotHeld);
    }
    c->FreeEvent(e);
  }
  // A terminal's keys travel as the remote's; an unknown source is said.
  TvRemoteEvent* e = nullptr;
  ASSERT_EQ(c->BuildEvent(kKeyPress, TVKEY_PLAY, 0, kKeySourceTerminal, &e), 0);
  EXPECT_EQ(e->source, 1);
  c->FreeEvent(e);
  testing::internal::CaptureStderr();
  // An unknown source does not stop the event: the status is 0 and only the message tells.
  ASSERT_EQ(c->BuildEvent(kKeyPress, TVKEY_PLAY, 0, 9, &e), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown remote source: 0x9\n");
  c->FreeEvent(e);
}

// --- over the bus ---

// Commands from the test to the component's process, and its answers.
enum : int32_t { kOpQuit = 0, kOpKey = 1, kOpOwners = 2 };
// Sent through the pipe as raw bytes. Both ends are the same program on either side of a fork, so
// the layout agrees; keep pointers out of it.
struct Command {
  int32_t op, sub, code, source;
};
// The first answer after the fork is no reply to a command: its build field carries the result of
// the start-up.
struct Answer {
  int32_t build, send, busKey, owners;
};

struct Received {
  std::vector<TvRemoteResponse> responses;
  // The keys of each response, copied. Read them here and not through the stored responses, whose
  // element pointers belong to messages already freed.
  std::vector<std::vector<int32_t>> granted;
  struct Event {
    int32_t source, press, repeat, key;
    std::vector<int32_t> down;
  };
  std::vector<Event> events;
  int closes = 0;
};

ZelStatus ClientEvent(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* r = static_cast<Received*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  // The type is read from the payload first, because unmarshalling returns an untyped pointer that
  // has to be cast to match.
  uint32_t type = TvStreamTypeId(payload, length);
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  if (type == kTvRemoteResponseId) {
    auto* m = static_cast<TvRemoteResponse*>(message);
    r->responses.push_back(*m);
    r->granted.emplace_back(m->vGrantedKey.elements, m->vGrantedKey.elements + m->vGrantedKey.count);
  } else if (type == kTvRemoteEventId) {
    auto* m = static_cast<TvRemoteEvent*>(message);
    r->events.push_back({m->source, static_cast<int32_t>(m->fKeyPress), m->nRepeat, m->keyCode,
                         std::vector<int32_t>(m->vKeyDown.elements, m->vKeyDown.elements + m->vKeyDown.count)});
  }
  // The message came from these callouts and goes back to them; whatever the test keeps has to be
  // copied before this.
  callouts->free(message, callouts->userData);
  return kZelOk;
}

void ClientClosed(TvBusSession*, void* userData) { static_cast<Received*>(userData)->closes++; }

// The component's process serves a UserBusSource instead of a bare
// component: keys go in as the device loop gives them.
bool gServeSource = false;

class RemoteBus : public bustest::BusSwitcherTest {
 protected:
  void SetUp() override {
    BusSwitcherTest::SetUp();
    // A component process that died fails the test instead of ending it.
    signal(SIGPIPE, SIG_IGN);
    // Set before the component is forked, so that its process inherits the key.
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    ASSERT_EQ(ZelMempool::CreatePrivate("client", 1 << 22, nullptr, &pool_), kZelOk);
    ZelThread::SetCurrentPool(pool_);
    // The order matters: the component registers with the switcher, and StartComponent returns
    // only once that is done, so a session opened by the client finds it served.
    StartSwitcher();
    StartComponent();
    callouts_ = TvNewMarshalCalloutsWithLookup(pool_, &TvRemoteLookup, nullptr);
    ASSERT_EQ(TvBusConnect(callouts_, &connection_), kZelOk);
  }
  void TearDown() override {
    if (toServer_ >= 0) {
      Command quit = {kOpQuit, 0, 0, 0};
      (void)!write(toServer_, &quit, sizeof quit);
      close(toServer_);
    }
    if (fromServer_ >= 0) close(fromServer_);
    // The connection uses the callouts and the switcher, so it is closed before either goes.
    if (connection_) TvBusDisconnect(connection_);
    TvReleaseMarshalCallouts(callouts_);
    BusSwitcherTest::TearDown();
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }

  // The component's process: registers, then serves the bus and the test's
  // commands from one loop, as the user interface's thread would.
  void StartComponent() {
    // in carries commands to the component, out carries its answers.
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    // Empties the stdio buffers so that the child does not inherit text it could print a second
    // time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      // The child has its own process group, so a signal to the test's group misses it; this makes
      // the kernel kill it when its parent dies.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      // Each side closes the ends it does not use. Had the child kept in[1], its read would never
      // see the end of the commands when the test closes its end.
      close(in[1]);
      close(out[0]);
      _exit(Serve(in[0], out[1]));
    }
    children_.push_back(pid);
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    fromServer_ = out[0];
    Answer ready;
    // Blocks until the component is registered. If the child exits early the pipe ends, read
    // returns 0 and the test fails here instead of hanging.
    ASSERT_EQ(read(fromServer_, &ready, sizeof ready), static_cast<ssize_t>(sizeof ready));
    ASSERT_EQ(ready.build, 0) << std::hex << ready.build;
  }
  // The result becomes the process's exit code; 30 to 34 each name the step that failed.
  static int Serve(int commands, int answers) {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("component", 1 << 22, nullptr, &pool) != kZelOk) return 30;
    ZelThread::CreateMainThread(pool, "remotebus");
    ZelThread::SetCurrentPool(pool);
    if (gServeSource) return ServeSource(pool, commands, answers);
    ref<TvRemoteComponent> c(new (pool) TvRemoteComponent());
    Answer ready = {c->Register(), 0, 0, 0};
    if (write(answers, &ready, sizeof ready) != sizeof ready || ready.build != kZelOk) return 31;
    for (;;) {
      // Waits without a timeout on both the bus and the command pipe, so neither can starve the
      // other while the process is idle.
      pollfd p[2] = {{c->GetFd(), POLLIN, 0}, {commands, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) return 32;
      if (p[0].revents) {
        ZelStatus s = c->ProcessOneEvent();
        // Only a lost bus socket ends the process; other statuses, such as one client's failure,
        // leave it serving.
        if (s == errTvBusSocket) return 33;
      }
      if (!p[1].revents) continue;
      Command cmd;
      // A closed pipe counts as quit, so the process also ends when the test goes away without
      // sending one.
      if (read(commands, &cmd, sizeof cmd) != sizeof cmd || cmd.op == kOpQuit) return 0;
      // The owner count is filled in for every command, which is why kOpOwners has no branch of
      // its own.
      Answer a = {0, 0, 0, c->ownersM.Count()};
      if (cmd.op == kOpKey) {
        TvRemoteEvent* e = nullptr;
        a.build = c->BuildEvent(static_cast<uint16_t>(cmd.sub), cmd.code, 0, cmd.source, &e);
        a.busKey = e->keyCode;
        // An event that failed to build is not sent; -1 marks that, apart from the statuses
        // SendEvent gives.
        a.send = a.build == kZelOk ? c->SendEvent(e) : -1;
        c->FreeEvent(e);
        a.owners = c->ownersM.Count();
      }
      if (write(answers, &a, sizeof a) != sizeof a) return 34;
    }
  }
  static int ServeSource(ZelMempool* pool, int commands, int answers) {
    ref<UserBusSource> source(new (pool) UserBusSource());
    // The source has no status to return for its registration, so a descriptor to poll is taken as
    // the sign that it is up.
    Answer ready = {source->GetInputFd() >= 0 ? 0 : -1, 0, 0, 0};
    if (write(answers, &ready, sizeof ready) != sizeof ready || ready.build != kZelOk) return 31;
    for (;;) {
      pollfd p[2] = {{source->GetInputFd(), POLLIN, 0}, {commands, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) return 32;
      if (p[0].revents) source->ProcessInput();
      if (!p[1].revents) continue;
      Command cmd;
      if (read(commands, &cmd, sizeof cmd) != sizeof cmd || cmd.op == kOpQuit) return 0;
      if (cmd.sub == kKeyPress) source->KeyDown(cmd.code, cmd.source, 0);
      if (cmd.sub == kKeyRelease) source->KeyUp(cmd.code, cmd.source, 0);
      // A repeat names no key: the source repeats the one it holds, so the command's code is
      // ignored here.
      if (cmd.sub == kKeyRepeat) source->KeyRepeat();
      // The source's last status takes the place of send, so tests read Key().send in both modes.
      // The build and busKey fields are 0 here and tell nothing.
      Answer a = {0, source->LastStatus(), 0, source->componentM->ownersM.Count()};
      if (write(answers, &a, sizeof a) != sizeof a) return 34;
    }
  }
  // One round trip: when it returns, the component has dealt with the key. An answer left at -1
  // means that nothing was read.
  Answer Key(uint16_t sub, TvKeyCode code, int32_t source = kKeySourceRemote) {
    Command cmd = {kOpKey, sub, code, source};
    Answer a = {-1, -1, -1, -1};
    EXPECT_EQ(write(toServer_, &cmd, sizeof cmd), static_cast<ssize_t>(sizeof cmd));
    EXPECT_EQ(read(fromServer_, &a, sizeof a), static_cast<ssize_t>(sizeof a));
    return a;
  }
  int32_t Owners() {
    Command cmd = {kOpOwners, 0, 0, 0};
    Answer a = {-1, -1, -1, -1};
    EXPECT_EQ(write(toServer_, &cmd, sizeof cmd), static_cast<ssize_t>(sizeof cmd));
    EXPECT_EQ(read(fromServer_, &a, sizeof a), static_cast<ssize_t>(sizeof a));
    return a.owners;
  }

  // r is handed to the callbacks and must outlive the session. Success here only means that the
  // open was sent off; a refusal would show later as a close.
  TvBusSession* Open(Received* r) {
    TvBusSession* s = nullptr;
    EXPECT_EQ(TvBusOpenSession(connection_, kTvRemoteProtocolId, kTvRemoteProtocolChecksum, &ClientEvent,
                               &ClientClosed, r, nullptr, &s),
              kZelOk);
    return s;
  }
  bool Pump(const std::function<bool()>& done) {
    return kelutest::Eventually([&] {
      // Waits at most 20 ms a turn, so the condition is checked again even when no message comes.
      ZelTime timeout(20 * 1000 * 1000LL);
      ZelStatus s = TvBusProcessOneEvent(connection_, &timeout);
      // A timeout is a normal turn. Any other status fails the test but lets the wait go on.
      if (s != kZelOk && s != errTvBusTimeout) ADD_FAILURE() << std::hex << s;
      return done();
    });
  }
  // Sends a request and waits for its response; the granted keys.
  std::vector<int32_t> Request(TvBusSession* s, Received* r, std::vector<int32_t> keys, uint32_t* granted) {
    // Sessions are asked more than once, so a new response is told by the count growing, not by
    // there being one.
    size_t before = r->responses.size();
    TvRemoteRequest request = {{static_cast<uint32_t>(keys.size()), keys.data()}};
    EXPECT_EQ(TvBusSendMessage(s, kTvRemoteRequestId, &request), kZelOk);
    // A close ends the wait early; the second check then tells a closed session from an answered
    // one.
    if (!Pump([&] { return r->responses.size() > before || r->closes > 0; }) || r->responses.size() == before) {
      ADD_FAILURE() << "no response";
      return {};
    }
    *granted = r->responses.back().fRequestGranted;
    return r->granted.back();
  }

  ZelMempool* pool_ = nullptr;
  TvMarshalCallouts* callouts_ = nullptr;
  TvBusConnection* connection_ = nullptr;
  int toServer_ = -1, fromServer_ = -1;
};

using Keys = std::vector<int32_t>;

TEST_F(RemoteBus, GrantsArePartialAndANewRequestDropsTheOld) {
  Received a, b;
  TvBusSession* sa = Open(&a);
  TvBusSession* sb = Open(&b);
  uint32_t all = 9;
  EXPECT_EQ(Request(sa, &a, {TVKEY_PLAY, TVKEY_PAUSE}, &all), (Keys{28, 29}));
  EXPECT_EQ(all, 1u);
  // A still holds PAUSE, so B gets RECORD alone, and the flag is 0 because not all it asked for
  // was granted.
  EXPECT_EQ(Request(sb, &b, {TVKEY_PAUSE, TVKEY_RECORD}, &all), (Keys{TVKEY_RECORD}));
  EXPECT_EQ(all, 0u);
  // A shrinks to PLAY; B's next request gets PAUSE as well (and keeps RECORD
  // only because it asks again).
  EXPECT_EQ(Request(sa, &a, {TVKEY_PLAY}, &all), (Keys{28}));
  EXPECT_EQ(all, 1u);
  EXPECT_EQ(Request(sb, &b, {TVKEY_PAUSE}, &all), (Keys{29}));
  EXPECT_EQ(all, 1u);
  // B's last request named PAUSE only, which gave up RECORD. The release after it takes the key
  // off the keys-down list again.
  EXPECT_EQ(Key(kKeyPress, TVKEY_RECORD).send, kTvRemoteNotHeld);
  EXPECT_EQ(Key(kKeyRelease, TVKEY_RECORD).send, kTvRemoteNotHeld);

  // Closing a session frees its keys at once.
  TvBusCloseSession(sa);
  Received c;
  TvBusSession* sc = Open(&c);
  // PLAY came free with A's session, while B still holds PAUSE: one key of two, so the flag is 0.
  EXPECT_EQ(Request(sc, &c, {TVKEY_PLAY, TVKEY_PAUSE}, &all), (Keys{28}));
  EXPECT_EQ(all, 0u);
  TvBusCloseSession(sb);
  TvBusCloseSession(sc);
}

TEST_F(RemoteBus, EventsGoToTheHolderOnly) {
  Received a, b;
  TvBusSession* sa = Open(&a);
  TvBusSession* sb = Open(&b);
  uint32_t all = 0;
  ASSERT_EQ(Request(sa, &a, {TVKEY_UP}, &all), (Keys{0}));
  // Requests carry bus numbers, and MUTE's is 46, not its key code. PLAY or PAUSE can be passed as
  // they are because their two numbers agree.
  ASSERT_EQ(Request(sb, &b, {TvRemoteBusKey(TVKEY_MUTE)}, &all), (Keys{46}));

  EXPECT_EQ(Key(kKeyPress, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyRepeat, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyRepeat, TVKEY_UP).send, 0);
  Answer mute = Key(kKeyPress, TVKEY_MUTE);
  EXPECT_EQ(mute.busKey, 46);
  EXPECT_EQ(mute.send, 0);
  EXPECT_EQ(Key(kKeyRelease, TVKEY_UP).send, 0);
  // Nobody holds PLAY: the screens take it.
  EXPECT_EQ(Key(kKeyPress, TVKEY_PLAY).send, kTvRemoteNotHeld);
  // No bus number: built, never sent.
  EXPECT_EQ(Key(kKeyPress, TVKEY_AUXBYPASS).build, kTvRemoteNoBusNumber);

  // The exact counts also show that PLAY and the key without a number reached neither client.
  ASSERT_TRUE(Pump([&] { return a.events.size() == 4 && b.events.size() == 1; }));
  struct Want {
    int32_t press, repeat;
    // The last row is UP let go while MUTE is down, so A is told of 46, a key it does not hold.
    Keys down;
  } want[] = {{1, 0, {0}}, {1, 1, {0}}, {1, 2, {0}}, {0, 0, {46}}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(a.events[i].key, 0);
    EXPECT_EQ(a.events[i].source, 1);
    EXPECT_EQ(a.events[i].press, want[i].press) << i;
    EXPECT_EQ(a.events[i].repeat, want[i].repeat) << i;
    EXPECT_EQ(a.events[i].down, want[i].down) << i;
  }
  EXPECT_EQ(b.events[0].key, 46);
  // The list covers all keys down, whoever holds them: UP was pressed first and belongs to A.
  EXPECT_EQ(b.events[0].down, (Keys{0, 46}));
  TvBusCloseSession(sa);
  TvBusCloseSession(sb);
}

// Key numbers are the client's: only 0 to 175 are granted, and nothing else
// may size the owner table.
TEST_F(RemoteBus, OnlyBusKeyNumbersAreGranted) {
  Received a;
  TvBusSession* sa = Open(&a);
  uint32_t all = 9;
  // Numbers out of range are passed over one by one: 175 and PLAY are granted, in the order asked,
  // and the flag drops to 0.
  EXPECT_EQ(Request(sa, &a, {175, 176, 100000000, -5, TVKEY_PLAY}, &all), (Keys{175, 28}));
  EXPECT_EQ(all, 0u);
  EXPECT_LE(Owners(), kTvRemoteBusKeys);
  // The largest int32, where key + 1 would overflow. A request with nothing to grant still gets
  // its response, with an empty list.
  EXPECT_EQ(Request(sa, &a, {0x7FFFFFFF}, &all), Keys{});
  EXPECT_EQ(all, 0u);
  EXPECT_LE(Owners(), kTvRemoteBusKeys);
  TvBusCloseSession(sa);
}

class SourceBus : public RemoteBus {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, which forks: the child works on its copy of the flag and
    // would not see a later change.
    gServeSource = true;
    RemoteBus::SetUp();
  }
  void TearDown() override {
    RemoteBus::TearDown();
    // Later tests run in this same process and expect the bare component again.
    gServeSource = false;
  }
};

// The held key's repeats travel with their count; a key nobody holds and a
// key without a bus number go nowhere, and the source says which.
TEST_F(SourceBus, KeysOfTheDeviceLoopReachTheHolder) {
  Received a;
  TvBusSession* sa = Open(&a);
  uint32_t all = 0;
  ASSERT_EQ(Request(sa, &a, {TVKEY_UP}, &all), (Keys{0}));
  EXPECT_EQ(Key(kKeyPress, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyRepeat, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyRepeat, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyRelease, TVKEY_UP).send, 0);
  EXPECT_EQ(Key(kKeyPress, TVKEY_PLAY).send, kTvRemoteNotHeld);
  // In this mode the missing number shows in send; with the bare component it is the build status,
  // and send is -1.
  EXPECT_EQ(Key(kKeyPress, TVKEY_AUXBYPASS).send, kTvRemoteNoBusNumber);
  ASSERT_TRUE(Pump([&] { return a.events.size() == 4; }));
  struct Want {
    int32_t press, repeat;
    Keys down;
  } want[] = {{1, 0, {0}}, {1, 1, {0}}, {1, 2, {0}}, {0, 0, {}}};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(a.events[i].key, 0);
    EXPECT_EQ(a.events[i].press, want[i].press) << i;
    EXPECT_EQ(a.events[i].repeat, want[i].repeat) << i;
    EXPECT_EQ(a.events[i].down, want[i].down) << i;
  }
  TvBusCloseSession(sa);
}

}  // namespace

namespace {

// The type files in events/idl say what the component says of itself.
TEST_F(Pooled, TypeFilesMatchTheComponentsDescriptions) {
  setenv("TV_IDL_PATH", KELU_TV_IDL_DIR, 1);
  // The registry and the callouts need each other, so the registry starts without callouts and
  // gets them once they exist.
  ref<TvIdlRegistryZelImpl> registry(new (pool) TvIdlRegistryZelImpl(nullptr, nullptr));
  TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool, &TvIdlRegistryZelImpl::LookupCallout, registry.get());
  registry->SetCallouts(callouts);
  registry->SetSearchFiles(1);
  for (uint32_t id : {kTvRemoteRequestId, kTvRemoteResponseId, kTvRemoteEventId}) {
    uint32_t kind = 0, ownKind = 0;
    auto* file = static_cast<TvBusStruct*>(registry->GetDefinitionData(id, &kind));
    // The component's own description, found without registry or file, is what the file has to
    // match.
    auto* own = static_cast<TvBusStruct*>(TvRemoteLookup(nullptr, id, &ownKind));
    ASSERT_NE(file, nullptr) << std::hex << id;
    EXPECT_EQ(kind, ownKind);
    EXPECT_STREQ(file->name, own->name);
    EXPECT_EQ(file->checksum, own->checksum);
    // Checked before the loop, since the file's members are indexed by the component's count.
    ASSERT_EQ(file->vMember.count, own->vMember.count);
    for (uint32_t m = 0; m < own->vMember.count; m++) {
      EXPECT_STREQ(file->vMember.elements[m].name, own->vMember.elements[m].name);
      const auto& a = file->vMember.elements[m].vType;
      const auto& b = own->vMember.elements[m].vType;
      // A member's type is a list of words, so it is compared in full, length included.
      EXPECT_EQ(std::vector<uint32_t>(a.elements, a.elements + a.count),
                std::vector<uint32_t>(b.elements, b.elements + b.count))
          << own->vMember.elements[m].name;
    }
  }
  uint32_t kind = 0;
  auto* file = static_cast<TvBusProtocol*>(registry->GetDefinitionData(kTvRemoteProtocolId, &kind));
  auto* own = static_cast<TvBusProtocol*>(TvRemoteLookup(nullptr, kTvRemoteProtocolId, &kind));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(kind, kTvKindProtocol);
  EXPECT_EQ(file->checksum, 0x5BE3492Au);
  ASSERT_EQ(file->vState.count, own->vState.count);
  for (uint32_t s = 0; s < own->vState.count; s++) {
    EXPECT_STREQ(file->vState.elements[s].name, own->vState.elements[s].name);
    const auto& a = file->vState.elements[s].vTransition;
    const auto& b = own->vState.elements[s].vTransition;
    // As above, equal counts come first so that the transitions can be indexed together. Their
    // order counts as well.
    ASSERT_EQ(a.count, b.count);
    for (uint32_t t = 0; t < b.count; t++) {
      EXPECT_EQ(a.elements[t].direction, b.elements[t].direction);
      EXPECT_EQ(a.elements[t].idMessage, b.elements[t].idMessage);
      EXPECT_EQ(a.elements[t].nextState, b.elements[t].nextState);
    }
  }
  // The key enumeration has the 140 bus numbers under the keys' names.
  auto* keys = static_cast<TvBusEnum*>(registry->GetDefinitionData(kTvRemoteKeyEnumId, &kind));
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->vValue.count, static_cast<uint32_t>(kTvRemoteBusKeyCount));
  for (uint32_t i = 0; i < keys->vValue.count; i++) {
    // Goes from the file's number back to the key code, so both the number and its name are tested
    // for each entry.
    TvKeyCode code = TvRemoteKeyOfBusKey(keys->vValue.elements[i].value);
    EXPECT_STREQ(keys->vValue.elements[i].name, TvKeyEventToString(code));
  }
  // The enumeration lives in the type files alone; the component's lookup does not describe it.
  EXPECT_EQ(TvRemoteLookup(nullptr, kTvRemoteKeyEnumId, &kind), nullptr) << "only the four ids";
  // Drops the registry before the callouts it was given are released.
  registry = nullptr;
  TvReleaseMarshalCallouts(callouts);
}

}  // namespace

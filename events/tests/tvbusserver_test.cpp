// Bus services, server components and the single-event factory in real
// server processes, spoken to by a client in the test process through a real
// switcher (forked, as in evtswitcher_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "events/TvBusServerComponentZelImpl.h"
#include "events/TvBusTransport.h"
#include "events/evtswitcher.h"
#include "events/tvbushandler.h"
#include "events/tvbusservice.h"
#include "events/tvbussession.h"
#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "events/tvmarshalcallouts.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelsema.h"
#include "runtime/zeltask.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// --- the test protocols ---

constexpr uint32_t kProto = 0x7f0001;
constexpr uint32_t kProtoChecksum = 0xabcd0001;
constexpr uint32_t kOneShot = 0x7f0002;
constexpr uint32_t kOneShotChecksum = 0xabcd0002;
constexpr uint32_t kUndefined = 0x7f0099;
constexpr uint32_t kRequest = 0x7f0010;
constexpr uint32_t kReply = 0x7f0011;
constexpr uint32_t kHidden = 0x7f0012;
constexpr uint32_t kQuit = 0x7f0013;

struct Request {
  const char* text;
  uint32_t number;
};
struct Reply {
  const char* text;
  uint32_t count;      // messages the server session was given so far
  uint32_t prevState;  // the server session's state before the request
};
struct Hidden {
  int32_t x;
};

uint32_t dString[] = {kTvTypeString};
uint32_t dULong[] = {kTvTypeUnsignedLong};
uint32_t dLong[] = {kTvTypeLong};
TvBusStructMember mRequest[] = {{"text", {1, dString}}, {"number", {1, dULong}}};
TvBusStructMember mReply[] = {{"text", {1, dString}}, {"count", {1, dULong}}, {"prevState", {1, dULong}}};
TvBusStructMember mHidden[] = {{"x", {1, dLong}}};
TvBusStruct sRequest = {kRequest, "BsRequest", 0x5100, {2, mRequest}};
TvBusStruct sReply = {kReply, "BsReply", 0x5101, {3, mReply}};
TvBusStruct sHidden = {kHidden, "BsHidden", 0x5102, {1, mHidden}};
TvBusStruct sQuit = {kQuit, "BsQuit", 0x5103, {1, mHidden}};

// idle: a request asks, a hidden note moves to "hinted" without being
// delivered, the server may always reply; asked: the server replies.
TvBusProtocolTransition tIdle[] = {
    {2, kRequest, 1, 0}, {2, kHidden, 2, 1}, {2, kQuit, 0, 0}, {1, kReply, 0, 0}};
TvBusProtocolTransition tAsked[] = {{1, kReply, 0, 0}};
TvBusProtocolTransition tHinted[] = {{2, kRequest, 1, 0}};
TvBusProtocolState stProto[] = {{"idle", {4, tIdle}}, {"asked", {1, tAsked}}, {"hinted", {1, tHinted}}};
TvBusProtocol pProto = {kProto, "BsProtocol", kProtoChecksum, {3, stProto}};
// The same table under another id, for a component beside the services.
constexpr uint32_t kCompProto = 0x7f0003;
TvBusProtocol pComp = {kCompProto, "BsComponent", kProtoChecksum, {3, stProto}};

TvBusProtocolTransition tOneIdle[] = {{2, kRequest, 1, 0}};
TvBusProtocolTransition tOneAsked[] = {{1, kReply, 2, 0}};
TvBusProtocolState stOne[] = {{"idle", {1, tOneIdle}}, {"asked", {1, tOneAsked}}, {"done", {0, nullptr}}};
TvBusProtocol pOne = {kOneShot, "BsOneShot", kOneShotChecksum, {3, stOne}};

void* TestLookup(void*, uint32_t typeId, uint32_t* kind) {
  switch (typeId) {
    case kRequest: *kind = kTvKindStruct; return &sRequest;
    case kReply: *kind = kTvKindStruct; return &sReply;
    case kHidden: *kind = kTvKindStruct; return &sHidden;
    case kQuit: *kind = kTvKindStruct; return &sQuit;
    case kProto: *kind = kTvKindProtocol; return &pProto;
    case kOneShot: *kind = kTvKindProtocol; return &pOne;
    case kCompProto: *kind = kTvKindProtocol; return &pComp;
    default: return nullptr;
  }
}

// --- the server side (runs in the server process) ---

class TestSession : public TvBusServiceSessionZelImpl {
 public:
  using TvBusServiceSessionZelImpl::TvBusServiceSessionZelImpl;
  ZelStatus HandleMessage(uint32_t typeId, void* message) override {
    if (typeId != kRequest) return 0x180009;
    count++;
    auto* request = static_cast<Request*>(message);
    TvBusHandlerZelImpl* handler = nullptr;
    GetHandler(&handler);
    uint32_t prev = static_cast<uint32_t>(TvBusSessionGetPreviousState(GetBusSession()));
    std::string text = request->text;
    if (text == "twice") {
      Reply one = {"one", count, prev};
      Reply two = {"two", count, prev};
      handler->MarshalAndQueueLocked(this, kReply, &one);
      return handler->MarshalAndQueueLocked(this, kReply, &two);
    }
    std::string answer = "re:" + text;
    Reply reply = {answer.c_str(), count, prev};
    ZelStatus status = handler->MarshalAndQueueLocked(this, kReply, &reply);
    if (text == "close") handler->QueueCloseLocked(this);
    return status;
  }
  uint32_t count = 0;
};

class TestService : public TvBusServiceZelImpl {
 public:
  explicit TestService(uint32_t protocol) : protocolM(protocol) {}
  uint32_t ProtocolId() override { return protocolM; }
  uint32_t Checksum() override { return kProtoChecksum; }
  ZelStatus CreateSession(TvBusSessionZelImpl** out, TvBusSession* busSession) override {
    *out = static_cast<TvBusSessionZelImpl*>(ZelCore::Ref(new (Pool()) TestSession(this, busSession)));
    return kZelOk;
  }
  uint32_t protocolM;
};

// Runs in the task manager's thread.
void OneShotFunction(TvBusHandlerZelImpl* handler, TvBusSessionZelImpl* session, ZelMempool*, uint32_t,
                     void* message) {
  std::string answer = std::string("once:") + static_cast<Request*>(message)->text;
  Reply reply = {answer.c_str(), 1, 0};
  handler->GetLock()->Lock();
  handler->MarshalAndQueueLocked(session, kReply, &reply);
  handler->GetLock()->Unlock();
}

class TestHelper : public TvBusServicesHelper {
 public:
  TestHelper(bool withUndefined) : TvBusServicesHelper(kOwnerLocal0), undefinedM(withUndefined) {}
  int32_t AddServices(ZelMempool* pool) override {
    if (undefinedM) GetHandler()->AddService(ref<TestService>(new (pool) TestService(kUndefined)));
    GetHandler()->AddService(ref<TestService>(new (pool) TestService(kProto)));
    tasks = new (pool) ZelTaskManager(1);
    GetHandler()->AddService(ref<TvBusServiceZelImpl>(
        new (pool) TvBusSingleEventFactoryZelImpl(kOneShot, kOneShotChecksum, &OneShotFunction, 1, 20, tasks)));
    return 1;
  }
  int32_t RemoveServices(ZelMempool*) override {
    if (tasks) tasks->Stop();
    return 1;
  }
  bool undefinedM;
  ref<ZelTaskManager> tasks;
};

class TestComponent : public TvBusAutoServerComponentZelImpl {
 public:
  explicit TestComponent(uint32_t protocol = kProto)
      : TvBusAutoServerComponentZelImpl("TestComponent", protocol, kProtoChecksum) {}
  ZelStatus HandleMessage(ZelCore* client, uint32_t typeId, void* message) override {
    auto* session = static_cast<Session*>(client);
    TvMarshalCallouts* callouts = GetCallouts();
    ZelStatus status = kZelOk;
    if (typeId == kQuit) {
      status = 0x18000A;
    } else if (typeId == kRequest) {
      std::string answer = std::string("comp:") + static_cast<Request*>(message)->text;
      Reply reply = {answer.c_str(), ++count, 0};
      status = TvBusSendMessage(session->pBusSessionM, kReply, &reply);
    }
    callouts->free(message, callouts->userData);
    return status;
  }
  uint32_t count = 0;
};

// --- the client side (the test process) ---

struct Client {
  TvBusConnection* connection = nullptr;
  TvMarshalCallouts* callouts = nullptr;
};

struct ClientSession {
  TvBusSession* session = nullptr;
  std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>> replies;
  int closes = 0;
};

ZelStatus ClientEvent(TvBusSession* s, uint32_t length, void* payload, void* userData) {
  auto* cs = static_cast<ClientSession*>(userData);
  TvMarshalCallouts* callouts = TvBusConnectionGetCallouts(TvBusSessionGetConnection(s));
  void* message = nullptr;
  ZelStatus status = TvUnmarshal(callouts, payload, length, &message);
  if (status != kZelOk) return status;
  auto* reply = static_cast<Reply*>(message);
  cs->replies.push_back({reply->text, {reply->count, reply->prevState}});
  callouts->free(message, callouts->userData);
  return kZelOk;
}

void ClientClosed(TvBusSession*, void* userData) { static_cast<ClientSession*>(userData)->closes++; }

class BusServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    setenv("kelukeys", "false", 1);
    setenv("KELU_KEY", KeluDefaultKey("Test"), 1);
    unsetenv("TVBUS_SERVER");
    // Read by a process of its own: a thread allocating beside the forks
    // below can leave a child stuck on the allocator's lock.
    log_ = std::make_unique<logtest::LogCollector>();
    KeluMakeDirs(KeluTmpDir());
    ASSERT_EQ(ZelMempool::CreatePrivate("client", 1 << 22, nullptr, &pool_), kZelOk);
    ZelThread::SetCurrentPool(pool_);
    StartSwitcher();
  }
  void TearDown() override {
    if (client_.connection) TvBusDisconnect(client_.connection);
    TvReleaseMarshalCallouts(client_.callouts);
    for (pid_t p : children_) kill(-p, SIGKILL), kill(p, SIGKILL);
    for (pid_t p : children_) waitpid(p, nullptr, 0);
    log_->Stop();
    if (HasFailure()) log_->Print();
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }

  // Forks a child in a process group of its own; `body` gives the exit status.
  pid_t Fork(std::function<int()> body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      setpgid(0, 0);
      ZelThread::SetCurrentGroupId(getpid());
      _exit(body());
    }
    setpgid(pid, pid);
    children_.push_back(pid);
    return pid;
  }

  void StartSwitcher() {
    // The socket file is there before it listens: the switcher says when
    // its start is over.
    int ready[2];
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    pid_t pid = Fork([ready] {
      close(ready[0]);
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("switcher", 0x200000, nullptr, &pool) != kZelOk) return 20;
      ZelThread::SetCurrentPool(pool);
      auto* s = new (pool) EvtSwitcher(pool, 0);
      ref<EvtSwitcher> held = s;
      if (s->Start() != 0) return 21;
      if (write(ready[1], "r", 1) != 1) return 22;
      close(ready[1]);
      s->Loop();
      return 0;
    });
    close(ready[1]);
    pollfd p = {ready[0], POLLIN, 0};
    char c = 0;
    bool started = poll(&p, 1, kelutest::kPatienceMs) == 1 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    ASSERT_TRUE(started) << "the switcher did not start";
    std::string path = KeluTmpDir() + "/S_EventSwitcherSocket" + std::to_string(pid);
    ASSERT_EQ(access(path.c_str(), F_OK), 0) << path;
  }

  // The helper's process: serves until a byte arrives on the pipe, then
  // stops its services and exits 0. Its standard output goes to `out`.
  pid_t StartServer(bool withUndefined, int* stopFd, const std::string& out) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    pid_t pid = Fork([&, p]() -> int {
      close(p[1]);
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      ZelMempool* pool = nullptr;
      if (ZelMempool::CreatePrivate("server", 1 << 22, nullptr, &pool) != kZelOk) return 30;
      ZelThread* main = ZelThread::CreateMainThread(pool, "busserver");
      ZelThread::SetCurrentPool(pool);
      ref<TestHelper> helper = new (pool) TestHelper(withUndefined);
      ZelStatus status = helper->StartServices(pool, &TestLookup);
      // The stop byte, or the end of the pipe when the test is gone: stop
      // either way so that no thread of ours outlives this process.
      char c;
      ssize_t got = read(p[0], &c, 1);
      helper->StopServices(pool);
      helper = nullptr;
      // The handler's thread shares the pool: whatever way it ended, it
      // left nothing behind.
      ZelCore::Unref(main);
      ZelThread::SetCurrent(nullptr);
      if (pool->ReportLeaks(0) != 1) return 33;
      if (got != 1) return 31;
      return status == kZelOk ? 0 : 32;
    });
    close(p[0]);
    *stopFd = p[1];
    return pid;
  }

  void Connect() {
    client_.callouts = TvNewMarshalCalloutsWithLookup(pool_, &TestLookup, nullptr);
    ASSERT_EQ(TvBusConnect(client_.callouts, &client_.connection), kZelOk);
  }

  void Open(ClientSession* cs, uint32_t protocol, uint32_t checksum) {
    ASSERT_EQ(TvBusOpenSession(client_.connection, protocol, checksum, &ClientEvent, &ClientClosed, cs, nullptr,
                               &cs->session),
              kZelOk);
  }

  // Processes messages until `done` holds; false when the patience ran out.
  bool Pump(std::function<bool()> done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    while (!done() && std::chrono::steady_clock::now() < end) {
      ZelTime timeout(50 * 1000 * 1000LL);
      ZelStatus status = TvBusProcessOneEvent(client_.connection, &timeout);
      if (status != kZelOk && status != errTvBusTimeout) ADD_FAILURE() << std::hex << status;
    }
    return done();
  }

  ZelStatus SendRequest(ClientSession* cs, const char* text) {
    Request r = {text, 7};
    return TvBusSendMessage(cs->session, kRequest, &r);
  }

  // A first request that the switcher may refuse (kind 3) while the server
  // is still registering: retried on a fresh session.
  void OpenServed(ClientSession* cs, uint32_t protocol, uint32_t checksum, const char* text) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    while (std::chrono::steady_clock::now() < end) {
      *cs = ClientSession();
      Open(cs, protocol, checksum);
      ASSERT_EQ(SendRequest(cs, text), kZelOk);
      ASSERT_TRUE(Pump([&] { return !cs->replies.empty() || cs->closes > 0; }));
      if (!cs->replies.empty()) return;
      TvBusCloseSession(cs->session);
      usleep(50000);
    }
    FAIL() << "protocol never served";
  }

  bool LogHas(const std::string& text) { return log_->Saw(text); }

  int WaitExit(pid_t pid) {
    int status = 0;
    if (!kelutest::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; })) return -2;
    children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ZelMempool* pool_ = nullptr;
  Client client_;
  std::vector<pid_t> children_;
  std::unique_ptr<logtest::LogCollector> log_;
};

TEST_F(BusServerTest, ServiceRepliesAndFollowsTheStates) {
  int stopFd = -1;
  std::string out = kelutest::Root() + "/server.out";
  pid_t server = StartServer(false, &stopFd, out);
  Connect();
  ClientSession cs;
  OpenServed(&cs, kProto, kProtoChecksum, "hello");
  ASSERT_EQ(cs.replies.size(), 1u);
  EXPECT_EQ(cs.replies[0].first, "re:hello");
  EXPECT_EQ(cs.replies[0].second.first, 1u);   // the first message made the session
  EXPECT_EQ(cs.replies[0].second.second, 0u);  // from idle
  EXPECT_EQ(TvBusSessionGetCurrentState(cs.session), 0);

  // Not allowed in idle: a reply from the client. Refused, nothing sent.
  Reply wrong = {"x", 0, 0};
  EXPECT_EQ(TvBusSendMessage(cs.session, kReply, &wrong), 0x18000D);
  EXPECT_EQ(TvBusSessionGetCurrentState(cs.session), 0);
  // Asked: a second request before the reply is refused as well.
  ASSERT_EQ(SendRequest(&cs, "two"), kZelOk);
  EXPECT_EQ(SendRequest(&cs, "refused"), 0x18000D);
  ASSERT_TRUE(Pump([&] { return cs.replies.size() == 2; }));
  EXPECT_EQ(cs.replies[1].first, "re:two");
  EXPECT_EQ(cs.replies[1].second.first, 2u);  // the refused one never arrived

  // A hidden note advances both ends (idle -> hinted) and is not delivered.
  Hidden note = {5};
  ASSERT_EQ(TvBusSendMessage(cs.session, kHidden, &note), kZelOk);
  EXPECT_EQ(TvBusSessionGetCurrentState(cs.session), 2);
  ASSERT_EQ(SendRequest(&cs, "after"), kZelOk);
  ASSERT_TRUE(Pump([&] { return cs.replies.size() == 3; }));
  EXPECT_EQ(cs.replies[2].first, "re:after");
  EXPECT_EQ(cs.replies[2].second.first, 3u);   // the note was not delivered
  EXPECT_EQ(cs.replies[2].second.second, 2u);  // but the server was in hinted

  // Two replies queued in one HandleMessage leave in order.
  ASSERT_EQ(SendRequest(&cs, "twice"), kZelOk);
  ASSERT_TRUE(Pump([&] { return cs.replies.size() == 5; }));
  EXPECT_EQ(cs.replies[3].first, "one");
  EXPECT_EQ(cs.replies[4].first, "two");

  // A second session is a separate server session.
  ClientSession other;
  Open(&other, kProto, kProtoChecksum);
  ASSERT_EQ(SendRequest(&other, "b"), kZelOk);
  ASSERT_TRUE(Pump([&] { return other.replies.size() == 1; }));
  EXPECT_EQ(other.replies[0].second.first, 1u);
  TvBusCloseSession(other.session);

  // Stopping the services closes the open session (kind 1) first.
  ASSERT_EQ(write(stopFd, "s", 1), 1);
  ASSERT_TRUE(Pump([&] { return cs.closes == 1; }));
  EXPECT_EQ(TvBusSessionGetState(cs.session), TvBusSession::kClosedByPeer);
  EXPECT_EQ(SendRequest(&cs, "late"), 0x18000B);
  TvBusCloseSession(cs.session);
  EXPECT_EQ(WaitExit(server), 0);
  EXPECT_EQ(kelutest::ReadFile(out), "Bus services started.\n");
  close(stopFd);
}

TEST_F(BusServerTest, ServerCloseAndSingleEvent) {
  int stopFd = -1;
  pid_t server = StartServer(false, &stopFd, kelutest::Root() + "/server.out");
  Connect();
  // The server replies and closes: the reply, then kind 1, the close function once.
  ClientSession cs;
  OpenServed(&cs, kProto, kProtoChecksum, "close");
  ASSERT_TRUE(Pump([&] { return cs.closes == 1; }));
  EXPECT_EQ(cs.replies.size(), 1u);
  EXPECT_EQ(cs.replies[0].first, "re:close");
  EXPECT_EQ(TvBusSessionGetState(cs.session), TvBusSession::kClosedByPeer);
  TvBusCloseSession(cs.session);  // destroys the client record

  // One message per session, handed to a task, answered, then closed.
  ClientSession one;
  Open(&one, kOneShot, kOneShotChecksum);
  ASSERT_EQ(SendRequest(&one, "shot"), kZelOk);
  ASSERT_TRUE(Pump([&] { return one.closes == 1; }));
  ASSERT_EQ(one.replies.size(), 1u);
  EXPECT_EQ(one.replies[0].first, "once:shot");
  TvBusCloseSession(one.session);

  ASSERT_EQ(write(stopFd, "s", 1), 1);
  EXPECT_EQ(WaitExit(server), 0);
  close(stopFd);
}

TEST_F(BusServerTest, UndefinedProtocolEndsTheHandlerAtRegistration) {
  int stopFd = -1;
  std::string out = kelutest::Root() + "/server.out";
  pid_t server = StartServer(true, &stopFd, out);
  EXPECT_TRUE(LogHas("Failed to register service: protocol 0x7f0099"));
  Connect();
  // The later service was never registered: the switcher answers kind 3.
  ClientSession cs;
  Open(&cs, kProto, kProtoChecksum);
  ASSERT_EQ(SendRequest(&cs, "anyone"), kZelOk);
  ASSERT_TRUE(Pump([&] { return cs.closes == 1; }));
  EXPECT_TRUE(cs.replies.empty());
  TvBusCloseSession(cs.session);
  ASSERT_EQ(write(stopFd, "s", 1), 1);
  EXPECT_EQ(WaitExit(server), 0);
  // The thread had started, so the helper reports success.
  EXPECT_EQ(kelutest::ReadFile(out), "Bus services started.\n");
  close(stopFd);
}

TEST_F(BusServerTest, ServerComponentRunsItsOwnLoop) {
  pid_t server = Fork([]() -> int {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("component", 1 << 22, nullptr, &pool) != kZelOk) return 40;
    ZelThread::SetCurrentPool(pool);
    ref<TestComponent> c = new (pool) TestComponent;
    if (c->Stop() != 0x180008) return 41;  // stopped at first
    ZelStatus status = c->Run(&TestLookup, nullptr);
    if (c->Status() != 0x180008 || c->Stop() != 0x180008) return 42;
    // Every session record and client that held the component is gone.
    if (c->RefCount() != 1) return 44;
    return status == 0x18000A ? 10 : 43;
  });
  Connect();
  ClientSession cs;
  OpenServed(&cs, kProto, kProtoChecksum, "a");
  EXPECT_EQ(cs.replies[0].first, "comp:a");
  // The protocol's states hold for components too: a reply from the client
  // is refused here and never reaches the component.
  Reply wrong = {"x", 0, 0};
  EXPECT_EQ(TvBusSendMessage(cs.session, kReply, &wrong), 0x18000D);
  ClientSession second;
  Open(&second, kProto, kProtoChecksum);
  ASSERT_EQ(SendRequest(&second, "b"), kZelOk);
  ASSERT_TRUE(Pump([&] { return second.replies.size() == 1; }));
  EXPECT_EQ(second.replies[0].first, "comp:b");
  EXPECT_EQ(second.replies[0].second.first, 2u);
  TvBusCloseSession(second.session);
  // Quit ends the loop with 0x18000A; Run stops the component, whose
  // remaining session is closed towards us.
  Hidden quit = {0};
  ASSERT_EQ(TvBusSendMessage(cs.session, kQuit, &quit), kZelOk);
  EXPECT_EQ(WaitExit(server), 10);
  ASSERT_TRUE(Pump([&] { return cs.closes == 1; }));
  TvBusCloseSession(cs.session);
}

TEST_F(BusServerTest, ComponentStartedTwiceAndAttached) {
  pid_t server = Fork([]() -> int {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("component", 1 << 22, nullptr, &pool) != kZelOk) return 40;
    ZelThread::SetCurrentPool(pool);
    ref<TestComponent> c = new (pool) TestComponent;
    if (c->StartOwnConnection(&TestLookup, nullptr) != kZelOk) return 41;
    if (c->StartOwnConnection(&TestLookup, nullptr) != 0x180007) return 42;
    if (c->Attach(nullptr) != 0x180007) return 43;
    if (c->GetFd() < 0 || !c->Registered()) return 44;
    if (c->Stop() != kZelOk || c->Stop() != 0x180008 || c->GetFd() != -1) return 45;
    // On a connection of the owner's.
    TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool, &TestLookup, nullptr);
    TvBusConnection* connection = nullptr;
    if (TvBusConnect(callouts, &connection) != kZelOk) return 46;
    ref<TestComponent> d = new (pool) TestComponent;
    if (d->Attach(nullptr) != 1) return 47;
    if (d->Attach(connection) != kZelOk || d->GetCallouts() != callouts) return 48;
    ZelStatus status = d->RunLoop();
    d->Stop();
    TvBusDisconnect(connection);
    TvReleaseMarshalCallouts(callouts);
    return status == 0x18000A ? 10 : 49;
  });
  Connect();
  ClientSession cs;
  OpenServed(&cs, kProto, kProtoChecksum, "c");
  EXPECT_EQ(cs.replies[0].first, "comp:c");
  Hidden quit = {0};
  ASSERT_EQ(TvBusSendMessage(cs.session, kQuit, &quit), kZelOk);
  EXPECT_EQ(WaitExit(server), 10);
  TvBusCloseSession(cs.session);
}

}  // namespace

namespace {

TEST_F(BusServerTest, LostSwitcherEndsServingWithoutSpinning) {
  int stopFd = -1;
  pid_t server = StartServer(false, &stopFd, kelutest::Root() + "/server.out");
  pid_t component = Fork([]() -> int {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("component", 1 << 22, nullptr, &pool) != kZelOk) return 40;
    ZelThread::SetCurrentPool(pool);
    ref<TestComponent> c = new (pool) TestComponent(kCompProto);
    ZelStatus status = c->Run(&TestLookup, nullptr);
    return status == errTvBusSocket ? 11 : 43;
  });
  Connect();
  ClientSession cs;
  OpenServed(&cs, kProto, kProtoChecksum, "up");
  TvBusCloseSession(cs.session);
  ClientSession comp;
  OpenServed(&comp, kCompProto, kProtoChecksum, "up");
  EXPECT_EQ(comp.replies[0].first, "comp:up");
  TvBusCloseSession(comp.session);
  TvBusDisconnect(client_.connection);
  client_.connection = nullptr;

  pid_t switcher = children_[0];
  kill(switcher, SIGKILL);
  waitpid(switcher, nullptr, 0);
  children_.erase(children_.begin());
  // The component's loop ends on the dead connection instead of spinning.
  EXPECT_EQ(WaitExit(component), 11);
  // The handler logs the loss once, then only waits for its stop.
  EXPECT_TRUE(LogHas("HandleIncoming: TvBusProcessOneEvent failed (0x190002)"));
  usleep(300000);
  EXPECT_EQ(log_->Count("HandleIncoming", 0, 0), 1);
  ASSERT_EQ(write(stopFd, "s", 1), 1);
  EXPECT_EQ(WaitExit(server), 0);
  close(stopFd);
}

// Without a switcher: queued work of sessions that lost their bus session,
// and the client globals in the thread group's slot.
class BusLocalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ASSERT_EQ(ZelMempool::CreatePrivate("local", 1 << 22, nullptr, &pool_), kZelOk);
    main_ = ZelThread::CreateMainThread(pool_, "buslocal");
    ZelThread::SetCurrentPool(pool_);
  }
  void TearDown() override {
    ZelCore::Unref(main_);
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }
  ZelMempool* pool_ = nullptr;
  ZelThread* main_ = nullptr;
};

TEST_F(BusLocalTest, ActionsOfDetachedSessionsDoNothing) {
  TvMarshalCallouts* callouts = TvNewMarshalCalloutsWithLookup(pool_, &TestLookup, nullptr);
  {
    ref<TvBusHandlerZelImpl> handler = new (pool_) TvBusHandlerZelImpl(callouts);
    ref<TestService> service = new (pool_) TestService(kProto);
    handler->AddService(service);
    EXPECT_EQ(service->Handler(), handler.get());
    ref<TestSession> session = new (pool_) TestSession(service, nullptr);
    EXPECT_EQ(service->SessionCount(), 1);
    EXPECT_EQ(handler->OwnsSession(session), 1);

    Reply reply = {"x", 1, 0};
    handler->GetLock()->Lock();
    EXPECT_EQ(handler->MarshalAndQueueLocked(session, kReply, &reply), kZelOk);
    EXPECT_EQ(handler->MarshalAndQueueLocked(session, 0x7f0fff, &reply), 0x180002);  // no definition: not queued
    handler->QueueCloseLocked(session);
    EXPECT_EQ(handler->actionsM.Count(), 2);
    handler->DoQueuedActions();  // no bus session: nothing is sent or closed
    EXPECT_EQ(handler->actionsM.Count(), 0);
    handler->GetLock()->Unlock();
    EXPECT_EQ(handler->pWakeSemaM->Count(), 2);  // posted once per queued action

    // Close without a bus session still runs OnClose; Detach leaves the service.
    session->Close();
    EXPECT_EQ(service->SessionCount(), 1);
    session->Detach();
    EXPECT_EQ(service->SessionCount(), 0);
    EXPECT_EQ(handler->OwnsSession(session), 0);
    handler->AttachSession(session);
    EXPECT_EQ(handler->OwnsSession(session), 1);
    handler->DetachSession(session);
    EXPECT_EQ(handler->OwnsSession(session), 0);
  }
  TvReleaseMarshalCallouts(callouts);
}

TEST_F(BusLocalTest, ClientGlobalsLiveInTheGroupSlot) {
  EXPECT_FALSE(TvIdlZelClientGlobals::Get());
  EXPECT_EQ(TvIdlZelClientGlobals::ClientCallouts(), nullptr);
  TvIdlZelClientGlobals::Install(pool_);
  ref<TvIdlZelClientGlobals> first = TvIdlZelClientGlobals::Get();
  ASSERT_TRUE(first);
  TvMarshalCallouts* callouts = TvIdlZelClientGlobals::ClientCallouts();
  ASSERT_NE(callouts, nullptr);
  // The registry behind the callouts serves the built-in definitions.
  uint32_t kind = kTvKindStruct;
  EXPECT_NE(callouts->lookup(callouts->userData, kTvBusStructId, &kind), nullptr);
  EXPECT_EQ(kind, kTvKindStruct);
  EXPECT_EQ(TvIdlZelClientGlobals::ClientRegistry().get(), first->pRegistryM.get());
  void* block = callouts->alloc(24, callouts->userData);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(pool_->OwnerOf(block), kOwnerIdl);
  callouts->free(block, callouts->userData);
  callouts->free(nullptr, callouts->userData);
  // A second install replaces the first.
  TvIdlZelClientGlobals::Install(pool_);
  EXPECT_NE(TvIdlZelClientGlobals::Get().get(), first.get());
  EXPECT_EQ(first->RefCount(), 1);
  TvIdlZelClientGlobals::Clear();
  EXPECT_FALSE(TvIdlZelClientGlobals::Get());
}

TEST_F(BusLocalTest, ClientGlobalsFreeLoadedDefinitionsThroughLiveCallouts) {
  // A definition read from a type file owns its data, freed through the
  // callouts it was loaded with: they must outlive the registry.
  setenv("TV_IDL_PATH", kelutest::Program("tvlib/idl").c_str(), 1);
  TvIdlZelClientGlobals::Install(pool_);
  {
    ref<TvIdlRegistryZelImpl> registry = TvIdlZelClientGlobals::ClientRegistry();
    ASSERT_TRUE(registry);
    ref<TvIdlDefinitionZelImpl> definition;
    ASSERT_EQ(registry->Lookup(kTvKindProtocol, &definition), kZelOk);
    EXPECT_EQ(definition->Kind(), kTvKindStruct);
  }
  TvIdlZelClientGlobals::Clear();
  EXPECT_FALSE(TvIdlZelClientGlobals::Get());
  unsetenv("TV_IDL_PATH");
}

}  // namespace

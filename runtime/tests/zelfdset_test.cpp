/*
 * Checks waiting on descriptors at three levels: the descriptor set and its Select, the task
 * manager that fills sets and calls handlers for ready descriptors, and handlers run by a signal
 * when a socket has input. The tests use real pipes and socket pairs, so readiness comes from the
 * kernel. Select overwrites the sets it is given with the ready descriptors, and Dispatch works
 * from that result. Handlers are plain functions that report through globals, which the tests read
 * afterwards.
 */
#include "runtime/zelfdset.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelfdtaskmanager.h"
#include "runtime/zellog.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;

// One millisecond in nanoseconds, the unit of ZelTime values: 300 * kMs is 300000000.
constexpr int64_t kMs = 1000000;

// Both ends start at -1, so the destructor closes only what pipe() delivered.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe(fds) == 0) r = fds[0], w = fds[1];
  }
  ~Pipe() {
    if (r >= 0) close(r);
    if (w >= 0) close(w);
  }
};

// What is written to one end becomes readable at the other, and an end is writable while its send
// buffer has room.
struct SocketPair {
  int a = -1, b = -1;
  SocketPair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) a = fds[0], b = fds[1];
  }
  ~SocketPair() {
    if (a >= 0) close(a);
    if (b >= 0) close(b);
  }
};

TEST(ZelFdSetTest, BitsAreTheSystemsFdSet) {
  // The numbers sit on both sides of the 32-bit word edges, up to 1023, the last one a set takes.
  // For example, 500 falls in word 15 (500 / 32) at bit 20 (500 % 32).
  for (int fd : {0, 1, 31, 32, 63, 64, 500, 1023}) {
    ZelFdSet set;
    set.Set(fd);
    EXPECT_TRUE(FD_ISSET(fd, set.AsFdSet())) << fd;
    // Kept as highest descriptor plus one, the form select() wants for its first argument.
    EXPECT_EQ(set.fdMaxM, fd + 1);
    EXPECT_TRUE(set.IsSet(fd));
    EXPECT_EQ(set.bitsM[fd / 32], 1u << (fd % 32));
    set.Clear(fd);
    EXPECT_FALSE(set.Any());
  }
  ZelFdSet set;
  set.Set(40);
  set.Set(3);
  EXPECT_EQ(set.fdMaxM, 41);  // only raised
  set.Set(1024);              // outside: ignored
  set.Set(-1);
  EXPECT_EQ(set.fdMaxM, 41);
}

TEST(ZelFdSetTest, SelectReportsReadyDescriptorsOfPipesAndSockets) {
  Pipe p;
  SocketPair s;
  ZelFdSet readSet, writeSet;
  readSet.Set(p.r);
  readSet.Set(s.a);
  writeSet.Set(s.b);
  // A zero time-out polls: Select answers at once with what is ready now.
  ZelTime poll(0);
  // Only the socket's far end is writable.
  EXPECT_EQ(ZelFdSet::Select(&readSet, &writeSet, nullptr, &poll), 1);
  EXPECT_FALSE(readSet.IsSet(p.r));
  EXPECT_FALSE(readSet.IsSet(s.a));
  EXPECT_TRUE(writeSet.IsSet(s.b));

  ASSERT_EQ(write(p.w, "x", 1), 1);
  ASSERT_EQ(write(s.b, "y", 1), 1);
  // The call above left neither read descriptor in the set, so both have to be entered again
  // before the next wait.
  readSet.Zero();
  readSet.Set(p.r);
  readSet.Set(s.a);
  // Without a time-out it returns as soon as something is ready.
  EXPECT_EQ(ZelFdSet::Select(&readSet, nullptr, nullptr, nullptr), 2);
  EXPECT_TRUE(readSet.IsSet(p.r));
  EXPECT_TRUE(readSet.IsSet(s.a));
}

TEST(ZelFdSetTest, TimeOutNeverReturnsEarly) {
  Pipe p;
  ZelFdSet readSet;
  readSet.Set(p.r);
  // Nothing is ever written to the pipe, so only the time-out can end this wait.
  ZelTime timeout(300 * kMs);
  uint64_t start = KeluReadTimeBase();
  EXPECT_EQ(ZelFdSet::Select(&readSet, nullptr, nullptr, &timeout), 0);
  EXPECT_GE(static_cast<int64_t>(KeluReadTimeBase() - start), 300 * kMs);
}

// A signal with a handler that does not restart: select() is retried.
TEST(ZelFdSetTest, InterruptedSelectIsRetried) {
  Pipe p;
  struct sigaction action = {}, old;
  // The handler does nothing but must exist, since the default action of SIGUSR2 ends the process.
  action.sa_handler = [](int) {};
  sigaction(SIGUSR2, &action, &old);
  pid_t self = getpid();
  // The signals come at about 50 and 100 ms, well inside the 400 ms wait; giving up at either
  // would fail the elapsed-time check.
  std::thread kicker([self] {
    usleep(50000);
    kill(self, SIGUSR2);
    usleep(50000);
    kill(self, SIGUSR2);
  });
  ZelFdSet readSet;
  readSet.Set(p.r);
  ZelTime timeout(400 * kMs);
  uint64_t start = KeluReadTimeBase();
  EXPECT_EQ(ZelFdSet::Select(&readSet, nullptr, nullptr, &timeout), 0);
  EXPECT_GE(static_cast<int64_t>(KeluReadTimeBase() - start), 400 * kMs);
  // Joined before the old action is restored, so that no late SIGUSR2 meets the default action.
  kicker.join();
  sigaction(SIGUSR2, &old, nullptr);
}

// One list for each progress function, because the two waits run in parallel threads.
std::vector<int64_t> gGoOnCalls, gStopCalls;
int32_t GoOn(const ZelTime& elapsed) {
  gGoOnCalls.push_back(elapsed.Value());
  return 1;
}
// Returning 0 ends the wait at the first slice, and Select then returns 0, the same as for a
// time-out.
int32_t StopNow(const ZelTime& elapsed) {
  gStopCalls.push_back(elapsed.Value());
  return 0;
}

// With a progress function, long waits are cut into 10-second slices.
TEST(ZelFdSetTest, ProgressIsCalledEveryTenSeconds) {
  Pipe p1, p2;
  int result1 = -1, result2 = -1;
  int64_t took1 = 0;
  // Both cases at once, to keep the test at twelve seconds.
  std::thread other([&] {
    ZelFdSet readSet;
    readSet.Set(p2.r);
    // These 25 s are never used up: StopNow ends the wait after the first slice of 10 s.
    ZelTime timeout(25LL * ZelTime::kNsPerSec);
    result2 = ZelFdSet::Select(&readSet, nullptr, nullptr, &timeout, &StopNow);
  });
  ZelFdSet readSet;
  readSet.Set(p1.r);
  ZelTime timeout(12LL * ZelTime::kNsPerSec);
  uint64_t start = KeluReadTimeBase();
  result1 = ZelFdSet::Select(&readSet, nullptr, nullptr, &timeout, &GoOn);
  took1 = static_cast<int64_t>(KeluReadTimeBase() - start);
  other.join();

  EXPECT_EQ(result1, 0);
  // 12 s are split into 10 and 2, and only the full slice is followed by a progress call, hence
  // one entry.
  ASSERT_EQ(gGoOnCalls.size(), 1u);
  EXPECT_GE(gGoOnCalls[0], 10LL * ZelTime::kNsPerSec);
  EXPECT_GE(took1, 12LL * ZelTime::kNsPerSec);  // the last slice is the 2 s left

  EXPECT_EQ(result2, 0);
  ASSERT_EQ(gStopCalls.size(), 1u);
  EXPECT_GE(gStopCalls[0], 10LL * ZelTime::kNsPerSec);
}

TEST(ZelFdSetTest, FailureIsLoggedAndReturned) {
  ZelLogToStdout(0);
  BoundSocket sink("/dev/log");
  Pipe p;
  // Duplicating and closing yields a number that was just valid and is now closed, so select()
  // fails with EBADF.
  int dead = dup(p.r);
  close(dead);
  ZelFdSet readSet, exceptSet;
  readSet.Set(dead);
  exceptSet.Set(p.r);
  ZelTime timeout(0);
  EXPECT_LT(ZelFdSet::Select(&readSet, nullptr, &exceptSet, &timeout), 0);
  // errno must still be the one from select(), although log records were sent in between.
  EXPECT_EQ(errno, EBADF);
  std::vector<std::string> lines;
  for (const std::string& r : sink.Drain(200)) {
    EXPECT_NE(r.find(" ZelFdSet::Select["), std::string::npos) << r;
    EXPECT_EQ(r.substr(0, 4), "<131");  // local0, level 3
    lines.push_back(Body(r));
  }
  // The logged fdMax is the larger of the two sets' fdMaxM. The write set was null and gets no
  // line of its own.
  int fdMax = dead + 1 > p.r + 1 ? dead + 1 : p.r + 1;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "select() call failed with errno 9, fdMax " + std::to_string(fdMax) + "\n",
                       "readFds->fdMaxM " + std::to_string(dead + 1) + "\n",
                       "exceptFds->fdMaxM " + std::to_string(p.r + 1) + "\n"}));
}

// --- descriptor handlers ---

class FdTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("fdtask", 1 << 21, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
    manager = new (pool) ZelFdTaskManager();
  }
  void TearDown() override {
    // The manager lives in the pool, so its reference is dropped before the leak report and before
    // the pool is ended.
    manager = nullptr;
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(pool->ReportLeaks(0), 1);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
  ref<ZelFdTaskManager> manager;
};

// The defaulted comparison covers all three fields, so whole lists of calls can be compared,
// argument pointers included.
struct Call {
  int32_t fd, events;
  void* argument;
  bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
void Record(int32_t fd, int32_t events, void* argument) { gCalls.push_back({fd, events, argument}); }

TEST_F(FdTaskTest, FillAndDispatchWithRealDescriptors) {
  gCalls.clear();
  SocketPair both;  // ready both ways once data waits
  Pipe readOnly;
  Pipe idle;
  // Only the addresses matter: each registration gets a different argument to recognise in the
  // recorded calls.
  int tag1, tag2, tag3;
  manager->Add(both.a, kZelFdRead | kZelFdWrite, &Record, &tag1);
  manager->Add(readOnly.r, kZelFdRead, &Record, &tag2);
  manager->Add(idle.r, kZelFdRead, &Record, &tag3);
  manager->Add(idle.w, 0, &Record, nullptr);  // no events: nothing added
  // 4 is outside the read and write bits (1 and 2), so this adds nothing either.
  manager->Add(idle.w, 4, &Record, nullptr);
  EXPECT_EQ(manager->Count(), 3);

  ASSERT_EQ(write(both.b, "x", 1), 1);
  ASSERT_EQ(write(readOnly.w, "y", 1), 1);
  ZelFdSet readSet, writeSet;
  manager->FillSets(&readSet, &writeSet);
  EXPECT_TRUE(readSet.IsSet(both.a) && readSet.IsSet(readOnly.r) && readSet.IsSet(idle.r));
  EXPECT_TRUE(writeSet.IsSet(both.a));
  EXPECT_FALSE(writeSet.IsSet(readOnly.r) || writeSet.IsSet(idle.w));
  int highest = std::max({both.a, readOnly.r, idle.r});
  EXPECT_EQ(readSet.fdMaxM, highest + 1);
  EXPECT_EQ(writeSet.fdMaxM, both.a + 1);

  ZelTime timeout(1000 * kMs);
  // select() counts set bits, not descriptors: both.a is ready for reading and for writing, and
  // readOnly.r for reading, which makes 3.
  EXPECT_EQ(ZelFdSet::Select(&readSet, &writeSet, nullptr, &timeout), 3);
  manager->Dispatch(&readSet, &writeSet);
  // A descriptor ready in both sets is called once for each, both times with the full mask 1 | 2 =
  // 3.
  std::vector<Call> want = {{both.a, 3, &tag1}, {both.a, 3, &tag1}, {readOnly.r, 1, &tag2}};
  // Sorting by descriptor keeps the dispatch order out of the check. The two entries for both.a
  // are equal, so their relative order does not matter.
  std::sort(gCalls.begin(), gCalls.end(), [](const Call& x, const Call& y) { return x.fd < y.fd; });
  std::sort(want.begin(), want.end(), [](const Call& x, const Call& y) { return x.fd < y.fd; });
  EXPECT_EQ(gCalls, want);

  manager->Remove(readOnly.r);
  EXPECT_EQ(manager->Count(), 2);
  manager->RemoveAll();
  EXPECT_EQ(manager->Count(), 0);
}

// A handler that closes its peer's registration during the dispatch.
ZelFdTaskManager* gManager = nullptr;
std::vector<int32_t> gOrder;
void RemoveEveryone(int32_t fd, int32_t, void*) {
  gOrder.push_back(fd);
  gManager->RemoveAll();
}

TEST_F(FdTaskTest, HandlerRemovedDuringDispatchIsNotCalled) {
  gManager = manager.get();
  gOrder.clear();
  Pipe a, b;
  manager->Add(a.r, kZelFdRead, &RemoveEveryone, nullptr);
  manager->Add(b.r, kZelFdRead, &RemoveEveryone, nullptr);
  ASSERT_EQ(write(a.w, "x", 1), 1);
  ASSERT_EQ(write(b.w, "x", 1), 1);
  ZelFdSet readSet;
  manager->FillSets(&readSet, nullptr);
  ZelTime timeout(1000 * kMs);
  ASSERT_EQ(ZelFdSet::Select(&readSet, nullptr, nullptr, &timeout), 2);
  manager->Dispatch(&readSet, nullptr);
  // Both pipes were ready, but whichever handler runs first removes the other registration, so one
  // call is expected in either order.
  EXPECT_EQ(gOrder.size(), 1u);
  EXPECT_EQ(manager->Count(), 0);
  gManager = nullptr;
}

// --- signal-driven sockets ---

volatile sig_atomic_t gSignals = 0;
volatile sig_atomic_t gLastSignal = 0;
// Runs as a signal handler, so it touches only volatile sig_atomic_t variables.
void OnAsync(int sig) {
  gSignals = gSignals + 1;
  gLastSignal = sig;
}

TEST(AsyncHandlerTest, InputOnARegisteredSocketRaisesSigio) {
  SocketPair s;
  gSignals = 0;
  RegisterAsyncHandler(s.a, &OnAsync);
  EXPECT_EQ(ZelAsyncHandlerOf(s.a), &OnAsync);
  // O_ASYNC makes the kernel raise SIGIO on input, and the owner checked next is the process that
  // receives it.
  EXPECT_TRUE(fcntl(s.a, F_GETFL) & O_ASYNC);
  EXPECT_EQ(fcntl(s.a, F_GETOWN), getpid());
  struct sigaction now;
  // SIGURG must lead to the same handler, with SA_RESTART so that interrupted system calls carry
  // on where they can.
  sigaction(SIGURG, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &OnAsync);
  EXPECT_TRUE(now.sa_flags & SA_RESTART);

  ASSERT_EQ(write(s.b, "ping", 4), 4);
  kelutest::Eventually([] { return gSignals != 0; });
  EXPECT_GE(gSignals, 1);
  EXPECT_EQ(gLastSignal, SIGIO);

  RegisterAsyncHandler(s.a, nullptr);
  EXPECT_EQ(ZelAsyncHandlerOf(s.a), nullptr);
  EXPECT_FALSE(fcntl(s.a, F_GETFL) & O_ASYNC);
  sigaction(SIGIO, nullptr, &now);
  // Removal leaves SIGIO ignored rather than at its default action, which would end the process if
  // a late signal arrived.
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  int before = gSignals;
  ASSERT_EQ(write(s.b, "pong", 4), 4);
  // Leaves a wrongly raised signal time to arrive before the count is compared.
  usleep(100000);
  EXPECT_EQ(gSignals, before);
}

// Through the socket objects, over a named Unix server socket.
TEST_F(FdTaskTest, AsyncHandlerOnAConnectedZelSocket) {
  ZelThread* main = ZelThread::CreateMainThread(pool, "asynctest");
  {
    ref<ZelServer> server;
    ASSERT_EQ(ZelServer::CreateUnix(pool, "AsyncTest", &server), 0);
    ref<ZelSocket> client, accepted;
    ASSERT_EQ(ZelSocket::ConnectUnix(pool, "AsyncTest", &client), 0);
    ASSERT_EQ(server->Accept(&accepted), 0);
    gSignals = 0;
    // Registered through the socket object but looked up by descriptor below: both forms must
    // reach the same entry.
    RegisterAsyncHandler(accepted.get(), &OnAsync);
    EXPECT_EQ(ZelAsyncHandlerOf(accepted->GetFd()), &OnAsync);
    ASSERT_EQ(client->Send("hello", 5), 0);
    kelutest::Eventually([] { return gSignals != 0; });
    EXPECT_GE(gSignals, 1);
    EXPECT_EQ(gLastSignal, SIGIO);
    RegisterAsyncHandler(accepted.get(), nullptr);
  }
  // The block above has already released the server and both sockets, so none of them outlives the
  // main thread object.
  ZelSeed::UnrefSeed(main);
  ZelThread::SetCurrent(nullptr);
  // Makes the pool current again, as SetUp left it, before TearDown releases the manager.
  ZelThread::SetCurrentPool(pool);
}

}  // namespace

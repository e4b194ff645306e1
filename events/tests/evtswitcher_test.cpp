// The switcher daemon in a forked child, spoken to through raw Unix sockets:
// 52-byte handshakes and bare 32-byte events.
#include "events/evtswitcher.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/evtwire.h"
#include "events/tests/switcherpeer.h"
#include "platform/boxprocess.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelfdset.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using Event = std::vector<uint8_t>;
using switchertest::WriteAll;

Event MakeEvent(uint32_t word0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0) {
  Event e(kEvtWireEventSize, 0);
  EvtPutWireWord(e.data(), 0, word0);
  EvtPutWireWord(e.data(), 4, w1);
  EvtPutWireWord(e.data(), 8, w2);
  EvtPutWireWord(e.data(), 12, w3);
  return e;
}

// Whole event, nothing within `ms`, or the end of the connection. What is
// expected gets the patience; what must not come passes a short `ms`.
enum class Got { kEvent, kNothing, kClosed };
Got ReadEvent(int fd, Event* out, int ms = kelutest::kPatienceMs) {
  out->assign(kEvtWireEventSize, 0);
  size_t have = 0;
  while (have < kEvtWireEventSize) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return have ? Got::kClosed : Got::kNothing;
    ssize_t r = recv(fd, out->data() + have, kEvtWireEventSize - have, 0);
    if (r <= 0) return Got::kClosed;
    have += static_cast<size_t>(r);
  }
  return Got::kEvent;
}

// The daemon in a child of its own group; logs go to the test's sink.
class SwitcherTest : public switchertest::ForkedSwitcherTest {
 protected:
  static void Handshake(int fd, uint32_t transport, uint32_t group, uint32_t magic = kEvtHandshakeMagic) {
    EvtHandshake h;
    h.magic = magic;
    h.transport = transport;
    h.groupId = group;
    ASSERT_TRUE(switchertest::SendHandshake(fd, h));
  }
  // An event client of group `group`.
  int Client(uint32_t group) {
    int fd = Connect();
    EXPECT_GE(fd, 0);
    Handshake(fd, EVT_TRANSPORT_EVENT, group);
    return fd;
  }
  static void Send(int fd, const Event& e) { ASSERT_TRUE(WriteAll(fd, e.data(), e.size())); }
  static void Subscribe(int fd, uint32_t type) {
    Send(fd, MakeEvent(EvtControlWord0(ON_EVENT), 0, 0, type));
  }
  // The switcher has handled everything this client sent before. A client
  // that asked for all events may see other clients' events first.
  static void Sync(int fd) {
    Event ping = MakeEvent(EvtControlWord0(PING)), got;
    Send(fd, ping);
    for (int others = 0; others < 100; others++) {
      ASSERT_EQ(ReadEvent(fd, &got), Got::kEvent);
      if (got == ping) return;
    }
    FAIL() << "no PING answer among 100 events";
  }
  // The switcher's exit status, or -1 when it is still running.
  int WaitSwitcher() {
    int status = -1;
    if (!kelutest::Eventually([&] { return waitpid(switcher_, &status, WNOHANG) == switcher_; })) return -1;
    children_.erase(std::find(children_.begin(), children_.end(), switcher_));
    return status;
  }
  // A forked program that connects as an event client, maybe declares
  // MFS_ACTIVE, and exits when told (a byte on its pipe).
  struct Program {
    pid_t pid;
    int go;
    int ready;
  };
  // With `startFd` the program first reads the switcher's pid from it.
  Program StartProgram(bool mfsActive, int startFd = -1) {
    int ready[2], go[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(go), 0);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setpgid(0, 0);
      close(ready[0]);
      close(go[1]);
      if (startFd >= 0) {
        int32_t sw = 0;
        if (read(startFd, &sw, sizeof sw) != sizeof sw) _exit(5);
        path_ = switchertest::SocketPath(sw);
      }
      int fd = Connect();
      if (fd < 0) _exit(2);
      Handshake(fd, EVT_TRANSPORT_EVENT, static_cast<uint32_t>(getpid()));
      if (mfsActive) Send(fd, MakeEvent(EvtControlWord0(MFS_ACTIVE), getpid(), getpid()));
      Sync(fd);
      char c = 1;
      if (write(ready[1], &c, 1) != 1) _exit(3);
      if (read(go[0], &c, 1) != 1) _exit(4);
      _exit(0);
    }
    setpgid(pid, pid);  // before anyone joins its group
    children_.push_back(pid);
    close(ready[1]);
    close(go[0]);
    Program p{pid, go[1], ready[0]};
    if (startFd < 0) WaitReady(&p);
    return p;
  }
  void WaitReady(Program* p) {
    char c;
    EXPECT_EQ(read(p->ready, &c, 1), 1);
    close(p->ready);
    p->ready = -1;
  }
  void EndProgram(Program p) {
    char c = 0;
    EXPECT_EQ(write(p.go, &c, 1), 1);
    close(p.go);
    waitpid(p.pid, nullptr, 0);
    children_.erase(std::find(children_.begin(), children_.end(), p.pid));
  }
};

TEST_F(SwitcherTest, RoutesByTypeToSubscribersButNeverTheSender) {
  StartSwitcher();
  int a = Client(101), b = Client(102), all = Client(103), sender = Client(104);
  Subscribe(a, 28);
  Subscribe(a, 28);  // kept once
  Subscribe(b, 28);
  Send(all, MakeEvent(EvtControlWord0(ALL_EVENT), 103));
  Sync(all);
  for (int fd : {a, b, sender}) Sync(fd);
  Event got;
  // `all` sees the three PINGs too.
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(ReadEvent(all, &got), Got::kEvent);
    EXPECT_EQ(EvtGetWireWord(got.data(), 0), EvtControlWord0(PING));
  }

  Event e28 = MakeEvent(28, 1, 2, 3), e29 = MakeEvent(29, 4);
  Send(sender, e28);
  Send(sender, e29);
  for (int fd : {a, b, all}) {
    ASSERT_EQ(ReadEvent(fd, &got), Got::kEvent);
    EXPECT_EQ(got, e28);
  }
  ASSERT_EQ(ReadEvent(all, &got), Got::kEvent);
  EXPECT_EQ(got, e29);
  EXPECT_EQ(ReadEvent(a, &got, 200), Got::kNothing);  // once only, and no 29
  EXPECT_EQ(ReadEvent(b, &got, 200), Got::kNothing);
  EXPECT_EQ(ReadEvent(sender, &got, 200), Got::kNothing);

  // A subscriber's own event goes to the others only.
  Send(a, e28);
  ASSERT_EQ(ReadEvent(b, &got), Got::kEvent);
  EXPECT_EQ(got, e28);
  ASSERT_EQ(ReadEvent(all, &got), Got::kEvent);
  EXPECT_EQ(ReadEvent(a, &got, 200), Got::kNothing);

  // Losing interest.
  Send(all, MakeEvent(EvtControlWord0(UNALL_EVENT), 103));
  Sync(all);
  Send(b, MakeEvent(EvtControlWord0(OFF_EVENT), 102, 0, 28));
  Sync(b);
  Send(sender, e28);
  ASSERT_EQ(ReadEvent(a, &got), Got::kEvent);
  EXPECT_EQ(got, e28);
  EXPECT_EQ(ReadEvent(b, &got, 200), Got::kNothing);
  EXPECT_EQ(ReadEvent(all, &got, 200), Got::kNothing);
  EXPECT_TRUE(SawLog("has asked for 28 events"));
  EXPECT_TRUE(SawLog("has lost interest in all events"));
}

// Many events in one write, more than one wake reads, the last one cut
// across two writes: all reach the subscriber in order, and nothing after
// the sender's CLIENT_FINISHED goes out.
TEST_F(SwitcherTest, ABurstIsRoutedInOrderUpToTheSendersFinish) {
  StartSwitcher();
  int sub = Client(1701), sender = Client(1702);
  Subscribe(sub, 42);
  Sync(sub);
  Sync(sender);
  constexpr int kEvents = 3 * kEvtReadBytes / static_cast<int>(kEvtWireEventSize) + 7;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < kEvents; i++) {
    Event e = MakeEvent(42, static_cast<uint32_t>(i));
    bytes.insert(bytes.end(), e.begin(), e.end());
  }
  Event finished = MakeEvent(EvtControlWord0(CLIENT_FINISHED), 1702), after = MakeEvent(42, 9999);
  bytes.insert(bytes.end(), finished.begin(), finished.end());
  bytes.insert(bytes.end(), after.begin(), after.end());
  size_t cut = (kEvents - 1) * kEvtWireEventSize + 10;
  Event got;
  auto expect = [&](int from, int to) {
    for (int i = from; i < to; i++) {
      ASSERT_EQ(ReadEvent(sub, &got), Got::kEvent) << i;
      ASSERT_EQ(got, MakeEvent(42, static_cast<uint32_t>(i))) << i;
    }
  };
  ASSERT_TRUE(WriteAll(sender, bytes.data(), cut));
  // The switcher has read the first part, the cut event's head with it.
  expect(0, kEvents - 1);
  ASSERT_TRUE(WriteAll(sender, bytes.data() + cut, bytes.size() - cut));
  expect(kEvents - 1, kEvents);
  EXPECT_EQ(ReadEvent(sender, &got), Got::kClosed);
  EXPECT_TRUE(SawLog("Client 2 (pid=1702) being removed"));
  Sync(sub);  // and the event after the finish never came before the PING
}

TEST_F(SwitcherTest, PingAnswersTheSenderAndReachesSubscribersOf19) {
  StartSwitcher();
  int pinger = Client(201), watcher = Client(202), other = Client(203);
  Subscribe(watcher, kEvtSwitcherEventType);
  Sync(watcher);
  Event ping = MakeEvent(EvtControlWord0(PING), 7, 8, 9), got;
  Send(pinger, ping);
  ASSERT_EQ(ReadEvent(pinger, &got), Got::kEvent);
  EXPECT_EQ(got, ping);  // the same 32 bytes
  EXPECT_EQ(ReadEvent(pinger, &got, 200), Got::kNothing);
  ASSERT_EQ(ReadEvent(watcher, &got), Got::kEvent);
  EXPECT_EQ(got, ping);
  EXPECT_EQ(ReadEvent(other, &got, 200), Got::kNothing);
}

TEST_F(SwitcherTest, BadMagicAndBadTransportDropOnlyThatConnection) {
  StartSwitcher();
  int good = Client(301);
  Sync(good);
  struct Case {
    uint32_t magic, transport;
    const char* log;
  } cases[] = {{0x12340002, EVT_TRANSPORT_EVENT, "Incorrect version number in handshake"},
               {kEvtHandshakeMagic, 77, "Invalid transport type: 77"},
               {kEvtHandshakeMagic, EVT_TRANSPORT_BUS, "Invalid service attempted to attach?"}};
  for (const Case& c : cases) {
    int bad = Connect();
    ASSERT_GE(bad, 0);
    Handshake(bad, c.transport, 302, c.magic);
    Event got;
    EXPECT_EQ(ReadEvent(bad, &got), Got::kClosed) << c.log;
    EXPECT_TRUE(SawLog(c.log)) << c.log;
    Sync(good);
  }
  // A handshake cut short by the peer.
  int torn = Connect();
  ASSERT_TRUE(WriteAll(torn, "\x12\x34", 2));
  shutdown(torn, SHUT_WR);
  EXPECT_TRUE(SawLog("Failed to receive from client during initial handshake! (0x50006)"));
  Sync(good);
}

TEST_F(SwitcherTest, ConnectionIdsWrapAfter65535AndSkipOnesInUse) {
  StartSwitcher([](EvtSwitcher* s) {
    // A connection of id 1 that stays, and the counter at its end.
    static ref<ZelSocket> peer, accepted;
    auto* server = static_cast<ZelServer*>(s->aListenersM.Get(0).get());
    if (ZelSocket::ConnectUnix(s->SwitcherPool(), kEvtSwitcherSocketName, &peer) != kZelOk ||
        server->Accept(&accepted) != kZelOk)
      _exit(22);
    s->aConnectionsM.Append(new (s->SwitcherPool()) TvEventSwitcherClient(accepted, 1));
    s->nNextConnectionIdM = 65535;
  });
  int last = Client(1301), wrapped = Client(1302);
  Sync(last);
  Sync(wrapped);
  EXPECT_TRUE(SawLog("Zel client 65535 (pid=1301) has attached"));
  EXPECT_TRUE(SawLog("Zel client 2 (pid=1302) has attached"));
}

TEST_F(SwitcherTest, ClientFinishedAndUnlisten) {
  StartSwitcher();
  int a = Client(401), b = Client(402);
  Event unlisten = MakeEvent(EvtControlWord0(UNLISTEN)), got;
  Send(a, unlisten);
  ASSERT_EQ(ReadEvent(a, &got), Got::kEvent);
  EXPECT_EQ(got, unlisten);
  Send(b, MakeEvent(EvtControlWord0(CLIENT_FINISHED), 402));
  EXPECT_EQ(ReadEvent(b, &got), Got::kClosed);
  EXPECT_TRUE(SawLog("Client 2 (pid=402) says he has finished"));
  EXPECT_TRUE(SawLog("Client 2 (pid=402) being removed"));
  Sync(a);
}

TEST_F(SwitcherTest, SocketIsPrivateAndOtherUsersAreRefused) {
  StartSwitcher();
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(KeluTmpDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  if (geteuid() != 0) GTEST_SKIP() << "another user's connection needs root";

  // With the box's modes a stranger cannot even connect; with the modes
  // opened up, the peer check still turns it away.
  for (bool open : {false, true}) {
    chmod(KeluTmpDir().c_str(), open ? 0777 : 0700);
    if (open) chmod(KeluRoot().c_str(), 0711);
    chmod(path_.c_str(), open ? 0666 : 0600);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      int fd = Connect();
      if (fd < 0) _exit(open ? 11 : 0);
      Handshake(fd, EVT_TRANSPORT_EVENT, 1);
      Event ping = MakeEvent(EvtControlWord0(PING)), got;
      WriteAll(fd, ping.data(), ping.size());
      _exit(ReadEvent(fd, &got) == Got::kEvent ? 12 : 0);
    }
    int status;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (open ? "open modes" : "private modes");
  }
  EXPECT_TRUE(SawLog("Connection from user 65534"));
  chmod(KeluTmpDir().c_str(), 0700);
  chmod(path_.c_str(), 0600);
  int mine = Client(501);
  Sync(mine);
}

TEST_F(SwitcherTest, AClientThatStopsReadingIsDroppedAndStallsNobody) {
  StartSwitcher();
  int stuck = Client(601), reader = Client(602), sender = Client(603);
  Send(stuck, MakeEvent(EvtControlWord0(ALL_EVENT), 601));
  Subscribe(reader, 30);
  Sync(stuck);
  Sync(reader);
  // Far more than the stuck client's socket buffer and queue together.
  const int kEvents = 40000;
  std::atomic<int> received{0};
  std::thread readerThread([&] {
    Event got;
    while (received < kEvents && ReadEvent(reader, &got) == Got::kEvent) {
      if (EvtGetWireWord(got.data(), 4) != static_cast<uint32_t>(received.load())) break;
      received++;
    }
  });
  // A blocking sender, in bursts the reader keeps up with (so only the
  // stuck client falls behind, however loaded the machine): the sender
  // would hang, and the reader stop gaining, if the switcher blocked on
  // `stuck`.
  constexpr int kBurst = 500;
  bool stalled = false;
  for (int first = 0; first < kEvents && !stalled; first += kBurst) {
    std::vector<uint8_t> burst;
    for (int i = first; i < first + kBurst; i++) {
      Event e = MakeEvent(30, static_cast<uint32_t>(i));
      burst.insert(burst.end(), e.begin(), e.end());
    }
    stalled = !WriteAll(sender, burst.data(), burst.size());
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kelutest::kPatienceMs);
    while (received.load() < first + kBurst / 2 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    stalled = stalled || received.load() < first + kBurst / 2;
  }
  readerThread.join();
  ASSERT_FALSE(stalled) << "the reader stopped gaining at " << received.load();
  EXPECT_EQ(received.load(), kEvents);  // all, in order
  EXPECT_TRUE(SawLog("Client 1 (pid=601) is not reading, dropped"));
  EXPECT_TRUE(SawLog("Group 601 was not an MFS group"));
  // The stuck client finds the end of its connection once it reads again.
  Event got;
  Got g;
  while ((g = ReadEvent(stuck, &got)) == Got::kEvent) {
  }
  EXPECT_EQ(g, Got::kClosed);
  Sync(sender);
}

// A receiver whose socket is full keeps what the socket did not take, in
// order, while the others are served; nothing is lost once it reads again.
// The slow one comes first in connection order, so when the fast one has a
// burst, the switcher has tried the slow one's write of it too.
TEST_F(SwitcherTest, AReceiverWithAFullSocketGetsEveryEventInOrderOnceItReads) {
  StartSwitcher();
  int slow = Client(1801), fast = Client(1802), sender = Client(1803);
  Subscribe(slow, 33);
  Subscribe(fast, 33);
  Sync(slow);
  Sync(fast);
  Sync(sender);
  constexpr int kBurst = 256;  // 8 KiB: a few bursts stay far below the queue's cap
  int sent = 0;
  auto burst = [&] {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < kBurst; i++) {
      Event e = MakeEvent(33, static_cast<uint32_t>(sent + i));
      bytes.insert(bytes.end(), e.begin(), e.end());
    }
    ASSERT_TRUE(WriteAll(sender, bytes.data(), bytes.size()));
    Event got;
    for (int i = 0; i < kBurst; i++) {
      ASSERT_EQ(ReadEvent(fast, &got), Got::kEvent);
      ASSERT_EQ(EvtGetWireWord(got.data(), 4), static_cast<uint32_t>(sent + i));
    }
    sent += kBurst;
  };
  auto waiting = [&] {
    int inSocket = 0;
    EXPECT_EQ(ioctl(slow, FIONREAD, &inSocket), 0);
    return sent * static_cast<int>(kEvtWireEventSize) - inSocket;
  };
  // Until the switcher holds some of the slow one's events itself.
  for (int i = 0; i < 1000 && waiting() == 0; i++) {
    burst();
    if (HasFatalFailure()) return;
  }
  ASSERT_GT(waiting(), 0) << "the slow receiver's socket never filled";
  // Three more while it is full: queued behind the rest, the fast one served.
  for (int i = 0; i < 3; i++) {
    burst();
    if (HasFatalFailure()) return;
  }
  ASSERT_LT(waiting(), kEvtClientQueueBytes);
  Event got;
  for (int i = 0; i < sent; i++) {
    ASSERT_EQ(ReadEvent(slow, &got), Got::kEvent) << i;
    ASSERT_EQ(got, MakeEvent(33, static_cast<uint32_t>(i))) << i;
  }
  Sync(slow);  // nothing more, and still connected
  EXPECT_FALSE(SawLog("is not reading", 0));
}

TEST_F(SwitcherTest, AFailingReceiverDoesNotEndRoutingForTheOthers) {
  StartSwitcher();
  int first = Client(701), deaf = Client(704), second = Client(702), sender = Client(703);
  Subscribe(first, 31);
  Subscribe(deaf, 31);
  Subscribe(second, 31);
  Sync(first);
  Sync(deaf);
  Sync(second);
  // The first receiver in connection order goes away without a word; its
  // end is seen on the write (EPIPE) or the read, whichever comes first.
  shutdown(first, SHUT_RDWR);
  // This one only on the write: a peer's close, no socket error.
  shutdown(deaf, SHUT_RD);
  Event e = MakeEvent(31, 5), got;
  Send(sender, e);
  Send(sender, e);
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(ReadEvent(second, &got), Got::kEvent);
    EXPECT_EQ(got, e);
  }
  EXPECT_TRUE(SawLog("Group 701 was not an MFS group"));
  EXPECT_TRUE(SawLog("Group 704 was not an MFS group"));
  EXPECT_FALSE(SawLog("socket error", 0));
}

TEST_F(SwitcherTest, ProgramWithoutMfsActiveDiesAndTheSwitcherStaysUp) {
  StartSwitcher();
  Program p = StartProgram(false);
  EndProgram(p);
  EXPECT_TRUE(SawLog("Group " + std::to_string(p.pid) + " was not an MFS group"));
  int c = Client(801);
  Sync(c);
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
}

TEST_F(SwitcherTest, ProgramWithMfsActiveDiesAndTheBoxReboots) {
  StartSwitcher();
  Program p = StartProgram(true);
  EXPECT_TRUE(SawLog("thread " + std::to_string(p.pid) + " has activated MFS"));
  EndProgram(p);
  EXPECT_TRUE(SawLog("MFS-using group " + std::to_string(p.pid) + " died!"));
  EXPECT_TRUE(SawLog("Invoking rule 834: rebooting system"));
  EXPECT_GE(WaitSwitcher(), 0);  // the stand-in ends the rebooting process
  EXPECT_NE(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
}

// The second member of the file-system daemon's group.
enum class Member {
  kBoxRoot,   // holds the box root, as processes the launcher starts do
  kMidStart,  // forked, its program not run yet: no root to show until then
  kStranger,  // a program that never shows the box root: not the box's
};

class DaemonDeathTest : public SwitcherTest, public ::testing::WithParamInterface<Member> {};

TEST_P(DaemonDeathTest, DeathOfItsFileSystemDaemonEndsTheSwitcherAndEveryClient) {
  const Member kind = GetParam();
  // The daemon exists before the switcher knows it (the launcher starts it
  // from Start); it connects once told the switcher's pid.
  int start[2], hold[2];
  ASSERT_EQ(pipe(start), 0);
  ASSERT_EQ(pipe(hold), 0);
  fflush(nullptr);
  Program mfsd = StartProgram(true, start[0]);
  close(start[0]);
  pid_t member = fork();
  if (member == 0) {
    setpgid(0, mfsd.pid);
    close(hold[1]);
    char c;
    if (kind == Member::kMidStart && read(hold[0], &c, 1) != 1) _exit(126);
    std::string root = "KELU_ROOT=" + KeluRoot();
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("3600"), nullptr};
    char* envp[] = {kind == Member::kStranger ? nullptr : root.data(), nullptr};
    execve("/bin/sleep", argv, envp);
    _exit(127);
  }
  children_.push_back(member);
  setpgid(member, mfsd.pid);  // in the group from here on, whoever did it first
  close(hold[0]);
  if (kind == Member::kBoxRoot) {
    ASSERT_TRUE(kelutest::Eventually([&] { return KeluProcessHasBoxRoot(member); }));
  }
  if (kind == Member::kStranger) {
    std::string cmdline = "/proc/" + std::to_string(member) + "/cmdline";
    ASSERT_TRUE(kelutest::Eventually([&] { return kelutest::ReadFile(cmdline).rfind("sleep", 0) == 0; }));
    // Nothing to wait for: the switcher gives up on it at once.
    setenv(kEvtMfsdGroupWaitSetting, "0", 1);
  }
  pid_t daemon = mfsd.pid;
  StartSwitcher([daemon](EvtSwitcher* s) {
    s->nStartMfsdM = 1;
    s->nMfsdGroupIdM = daemon;
  });
  unsetenv(kEvtMfsdGroupWaitSetting);
  int32_t pid = switcher_;
  ASSERT_EQ(write(start[1], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  close(start[1]);
  WaitReady(&mfsd);
  int c = Client(901);
  Sync(c);

  EndProgram(mfsd);
  Event got;
  ASSERT_EQ(ReadEvent(c, &got), Got::kEvent);
  EXPECT_EQ(EvtGetWireWord(got.data(), 0), 0x70013u);  // CLIENT_DIE
  EXPECT_EQ(ReadEvent(c, &got), Got::kClosed);
  if (kind == Member::kMidStart) {
    // The switcher has found the group without a process of the box in it.
    EXPECT_TRUE(SawLog("The Mfs Daemon's group " + std::to_string(daemon) +
                       " has a member not yet known as the box's: waiting"));
    EXPECT_EQ(write(hold[1], "g", 1), 1);
  }
  close(hold[1]);
  int status = WaitSwitcher();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(SawLog("The Mfs Daemon has died! "));
  EXPECT_TRUE(SawLog("Send 'die' to client 2 (pid=901)"));
  EXPECT_TRUE(SawLog("Terminated with Prejudice!"));
  EXPECT_NE(access(path_.c_str(), F_OK), 0);  // the socket file went with it
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
  if (kind == Member::kStranger) {
    // Left alone: the box signals its own processes only.
    EXPECT_TRUE(SawLog("The Mfs Daemon's group " + std::to_string(daemon) +
                       " shows no process of the box: left alone"));
    EXPECT_EQ(waitpid(member, &status, WNOHANG), 0);
    return;
  }
  // Its whole group is gone.
  ASSERT_EQ(waitpid(member, &status, 0), member);
  children_.erase(std::find(children_.begin(), children_.end(), member));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

std::string MemberName(const ::testing::TestParamInfo<Member>& param) {
  static const char* const kNames[] = {"BoxRoot", "MidStart", "Stranger"};
  return kNames[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Members, DaemonDeathTest,
                         ::testing::Values(Member::kBoxRoot, Member::kMidStart, Member::kStranger), MemberName);

TEST_F(SwitcherTest, StopRequestTellsEveryClientToDie) {
  StartSwitcher();
  int a = Client(1001), b = Client(1002);
  Sync(a);
  Sync(b);
  int stop = Connect();
  Handshake(stop, EVT_TRANSPORT_TERMINATE, 0);
  Event got;
  for (int fd : {a, b}) {
    ASSERT_EQ(ReadEvent(fd, &got), Got::kEvent);
    EXPECT_EQ(EvtGetWireWord(got.data(), 0), 0x70013u);
    EXPECT_EQ(ReadEvent(fd, &got), Got::kClosed);
  }
  int status = WaitSwitcher();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(SawLog("I have been asked to die"));
}

TEST_F(SwitcherTest, StopRequestEndsTheSwitcherWhenAnMfsClientCannotTakeItsDie) {
  StartSwitcher();
  int deaf = Client(1201);
  Send(deaf, MakeEvent(EvtControlWord0(MFS_ACTIVE), 1201, 1201));
  Sync(deaf);
  ASSERT_TRUE(SawLog("thread 1201 has activated MFS"));
  // The switcher learns it only when it writes (EPIPE).
  ASSERT_EQ(shutdown(deaf, SHUT_RD), 0);
  int other = Client(1202);
  Sync(other);
  int stop = Connect();
  Handshake(stop, EVT_TRANSPORT_TERMINATE, 0);
  Event got;
  ASSERT_EQ(ReadEvent(other, &got), Got::kEvent);
  EXPECT_EQ(EvtGetWireWord(got.data(), 0), 0x70013u);
  int status = WaitSwitcher();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(SawLog("Terminated with Prejudice!"));
  EXPECT_FALSE(SawLog("MFS-using group 1201 died!", 0));
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
}

// Event types past a client's cap are refused and the client stays; in a
// pool near its reserve what a peer asks for ends only that connection,
// never the switcher.
TEST_F(SwitcherTest, SubscriptionsStopAtTheCapAndAtThePoolsReserve) {
  StartSwitcher({}, 0x40000);
  int first = Client(1801), sender = Client(1802);
  std::vector<uint8_t> many;
  for (int i = 0; i < kEvtMaxSubscriptions + 4; i++) {
    Event on = MakeEvent(EvtControlWord0(ON_EVENT), 0, 0, static_cast<uint32_t>(1000 + i));
    many.insert(many.end(), on.begin(), on.end());
  }
  ASSERT_TRUE(WriteAll(first, many.data(), many.size()));
  Sync(first);
  EXPECT_TRUE(SawLog("Client 1 (pid=1801) asks for more than 256 event types: 1256 refused"));
  Send(sender, MakeEvent(1000 + kEvtMaxSubscriptions));
  Send(sender, MakeEvent(1000 + kEvtMaxSubscriptions - 1));
  Event got;
  ASSERT_EQ(ReadEvent(first, &got), Got::kEvent);
  EXPECT_EQ(got, MakeEvent(1000 + kEvtMaxSubscriptions - 1));

  // More clients like it until the pool is low.
  bool refused = false;
  for (int i = 0; i < kEvtMaxConnections - 2 && !refused; i++) {
    int fd = Connect();
    ASSERT_GE(fd, 0);
    Handshake(fd, EVT_TRANSPORT_EVENT, 1900 + i);
    Event ping = MakeEvent(EvtControlWord0(PING));
    ASSERT_TRUE(WriteAll(fd, many.data(), kEvtMaxSubscriptions * kEvtWireEventSize));
    Send(fd, ping);
    refused = ReadEvent(fd, &got) == Got::kClosed;
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(SawLog("the switcher's pool is low, a subscription refused, disconnecting"));
  Sync(first);
  EXPECT_EQ(kelutest::ReadFile(KeluPath("/var/log/reboots")), "");
}

// Descriptors run out in the switcher: the pending connections are shed,
// the attached client is still served and the log stays short.
TEST_F(SwitcherTest, NoDescriptorsLeftShedsNewConnectionsAndServesTheOthers) {
  StartSwitcher([](EvtSwitcher*) {
    // Room for exactly one more descriptor below the limit.
    int room = 0, limit = 0;
    for (int fd = 0; limit == 0 && fd < 4096; fd++)
      if (fcntl(fd, F_GETFD) < 0 && room++ == 1) limit = fd;
    rlimit r;
    if (limit == 0 || getrlimit(RLIMIT_NOFILE, &r) != 0) _exit(23);
    r.rlim_cur = static_cast<rlim_t>(limit);
    if (setrlimit(RLIMIT_NOFILE, &r) != 0) _exit(24);
  });
  int attached = Client(1401);
  Sync(attached);
  constexpr int kShed = 3 * EvtLogRate::kLines;
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kShed; i++) {
    // Without waiting: a listener nobody sheds fills its backlog.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    fds_.push_back(fd);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i << ": " << strerror(errno);
    Event got;
    ASSERT_EQ(ReadEvent(fd, &got), Got::kClosed) << i;
  }
  Sync(attached);
  // Every line came within the time measured here; a loaded machine may
  // spread the sheds over more than one window of the rate.
  auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
  int windows = 1 + static_cast<int>(took.count()) / EvtLogRate::kSeconds;
  EXPECT_TRUE(SawLog("Error handling incoming message: 0x50005"));
  EXPECT_LE(logs_->Count("Error handling incoming message"), windows * EvtLogRate::kLines);
}

// A connection past the cap is closed at once, and the cap frees up again.
TEST_F(SwitcherTest, AConnectionPastTheCapIsRefused) {
  StartSwitcher();
  int attached = Client(1501);
  Sync(attached);
  std::vector<int> silent;
  for (int i = 1; i < kEvtMaxConnections; i++) {
    silent.push_back(Connect());
    ASSERT_GE(silent.back(), 0);
  }
  int over = Connect();
  Event got;
  EXPECT_EQ(ReadEvent(over, &got), Got::kClosed);
  EXPECT_TRUE(SawLog("Too many connections (256): a new one refused"));
  shutdown(silent[0], SHUT_WR);
  ASSERT_TRUE(SawLog("Failed to receive from client during initial handshake!"));
  Sync(Client(1502));
  Sync(attached);
}

// The select sets stop at descriptor 1023: a connection above it is refused
// with a line instead of sitting there unread.
TEST_F(SwitcherTest, AConnectionBeyondTheSelectSetsIsRefused) {
  rlimit r;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &r), 0);
  if (r.rlim_max <= static_cast<rlim_t>(ZelFdSet::kMaxFds) + 8)
    GTEST_SKIP() << "the hard descriptor limit is too low";
  StartSwitcher([](EvtSwitcher* s) {
    rlimit raised;
    getrlimit(RLIMIT_NOFILE, &raised);
    raised.rlim_cur = ZelFdSet::kMaxFds + 8;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) _exit(23);
    // Every descriptor below the sets' end taken.
    int listener = static_cast<ZelServer*>(s->aListenersM.Get(0).get())->GetFd();
    int fd = 0;
    while (fd >= 0 && fd < ZelFdSet::kMaxFds - 1) fd = dup(listener);
    if (fd < 0) _exit(24);
  });
  // The switcher may close the connection before the handshake is sent, so
  // the sends may fail: only the refusal counts.
  int high = Connect();
  ASSERT_GE(high, 0);
  EvtHandshake h;
  h.magic = kEvtHandshakeMagic;
  h.transport = EVT_TRANSPORT_EVENT;
  h.groupId = 1601;
  (void)switchertest::SendHandshake(high, h);
  Event ping = MakeEvent(EvtControlWord0(PING)), got;
  (void)WriteAll(high, ping.data(), ping.size());
  EXPECT_EQ(ReadEvent(high, &got), Got::kClosed);
  EXPECT_TRUE(SawLog("Connection on descriptor 1024 is beyond the select sets: refused"));
}

TEST_F(SwitcherTest, ASecondSwitcherFindsTheFirstActive) {
  StartSwitcher();
  pid_t first = switcher_;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    ZelThread::SetCurrentGroupId(getpid());
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreatePrivate("switcher2", 0x100000, nullptr, &pool) != kZelOk) _exit(20);
    ZelThread::SetCurrentPool(pool);
    _exit(EvtSwitcherRun(pool, 0));
  }
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(SawLog("An EvtSwitcher is already active."));
  switcher_ = first;
  Sync(Client(1101));
}

}  // namespace

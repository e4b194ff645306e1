// The client side of the switcher connection against a fake switcher: a raw
// Unix socket bound as "S_EventSwitcherSocket<pid>" in the temporary
// directory that reads what the client writes, byte for byte.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "events/evtconnection.h"
#include "events/evtswitcher.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelserversocket.h"
#include "runtime/zelsocket.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using Image = std::array<uint8_t, 32>;

// Words are counted from 0 and are four bytes long, so word 3 is read from bytes 12 to 15.
uint32_t WordOf(const uint8_t* p, int word) { return EvtGetWireWord(p, 4 * word); }

// Reads exactly n bytes within ms; false on time-out or end of file.
bool ReadExact(int fd, uint8_t* buffer, size_t n, int ms = kelutest::kPatienceMs) {
  size_t got = 0;
  while (got < n) {
    pollfd p = {fd, POLLIN, 0};
    // The limit starts afresh for each piece, so data that trickles in may take longer than ms
    // altogether.
    if (poll(&p, 1, ms) != 1) return false;
    ssize_t r = read(fd, buffer + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

// True when the peer closed (end of file) within ms.
bool SeesEof(int fd, int ms = kelutest::kPatienceMs) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return false;
  char c;
  // Poll reports a closed peer as readable, and a read of 0 bytes then tells the close from data.
  // A byte that did arrive is consumed and gives false.
  return read(fd, &c, 1) == 0;
}

// Nothing arrives within ms.
bool Silent(int fd, int ms = 200) {
  pollfd p = {fd, POLLIN, 0};
  // A closed connection would also wake poll, so true means that the peer is still connected as
  // well as quiet.
  return poll(&p, 1, ms) == 0;
}

// Listens under the name a real switcher would use, by default with the pid of the test process,
// which is alive and so passes for an active switcher. It holds one client at a time: a test that
// accepts again closes the first with CloseClient. The destructor closes both sockets and removes
// the file, which to a client looks like the death of the switcher.
class FakeSwitcher {
 public:
  // Listens as the switcher of the process group `group` would.
  explicit FakeSwitcher(pid_t group = getpid()) {
    std::string dir = ZelTmpDir();
    KeluMakeDirs(dir);
    path_ = dir + "/S_EventSwitcherSocket" + std::to_string(group);
    // A file left by an earlier run under the same pid would make bind fail.
    unlink(path_.c_str());
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // One byte less than the field is copied into zeroed memory, so the path always ends in a
    // null.
    strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // A constructor cannot use the fatal ASSERT macros, so the failure is recorded and the test
    // runs on.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 8) != 0)
      ADD_FAILURE() << "fake switcher cannot listen at " << path_;
    chmod(path_.c_str(), 0600);
  }
  ~FakeSwitcher() {
    CloseClient();
    if (listen_ >= 0) close(listen_);
    unlink(path_.c_str());
  }
  // Accepts the next client within ms; its descriptor, or -1.
  int Accept(int ms = kelutest::kPatienceMs) {
    pollfd p = {listen_, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    client_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_;
  }
  void CloseClient() {
    if (client_ >= 0) close(client_);
    client_ = -1;
  }
  int client() const { return client_; }
  std::vector<uint8_t> Handshake() {
    std::vector<uint8_t> h(kEvtHandshakeSize);
    // A short handshake gives an empty vector, which the callers' check for 52 bytes then reports.
    if (!ReadExact(client_, h.data(), h.size())) h.clear();
    return h;
  }
  // The next 32-byte record; all 0xEE when none came.
  Image Next(int ms = kelutest::kPatienceMs) {
    Image e;
    e.fill(0xEE);
    // Filled again because a record that broke off may have overwritten part of the marker.
    if (!ReadExact(client_, e.data(), e.size(), ms)) e.fill(0xEE);
    return e;
  }
  bool Write(const Image& e) { return write(client_, e.data(), e.size()) == 32; }

 private:
  std::string path_;
  int listen_ = -1;
  int client_ = -1;
};

// Builds the expected record of a control event with the encoder of the wire format, to be
// compared whole with what the client wrote.
Image Control(uint32_t subCode, uint32_t w1, uint32_t w2, uint32_t w3) {
  Image e;
  EvtEncodeControl(subCode, w1, w2, w3, e.data());
  return e;
}

// --- the client library inside this process ---

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    // A key from the surrounding shell would otherwise turn up in the handshakes.
    unsetenv("KELU_KEY");
    ASSERT_EQ(0, ZelMempool::CreatePrivate("evtclient", 1024 * 1024, nullptr, &pool));
    main = ZelThread::CreateMainThread(pool, "evtmaster_test");
    group = static_cast<uint32_t>(main->GroupPtr()->GroupId());
  }
  // The connection and the main thread are released before the leak report, so that what is still
  // counted was left by the test. The pool goes last, since the main thread was made in it.
  void TearDown() override {
    main->GroupPtr()->SetEventSwitcherConnection(nullptr);
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
    unsetenv("KELU_KEY");
  }
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  uint32_t group = 0;
};

TEST_F(ConnectionTest, NoSwitcherFailsWithItsStatusAndLogs) {
  // Bound before the connection attempt, so the log record about the failure has somewhere to
  // arrive.
  logtest::BoundSocket log("/dev/log");
  ZelLogToStdout(0);
  EXPECT_EQ(0x190001, EvtConnectToSwitcher(pool));
  std::string record = log.Next();
  EXPECT_NE(std::string::npos, record.find("EvtMaster[")) << record;
  EXPECT_EQ("No EventSwitcher is active", logtest::Body(record));
  ref<ZelSocket> socket;
  ZelCurrentSwitcherSocket(&socket);
  EXPECT_FALSE(socket);
  EXPECT_FALSE(EvtGetSwitcherSession());

  // A socket file whose program is gone is no switcher either.
  {
    // Linux gives out no pid as high as 0x7ffffff0, so the socket exists and even listens, but the
    // process in its name does not.
    FakeSwitcher stale(0x7ffffff0);
    EXPECT_EQ(0x190001, EvtConnectToSwitcher(pool));
  }
}

// Opens and closes a connection for each form of "KELU_KEY" and compares all 52 bytes of the
// handshake. Text of 31 or 33 digits counts as no key at all and gives the same zero key as an
// unset variable.
TEST_F(ConnectionTest, HandshakeCarriesKeyTransportAndGroupId) {
  const std::vector<uint8_t> zero(16, 0);
  struct Case {
    const char* keyText;  // null: unset
    std::vector<uint8_t> key;
  } cases[] = {
      {"0123456789abcdeffedcba9876543210",
       {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10}},
      {"0123456789abcdeffedcba987654321", zero},
      {"0123456789abcdeffedcba98765432100", zero},
      {nullptr, zero},
      // Upper case does not decode as hex, so it matches no service's key.
      {"0123456789ABCDEFFEDCBA9876543210",
       {0x01, 0x23, 0x45, 0x67, 0x89, 0x22, 0x44, 0x66, 0x75, 0x53, 0x31, 0x98, 0x76, 0x54, 0x32, 0x10}},
  };
  FakeSwitcher fake;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyText ? c.keyText : "(unset)");
    if (c.keyText)
      setenv("KELU_KEY", c.keyText, 1);
    else
      unsetenv("KELU_KEY");
    ASSERT_EQ(0, EvtOpenSwitcherConnection());
    ASSERT_GE(fake.Accept(), 0);
    // The layout is written out by hand: the magic and version in bytes 0 to 3, the key in 4 to
    // 19, the transport in 20 to 23, the group id in 24 to 27, both big-endian, and zeros up to
    // byte 51.
    std::vector<uint8_t> expected(52, 0);
    expected[0] = 0x12;
    expected[1] = 0x34;
    expected[3] = 0x01;
    for (size_t i = 0; i < 16; ++i) expected[4 + i] = c.key[i];
    expected[23] = 1;
    expected[24] = static_cast<uint8_t>(group >> 24);
    expected[25] = static_cast<uint8_t>(group >> 16);
    expected[26] = static_cast<uint8_t>(group >> 8);
    expected[27] = static_cast<uint8_t>(group);
    EXPECT_EQ(expected, fake.Handshake());
    EXPECT_TRUE(Silent(fake.client())) << "event clients write nothing more and wait for no reply";

    ref<ZelSocket> socket;
    ZelCurrentSwitcherSocket(&socket);
    ASSERT_TRUE(socket);
    EXPECT_EQ(socket.get(), EvtGetSwitcherSession().get());
    EXPECT_EQ(0, EvtOpenSwitcherConnection()) << "already connected";
    // Dropped before the close, so that this reference cannot keep the socket open while SeesEof
    // waits for its end.
    socket = nullptr;

    EvtCloseSwitcherConnection();
    EXPECT_EQ(Control(CLIENT_FINISHED, group, 0, 0), fake.Next());
    EXPECT_TRUE(SeesEof(fake.client()));
    // Makes room for the client of the next case, as Accept overwrites the descriptor it holds.
    fake.CloseClient();
    EXPECT_FALSE(EvtGetSwitcherSession());
  }
}

// A local element with an edge to the master, as senders have.
class Sender : public EvtPipeElem {
 public:
  explicit Sender(EvtPipeControl* control) : EvtPipeElem(control, "sender") {}
};

// Follows what the master element writes to the switcher: first its subscription changes, then the
// events sent to it by edge or by SendTo, and last its behaviour once the connection is closed.
// The records are read in order, so each expected one also proves that nothing was written before
// it.
TEST_F(ConnectionTest, MasterAnnouncesSubscriptionsAndWritesOnlyItsTypes) {
  FakeSwitcher fake;
  ASSERT_EQ(0, EvtOpenSwitcherConnection());
  ASSERT_GE(fake.Accept(), 0);
  ASSERT_EQ(52u, fake.Handshake().size());
  ASSERT_EQ(0, EvtCreateMasterPipe());
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  ASSERT_TRUE(graph);
  ASSERT_TRUE(master);
  EXPECT_STREQ("EvtPipeElem", master->Name());
  EXPECT_EQ(master.get(), graph->Master().get());
  EXPECT_EQ(static_cast<int32_t>(group), master->GroupId());
  ref<EvtPipeElem> asElem;
  EvtGetMasterPipeElem(&asElem);
  EXPECT_EQ(static_cast<EvtPipeElem*>(master.get()), asElem.get());

  // Twice the same type: announced twice (the switcher keeps it once).
  master->Subscribe(7);
  master->Subscribe(7);
  // Spelled out instead of using Control, so the encoder is checked too: sub-code 9 in bytes 0 and
  // 1, type 0x13 (19) in bytes 2 and 3, the group id in word 1 and the subscribed type in word 3.
  Image on7 = {0x00, 0x09, 0x00, 0x13};
  EvtPutWireWord(on7.data(), 4, group);
  on7[15] = 7;
  EXPECT_EQ(on7, fake.Next());
  EXPECT_EQ(on7, fake.Next());
  master->Unsubscribe(7);
  // One Unsubscribe is enough after two Subscribe calls, and it is announced once: the next record
  // is already the ALL_EVENT.
  EXPECT_EQ(Control(OFF_EVENT, group, 0, 7), fake.Next());
  master->SubscribeAll();
  EXPECT_EQ(Control(ALL_EVENT, group, 0, 0), fake.Next());
  // Type 1234 was never named, so the answer 1 comes from SubscribeAll alone.
  EXPECT_EQ(1, master->IsSubscribed(1234));
  master->UnsubscribeAll();
  EXPECT_EQ(Control(UNALL_EVENT, group, 0, 0), fake.Next());
  EXPECT_EQ(0, master->IsSubscribed(1234));

  // Through an edge and through SendTo, whole, word 7 included; a type the
  // master does not take stays in the program.
  master->Subscribe(9);
  EXPECT_EQ(Control(ON_EVENT, group, 0, 9), fake.Next());
  ref<Sender> sender = new (pool) Sender(graph.get());
  graph->Connect(sender.get(), master.get());
  EvtEvent e = EvtEvent::Make(9, 3);
  // Word w holds w in all its bytes, and word 7 ends as 0x07070707. A path through the shorter
  // mailbox form would lose that word.
  for (int w = 1; w < 8; ++w) e.SetWord(w, 0x01010101u * w);
  EXPECT_EQ(1, sender->Send(e));
  Image wire;
  e.Store(wire.data());
  EXPECT_EQ(wire, fake.Next());
  EXPECT_EQ(CONSUMED, graph->SendTo(master.get(), e));
  EXPECT_EQ(wire, fake.Next());
  EXPECT_EQ(NOINTEREST, graph->SendTo(master.get(), EvtEvent::Make(8)));
  // Send answers 1 here as well, although the master does not take type 8, so its result proves
  // nothing. The CLIENT_STARTUP that follows does: it must be the very next record.
  EXPECT_EQ(1, sender->Send(EvtEvent::Make(8)));
  SendClientStartup(3);
  EXPECT_EQ(Control(CLIENT_STARTUP, 3, 0, 0), fake.Next()) << "type 8 must not have been written";

  EvtAnnounceMfsActive();
  EXPECT_EQ(Control(MFS_ACTIVE, group, static_cast<uint32_t>(ZelThread::CurrentPid()), 0), fake.Next());

  // Without a socket everything is a quiet no-op.
  EvtCloseSwitcherConnection();
  EXPECT_EQ(Control(CLIENT_FINISHED, group, 0, 0), fake.Next());
  EXPECT_TRUE(SeesEof(fake.client()));
  // The master element outlives its connection: subscriptions are still accepted, and SendTo still
  // answers CONSUMED although nothing is written.
  master->Subscribe(10);
  EXPECT_EQ(CONSUMED, graph->SendTo(master.get(), e));
  SendClientStartup(1);
  EvtAnnounceMfsActive();

  // The edges and the local references go before the master pipe is destroyed, so that the checks
  // below can find nothing left.
  graph->DisconnectAll(sender.get());
  sender = nullptr;
  master = nullptr;
  graph = nullptr;
  EvtDestroyMasterPipe();
  EXPECT_FALSE(EvtGetPipeGraph());
  EXPECT_FALSE(EvtGetMasterPipeElem());
  EXPECT_FALSE(main->GroupPtr()->EventSwitcherConnection()) << "nothing left of the event layer";
}

TEST_F(ConnectionTest, FailedWritesAreLoggedWithTheElementsLogger) {
  logtest::BoundSocket log("/dev/log");
  ZelLogToStdout(0);
  FakeSwitcher fake;
  ASSERT_EQ(0, EvtOpenSwitcherConnection());
  ASSERT_GE(fake.Accept(), 0);
  ASSERT_EQ(0, EvtCreateMasterPipe());
  ref<EvtPipeControl> graph = EvtGetPipeGraph();
  ref<EvtMasterPipeElem> master = EvtGetMasterPipeElem();
  master->Subscribe(9);
  // From here on writes have no reader. The connection itself stays open on the client's side,
  // which is why they fail instead of being skipped.
  fake.CloseClient();
  // The first write after the peer closed may still be taken by the kernel.
  std::vector<std::string> bodies;
  std::string ident;
  // Each round makes the three kinds of write that have their own message. With three rounds, each
  // kind is tried again after the one write that may still succeed.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CONSUMED, graph->SendTo(master.get(), EvtEvent::Make(9)));
    master->Subscribe(11);
    SendClientStartup(2);
    // Read as we go: the log socket holds only a few records.
    for (const std::string& r : log.Drain(100)) {
      bodies.push_back(logtest::Body(r));
      // rfind with position 0 tests for a prefix. The whole record is kept, because the name of
      // the logger stands in front of the body.
      if (bodies.back().rfind("Can't", 0) == 0) ident = r;
    }
  }
  EXPECT_NE(std::string::npos, ident.find("GroupMaster-" + std::to_string(group) + "[")) << ident;
  auto has = [&](const std::string& text) {
    for (const std::string& b : bodies)
      if (b == text) return true;
    return false;
  };
  EXPECT_TRUE(has("Can't send to EventSwitcher: 0x50005"));
  EXPECT_TRUE(has("Error sending ON_EVENT: 0x50005"));
  EXPECT_TRUE(has("Error sending CLIENT_STARTUP: 0x50005"));
  master = nullptr;
  graph = nullptr;
  EvtCloseSwitcherConnection();
  EvtDestroyMasterPipe();
}

// --- a real client program started through the module records ---

struct Probe {
  pid_t pid = -1;
  int out = -1;
  std::string output;
  // Reads standard output until a line starting with `prefix`; the line.
  std::string WaitFor(const std::string& prefix, int ms = kelutest::kPatienceMs) {
    // Looks through the lines already received before it reads more. Text after the line found
    // stays in output for the next call, and passed lines are kept for All(). An empty answer
    // means a time-out or the end of the output.
    for (;;) {
      size_t at = 0;
      while ((at = output.find('\n')) != std::string::npos) {
        std::string line = output.substr(0, at);
        lines.push_back(line);
        output.erase(0, at + 1);
        if (line.rfind(prefix, 0) == 0) return line;
      }
      pollfd p = {out, POLLIN, 0};
      if (poll(&p, 1, ms) != 1) return "";
      char buf[512];
      ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) return "";
      output.append(buf, static_cast<size_t>(n));
    }
  }
  std::string All() {
    // No line is expected to begin with this character, so the call simply collects what is there
    // until 100 ms pass in silence or the output ends.
    WaitFor("\x01", 100);
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s + output;
  }
  std::vector<std::string> lines;
};

// `name` is the program's argv[0]; `program` the file to run.
Probe StartProgram(const std::string& program, const std::string& name,
                   const std::vector<std::string>& args) {
  Probe probe;
  int fds[2];
  if (pipe(fds) != 0) return probe;
  fflush(nullptr);
  probe.pid = fork();
  if (probe.pid == 0) {
    // Done here and again in the parent, so the group exists whichever of the two runs first. The
    // tests signal and reap the program by its group.
    setpgid(0, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(name.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Ends the child without running the exit handlers copied from the test process; 127 is the
    // usual status for a program that could not be run.
    _exit(127);
  }
  setpgid(probe.pid, probe.pid);
  // While the parent held the writing end, reading would never reach the end of the output after
  // the program has gone.
  close(fds[1]);
  probe.out = fds[0];
  return probe;
}

Probe StartProbe(const std::vector<std::string>& args) {
  return StartProgram(kelutest::Program("evtclient_probe"), "evtclient_probe", args);
}

// Signal 0 sends nothing and only looks for members of the group. An ended process that nobody has
// reaped still counts, so the tests call ReapGroup first.
bool GroupGone(pid_t pgid) { return kill(-pgid, 0) == -1 && errno == ESRCH; }

// Reaps the probe and, as their subreaper, every orphan of its group; the
// probe's own wait status.
int ReapGroup(pid_t pgid, int ms = kelutest::kPatienceMs) {
  // A wait status of -1 reads as neither exited nor signalled, so the callers' assertions fail
  // when the probe was never reaped.
  int probeStatus = -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t pid;
    while ((pid = waitpid(-pgid, &status, WNOHANG)) > 0)
      if (pid == pgid) probeStatus = status;
    // waitpid gives 0 while members still run, and the loop looks again after 5 ms. ECHILD ends it
    // when the probe's status is in hand, or when the group has vanished without one.
    if (pid < 0 && errno == ECHILD && (probeStatus != -1 || GroupGone(pgid))) break;
    usleep(5000);
  }
  return probeStatus;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    unsetenv("KELU_KEY");
    // Orphaned thread processes of a probe come to us, so none is missed.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  void TearDown() override {
    if (probe.pid > 0) {
      // A test that stopped early may leave its program running; the whole group is killed and
      // then reaped, so that nothing carries over into the next test.
      if (!GroupGone(probe.pid)) kill(-probe.pid, SIGKILL);
      ReapGroup(probe.pid);
    }
    if (probe.out >= 0) close(probe.out);
  }
  Probe probe;
};

class ProbeModes : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

// Runs the whole life of a client, once for each way of starting the probe: without an argument
// through its own record, and with "test" through all registered records. Both must behave alike
// on the wire.
TEST_P(ProbeModes, ModuleRecordsConnectListenRelayAndSayFarewell) {
  FakeSwitcher fake;
  // Set around the fork alone: the probe inherits it, and the test process is clean again
  // afterwards.
  setenv("KELU_KEY", "ffeeddccbbaa99887766554433221100", 1);
  probe = StartProbe(GetParam()[0] ? std::vector<std::string>{GetParam()} : std::vector<std::string>{});
  unsetenv("KELU_KEY");
  ASSERT_GT(probe.pid, 0);
  ASSERT_GE(fake.Accept(), 0) << probe.All();
  std::vector<uint8_t> h = fake.Handshake();
  ASSERT_EQ(52u, h.size());
  EXPECT_EQ(kEvtHandshakeMagic, WordOf(h.data(), 0));
  // The first and last bytes of the key, ff and 00, sit at offsets 4 and 19 and show that it was
  // neither shifted nor reversed.
  EXPECT_EQ(0xffu, h[4]);
  EXPECT_EQ(0x00u, h[19]);
  EXPECT_EQ(1u, WordOf(h.data(), 5));
  const uint32_t group = static_cast<uint32_t>(probe.pid);
  EXPECT_EQ(group, WordOf(h.data(), 6)) << "the group id is the program's first process";
  EXPECT_EQ("ready " + std::to_string(probe.pid), probe.WaitFor("ready")) << probe.All();

  // The listener's ON_EVENT 19 and the program's own, in either order.
  std::set<uint32_t> announced;
  // Collected in a set, since the listener and the main program write independently. Four records
  // that give four different types also rule out a repeated one.
  for (int i = 0; i < 4; ++i) {
    Image e = fake.Next();
    EXPECT_EQ(EvtControlWord0(ON_EVENT), WordOf(e.data(), 0));
    EXPECT_EQ(group, WordOf(e.data(), 1));
    announced.insert(WordOf(e.data(), 3));
  }
  EXPECT_EQ((std::set<uint32_t>{19, 50, 51, 52}), announced);

  // From the switcher into the graph (listener), and back out through the master.
  Image in = {0x00, 0x04, 0x00, 50};
  // Each byte of the payload holds its own offset, and the reply may differ in byte 3 alone, where
  // the type changes from 50 to 51.
  for (int i = 4; i < 32; ++i) in[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(fake.Write(in));
  Image out = in;
  out[3] = 51;
  EXPECT_EQ(out, fake.Next());
  // Switcher control events reach the graph too, but nothing here wants them.
  ASSERT_TRUE(fake.Write(Control(PING, 0, 0, 0)));
  ASSERT_TRUE(fake.Write(Control(0, 0, 0, 0)));  // type 0: nobody subscribed

  // Shutdown: listener stopped, graph shut, CLIENT_FINISHED, pool empty.
  Image quit = {0x00, 0x00, 0x00, 52};
  ASSERT_TRUE(fake.Write(quit));
  // As the next record on the connection, it also shows that neither the PING nor the type 0 event
  // drew an answer.
  EXPECT_EQ(Control(CLIENT_FINISHED, group, 0, 0), fake.Next());
  EXPECT_TRUE(SeesEof(fake.client()));
  int status = ReapGroup(probe.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << probe.All();
  EXPECT_EQ(0, WEXITSTATUS(status)) << probe.All();
  EXPECT_TRUE(GroupGone(probe.pid));
}

INSTANTIATE_TEST_SUITE_P(Records, ProbeModes, ::testing::Values("", "test"));

TEST_F(ProgramTest, ListenerKillsItsProcessGroupWhenTheSwitcherGoes) {
  // Held by pointer so that the switcher can be destroyed in the middle of the test.
  auto fake = std::make_unique<FakeSwitcher>();
  probe = StartProbe({});
  ASSERT_GE(fake->Accept(), 0);
  ASSERT_EQ(52u, fake->Handshake().size());
  ASSERT_FALSE(probe.WaitFor("ready").empty()) << probe.All();
  // Takes the four subscriptions of the start-up, so the probe and its listener are known to be
  // running before the switcher goes.
  for (int i = 0; i < 4; ++i) fake->Next();
  // Both the main process and the listener (blocked elsewhere) must go.
  fake.reset();
  int status = ReapGroup(probe.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << probe.All();
  // The probe is not killed by the test: the signal comes from its own listener, which ends the
  // whole group.
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(GroupGone(probe.pid)) << "a process of the group survived";
  std::string all = probe.All();
  EXPECT_NE(std::string::npos, all.find("IO error on socket")) << all;
  EXPECT_NE(std::string::npos, all.find("Terminating thread group")) << all;
}

TEST_F(ProgramTest, NoSwitcherMeansTheProgramDoesNotStart) {
  probe = StartProbe({});
  int status = ReapGroup(probe.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  std::string all = probe.All();
  EXPECT_NE(std::string::npos, all.find("No EventSwitcher is active")) << all;
  EXPECT_NE(std::string::npos, all.find("0x190001")) << all;
  // The probe prints "ready" after its initialization, so the missing line shows that it stopped
  // inside it.
  EXPECT_EQ(std::string::npos, all.find("ready")) << all;
}

// The records as linked into keluapp, in a real personality (mcp).
TEST_F(ProgramTest, KeluappPersonalityConnectsThroughTheRecords) {
  std::string tvbin = kelutest::Root() + "/tvbin";
  KeluMakeDirs(tvbin);
  // The link gives keluapp the name mcp, and it is started with that name as argv[0] to run as
  // that personality.
  ASSERT_EQ(0, symlink(kelutest::Program("keluapp").c_str(), (tvbin + "/mcp").c_str()));
  FakeSwitcher fake;
  probe = StartProgram(tvbin + "/mcp", "mcp", {});
  ASSERT_GE(fake.Accept(), 0) << probe.All();
  std::vector<uint8_t> h = fake.Handshake();
  ASSERT_EQ(52u, h.size());
  uint8_t key[kEvtKeySize];
  // SetUp removed "KELU_KEY", so the program has to fall back on the default key of its name.
  EvtDecodeKey(KeluDefaultKey("mcp"), key);
  EXPECT_EQ(std::vector<uint8_t>(key, key + 16), std::vector<uint8_t>(h.begin() + 4, h.begin() + 20))
      << "the personality's default key";
  EXPECT_EQ(1u, WordOf(h.data(), 5));
  EXPECT_EQ(static_cast<uint32_t>(probe.pid), WordOf(h.data(), 6));
  // The listener always asks for the switcher's control events.
  bool on19 = false;
  // The personality may announce types of its own first, so up to eight records are looked through
  // for the one that matters.
  for (int i = 0; i < 8 && !on19; ++i) {
    Image e = fake.Next();
    on19 = e == Control(ON_EVENT, static_cast<uint32_t>(probe.pid), 0, 19);
  }
  EXPECT_TRUE(on19);
  // The listening socket stays open here: losing the connection is enough to bring the program
  // down.
  fake.CloseClient();
  int status = ReapGroup(probe.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << probe.All();
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(GroupGone(probe.pid));
}

// --- against the real switcher ---

class RealSwitcherTest : public ProgramTest {
 protected:
  // The switcher goes first, then the raw connections and the second program; the base class
  // clears up the first one.
  void TearDown() override {
    if (switcher_ > 0) {
      kill(switcher_, SIGKILL);
      waitpid(switcher_, nullptr, 0);
    }
    for (int fd : fds_) close(fd);
    if (second_.pid > 0) {
      if (!GroupGone(second_.pid)) kill(-second_.pid, SIGKILL);
      ReapGroup(second_.pid);
    }
    if (second_.out >= 0) close(second_.out);
    ProgramTest::TearDown();
  }
  void StartSwitcher() {
    // The socket file is there before it listens: the switcher says when
    // its start is over.
    int ready[2];
    // The child writes one byte when Start has succeeded. If it dies earlier, the pipe closes and
    // the parent notices at once.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    // Text still in the buffers would be copied into the child, which goes on running this program
    // and could print it a second time.
    fflush(nullptr);
    switcher_ = fork();
    if (switcher_ == 0) {
      close(ready[0]);
      setpgid(0, 0);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      // The child takes its own pid as group id, and the parent builds path_ with the same number.
      ZelThread::SetCurrentGroupId(getpid());
      ZelMempool* pool = nullptr;
      // The exit statuses 20, 21 and 22 tell which step of the start failed: the pool, Start, or
      // the report to the parent.
      if (ZelMempool::CreatePrivate("switcher", 0x100000, nullptr, &pool) != kZelOk) _exit(20);
      ZelThread::SetCurrentPool(pool);
      ref<EvtSwitcher> s = new (pool) EvtSwitcher(pool, 0);
      if (s->Start() != 0) _exit(21);
      if (write(ready[1], "r", 1) != 1) _exit(22);
      close(ready[1]);
      s->Loop();
    }
    // Without this close the parent would hold a writing end itself and would wait out the full
    // time limit if the child died.
    close(ready[1]);
    ASSERT_GT(switcher_, 0);
    setpgid(switcher_, switcher_);
    path_ = std::string(ZelTmpDir()) + "/S_EventSwitcherSocket" + std::to_string(switcher_);
    char c = 0;
    bool started = ReadExact(ready[0], reinterpret_cast<uint8_t*>(&c), 1);
    close(ready[0]);
    ASSERT_TRUE(started) << "the switcher did not start";
    ASSERT_EQ(0, access(path_.c_str(), F_OK)) << path_;
  }
  // A raw connection that has sent its handshake.
  int Raw(uint32_t transport, uint32_t groupId) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    // The fixture owns the descriptor from here on and closes it in TearDown, so the tests do not.
    fds_.push_back(fd);
    EvtHandshake h;
    h.transport = transport;
    h.groupId = groupId;
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(h, image);
    // With MSG_NOSIGNAL a switcher that has gone gives a failed check instead of a SIGPIPE that
    // ends the test program.
    EXPECT_EQ(static_cast<ssize_t>(sizeof image), send(fd, image, sizeof image, MSG_NOSIGNAL));
    return fd;
  }
  static bool Put(int fd, const Image& e) { return send(fd, e.data(), e.size(), MSG_NOSIGNAL) == 32; }
  static Image Get(int fd, int ms = kelutest::kPatienceMs) {
    Image e;
    if (!ReadExact(fd, e.data(), e.size(), ms)) e.fill(0xEE);
    return e;
  }

  pid_t switcher_ = -1;
  std::string path_;
  std::vector<int> fds_;
  Probe second_;
};

// Sends events between a raw connection and the probe through a real switcher, both ways, and then
// ends one probe by request and a second one through the end of the switcher.
TEST_F(RealSwitcherTest, ClientLibraryRoundTripAndDeathWithTheSwitcher) {
  // The assertions inside StartSwitcher leave just that function; this wrapper ends the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(StartSwitcher());
  probe = StartProbe({});
  ASSERT_EQ("ready " + std::to_string(probe.pid), probe.WaitFor("ready")) << probe.All();

  int raw = Raw(EVT_TRANSPORT_EVENT, 4242);
  ASSERT_GE(raw, 0);
  ASSERT_TRUE(Put(raw, Control(ON_EVENT, 4242, 0, 51)));
  // Sent on the same stream after ON_EVENT, so when the echo arrives the switcher has already read
  // the subscription to type 51.
  Image ping = Control(PING, 1, 2, 3);
  ASSERT_TRUE(Put(raw, ping));
  EXPECT_EQ(ping, Get(raw)) << "PING comes back as the same 32 bytes";

  // Raw client -> switcher -> probe's listener -> probe -> master -> switcher -> raw.
  Image in = {0x00, 0x01, 0x00, 50};
  // The payload runs from 0x84 to 0x9f, so bytes with the top bit set are carried through every
  // stage.
  for (int i = 4; i < 32; ++i) in[i] = static_cast<uint8_t>(0x80 + i);
  ASSERT_TRUE(Put(raw, in));
  Image out = in;
  out[3] = 51;
  EXPECT_EQ(out, Get(raw));

  // Told to quit, the probe says farewell and ends cleanly; the switcher
  // keeps the farewell to itself.
  ASSERT_TRUE(Put(raw, Control(0, 0, 0, 0)));  // nobody takes type 0
  Image quit = {0x00, 0x00, 0x00, 52};
  ASSERT_TRUE(Put(raw, quit));
  int status = ReapGroup(probe.pid);
  ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << probe.All();
  EXPECT_EQ(0, WEXITSTATUS(status)) << probe.All();
  ASSERT_TRUE(Put(raw, ping));
  // The echo serves as a marker: a farewell passed on by the switcher would have been read in its
  // place.
  EXPECT_EQ(ping, Get(raw)) << "nothing else came in between";

  // A second program; then the switcher is asked to terminate.
  second_ = StartProbe({});
  ASSERT_EQ("ready " + std::to_string(second_.pid), second_.WaitFor("ready")) << second_.All();
  // The handshake alone carries the request; no record follows it.
  ASSERT_GE(Raw(EVT_TRANSPORT_TERMINATE, 0), 0);
  status = ReapGroup(second_.pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << second_.All();
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(GroupGone(second_.pid)) << "a process of the group survived";
  EXPECT_NE(std::string::npos, second_.All().find("Terminating thread group"));
  int switcherStatus = 0;
  ASSERT_EQ(switcher_, waitpid(switcher_, &switcherStatus, 0));
  // The process has been reaped, so TearDown must not signal a pid that may by then belong to
  // another one.
  switcher_ = -1;
}

}  // namespace

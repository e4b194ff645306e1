#include "runtime/zellog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using logtest::BoundSocket;
using logtest::RunChild;

// Each test has its own box root: forget the previous test's socket and
// settings.
class ZelLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SILENT_LOG");
    unsetenv("ZEL_LOGMIN");
    ZelSetLogMin(priinfo);
    ZelLogToStdout(0);
  }
  void TearDown() override {
    ZelSetLogMin(priinfo);
    ZelLogToStdout(0);
  }
};

// The header as a pattern; pid is a pattern too ("\\d+" for any).
std::string Header(int priority, const std::string& ident, const std::string& pid) {
  return "<" + std::to_string(priority) + ">" + "\\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d " + ident + "\\[" + pid +
         "\\]: ";
}
std::string Header(int priority, const std::string& ident, int pid) {
  return Header(priority, ident, std::to_string(pid));
}

TEST_F(ZelLogTest, RecordBytesOnTheDatagramSocket) {
  BoundSocket sink("/dev/log");
  struct Case {
    int32_t logId, level;
    int priority;
  } cases[] = {{1, prierr, 139}, {0, prialert, 129}, {0, priinfo, 134}, {1, priemerg, 136}};
  for (const Case& c : cases) {
    ZelLog(c.logId, c.level, "Ident", "value %d", 42);
    std::string r = sink.Next();
    ASSERT_FALSE(r.empty()) << c.priority;
    // Sent with its terminating zero, nothing after it.
    EXPECT_EQ('\0', r.back());
    EXPECT_EQ(r.size() - 1, strlen(r.c_str()));
    std::string text = r.substr(0, r.size() - 1);
    EXPECT_TRUE(std::regex_match(text, std::regex(Header(c.priority, "Ident", getpid()) + "value 42")))
        << text;
  }
  // The stamp is ctime's text without the weekday.
  ZelLog(0, priinfo, "Stamp", "x");
  std::string r = sink.Next();
  time_t now = static_cast<time_t>(KeluClockNow() / 1000000000);
  char stamp[32];
  ctime_r(&now, stamp);
  EXPECT_EQ(std::string(stamp + 4, 7), r.substr(5, 7)) << r;  // "Mmm dd "
}

TEST_F(ZelLogTest, IdentAndRecordAreBounded) {
  BoundSocket sink("/dev/log");
  std::string ident(40, 'i');
  std::string longText(1000, 'x');
  ZelLog(0, priinfo, ident.c_str(), "%s", longText.c_str());
  std::string r = sink.Next();
  ASSERT_EQ(511u, r.size());  // 510 characters and the zero
  EXPECT_EQ('\0', r.back());
  EXPECT_NE(std::string::npos, r.find(" " + std::string(32, 'i') + "[")) << r;
  EXPECT_EQ(std::string::npos, r.find(std::string(33, 'i')));
  size_t body = r.find("]: ") + 3;
  EXPECT_EQ(std::string(510 - body, 'x'), r.substr(body, 510 - body));

  // Exactly at the bound nothing is lost; one more character is cut.
  size_t fits = 510 - (body - 31);  // the header with the one-letter ident "i"
  ZelLog(0, priinfo, "i", "%s", std::string(fits, 'y').c_str());
  r = sink.Next();
  EXPECT_EQ(511u, r.size());
  EXPECT_EQ(std::string(fits, 'y'), logtest::Body(r));
  ZelLog(0, priinfo, "i", "%sz", std::string(fits, 'y').c_str());
  r = sink.Next();
  EXPECT_EQ(511u, r.size());
  EXPECT_EQ(std::string(fits, 'y'), logtest::Body(r));
}

TEST_F(ZelLogTest, LevelAgainstTheMinimum) {
  BoundSocket sink("/dev/log");
  EXPECT_EQ(priinfo, ZelLogMin());
  ZelLog(0, priinfo, "L", "six");
  ZelLog(0, pridebug, "L", "seven");
  EXPECT_EQ("six", logtest::Body(sink.Next()));
  EXPECT_EQ("", sink.Next(200));
  ZelSetLogMin(pridebug);
  ZelLog(0, pridebug, "L", "seven");
  EXPECT_EQ("seven", logtest::Body(sink.Next()));
  ZelSetLogMin(prierr);
  ZelLog(0, priwarn, "L", "warn");
  ZelLog(0, prierr, "L", "err");
  EXPECT_EQ("err", logtest::Body(sink.Next()));
  EXPECT_EQ("", sink.Next(200));
}

TEST_F(ZelLogTest, LogMinFromEnvironmentInForkedChildren) {
  BoundSocket sink("/dev/log");
  struct Case {
    const char* value;
    int32_t min;
    std::vector<std::string> seen;
  } cases[] = {
      {"prierr", prierr, {"err", "grandchild err"}},
      {"priwarn", priwarn, {"warn", "err", "grandchild warn", "grandchild err"}},
      {"loud", -1, {}},
      {"", -1, {}},
  };
  for (const Case& c : cases) {
    setenv("ZEL_LOGMIN", c.value, 1);
    pid_t pid = fork();
    if (pid == 0) {
      int ok = ZelLogMin() == c.min;
      ZelLog(0, priwarn, "C", "warn");
      ZelLog(0, prierr, "C", "err");
      ZelLog(0, priemerg, "C", "%s", ok ? "" : "wrong minimum");
      pid_t grandchild = fork();
      if (grandchild == 0) {
        ZelLog(0, priwarn, "C", "grandchild warn");
        ZelLog(0, prierr, "C", "grandchild err");
        _exit(0);
      }
      waitpid(grandchild, nullptr, 0);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::string> got;
    for (const std::string& r : sink.Drain()) {
      std::string b = logtest::Body(r);
      if (!b.empty()) got.push_back(b);
    }
    EXPECT_EQ(c.seen, got) << c.value;
  }
  // The parent keeps its own minimum: it read its settings before.
  EXPECT_EQ(priinfo, ZelLogMin());
}

TEST_F(ZelLogTest, ForkedChildOpensItsOwnSocket) {
  auto first = std::make_unique<BoundSocket>("/dev/log");
  ZelLog(0, priinfo, "P", "parent");
  EXPECT_EQ("parent", logtest::Body(first->Next()));
  // A new socket in the same place: the parent's connection still goes to
  // the old one, a child's first record to the new one.
  BoundSocket second("/dev/log");
  pid_t pid = fork();
  if (pid == 0) {
    ZelLog(0, priinfo, "C", "child");
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  std::string r = second.Next();
  EXPECT_EQ("child", logtest::Body(r));
  EXPECT_NE(std::string::npos, r.find("C[" + std::to_string(pid) + "]: ")) << r;
  ZelLog(0, priinfo, "P", "parent again");
  EXPECT_EQ("parent again", logtest::Body(first->Next()));
  EXPECT_EQ("", second.Next(200));
}

TEST_F(ZelLogTest, SocketOrderStreamBeforeDatagram) {
  {
    // Stream on the second path wins over a datagram socket on the first.
    BoundSocket dgram("/dev/log");
    BoundSocket stream("/var/dev/log", SOCK_STREAM);
    ZelLog(0, priinfo, "S", "one");
    ZelLog(0, priinfo, "S", "two");
    pollfd p = {stream.fd(), POLLIN, 0};
    ASSERT_EQ(1, poll(&p, 1, 2000));
    int conn = accept(stream.fd(), nullptr, nullptr);
    ASSERT_GE(conn, 0);
    std::string bytes;
    while (std::count(bytes.begin(), bytes.end(), '\0') < 2) {
      std::string more = BoundSocket::ReadFrom(conn, 2000);
      if (more.empty()) break;
      bytes += more;
    }
    close(conn);
    // Records are framed by their zeros on the stream.
    size_t zero = bytes.find('\0');
    ASSERT_NE(std::string::npos, zero);
    EXPECT_EQ("one", logtest::Body(bytes.substr(0, zero + 1)));
    EXPECT_EQ("two", logtest::Body(bytes.substr(zero + 1)));
    EXPECT_EQ("", dgram.Next(100));
  }
  ZelLogToStdout(0);
  {
    // Only a datagram socket on the second path.
    BoundSocket dgram("/var/dev/log");
    ZelLog(0, priinfo, "S", "three");
    EXPECT_EQ("three", logtest::Body(dgram.Next()));
  }
}

TEST_F(ZelLogTest, SignalSafeRecordsAreTheBytesZelLogWrites) {
  BoundSocket sink("/dev/log");
  // Outside a signal handler both can run: a zone with half hours and a
  // stepped box clock (forward by days, back by a second and a half) must
  // give the same stamp. A child that never logged connects a socket of its own.
  auto r = RunChild([&] {
    setenv("TZ", "XST-5:30", 1);
    tzset();
    const std::string ident(40, 'n');
    for (int64_t offset : {3 * 86400 * 1000000000LL + 7 * 3600 * 1000000000LL, -1500000000LL}) {
      KeluClockSetOffset(offset);
      ZelLogPrepareSignalSafe();
      for (const std::string& text : {std::string("Zel Fatal Error"), std::string(1000, 'x')}) {
        std::string a, b;
        for (int tries = 0; tries < 3 && (a.empty() || a != b); tries++) {
          ZelLogSignalSafe(1, prierr, ident.c_str(), text.c_str());
          a = sink.Next();
          ZelLog(1, prierr, ident.c_str(), "%s", text.c_str());
          b = sink.Next();
        }
        printf("%s\n", a == b && !a.empty() ? "same" : (a + " | " + b).c_str());
      }
    }
  });
  EXPECT_EQ("same\nsame\nsame\nsame\n", r.out);

  // Without a socket the record goes to standard output, unless silent.
  sink.Close();
  auto plain = RunChild([] {
    ZelLogPrepareSignalSafe();
    ZelLogSignalSafe(0, prialert, "NoSock", "lost");
  });
  EXPECT_TRUE(std::regex_match(plain.out, std::regex("ZelLogger: " + Header(129, "NoSock", "\\d+") + "lost\n")))
      << plain.out;
  setenv("SILENT_LOG", "1", 1);
  auto silent = RunChild([] {
    ZelLogPrepareSignalSafe();
    ZelLogSignalSafe(0, prialert, "NoSock", "quiet");
  });
  EXPECT_EQ("", silent.out);
}

TEST_F(ZelLogTest, WithoutSocketRecordsGoToStandardOutput) {
  auto plain = RunChild([] { ZelLog(1, prierr, "NoSock", "lost %s", "socket"); });
  EXPECT_TRUE(std::regex_match(plain.out, std::regex("ZelLogger: " + Header(139, "NoSock", "\\d+") + "lost socket\n")))
      << plain.out;

  setenv("SILENT_LOG", "1", 1);
  auto silent = RunChild([] { ZelLog(0, priinfo, "NoSock", "quiet"); });
  EXPECT_EQ("", silent.out);
  // The flag selects standard output; SILENT_LOG drops those records too.
  auto flagged = RunChild([] {
    BoundSocket sink("/dev/log");
    ZelLogToStdout(1);
    ZelLog(0, priinfo, "Flag", "to stdout");
    unsetenv("SILENT_LOG");
    ZelLog(0, priinfo, "Flag", "shown");
    if (!sink.Next(100).empty()) printf("record reached the socket\n");
  });
  EXPECT_EQ(std::string::npos, flagged.out.find("to stdout")) << flagged.out;
  EXPECT_NE(std::string::npos, flagged.out.find("ZelLogger: ")) << flagged.out;
  EXPECT_NE(std::string::npos, flagged.out.find("]: shown\n")) << flagged.out;
  EXPECT_EQ(std::string::npos, flagged.out.find("reached")) << flagged.out;
}

TEST_F(ZelLogTest, FailedSendFallsBackEvenWhenSilent) {
  setenv("SILENT_LOG", "1", 1);
  auto r = RunChild([] {
    {
      BoundSocket sink("/dev/log");
      ZelLog(0, priinfo, "Gone", "first");
      if (logtest::Body(sink.Next()) != "first") printf("first record missing\n");
    }
    // The peer has gone: the send fails and the record is not lost.
    ZelLog(0, priinfo, "Gone", "second");
    // A restarted log daemon gets the next record.
    BoundSocket again("/dev/log");
    ZelLog(0, priinfo, "Gone", "third");
    if (logtest::Body(again.Next()) != "third") printf("reconnect missing\n");
  });
  EXPECT_EQ(std::string::npos, r.out.find("missing"));
  EXPECT_NE(std::string::npos, r.out.find("ZelLogger: <134>")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("]: second\n")) << r.out;

  // A stream peer that went away must not kill the process (SIGPIPE).
  auto s = RunChild([] {
    BoundSocket stream("/dev/log", SOCK_STREAM);
    ZelLog(0, priinfo, "Gone", "opens");
    int conn = accept(stream.fd(), nullptr, nullptr);
    close(conn);
    stream.Close();
    usleep(10000);
    ZelLog(0, priinfo, "Gone", "after close");
    ZelLog(0, priinfo, "Gone", "still alive");
  });
  EXPECT_TRUE(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) << s.status;
  EXPECT_NE(std::string::npos, s.out.find("]: after close\n")) << s.out;
  // With no socket left to reconnect to, SILENT_LOG drops the next record.
  EXPECT_EQ(std::string::npos, s.out.find("still alive")) << s.out;
}

// Records framed by their zeros on one stream connection, in order.
class StreamRecords {
 public:
  explicit StreamRecords(int conn) : connM(conn) {}
  ~StreamRecords() { close(connM); }
  // The next record's body, or "" when none comes within `ms`.
  std::string Next(int ms = kelutest::kPatienceMs) {
    for (;;) {
      size_t zero = bytesM.find('\0');
      if (zero != std::string::npos) {
        std::string r = bytesM.substr(0, zero + 1);
        bytesM.erase(0, zero + 1);
        return logtest::Body(r);
      }
      std::string more = BoundSocket::ReadFrom(connM, ms);
      if (more.empty()) return "";
      bytesM += more;
    }
  }

 private:
  int connM;
  std::string bytesM;
};

// A connection waiting on a listening sink, or -1 after `ms`.
int AcceptWithin(int listener, int ms) {
  pollfd p = {listener, POLLIN, 0};
  return poll(&p, 1, ms) == 1 ? accept(listener, nullptr, nullptr) : -1;
}

TEST_F(ZelLogTest, StreamSinkKeepsOneConnectionPerProcess) {
  auto sink = std::make_unique<BoundSocket>("/dev/log", SOCK_STREAM);
  for (int i = 0; i < 100; i++) ZelLog(0, priinfo, "Many", "line %d", i);
  int conn = AcceptWithin(sink->fd(), kelutest::kPatienceMs);
  ASSERT_GE(conn, 0);
  StreamRecords parent(conn);
  for (int i = 0; i < 100; i++) ASSERT_EQ("line " + std::to_string(i), parent.Next());
  EXPECT_EQ(-1, AcceptWithin(sink->fd(), 0)) << "a second connection";

  // A forked child connects on its own; the parent stays on its connection.
  pid_t pid = fork();
  if (pid == 0) {
    ZelLog(0, priinfo, "C", "child");
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
  int childConn = AcceptWithin(sink->fd(), kelutest::kPatienceMs);
  ASSERT_GE(childConn, 0);
  EXPECT_EQ("child", StreamRecords(childConn).Next());
  ZelLog(0, priinfo, "P", "parent again");
  EXPECT_EQ("parent again", parent.Next());
  EXPECT_EQ(-1, AcceptWithin(sink->fd(), 0));

  // The daemon restarts: the very next line reaches the new one.
  shutdown(conn, SHUT_RDWR);
  sink->Close();
  BoundSocket again("/dev/log", SOCK_STREAM);
  ZelLog(0, priinfo, "P", "after restart");
  int fresh = AcceptWithin(again.fd(), kelutest::kPatienceMs);
  ASSERT_GE(fresh, 0);
  EXPECT_EQ("after restart", StreamRecords(fresh).Next());
}

TEST_F(ZelLogTest, RestartedDatagramSinkGetsTheNextLine) {
  auto sink = std::make_unique<BoundSocket>("/dev/log");
  ZelLog(0, priinfo, "P", "before");
  EXPECT_EQ("before", logtest::Body(sink->Next()));
  sink.reset();
  BoundSocket again("/dev/log");
  ZelLog(0, priinfo, "P", "after restart");
  EXPECT_EQ("after restart", logtest::Body(again.Next()));
}

TEST(ZelLogTables, LevelsFacilitiesAndErrorNames) {
  const char* levels[] = {"priemerg", "prialert", "pricrit", "prierr", "priwarn", "prinotice", "priinfo"};
  for (int32_t i = 0; i < 7; i++) {
    EXPECT_STREQ(levels[i], ZelLogLevelName(i));
    EXPECT_EQ(i, ZelLogLevelFromName(levels[i]));
  }
  EXPECT_EQ(nullptr, ZelLogLevelName(7));
  EXPECT_EQ(nullptr, ZelLogLevelName(-1));
  EXPECT_EQ(-1, ZelLogLevelFromName("pridebug"));
  EXPECT_EQ(-1, ZelLogLevelFromName(nullptr));

  struct {
    const char* name;
    int32_t id;
  } facilities[] = {{"faczel", 0},     {"facmom", 0}, {"facmfs", 0},  {"facdb", 0},  {"facexec", 0},
                    {"fackelush", 0}, {"facmachine", 0}, {"facmcp", 0}, {"faccomm", 1}};
  for (auto& f : facilities) EXPECT_EQ(f.id, ZelLogFacilityFromName(f.name)) << f.name;
  EXPECT_EQ(-1, ZelLogFacilityFromName("faclocal7"));
  EXPECT_STREQ("faczel", ZelLogFacilityName(0));
  EXPECT_STREQ("faccomm", ZelLogFacilityName(1));
  EXPECT_EQ(nullptr, ZelLogFacilityName(2));

  struct {
    ZelStatus code;
    const char* name;
  } codes[] = {{0x10001, "errFsLockConflict"},         {0x21001, "errTmActiveLockConflict"},
               {0x21005, "errTmBackgroundHoldoff"},    {0x30001, "errDbNotFound"},
               {0x3000C, "errDbUnsatisfiedDependency"}, {0x70001, "errNmNameNotFound"},
               {0x70002, "errNmNameAlreadyExists"},    {0x70006, "errNmDirectoryNotEmpty"},
               {0x50005, "0x50005"},                    {0x10009, "0x10009"},
               {0, "0x0"},                              {-1, "0xffffffff"}};
  for (auto& c : codes) EXPECT_STREQ(c.name, ZelErrorName(c.code));
  // One shared buffer for unnamed codes.
  const char* a = ZelErrorName(0x50005);
  ZelErrorName(0x50006);
  EXPECT_STREQ("0x50006", a);

  EXPECT_EQ(17, ZelLogNoOp(17, "ignored %d", 1));
}

TEST_F(ZelLogTest, LoggerUsesItsIdNameAndDefaultLevel) {
  ZelMempool* pool = nullptr;
  ASSERT_EQ(0, ZelMempool::CreatePrivate("logger", 0x40000, nullptr, &pool));
  ZelThread::SetCurrentPool(pool);
  {
    BoundSocket sink("/dev/log");
    ref<ZelLogger> logger = new (pool) ZelLogger;
    logger->nLogIdM = 1;
    logger->nDefaultLevelM = priwarn;
    ZelString::Create(&logger->pNameM, pool, "Broadcast");
    logger->Log(prierr, "at %s", "level");
    logger->LogAtDefault("default %d", 4);
    logger->LogIdent("OtherIdent", "ident");
    logger->Log(pridebug, "dropped");
    ZelSetLogMin(prierr);
    logger->LogAtDefault("dropped too");
    std::vector<std::string> got = sink.Drain();
    ASSERT_EQ(3u, got.size());
    EXPECT_EQ(0u, got[0].find("<139>")) << got[0];
    EXPECT_NE(std::string::npos, got[0].find(" Broadcast[")) << got[0];
    EXPECT_EQ("at level", logtest::Body(got[0]));
    EXPECT_EQ(0u, got[1].find("<140>")) << got[1];
    EXPECT_EQ("default 4", logtest::Body(got[1]));
    EXPECT_EQ(0u, got[2].find("<140>")) << got[2];
    EXPECT_NE(std::string::npos, got[2].find(" OtherIdent[")) << got[2];
  }
  ZelThread::SetCurrentPool(nullptr);
  pool->~ZelMempool();
}

// The sink program, end to end.
class KeluLogdTest : public ZelLogTest {
 protected:
  pid_t Start() {
    pid_t pid = fork();
    if (pid == 0) {
      std::string prog = kelutest::Program("kelulogd");
      execl(prog.c_str(), "kelulogd", static_cast<char*>(nullptr));
      _exit(127);
    }
    // Ready once a datagram socket can connect (a stale file refuses).
    kelutest::Eventually([] {
      int probe = socket(AF_UNIX, SOCK_DGRAM, 0);
      sockaddr_un addr = {};
      addr.sun_family = AF_UNIX;
      strncpy(addr.sun_path, KeluPath("/dev/log").c_str(), sizeof addr.sun_path - 1);
      int rc = connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      close(probe);
      return rc == 0;
    });
    return pid;
  }
  int Stop(pid_t pid, int sig) {
    kill(pid, sig);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(KeluLogdTest, AppendsEveryRecordAsALine) {
  // A stale socket from an earlier run is replaced.
  {
    struct stat st;
    // Bound and closed without removing: a socket file nobody serves.
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, KeluPath("/dev/log").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    close(fd);
    ASSERT_EQ(0, lstat(KeluPath("/dev/log").c_str(), &st));
    ASSERT_TRUE(S_ISSOCK(st.st_mode));
  }

  pid_t sink = Start();
  // ZelLog's stream attempt fails on the datagram socket; the datagram one works.
  ZelLog(0, priinfo, "Sink", "first record");
  ZelLog(1, prierr, "Sink", "ends in newline\n");
  ZelLog(0, priinfo, "Sink", "%s", std::string(600, 'z').c_str());
  pid_t child = fork();
  if (child == 0) {
    ZelLog(0, priinfo, "Child", "from a child");
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  // Every record is in the socket; the sink has written them once the last is there.
  EXPECT_TRUE(kelutest::Eventually(
      [] { return kelutest::ReadFile(KeluPath("/var/log/messages")).find("from a child\n") != std::string::npos; }));
  EXPECT_EQ(0, Stop(sink, SIGTERM));

  std::string messages = kelutest::ReadFile(KeluPath("/var/log/messages"));
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = messages.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(messages.substr(at, nl - at));
  ASSERT_EQ(4u, lines.size()) << messages;
  EXPECT_EQ(std::string::npos, messages.find('\0'));
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(Header(134, "Sink", getpid()) + "first record"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(Header(139, "Sink", getpid()) + "ends in newline")))
      << lines[1];
  EXPECT_EQ(510u, lines[2].size());
  EXPECT_NE(std::string::npos, lines[3].find("Child[" + std::to_string(child) + "]: from a child"));

  struct stat file;
  ASSERT_EQ(0, stat(KeluPath("/var/log/messages").c_str(), &file));
  EXPECT_EQ(0600u, file.st_mode & 0777);
  // The socket went with the sink.
  EXPECT_NE(0, access(KeluPath("/dev/log").c_str(), F_OK));

  // A second run appends, and SIGINT ends it too.
  ZelLogToStdout(0);
  sink = Start();
  ZelLog(0, priinfo, "Sink", "second run");
  EXPECT_TRUE(kelutest::Eventually(
      [] { return kelutest::ReadFile(KeluPath("/var/log/messages")).find("]: second run\n") != std::string::npos; }));
  EXPECT_EQ(0, Stop(sink, SIGINT));
  messages = kelutest::ReadFile(KeluPath("/var/log/messages"));
  EXPECT_EQ(0u, messages.find(lines[0]));
  EXPECT_NE(std::string::npos, messages.find("]: second run\n"));
}

}  // namespace

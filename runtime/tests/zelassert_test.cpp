#include "runtime/zelassert.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "runtime/backtrace.h"
#include "runtime/fatal.h"
#include "runtime/mempool.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;
using logtest::RunChild;

class ZelAssertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("SILENT_LOG");
    unsetenv("ZEL_DEBUGGER");
    ZelLogToStdout(0);
  }
  void TearDown() override { ZelLogToStdout(0); }
};

std::vector<std::string> Bodies(const std::vector<std::string>& records) {
  std::vector<std::string> out;
  for (const std::string& r : records) out.push_back(Body(r));
  return out;
}

std::vector<std::string> RebootLines() {
  std::string text = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// The pid in a record's header.
int HeaderPid(const std::string& record) {
  size_t close = record.find("]: ");
  size_t open = record.rfind('[', close);
  return atoi(record.substr(open + 1, close - open - 1).c_str());
}

const char* kHex = "([0-9a-f]+ )+";

TEST_F(ZelAssertTest, AssertionLogsPrintsAndReboots) {
  BoundSocket sink("/dev/log");
  setenv("ZEL_FATAL_WAIT", "1", 1);  // the product waits five seconds
  auto start = std::chrono::steady_clock::now();
  auto r = RunChild([] { ZelAssertionFailure("x == 1", "zelfile.cpp", 42, "ZelFunc"); });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::vector<std::string> records = sink.Drain();
  ASSERT_EQ(6u, records.size());
  int pid = HeaderPid(records[0]);

  EXPECT_EQ(0u, records[0].find("<129>")) << records[0];
  EXPECT_NE(std::string::npos, records[0].find(" ZelAssertionFailure[")) << records[0];
  std::vector<std::string> bodies = Bodies(records);
  EXPECT_EQ("x == 1 (ZelFunc, line 42 (zelfile.cpp))", bodies[0]);
  EXPECT_EQ("Zel Fatal Error: Thread NULL Thread <" + std::to_string(pid) + "> died due to signal -2", bodies[1]);
  EXPECT_NE(std::string::npos, records[1].find(" NULL Thread[")) << records[1];
  EXPECT_TRUE(std::regex_match(bodies[2], std::regex(std::string("Zel Thread Backtrace: ") + kHex))) << bodies[2];
  EXPECT_EQ("Zel Fatal Error: Thread died due to signal -2", bodies[3]);
  EXPECT_EQ("Invoking rule 834: rebooting system", bodies[4]);
  EXPECT_EQ("Programatic box reboot initiated", bodies[5]);

  std::string expectErr = "Zel Assertion Failure: x == 1\n    ZelFunc, line 42 (zelfile.cpp)\n"
                          "Zel Fatal Error: Thread NULL Thread <" + std::to_string(pid) +
                          "> died due to signal -2\n";
  EXPECT_EQ(expectErr, r.err.substr(0, expectErr.size()));
  EXPECT_TRUE(std::regex_match(r.err.substr(expectErr.size()), std::regex(kHex))) << r.err;

  std::vector<std::string> reboots = RebootLines();
  ASSERT_EQ(1u, reboots.size());
  EXPECT_TRUE(std::regex_match(reboots[0], std::regex("\\d+ " + std::to_string(pid) + " 1"))) << reboots[0];
  // The wait between the last words and the reboot.
  EXPECT_GE(seconds, 1.0);
}

// A process with a given command name that notes a SIGUSR2 in a file
// "usr2-<pid>" under the box's /tmp; returns once it is ready.
std::string gMarkPathG;
void NoteUsr2(int) {
  int fd = open(gMarkPathG.c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd >= 0) close(fd);
}
pid_t Spawn(const char* name) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // Off the captured output, so the reader sees its end with the child's.
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    gMarkPathG = KeluPath("/tmp/usr2-") + std::to_string(getpid());
    signal(SIGUSR2, NoteUsr2);
    prctl(PR_SET_NAME, name);
    ssize_t w = write(ready[1], "x", 1);
    (void)w;
    for (;;) pause();
  }
  char c;
  ssize_t got = read(ready[0], &c, 1);
  (void)got;
  close(ready[0]);
  close(ready[1]);
  return pid;
}
bool Noted(pid_t pid) { return access((KeluPath("/tmp/usr2-") + std::to_string(pid)).c_str(), F_OK) == 0; }

TEST_F(ZelAssertTest, BroadcastSignalsProcessesYoungerThanNewestMfsd) {
  BoundSocket sink("/dev/log");
  int pids[2];
  ASSERT_EQ(0, pipe(pids));
  auto r = RunChild([&] {
    pid_t spawned[5] = {Spawn("older"), Spawn("mfsd"), Spawn("middle"), Spawn("mfsd"), Spawn("younger")};
    ssize_t w = write(pids[1], spawned, sizeof spawned);
    (void)w;
    ZelAssertionFailureBroadcast("buffer", "capture.cpp", 7, "GetBuffer");
  });
  pid_t spawned[5] = {};
  ASSERT_EQ(static_cast<ssize_t>(sizeof spawned), read(pids[0], spawned, sizeof spawned));
  close(pids[0]);
  close(pids[1]);
  std::vector<std::string> bodies = Bodies(sink.Drain());
  // The helpers share the child's process group; they are the test's to end.
  for (pid_t p : spawned) kill(p, SIGKILL);
  for (pid_t p : spawned) waitpid(p, nullptr, 0);

  EXPECT_FALSE(Noted(spawned[0]));
  EXPECT_FALSE(Noted(spawned[1]));
  EXPECT_FALSE(Noted(spawned[2]));
  EXPECT_FALSE(Noted(spawned[3]));
  EXPECT_TRUE(Noted(spawned[4]));
  EXPECT_NE(std::string::npos, r.err.find("Zel Assertion Failure: buffer\n    GetBuffer, line 7 (capture.cpp)\n"
                                          "Signalling everybody to dump a backtrace!\n"))
      << r.err;
  ASSERT_GE(bodies.size(), 5u);
  EXPECT_EQ("buffer (GetBuffer, line 7 (capture.cpp))", bodies[0]);
  EXPECT_EQ("Zel Fatal Error: Thread died due to signal 0", bodies[bodies.size() - 3]);
  EXPECT_EQ(1u, RebootLines().size());
}

TEST_F(ZelAssertTest, BroadcastWithoutMfsdSignalsNobodyAndStillReboots) {
  BoundSocket sink("/dev/log");
  int pids[2];
  ASSERT_EQ(0, pipe(pids));
  auto r = RunChild([&] {
    pid_t younger = Spawn("younger");
    ssize_t w = write(pids[1], &younger, sizeof younger);
    (void)w;
    ZelAssertionFailureBroadcast("buffer", "capture.cpp", 7, "GetBuffer");
  });
  pid_t younger = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof younger), read(pids[0], &younger, sizeof younger));
  close(pids[0]);
  close(pids[1]);
  std::vector<std::string> bodies = Bodies(sink.Drain());
  kill(younger, SIGKILL);
  waitpid(younger, nullptr, 0);

  EXPECT_FALSE(Noted(younger));
  // Exactly one assertion: no second failure from the missing "mfsd".
  EXPECT_EQ(1, std::count(bodies.begin(), bodies.end(), "buffer (GetBuffer, line 7 (capture.cpp))"));
  EXPECT_NE(std::string::npos, bodies[1].find("died due to signal 0")) << bodies[1];
  EXPECT_EQ("Invoking rule 834: rebooting system", bodies[bodies.size() - 2]);
  EXPECT_EQ(1u, RebootLines().size());
  EXPECT_NE(std::string::npos, r.err.find("Signalling everybody to dump a backtrace!\n"));
}

TEST_F(ZelAssertTest, Usr2LogsTheBacktraceAndReturns) {
  BoundSocket sink("/dev/log");
  ZelFatalPrepare();  // as installing a thread's signals does
  for (int round = 0; round < 2; round++) {
    ZelFatalSignalHandler(SIGUSR2, nullptr);
    std::string r = sink.Next();
    EXPECT_EQ(0u, r.find("<129>")) << r;
    EXPECT_TRUE(std::regex_match(Body(r), std::regex(std::string("SIGUSR2 Zel Thread Backtrace: ") + kHex))) << r;
    EXPECT_EQ("", sink.Next(100));
  }
  EXPECT_TRUE(RebootLines().empty());
}

TEST_F(ZelAssertTest, RegisterDump) {
  BoundSocket sink("/dev/log");
  auto r = RunChild([] {
    ZelFatalPrepare();
    ucontext_t context = {};
    greg_t* g = context.uc_mcontext.gregs;
    const int order[16] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI, REG_RBP, REG_RSP,
                           REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};
    for (int i = 0; i < 16; i++) g[order[i]] = 0x100 + i;
    g[REG_RIP] = 0x401234;
    g[REG_RSP] = 0x7ffd12345678;
    g[REG_RBP] = 0x7ffd12345700;
    ZelDumpRegisters(&context);
  });
  std::vector<std::string> want = {
      "RIP 0x401234 rsp 0x7ffd12345678 rbp 0x7ffd12345700",
      "RAX 0x00000100  RBX 0x00000101  RCX 0x00000102  RDX 0x00000103  ",
      "RSI 0x00000104  RDI 0x00000105  RBP 0x7ffd12345700  RSP 0x7ffd12345678  ",
      "R08 0x00000108  R09 0x00000109  R10 0x0000010a  R11 0x0000010b  ",
      "R12 0x0000010c  R13 0x0000010d  R14 0x0000010e  R15 0x0000010f  ",
  };
  EXPECT_EQ(want, Bodies(sink.Drain()));
  std::string err;
  for (const std::string& w : want) err += w + "\n";
  EXPECT_EQ(err, r.err);
}

// The frames of two nested calls, compared with what the compiler says.
uintptr_t gOuterReturnG, gInnerReturnG;
uintptr_t gTrace[6];
__attribute__((noinline)) void Inner(int32_t skip) {
  gInnerReturnG = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  ZelBacktrace(skip, 6, gTrace);
  asm volatile("");
}
__attribute__((noinline)) void Outer(int32_t skip) {
  gOuterReturnG = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  Inner(skip);
  asm volatile("");
}
uintptr_t gAllG[400];
__attribute__((noinline)) void Deep(int n) {
  if (n == 0)
    ZelBacktrace(0, 400, gAllG);
  else
    Deep(n - 1);
  asm volatile("");
}

ref<ZelString> gTraceTextG;
ZelMempool* gPoolG;
__attribute__((noinline)) void InnerString() {
  gInnerReturnG = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  ZelBacktraceString(&gTraceTextG, gPoolG, 2, 0);
  asm volatile("");
}
__attribute__((noinline)) void OuterString() {
  gOuterReturnG = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  InnerString();
  asm volatile("");
}

TEST(ZelBacktraceTest, FollowsTheFrameChain) {
  Outer(0);
  EXPECT_EQ(gInnerReturnG, gTrace[0]);
  EXPECT_EQ(gOuterReturnG, gTrace[1]);
  Outer(1);
  EXPECT_EQ(gOuterReturnG, gTrace[0]);

  // Five calls deep, then this test's own frame; the chain ends in zeros
  // (at the latest where code without frame pointers begins), and nothing
  // follows a zero.
  Deep(5);
  int firstZero = 0;
  while (firstZero < 400 && gAllG[firstZero]) firstZero++;
  EXPECT_GE(firstZero, 6);
  EXPECT_LT(firstZero, 400);
  for (int i = firstZero; i < 400; i++) EXPECT_EQ(0u, gAllG[i]) << i;

  ASSERT_EQ(0, ZelMempool::CreatePrivate("bt", 0x40000, nullptr, &gPoolG));
  OuterString();
  char want[64];
  snprintf(want, sizeof want, "%lx %lx ", static_cast<unsigned long>(gInnerReturnG),
           static_cast<unsigned long>(gOuterReturnG));
  ASSERT_TRUE(gTraceTextG);
  EXPECT_STREQ(want, gTraceTextG->Utf8());
  gTraceTextG = nullptr;
  gPoolG->~ZelMempool();
}

}  // namespace

/*
 * Tests what happens when a thread gets a fatal signal or SIGUSR2, and how debugger commands and
 * scripts are put together. Crashes run in forked children, since the handler can end the process;
 * the test learns the outcome from exit status, captured output, log records filtered by process
 * id, and the reboot file. A child first creates its pool and main thread, which installs the
 * handler. Pipes carry process ids and go-ahead bytes, so that steps on both sides happen in a
 * known order. The last two tests build argument vectors and script text without starting a
 * debugger.
 */
#include "runtime/fatal.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/childproc.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelprogram.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using logtest::Body;
using logtest::BoundSocket;
using logtest::RunChild;

// One or more hex numbers, each with a space after it, the last included; a backtrace without
// addresses does not match.
const char* kHex = "([0-9a-f]+ )+";

// The compiler cannot see where this points, so the store really faults. Not
// null itself: the sanitizer would stop to report a null store first.
int* volatile gBadG = reinterpret_cast<int*>(8);
// Set by the test before it forks, so the child's thread inherits the values; the thread entry has
// just one int32_t parameter.
int gReadyFdG = -1, gGoFdG = -1;

ZelStatus Crash(int32_t) {
  *gBadG = 1;
  return 0;
}

// Says it is ready, then waits for a byte and returns 7.
ZelStatus WaitForGo(int32_t) {
  ssize_t w = write(gReadyFdG, "r", 1);
  (void)w;
  char c;
  // A signal handler may interrupt the read with EINTR; the retry keeps the thread waiting, so the
  // signal alone cannot end it.
  while (read(gGoFdG, &c, 1) < 0 && errno == EINTR) {
  }
  return 7;
}

std::vector<std::string> RebootLines() {
  std::string text = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// Records of one process: (ident, body).
std::vector<std::pair<std::string, std::string>> RecordsOf(const std::vector<std::string>& records, int pid) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string tag = "[" + std::to_string(pid) + "]: ";
  for (const std::string& r : records) {
    size_t at = r.find(tag);
    if (at == std::string::npos) continue;
    // In text such as "... crasher[812]: body" the ident runs from the last space before the tag
    // up to the tag. Without a space rfind gives npos, npos + 1 wraps to 0, and the whole prefix
    // is taken.
    size_t space = r.rfind(' ', at);
    out.push_back({r.substr(space + 1, at - space - 1), Body(r)});
  }
  return out;
}

class FatalTest : public ::testing::Test {
 protected:
  // A ZEL_DEBUGGER inherited from the caller's environment could steer the crash to a debugger and
  // away from the reboot that the crash tests expect.
  void SetUp() override { unsetenv("ZEL_DEBUGGER"); }
  void TearDown() override { unsetenv("ZEL_DEBUGGER"); }

  // In the child: the program's pool and main thread, then `name` started
  // on `entry`. Its pid goes to the pipe.
  static ref<ZelThread> StartThread(ZelThreadEntry entry, const char* name, int pidFd) {
    ZelMempool* pool = nullptr;
    // Exit codes 90 and 91 tell which step of the setup failed. With _exit the child skips the
    // exit handlers it inherited from the test.
    if (ZelMempool::CreatePrivate("fatal", 0x100000, nullptr, &pool) != kZelOk) _exit(90);
    ZelThread::CreateMainThread(pool, "fataltest");
    ref<ZelThread> thread(new (pool) ZelThread(entry, name));
    if (thread->Start(0) != kZelOk) _exit(91);
    int32_t pid = thread->Pid();
    ssize_t w = write(pidFd, &pid, sizeof pid);
    (void)w;
    return thread;
  }
};

TEST_F(FatalTest, SegvInAThreadReportsAndRebootsAfterItsWait) {
  BoundSocket sink("/dev/log");
  // The product waits five seconds; the setting shortens that to one.
  setenv("ZEL_FATAL_WAIT", "1", 1);
  int pids[2];
  ASSERT_EQ(0, pipe(pids));
  auto start = std::chrono::steady_clock::now();
  auto r = RunChild(&sink, [&] {
    ref<ZelThread> thread = StartThread(&Crash, "crasher", pids[1]);
    int status = 0;
    waitpid(thread->Pid(), &status, 0);
    printf("status %d\n", status);
    // _exit does not flush stdio, so without this the printed status could stay in the buffer and
    // be lost.
    fflush(nullptr);
    _exit(0);
  });
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int32_t pid = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof pid), read(pids[0], &pid, sizeof pid));
  close(pids[0]);
  close(pids[1]);
  auto records = RecordsOf(sink.Drain(), pid);

  // The reboot stand-in ends the crashed process itself (exit 0).
  EXPECT_EQ("status 0\n", r.out);
  ASSERT_EQ(10u, records.size()) << r.err;
  for (size_t i = 0; i < 9; i++) EXPECT_EQ("crasher", records[i].first) << i;
  EXPECT_EQ("Zel Fatal Error: Thread crasher <" + std::to_string(pid) + "> died due to signal 11", records[0].second);
  EXPECT_TRUE(std::regex_match(records[1].second, std::regex("RIP 0x[0-9a-f]+ rsp 0x[0-9a-f]+ rbp 0x[0-9a-f]+")))
      << records[1].second;
  const char* regLines[4] = {"RAX .* RBX .* RCX .* RDX .*", "RSI .* RDI .* RBP .* RSP .*",
                             "R08 .* R09 .* R10 .* R11 .*", "R12 .* R13 .* R14 .* R15 .*"};
  for (int i = 0; i < 4; i++)
    EXPECT_TRUE(std::regex_match(records[2 + i].second, std::regex(regLines[i]))) << records[2 + i].second;
  EXPECT_TRUE(std::regex_match(records[6].second, std::regex(std::string("Zel Thread Backtrace: ") + kHex)))
      << records[6].second;
  EXPECT_EQ("Zel Fatal Error: Thread died due to signal 11", records[7].second);
  EXPECT_EQ("Invoking rule 834: rebooting system", records[8].second);
  EXPECT_EQ("Programatic box reboot initiated", records[9].second);

  std::string head = "Zel Fatal Error: Thread crasher <" + std::to_string(pid) + "> died due to signal 11\nRIP 0x";
  EXPECT_EQ(head, r.err.substr(0, head.size())) << r.err;
  std::vector<std::string> reboots = RebootLines();
  ASSERT_EQ(1u, reboots.size());
  EXPECT_TRUE(std::regex_match(reboots[0], std::regex("\\d+ " + std::to_string(pid) + " 1"))) << reboots[0];
  EXPECT_GE(seconds, 1.0);
}

TEST_F(FatalTest, Usr2LogsTheBacktraceAndTheThreadGoesOn) {
  BoundSocket sink("/dev/log");
  int pids[2], ready[2], go[2];
  ASSERT_EQ(0, pipe(pids));
  ASSERT_EQ(0, pipe(ready));
  ASSERT_EQ(0, pipe(go));
  gReadyFdG = ready[1];
  gGoFdG = go[0];
  auto r = RunChild(&sink, [&] {
    ref<ZelThread> thread = StartThread(&WaitForGo, "waiter", pids[1]);
    char c;
    // Without this wait the signal could arrive before the thread is inside WaitForGo.
    if (read(ready[0], &c, 1) != 1) _exit(92);
    kill(thread->Pid(), SIGUSR2);
    // Gives the handler time to log while the thread is still blocked; the byte that follows lets
    // the thread finish.
    usleep(200 * 1000);
    ssize_t w = write(go[1], "g", 1);
    (void)w;
    int status = 0;
    waitpid(thread->Pid(), &status, 0);
    printf("exited %d code %d\n", WIFEXITED(status), WEXITSTATUS(status));
    fflush(nullptr);
    _exit(0);
  });
  int32_t pid = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof pid), read(pids[0], &pid, sizeof pid));
  for (int fd : {pids[0], pids[1], ready[0], ready[1], go[0], go[1]}) close(fd);
  auto records = RecordsOf(sink.Drain(), pid);
  EXPECT_EQ("exited 1 code 7\n", r.out);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("waiter", records[0].first);
  EXPECT_TRUE(std::regex_match(records[0].second, std::regex(std::string("SIGUSR2 Zel Thread Backtrace: ") + kHex)))
      << records[0].second;
  EXPECT_TRUE(RebootLines().empty());
}

// True once a thread of pid (pid itself when `mainOnly`) sits in system
// call `number` (its first argument `arg`, or any when negative), as
// /proc/<pid>/task/<tid>/syscall shows it.
bool InSyscall(pid_t pid, int number, int arg = -1, bool mainOnly = true) {
  // The file starts with the call number in decimal, then the arguments in hex. The space after
  // the number keeps 1 from matching 12. The argument is written with decimal digits behind 0x, so
  // this works for values from 0 to 9.
  std::string want = std::to_string(number) + " ";
  if (arg >= 0) want += "0x" + std::to_string(arg) + " ";
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.' || (mainOnly && std::to_string(pid) != e->d_name)) continue;
    std::string call = kelutest::ReadFile(tasks + "/" + e->d_name + "/syscall");
    if (call.compare(0, want.size(), want) == 0) found = true;
  }
  closedir(dir);
  return found;
}

// The child's end: its exit code, -signal, or 1000 when it still runs after
// `ms` (then it is killed).
int EndOf(pid_t pid, int ms) {
  int status = 0;
  // Polls without blocking so that a hung child cannot hang the test; a successful waitpid has
  // already reaped the child and filled status.
  if (!proctest::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, ms)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return 1000;
  }
  // The results cannot be confused: exit codes lie in 0 to 255, signals come out negative, for
  // example -11 for a segmentation fault, and 1000 is outside both.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// In the child: the program's pool and main thread, which install and
// prepare the fatal handler.
void BecomeMainThread(const char* name) {
  ZelMempool* pool = nullptr;
  if (ZelMempool::CreatePrivate("fatal", 0x100000, nullptr, &pool) != kZelOk) _exit(90);
  ZelThread::CreateMainThread(pool, name);
}

TEST_F(FatalTest, CrashWhileMallocsLockIsHeldStillReportsAndReboots) {
  BoundSocket sink("/dev/log");
  // malloc_stats writes to standard error while it holds the heap's lock
  // (a process with a second thread takes it): with a full pipe there the
  // write blocks with the lock held. Standard error then moves to a pipe the
  // test reads, and the main thread crashes.
  int full[2], err[2], go[2];
  ASSERT_EQ(0, pipe(full));
  ASSERT_EQ(0, pipe(err));
  ASSERT_EQ(0, pipe(go));
  // A small pipe fills quickly: 4096 bytes take eight writes of 512. Non-blocking mode lets the
  // fill loop stop at the full pipe instead of hanging there.
  fcntl(full[1], F_SETPIPE_SZ, 4096);
  fcntl(full[1], F_SETFL, O_NONBLOCK);
  char fill[512] = {};
  while (write(full[1], fill, sizeof fill) > 0) {
  }
  // Back to blocking mode, otherwise the write in malloc_stats would fail at once and the lock
  // would be released.
  fcntl(full[1], F_SETFL, 0);
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    dup2(full[1], 2);
    BecomeMainThread("mallocholder");
    std::thread holder([] { malloc_stats(); });
    char c;
    if (read(go[0], &c, 1) != 1) _exit(93);
    // Redirects descriptor 2 for the crash report; the holder's write already under way stays
    // blocked on the old pipe, and the lock stays held.
    dup2(err[1], 2);
    Crash(0);
    _exit(94);
  }
  close(full[1]);
  // The reader gets end of file after the last write end is closed, so the test must give up its
  // own copy.
  close(err[1]);
  close(go[0]);
  // On x86-64 call 1 is write, and descriptor 2 is standard error. The search covers the other
  // threads too, since the blocked one is the holder and not the main thread.
  ASSERT_TRUE(proctest::Eventually([&] { return InSyscall(child, 1, 2, false); }));
  ASSERT_EQ(1, write(go[1], "g", 1));
  std::string errText;
  // Reads while the child is still writing, so a long report cannot fill the pipe and stall the
  // handler.
  std::thread drain([&] { errText = logtest::ReadAll(err[0]); });
  int end = EndOf(child, 10000);
  drain.join();
  for (int fd : {full[0], err[0], go[1]}) close(fd);
  EXPECT_NE(1000, end) << "the crashed process hangs";

  std::vector<std::string> bodies;
  for (auto& rec : RecordsOf(sink.Drain(), child)) bodies.push_back(rec.second);
  ASSERT_GE(bodies.size(), 3u);
  EXPECT_EQ("Zel Fatal Error: Thread mallocholder <" + std::to_string(child) + "> died due to signal 11", bodies[0]);
  EXPECT_EQ("Invoking rule 834: rebooting system", bodies[bodies.size() - 2]);
  EXPECT_EQ("Programatic box reboot initiated", bodies.back());
  EXPECT_NE(std::string::npos, errText.find("Zel Fatal Error: Thread mallocholder <")) << errText.size();
  std::vector<std::string> reboots = RebootLines();
  ASSERT_EQ(1u, reboots.size());
  EXPECT_TRUE(std::regex_match(reboots[0], std::regex("\\d+ " + std::to_string(child) + " 1"))) << reboots[0];
}

TEST_F(FatalTest, Usr2InsideTheTimeZoneCodeStillLogsItsBacktrace) {
  BoundSocket sink("/dev/log");
  // Reading the time zone from a pipe that stays empty keeps the time-zone
  // code inside, holding its lock.
  const std::string fifo = kelutest::Root() + "/tmp/zone";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    BecomeMainThread("zoneholder");
    // With the leading colon, glibc takes the rest as a file name; opening the fifo for reading
    // then blocks until a writer comes.
    setenv("TZ", (":" + fifo).c_str(), 1);
    tzset();
    _exit(4);
  }
  int writer = -1;
  ASSERT_TRUE(proctest::Eventually([&] {
    // A non-blocking open for writing fails as long as the fifo has no reader, hence the retries.
    // Success shows the child has reached the file, and call 0, read on x86-64, shows it is
    // waiting for data.
    if (writer < 0) writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return writer >= 0 && InSyscall(child, 0);
  }));
  kill(child, SIGUSR2);
  std::string record = Body(sink.Next(3000));
  close(writer);  // the time-zone code reads the end of its file
  EXPECT_EQ(4, EndOf(child, 5000));
  EXPECT_TRUE(std::regex_match(record, std::regex(std::string("SIGUSR2 Zel Thread Backtrace: ") + kHex))) << record;
}

// Clears _fWaitForDebugger in pid as a debugger would (the programs share
// their addresses: no PIE).
bool ClearWaitFlag(pid_t pid) {
  int fd = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  int32_t zero = 0;
  // Offsets in the mem file are addresses in that process, so the address of the flag serves as
  // the position. A failed or short write returns false.
  bool ok = pwrite(fd, &zero, sizeof zero, reinterpret_cast<off_t>(&_fWaitForDebugger)) == sizeof zero;
  close(fd);
  return ok;
}

TEST_F(FatalTest, SleepDebuggerStopsTheThreadUnderAStarredTitle) {
  BoundSocket sink("/dev/log");
  setenv("ZEL_DEBUGGER", "sleep", 1);
  int pids[2];
  ASSERT_EQ(0, pipe(pids));
  auto r = RunChild(&sink, [&] {
    ref<ZelThread> thread = StartThread(&Crash, "crasher", pids[1]);
    pid_t pid = thread->Pid();
    std::string comm;
    for (int i = 0; i < 5000 && comm.compare(0, 3, "***") != 0; i++) {
      usleep(1000);
      comm = kelutest::ReadFile("/proc/" + std::to_string(pid) + "/comm");
    }
    printf("title %s", comm.c_str());
    int status = 0;
    printf("sleeping %d\n", waitpid(pid, &status, WNOHANG) == 0);
    // The "debugger" lets it go: it faults again, and with no debugger
    // left it ends with 0.
    if (!ClearWaitFlag(pid)) {
      printf("no access to its memory\n");
      kill(pid, SIGKILL);
    }
    waitpid(pid, &status, 0);
    printf("exited %d code %d\n", WIFEXITED(status), WEXITSTATUS(status));
    fflush(nullptr);
    _exit(0);
  });
  int32_t pid = 0;
  ASSERT_EQ(static_cast<ssize_t>(sizeof pid), read(pids[0], &pid, sizeof pid));
  close(pids[0]);
  close(pids[1]);
  auto records = RecordsOf(sink.Drain(), pid);
  if (r.out.find("no access") != std::string::npos) GTEST_SKIP() << "cannot write the thread's memory";
  EXPECT_EQ("title ***crasher\nsleeping 1\nexited 1 code 0\n", r.out);
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ("Zel Fatal Error: Thread crasher <" + std::to_string(pid) + "> died due to signal 11", records[0].second);
  // The second fault takes the recursive path, which leaves this as the last record and does not
  // reach the reboot.
  EXPECT_EQ("Zel recursive _stray_ call, signal 11", records.back().second);
  for (auto& rec : records) EXPECT_EQ(std::string::npos, rec.second.find("Invoking rule 834")) << rec.second;
  EXPECT_NE(std::string::npos, r.err.find("Changing thread name to ***crasher\n"
                                          "Start debugger remote while I sleep\n"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("noticed that the debugger has gone\n")) << r.err;
  EXPECT_TRUE(RebootLines().empty());
}

TEST(ZelDebuggerCommandTest, ArgumentVectorsWithoutAShell) {
  ZelDebuggerSetup s;
  s.pid = 8123;
  s.script = "/t/Hook1";
  s.target = "/proc/8123/exe";
  s.threadName = "Mcp event hdlr";
  s.hostName = "box7";
  s.workDir = "/w";
  using V = std::vector<std::string>;
  // The direct flag is true just where the vector starts with a path instead of a bare program
  // name. The remote port 1123 belongs to process id 8123. The mode xyz has no form of its own and
  // gets gdb in an xterm.
  struct Case {
    const char* mode;
    std::string message;
    V argv;
    bool direct;
  } cases[] = {
      {"ddd", "Starting debugger (ddd)\n", V{"ddd", "--quiet", "--command=/t/Hook1", "/proc/8123/exe"}, false},
      {"insight", "Starting debugger (insight)\n",
       V{"insight", "--quiet", "--command=/t/Hook1", "/proc/8123/exe"}, false},
      {"gdb", "Starting debugger for /proc/8123/exe (gdb local)\n",
       V{"/usr/bin/screen", "/usr/bin/gdb", "-command=/t/Hook1", "/proc/8123/exe"}, true},
      {"screen", "Starting debugger (screen)\n",
       V{"screen", "-t", "{Mcp event hdlr}", "gdb", "-command=/t/Hook1", "/proc/8123/exe"}, false},
      {"remote:devhost", "Starting debugger (gdbserver)\n",
       V{KeluPath("/devbin/gdbserver"), "box7:1123", "-attach", "8123"}, true},
      {"xyz", "Starting debugger (gdb in xterm)\n",
       V{"xterm", "-title", "Process8123", "-n", "8123", "-e", "gdb", "-command=/t/Hook1", "/proc/8123/exe"},
       false},
  };
  for (const Case& c : cases) {
    s.mode = c.mode;
    ZelDebuggerLaunch l = ZelDebuggerCommand(s);
    EXPECT_EQ(c.message, l.message) << c.mode;
    EXPECT_EQ(c.argv, l.argv) << c.mode;
    EXPECT_EQ(c.direct, l.execDirectly) << c.mode;
  }

  // Outside text stays one argument, even with quotes and shell syntax.
  s.mode = "screen";
  s.target = "/x\"; rm -rf $HOME; \"";
  EXPECT_EQ(s.target, ZelDebuggerCommand(s).argv.back());

  // Emacs gets one Lisp expression; the program is looked up on PATH.
  std::string bin = KeluPath("/bin");
  kelutest::WriteFile(bin + "/mygdb", "#!/bin/sh\n");
  chmod((bin + "/mygdb").c_str(), 0700);
  std::string oldPath = getenv("PATH");
  // PATH holds just the test's bin directory during the call, so mygdb resolves to the file made
  // above; the old value is put back before the checks.
  setenv("PATH", bin.c_str(), 1);
  s.mode = "emacs-mygdb";
  s.target = "prog\"x";
  ZelDebuggerLaunch l = ZelDebuggerCommand(s);
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ("Starting debugger for prog\"x (mygdb local)\n", l.message);
  EXPECT_EQ((V{"emacs", "--eval", "(gdb \"" + bin + "/mygdb -x /t/Hook1 /w/prog\\\"x\")"}), l.argv);
  s.target = "/abs/prog";
  // With the old PATH the program stays the bare name mygdb. An absolute target does not get /w in
  // front; the doubled slash names the same file on Linux.
  EXPECT_EQ("(gdb \"mygdb -x /t/Hook1 //abs/prog\")", ZelDebuggerCommand(s).argv[2]);

  EXPECT_EQ((V{KeluPath("/bin/mount"), "devhost:/tmp", "/m/tmp"}), ZelDebuggerMountCommand("devhost", "/m/tmp"));
}

TEST(ZelDebuggerCommandTest, Scripts) {
  ZelDebuggerSetup s;
  s.pid = 8123;
  s.hostName = "box7";
  // Both modes share this part, which ends by clearing the same flag as ClearWaitFlag. They differ
  // in how they reach the process: by attaching to its id or by connecting to the remote port.
  const std::string tail =
      "handle SIGUSR1 noprint\nhandle SIGUSR2 noprint\nshell echo Setting trap\nb _Z11_BreakPointv\n"
      "commands\nn\nn\nn\nn\nf\nfin\nfin\nfin\nf\nend\nshell echo Walking up to the loop\nframe 2\n"
      "shell echo Unlocking variable\nset variable _fWaitForDebugger = 0\n";
  s.mode = "xterm";
  EXPECT_EQ("attach 8123\n" + tail, ZelDebuggerScript(s));
  s.mode = "remote:devhost";
  EXPECT_EQ("shell echo Trying to attach to remote gdbserver\nshell sleep 1\ntarget remote box7:1123\n" + tail,
            ZelDebuggerScript(s));
  // The results fit 1000 + pid % 8000: 8000 wraps to 1000, 8123 gives 1123, and 7999 gives the
  // largest port, 8999.
  EXPECT_EQ(1000, ZelDebuggerPort(8000));
  EXPECT_EQ(8999, ZelDebuggerPort(7999));
}

}  // namespace

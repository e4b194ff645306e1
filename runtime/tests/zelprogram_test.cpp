#include "runtime/zelprogram.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/tests/childproc.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zelproclist.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "testing/kelutest.h"

namespace {

using logtest::RunChild;
using proctest::Eventually;

// A stand-in program under the box's /bin.
std::string Script(const std::string& name, const std::string& body, mode_t mode = 0700) {
  std::string path = KeluPath("/bin/" + name);
  kelutest::WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), mode);
  return path;
}

ZelStatus RunPath(const std::string& path, pid_t* pid = nullptr) {
  std::string copy = path;
  char* argv[] = {&copy[0], nullptr};
  return ZelRunProgram(argv, pid);
}

TEST(ZelRunProgramTest, StatusesUnderThreadSignalDispositions) {
  struct Case {
    const char* name;
    std::string path;
    ZelStatus want;
  } cases[] = {
      {"exit 0", Script("ok", "exit 0"), kZelOk},
      {"exit 1", Script("fails", "exit 1"), errZelProgramFailed},
      {"killed", Script("killed", "kill -9 $$"), errZelProgramFailed},
      {"not executable", Script("plain", "exit 0", 0600), errZelRunProgram},
      {"not found", KeluPath("/bin/absent"), errZelRunProgram},
  };
  // A thread process's dispositions: the exit status must stay observable.
  int results[2];
  ASSERT_EQ(0, pipe(results));
  auto r = RunChild([&] {
    ZelThread::InstallSignals();
    for (const Case& c : cases) {
      ZelStatus s = RunPath(c.path);
      ssize_t w = write(results[1], &s, sizeof s);
      (void)w;
    }
  });
  close(results[1]);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
  for (const Case& c : cases) {
    ZelStatus got = -1;
    ASSERT_EQ(static_cast<ssize_t>(sizeof got), read(results[0], &got, sizeof got)) << c.name;
    EXPECT_EQ(c.want, got) << c.name;
  }
  close(results[0]);
}

TEST(ZelRunProgramTest, ArgumentsAndEnvironmentReachTheProgram) {
  std::string out = kelutest::Root() + "/args";
  std::string path = Script("echo-args", "printf '%s|%s|%s' \"$1\" \"$2\" \"$KELU_ROOT\" > \"$3\"");
  std::string a = "one two", b = "$(three)";
  char* argv[] = {&path[0], &a[0], &b[0], &out[0], nullptr};
  EXPECT_EQ(kZelOk, ZelRunProgramWait(argv));
  EXPECT_EQ("one two|$(three)|" + kelutest::Root(), kelutest::ReadFile(out));
}

// True once pid has no /proc entry at all: ended and reaped.
bool Reaped(pid_t pid) {
  struct stat st;
  return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

// Children started without waiting are reaped as they end, under a thread's
// dispositions, while the waiting form still reads its own child's status.
TEST(ZelRunProgramTest, WithPidOutTheChildIsReapedWhenItEnds) {
  std::string seven = Script("seven", "exit 7"), ok = Script("ok", "exit 0");
  std::string fails = Script("fails", "exit 1");
  int results[2];
  ASSERT_EQ(0, pipe(results));
  auto r = RunChild([&] {
    ZelThread::InstallSignals();
    pid_t first = 0, second = 0;
    ZelStatus s[4] = {RunPath(seven, &first), -1, -1, -1};
    s[1] = Eventually([&] { return Reaped(first); }) ? kZelOk : -2;
    // One ends while the waited programs run.
    RunPath(ok, &second);
    s[2] = RunPath(fails);
    s[3] = RunPath(ok);
    if (!Eventually([&] { return Reaped(second); })) s[3] = -3;
    ssize_t w = write(results[1], s, sizeof s);
    (void)w;
  });
  close(results[1]);
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.err;
  ZelStatus got[4] = {-1, -1, -1, -1};
  ASSERT_EQ(static_cast<ssize_t>(sizeof got), read(results[0], got, sizeof got));
  close(results[0]);
  EXPECT_EQ(kZelOk, got[0]);
  EXPECT_EQ(kZelOk, got[1]) << "the child stayed a zombie";
  EXPECT_EQ(errZelProgramFailed, got[2]);
  EXPECT_EQ(kZelOk, got[3]);
}

TEST(ZelWaitForProcessTest, TimeOutChildAndStranger) {
  pid_t sleeper = fork();
  if (sleeper == 0) {
    for (;;) pause();
  }
  ZelTime two(2 * ZelTime::kNsPerSec);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(errZelWaitProcess, ZelWaitForProcess(sleeper, &two));
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.9);
  // The alarm is off again and SIGALRM is back to what it was.
  struct sigaction now;
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(SIG_DFL, now.sa_handler);
  kill(sleeper, SIGKILL);
  EXPECT_EQ(kZelOk, ZelWaitForProcess(sleeper, nullptr));
  // Reaped already, or never ours: no child.
  EXPECT_EQ(kZelOk, ZelWaitForProcess(sleeper, nullptr));
  EXPECT_EQ(kZelOk, ZelWaitForProcess(getppid(), &two));
}

TEST(ZelProgramTest, FindProgramOnPath) {
  std::string tv = KeluPath("/tvbin"), bin = KeluPath("/bin");
  Script("tool", "exit 0");
  kelutest::WriteFile(tv + "/tool", "not executable");
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (tv + "::" + bin).c_str(), 1);
  struct {
    const char* name;
    std::string want;
  } cases[] = {
      {"tool", bin + "/tool"},
      {"missing", "missing"},
      {"./tool", "./tool"},
      {"/bin/sh", "/bin/sh"},
  };
  for (const auto& c : cases) {
    char* found = ZelFindProgram(c.name);
    EXPECT_EQ(c.want, found) << c.name;
    free(found);
  }
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(ZelProgramTest, ProcessExists) {
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  EXPECT_EQ(kZelOk, ZelProcessExists(getpid()));
  EXPECT_EQ(errZelNoSuchProcess, ZelProcessExists(gone));
  EXPECT_EQ(errZelNoSuchProcess, ZelProcessExists(0));
  EXPECT_EQ(errZelNoSuchProcess, ZelProcessExists(-1));
}

// An ended child not yet waited for is gone; a live one whose name looks
// like the end of a zombie's stat line is not.
TEST(ZelProgramTest, ZombieCountsAsGone) {
  int hold[2];
  ASSERT_EQ(0, pipe(hold));
  pid_t zombie = fork();
  if (zombie == 0) _exit(0);
  pid_t tricky = fork();
  if (tricky == 0) {
    prctl(PR_SET_NAME, "x) Z (", 0, 0, 0);
    char c;
    _exit(read(hold[0], &c, 1) == 1 ? 0 : 1);
  }
  siginfo_t info{};
  ASSERT_EQ(0, waitid(P_PID, zombie, &info, WEXITED | WNOWAIT));  // ended, still unreaped
  EXPECT_EQ(errZelNoSuchProcess, ZelProcessExists(zombie));
  ASSERT_TRUE(Eventually([&] {
    return kelutest::ReadFile("/proc/" + std::to_string(tricky) + "/comm") == "x) Z (\n";
  }));
  EXPECT_EQ(kZelOk, ZelProcessExists(tricky));
  ASSERT_EQ(1, write(hold[1], "x", 1));
  waitpid(zombie, nullptr, 0);
  waitpid(tricky, nullptr, 0);
  close(hold[0]);
  close(hold[1]);
}

// --- processes with command names, for the list and the signals ---

// A process named `name` that exits with 100 + the signal it got.
pid_t Spawn(const char* name, bool ownGroup = false) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (ownGroup) setsid();
    for (int s : {SIGUSR1, SIGUSR2, SIGHUP, SIGTERM})
      signal(s, [](int sig) { _exit(100 + sig); });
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

// The signal that ended pid (its exit code less 100), 0 if it still runs
// after `ms`; a process still running is ended.
int Ending(pid_t pid, int ms) {
  for (int i = 0; i <= ms; i++) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) - 100 : -1;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return 0;
}

class ZelProclistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kZelOk, ZelMempool::CreatePrivate("proclist", 0x100000, nullptr, &pool_));
    ZelThread::SetCurrentPool(pool_);
  }
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    pool_->~ZelMempool();
  }
  ZelMempool* pool_ = nullptr;
};

std::vector<std::pair<int32_t, std::string>> Entries(ZelProclist* list) {
  std::vector<std::pair<int32_t, std::string>> out;
  ZelList& l = list->List();
  for (l.First(); l.IsValid(); l.Next()) {
    auto* info = static_cast<ZelProcInfo*>(l.Current().get());
    out.push_back({info->nPidM, info->nameM ? info->nameM->Utf8() : "(null)"});
  }
  return out;
}

// Each body runs in a child with a process group of its own: that group
// is the box, and the test's results come back as the child's output.
TEST_F(ZelProclistTest, RefreshListsTheBoxWithNames) {
  auto r = RunChild([&] {
    pid_t a = Spawn("alpha");
    pid_t stranger = Spawn("alpha", true);
    ref<ZelProclist> list(new (pool_) ZelProclist());
    printf("empty %d\n", list->List().IsEmpty());
    list->Refresh();
    std::string aName = "-";
    bool strangerListed = false, selfListed = false;
    for (auto& e : Entries(list)) {
      if (e.first == a) aName = e.second;
      strangerListed |= e.first == stranger;
      selfListed |= e.first == getpid();
    }
    printf("a %s\nstranger %d self %d\n", aName.c_str(), strangerListed, selfListed);
    for (pid_t p : {a, stranger}) kill(p, SIGKILL);
  });
  EXPECT_EQ("empty 1\na alpha\nstranger 0 self 1\n", r.out);
}

TEST_F(ZelProclistTest, KillAllYoungerThanSignalsLaterBoxProcessesOnly) {
  auto r = RunChild([&] {
    pid_t older = Spawn("older");
    pid_t mcp1 = Spawn("mcp");
    pid_t middle = Spawn("middle");
    pid_t mcp2 = Spawn("mcp");
    pid_t younger = Spawn("younger");
    pid_t stranger = Spawn("younger", true);  // later, but not the box's
    ref<ZelProclist> list(new (pool_) ZelProclist());
    list->Refresh();
    pid_t late = Spawn("late");  // not in the snapshot: not signalled
    KillAllYoungerThan(list, "mcp", SIGUSR2);
    // The list was refreshed afterwards: the late one is in it now.
    bool listed = false;
    for (auto& e : Entries(list)) listed |= e.first == late;
    printf("older %d mcp1 %d middle %d mcp2 %d younger %d stranger %d late %d\n", Ending(older, 100),
           Ending(mcp1, 0), Ending(middle, 0), Ending(mcp2, 0), Ending(younger, 2000),
           Ending(stranger, 100), Ending(late, 0));
    printf("late listed %d\n", listed);
  });
  EXPECT_EQ("older 0 mcp1 0 middle 0 mcp2 0 younger 12 stranger 0 late 0\nlate listed 1\n", r.out) << r.err;
}

TEST_F(ZelProclistTest, KillByNameAndPid) {
  auto r = RunChild([&] {
    pid_t a1 = Spawn("alpha"), b = Spawn("beta"), a2 = Spawn("alpha");
    pid_t strangerA = Spawn("alpha", true);
    ref<ZelProclist> list(new (pool_) ZelProclist());
    list->Refresh();
    list->KillByName("alpha", SIGHUP);
    printf("a1 %d a2 %d b %d stranger %d\n", Ending(a1, 2000), Ending(a2, 2000), Ending(b, 0),
           Ending(strangerA, 100));
    pid_t c = Spawn("gamma");
    pid_t strangerC = Spawn("gamma", true);
    list->KillPid(c, SIGUSR1);       // not listed yet: untouched
    list->KillPid(strangerC, SIGUSR1);  // never listed
    printf("c %d\n", Ending(c, 100));
    c = Spawn("gamma");
    list->Refresh();
    list->KillPid(c, SIGUSR1);
    printf("c %d stranger %d\n", Ending(c, 2000), Ending(strangerC, 0));
  });
  EXPECT_EQ("a1 1 a2 1 b 0 stranger 0\nc 0\nc 10 stranger 0\n", r.out) << r.err;
}

TEST(ZelKillProcessGroupTest, OnlyTheBoxsGroups) {
  auto r = RunChild([] {
    pid_t member = Spawn("member");
    pid_t stranger = Spawn("stranger", true);
    ZelKillProcessGroup(stranger);  // a group that is not the box's
    ZelKillProcessGroup(0);         // never "the caller's group" by 0
    printf("stranger %d\n", Ending(stranger, 100));
    int status = 0;
    printf("member alive %d\n", waitpid(member, &status, WNOHANG) == 0);
    fflush(stdout);
    ZelKillProcessGroup(getpgrp());
    printf("not reached\n");
  });
  EXPECT_EQ("stranger 0\nmember alive 1\n", r.out);
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGKILL);
}

}  // namespace

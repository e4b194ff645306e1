#include "platform/reboot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// A `sleep` started with the given KELU_ROOT (null: none) in its
// environment, in process group `group` (0: a group of its own, -1: ours).
pid_t StartSleep(const char* root, pid_t group) {
  std::string entry = root ? std::string("KELU_ROOT=") + root : std::string("OTHER=1");
  pid_t pid = fork();
  if (pid == 0) {
    if (group >= 0) setpgid(0, group);
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    char* envp[] = {const_cast<char*>(entry.c_str()), const_cast<char*>("PATH=/bin:/usr/bin"), nullptr};
    execve("/bin/sleep", argv, envp);
    execve("/usr/bin/sleep", argv, envp);
    _exit(127);
  }
  if (group >= 0) setpgid(pid, group);  // either side may win the race
  // Wait until it runs with its own environment.
  std::string path = "/proc/" + std::to_string(pid) + "/environ";
  for (int i = 0; i < 2000; ++i) {
    std::string env = kelutest::ReadFile(path);
    if (env.find(entry) != std::string::npos) break;
    usleep(1000);
  }
  return pid;
}

// The signal that ended pid, 0 if it still runs after `ms`.
int EndSignal(pid_t pid, int ms) {
  for (int i = 0; i < ms; ++i) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    usleep(1000);
  }
  return 0;
}

TEST(RebootTest, RecordsAndEndsTheBoxButNothingElse) {
  const std::string root = getenv("KELU_ROOT");
  const std::string otherRoot = root + "/";
  pid_t leader = StartSleep(root.c_str(), 0);         // leads a box group
  pid_t member = StartSleep(nullptr, leader);         // not in the box, but in its group
  pid_t inOurGroup = StartSleep(root.c_str(), -1);    // box process in the runner's group
  pid_t strangerRoot = StartSleep(otherRoot.c_str(), 0);
  pid_t stranger = StartSleep(nullptr, 0);

  time_t before = time(nullptr);
  pid_t rebooter = fork();
  if (rebooter == 0) KeluReboot(7);
  int status;
  ASSERT_EQ(waitpid(rebooter, &status, 0), rebooter);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  EXPECT_EQ(EndSignal(leader, 3000), SIGKILL);
  EXPECT_EQ(EndSignal(member, 3000), SIGKILL);
  EXPECT_EQ(EndSignal(inOurGroup, 3000), SIGKILL);
  EXPECT_EQ(EndSignal(strangerRoot, 200), 0);
  EXPECT_EQ(EndSignal(stranger, 0), 0);
  for (pid_t p : {strangerRoot, stranger}) {
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }

  // One line: time, pid, reason.
  std::string log = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  long long t = 0;
  int pid = 0, reason = 0;
  int consumed = 0;
  ASSERT_EQ(sscanf(log.c_str(), "%lld %d %d\n%n", &t, &pid, &reason, &consumed), 3) << log;
  EXPECT_EQ(static_cast<size_t>(consumed), log.size());
  EXPECT_EQ(log.back(), '\n');
  EXPECT_EQ(pid, rebooter);
  EXPECT_EQ(reason, 7);
  EXPECT_GE(t, before - 1);
  EXPECT_LE(t, time(nullptr) + 1);
  struct stat st;
  ASSERT_EQ(stat(KeluPath("/var/log/reboots").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A box process in the rebooter's group that ends the whole group once
// another box process dies (as a program does when its link to the
// switcher breaks) must not cut the reboot short: the box processes after
// it in the scan still end. The box processes between the first and the
// watcher give the watcher the time to act that a busy machine's slow scan
// gives it.
TEST(RebootTest, AProcessThatEndsTheRebootersGroupOnAnotherDeathLeavesNoBoxBehind) {
  const std::string root = getenv("KELU_ROOT");
  const std::string entry = "KELU_ROOT=" + root;
  int link[2], go[2];
  ASSERT_EQ(pipe(link), 0);
  ASSERT_EQ(pipe(go), 0);
  std::vector<pid_t> box = {StartSleep(root.c_str(), 0)};  // holds the link's write end
  close(link[1]);
  for (int i = 0; i < 100; ++i) box.push_back(StartSleep(root.c_str(), 0));
  pid_t rebooter = fork();
  if (rebooter == 0) {
    setpgid(0, 0);
    close(go[1]);
    pid_t watcher = fork();
    if (watcher == 0) {
      dup2(link[0], 0);
      char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>("read x; kill -KILL 0"),
                      nullptr};
      char* envp[] = {const_cast<char*>(entry.c_str()), const_cast<char*>("PATH=/bin:/usr/bin"), nullptr};
      execve("/bin/sh", argv, envp);
      _exit(127);
    }
    close(link[0]);
    // The watcher counts as the box's once its program runs.
    std::string environ = "/proc/" + std::to_string(watcher) + "/environ";
    for (int i = 0; i < 2000 && kelutest::ReadFile(environ).find(entry) == std::string::npos; ++i) usleep(1000);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(2);
    KeluReboot(7);
  }
  close(link[0]);
  close(go[0]);
  box.push_back(StartSleep(root.c_str(), 0));
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status;
  ASSERT_EQ(waitpid(rebooter, &status, 0), rebooter);
  int left = 0;
  for (pid_t p : box) {
    if (EndSignal(p, 3000) == SIGKILL) continue;
    ++left;
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  EXPECT_EQ(left, 0) << "box processes outlived the reboot";
}

TEST(RebootTest, RecordAppendsAndRefusesALink) {
  ASSERT_TRUE(KeluRebootRecord(1));
  ASSERT_TRUE(KeluRebootRecord(2));
  std::string log = kelutest::ReadFile(KeluPath("/var/log/reboots"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
  EXPECT_NE(log.find(" " + std::to_string(getpid()) + " 2\n"), std::string::npos);

  std::string target = kelutest::Root() + "/target";
  unlink(KeluPath("/var/log/reboots").c_str());
  ASSERT_EQ(symlink(target.c_str(), KeluPath("/var/log/reboots").c_str()), 0);
  EXPECT_FALSE(KeluRebootRecord(3));
  EXPECT_EQ(kelutest::ReadFile(target), "");
}

// Without a box root there is no box to end: nobody else is signalled.
TEST(RebootTest, NoRootSignalsNobody) {
  pid_t stranger = StartSleep(nullptr, 0);
  std::string root = getenv("KELU_ROOT");
  unsetenv("KELU_ROOT");
  int signalled = KeluRebootEndBoxProcesses();
  setenv("KELU_ROOT", root.c_str(), 1);
  EXPECT_EQ(signalled, 0);
  EXPECT_EQ(EndSignal(stranger, 100), 0);
  kill(stranger, SIGKILL);
  waitpid(stranger, nullptr, 0);
}

}  // namespace

#pragma once
// A box under test: switcherstart and the services it launches run as real
// processes under this test's root; every process the test starts is reaped
// or killed at the end, even when the test fails.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "events/evtswitcher.h"
#include "events/evtwire.h"
#include "events/svclauncher.h"
#include "events/tests/switcherpeer.h"
#include "platform/boxprocess.h"
#include "platform/kelupath.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

extern char** environ;

namespace boxtest {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;  // exit status, -1000 - signal, -2000 not ended in time
  std::string out;
  std::string err;
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline bool Eventually(const std::function<bool()>& cond, int ms = kelutest::kPatienceMs) {
  return kelutest::Eventually(cond, ms);
}

inline std::vector<pid_t> Children() {
  std::vector<pid_t> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid <= 1) continue;
    std::string stat = kelutest::ReadFile(std::string("/proc/") + e->d_name + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
      out.push_back(pid);
  }
  closedir(d);
  return out;
}

class SwitcherBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    signal(SIGPIPE, SIG_IGN);
    KeluMakeDirs(Root() + "/tvbin");
    KeluMakeDirs(SvcDir());
    KeluMakeDirs(Root() + "/out");
    ASSERT_EQ(symlink(kelutest::Program("keluapp").c_str(), Tvbin("switcherstart").c_str()), 0);
    reaper_ = std::thread([this] { Reap(); });
  }

  void TearDown() override {
    // A killed process hands its children to the test (the subreaper) as it
    // ends, which may be after the kill returns: each scan waits for the
    // ends, and it takes two empty scans running.
    for (int round = 0, empty = 0; round < 500 && empty < 2; round++) {
      std::vector<pid_t> killed = KillBox();
      kelutest::Eventually([&] { return std::all_of(killed.begin(), killed.end(), Ended); });
      std::vector<pid_t> children = Children();
      empty = children.empty() ? empty + 1 : 0;
      for (pid_t c : children) kill(c, SIGKILL);
      usleep(10000);
    }
    stop_ = true;
    reaper_.join();
    EXPECT_TRUE(Children().empty());
  }

  static const std::string& Root() { return kelutest::Root(); }
  static std::string Tvbin(const std::string& name) { return Root() + "/tvbin/" + name; }
  static std::string SvcDir() { return Root() + "/var/testsvc"; }

  // A sparse application/media disk pair under the root (256 MiB and
  // 8 GiB); answers the "KELU_DISKS" value that maps /dev/hda10 and hda11.
  static std::string MakeDiskPair() {
    std::string disks;
    for (auto [name, size] : {std::pair{"hda10", 256ll << 20}, {"hda11", 8ll << 30}}) {
      std::string path = Root() + "/" + name + ".img";
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      EXPECT_GE(fd, 0) << path;
      EXPECT_EQ(ftruncate(fd, size), 0) << path;
      close(fd);
      disks += std::string(disks.empty() ? "" : ":") + "/dev/" + name + "=" + path;
    }
    return disks;
  }

  // A test program under the table's name.
  void Install(const std::string& name, const std::string& program = "kelu_testservice") {
    ASSERT_EQ(symlink(kelutest::Program(program).c_str(), Tvbin(name).c_str()), 0) << name;
  }
  static void SvcFile(const std::string& name, const std::string& text) {
    kelutest::WriteFile(SvcDir() + "/" + name, text);
  }
  static std::string Order() { return kelutest::ReadFile(SvcDir() + "/order"); }
  // A line "field=value" of what the service noted.
  static std::string Seen(const std::string& service, const std::string& field) {
    std::istringstream in(kelutest::ReadFile(SvcDir() + "/" + service + ".seen"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind(field + "=", 0) == 0) return line.substr(field.size() + 1);
    return "";
  }

  // switcherstart with the arguments, its output in files named by `tag`.
  pid_t Spawn(const std::vector<std::string>& args, const Env& env, const std::string& tag) {
    std::string path = Tvbin("switcherstart");
    std::vector<std::string> argStore = {path};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (char** e = environ; *e; e++) {
      bool replaced = false;
      for (auto& [k, v] : env) replaced |= strncmp(*e, (k + "=").c_str(), k.size() + 1) == 0;
      if (!replaced) envStore.push_back(*e);
    }
    for (auto& [k, v] : env) envStore.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string out = Root() + "/out/" + tag + ".out", err = Root() + "/out/" + tag + ".err";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (o < 0 || e < 0) _exit(126);
      dup2(o, 1);
      dup2(e, 2);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }

  // The exit status the reaper saw (also for orphans adopted by the test).
  int Wait(pid_t pid, int ms = kelutest::kPatienceMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return statuses_.count(pid) > 0; }))
      return -2000;
    return statuses_[pid];
  }

  Outcome Run(const std::vector<std::string>& args, const Env& env = {}) {
    std::string tag = "run" + std::to_string(++runs_);
    Outcome r;
    r.status = Wait(Spawn(args, env, tag));
    r.out = kelutest::ReadFile(Root() + "/out/" + tag + ".out");
    r.err = kelutest::ReadFile(Root() + "/out/" + tag + ".err");
    return r;
  }

  // Background start; the switcher writes its log to this start's output.
  Outcome Start(const std::vector<std::string>& args = {}, const Env& env = {}) {
    Outcome r = Run(args, env);
    startTag_ = "run" + std::to_string(runs_);
    return r;
  }
  std::string SwitcherLog() { return kelutest::ReadFile(Root() + "/out/" + startTag_ + ".out"); }
  std::string SwitcherErr() { return kelutest::ReadFile(Root() + "/out/" + startTag_ + ".err"); }

  // The live switcher's pid from its socket name, or 0.
  static pid_t SwitcherPid() {
    pid_t found = 0;
    DIR* d = opendir((Root() + "/tmp").c_str());
    if (!d) return 0;
    const std::string prefix = std::string("S_") + kEvtSwitcherSocketName;
    while (dirent* e = readdir(d)) {
      if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
      pid_t pid = static_cast<pid_t>(atoi(e->d_name + prefix.size()));
      if (pid > 1 && kill(pid, 0) == 0) found = pid;
    }
    closedir(d);
    return found;
  }

  // An event client of our own (zero key), to see what the switcher says.
  static int Connect() {
    pid_t pid = SwitcherPid();
    int fd = switchertest::ConnectUnix(Root() + "/tmp/S_" + kEvtSwitcherSocketName + std::to_string(pid));
    if (fd < 0) return -1;
    EvtHandshake handshake;
    handshake.groupId = static_cast<uint32_t>(getpid());
    if (!switchertest::SendHandshake(fd, handshake)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Word 0 of the next event, 0 when none came.
  static uint32_t NextWord0(int fd, int ms = kelutest::kPatienceMs) {
    uint8_t event[kEvtWireEventSize];
    return switchertest::ReadAll(fd, event, sizeof event, ms) ? EvtGetWireWord(event, 0) : 0;
  }

  // A connection of our own that hears every event of `type` from here on:
  // the switcher echoes a ping only after the subscription is in place.
  // -1 on failure.
  static int Listen(uint32_t type) {
    int fd = Connect();
    if (fd < 0) return -1;
    uint8_t on[kEvtWireEventSize], ping[kEvtWireEventSize];
    EvtEncodeControl(ON_EVENT, static_cast<uint32_t>(getpid()), 0, type, on);
    EvtEncodeControl(PING, 0, 0, 0, ping);
    if (!switchertest::WriteAll(fd, on, sizeof on) || !switchertest::WriteAll(fd, ping, sizeof ping) ||
        NextWord0(fd) != EvtGetWireWord(ping, 0)) {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Reads events from fd until one whose word 0 is `word0`; false when none
  // came before the connection went quiet for `ms`.
  static bool SawWord0(int fd, uint32_t word0, int ms = kelutest::kPatienceMs) {
    for (uint32_t seen = 1; seen != 0;)
      if ((seen = NextWord0(fd, ms)) == word0) return true;
    return false;
  }

  // Background start with the services of `names` installed, then -l.
  void StartAndLaunch(const std::vector<std::string>& names, const Env& env = {}) {
    for (const std::string& n : names) Install(n);
    Outcome s = Start({}, env);
    ASSERT_EQ(s.status, 0) << s.err;
    Outcome l = Run({"-l"});
    ASSERT_EQ(l.status, 0) << l.err;
  }

  std::string startTag_;

 private:
  void Reap() {
    while (!stop_) {
      int status = 0;
      pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid <= 0) {
        usleep(2000);
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_[pid] = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
      ended_.notify_all();
    }
  }

  // Whether a process has ended: gone, or a zombie (its children are handed
  // on by then).
  static bool Ended(pid_t pid) {
    std::string stat = kelutest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    char state = 0;
    return close == std::string::npos || sscanf(stat.c_str() + close + 1, " %c", &state) != 1 ||
           state == 'Z' || state == 'X';
  }

  // The switchers of this root (their groups hold the test services) and
  // every process a service noted; answers those signalled.
  std::vector<pid_t> KillBox() {
    std::vector<pid_t> killed;
    DIR* d = opendir((Root() + "/tmp").c_str());
    if (d) {
      while (dirent* e = readdir(d)) {
        const char* digits = e->d_name;
        while (*digits && !isdigit(static_cast<unsigned char>(*digits))) digits++;
        pid_t pid = static_cast<pid_t>(atoi(digits));
        if (pid <= 1) continue;
        KeluSignalBoxProcess(-pid, SIGKILL);
        if (KeluSignalBoxProcess(pid, SIGKILL) == 0) killed.push_back(pid);
      }
      closedir(d);
    }
    d = opendir(SvcDir().c_str());
    if (d) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() < 6 || name.substr(name.size() - 5) != ".seen") continue;
        std::string service = name.substr(0, name.size() - 5);
        pid_t pid = static_cast<pid_t>(atoi(Seen(service, "pid").c_str()));
        if (pid > 1 && KeluSignalBoxProcess(pid, SIGKILL) == 0) killed.push_back(pid);
      }
      closedir(d);
    }
    return killed;
  }

  std::thread reaper_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ended_;
  std::map<pid_t, int> statuses_;
  int runs_ = 0;
};

}  // namespace boxtest

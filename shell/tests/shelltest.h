#pragma once
// Runs the real keluapp under the name kelush in the test's box root, with
// the Tcl and [incr Tcl] libraries installed under tvlib/ and a log socket
// of the test at dev/log that keeps the records.
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/kelutest.h"

namespace shelltest {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  int status = -1;  // exit status, or -1000 - signal
  std::string out;
  std::string err;
};

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The build tree's copy of the script libraries, linked file by file into
// the root (folders of its own, so a test may add tv/tv.ini). No child
// process: box fixtures reap every child.
inline void InstallTvlib() {
  const char* build = getenv("KELU_BUILD_DIR");
  static std::string from;
  from = std::string(build ? build : ".") + "/tvlib";
  auto visit = [](const char* path, const struct stat*, int kind, struct FTW*) -> int {
    std::string to = kelutest::Root() + "/tvlib" + (path + from.size());
    if (kind == FTW_D) return mkdir(to.c_str(), 0700) == 0 || errno == EEXIST ? 0 : 1;
    return symlink(path, to.c_str());
  };
  ASSERT_EQ(nftw(from.c_str(), visit, 16, FTW_PHYS), 0) << from;
}

// A datagram socket at dev/log: what the box logs, kept for the test.
class LogSink {
 public:
  LogSink() {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/dev/log", kelutest::Root().c_str());
    unlink(addr.sun_path);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~LogSink() { close(fd_); }
  // Every record so far, one per line.
  std::string Records() {
    char record[1024];
    for (ssize_t n; (n = recv(fd_, record, sizeof record - 1, MSG_DONTWAIT)) > 0;) {
      record[n] = '\0';
      text_ += std::string(record) + "\n";
    }
    return text_;
  }

 private:
  int fd_ = -1;
  std::string text_;
};

// Starts `argv` (argv[0] is the program's path) with stdin from `input`
// (a file path, or "" for /dev/null), output to files; in its own group.
inline pid_t Spawn(const std::vector<std::string>& argv, const Env& env, const std::string& tag,
                   const std::string& input = "") {
  std::string root = kelutest::Root();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int out = open((root + "/" + tag + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((root + "/" + tag + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return pid;
}

inline int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000 - WTERMSIG(raw); }

inline Outcome Collect(pid_t pid, const std::string& tag) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  Outcome o;
  o.status = StatusOf(raw);
  o.out = kelutest::ReadFile(kelutest::Root() + "/" + tag + ".out");
  o.err = kelutest::ReadFile(kelutest::Root() + "/" + tag + ".err");
  return o;
}

// Waits (without sleeping the test away) until the file holds `part`.
inline bool WaitForText(const std::string& path, const std::string& part, int ms = kelutest::kPatienceMs) {
  return kelutest::Eventually([&] { return Has(kelutest::ReadFile(path), part); }, ms);
}

}  // namespace shelltest

#pragma once
// Forked helper processes for the tests of the process primitives.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "testing/kelutest.h"

namespace proctest {

// Runs body in a forked child; the child ends with body's result.
inline pid_t Fork(const std::function<int()>& body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

// Exit status of the child, or -1000 - signal when it was killed.
inline int Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -2000;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1000 - WTERMSIG(status);
}

// A pipe the children report through, one byte a report.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe(fd) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    close(fd[0]);
    close(fd[1]);
  }
  void Put(char c) const {
    if (write(fd[1], &c, 1) != 1) _exit(99);
  }
  // The next byte, or 0 after ms without one.
  char Get(int ms = kelutest::kPatienceMs) const {
    pollfd p = {fd[0], POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return 0;
    char c = 0;
    return read(fd[0], &c, 1) == 1 ? c : 0;
  }
};

// Polls until cond holds or ms pass.
inline bool Eventually(const std::function<bool()>& cond, int ms = kelutest::kPatienceMs) {
  return kelutest::Eventually(cond, ms);
}

}  // namespace proctest

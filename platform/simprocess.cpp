#include "platform/simprocess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

pid_t KeluStartSimulator(const std::function<bool()>& open, const std::function<void()>& serve) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    close(ready[0]);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have gone before the death signal was armed.
    if (getppid() != parent) _exit(1);
    signal(SIGPIPE, SIG_IGN);
    bool ok = open();
    char byte = ok ? 1 : 0;
    if (write(ready[1], &byte, 1) != 1 || !ok) _exit(1);
    close(ready[1]);
    serve();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ssize_t got;
  do {
    got = read(ready[0], &byte, 1);
  } while (got < 0 && errno == EINTR);
  close(ready[0]);
  if (got == 1 && byte == 1) return pid;
  waitpid(pid, nullptr, 0);
  return -1;
}

#include "platform/simprocess.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/kelupath.h"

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

bool KeluOpenLinkedPty(const char* boxName, int* master, int* terminal) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (*master < 0 || grantpt(*master) != 0 || unlockpt(*master) != 0) return false;
  const char* name = ptsname(*master);
  if (!name) return false;
  *terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  struct termios raw;
  if (*terminal < 0 || tcgetattr(*terminal, &raw) != 0) return false;
  cfmakeraw(&raw);
  tcsetattr(*terminal, TCSANOW, &raw);
  std::string port = KeluPath(boxName);
  if (!KeluMakeDirs(port.substr(0, port.rfind('/')))) return false;
  unlink(port.c_str());
  return symlink(name, port.c_str()) == 0;
}

#pragma once
// Runs a piece of a test in a forked child that may end in a file-system
// assertion. The child leads its own process group, so the reboot stand-in
// that ends an assertion reaches only the child.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "mfs/fsglobals.h"
#include "mfs/fsvolume.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace fsassertchild {

// Returns what the child printed (standard output, with log records sent
// there, and standard error); *died is set when fn did not return.
template <class Fn>
std::string InChild(Fn fn, bool* died) {
  std::string path = kelutest::Root() + "/child-output";
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(fd, 1);
    dup2(fd, 2);
    ZelLogToStdout(1);
    fn();
    _exit(42);  // returned: no assertion
  }
  int status = 0;
  waitpid(pid, &status, 0);
  *died = !(WIFEXITED(status) && WEXITSTATUS(status) == 42);
  std::string out;
  int fd = open(path.c_str(), O_RDONLY);
  char buf[4096];
  ssize_t n;
  while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  if (fd >= 0) close(fd);
  // The child took the panic stop in the shared globals; this process goes
  // on with the test.
  if (pVolumeG && pVolumeG->Globals()) pVolumeG->Globals()->nPanicStopHolderM = 0;
  return out;
}

}  // namespace fsassertchild

#pragma once
// Runs a piece of a test in a forked child that may end in a file-system
// assertion. The child leads its own process group, so the reboot stand-in
// that ends an assertion reaches only the child.
#include <fcntl.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "mfs/fsglobals.h"
#include "mfs/fsvolume.h"
#include "runtime/zellog.h"
#include "testing/kelutest.h"

namespace fsassertchild {

// The System V segments this process has attached (from its maps, where a
// segment's inode field is its id), each with its count of attachments.
inline std::map<int, unsigned long> Attachments() {
  std::map<int, unsigned long> out;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("/SYSV") == std::string::npos) continue;
    std::istringstream ss(line);
    std::string range, perms, offset, dev;
    long id = -1;
    ss >> range >> perms >> offset >> dev >> id;
    struct shmid_ds ds;
    if (id >= 0 && shmctl(static_cast<int>(id), IPC_STAT, &ds) == 0) out[static_cast<int>(id)] = ds.shm_nattch;
  }
  return out;
}

// Returns what the child printed (standard output, with log records sent
// there, and standard error); *died is set when fn did not return.
template <class Fn>
std::string InChild(Fn fn, bool* died) {
  std::string path = kelutest::Root() + "/child-output";
  const std::map<int, unsigned long> before = Attachments();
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
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  *died = !(WIFEXITED(status) && WEXITSTATUS(status) == 42);
  // A reaped child's address space, and with it its attachment of the
  // shared pools, lives on while another process still reads it (a look
  // into its /proc files): the next volume made would meet the pool still
  // attached. Its attachments are gone before the test goes on.
  kelutest::Eventually([&] {
    for (const auto& [id, count] : before) {
      struct shmid_ds ds;
      if (shmctl(id, IPC_STAT, &ds) == 0 && ds.shm_nattch > count) return false;
    }
    return true;
  });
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

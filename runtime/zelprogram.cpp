#include "runtime/zelprogram.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boxprocess.h"
#include "platform/processid.h"
#include "runtime/zeltime.h"

extern char** environ;

namespace {

// Children started without waiting, reaped by the SIGCHLD handler as they
// end so none stays a zombie. Each slot holds a pid or 0, stored whole; the
// owner check keeps a forked thread away from its parent's children.
constexpr int kUnwaitedSlots = 64;
volatile sig_atomic_t aUnwaitedG[kUnwaitedSlots];
volatile sig_atomic_t nUnwaitedOwnerG = 0;
bool fReaperInstalledG = false;

// Async-signal-safe: only waitpid on our own recorded children.
void ReapUnwaited() {
  if (nUnwaitedOwnerG != KeluSelfPid()) return;
  const int savedErrno = errno;
  for (int i = 0; i < kUnwaitedSlots; i++) {
    pid_t pid = aUnwaitedG[i];
    if (pid <= 0) continue;
    pid_t got = waitpid(pid, nullptr, WNOHANG);
    if (got == pid || (got < 0 && errno == ECHILD)) aUnwaitedG[i] = 0;
  }
  errno = savedErrno;
}

void ReaperHandler(int) { ReapUnwaited(); }

// Forgets `pid` (a new child of ours has it, so the old one is gone).
void ForgetUnwaited(pid_t pid) {
  for (int i = 0; i < kUnwaitedSlots; i++)
    if (aUnwaitedG[i] == pid) aUnwaitedG[i] = 0;
}

void RecordUnwaited(pid_t pid) {
  if (nUnwaitedOwnerG != KeluSelfPid()) {
    for (int i = 0; i < kUnwaitedSlots; i++) aUnwaitedG[i] = 0;
    nUnwaitedOwnerG = KeluSelfPid();
    fReaperInstalledG = false;
  }
  if (!fReaperInstalledG) {
    // Restarting calls keep the handler invisible to most of the process.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ReaperHandler;
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    fReaperInstalledG = sigaction(SIGCHLD, &action, nullptr) == 0;
  }
  for (int pass = 0; pass < 2; pass++) {
    for (int i = 0; i < kUnwaitedSlots; i++) {
      if (aUnwaitedG[i] == 0) {
        aUnwaitedG[i] = pid;
        // It may have ended before it was recorded.
        ReapUnwaited();
        return;
      }
    }
    ReapUnwaited();  // full: make room from what has ended
  }
}

// Spawned with SIGCHLD held, so no reap runs before the child is accounted.
// posix_spawn rather than fork: the program needs nothing of this process,
// and a fork would run the libraries' fork handlers in a child that only
// execs (the database's makes a thread state in a shared pool, which the
// exec would leave behind).
pid_t ForkProgram(char* const* argv, bool waited, sigset_t* oldMask) {
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, oldMask);
  fflush(nullptr);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // The program gets the usual SIGCHLD and mask, not the runtime's.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, oldMask);
  posix_spawnattr_setsigdefault(&attr, &chld);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  if (posix_spawn(&child, argv[0], nullptr, &attr, argv, environ) != 0) child = -1;
  posix_spawnattr_destroy(&attr);
  if (child > 0) {
    if (waited)
      ForgetUnwaited(child);
    else
      RecordUnwaited(child);
  }
  return child;
}

}  // namespace

ZelStatus ZelRunProgram(char* const* argv, pid_t* pid) {
  if (!argv || !argv[0] || access(argv[0], X_OK) != 0) return errZelRunProgram;
  sigset_t oldMask;
  pid_t child = ForkProgram(argv, pid == nullptr, &oldMask);
  if (child < 0 || pid) {
    sigprocmask(SIG_SETMASK, &oldMask, nullptr);
    if (child < 0) return errZelRunProgram;
    *pid = child;
    return kZelOk;
  }
  // SIGCHLD stays at its default in thread processes (and the reaper only
  // takes the children started without waiting), so this status is ours.
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
  sigprocmask(SIG_SETMASK, &oldMask, nullptr);
  if (got != child) return errZelRunProgram;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kZelOk : errZelProgramFailed;
}

ZelStatus ZelRunProgramWait(char* const* argv) { return ZelRunProgram(argv, nullptr); }

char* ZelFindProgram(const char* name) {
  const char* path = getenv("PATH");
  if (name && !strchr(name, '/') && path) {
    for (const char* at = path;;) {
      const char* colon = strchr(at, ':');
      std::string dir(at, colon ? static_cast<size_t>(colon - at) : strlen(at));
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return strdup(candidate.c_str());
      if (!colon) break;
      at = colon + 1;
    }
  }
  return strdup(name ? name : "");
}

namespace {
void AlarmDoesNothing(int) {}
}  // namespace

ZelStatus ZelWaitForProcess(pid_t pid, const ZelTime* timeout) {
  bool armed = false;
  struct sigaction oldAction;
  if (timeout && timeout->Value() >= 1000000LL) {
    // One shot and without SA_RESTART, so the alarm ends the wait.
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = AlarmDoesNothing;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &oldAction);
    int32_t seconds, microseconds;
    timeout->ToSecondsUs(&seconds, &microseconds);
    itimerval timer;
    memset(&timer, 0, sizeof timer);
    timer.it_value.tv_sec = seconds;
    timer.it_value.tv_usec = microseconds;
    setitimer(ITIMER_REAL, &timer, nullptr);
    armed = true;
  }
  pid_t got = waitpid(pid, nullptr, 0);
  int error = errno;
  if (armed) {
    itimerval off;
    memset(&off, 0, sizeof off);
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldAction, nullptr);
  }
  if (got >= 0) return kZelOk;
  return error == ECHILD ? kZelOk : errZelWaitProcess;
}

void ZelKillProcessGroup(pid_t group) {
  if (group > 1) KeluSignalBoxProcess(-group, SIGKILL);
}

namespace {

// A zombie has ended; only its parent's wait is still due. State is the
// field after the command name, which may itself hold ")".
bool IsZombie(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* paren = strrchr(text, ')');
  return paren && paren[1] == ' ' && paren[2] == 'Z';
}

}  // namespace

ZelStatus ZelProcessExists(pid_t pid) {
  if (pid < 1 || kill(pid, 0) != 0) return errZelNoSuchProcess;
  return IsZombie(pid) ? errZelNoSuchProcess : kZelOk;
}

void ZelSetSignal(int signal, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler ? handler : SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) perror("Setting signal");
}

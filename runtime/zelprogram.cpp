#include "runtime/zelprogram.h"

#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boxprocess.h"
#include "runtime/zeltime.h"

extern char** environ;

ZelStatus ZelRunProgram(char* const* argv, pid_t* pid) {
  if (!argv || !argv[0] || access(argv[0], X_OK) != 0) return errZelRunProgram;
  fflush(nullptr);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  pid_t child = fork();
  if (child < 0) return errZelRunProgram;
  if (child == 0) {
    execve(argv[0], argv, environ);
    _exit(127);
  }
  if (pid) {
    *pid = child;
    return kZelOk;
  }
  // The thread processes keep SIGCHLD at its default, so the child stays
  // ours to reap and its status is the program's own.
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child, &status, 0);
  } while (got < 0 && errno == EINTR);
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

ZelStatus ZelProcessExists(pid_t pid) {
  return pid >= 1 && kill(pid, 0) == 0 ? kZelOk : errZelNoSuchProcess;
}

void ZelSetSignal(int signal, void (*handler)(int)) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler ? handler : SIG_IGN;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) perror("Setting signal");
}

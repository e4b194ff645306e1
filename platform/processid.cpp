#include "platform/processid.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int32_t nPidG = 0;
int32_t nGroupG = 0;
thread_local int32_t nTidG = 0;

// A child keeps its parent's group and gets its own id; its one thread is
// the one that forked, whose kept thread id is the parent's.
void RefreshInChild() {
  nPidG = static_cast<int32_t>(getpid());
  nTidG = 0;
}

void Load() {
  static const int kAtFork = pthread_atfork(nullptr, nullptr, RefreshInChild);
  (void)kAtFork;
  nPidG = static_cast<int32_t>(getpid());
  nGroupG = static_cast<int32_t>(getpgrp());
}

}  // namespace

int32_t KeluSelfPid() {
  if (__builtin_expect(nPidG == 0, 0)) Load();
  return nPidG;
}

int32_t KeluSelfThreadId() {
  if (__builtin_expect(nTidG == 0, 0)) {
    if (nPidG == 0) Load();  // installs the at-fork handler
    nTidG = static_cast<int32_t>(syscall(SYS_gettid));
  }
  return nTidG;
}

int32_t KeluSelfGroup() {
  if (__builtin_expect(nPidG == 0, 0)) Load();
  return nGroupG;
}

int KeluSetProcessGroup(pid_t pid, pid_t group) {
  int result = setpgid(pid, group);
  if (result == 0 && (pid == 0 || pid == KeluSelfPid()))
    nGroupG = static_cast<int32_t>(group == 0 ? KeluSelfPid() : group);
  return result;
}

pid_t KeluNewSession() {
  pid_t result = setsid();
  if (result >= 0) nGroupG = static_cast<int32_t>(result);
  return result;
}

#include "platform/reboot.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "platform/boxprocess.h"
#include "platform/clock.h"
#include "platform/kelupath.h"

bool KeluRebootRecord(int32_t reason) {
  std::string file = KeluPath("/var/log/reboots");
  size_t slash = file.rfind('/');
  if (slash != std::string::npos && slash > 0) KeluMakeDirs(file.substr(0, slash));
  int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char line[96];
  int len = snprintf(line, sizeof line, "%lld %d %d\n",
                     static_cast<long long>(KeluClockNow() / 1000000000LL),
                     static_cast<int>(getpid()), static_cast<int>(reason));
  bool ok = write(fd, line, static_cast<size_t>(len)) == len;
  close(fd);
  return ok;
}

// Calls f with each process of the box but `self`, in the order "/proc"
// lists them; false when "/proc" cannot be read.
template <typename F>
static bool ForEachOtherBoxProcess(pid_t self, F f) {
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  while (struct dirent* e = readdir(proc)) {
    char* end;
    long v = strtol(e->d_name, &end, 10);
    if (*end || v <= 1) continue;
    pid_t pid = static_cast<pid_t>(v);
    if (pid != self && KeluProcessHasBoxRoot(pid)) f(pid);
  }
  closedir(proc);
  return true;
}

// Stops every box process but the caller, until a pass finds none left
// running: the kills that follow then meet no process that reacts to
// another's end (a program whose link to the switcher breaks ends its whole
// group, the caller's among them, which would cut the scan short and leave
// the rest of the box running).
static void StopBoxProcesses(pid_t self) {
  std::set<pid_t> stopped;
  for (int pass = 0; pass < 8; ++pass) {
    int fresh = 0;
    bool listed = ForEachOtherBoxProcess(self, [&](pid_t pid) {
      if (!stopped.count(pid) && kill(pid, SIGSTOP) == 0) {
        stopped.insert(pid);
        ++fresh;
      }
    });
    if (!listed || !fresh) return;
  }
}

int KeluRebootEndBoxProcesses() {
  const char* root = getenv("KELU_ROOT");
  if (!root || !*root) return 0;
  const pid_t self = getpid();
  const pid_t ownGroup = getpgrp();
  int signalled = 0;
  std::set<pid_t> groupsDone, killed;
  StopBoxProcesses(self);
  // Processes may fork while we look: repeat until a pass finds no one. A
  // killed process lingers until it is gone (tens of seconds when it waits
  // on a busy machine's disk), and a box started meanwhile would meet the
  // old one's switcher and volume: later passes wait for the dying, up to
  // kEndWaitNs.
  constexpr long long kEndWaitNs = 60LL * 1000000000LL;
  timespec begun{};
  clock_gettime(CLOCK_MONOTONIC, &begun);
  for (int pass = 0;; ++pass) {
    if (pass >= 8) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      if ((now.tv_sec - begun.tv_sec) * 1000000000LL + (now.tv_nsec - begun.tv_nsec) > kEndWaitNs) break;
      usleep(10000);
    }
    int found = 0;
    bool listed = ForEachOtherBoxProcess(self, [&](pid_t pid) {
      // A box process that leads its group takes the group with it; the
      // caller's group is one of them only when its leader is in the box.
      // The caller's own group (which then holds the caller) goes last.
      pid_t group = getpgid(pid);
      if (group == pid && group > 1 && group != ownGroup && groupsDone.insert(group).second) {
        if (kill(-group, SIGKILL) == 0) ++signalled;
      }
      if (kill(pid, SIGKILL) == 0) {
        if (killed.insert(pid).second) ++signalled;
        ++found;
      }
    });
    if (!listed || !found) break;
  }
  return signalled;
}

static void EndOwnGroupIfBox() {
  const char* root = getenv("KELU_ROOT");
  if (!root || !*root) return;
  pid_t ownGroup = getpgrp();
  if (ownGroup > 1 && KeluProcessHasBoxRoot(ownGroup)) kill(-ownGroup, SIGKILL);
}

void KeluReboot(int32_t reason) {
  KeluRebootRecord(reason);
  KeluRebootEndBoxProcesses();
  EndOwnGroupIfBox();
  _exit(0);
}

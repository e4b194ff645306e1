/*
 * Tells this box's processes from others by comparing the KELU_ROOT entry in /proc/<pid>/environ
 * with the caller's own, and by process group where that does not settle it. KeluSignalBoxProcess
 * puts a negative pid to the group test and a positive one to the process test before it calls
 * kill(). No answer is cached, so a later question reads /proc again.
 */
#include "platform/boxprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string RootEntry() {
  const char* root = getenv("KELU_ROOT");
  return (root && *root) ? std::string("KELU_ROOT=") + root : std::string();
}

// The value of the process's first environment entry that begins with
// prefix; false when there is none or the environment is unreadable.
bool EntryValue(pid_t pid, const std::string& prefix, std::string* value) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string env;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    env.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  size_t pos = 0;
  while (pos < env.size()) {
    size_t end = env.find('\0', pos);
    if (end == std::string::npos) end = env.size();
    if (env.compare(pos, prefix.size(), prefix) == 0 && end - pos >= prefix.size()) {
      *value = env.substr(pos + prefix.size(), end - pos - prefix.size());
      return true;
    }
    pos = end + 1;
  }
  return false;
}

bool HoldsEntry(pid_t pid, const std::string& entry) {
  std::string value;
  // "KELU_ROOT=/a" splits into the prefix "KELU_ROOT=" and the value "/a". Whole values are
  // compared, so a process whose root is /a/b does not match.
  size_t eq = entry.find('=');
  return EntryValue(pid, entry.substr(0, eq + 1), &value) && value == entry.substr(eq + 1);
}

}  // namespace

bool KeluProcessHasBoxRoot(pid_t pid) {
  std::string entry = RootEntry();
  if (entry.empty() || pid <= 0) return false;
  return HoldsEntry(pid, entry);
}

bool KeluIsBoxProcess(pid_t pid) {
  if (pid <= 1) return false;
  if (KeluProcessHasBoxRoot(pid)) return true;
  std::string other;
  // Must come before the group tests: a process with a different root may still share the caller's
  // group. An equal root has already returned true above.
  if (!RootEntry().empty() && EntryValue(pid, "KELU_ROOT=", &other) && !other.empty()) return false;
  pid_t group = getpgid(pid);
  if (group <= 1) return false;
  if (group == getpgrp()) return true;
  // When the process leads its own group, its environment has already been tested, so only another
  // leader is worth reading.
  return group != pid && KeluProcessHasBoxRoot(group);
}

bool KeluIsBoxGroup(pid_t group) {
  if (group <= 1) return false;
  if (group == getpgrp()) return true;
  if (KeluProcessHasBoxRoot(group)) return true;
  // The leader may be gone while members of its group remain.
  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool found = false;
  while (dirent* e = readdir(proc)) {
    char* end;
    long v = strtol(e->d_name, &end, 10);
    if (*end || v <= 1) continue;
    pid_t pid = static_cast<pid_t>(v);
    if (getpgid(pid) == group && KeluProcessHasBoxRoot(pid)) {
      found = true;
      break;
    }
  }
  closedir(proc);
  return found;
}

int KeluSignalBoxProcess(pid_t pid, int signal) {
  // To kill(), -1 means every process it may signal, so it is refused before the sign is turned;
  // -300 asks about group 300.
  bool ours = pid < 0 ? (pid != -1 && KeluIsBoxGroup(-pid)) : KeluIsBoxProcess(pid);
  if (!ours) {
    errno = EPERM;
    return -1;
  }
  return kill(pid, signal);
}

#include "runtime/zelassert.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "runtime/zellog.h"

namespace {

// Hook for the thread group's flag (set under the group's lock once the
// group exists).
volatile int32_t fAssertionFlagG = 0;

void ReportPlace(const char* expression, const char* file, int line, const char* function) {
  ZelLog(0, prialert, "ZelAssertionFailure", "%s (%s, line %d (%s))", expression, function, line, file);
  fprintf(stderr, "Zel Assertion Failure: %s\n", expression);
  fprintf(stderr, "    %s, line %d (%s)\n", function, line, file);
}

// Reads a small /proc file whole; false when unreadable.
bool ReadProcFile(const char* path, std::string* out) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  out->clear();
  while ((n = read(fd, buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
  close(fd);
  return true;
}

// The command name from "/proc/%d/stat": the text between "(" and the next ")".
bool ProcName(pid_t pid, std::string* name) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::string stat;
  if (!ReadProcFile(path, &stat)) return false;
  size_t open = stat.find('(');
  if (open == std::string::npos) return false;
  size_t close = stat.find(')', open + 1);
  if (close == std::string::npos) return false;
  *name = stat.substr(open + 1, close - open - 1);
  return true;
}

// A process of this box: one of its process groups (ours), or one whose
// environment names the same box root. Never group 0 or 1, never pid 0 or 1.
bool IsBoxProcess(pid_t pid, const std::string& rootEntry) {
  if (pid <= 1) return false;
  pid_t group = getpgid(pid);
  if (group > 1 && group == getpgrp()) return true;
  if (rootEntry.empty()) return false;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/environ", static_cast<int>(pid));
  std::string env;
  if (!ReadProcFile(path, &env)) return false;
  for (size_t at = 0; at < env.size();) {
    size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (env.compare(at, end - at, rootEntry) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Asks every box process started after the newest "mfsd" for its back trace.
void SignalYoungerThanMfsd() {
  const char* root = getenv("KELU_ROOT");
  std::string rootEntry = (root && *root) ? std::string("KELU_ROOT=") + root : std::string();
  DIR* proc = opendir("/proc");
  if (!proc) return;
  struct Entry {
    pid_t pid;
    bool mfsd;
  };
  std::vector<Entry> entries;
  while (dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (!IsBoxProcess(pid, rootEntry)) continue;
    std::string name;
    bool named = ProcName(pid, &name);
    entries.push_back({pid, named && name == "mfsd"});
  }
  closedir(proc);
  pid_t newestMfsd = 0;
  for (const Entry& e : entries)
    if (e.mfsd && e.pid > newestMfsd) newestMfsd = e.pid;
  // Without a running "mfsd" nobody is signalled: asserting again here
  // would only hide the first failure.
  if (newestMfsd > 0) {
    pid_t self = getpid();
    for (const Entry& e : entries)
      if (e.pid > newestMfsd && e.pid != self) kill(e.pid, SIGUSR2);
  }
}

}  // namespace

void ZelAssertionFlagSet() { fAssertionFlagG = 1; }
int32_t ZelAssertionFlag() { return fAssertionFlagG; }

void ZelAssertionFailure(const char* expression, const char* file, int line, const char* function) {
  ReportPlace(expression, file, line, function);
  ZelAssertionFlagSet();
  ZelFatalSignalHandler(-2, nullptr);
  // Only a debugger session gets here; the caller must not go on.
  abort();
}

void ZelAssertionFailureBroadcast(const char* expression, const char* file, int line,
                                  const char* function) {
  ReportPlace(expression, file, line, function);
  fprintf(stderr, "Signalling everybody to dump a backtrace!\n");
  SignalYoungerThanMfsd();
  ZelFatalSignalHandler(0, nullptr);
  abort();
}

/*
 * Builds a list of the box's processes by scanning /proc and sends signals to entries picked from
 * it by name, pid or pid order. The signalling functions act on the list as the last Refresh left
 * it, so a Refresh must come first: on an empty list the two kill methods signal nothing and
 * KillAllYoungerThan fails its assertion. Each walks the list with the list's own cursor, then
 * rebuilds it.
 */
#include "runtime/zelproclist.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/boxprocess.h"
#include "runtime/zelassert.h"
#include "runtime/zelthread.h"

namespace {

// The command name of "/proc/%d/stat": "<pid> (<name>) ...". Null when the
// file is unreadable or does not start with the pid.
void ReadName(ref<ZelString>* out, ZelMempool* pool, int32_t pid) {
  *out = nullptr;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[513];
  ssize_t n;
  do {
    n = read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return;
  text[n] = '\0';
  char* at = text;
  while (*at == ' ') at++;
  char* field = at;
  while (*at && *at != ' ') at++;
  if (*at) *at++ = '\0';
  char* end;
  long first = strtol(field, &end, 10);
  // The whole field must be numeric and equal the pid: for pid 42, "42 (sh) S" passes and leaves
  // "sh" as the name.
  if (*end || first != pid) return;
  while (*at == ' ') at++;
  if (*at != '(') return;
  char* name = at + 1;
  char* close = strchr(name, ')');
  if (!close) return;
  *close = '\0';
  ZelString::Create(out, pool, name);
}

ZelProcInfo* Info(const ref<ZelCore>& element) { return static_cast<ZelProcInfo*>(element.get()); }

}  // namespace

int32_t ZelProclist::Refresh() {
  listM.RemoveAll();
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent* e = readdir(proc)) {
    // Process directories start with a digit; this drops ".", ".." and entries such as "self".
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int32_t pid = static_cast<int32_t>(atoi(e->d_name));
    // Only the box's own processes are its system.
    if (!KeluIsBoxProcess(pid)) continue;
    ref<ZelString> name;
    ReadName(&name, Pool(), pid);
    // A process that ends before its stat file is read is still listed, with a null name, so only
    // a pid comparison can match it.
    ref<ZelProcInfo> info(new (Pool()) ZelProcInfo(pid, name));
    listM.Append(info);
  }
  return closedir(proc);
}

void ZelProclist::KillByName(const char* name, int signal) {
  for (listM.First(); listM.IsValid(); listM.Next()) {
    ZelProcInfo* info = Info(listM.Current());
    if (info->nameM && ZelString::EqualsUtf8(info->nameM, name)) KeluSignalBoxProcess(info->nPidM, signal);
  }
  Refresh();
}

void ZelProclist::KillPid(int32_t pid, int signal) {
  for (listM.First(); listM.IsValid(); listM.Next()) {
    if (Info(listM.Current())->nPidM == pid) {
      KeluSignalBoxProcess(pid, signal);
      break;
    }
  }
  Refresh();
}

void KillAllYoungerThan(ZelProclist* list, const char* name, int signal) {
  ZelList& procs = list->List();
  int32_t newest = 0;
  for (procs.First(); procs.IsValid(); procs.Next()) {
    ZelProcInfo* info = Info(procs.Current());
    // With "x" at pids 10 and 20 and others at 15 and 30, newest becomes 20 and only 30 is
    // signalled.
    if (info->nameM && ZelString::EqualsUtf8(info->nameM, name) && info->nPidM > newest) newest = info->nPidM;
  }
  ZelRtAssert(newest > 0, "KillAllYoungerThan");
  int32_t self = ZelThread::CurrentPid();
  for (procs.First(); procs.IsValid(); procs.Next()) {
    ZelProcInfo* info = Info(procs.Current());
    if (info->nPidM > newest && info->nPidM != self) KeluSignalBoxProcess(info->nPidM, signal);
  }
  list->Refresh();
}

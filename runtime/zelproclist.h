#pragma once
// A snapshot of the box's processes from /proc, and signals by name or age.
//
// On this host the snapshot holds the box's own processes only (see
// platform/boxprocess.h), so nothing here reaches another box or the host.
#include <sys/types.h>

#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "runtime/zelstring.h"

class ZelProcInfo : public ZelCore {
 public:
  // `name` may be null (the command name was unreadable).
  ZelProcInfo(int32_t pid, ZelString* name) : ZelCore(kOwnerMcp), nPidM(pid), nameM(name) {}

  int32_t nPidM;
  ref<ZelString> nameM;  // command name from /proc/<pid>/stat, or null
};

class ZelProclist : public ZelCore {
 public:
  // Empty until the first Refresh.
  ZelProclist() : ZelCore(kOwnerMcp), listM(kOwnerMcp) {}

  // Rebuilds the list: 0 when /proc cannot be opened, else closedir()'s result.
  int32_t Refresh();
  // The signal to every listed process of that name, then Refresh.
  void KillByName(const char* name, int signal);
  // The signal to pid when it is listed, then Refresh.
  void KillPid(int32_t pid, int signal);

  ZelList& List() { return listM; }

 private:
  ZelList listM;
};

// The signal to every listed process started after the newest one named
// `name` (higher pid), never to the caller; then Refresh. No process of that
// name is an assertion failure naming KillAllYoungerThan.
void KillAllYoungerThan(ZelProclist* list, const char* name, int signal);

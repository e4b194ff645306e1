#include "runtime/zelserversocket.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <forward_list>
#include <string>

#include "platform/kelupath.h"
#include "runtime/zelprogram.h"

const char* ZelTmpDir() {
  // Texts handed out are kept for the process's life. The box sets the
  // folder once; a new value (each test has its own) gets a new text, and
  // the old ones stay where their callers may still read them.
  static auto* textsG = new std::forward_list<std::string>();
  std::string now = KeluTmpDir();
  if (textsG->empty() || textsG->front() != now) textsG->push_front(now);
  return textsG->front().c_str();
}

ZelStatus ZelFindSocketPath(const char* name, char* path, size_t size, pid_t* pid) {
  if (!name || !path || size < 16) return errZelNoServerSocket;
  if (name[0] == '/') {
    if (pid) return errZelNoServerSocket;
    snprintf(path, size, "%s", name);
    return kZelOk;
  }
  const char* dir = ZelTmpDir();
  DIR* d = opendir(dir);
  if (!d) return errZelNoServerSocket;
  // The prefix: directory (at most size - 12 bytes), "/S_", the name (what
  // is left but 3); the entry's suffix goes after it.
  int dirLen = static_cast<int>(strnlen(dir, size - 12));
  int used = snprintf(path, size, "%.*s/S_", dirLen, dir);
  size_t room = size - static_cast<size_t>(used);
  int nameLen = static_cast<int>(strnlen(name, room > 3 ? room - 3 : 0));
  used += snprintf(path + used, size - used, "%.*s", nameLen, name);
  std::string entryPrefix = std::string("S_") + std::string(name, static_cast<size_t>(nameLen));
  ZelStatus result = errZelNoServerSocket;
  while (dirent* e = readdir(d)) {
    if (strncmp(e->d_name, entryPrefix.c_str(), entryPrefix.size()) != 0) continue;
    char suffix[13];
    snprintf(suffix, sizeof suffix, "%s", e->d_name + entryPrefix.size());
    snprintf(path + used, size - used, "%s", suffix);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISSOCK(st.st_mode) || access(path, R_OK | W_OK) != 0) continue;
    long number = strtol(suffix, nullptr, 0);
    if (number < 1) continue;
    if (ZelProcessExists(static_cast<pid_t>(number)) == kZelOk) {
      if (pid) *pid = static_cast<pid_t>(number);
      result = kZelOk;
      break;
    }
    // Its program is gone: the socket is stale.
    unlink(path);
  }
  closedir(d);
  return result;
}

ZelStatus ZelFindServerSocket(const char* name, pid_t* pid) {
  char path[4095];
  return ZelFindSocketPath(name, path, sizeof path, pid);
}

#include "platform/kelupath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

std::string KeluRoot() {
  const char* root = getenv("KELU_ROOT");
  if (!root) return std::string();
  std::string r(root);
  while (!r.empty() && r.back() == '/') r.pop_back();
  return r;
}

namespace {

// True when a ".." of the path leads above `floor` folders deep (0: the
// root itself), read from the text alone.
bool ClimbsBelow(const std::string& path, int floor) {
  int depth = 0;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    size_t n = end - at;
    if (n == 2 && path.compare(at, 2, "..") == 0) {
      if (--depth < floor) return true;
    } else if (n > 0 && !(n == 1 && path[at] == '.')) {
      ++depth;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string KeluPath(const std::string& boxPath) {
  // A box path is absolute: a relative one would resolve against whatever
  // folder the process runs in, outside the root. Refused like a climb.
  if (boxPath.empty() || boxPath[0] != '/') return std::string();
  if (boxPath == "/proc" || boxPath.rfind("/proc/", 0) == 0) {
    // The host's "/proc", and nothing the host has beside it.
    return ClimbsBelow(boxPath, 1) ? std::string() : boxPath;
  }
  // An empty path names nothing: open, stat and mkdir fail on it.
  if (ClimbsBelow(boxPath, 0)) return std::string();
  return KeluRoot() + boxPath;
}

std::string KeluTmpDir() {
  const char* tmp = getenv("TMP_DIR");
  if (tmp && *tmp) return tmp;
  return KeluPath("/tmp");
}

bool KeluMakeDirs(const std::string& hostPath) {
  if (hostPath.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = hostPath.find('/', pos + 1);
    partial = hostPath.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

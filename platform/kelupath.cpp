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

std::string KeluPath(const std::string& boxPath) {
  if (boxPath.empty() || boxPath[0] != '/') return boxPath;
  if (boxPath == "/proc" || boxPath.rfind("/proc/", 0) == 0) return boxPath;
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

// Box roots of tests and benchmarks.
#include "testing/boxroot.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kelupath.h"

namespace kelutest {
namespace {

void RemoveTree(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      std::string child = path + "/" + e->d_name;
      struct stat st;
      if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        RemoveTree(child);
      else
        unlink(child.c_str());
    }
    closedir(d);
  }
  rmdir(path.c_str());
}

}  // namespace

BoxRoot::BoxRoot(const char* poolPrefix) : ownerM(getpid()) {
  char tmpl[] = "/tmp/kelu-test-XXXXXX";
  const char* made = mkdtemp(tmpl);
  if (!made) abort();
  pathM = made;
  poolDirM = pathM + "/var/tmp/";
  for (const char* sub : {"/tmp", "/var/tmp", "/var/log", "/dev"}) KeluMakeDirs(pathM + sub);
  setenv("KELU_ROOT", pathM.c_str(), 1);
  setenv("TMP_DIR", (pathM + "/tmp").c_str(), 1);
  setenv("ZEL_POOL_DIR", poolDirM.c_str(), 1);
  setenv("ZEL_POOL_PREFIX", poolPrefix, 1);
  setenv("ZEL_RTPRI", "none", 1);
}

BoxRoot::~BoxRoot() {
  if (getpid() != ownerM) return;
  RemoveSegments(poolDirM);
  if (!getenv("KELU_KEEP_ROOT")) RemoveTree(pathM);
}

void RemoveSegments(const std::string& poolDir) {
  DIR* d = opendir(poolDir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    size_t n = strlen(e->d_name);
    if (n < 6 || strcmp(e->d_name + n - 6, ".mpkey") != 0) continue;
    std::string path = poolDir + "/" + e->d_name;
    unsigned char record[12] = {};
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
      size_t got = fread(record, 1, sizeof record, f);
      fclose(f);
      if (got == sizeof record) {
        // The third big-endian word is the segment's key.
        uint32_t key = (uint32_t{record[8]} << 24) | (uint32_t{record[9]} << 16) |
                       (uint32_t{record[10]} << 8) | uint32_t{record[11]};
        int id = shmget(static_cast<key_t>(key), 0, 0);
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
      }
    }
    // The key may also follow from the inode when the record is damaged.
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
      key_t k = static_cast<key_t>(0x53000000u | (static_cast<uint32_t>(st.st_ino) & 0x00ffffffu));
      int id = shmget(k, 0, 0);
      if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
  }
  closedir(d);
}

}  // namespace kelutest

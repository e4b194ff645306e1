#include "testing/kelutest.h"

#include <dirent.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/kelupath.h"

namespace kelutest {
namespace {

std::string gRootG;
std::string gPoolDirG;
// A death-test child runs in its parent's root and leaves it to the parent.
bool gDeathChildG = false;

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

class BoxRootListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (gDeathChildG && getenv("KELU_ROOT")) {
      gRootG = getenv("KELU_ROOT");
      gPoolDirG = gRootG + "/var/tmp/";
      return;
    }
    char tmpl[] = "/tmp/kelu-test-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) abort();
    gRootG = made;
    gPoolDirG = gRootG + "/var/tmp/";
    KeluMakeDirs(gRootG + "/tmp");
    KeluMakeDirs(gRootG + "/var/tmp");
    KeluMakeDirs(gRootG + "/var/log");
    KeluMakeDirs(gRootG + "/dev");
    setenv("KELU_ROOT", gRootG.c_str(), 1);
    setenv("TMP_DIR", (gRootG + "/tmp").c_str(), 1);
    setenv("ZEL_POOL_DIR", gPoolDirG.c_str(), 1);
    setenv("ZEL_POOL_PREFIX", "t_", 1);
    setenv("ZEL_RTPRI", "none", 1);
    // The product waits seconds before a crash reboots; tests need not.
    setenv("ZEL_FATAL_WAIT", "0", 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (gDeathChildG) return;
    RemoveSegments(gPoolDirG);
    if (!getenv("KELU_KEEP_ROOT")) RemoveTree(gRootG);
  }
};

}  // namespace

const std::string& Root() { return gRootG; }

std::string Program(const std::string& name) {
  const char* build = getenv("KELU_BUILD_DIR");
  std::string dir = build ? build : ".";
  if (!build) {
    // Run by hand: the build tree is the folder above the test program's own.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      std::string exe(self);
      std::string folder = exe.substr(0, exe.rfind('/'));
      dir = folder.substr(0, folder.rfind('/'));
    }
  }
  for (const char* sub : {"/app/", "/tools/", "/platform/", "/"}) {
    std::string p = dir + sub + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return dir + "/app/" + name;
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string& path, const std::string& data) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) KeluMakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace kelutest

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) kelutest::gDeathChildG = true;
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork; "threadsafe" re-executes the test binary, which keeps
  // pool state of the parent out of the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new kelutest::BoxRootListener);
  return RUN_ALL_TESTS();
}

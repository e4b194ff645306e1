#pragma once
// Partitions on sparse images under the test's root, a file-system heap and,
// when asked, fresh globals behind a process volume that holds only what the
// disk and cache layers read (its partition list and the globals), so they
// are tested without a mount.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsvolume.h"
#include "platform/diskio.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace fsdisktest {

inline std::string MakeImage(const std::string& name, uint64_t bytes) {
  std::string path = kelutest::Root() + "/" + name;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(bytes)));
  close(fd);
  return path;
}

inline std::string ReadImage(const std::string& path, uint64_t at, size_t n) {
  std::string out(n, '\0');
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = pread(fd, out.data(), n, static_cast<off_t>(at));
  close(fd);
  out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return out;
}

inline void WriteImage(const std::string& path, uint64_t at, const std::string& data) {
  int fd = open(path.c_str(), O_RDWR);
  EXPECT_EQ(static_cast<ssize_t>(data.size()), pwrite(fd, data.data(), data.size(), static_cast<off_t>(at)));
  close(fd);
}

// fork() for test children: a child never outlives the test program, even
// when a failed test leaves it waiting.
inline pid_t ForkChild() {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
  }
  return pid;
}

class Fixture : public ::testing::Test {
 protected:
  // A heap of `bytes`; shared (SysV, for forked processes) or private.
  void StartHeap(uint32_t bytes, bool inShared) {
    KeluDiskFaults::Reset();
    shared = inShared;
    ZelStatus st = shared ? ZelMempool::CreateShared("fsdisk", bytes, reinterpret_cast<void*>(0x60000000), &pool)
                          : ZelMempool::CreatePrivate("fsdisk", bytes, nullptr, &pool);
    ASSERT_EQ(kZelOk, st);
    ZelThread::SetCurrentPool(pool);
    FsSetHeap(pool, true);
  }
  // Globals in the heap and a volume shell over the partition list.
  void StartGlobals(FsDisk* first) {
    globals = new (pool) FsVolumeGlobals();
    globals->fingerprintM = FsVolumeGlobals::kFingerprint;
    globals->cacheM.Init();
    volume = reinterpret_cast<FsVolume*>(volumeBytes);
    volume->accessDepth = 0;
    volume->rootM = first;
    volume->debugFlagsM = 0;
    volume->pVolumeGlobalsG = globals;
    pVolumeG = volume;
    FsSetStarted(true);
  }
  void MapDisks(const std::string& table) { setenv("KELU_DISKS", table.c_str(), 1); }

  void TearDown() override {
    pVolumeG = nullptr;
    FsSetStarted(false);
    FsSetHeap(nullptr, false);
    unsetenv("KELU_DISKS");
    KeluDiskFaults::Reset();
    if (pool) {
      if (shared) pool->RemoveSegment();
      pool->~ZelMempool();
    }
  }

  ZelMempool* pool = nullptr;
  bool shared = false;
  FsVolumeGlobals* globals = nullptr;
  FsVolume* volume = nullptr;
  alignas(FsVolume) unsigned char volumeBytes[sizeof(FsVolume)];
};

}  // namespace fsdisktest

#pragma once
// A formatted volume on two sparse images under the test's root, mounted by
// this process (it creates the shared heap "fs"), and small helpers to run
// file operations inside transactions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "mfs/fsactive.h"
#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "platform/diskio.h"
#include "testing/kelutest.h"

namespace fsfiletest {

// Transactions that abort when a failed assertion leaves them open.
struct Tx : TmTransaction {
  ~Tx() {
    if (State() == tyActive) Abort(0x10002);
  }
};
struct SysTx : TmTransaction {
  SysTx() : TmTransaction(true) {}
  ~SysTx() {
    if (State() == tyActive) Abort(0x10002);
  }
};

class MountedVolume : public ::testing::Test {
 protected:
  static constexpr uint32_t kApp = 65536, kMedia = 204800;
  // Fixtures that make many objects ask for a larger node table.
  virtual uint32_t NodesWanted() const { return 1024; }
  // And for a larger application partition.
  virtual uint32_t AppSectors() const { return kApp; }

  void SetUp() override {
    MakeImages();
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = NodesWanted();
    ASSERT_EQ(FsFormatVolume("/dev/hda10 /dev/hda11", p), 0);
    ASSERT_EQ(Mount(true), 0);
  }
  void MakeImages() {
    setenv("MFS_DEBUG", "0x200", 1);
    unsetenv("MFS_BACKING_STORE");
    KeluDiskFaults::Reset();
    std::string dir = kelutest::Root() + "/img";
    mkdir(dir.c_str(), 0700);
    app = dir + "/hda10";
    media = dir + "/hda11";
    for (auto [path, sectors] : {std::pair{app, AppSectors()}, std::pair{media, kMedia}}) {
      int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(ftruncate(fd, static_cast<off_t>(sectors) * 512), 0);
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
  }
  void TearDown() override {
    if (FsHeapAttached()) FsShutdown();
    KeluDiskFaults::Reset();
  }
  static ZelStatus Mount(bool create) {
    fsInitParamsG = FsDefaultInitParams();
    setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
    FsSetCreateHeapRequest(create);
    ZelStatus s = FsInit();
    FsSetCreateHeapRequest(false);
    return s;
  }
  // A second process of the box, 0 in the child: it dies with the parent,
  // forgets the parent's mount (the heap stays) and mounts again; a failed
  // mount ends it with 1.
  static pid_t ForkMounted() {
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(90);
      FsShutdown();
      KeluDiskFaults::Reset();
      if (Mount(false) != 0) _exit(1);
    }
    return child;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>((i * 131u + seed * 7u + (i >> 8)) & 0xFF);
    return v;
  }
  static uint32_t AppFree() {
    uint32_t at, af, mt, mf;
    pVolumeG->GetSpace(&at, &af, &mt, &mf);
    return af;
  }
  static uint32_t MediaFree() {
    uint32_t at, af, mt, mf;
    pVolumeG->GetSpace(&at, &af, &mt, &mf);
    return mf;
  }
  // A committed plain file holding the data, with one reference.
  static uint32_t PutCommitted(const std::vector<uint8_t>& data) {
    Tx t;
    uint32_t fsid = 0;
    EXPECT_EQ(FsFile::Put(&t, data.data(), static_cast<uint32_t>(data.size()), &fsid), 0);
    EXPECT_EQ(FsFile::Ref(&t, fsid), 0);
    EXPECT_EQ(t.Commit(), 0);
    return fsid;
  }
  // The file's bytes read in a fresh transaction (size as the file says).
  static ZelStatus ReadAll(uint32_t fsid, std::vector<uint8_t>* out) {
    Tx t;
    uint32_t got = 0, size = 0;
    ZelStatus err = FsFile::Get(&t, FsFile::tyAny, fsid, nullptr, 0, &got, &size);
    if (!err) {
      out->assign(size, 0);
      err = FsFile::Get(&t, FsFile::tyFile, fsid, out->data(), size, &got, &size);
      if (!err && got != size) err = -1;
    }
    if (err) {
      t.Abort(err);
    } else {
      t.Commit();
    }
    return err;
  }

  std::string app, media;
};

}  // namespace fsfiletest

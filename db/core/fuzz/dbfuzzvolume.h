#pragma once
// The database targets' volume: two sparse images under the target's box
// root, formatted and mounted by this process (it makes the shared heap
// "fs"), a root directory, a private pool and the thread's database state.
// Remount formats it afresh, so state from earlier inputs does not pile up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"
#include "platform/diskio.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace dbfuzz {

inline ZelMempool* pool = nullptr;

[[noreturn]] inline void Fail(const char* what, ZelStatus s) {
  fprintf(stderr, "dbfuzz: %s: %#x\n", what, static_cast<unsigned>(s));
  abort();
}

inline void FormatAndMount(uint32_t nodes) {
  std::string dir = kelufuzz::Root() + "/img";
  mkdir(dir.c_str(), 0700);
  std::string app = dir + "/hda10", media = dir + "/hda11";
  for (auto [path, sectors] : {std::pair{app, 131072u}, std::pair{media, 65536u}}) {
    int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(sectors) * 512) != 0) Fail("image", -1);
    close(fd);
  }
  setenv("MFS_DEBUG", "0x200", 1);
  unsetenv("MFS_BACKING_STORE");
  setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
  FsInitParams p = FsDefaultInitParams();
  p.nodesWantedM = nodes;
  if (ZelStatus s = FsFormatVolume("/dev/hda10 /dev/hda11", p)) Fail("format", s);
  fsInitParamsG = FsDefaultInitParams();
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
  FsSetCreateHeapRequest(true);
  ZelStatus s = FsInit();
  FsSetCreateHeapRequest(false);
  if (s) Fail("mount", s);
  if ((s = FsCreateRootDirectory())) Fail("root directory", s);
}

inline void SetUp(uint32_t nodes = 1024) {
  ZelLogToStdout(0);
  FormatAndMount(nodes);
  if (ZelMempool::CreatePrivate("dbfuzz", 32u << 20, nullptr, &pool) != 0) Fail("pool", -1);
  ZelThread::SetCurrentPool(pool);
  DbSetIgnoreSchema(false);
  DbSetOpenGoneObjects(false);
  DbInitThreadDatabase(pool);
}

inline void Remount(uint32_t nodes = 1024) {
  DbReleaseThreadDatabaseState();
  FsShutdown();
  FormatAndMount(nodes);
  DbInitThreadDatabase(pool);
}

// body() -> ZelStatus in a retried transaction of its own.
template <class Body>
ZelStatus Tx(Body body) {
  return DbRetriedTransaction([&](TmTransaction*) { return body(); });
}

// A plain file of the bytes with one reference: its fsid (0 on failure).
inline uint32_t PutFile(const void* bytes, uint32_t size) {
  uint32_t fsid = 0;
  ZelStatus s = Tx([&]() -> ZelStatus {
    ZelStatus e = FsFile::Put(TmTransaction::Current(), bytes, size, &fsid);
    return e ? e : FsFile::Ref(TmTransaction::Current(), fsid);
  });
  return s ? 0 : fsid;
}

}  // namespace dbfuzz

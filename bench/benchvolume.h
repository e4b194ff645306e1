#pragma once
// A formatted volume on two sparse image files under a fresh temporary box
// root, mounted by this process (which creates the file-system heap).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "mfs/fsautodisk.h"
#include "mfs/fsinit.h"
#include "runtime/mempool.h"
#include "testing/boxroot.h"

namespace benchvolume {

// The file-system heap's segment goes when the process that made it ends,
// also when its volume is never destroyed (fixtures that live for the whole
// program); its forked threads keep theirs until they end.
inline void RemoveHeapAtExit() {
  static pid_t creator = getpid();
  static bool registered = false;
  if (registered) return;
  registered = true;
  atexit([] {
    if (getpid() == creator && FsHeapAttached() && FsHeapCreated()) FsHeap()->RemoveSegment();
  });
}

inline ZelStatus Mount(bool create) {
  fsInitParamsG = FsDefaultInitParams();
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
  FsSetCreateHeapRequest(create);
  ZelStatus s = FsInit();
  FsSetCreateHeapRequest(false);
  return s;
}

struct Volume {
  kelutest::BoxRoot box{"b_"};
  std::string root = box.Path(), app, media;
  bool ok = false;

  Volume(uint64_t appSectors, uint64_t mediaSectors, uint32_t nodes) {
    setenv("MFS_DEBUG", "0x200", 1);
    setenv("SILENT_LOG", "1", 1);
    app = root + "/hda10";
    media = root + "/hda11";
    for (auto [path, sectors] : {std::pair{app, appSectors}, std::pair{media, mediaSectors}}) {
      int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ftruncate(fd, static_cast<off_t>(sectors * 512)) != 0) abort();
      close(fd);
    }
    setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
    FsInitParams p = FsDefaultInitParams();
    p.nodesWantedM = nodes;
    if (FsFormatVolume("/dev/hda10 /dev/hda11", p) != 0) return;
    ok = Mount(true) == 0;
    if (ok) RemoveHeapAtExit();
  }
  ~Volume() {
    if (FsHeapAttached()) FsShutdown();
  }
};

}  // namespace benchvolume

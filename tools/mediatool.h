#pragma once
// What the media tools share: a fresh volume of the tool's own over two
// sparse images in a folder (ffprobe's count of a file's pictures is
// MpegFfprobeFrames, platform/mpegunits.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "runtime/zelstatus.h"


inline bool MediaToolMakeImage(const std::string& path, off_t bytes) {
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ftruncate(fd, bytes) == 0;
  close(fd);
  return ok;
}

// Formats and mounts a volume over DIR/<tool>-app.img (32 MiB) and
// DIR/<tool>-media.img (`mediaBytes`) as /dev/hda10 and /dev/hda11, with a
// root directory. 0, or the failing step's status with *step naming it
// ("images": 1).
inline ZelStatus MediaToolMountVolume(const std::string& dir, const std::string& tool, off_t mediaBytes,
                                      const char** step) {
  std::string app = dir + "/" + tool + "-app.img", media = dir + "/" + tool + "-media.img";
  mkdir(dir.c_str(), 0700);
  *step = "images";
  if (!MediaToolMakeImage(app, 32 << 20) || !MediaToolMakeImage(media, mediaBytes)) return 1;
  setenv("KELU_DISKS", ("/dev/hda10=" + app + ":/dev/hda11=" + media).c_str(), 1);
  setenv("MFS_DEVICE", "/dev/hda10 /dev/hda11", 1);
  unsetenv("MFS_BACKING_STORE");
  FsInitParams params = FsDefaultInitParams();
  params.nodesWantedM = 1024;
  *step = "format";
  ZelStatus status = FsFormatVolume("/dev/hda10 /dev/hda11", params);
  if (status) return status;
  fsInitParamsG = params;
  FsSetCreateHeapRequest(true);
  status = FsInit();
  FsSetCreateHeapRequest(false);
  *step = "mount";
  if (status) return status;
  *step = "root directory";
  return FsCreateRootDirectory();
}

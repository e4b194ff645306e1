#pragma once
// What the media tools share: a fresh volume of the tool's own over two
// sparse images in a folder, and ffprobe's count of a file's pictures.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "mfs/fsautodisk.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "runtime/zelstatus.h"

extern char** environ;

// ffprobe's count of the video frames in path, or -1.
inline int MediaToolFrameCount(const std::string& ffprobe, const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> args = {ffprobe, "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, ffprobe.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while (err == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  if (err != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return out.empty() ? -1 : atoi(out.c_str());
}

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

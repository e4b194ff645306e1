#include "platform/mpegunits.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace {

bool StartCode(const std::string& v, size_t k) {
  return k + 3 < v.size() && v[k] == 0 && v[k + 1] == 0 && v[k + 2] == 1;
}

}  // namespace

size_t MpegFindStartCode(const std::string& bytes, size_t from, size_t to, int code) {
  if (to > bytes.size()) to = bytes.size();
  for (size_t k = from; k + 3 < to; k++)
    if (StartCode(bytes, k) && (code < 0 || static_cast<uint8_t>(bytes[k + 3]) == code)) return k;
  return to;
}

std::vector<MpegUnit> MpegCutUnits(const std::string& v) {
  std::vector<size_t> starts;
  for (size_t k = 0; k + 3 < v.size(); k++)
    if (StartCode(v, k)) {
      uint8_t code = static_cast<uint8_t>(v[k + 3]);
      if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) starts.push_back(k);
      k += 3;
    }
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  std::vector<MpegUnit> units;
  for (size_t i = 0; i < starts.size(); i++) {
    MpegUnit u{starts[i], i + 1 < starts.size() ? starts[i + 1] : v.size(), 0xFF, 0};
    if (StartCode(v, u.start)) u.code = static_cast<uint8_t>(v[u.start + 3]);
    if (u.code == 0x00 && u.start + 5 < v.size()) u.pictureType = (static_cast<uint8_t>(v[u.start + 5]) >> 3) & 7;
    units.push_back(u);
  }
  return units;
}

extern char** environ;

int MpegFfprobeFrames(const std::string& ffprobe, const std::string& path) {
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

/*
 * Splits an MPEG-2 video stream into byte ranges at its start codes, and asks an external ffprobe
 * for a frame count. The unit cutter and the public lookup both step through the stream with the
 * same scanner. The cutter closes a unit where the next one opens, so the units lie end to end and
 * cover the whole stream.
 */
#include "platform/mpegunits.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// The first 00 00 01 at or after from whose code byte lies before to, or to.
// memchr finds the 01 bytes (about one in 256 of coded data) a vector at a
// time; only those are checked for the two zeros before them.
size_t NextStartCode(const uint8_t* v, size_t from, size_t to) {
  // A start code takes four bytes, so a shorter range holds none. The scan begins at from + 2
  // because the 01 is the third byte, which also keeps p[-2] inside the range.
  if (to < from + 4) return to;
  const uint8_t* end = v + to - 1;  // the 01 must leave room for its code
  for (const uint8_t* p = v + from + 2; p < end;) {
    p = static_cast<const uint8_t*>(memchr(p, 1, static_cast<size_t>(end - p)));
    if (!p) break;
    if (p[-1] == 0 && p[-2] == 0) return static_cast<size_t>(p - 2 - v);
    p++;
  }
  return to;
}

const uint8_t* Bytes(const std::string& v) { return reinterpret_cast<const uint8_t*>(v.data()); }

}  // namespace

size_t MpegFindStartCode(const std::string& bytes, size_t from, size_t to, int code) {
  if (to > bytes.size()) to = bytes.size();
  for (size_t k = NextStartCode(Bytes(bytes), from, to); k < to; k = NextStartCode(Bytes(bytes), k + 1, to))
    if (code < 0 || Bytes(bytes)[k + 3] == code) return k;
  return to;
}

std::vector<MpegUnit> MpegCutUnits(const std::string& v) {
  std::vector<MpegUnit> units;
  MpegCutUnits(v, &units);
  return units;
}

void MpegCutUnits(const std::string& v, std::vector<MpegUnit>* units) {
  const uint8_t* b = Bytes(v);
  units->clear();
  auto open = [&](size_t at) {
    // The end is provisional: the next unit, if one comes, pulls it back to its own start.
    MpegUnit u{at, v.size(), 0xFF, 0};
    if (at + 3 < v.size() && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1) u.code = b[at + 3];
    // The type follows the 10-bit temporal reference, so it sits in bits 3 to 5 of the second byte
    // after the code: 0x10 there gives 2, a P picture.
    if (u.code == 0x00 && at + 5 < v.size()) u.pictureType = (b[at + 5] >> 3) & 7;
    if (!units->empty()) units->back().end = at;
    units->push_back(u);
  };
  for (size_t k = NextStartCode(b, 0, v.size()); k < v.size(); k = NextStartCode(b, k + 4, v.size())) {
    uint8_t code = b[k + 3];
    // Other codes, such as slices and extensions, stay inside the unit in progress.
    if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) {
      if (units->empty() && k != 0) open(0);
      open(k);
    }
  }
  // Without any of those codes the whole stream is one unit, and an empty stream yields one empty
  // unit.
  if (units->empty()) open(0);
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
  // The parent must drop its write end, or the read loop would never see end of file.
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

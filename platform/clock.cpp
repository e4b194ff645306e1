#include "platform/clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kelupath.h"

namespace {

struct ClockState {
  int64_t offset = 0;      // ns added to host time
  int64_t slew = 0;        // ns still to be applied gradually from slewStart
  int64_t slewStart = 0;   // host CLOCK_MONOTONIC ns when the slew began
};

int64_t HostNs(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The part of the slew applied by monotonic time `mono`.
int64_t Applied(const ClockState& s, int64_t mono) {
  if (s.slew == 0) return 0;
  int64_t elapsed = mono - s.slewStart;
  if (elapsed <= 0) return 0;
  // elapsed * rate / 1e9 without overflow for any realistic elapsed time.
  __int128 done = static_cast<__int128>(elapsed) * kKeluClockSlewNsPerSec / 1000000000LL;
  int64_t mag = s.slew < 0 ? -s.slew : s.slew;
  if (done >= mag) return s.slew;
  return s.slew < 0 ? -static_cast<int64_t>(done) : static_cast<int64_t>(done);
}

// One cached copy per process, refreshed when the file's identity changes.
// The file is always replaced by rename, so a new state is a new inode.
struct Cache {
  bool valid = false;
  char path[4096] = {};
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  off_t size = 0;
  ClockState state;
};
Cache gCache;

bool ParseState(const char* text, ClockState* out) {
  long long a, b, c;
  if (sscanf(text, "%lld %lld %lld", &a, &b, &c) != 3) return false;
  out->offset = a;
  out->slew = b;
  out->slewStart = c;
  return true;
}

ClockState ReadState() {
  std::string path = KeluClockOffsetFile();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ClockState();
  if (gCache.valid && path == gCache.path && st.st_dev == gCache.dev && st.st_ino == gCache.ino &&
      st.st_mtim.tv_sec == gCache.mtime.tv_sec && st.st_mtim.tv_nsec == gCache.mtime.tv_nsec &&
      st.st_size == gCache.size)
    return gCache.state;
  ClockState s;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ClockState();
  char buf[128];
  ssize_t n = read(fd, buf, sizeof buf - 1);
  struct stat fst;
  bool haveStat = fstat(fd, &fst) == 0;
  close(fd);
  if (n <= 0) return ClockState();
  buf[n] = 0;
  if (!ParseState(buf, &s)) return ClockState();
  if (haveStat && path.size() < sizeof gCache.path) {
    gCache.valid = true;
    memcpy(gCache.path, path.c_str(), path.size() + 1);
    gCache.dev = fst.st_dev;
    gCache.ino = fst.st_ino;
    gCache.mtime = fst.st_mtim;
    gCache.size = fst.st_size;
    gCache.state = s;
  }
  return s;
}

bool WriteState(const ClockState& s) {
  std::string path = KeluClockOffsetFile();
  std::string dir = path.substr(0, path.rfind('/'));
  if (!KeluMakeDirs(dir)) return false;
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.%d", path.c_str(), static_cast<int>(getpid()));
  unlink(tmp);  // a leftover of this pid from an earlier crash
  int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  char buf[128];
  int len = snprintf(buf, sizeof buf, "%" PRId64 " %" PRId64 " %" PRId64 "\n", s.offset, s.slew,
                     s.slewStart);
  bool ok = write(fd, buf, len) == len;
  ok = (close(fd) == 0) && ok;
  if (ok) ok = rename(tmp, path.c_str()) == 0;
  if (!ok) unlink(tmp);
  gCache.valid = false;
  return ok;
}

// Serialises the read-modify-write of a slew with other processes' changes.
class ChangeLock {
 public:
  ChangeLock() {
    std::string path = KeluClockOffsetFile() + ".lock";
    std::string dir = path.substr(0, path.rfind('/'));
    KeluMakeDirs(dir);
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~ChangeLock() {
    if (fd_ >= 0) close(fd_);
  }
  ChangeLock(const ChangeLock&) = delete;
  ChangeLock& operator=(const ChangeLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace

std::string KeluClockOffsetFile() { return KeluPath("/var/run/clock-offset"); }

uint64_t KeluReadTimeBase() { return static_cast<uint64_t>(HostNs(CLOCK_MONOTONIC)); }

int64_t KeluClockOffset() {
  ClockState s = ReadState();
  return s.offset + Applied(s, HostNs(CLOCK_MONOTONIC));
}

int64_t KeluClockNow() {
  ClockState s = ReadState();
  int64_t mono = HostNs(CLOCK_MONOTONIC);
  return HostNs(CLOCK_REALTIME) + s.offset + Applied(s, mono);
}

bool KeluClockSetOffset(int64_t offsetNs) {
  ChangeLock lock;
  ClockState s;
  s.offset = offsetNs;
  return WriteState(s);
}

bool KeluClockSetWall(int64_t ns) { return KeluClockSetOffset(ns - HostNs(CLOCK_REALTIME)); }

bool KeluClockSlew(int64_t deltaNs, int64_t* remainingNs) {
  ChangeLock lock;
  ClockState old = ReadState();
  int64_t mono = HostNs(CLOCK_MONOTONIC);
  int64_t done = Applied(old, mono);
  ClockState s;
  s.offset = old.offset + done;
  s.slew = deltaNs;
  s.slewStart = mono;
  if (!WriteState(s)) return false;
  if (remainingNs) *remainingNs = old.slew - done;
  return true;
}

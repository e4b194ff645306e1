#include "platform/clock.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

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

// The offset file is shared memory: every process of the box maps it and
// reads the state with plain loads; a change is written in place under the
// change lock with the sequence word odd meanwhile. It is never replaced or
// shortened, so a mapping stays valid for the life of the root.
struct ClockShared {
  uint32_t magic;  // kClockMagic once written; anything else reads as no offset
  uint32_t seq;    // odd while a change is being written
  int64_t offset;
  int64_t slew;
  int64_t slewStart;
};
static_assert(sizeof(ClockShared) == kKeluClockFileBytes, "offset file layout");
constexpr uint32_t kClockMagic = 0x4b434c4b;  // "KCLK"

// This process's mapping, for the root it was made under.
struct Mapping {
  std::string root;
  ClockShared* shared = nullptr;
};
Mapping gMapping;

std::string RootNow() {
  const char* root = getenv("KELU_ROOT");
  return root ? root : "";
}

// Opens and maps the offset file; with `create`, makes it zero-filled when
// it is missing.
ClockShared* MapFile(bool create) {
  std::string path = KeluClockOffsetFile();
  if (create && !KeluMakeDirs(path.substr(0, path.rfind('/')))) return nullptr;
  int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return nullptr;
  struct stat st;
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      (st.st_size >= static_cast<off_t>(sizeof(ClockShared)) ||
       ftruncate(fd, sizeof(ClockShared)) == 0))
    at = mmap(nullptr, sizeof(ClockShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  return at == MAP_FAILED ? nullptr : static_cast<ClockShared*>(at);
}

// The mapping of the current root's file, or null when it cannot be made.
// Readers create the file only under a box root of their own: without one
// it would land in the host's folders, and a reader must not put it there.
ClockShared* Shared(bool forWriting) {
  const char* root = getenv("KELU_ROOT");
  if (__builtin_expect(gMapping.shared != nullptr && gMapping.root == (root ? root : ""), 1))
    return gMapping.shared;
  if (gMapping.shared) munmap(gMapping.shared, sizeof(ClockShared));
  gMapping.shared = MapFile(forWriting || (root && *root));
  gMapping.root = RootNow();
  return gMapping.shared;
}

void LockFile(int* fd);
void UnlockFile(int fd);

// A writer that died between its two sequence stores leaves the word odd:
// under the change lock nobody writes, so the state is made readable again.
void RepairStuckWriter(ClockShared* c) {
  int fd = -1;
  LockFile(&fd);
  uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_ACQUIRE);
  if (seq & 1) __atomic_store_n(&c->seq, seq + 1, __ATOMIC_RELEASE);
  UnlockFile(fd);
}

// `locked`: the caller holds the change lock, so an odd word is a dead writer's.
ClockState ReadState(bool locked = false) {
  ClockShared* c = Shared(false);
  if (!c) return ClockState();
  for (int tries = 0;; tries++) {
    uint32_t before = __atomic_load_n(&c->seq, __ATOMIC_ACQUIRE);
    if ((before & 1) && !locked) {
      // A writer is between its stores: a few instructions, unless it was
      // preempted (one CPU) or died.
      if (tries < 100) {
        sched_yield();
      } else {
        RepairStuckWriter(c);
        tries = 0;
      }
      continue;
    }
    uint32_t magic = __atomic_load_n(&c->magic, __ATOMIC_RELAXED);
    ClockState s;
    s.offset = __atomic_load_n(&c->offset, __ATOMIC_RELAXED);
    s.slew = __atomic_load_n(&c->slew, __ATOMIC_RELAXED);
    s.slewStart = __atomic_load_n(&c->slewStart, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    if (!locked && __atomic_load_n(&c->seq, __ATOMIC_RELAXED) != before) continue;
    return magic == kClockMagic ? s : ClockState();
  }
}

// Called under the change lock.
bool WriteState(const ClockState& s) {
  ClockShared* c = Shared(true);
  if (!c) return false;
  uint32_t seq = __atomic_load_n(&c->seq, __ATOMIC_RELAXED) | 1;  // odd even after a dead writer
  __atomic_store_n(&c->seq, seq, __ATOMIC_RELAXED);
  __atomic_thread_fence(__ATOMIC_RELEASE);
  __atomic_store_n(&c->magic, kClockMagic, __ATOMIC_RELAXED);
  __atomic_store_n(&c->offset, s.offset, __ATOMIC_RELAXED);
  __atomic_store_n(&c->slew, s.slew, __ATOMIC_RELAXED);
  __atomic_store_n(&c->slewStart, s.slewStart, __ATOMIC_RELAXED);
  __atomic_store_n(&c->seq, seq + 1, __ATOMIC_RELEASE);
  return true;
}

void LockFile(int* fd) {
  std::string path = KeluClockOffsetFile() + ".lock";
  KeluMakeDirs(path.substr(0, path.rfind('/')));
  *fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (*fd >= 0) flock(*fd, LOCK_EX);
}

void UnlockFile(int fd) {
  if (fd >= 0) close(fd);
}

// Serialises the read-modify-write of a slew with other processes' changes.
class ChangeLock {
 public:
  ChangeLock() { LockFile(&fd_); }
  ~ChangeLock() { UnlockFile(fd_); }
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
  int64_t applied = s.slew == 0 ? 0 : Applied(s, HostNs(CLOCK_MONOTONIC));
  return HostNs(CLOCK_REALTIME) + s.offset + applied;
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
  ClockState old = ReadState(true);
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

/*
 * Opens the box's disks as host files or block devices, moves sectors between them and the
 * caller's vectors, and can make those moves fail, tear or vanish on demand. A single process-wide
 * state under one mutex holds the table of open descriptors, the armed faults and the counters
 * that trigger them. Opening a disk enters it in the table, transfers and size queries look it up
 * there, and closing removes it. A transfer settles its fate under the lock, then moves its bytes
 * after releasing it. Once the simulated power is cut, writes and syncs still report success
 * although nothing reaches the disk.
 */
#include "platform/diskio.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/kelupath.h"

namespace {

constexpr uint32_t kSector = 512;

// Facts fixed at open time. A file that grows later keeps its old transfer limit, while the size
// query looks at the file afresh.
struct OpenDisk {
  std::string name;
  bool mapped;
  bool image;          // a mapped regular file: a device of fixed size
  uint64_t imageBytes;
};

// The counters run over all descriptors together, not per disk. Functions ending in Locked expect
// the caller to hold the mutex.
struct FaultState {
  std::mutex mutex;
  std::map<int32_t, OpenDisk> open;
  bool envRead = false;
  // An absolute transfer number counted from 1; 0 means no failure is armed.
  uint32_t failTransfer = 0;
  uint32_t failTransfers = 1;  // how many from failTransfer on
  bool failSectorOn = false;
  uint32_t failSector = 0;
  std::string failSectorDevice;
  bool powerLimitOn = false;
  // Compared with the running count of written sectors, so it is a total and not a remainder.
  uint32_t powerLimit = 0;
  bool powerCut = false;
  uint32_t tornK = 0;
  uint32_t twoSectorWrites = 0;
  bool trace = false;
  std::string traceFile;
  uint32_t transfers = 0;
  uint32_t written = 0;
  std::vector<KeluDiskWrite> writes;
};

FaultState& State() {
  static FaultState* state = new FaultState;  // never destroyed: used from exit paths
  return *state;
}

// Leaves the open table alone, so disks opened before a reset stay known with their names and size
// limits.
void ClearLocked(FaultState& s) {
  s.failTransfer = 0;
  s.failTransfers = 1;
  s.failSectorOn = false;
  s.failSector = 0;
  s.failSectorDevice.clear();
  s.powerLimitOn = false;
  s.powerLimit = 0;
  s.powerCut = false;
  s.tornK = 0;
  s.twoSectorWrites = 0;
  s.trace = false;
  s.traceFile.clear();
  s.transfers = 0;
  s.written = 0;
  s.writes.clear();
}

// "KELU_DISK_FAULTS" once per process, for processes a test starts.
void ReadEnvLocked(FaultState& s) {
  // Each entry point that counts or arms a fault calls this first. The counters are therefore
  // still zero when the variable is read, and its numbers can be stored as absolute positions.
  if (s.envRead) return;
  s.envRead = true;
  const char* env = getenv("KELU_DISK_FAULTS");
  if (!env || !*env) return;
  std::string text(env);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(pos, end - pos);
    size_t eq = item.find('=');
    // Items without "=" are skipped: "trace=" records in memory only, while a bare "trace" does
    // nothing.
    if (eq != std::string::npos) {
      std::string key = item.substr(0, eq);
      std::string value = item.substr(eq + 1);
      // Base 0 accepts "0x10" as 16, but also reads "010" as octal 8.
      uint32_t n = static_cast<uint32_t>(strtoul(value.c_str(), nullptr, 0));
      if (key == "transfer") {
        s.failTransfer = n;
      } else if (key == "sector") {
        s.failSectorOn = true;
        s.failSector = n;
      } else if (key == "sectordev") {
        s.failSectorDevice = value;
      } else if (key == "powercut") {
        s.powerLimitOn = true;
        s.powerLimit = n;
      } else if (key == "torn") {
        s.tornK = n;
      } else if (key == "trace") {
        s.trace = true;
        s.traceFile = value;
      }
    }
    pos = end + 1;
  }
}

void TraceLocked(FaultState& s, const std::string& device, uint32_t sector, uint32_t sectors,
                 bool dropped) {
  if (!s.trace) return;
  s.writes.push_back(KeluDiskWrite{device, sector, sectors, dropped});
  if (s.traceFile.empty()) return;
  // Reopened in append mode for each record, so several processes can add to one file. If the open
  // fails, the record stays in memory and the transfer goes on.
  int fd = open(s.traceFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[256];
  int n = snprintf(line, sizeof line, "%s %u %u%s\n", device.c_str(), sector, sectors,
                   dropped ? " dropped" : "");
  if (n > 0) {
    ssize_t ignored = write(fd, line, static_cast<size_t>(n));
    (void)ignored;
  }
  close(fd);
}

// Moves bytes of the vector at the offset until done, the end of the file
// (reads) or an error. Answers the bytes moved, -1 with errno when nothing.
int64_t MoveAll(int32_t fd, bool writing, off_t offset, const struct iovec* vector,
                int32_t entries, uint64_t limit) {
  // The entries are copied because a partial move advances their base and length, and the caller's
  // vector must stay unchanged.
  struct iovec small[64];
  std::vector<struct iovec> large;
  struct iovec* v = small;
  if (entries > 64) {
    large.resize(static_cast<size_t>(entries));
    v = large.data();
  }
  size_t used = 0;
  uint64_t total = 0;
  for (int32_t i = 0; i < entries && total < limit; i++) {
    struct iovec e = vector[i];
    // Cuts the entry that crosses the limit: with a limit of 1024, entries of 512 and 1024 bytes
    // become 512 and 512.
    if (e.iov_len > limit - total) e.iov_len = static_cast<size_t>(limit - total);
    // A batch of nothing but empty entries would move 0 bytes and be mistaken for the end of the
    // file.
    if (e.iov_len == 0) continue;
    total += e.iov_len;
    v[used++] = e;
  }
  int64_t done = 0;
  size_t first = 0;
  while (first < used) {
    // The system call refuses more than IOV_MAX entries, so longer vectors go in batches.
    int count = static_cast<int>(std::min<size_t>(used - first, IOV_MAX));
    ssize_t n = writing ? pwritev(fd, &v[first], count, offset + done)
                        : preadv(fd, &v[first], count, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;  // end of the image
    done += n;
    size_t left = static_cast<size_t>(n);
    // Steps over finished entries and trims the one cut short. With entries of 512 and 1024 bytes
    // and 700 moved, the first is passed and the second resumes at byte 188 with 836 left.
    while (first < used && left >= v[first].iov_len) {
      left -= v[first].iov_len;
      first++;
    }
    if (left) {
      v[first].iov_base = static_cast<char*>(v[first].iov_base) + left;
      v[first].iov_len -= left;
    }
  }
  return done;
}

}  // namespace

// Looks the name up in "KELU_DISKS", a list of name=path items separated by colons, read again on
// each call. The first match wins, and an empty path looks the same as no mapping.
std::string KeluDiskMapped(const char* boxName) {
  const char* env = getenv("KELU_DISKS");
  if (!env || !boxName) return std::string();
  std::string text(env);
  size_t nameLen = strlen(boxName);
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(':', pos);
    if (end == std::string::npos) end = text.size();
    size_t eq = text.find('=', pos);
    // The bound on eq keeps an "=" of a later item out, and the length test keeps "/dev/hda" from
    // matching "/dev/hda1".
    if (eq != std::string::npos && eq < end && eq - pos == nameLen &&
        text.compare(pos, nameLen, boxName) == 0)
      return text.substr(eq + 1, end - eq - 1);
    pos = end + 1;
  }
  return std::string();
}

int32_t KeluDiskOpen(const char* boxName, int32_t flags, int32_t* device) {
  if (device) *device = 0;
  if (!boxName) {
    errno = EFAULT;
    return -1;
  }
  std::string mapped = KeluDiskMapped(boxName);
  std::string path = mapped.empty() ? KeluPath(boxName) : mapped;
  // Without O_CREAT a missing disk fails to open instead of appearing as an empty file.
  int32_t fd = open(path.c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  bool known = fstat(fd, &st) == 0;
  bool block = known && S_ISBLK(st.st_mode);
  if (device) *device = (!mapped.empty() || block) ? 1 : 0;
  bool image = !mapped.empty() && known && S_ISREG(st.st_mode);
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Assignment replaces any stale entry left under a reused descriptor number.
  s.open[fd] = OpenDisk{boxName, !mapped.empty(), image,
                        image ? static_cast<uint64_t>(st.st_size) : 0};
  return fd;
}

int32_t KeluDiskClose(int32_t fd) {
  {
    FaultState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Erased before the close: afterwards another thread's open could receive the same number, and
    // its new entry would be lost.
    s.open.erase(fd);
  }
  return close(fd);
}

int32_t KeluDiskSectors(int32_t fd, uint32_t* sectors) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  if (S_ISBLK(st.st_mode)) {
    unsigned long n = 0;
    if (ioctl(fd, BLKGETSIZE, &n) != 0) return -1;
    *sectors = static_cast<uint32_t>(n);
    return 0;
  }
  bool mapped = false;
  {
    FaultState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    auto it = s.open.find(fd);
    mapped = it != s.open.end() && it->second.mapped;
  }
  // Only a regular file that came from the mapping counts as a disk here; other files get the
  // error of an unsupported ioctl.
  if (!mapped || !S_ISREG(st.st_mode)) {
    errno = ENOTTY;
    return -1;
  }
  // A trailing partial sector is not counted: 1000000 bytes give 1953 sectors.
  uint64_t n = static_cast<uint64_t>(st.st_size) / kSector;
  *sectors = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
  return 0;
}

int32_t KeluDiskIoctl(int32_t fd, uint32_t request, void* argument) {
  // Both request codes get the same answer, which lets a mapped image reply like a block device.
  // Other requests go to the host descriptor.
  if (request == kKeluBlkGetSize || request == BLKGETSIZE) {
    uint32_t n = 0;
    if (KeluDiskSectors(fd, &n) != 0) return -1;
    *static_cast<unsigned long*>(argument) = n;
    return 0;
  }
  return ioctl(fd, request, argument);
}

int64_t KeluDiskTransfer(int32_t fd, int32_t write, uint32_t sector, const struct iovec* vector,
                         int32_t entries) {
  uint64_t total = 0;
  for (int32_t i = 0; i < entries; i++) total += vector[i].iov_len;
  // Rounds up, so 700 bytes count as 2 sectors for the fault checks.
  uint32_t sectors = static_cast<uint32_t>((total + kSector - 1) / kSector);
  // Widened before multiplying; sector 0x800000 already lies at byte 0x100000000, beyond 32 bits.
  off_t offset = static_cast<off_t>(sector) * kSector;

  FaultState& s = State();
  std::unique_lock<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  static const std::string kUnknown;
  auto it = s.open.find(fd);
  // Refers into the table, so it may be used only while the lock is held; a close elsewhere can
  // erase the entry.
  const std::string& device = it != s.open.end() ? it->second.name : kUnknown;
  // An image is a device of fixed size: nothing moves past its end.
  uint64_t room = total;
  if (it != s.open.end() && it->second.image) {
    uint64_t size = it->second.imageBytes;
    uint64_t at = static_cast<uint64_t>(offset);
    // For a 10240-byte image, 1024 bytes at sector 19 (byte 9728) leave room for 512. Without this
    // limit a write would enlarge the file.
    room = at >= size ? 0 : std::min<uint64_t>(total, size - at);
  }
  // Counted before the fault checks, so failed transfers advance the number too.
  s.transfers++;
  // With failTransfer 5 and failTransfers 2, transfers 5 and 6 fail and 7 passes.
  if (s.failTransfer && s.transfers >= s.failTransfer && s.transfers - s.failTransfer < s.failTransfers) {
    errno = EIO;
    return -1;
  }
  // Subtracting after the comparison avoids overflow in sector + sectors. A hit fails the whole
  // transfer, including sectors ahead of the bad one.
  if (s.failSectorOn && s.failSector >= sector && s.failSector - sector < sectors &&
      (s.failSectorDevice.empty() || s.failSectorDevice == device)) {
    errno = EIO;
    return -1;
  }
  // Reads ignore the power cut, so what survived on the disk can still be examined.
  if (!write) {
    hold.unlock();
    return MoveAll(fd, false, offset, vector, entries, room);
  }

  uint64_t keep = total;  // bytes that reach the disk
  bool cutAfter = false;
  if (s.powerCut) {
    keep = 0;
  } else {
    // The count advances only for two-sector writes made while power is on. The chosen one keeps
    // its first sector and then cuts the power.
    if (s.tornK && sectors == 2 && ++s.twoSectorWrites == s.tornK) {
      keep = kSector;
      cutAfter = true;
    }
    if (s.powerLimitOn) {
      // With a limit of 10 and 8 written, a 4-sector write keeps 1024 bytes. A write that lands
      // exactly on the limit is kept whole but still cuts the power afterwards.
      uint64_t left = static_cast<uint64_t>(s.powerLimit - std::min(s.powerLimit, s.written)) * kSector;
      if (keep >= left) {
        if (keep > left) keep = left;
        cutAfter = true;
      }
    }
  }
  uint32_t keptSectors = static_cast<uint32_t>((keep + kSector - 1) / kSector);
  if (keptSectors) TraceLocked(s, device, sector, keptSectors, false);
  if (keptSectors < sectors) TraceLocked(s, device, sector + keptSectors, sectors - keptSectors, true);
  // Added before the move, so it counts sectors let through even if the host write then fails.
  s.written += keptSectors;
  if (cutAfter) s.powerCut = true;
  hold.unlock();
  if (keep == 0) return static_cast<int64_t>(total);
  int64_t n = MoveAll(fd, true, offset, vector, entries, std::min(keep, room));
  if (n < 0 || keep == total) return n;
  // Dropped bytes are answered as moved: the device never says.
  return static_cast<uint64_t>(n) < std::min(keep, room) ? n : static_cast<int64_t>(total);
}

int32_t KeluDiskSync(int32_t fd) {
  {
    FaultState& s = State();
    std::lock_guard<std::mutex> hold(s.mutex);
    if (s.powerCut) return 0;
  }
  return fdatasync(fd);
}

void KeluDiskFaults::Reset() {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  s.envRead = true;  // an explicit reset also overrides the environment
  ClearLocked(s);
}

void KeluDiskFaults::FailTransfer(uint32_t k, uint32_t count) {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  // Counted from now: after 10 transfers, k = 1 fails the 11th. Zero disarms.
  s.failTransfer = k ? s.transfers + k : 0;
  s.failTransfers = count ? count : 1;
}

void KeluDiskFaults::FailSector(uint32_t sector, const char* device) {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  s.failSectorOn = true;
  s.failSector = sector;
  // An empty name matches every disk.
  s.failSectorDevice = device ? device : "";
}

void KeluDiskFaults::PowerCutAfter(uint32_t sectorWrites) {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  s.powerLimitOn = true;
  // With 0 the very next write is dropped whole. Arming a new limit does not restore power already
  // cut; Reset does.
  s.powerLimit = s.written + sectorWrites;
}

void KeluDiskFaults::TearTwoSectorWrite(uint32_t k) {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  s.tornK = k ? s.twoSectorWrites + k : 0;
}

void KeluDiskFaults::Trace(bool on) {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  ReadEnvLocked(s);
  // Switching off keeps the records gathered so far.
  s.trace = on;
}

bool KeluDiskFaults::PowerIsCut() {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.powerCut;
}

uint32_t KeluDiskFaults::Transfers() {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.transfers;
}

uint32_t KeluDiskFaults::SectorsWritten() {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  return s.written;
}

std::vector<KeluDiskWrite> KeluDiskFaults::WriteTrace() {
  FaultState& s = State();
  std::lock_guard<std::mutex> hold(s.mutex);
  // Returns a copy made under the lock, so later writes cannot disturb the caller's list.
  return s.writes;
}

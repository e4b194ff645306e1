/*
 * Builds the chain of partitions a volume lives on and moves their sectors, through the device
 * shim for a disk or by seeking in an ordinary file. FsMakeDisk probes the first name and picks
 * the class; FsAttachDevices then links further physical partitions and gives each its first
 * volume sector. Transfers take sector numbers local to the partition, and writes add startM to
 * them for the shared write generations, so the chain must be numbered before those counts name
 * the right sectors. Physical transfers first wait out another process's panic stop; file
 * transfers instead hold a lock, when there is one, from seek to end of transfer.
 */
#include "mfs/fsphysdisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "platform/devshim.h"
#include "platform/diskio.h"
#include "platform/kelupath.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "runtime/zelwrite.h"

namespace {

// Fills vector transfers up to whole sectors; its content means nothing.
alignas(8) uint8_t padBufferG[kFsSectorBytes];

constexpr uint32_t kDefaultSectorsPerTrack = 16;
constexpr uint32_t kDefaultHeads = 64;
// Room for the terminator is included, so at most 127 characters of a name survive.
constexpr size_t kNameCopyBytes = 128;
constexpr size_t kMaxAttachName = 32;

// Null while the process has no volume or the volume has no globals. Callers test for it, so
// partitions can be used before the shared state exists.
FsVolumeGlobals* Globals() { return pVolumeG ? pVolumeG->pVolumeGlobalsG : nullptr; }

// A partition's name: a disk of the box through the device shim, else a
// pseudo-disk's backing file (any other box path). Closed by KeluDevClose.
int32_t OpenDiskName(const char* name, int32_t flags) {
  // Callers turn errno into a status, so a null name has to set it too.
  if (!name) {
    errno = EFAULT;
    return -1;
  }
  int32_t fd = KeluDevOpen(name, flags);
  // Only ENODEV falls through to the ordinary file. Any other failure of the shim is final, with
  // its errno left for the caller.
  if (fd >= 0 || errno != ENODEV) return fd;
  // O_CREAT is stripped so that a mistyped name fails instead of leaving a new empty file behind.
  return open(KeluPath(name).c_str(), (flags & ~O_CREAT) | O_CLOEXEC);
}

// Counts a write in the volume's write generations from before it starts
// until after it ends, so a process's kept copy of those sectors is void;
// stream records, of which nothing is kept, are not counted.
class CountedWrite {
 public:
  // The initializer of tableM works from the parameters because tableM is declared first: sectorM
  // and sectorsM are not set yet when it runs.
  CountedWrite(bool write, uint32_t volumeSector, uint32_t sectors)
      : tableM(write && Globals() && !FsPageCache::NeverKept(volumeSector, sectors)
                   ? &Globals()->writeGenM
                   : nullptr),
        sectorM(volumeSector),
        sectorsM(sectors) {
    if (tableM) tableM->Begin(sectorM, sectorsM);
  }
  // Runs on every way out of the transfer, failures included. Without the matching End, the
  // bucket's begun and done counts would stay apart and its sectors would look as if a write were
  // still in flight.
  ~CountedWrite() {
    if (tableM) tableM->End(sectorM, sectorsM);
  }
  // A copy would call End twice for one Begin.
  CountedWrite(const CountedWrite&) = delete;
  CountedWrite& operator=(const CountedWrite&) = delete;

 private:
  FsWriteGenTable* tableM;
  uint32_t sectorM, sectorsM;
};

// The name cut at its first blank, in at most 128 bytes.
void CutName(const char* name, char out[kNameCopyBytes]) {
  strncpy(out, name ? name : "", kNameCopyBytes - 1);
  // strncpy writes no terminator when the name fills the space it is given.
  out[kNameCopyBytes - 1] = 0;
  char* blank = strchr(out, ' ');
  if (blank) *blank = 0;
}

// Null params or a zero field select the default, so neither result is ever 0 and callers can
// divide by them. The defaults make a cylinder of 16 x 64 = 1024 sectors.
void ParamsGeometry(const FsInitParams* params, uint32_t* sectorsPerTrack, uint32_t* heads) {
  *sectorsPerTrack = params && params->sectorsPerTrackM ? params->sectorsPerTrackM
                                                         : kDefaultSectorsPerTrack;
  *heads = params && params->headsM ? params->headsM : kDefaultHeads;
}

}  // namespace

void FsWaitPanicStop() {
  for (;;) {
    FsVolumeGlobals* g = Globals();
    if (!g) return;
    int32_t holder = __atomic_load_n(&g->nPanicStopHolderM, __ATOMIC_ACQUIRE);
    // The holder itself passes, so it can go on using the disk while the other processes are held
    // here.
    if (holder == 0 || holder == ZelThread::CurrentPid()) return;
    ZelSleepTicks(60);
  }
}

// Error 0 gives the fallback, which callers use for a short transfer or an end of file, where no
// errno was set.
ZelStatus FsStatusFromErrno(int32_t error, ZelStatus fallback) {
  switch (error) {
    case ENOENT: return 0x10009;
    case EACCES: return 0x10005;
    case ENOTDIR: return 0x1000B;
    case EISDIR: return 0x1000A;
    case ENAMETOOLONG: return 0x1000D;
    case ENOTEMPTY: return 0x1000C;
    default: return fallback;
  }
}

// --- FsDisk ---

FsDisk::~FsDisk() { free(nameM); }

ZelStatus FsDisk::Ioctl(uint32_t, void*) { return errFsDiskIo; }

// --- FsPhysDisk ---

FsPhysDisk::FsPhysDisk(const FsInitParams* params, const char* name) {
  statusM = 0;
  pNextM = nullptr;
  hDeviceM = KeluDevOpen(name, O_RDWR);
  if (hDeviceM < 0) MfsLog("Unable to open %s: errno = %d", name, errno);
  FsAssertText(hDeviceM >= 0, "hDeviceM >= 0");

  unsigned long blksize = 0;
  int32_t rc = KeluDevIoctl(hDeviceM, kKeluBlkGetSize, reinterpret_cast<uintptr_t>(&blksize));
  FsAssertText(rc == 0, "ioctl(hDeviceM, BLKGETSIZE, &blksize) == 0");
  FsAssertText(blksize > 0, "blksize > 0");

  uint32_t sectorsPerTrack, heads;
  ParamsGeometry(params, &sectorsPerTrack, &heads);
  uint64_t perCylinder = static_cast<uint64_t>(sectorsPerTrack) * heads;
  // The division drops a partial last cylinder: 10000 sectors at 1024 a cylinder give 9 cylinders,
  // so sizeM is 9216 and the last 784 sectors lie outside the partition.
  uint32_t cylinders = static_cast<uint32_t>(blksize / perCylinder);
  geometryM.sectorsPerTrack = sectorsPerTrack;
  geometryM.bands = 1;
  geometryM.band[0].heads = heads;
  geometryM.band[0].cylinders = cylinders;
  sizeM = static_cast<uint32_t>(perCylinder * cylinders);

  nameM = strdup(name);
  FsAssertText(nameM != nullptr, "nameM != __null");
  FsAssertText(hDeviceM > 0, "hDeviceM > 0");
}

FsPhysDisk::~FsPhysDisk() {
  if (hDeviceM >= 0) KeluDevClose(hDeviceM);
}

// Returns the device call's own result, not translated by FsStatusFromErrno.
ZelStatus FsPhysDisk::Ioctl(uint32_t request, void* argument) {
  return KeluDevIoctl(hDeviceM, request, reinterpret_cast<uintptr_t>(argument));
}

ZelStatus FsPhysDisk::Readv(uint32_t sector, uint32_t sectors, const FsIovec* vector,
                            int32_t entries, int64_t timeout) {
  return Transfer(0, sector, sectors, vector, entries, timeout);
}

ZelStatus FsPhysDisk::Writev(uint32_t sector, uint32_t sectors, const FsIovec* vector,
                             int32_t entries, int64_t timeout) {
  return Transfer(1, sector, sectors, vector, entries, timeout);
}

ZelStatus FsPhysDisk::Transfer(int32_t write, uint32_t sector, uint32_t sectors,
                               const FsIovec* vector, int32_t entries, int64_t timeout) {
  FsVolumeGlobals* g = Globals();
  if (sectors < kFsSmallIoSectors && g) {
    if (write)
      g->nSmallWritesM++;
    else
      g->nSmallReadsM++;
  }
  FsRawRequest request;
  request.sector = sector;
  request.sectors = sectors;
  // Nanoseconds become microseconds, but the "forever" value must be mapped by itself, as dividing
  // it would make it a finite time.
  request.timeoutUs = timeout == kFsForever ? kFsNoTimeout : timeout / 1000;

  uint64_t total = 0;
  for (int32_t i = 0; i < entries; i++) total += vector[i].length;
  uint32_t pad = static_cast<uint32_t>(total % kFsSectorBytes);
  // For a total of 700 bytes the remainder is 188, so the pad is 324 and the padded length 1024,
  // two whole sectors.
  if (pad) pad = kFsSectorBytes - pad;

  // The kernel's vector: the caller's entries and the pad entry.
  struct iovec small[40];
  std::vector<struct iovec> large;
  int32_t count = entries + (pad ? 1 : 0);
  struct iovec* iov = small;
  // Up to 40 entries, the pad entry included, stay on the stack; longer vectors go to the heap.
  if (count > static_cast<int32_t>(sizeof small / sizeof small[0])) {
    large.resize(static_cast<size_t>(count));
    iov = large.data();
  }
  for (int32_t i = 0; i < entries; i++) {
    // The OR has its low bit set when either the address or the length is odd, so one test covers
    // both. The request is refused before anything moves.
    if ((reinterpret_cast<uintptr_t>(vector[i].address) | vector[i].length) & 1) return errFsOddVector;
    iov[i].iov_base = vector[i].address;
    iov[i].iov_len = vector[i].length;
  }
  if (pad) {
    if (pad & 1) return errFsOddVector;
    iov[entries].iov_base = padBufferG;
    iov[entries].iov_len = pad;
  }
  uint64_t padded = total + pad;

  // Waits before the write is counted, so a process held here does not keep its buckets marked as
  // in flight.
  FsWaitPanicStop();

  // The device moves the request's sectors, so a vector longer than them is
  // cut there (and the count then differs).
  uint64_t want = static_cast<uint64_t>(request.sectors) * kFsSectorBytes;
  int32_t used = 0;
  uint64_t sum = 0;
  while (used < count && sum < want) {
    // With 2 sectors wanted and entries of 512 and 1024 bytes, the second is cut to 512. The
    // device then moves at most 1024 bytes against a padded length of 1536, and the caller gets
    // errFsPhysShort.
    if (sum + iov[used].iov_len > want) iov[used].iov_len = static_cast<size_t>(want - sum);
    sum += iov[used].iov_len;
    used++;
  }
  // Lives until after the result is computed, so End follows the transfer whatever its outcome.
  // The count takes the volume's sector number, the device call below the partition's own.
  CountedWrite counted(write != 0, startM + request.sector, request.sectors);
  int64_t moved = KeluDevTransfer(hDeviceM, write, request.sector, iov, used);
  return moved >= 0 && static_cast<uint64_t>(moved) == padded ? 0 : errFsPhysShort;
}

// Splits the buffer into a part that is a multiple of 4 bytes and a tail of 1 to 3 bytes carried
// in a bounce buffer, so an odd byte count still gives Transfer even lengths. The buffer's address
// must be even. For 510 bytes the entries are 508 and 4, exactly one sector. A shorter write still
// replaces its whole last sector, because Transfer pads it.
ZelStatus FsPhysDisk::Single(int32_t write, uint32_t sector, void* buffer, uint32_t bytes) {
  uint32_t t = bytes % 4;
  alignas(4) uint8_t bounce[4] = {0, 0, 0, 0};
  FsIovec vector[2];
  int32_t entries = 1;
  vector[0].address = buffer;
  vector[0].length = bytes - t;
  if (t) {
    if (write) memcpy(bounce, static_cast<uint8_t*>(buffer) + bytes - t, t);
    vector[1].address = bounce;
    // The full 4 bytes go to the device; on a write those past the tail are zero.
    vector[1].length = 4;
    entries = 2;
  }
  FsWaitPanicStop();
  uint32_t sectors = (bytes + kFsSectorBytes - 1) / kFsSectorBytes;
  ZelStatus status = write ? Writev(sector, sectors, vector, entries, 0)
                           : Readv(sector, sectors, vector, entries, 0);
  // Only the t bytes asked for reach the caller, so nothing is written past the end of the buffer.
  if (!write && t) memcpy(static_cast<uint8_t*>(buffer) + bytes - t, bounce, t);
  return status;
}

ZelStatus FsPhysDisk::Read(uint32_t sector, void* buffer, uint32_t bytes) {
  return Single(0, sector, buffer, bytes);
}

ZelStatus FsPhysDisk::Write(uint32_t sector, const void* buffer, uint32_t bytes) {
  return Single(1, sector, const_cast<void*>(buffer), bytes);
}

// --- FsPseudoDisk ---

FsPseudoDisk::FsPseudoDisk(const char* name, const FsGeometry& geometry) {
  statusM = 0;
  geometryM = geometry;
  uint64_t size = 0;
  for (uint32_t b = 0; b < geometry.bands && b < 2; b++)
    size += static_cast<uint64_t>(geometry.band[b].heads) * geometry.band[b].cylinders;
  sizeM = static_cast<uint32_t>(size * geometry.sectorsPerTrack);
  // Without a file-system heap there is no lock, and Lock and Unlock then do nothing.
  if (FsHeap()) pLockM = new (FsHeap()) FsLock(0);
  hFileM = OpenDiskName(name, O_RDWR);
  // The object stays usable after a failed open: transfers and Sync see the negative descriptor
  // and return errFsNoDevice. errno is read before strdup can change it.
  if (hFileM < 0) statusM = FsStatusFromErrno(errno, errFsNoDevice);
  nameM = strdup(name);
}

FsPseudoDisk::~FsPseudoDisk() {
  if (hFileM >= 0) KeluDevClose(hFileM);
  if (pLockM) delete pLockM;
}

void FsPseudoDisk::Lock() {
  if (pLockM) pLockM->Acquire();
}

void FsPseudoDisk::Unlock() {
  if (pLockM) pLockM->Release();
}

// Moves the descriptor's one file position, so callers hold the lock from here to the end of their
// transfer. The sector is widened before multiplying: sector 8388608 is byte 4294967296, which
// does not fit in 32 bits.
ZelStatus FsPseudoDisk::Seek(uint32_t sector) {
  ZelStatus err = 0;
  if (lseek64(hFileM, static_cast<off64_t>(sector) * kFsSectorBytes, SEEK_SET) < 0)
    err = FsStatusFromErrno(errno, errFsDiskSeek);
  FsAssert(!err);
  return err;
}

ZelStatus FsPseudoDisk::Read(uint32_t sector, void* buffer, uint32_t bytes) {
  if (hFileM < 0) return errFsNoDevice;
  Lock();
  ZelStatus err = Seek(sector);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t left = bytes;
  // read may return fewer bytes than asked, so the loop goes on until all have come, an error
  // occurs or the file ends. An interrupted call moved nothing and is simply repeated.
  while (!err && left) {
    ssize_t n = read(hFileM, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      err = FsStatusFromErrno(errno, errFsDiskIo);
    else if (n == 0)
      err = FsStatusFromErrno(0, errFsDiskEof);
    else {
      p += n;
      left -= static_cast<uint32_t>(n);
    }
  }
  FsAssert(!err);
  Unlock();
  return err;
}

ZelStatus FsPseudoDisk::Write(uint32_t sector, const void* buffer, uint32_t bytes) {
  if (hFileM < 0) return errFsNoDevice;
  // A partial last sector counts as whole: 700 bytes count as 2 sectors. The file itself gets just
  // the 700 bytes, without the padding a physical partition adds.
  CountedWrite counted(true, startM + sector, (bytes + kFsSectorBytes - 1) / kFsSectorBytes);
  Lock();
  ZelStatus err = Seek(sector);
  if (!err && !ZelWriteAll(hFileM, buffer, bytes)) err = FsStatusFromErrno(errno, errFsDiskIo);
  FsAssert(!err);
  Unlock();
  return err;
}

ZelStatus FsPseudoDisk::Vector(int32_t write, uint32_t sector, uint32_t sectors,
                               const FsIovec* vector, int32_t entries) {
  if (hFileM < 0) return errFsNoDevice;
  CountedWrite counted(write != 0, startM + sector, sectors);
  Lock();
  ZelStatus err = Seek(sector);
  if (!err) {
    std::vector<struct iovec> iov(static_cast<size_t>(entries));
    for (int32_t i = 0; i < entries; i++) {
      iov[i].iov_base = vector[i].address;
      iov[i].iov_len = vector[i].length;
    }
    ssize_t n = write ? writev(hFileM, iov.data(), entries) : readv(hFileM, iov.data(), entries);
    // One call must move everything: a short count is an error and is not resumed. The vector's
    // lengths must therefore add up to exactly sectors x 512, since nothing is padded here.
    if (n != static_cast<ssize_t>(static_cast<uint64_t>(sectors) * kFsSectorBytes))
      err = FsStatusFromErrno(n < 0 ? errno : 0, errFsDiskIo);
  }
  FsAssert(!err);
  Unlock();
  return err;
}

// The time-out is ignored for a file, here and in Writev.
ZelStatus FsPseudoDisk::Readv(uint32_t sector, uint32_t sectors, const FsIovec* vector,
                              int32_t entries, int64_t) {
  return Vector(0, sector, sectors, vector, entries);
}

ZelStatus FsPseudoDisk::Writev(uint32_t sector, uint32_t sectors, const FsIovec* vector,
                               int32_t entries, int64_t) {
  return Vector(1, sector, sectors, vector, entries);
}

// Asks the system to put the file's written data on its storage. Unlike the transfers, a failure
// is only returned, with no assertion.
ZelStatus FsPseudoDisk::Sync() {
  ZelLog(0, 6, "FsPseudoDisk::Sync", "before");
  Lock();
  ZelStatus err = 0;
  if (hFileM < 0)
    err = errFsNoDevice;
  else if (fdatasync(hFileM) != 0)
    err = FsStatusFromErrno(errno, errFsDiskIo);
  Unlock();
  ZelLog(0, 6, "FsPseudoDisk::Sync", "after %x", static_cast<unsigned>(err));
  return err;
}

// --- making partitions ---

int32_t FsProbeDevice(const char* name, int32_t* physical) {
  *physical = 0;
  int32_t fd = OpenDiskName(name, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    KeluDevClose(fd);
    return -1;
  }
  // Only a disk answers the size query; a file's size is its own.
  unsigned long sectors = 0;
  if (KeluDevIoctl(fd, kKeluBlkGetSize, reinterpret_cast<uintptr_t>(&sectors)) == 0) {
    KeluDevClose(fd);
    *physical = 1;
    return static_cast<int32_t>(sectors);
  }
  KeluDevClose(fd);
  // A file of 1300 bytes has 2 sectors; the last 276 bytes are not counted.
  return static_cast<int32_t>(static_cast<uint64_t>(st.st_size) / kFsSectorBytes);
}

FsDisk* FsMakeDisk(const char* name, const FsInitParams* params, int32_t* physical) {
  // The first name of the list is the partition; the probe looks at it alone.
  char cut[kNameCopyBytes];
  CutName(name, cut);
  int32_t sectors = FsProbeDevice(cut, physical);
  if (sectors < 0) return nullptr;
  // The probe has closed its descriptor, so the constructor opens the device again, now for
  // writing.
  if (*physical) return new FsPhysDisk(params, cut);
  uint32_t sectorsPerTrack, heads;
  ParamsGeometry(params, &sectorsPerTrack, &heads);
  FsGeometry geometry = {sectorsPerTrack, 1, {{heads, 0}, {0, 0}}};
  // Rounds down to whole cylinders as FsPhysDisk does: 10000 / 64 = 156, and 156 / 16 = 9
  // cylinders, or 9216 sectors.
  geometry.band[0].cylinders = (static_cast<uint32_t>(sectors) / heads) / sectorsPerTrack;
  // Returned even when the read-write open fails, so the caller has to look at Status() as well as
  // for null.
  return new FsPseudoDisk(cut, geometry);
}

namespace {

ZelStatus AttachNames(FsDisk* first, const FsInitParams* params, const char* names) {
  FsDisk* last = first;
  while (last && last->pNextM) last = last->pNextM;
  // With only "a" attached, the list "a b c" adds b and c. With two or more partitions already
  // linked, every name in the list is added.
  bool onlyFirst = first && !first->pNextM;
  if (!names || !*names) return 0;
  const char* p = names;
  for (;;) {
    while (*p == ' ') p++;
    if (!*p) return 0;
    const char* end = p;
    while (*end && *end != ' ') end++;
    size_t length = static_cast<size_t>(end - p);
    // At most 31 characters leave room for the terminator. The check also covers the name that is
    // skipped, and partitions linked before a bad name stay in the chain.
    if (length >= kMaxAttachName) return errFsAttachDevice;
    char name[kMaxAttachName];
    memcpy(name, p, length);
    name[length] = 0;
    p = end;
    if (onlyFirst) {
      // The first name stands for the partition already there.
      onlyFirst = false;
      continue;
    }
    // nothrow turns a lack of memory into errFsAttachDevice; a device that cannot be opened meets
    // the constructor's assertion instead.
    FsDisk* disk = new (std::nothrow) FsPhysDisk(params, name);
    if (!disk) return errFsAttachDevice;
    if (last)
      last->pNextM = disk;
    last = disk;
  }
}

}  // namespace

ZelStatus FsAttachDevices(FsDisk* first, const FsInitParams* params, const char* names) {
  // The status is kept while the numbering below runs, because partitions linked before a failure
  // need their start too.
  ZelStatus err = AttachNames(first, params, names);
  // Each partition's first volume sector, as the volume numbers its pages:
  // the write counts go by it, at every mount and not only when made.
  uint32_t start = 0;
  for (FsDisk* d = first; d; d = d->pNextM) {
    // Sizes of 9216 and 2048 sectors give starts 0 and 9216. The partition objects are private to
    // a process but the write counts are shared, so processes must link the same partitions in the
    // same order for their counts to agree.
    d->startM = start;
    start += d->sizeM;
  }
  return err;
}

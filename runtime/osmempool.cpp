#include "runtime/osmempool.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kelupath.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelwrite.h"

namespace {

// The segments this process attached, so that a release knows whether a pool
// is shared and where its segment starts. Forked threads inherit the table
// along with the segments.
struct Segment {
  uintptr_t start;
  int shmid;
  uint32_t key;
  int32_t shared;
};
constexpr int kMaxSegments = 32;
Segment segmentsG[kMaxSegments];
int nSegmentsG = 0;
bool stackLimitSetG = false;

void RecordSegment(void* start, int shmid, uint32_t key, int32_t shared) {
  if (nSegmentsG < kMaxSegments)
    segmentsG[nSegmentsG++] = Segment{reinterpret_cast<uintptr_t>(start), shmid, key, shared};
}

Segment* FindSegmentOfPool(const void* pool) {
  uintptr_t p = reinterpret_cast<uintptr_t>(pool);
  for (int i = 0; i < nSegmentsG; i++) {
    const Segment& s = segmentsG[i];
    if (s.start + (s.shared ? ZelOsMempool::kNameBytes : 0) == p) return &segmentsG[i];
  }
  return nullptr;
}

void ForgetSegment(Segment* s) {
  *s = segmentsG[--nSegmentsG];
}

// The first 32 bytes of a name, NUL-padded, as they stand in a shared segment.
void NameBytes(const char* name, char out[ZelOsMempool::kNameBytes]) {
  memset(out, 0, ZelOsMempool::kNameBytes);
  if (name) memcpy(out, name, strnlen(name, ZelOsMempool::kNameBytes));
}

// Whether the unused segment `shmid` belongs to the pool `name`.
bool SegmentHoldsName(int shmid, const char* name) {
  void* p = shmat(shmid, nullptr, SHM_RDONLY);
  if (p == reinterpret_cast<void*>(-1)) return false;
  char want[ZelOsMempool::kNameBytes];
  NameBytes(name, want);
  bool same = memcmp(p, want, sizeof want) == 0;
  shmdt(p);
  return same;
}

// A segment still attached refuses the creation; who holds it says which
// process outlived its box.
ZelStatus RefuseActive(const char* ident, const char* path, const struct shmid_ds& ds, int32_t forced, int fd) {
  if (forced)
    ZelLog(0, priinfo, ident,
           "Forced creation of %s requested, but segment still active (%d attached, "
           "made by %d, last by %d)",
           path, static_cast<int>(ds.shm_nattch), static_cast<int>(ds.shm_cpid),
           static_cast<int>(ds.shm_lpid));
  close(fd);
  return errZelSegmentInUse;
}

}  // namespace

void ZelPoolKeyRecord::Encode(uint8_t* out) const {
  ZelPutBe32(out, address);
  ZelPutBe32(out + 4, size);
  ZelPutBe32(out + 8, key);
}

ZelPoolKeyRecord ZelPoolKeyRecord::Decode(const uint8_t* in) {
  return ZelPoolKeyRecord{ZelGetBe32(in), ZelGetBe32(in + 4), ZelGetBe32(in + 8)};
}

std::string ZelOsMempool::KeyFilePath(const char* name) {
  const char* dir = getenv("ZEL_POOL_DIR");
  std::string path = (dir && *dir) ? std::string(dir) : KeluPath("/var/tmp/");
  if (path.empty() || path.back() != '/') path += '/';
  const char* prefix = getenv("ZEL_POOL_PREFIX");
  if (prefix) path += prefix;
  path += name ? name : "";
  path += ".mpkey";
  return path;
}

ZelStatus ZelOsMempool::KeyOfKeyFile(const std::string& path, uint32_t* key) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return errZelKeyFile;
  uint8_t image[ZelPoolKeyRecord::kBytes];
  ssize_t got = read(fd, image, sizeof image);
  struct stat st;
  bool statted = fstat(fd, &st) == 0;
  close(fd);
  if (!statted) return errZelKeyFile;
  const ZelPoolKeyRecord rec = ZelPoolKeyRecord::Decode(image);
  const bool whole = got == static_cast<ssize_t>(sizeof image) && st.st_size == static_cast<off_t>(sizeof image);
  *key = whole && (rec.key & 0xff000000u) == kKeyBase ? rec.key : KeyOfInode(st.st_ino);
  return kZelOk;
}

ZelStatus ZelOsMempool::CreateSharedMemoryFile(const char* path, int32_t forced, uint32_t size,
                                               void** address, const char* name) {
  static const char kIdent[] = "CreateSharedMemoryFile";
  bool existed = false;
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) {
    existed = true;
    fd = open(path, O_RDWR | O_NOFOLLOW);
  }
  if (fd < 0) {
    ZelLog(0, priwarn, kIdent, "Can't create key file %s, error %d\n", path, errno);
    return errZelSegmentCreate;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    ZelLog(0, priwarn, kIdent, "Can't create key file %s, error %d\n", path, errno);
    close(fd);
    return errZelSegmentCreate;
  }
  const uint32_t derived = KeyOfInode(st.st_ino);
  // Only the key this file records can hold this pool's own old segment:
  // every box names its pools alike, so a segment of this name under any
  // other key is another box's pool (its key file on a neighbouring or a
  // reused inode). A new file records none; a damaged record cannot tell,
  // and the name decides.
  bool recordKnown = !existed;
  uint32_t recordedKey = 0;

  if (existed) {
    uint8_t image[ZelPoolKeyRecord::kBytes];
    errno = 0;
    ssize_t got = read(fd, image, sizeof image);
    const ZelPoolKeyRecord old = ZelPoolKeyRecord::Decode(image);
    const bool whole = st.st_size == static_cast<off_t>(sizeof image) && got == static_cast<ssize_t>(sizeof image);
    recordKnown = whole && (old.key & 0xff000000u) == kKeyBase;
    recordedKey = recordKnown ? old.key : 0;
    if (!whole || (old.key & 0xff000000u) != kKeyBase)
      ZelLog(0, priwarn, kIdent, "Invalid existing key file %s on create, error %d\n", path, errno);
    // A key taken past a collision: its old segment is found there, not
    // under the inode's key.
    if (whole && old.key != derived && (old.key & 0xff000000u) == kKeyBase && name) {
      int oldId = shmget(static_cast<key_t>(old.key), 0, 0);
      struct shmid_ds ds;
      if (oldId >= 0 && shmctl(oldId, IPC_STAT, &ds) == 0 && SegmentHoldsName(oldId, name)) {
        if (ds.shm_nattch > 0 || !forced) return RefuseActive(kIdent, path, ds, forced, fd);
        shmctl(oldId, IPC_RMID, nullptr);
      }
    }
    lseek(fd, 0, SEEK_SET);
  }

  // The inode's key unless another pool's segment holds it (an inode reused,
  // or one equal in its low 24 bits): then the next free key, which the key
  // file records for every attacher.
  uint32_t key = derived;
  int shmid = -1;
  int probe = 0;
  for (; probe < kKeyProbes; probe++) {
    key = kKeyBase | ((derived + static_cast<uint32_t>(probe)) & 0xffffffu);
    shmid = shmget(static_cast<key_t>(key), size, IPC_CREAT | IPC_EXCL | 0600);
    if (shmid >= 0 || errno != EEXIST) break;
    int oldId = shmget(static_cast<key_t>(key), 0, 0);
    struct shmid_ds ds;
    // Gone meanwhile: try the same key again.
    if (oldId < 0 || shmctl(oldId, IPC_STAT, &ds) != 0) {
      shmid = shmget(static_cast<key_t>(key), size, IPC_CREAT | IPC_EXCL | 0600);
      if (shmid >= 0 || errno != EEXIST) break;
      continue;
    }
    if (name && (!SegmentHoldsName(oldId, name) || (recordKnown && key != recordedKey))) {
      ZelLog(0, priinfo, kIdent, "Segment %d under key 0x%08x of %s belongs to another pool\n", oldId,
             static_cast<unsigned>(key), path);
      continue;
    }
    // This pool's own segment (or, without a name, one that cannot be told).
    if (ds.shm_nattch > 0) return RefuseActive(kIdent, path, ds, forced, fd);
    if (!forced) {
      close(fd);
      return errZelSegmentInUse;
    }
    // Its old owner may be removing it right now: gone already is as good
    // as removed.
    if (shmctl(oldId, IPC_RMID, nullptr) != 0 && errno != EINVAL && errno != EIDRM) {
      ZelLog(0, priinfo, kIdent, "Forced removal of %s failed, error %d\n", path, errno);
      close(fd);
      ZelRtAssert(false, "CreateSharedMemoryFile");
    }
    shmid = shmget(static_cast<key_t>(key), size, IPC_CREAT | IPC_EXCL | 0600);
    break;
  }
  if (probe == kKeyProbes) {
    ZelLog(0, priinfo, kIdent, "Creation of %s: no free key from 0x%08x\n", path,
           static_cast<unsigned>(derived));
    close(fd);
    return errZelSegmentInUse;
  }
  if (shmid < 0) {
    ZelLog(0, priinfo, kIdent, "Creation of segment for %s failed, error %d\n", path, errno);
    close(fd);
    return errZelSegmentCreate;
  }

  void* want = *address;
  void* at = shmat(shmid, want, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    ZelLog(0, priwarn, kIdent, "Can't attach segment %d at %p, size %d for %s, errno %d\n", shmid,
           want, static_cast<int32_t>(size), path, errno);
    shmctl(shmid, IPC_RMID, nullptr);
    close(fd);
    return errZelSegmentCreate;
  }
  // The key file keeps the address in 32 bits; a pool above 4 GB could not
  // be attached at its own address by anyone else.
  if (reinterpret_cast<uintptr_t>(at) > 0xffffffffu) {
    ZelLog(0, priwarn, kIdent, "Can't record attach address %p of %s in its key file\n", at, path);
    shmdt(at);
    shmctl(shmid, IPC_RMID, nullptr);
    close(fd);
    return errZelSegmentCreate;
  }

  ZelPoolKeyRecord rec{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)), size, key};
  uint8_t image[ZelPoolKeyRecord::kBytes];
  rec.Encode(image);
  bool written = ftruncate(fd, 0) == 0 && ZelWriteAll(fd, image, sizeof image);
  if (close(fd) != 0) written = false;
  if (!written) {
    shmdt(at);
    shmctl(shmid, IPC_RMID, nullptr);
    return errZelSegmentCreate;
  }
  RecordSegment(at, shmid, key, 1);
  *address = at;
  return kZelOk;
}

ZelStatus ZelOsMempool::AttachSharedMemoryFile(const char* path, void** address, uint32_t* size) {
  static const char kIdent[] = "AttachSharedMemoryFile";
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    ZelLog(0, priinfo, kIdent, "Can't open key file %s for attach, errno %d\n", path, errno);
    return errZelKeyFile;
  }
  uint8_t image[ZelPoolKeyRecord::kBytes] = {};
  errno = 0;
  ssize_t got = read(fd, image, sizeof image);
  int readErr = errno;
  close(fd);
  const ZelPoolKeyRecord rec = ZelPoolKeyRecord::Decode(image);
  if (got != static_cast<ssize_t>(sizeof image)) {
    ZelLog(0, priwarn, kIdent, "Can't read key file %s on attach, errno %d\n", path, readErr);
    return errZelKeyFile;
  }
  int shmid = shmget(static_cast<key_t>(rec.key), 0, 0);
  if (shmid < 0) {
    ZelLog(0, priinfo, kIdent, "no segment for %s found, errno %d\n", path, errno);
    return errZelNoSegment;
  }
  // The record comes from a file: a size that disagrees with the segment
  // refuses the key file instead of stopping the box.
  struct shmid_ds ds;
  if (shmctl(shmid, IPC_STAT, &ds) != 0 || ds.shm_segsz != rec.size || rec.size < kPageSize) {
    ZelLog(0, priwarn, kIdent, "segment for %s does not match its key file (size %d)\n", path,
           static_cast<int32_t>(rec.size));
    return errZelNoSegment;
  }
  void* want = *address ? *address : reinterpret_cast<void*>(static_cast<uintptr_t>(rec.address));
  void* at = shmat(shmid, want, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    ZelLog(0, priwarn, kIdent, "can't attach segment for %s, errno %d\n", path, errno);
    return errZelSegmentCreate;
  }
  RecordSegment(at, shmid, rec.key, 1);
  *address = at;
  *size = rec.size;
  return kZelOk;
}

ZelStatus ZelOsMempool::Allocate(const char* name, uint32_t size, int32_t forced, void** address,
                                 uint32_t* usableSize, int32_t shared) {
  if (size > kMaxPoolSize) {
    fprintf(stderr, "ZelOsMempool::Allocate - clipping mempool size from %d to %d\n",
            static_cast<int32_t>(size), static_cast<int32_t>(kMaxPoolSize));
    size = kMaxPoolSize;
  }
  if (!stackLimitSetG) {
    stackLimitSetG = true;
    struct rlimit lim;
    lim.rlim_cur = 0x80000;
    lim.rlim_max = 0x80000;
    setrlimit(RLIMIT_STACK, &lim);
  }
  uint32_t pages = (size + kPageSize + 31) / kPageSize;
  uint32_t bytes = pages * kPageSize;

  if (shared) {
    std::string path = KeyFilePath(name);
    void* at = *address;
    ZelStatus status = CreateSharedMemoryFile(path.c_str(), forced, bytes, &at, name);
    if (status != kZelOk) {
      fprintf(stderr, "Couldn't CreateSharedMemoryFile() %s -- check permissions\n", path.c_str());
      return status;
    }
    NameBytes(name, static_cast<char*>(at));
    *address = static_cast<char*>(at) + kNameBytes;
    *usableSize = bytes - kNameBytes;
    return kZelOk;
  }

  static const char kIdent[] = "ZelMempool::Allocate";
  int shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shmid < 0) {
    ZelLog(0, priwarn, kIdent, "Can't create private segment of %d bytes, errno %d\n",
           static_cast<int32_t>(bytes), errno);
    return errZelKeyFile;
  }
  void* at = shmat(shmid, *address, 0);
  if (at == reinterpret_cast<void*>(-1)) {
    int err = errno;
    shmctl(shmid, IPC_RMID, nullptr);
    ZelLog(0, priwarn, kIdent, "Can't attach private segment of %d bytes, errno %d\n",
           static_cast<int32_t>(bytes), err);
    return errZelKeyFile;
  }
  // Gone with the last process that detaches it, crash or not.
  shmctl(shmid, IPC_RMID, nullptr);
  RecordSegment(at, shmid, 0, 0);
  *address = at;
  *usableSize = bytes;
  return kZelOk;
}

void ZelOsMempool::Release(const char* name, ZelMempool* pool) {
  if (Segment* s = FindSegmentOfPool(pool)) {
    Segment seg = *s;
    ForgetSegment(s);
    shmdt(reinterpret_cast<void*>(seg.start));
    if (!seg.shared) return;
    // Asking after the detach leaves no window in which two last users
    // both see the other still attached.
    struct shmid_ds ds;
    if (shmctl(seg.shmid, IPC_STAT, &ds) != 0 || ds.shm_nattch != 0) return;
    if (static_cast<uint32_t>(ds.shm_perm.__key) != seg.key) return;
    // The segment goes before its key file: a key file made meanwhile on
    // the freed inode would meet this pool's segment under its key.
    std::string path = KeyFilePath(name);
    uint32_t fileKey = 0;
    bool ours = KeyOfKeyFile(path, &fileKey) == kZelOk && fileKey == seg.key;
    shmctl(seg.shmid, IPC_RMID, nullptr);
    if (ours) unlink(path.c_str());
    return;
  }

  // A segment this process did not record (attached by other means).
  std::string path = KeyFilePath(name);
  uint32_t key = 0;
  if (KeyOfKeyFile(path, &key) != kZelOk) {
    shmdt(pool);
    return;
  }
  int shmid = shmget(static_cast<key_t>(key), 0, 0);
  struct shmid_ds ds;
  bool last = shmid >= 0 && shmctl(shmid, IPC_STAT, &ds) == 0 && ds.shm_nattch == 1;
  shmdt(reinterpret_cast<char*>(pool) - kNameBytes);
  if (last) {
    shmctl(shmid, IPC_RMID, nullptr);
    unlink(path.c_str());
  }
}

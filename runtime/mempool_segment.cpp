// Making, attaching and releasing the segments under pools, and the page
// protection and locking of a pool's memory.
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/osmempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"

namespace {

// The pools that several programs share, at the same address in every process.
// The addresses are the start-up layout's (ZelLayoutNamedPools sets them
// again in every program, to the same values).
struct NamedPool {
  const char* name;
  uint32_t size;
  uintptr_t address;
};
NamedPool namedPoolsG[] = {
    {"MfsdSemaphore", 0x3000, 0x7ff6c000},
    {"fs", 0x80000, 0x7fee4000},
    {"osd", 0x2e9000, 0x7fbf0000},
    {"tvfont", 0x80000, 0x7fb68000},
};
// The file system's heap on a unit with one analog tuner and no digital one.
constexpr uint32_t kSmallFsPoolSize = 0x59000;
constexpr uint32_t kMaxArenaSize = 0xfffff0;

// Moves down as programs place their main pools; starts at the lowest
// named pool.
uintptr_t nextAddressG = 0x7fb68000;

bool UsesSmallFsPool();

}  // namespace

ZelStatus ZelMempool::Create(const char* name, uint32_t size, int32_t forced, void* address,
                             int32_t shared, ZelMempool** out) {
  void* at = address;
  uint32_t usable = 0;
  ZelStatus status = ZelOsMempool::Allocate(name, size, forced, &at, &usable, shared);
  if (status != kZelOk) {
    if (out) *out = nullptr;
    return status;
  }
  // Block sizes are 24-bit fields; the largest private segment (0xfff000
  // clipped, plus its page) is one byte past what a pool may describe.
  if (usable > kMaxArenaSize) usable = kMaxArenaSize;
  ZelMempool* pool = Format(at, usable, name);
  if (out) *out = pool;
  return kZelOk;
}

ZelStatus ZelMempool::CreateShared(const char* name, uint32_t size, void* address,
                                   ZelMempool** out) {
  return Create(name, size, 1, address, 1, out);
}

ZelStatus ZelMempool::CreatePrivate(const char* name, uint32_t size, void* address,
                                    ZelMempool** out) {
  return Create(name, size, 1, address, 0, out);
}

ZelStatus ZelMempool::FindNamed(const char* name, void** address, uint32_t* size) {
  for (const NamedPool& p : namedPoolsG) {
    if (strcmp(p.name, name) != 0) continue;
    if (address) *address = reinterpret_cast<void*>(p.address);
    if (size) *size = (strcmp(name, "fs") == 0 && UsesSmallFsPool()) ? kSmallFsPoolSize : p.size;
    return kZelOk;
  }
  return errZelNoNamedPool;
}

ZelStatus ZelMempool::CreateNamedShared(const char* name, ZelMempool** out) {
  void* address = nullptr;
  uint32_t size = 0;
  ZelStatus status = FindNamed(name, &address, &size);
  if (status != kZelOk) {
    if (out) *out = nullptr;
    return status;
  }
  return CreateShared(name, size, address, out);
}

bool ZelNamedPoolEntry(int32_t index, const char** name, uint32_t* reservedSize) {
  if (index < 0 || index >= static_cast<int32_t>(sizeof namedPoolsG / sizeof namedPoolsG[0]))
    return false;
  if (name) *name = namedPoolsG[index].name;
  if (reservedSize) *reservedSize = namedPoolsG[index].size;
  return true;
}

void ZelSetNamedPoolAddress(int32_t index, uintptr_t address) {
  if (ZelNamedPoolEntry(index, nullptr, nullptr)) namedPoolsG[index].address = address;
}

void ZelMempool::SetNextAddress(uintptr_t address) { nextAddressG = address; }
uintptr_t ZelMempool::NextAddress() { return nextAddressG; }

ZelStatus ZelMempool::CreateAtNextAddress(const char* name, uint32_t size, ZelMempool** out) {
  uintptr_t address = (nextAddressG - size - 0x8000) & ~static_cast<uintptr_t>(0x3fff);
  nextAddressG = address;
  return CreatePrivate(name, size, reinterpret_cast<void*>(address), out);
}

ZelStatus ZelMempool::Attach(const char* name, ZelMempool** out) {
  std::string path = ZelOsMempool::KeyFilePath(name);
  void* at = nullptr;
  uint32_t size = 0;
  ZelStatus status = ZelOsMempool::AttachSharedMemoryFile(path.c_str(), &at, &size);
  if (status != kZelOk) {
    if (out) *out = nullptr;
    return status;
  }
  ZelMempool* pool =
      Adopt(static_cast<char*>(at) + ZelOsMempool::kNameBytes, size - ZelOsMempool::kNameBytes);
  if (out) *out = pool;
  return kZelOk;
}

ZelStatus ZelMempool::RemoveSegment(const char* name) {
  std::string path = ZelOsMempool::KeyFilePath(name);
  uint32_t key = 0;
  if (ZelOsMempool::KeyOfKeyFile(path, &key) != kZelOk) return errZelKeyFile;
  // The key this very file records, so only its own segment goes.
  ZelStatus status = kZelOk;
  int shmid = shmget(static_cast<key_t>(key), 0, 0);
  if (shmid < 0 || shmctl(shmid, IPC_RMID, nullptr) != 0) status = errZelNoSegment;
  unlink(path.c_str());
  return status;
}

ZelStatus ZelMempool::RemoveSegment() { return RemoveSegment(Name()); }

ZelStatus ZelMempool::RemoveKeyFile(const char* name) {
  std::string path = ZelOsMempool::KeyFilePath(name);
  unlink(path.c_str());
  return kZelOk;
}

ZelMempool::~ZelMempool() {
  // The name lives in the segment that is about to go.
  char name[48];
  snprintf(name, sizeof name, "%s", Name());
  Forget(this);
  ZelOsMempool::Release(name, this);
}

namespace {

// The pool's pages: from the page boundary below the header to its end.
void PoolPages(ZelMempool* pool, char** base, size_t* length) {
  uintptr_t start = reinterpret_cast<uintptr_t>(pool);
  uintptr_t page = start & ~static_cast<uintptr_t>(ZelOsMempool::kPageSize - 1);
  *base = reinterpret_cast<char*>(page);
  *length = pool->Size() + (start - page);
}

void ReportPageFailure(const char* what, char* base, size_t length) {
  perror(what);
  fprintf(stderr, "  Base 0x%p, size %d\n", static_cast<void*>(base), static_cast<int32_t>(length));
}

}  // namespace

void ZelMempool::SetReadOnly() {
  char* base;
  size_t length;
  PoolPages(this, &base, &length);
  if (mprotect(base, length, PROT_READ) != 0) ReportPageFailure("mprotect set read-only", base, length);
}

void ZelMempool::SetReadWrite() {
  char* base;
  size_t length;
  PoolPages(this, &base, &length);
  if (mprotect(base, length, PROT_READ | PROT_WRITE) != 0)
    ReportPageFailure("mprotect set read-write", base, length);
}

void ZelMempool::LockInMemory() {
  char* base;
  size_t length;
  PoolPages(this, &base, &length);
  if (mlock(base, length) != 0) ReportPageFailure("mlock", base, length);
}

void ZelMempool::UnlockFromMemory() {
  char* base;
  size_t length;
  PoolPages(this, &base, &length);
  if (munlock(base, length) != 0) ReportPageFailure("munlock", base, length);
}

namespace {

// One analog tuner and no digital tuner: the unit with the small heap.
bool UsesSmallFsPool() {
  ZelMempool* pool = ZelThread::CurrentPool();
  ZelMempool* scratch = nullptr;
  // Before a program has its pool (a shared pool is often made first), the
  // probe object gets a small pool of its own.
  if (!pool) {
    if (ZelMempool::CreatePrivate("hwcap", 0x2000, nullptr, &scratch) != kZelOk) return false;
    pool = scratch;
  }
  bool small;
  {
    ref<ZelHwCap> hw(new (pool) ZelHwCap());
    small = hw->GetAnalogTunerCount() == 1 && hw->GetDigitalTunerCount() == 0;
  }
  if (scratch) scratch->~ZelMempool();
  return small;
}

}  // namespace

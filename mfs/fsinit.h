#pragma once
// The file system's module: the shared heap, its allocation routines, the
// per-process parameters, debug flags, the file-system log and the
// file-system assertion. Every other file of the file system builds on this.
#include <cstdarg>
#include <cstdint>
#include <new>

#include "runtime/zelstatus.h"

class ZelMempool;
class FsVolume;

// Status codes of the file system (module 1) used across its files.
enum : ZelStatus {
  errFsConflict = 0x10001,        // FsDibs: a conflicting lock of another owner
  errFsBadAlignment = 0x10003,    // a buffer address not a multiple of 4
  errFsNoMemory = 0x10012,        // no free entry, no heap memory (callers may retry)
  errFsWatchBroken = 0x10014,     // FsDibs: the watch is broken or was never taken
  errFsHeapCreate = 0x11001,      // the shared heap cannot be created
  errFsStartDisk = 0x11002,       // the first partition cannot be built
  errFsBadState = 0x11003,        // the header's state is none of the four
  errFsMediaTooSmall = 0x11004,   // single-partition media zone below one block
  errFsOutsideDisks = 0x1102A,    // a sector outside every partition
  errFsPastPartition = 0x1102B,   // a transfer past the end of its partition
  errFsOddPartitions = 0x1102D,   // an odd number of partitions other than one
  errFsNoHeader = 0x11036,        // no usable header, or the state forbids the mount
  errFsTimedOut = 0x11037,        // notifier: the wait ended without a notice
  errFsNoticesLost = 0x11038,     // notifier: the notice carries the overflow mark
};

// Owner id of every file-system block in the shared heap.
constexpr int32_t kFsOwner = 4;

// Registry keys of the shared heap.
constexpr int32_t kFsKeyGlobals = 0x10007;

// filesystem_repairlevel
enum filesystem_repairlevel : int32_t {
  NORMAL_MOUNT = 0,
  REPAIR_MOUNT = 1,           // repair with log roll-forward
  REPAIR_MOUNT_NO_LOGS = 2,   // repair without log roll-forward
  CHECK_MOUNT = 3,
};

// Per-process parameters, filled with defaults when the module registers.
struct FsInitParams {
  uint32_t appSizeM;            // single-partition application zone (sectors)
  uint32_t minMediaSizeM;       // single-partition media map sized for at least this
  uint32_t nodesWantedM;
  uint32_t tranLogSizeM;
  uint32_t sysLogSizeM;
  uint32_t appBlockM;
  uint32_t firstMediaBlockM;
  uint32_t laterMediaBlockM;
  uint32_t bandwidthPerStreamM;  // kbit/s
  uint32_t maxStreamsM;
  uint32_t sectorsPerTrackM;
  uint32_t headsM;
  uint32_t allNodesOnFirstPairM;
  uint32_t spareM;
  uint32_t formatM;
  int32_t repairLevelM;
};
FsInitParams FsDefaultInitParams();
// The process's parameters.
extern FsInitParams fsInitParamsG;

// Debug bits of "MFS_DEBUG".
enum : uint32_t {
  kMfsDebugDumpLog = 0x2,
  kMfsDebugCheckZones = 0x40,
  kMfsDebugCheckHeap = 0x80,
  kMfsDebugProtectHeap = 0x100,
  kMfsDebugNoLockHeap = 0x200,
};
// "MFS_DEBUG" parsed as an unsigned number with base prefix; 0 when unset.
uint32_t MfsReadDebugFlags();

// --- the module ---
ZelStatus FsAllocateFunction(ZelMempool* unused = nullptr);
ZelStatus FsStartFunction(ZelMempool* unused = nullptr);
ZelStatus FsInit();
bool FsHeapAttached();
void FsFinish();
void FsShutdown();
ZelStatus FsStop();
// Set by mfsd, mfsadd, fsfix and mfscheck before the module starts.
void FsSetCreateHeapRequest(bool create);
// The process's file-system heap, or null.
ZelMempool* FsHeap();
// Whether this process created the heap (it is the first client and mounts).
bool FsHeapCreated();
// Set once the first partition exists.
bool FsStarted();
// 0 when this process has a mounted volume, else errFsActiveNoVolume: what
// a caller asks before a transaction it may do without.
ZelStatus FsVolumeStatus();
// For tools and tests that build the heap or the partition themselves.
void FsSetHeap(ZelMempool* heap, bool created);
void FsSetStarted(bool started);
// Runs after the first partition is built and before the volume when set;
// the event layer sets it to announce MFS_ACTIVE. Null by default.
extern void (*MfsFsInitializedHook)();
// The "MFS" module record (streams: the "FsStream" module depends on it).
struct ZelInitInfo;
extern ZelInitInfo mfsInitInfoG;

// --- the shared heap ---
// A block of the shared heap charged to owner 4, or null when the heap has
// no room just now: a transient shortage is not a broken volume, so the
// caller gets errFsNoMemory in *status (when given) and may retry.
void* FsAlloc(uint32_t bytes, ZelStatus* status = nullptr);
void FsFree(void* block);
// A counted object made in a soft block of the shared heap (delete frees it
// as usual): null, with errFsNoMemory in *status, when the heap is short.
template <class T, class... Args>
T* FsNew(ZelStatus* status, Args&&... args) {
  void* block = FsAlloc(static_cast<uint32_t>(sizeof(T)), status);
  return block ? ::new (block) T(static_cast<Args&&>(args)...) : nullptr;
}
// Bytes the heap can still hand out as blocks (what the buffer cache tests).
uint32_t FsHeapFreeBytes();
// The room the buffer cache needs to make a buffer (it grows above this).
constexpr uint32_t kFsCacheGrowRoom = 102400;

// --- log and traces ---
void MfsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MfsTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MfsTraceLevel(uint32_t categories, const char* format, ...) __attribute__((format(printf, 2, 3)));

// --- the file-system assertion ---
// Marks the volume for repair, freezes the other processes' transfers and
// ends through ZelAssertionFailure.
[[noreturn]] void FsAssertFailure(const char* expression, const char* file, int line,
                                  const char* function);
[[noreturn]] void Crash(ZelStatus status);

#define FsAssert(cond)                                                  \
  do {                                                                  \
    if (__builtin_expect(!(cond), 0))                                   \
      FsAssertFailure(#cond, __FILE__, __LINE__, __func__);             \
  } while (0)
// With the exact expression text the assertion reports.
#define FsAssertText(cond, text)                                        \
  do {                                                                  \
    if (__builtin_expect(!(cond), 0))                                   \
      FsAssertFailure(text, __FILE__, __LINE__, __func__);              \
  } while (0)

// The "MFS" module: the shared heap, the first partition and the volume;
// the globals in the heap; allocation, log and the file-system assertion.
#include "mfs/fsinit.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "events/evtconnection.h"
#include "mfs/fsactive.h"
#include "mfs/fsbandwidth.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsstreamtrack.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/nmcache.h"
#include "mfs/tmsystem.h"
#include "mfs/tmactive.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/poolregistry.h"
#include "runtime/reboot.h"
#include "runtime/zelassert.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

// Brings the file system up and down within one process, and holds the heap allocation and
// assertion code that goes with it. FsAllocateFunction comes first and creates or attaches to the
// shared heap as createRequestG asks; FsStartFunction then builds the first partition, mounts the
// volume and starts the tables kept in the heap. createdG travels along that path and tells each
// subsystem whether to make its shared table or find the existing one. FsFinish tears down in the
// opposite order, volume before heap, because the volume's globals live in the heap.
FsInitParams fsInitParamsG = FsDefaultInitParams();

namespace {

ZelMempool* heapG = nullptr;
bool createdG = false;
bool startedG = false;
// Read by FsAllocateFunction, so it has to be set before that runs. FsFinish leaves it alone, so a
// restart in the same process takes the same branch again.
bool createRequestG = false;

void FsFini1() {}

// The file system announces itself to the switcher, so the event layer
// starts first.
ZelInitInfo* const kMfsDependencies[] = {&evtMasterInfoG};

}  // namespace

// streams: the "FsStream" module depends on this record.
ZelInitInfo mfsInitInfoG("MFS", FsAllocateFunction, FsStartFunction, FsFini1, FsFinish, 1,
                         kMfsDependencies);

void (*MfsFsInitializedHook)() = nullptr;

FsInitParams FsDefaultInitParams() {
  FsInitParams p;
  p.appSizeM = 409600;
  p.minMediaSizeM = 0;
  p.nodesWantedM = 102400;
  p.tranLogSizeM = 1000;
  p.sysLogSizeM = 120;
  p.appBlockM = 8;
  p.firstMediaBlockM = 2048;
  p.laterMediaBlockM = 2048;
  p.bandwidthPerStreamM = 0x3000;
  p.maxStreamsM = 128;
  p.sectorsPerTrackM = 16;
  p.headsM = 64;
  p.allNodesOnFirstPairM = 0;
  p.spareM = 0;
  p.formatM = 0;
  p.repairLevelM = NORMAL_MOUNT;
  return p;
}

uint32_t MfsReadDebugFlags() {
  // Base 0 lets the prefix choose the radix: "0x200" and "512" both give 512, while "010" gives 8.
  // Text without a leading number gives 0.
  const char* v = getenv("MFS_DEBUG");
  if (!v || !*v) return 0;
  return static_cast<uint32_t>(strtoul(v, nullptr, 0));
}

// --- the module ---

ZelStatus FsAllocateFunction(ZelMempool*) {
  // A second call without FsFinish in between stops here, since it would lose the pointer to the
  // first heap.
  ZelAssert(heapG == nullptr);
  const char* name = getenv("MFS_BACKING_STORE");
  if (!name) name = "fsmem";
  void* address = nullptr;
  uint32_t size = 0;
  // The creator takes the heap's address and size from the pool registered as "fs". The attaching
  // branch passes only the name.
  ZelStatus found = ZelMempool::FindNamed("fs", &address, &size);
  ZelAssert(found == kZelOk);
  if (createRequestG) {
    ZelMempool* pool = nullptr;
    if (ZelMempool::CreateShared(name, size, address, &pool) != kZelOk || !pool) {
      ZelLog(0, prierr, "FsInit", "Unable to create new MFS heap %s", name);
      return errFsHeapCreate;
    }
    heapG = pool;
    createdG = true;
    return kZelOk;
  }
  ZelMempool* pool = nullptr;
  ZelStatus status = ZelMempool::Attach(name, &pool);
  if (status != kZelOk || !pool) {
    ZelLog(0, prierr, "FsInit", "Unable to attach to MFS heap %s", name);
    // An attach that reports success but yields no pool must still fail, so it is turned into
    // errFsHeapCreate.
    return status != kZelOk ? status : errFsHeapCreate;
  }
  heapG = pool;
  createdG = false;
  return kZelOk;
}

ZelStatus FsStartFunction(ZelMempool*) {
  const char* device = getenv("MFS_DEVICE");
  ZelAssert(device != nullptr);
  ZelStatus status = kZelOk;
  int32_t physical = 0;
  FsDisk* disk = FsMakeDisk(device, &fsInitParamsG, &physical);
  if (!disk) {
    ZelLog(0, prierr, "FsInit", "Unable to create virtual disk device");
    status = errFsStartDisk;
  } else {
    if (MfsFsInitializedHook) MfsFsInitializedHook();
    // Set before the volume is mounted, so this flag alone does not mean a usable volume;
    // FsVolumeStatus tests pVolumeG as well.
    startedG = true;
    status = FsVolume::Init(&fsInitParamsG, device, disk, fsInitParamsG.formatM != 0, createdG,
                            fsInitParamsG.repairLevelM);
    // Without a volume nobody owns the partition (its lock is in the heap).
    if (!pVolumeG) delete disk;
  }
  // The stream table, the transaction system, the active-object table, the
  // hold-off record and the stream tracking table: made by the heap's
  // creator, found by the others.
  if (status == kZelOk && pVolumeG) {
    // The guard's scope must end before the FsShutdown below: its destructor asserts that the
    // volume still exists at the same access depth, and FsShutdown deletes the volume.
    FsGimme gimme;
    // The total bandwidth is the stream count times the share of each stream: with the defaults
    // 128 * 0x3000 = 128 * 12288 = 1572864 kbit/s.
    status = FsBandwidth::Init(static_cast<int32_t>(fsInitParamsG.maxStreamsM),
                               fsInitParamsG.maxStreamsM * fsInitParamsG.bandwidthPerStreamM, createdG);
    // Each step runs only if the ones before it succeeded, so status keeps the first failure. The
    // abort link is installed last, once the transaction system it leads to is running.
    if (status == kZelOk) status = TmSystem::Start(createdG);
    if (status == kZelOk) status = TmActive::StartTable(128, createdG);
    if (status == kZelOk) status = TmHoldoffStart(createdG);
    if (status == kZelOk) status = FsStreamTrack::Init(createdG);
    if (status == kZelOk) fsZoneLinksG.abortTransaction = TmAbortTransactionLink;
  }
  // The limit itself counts as too little: with exactly 102400 bytes free and no idle buffer the
  // start fails, with 102401 it goes on.
  if (status == kZelOk && pVolumeG && FsHeapFreeBytes() <= kFsCacheGrowRoom &&
      !pVolumeG->Globals()->cacheM.HasIdleBuffer()) {
    // The buffer cache grows only while the heap keeps this much room; with
    // less and no buffer to reuse, its first user would wait for ever. A
    // cache that roll-forward filled up to that room reuses its buffers.
    ZelLog(0, prierr, "FsInit", "MFS heap keeps %u bytes, the buffer cache needs more than %u",
           FsHeapFreeBytes(), kFsCacheGrowRoom);
    status = errFsNoMemory;
  }
  // FsVolume::Init can return kZelOk and still leave no volume. That case is a failure too and is
  // reported as errFsNoHeader.
  if (status != kZelOk || !pVolumeG) {
    MfsTrace("MFS initialization failure, error 0x%X", static_cast<unsigned>(status));
    MfsTrace("Perhaps you haven't activated your swap partition?");
    FsShutdown();
    return status != kZelOk ? status : errFsNoHeader;
  }
  return kZelOk;
}

// Runs both phases by hand. A failed start has already called FsShutdown, so the caller finds no
// heap left attached.
ZelStatus FsInit() {
  ZelStatus status = FsAllocateFunction(nullptr);
  if (status == kZelOk) status = FsStartFunction(nullptr);
  return status;
}

bool FsHeapAttached() { return heapG != nullptr; }

// Each step tests its own pointer, so a second call, or one after a partly failed start, skips
// what is already gone.
void FsFinish() {
  // --- transactions (tmtrans): forget the shared objects with the heap.
  TmForgetShared();
  if (fsZoneLinksG.abortTransaction == TmAbortTransactionLink) fsZoneLinksG.abortTransaction = nullptr;
  // --- end of the transaction steps.
  if (pVolumeG) {
    FsVolume* volume = pVolumeG;
    delete volume;  // clears pVolumeG and closes the process's partitions
    pVolumeG = nullptr;
  }
  if (heapG) {
    // heapG is cleared first, so an FsAlloc or FsFree reached during the destructor sees no heap.
    // The destructor is called directly, without delete, so no operator delete runs on the pool
    // object.
    ZelMempool* heap = heapG;
    heapG = nullptr;
    heap->~ZelMempool();
  }
  startedG = false;
  createdG = false;
}

void FsShutdown() {
  FsFini1();
  FsFinish();
}

ZelStatus FsStop() {
  FsFinish();
  return kZelOk;
}

void FsSetCreateHeapRequest(bool create) { createRequestG = create; }
ZelMempool* FsHeap() { return heapG; }
bool FsHeapCreated() { return createdG; }
bool FsStarted() { return startedG; }
ZelStatus FsVolumeStatus() { return pVolumeG && startedG ? ZelStatus{kZelOk} : ZelStatus{errFsActiveNoVolume}; }
// Replaces the pointer without releasing an earlier heap. FsFinish later runs the destructor of
// the heap given here.
void FsSetHeap(ZelMempool* heap, bool created) {
  heapG = heap;
  createdG = created;
}
void FsSetStarted(bool started) { startedG = started; }

// --- the shared heap ---

void* FsAlloc(uint32_t bytes, ZelStatus* status) {
  void* p = heapG ? heapG->GetSBlock(bytes, kFsOwner, 0) : nullptr;
  if (status) *status = p ? static_cast<ZelStatus>(kZelOk) : static_cast<ZelStatus>(errFsNoMemory);
  return p;
}

void FsFree(void* block) {
  // Once the heap is detached the call does nothing, as the block went out of reach with the pool.
  if (block && heapG) heapG->Free(block);
}

uint32_t FsHeapFreeBytes() {
  // The pool's own measure, as its soft allocations use.
  return heapG ? heapG->FreeBytes() : 0;
}

// --- log and traces ---

void MfsLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  ZelLogV(0, prierr, "MFS", format, args);
  va_end(args);
}

// Traces produce no output, but a caller's arguments are still evaluated.
void MfsTrace(const char*, ...) {}
void MfsTraceLevel(uint32_t, const char*, ...) {}

// --- globals ---

FsVolumeGlobals::FsVolumeGlobals()
    : ZelSeed(kFsOwner),
      fingerprintM(0),
      reservedM(0),
      hdrM(),
      pNodeTableM(nullptr),
      pTranLogM(nullptr),
      pSysLogM(nullptr),
      pIdLockM(nullptr),
      pAllocLockM(nullptr),
      pNotifierLockM(nullptr),
      pStreamTrackLockM(nullptr),
      cacheM(),
      pStreamTrackTableM(nullptr),
      pNameCacheM(nullptr),
      pNotifierHeadM(nullptr),
      pDibsM(nullptr),
      fSyncPendingM(0),
      nNodeAlertCountdownM(0),
      nNodeAlertConditionM(0),
      fProcessingLogsM(0),
      nPanicStopHolderM(0),
      nProtectCountM(0),
      aPadSmallReadsM(),
      nSmallReadsM(0),
      aPadSmallWritesM(),
      nSmallWritesM(0),
      aPadWriteGenM() {
  writeGenM.Init();
}

void FsVolume::InitGlobals() {
  ZelMempool* heap = FsHeap();
  ZelAssert(heap != nullptr);
  FsVolumeGlobals* g = new (heap) FsVolumeGlobals();
  pVolumeGlobalsG = g;
  g->fingerprintM = FsVolumeGlobals::kFingerprint;
  // FsLock's constructor ignores its argument, so 504, 503 and 0 yield locks that behave alike.
  g->pIdLockM = new (heap) FsLock(504);
  g->pAllocLockM = new (heap) FsLock(503);
  g->pNotifierLockM = new (heap) FsLock(0);
  g->pStreamTrackLockM = new (heap) FsLock(0);
  g->cacheM.Init();
  g->fSyncPendingM = 1;
  g->pNameCacheM = new (heap) NmCache(NmCache::kBuckets);
  ZelStatus err = FsDibs::Create(&g->pDibsM);
  FsAssertText(err == kZelOk, "err == 0x00000000");
  // Registration comes after the locks, the cache and the watch table are in place, so GetGlobals
  // in another process cannot look up half-built globals.
  int32_t stored = heap->GetRegistry()->Register(kFsKeyGlobals, g);
  ZelAssert(stored);
  if (!(debugFlagsM & kMfsDebugNoLockHeap)) heap->LockInMemory();
}

void FsVolume::GetGlobals() {
  ZelMempool* heap = FsHeap();
  ZelAssert(heap != nullptr);
  pVolumeGlobalsG = static_cast<FsVolumeGlobals*>(heap->GetRegistry()->Lookup(kFsKeyGlobals));
  // A missing registry entry and a wrong fingerprint both end in the assertion, so a process never
  // works on a heap laid out differently.
  FsAssertText(pVolumeGlobalsG && pVolumeGlobalsG->fingerprintM == FsVolumeGlobals::kFingerprint,
               "pVolumeGlobalsG->fingerprintM == 0x0001001A");
  if (!(debugFlagsM & kMfsDebugNoLockHeap)) heap->LockInMemory();
}

// --- the file-system assertion ---

void FsAssertFailure(const char* expression, const char* file, int line, const char* function) {
  FsVolume* volume = pVolumeG;
  FsVolumeGlobals* g = volume ? volume->pVolumeGlobalsG : nullptr;
  if (g) {
    FsGimme gimme;
    // The holder's id is written to the shared heap, which may be write-protected outside an
    // FsGimme; hence the guard around this store.
    g->nPanicStopHolderM = ZelThread::CurrentPid();
  }
  fprintf(stderr, "Filesystem assert: %s at %s line %d in %s\n", expression, file, line, function);
  if (volume) {
    // A failure while the logs are being processed is passed on as PanicStop(2), any other as
    // PanicStop(1). A volume whose globals do not exist yet takes the second path.
    if (g && g->fProcessingLogsM) {
      fprintf(stderr, "Failure occurred while processing logs... UNGOOD!\n");
      volume->PanicStop(2);
    } else {
      volume->PanicStop(1);
    }
  }
  sync();
  ZelLog(0, prierr, "FsVolume", "Assert failed: %s at %s line %d in %s", expression, file, line,
         function);
  ZelFatalWait(1);
  sync();
  ZelFatalWait(1);
  ZelAssertionFailure(expression, file, line, function);
}

// Neither branch returns. The status only selects the reported text, "err" for kZelOk and "0"
// otherwise; its value is not logged.
void Crash(ZelStatus status) {
  if (status == kZelOk) FsAssertFailure("err", __FILE__, __LINE__, __func__);
  FsAssertFailure("0", __FILE__, __LINE__, __func__);
}

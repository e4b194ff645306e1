#pragma once
// The mounted volume's shared state: one object in the shared file-system
// heap, published under key 0x10007, found by every later process. Fields
// are guarded as their users say: the id and allocation locks, the cache
// spin lock, the FsDibs spin lock; plain counters are statistics.
#include <cstdint>

#include "mfs/fsbuffer.h"
#include "mfs/fspagecache.h"
#include "mfs/fsregion.h"
#include "mfs/fsvolheader.h"
#include "runtime/zelcore.h"

class FsLock;
class FsLog;
class FsNodeTable;
class FsNotifier;
class FsDibs;

class FsVolumeGlobals : public ZelSeed {
 public:
  static constexpr uint32_t kFingerprint = 0x0001001A;

  // Made only by FsVolume::InitGlobals: new (FsHeap()) FsVolumeGlobals.
  FsVolumeGlobals();

  uint32_t fingerprintM;
  uint32_t reservedM;
  FsVolumeHeader hdrM;  // the live header, native words
  FsNodeTable* pNodeTableM;
  FsRegion appRegionM;
  FsRegion mediaRegionM;
  FsRegion nodeRegionM;
  FsLog* pTranLogM;
  FsLog* pSysLogM;
  FsLock* pIdLockM;           // 504: fsids, transaction ids, node alarm, give-back count
  FsLock* pAllocLockM;        // 503: zones, regions, FsVolume::Sync
  FsLock* pNotifierLockM;     // 0: the notifier list
  FsLock* pStreamTrackLockM;  // 0: the stream tracking table

  // Buffer cache: spin lock, semaphore, buckets, free list and its counters
  // (fsbuffer.h); Init runs once in InitGlobals.
  FsBufferCache cacheM;

  void* pStreamTrackTableM;  // none until the stream module makes it
  void* pNameCacheM;         // NmCache, 100 buckets, made with the globals
  FsNotifier* pNotifierHeadM;
  FsDibs* pDibsM;
  int32_t fSyncPendingM;  // set from creation until the first complete sync
  // Node table fill alarm, under the id lock.
  uint32_t nNodeAlertCountdownM;
  int32_t nNodeAlertConditionM;  // 0 green .. 3 red
  int32_t fProcessingLogsM;             // set while the mount opens and replays the logs
  volatile int32_t nPanicStopHolderM;   // pid of the process holding the panic stop, 0 none
  uint32_t nProtectCountM;
  // Each counter a cache line away from everything else: every short
  // transfer bumps one, and a recorder's writes beside a player's reads
  // would otherwise take the line that every transfer reads (the panic
  // stop, the write generations' epoch) from each other.
  char aPadSmallReadsM[64];
  uint32_t nSmallReadsM;
  char aPadSmallWritesM[64];
  uint32_t nSmallWritesM;
  char aPadWriteGenM[64];
  // Write generations of the volume's sectors, for the pages processes
  // keep across transactions (fspagecache.h).
  FsWriteGenTable writeGenM;
};

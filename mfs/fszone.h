#pragma once
// FsZone: a contiguous range of sectors of one kind with its buddy map.
//
// The zone lives in the shared file-system heap: a small native head (dirty
// flag, region link, the bucket views) followed by the map image exactly as
// it lies on disk (common/include/mfs/fszonemap.h). Field accessors decode
// the image. Changes of bitmaps, free count, dirty flag and log stamp run
// under the allocation lock of the globals.
#include <cstddef>
#include <cstdint>

#include "mfs/fsbitmap.h"
#include "mfs/fszonemap.h"
#include "runtime/zelstatus.h"

class TmTransaction;
class FsRegion;
class FsLock;

enum FsZoneOwner : uint32_t {
  fsZoneNodes = 0,
  fsZoneApplication = 1,
  fsZoneMedia = 2,
};

enum : ZelStatus {
  errFsZoneUsedTooSmall = 0x11028,  // ReinitBuddies with a used bitmap that is too small
  errFsZoneMapCrc = 0x1102E,        // the map copy's CRC did not match
  errFsZoneInconsistent = 0xFFFF,   // CheckConsistency found a broken buddy tree
  errFsZoneNoRunLog = 0x11039,      // a transaction's allocation with no run-log hook linked
};

// The transaction layer's side of the allocator. Its start-up fills these
// in; while one is null the allocator runs alone (format, tests): nothing is
// recorded, a logged free takes effect at once, the log stamp is 0.
struct FsZoneLinks {
  // Adds a run-log record to the transaction (allocate: at once; free: the
  // record calls FsZone::FreeRun when the transaction commits).
  void (*recordRun)(TmTransaction* trans, uint32_t fsid, uint32_t action, uint32_t iPage,
                    uint32_t cPage, uint32_t fSplit);
  // TmTransaction::Abort with the status.
  void (*abortTransaction)(TmTransaction* trans, ZelStatus status);
  // The transaction log's current logical page.
  uint32_t (*currentLogPage)();
};
extern FsZoneLinks fsZoneLinksG;

// Holds the globals' allocation lock for a scope (recursive within the
// process); without a mounted volume in the process there is nothing to hold.
class FsAllocHold {
 public:
  FsAllocHold();
  ~FsAllocHold();
  FsAllocHold(const FsAllocHold&) = delete;
  FsAllocHold& operator=(const FsAllocHold&) = delete;

 private:
  FsLock* pLockM;
};

class FsZone {
 public:
  static constexpr uint32_t kMaxBucket = 32;

  // Sectors a map of a zone of nPage sectors with block size b is given.
  static uint32_t MapSize(uint32_t nPage, uint32_t cPageBlock);
  // Buckets of such a zone: doublings 1, 2, 4, ... up to nPage / block.
  static uint32_t GetCBucket(uint32_t nPage, uint32_t cPageBlock);

  // Takes (max(MapSize, cPageMap) + 1) sectors' worth from the shared heap
  // (FsAlloc), so a map given more sectors than MapSize still fits; asserts
  // "s == sizeof(FsZone)". Null when the heap has no room just now (the new
  // expression then gives null). Zones are never freed.
  // Use: new (nPage, cPageBlock, cPageMap) FsZone(create, owner, ...).
  static void* operator new(size_t s, uint32_t nPage, uint32_t cPageBlock,
                            uint32_t cPageMap) noexcept;
  static void operator delete(void* p, uint32_t, uint32_t, uint32_t) noexcept;
  static void operator delete(void* p) noexcept;

  // create: a fresh zone with every block free (not yet written: dirty).
  // Load: reads the map (the backup when the primary is unreadable or its
  // CRC is bad) and asserts that it agrees with the arguments.
  FsZone(bool create, FsZoneOwner owner, uint32_t iPageMap, uint32_t iPageMapBackup,
         uint32_t cPageMap, uint32_t iPageFirst, uint32_t nPage, uint32_t cPageBlock,
         bool recovery);

  // Copies the next zone's map position and geometry into this map.
  void SetNext(const FsZone* next);

  // Run size of a bucket: the block size doubled iBucket times. REQUIRES:
  // iBucket below NBucket().
  uint32_t MpIBucketCPage(uint32_t iBucket) const;
  // The bucket that serves a request of cPage sectors (at most 10 % waste).
  // exact REQUIRES cPage to be a bucket's run size (else an assertion).
  uint32_t GetBucket(uint32_t cPage, bool exact) const;
  // Between a run and its buddy bit. REQUIRES: the run is a buddy (a
  // bucket's size, aligned to it, inside the zone); otherwise an assertion.
  void MapRunToBuddy(uint32_t iPage, uint32_t cPage, uint32_t* iBucket, uint32_t* iBit) const;
  void MapBuddyToRun(uint32_t iBucket, uint32_t iBit, uint32_t* iPage, uint32_t* cPage) const;
  // Best run sizes for a request without and with splitting (0: none).
  // True when either is found; nothing is taken.
  bool FindRun(uint32_t cPage, uint32_t* cPageNoSplit, uint32_t* cPageSplit) const;

  // REQUIRES: cPage is a run size of this zone (a bucket's size).
  // errFsZoneNoRunLog, taking nothing, for a transaction's allocation while
  // no run-log hook is linked: its abort could not give the sectors back.
  // split: REQUIRES the bucket empty and a larger run free. *iPage is the
  // run's first sector; the run is logged to trans when a hook is linked.
  ZelStatus AllocRun(TmTransaction* trans, uint32_t fsid, uint32_t cPage, bool split,
                     uint32_t* iPage);
  // Frees at once, merging buddies. REQUIRES: a buddy run wholly in use
  // (a double free is a file-system assertion).
  ZelStatus FreeRun(uint32_t iPage, uint32_t cPage);
  // Records the free in trans, to take effect at its commit; with no hook
  // linked it is a FreeRun now.
  ZelStatus FreeRunLogged(TmTransaction* trans, uint32_t fsid, uint32_t iPage, uint32_t cPage);
  // Log roll-forward; a change at or below the map's log stamp is skipped.
  ZelStatus AllocLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage);
  ZelStatus FreeLoggedRun(uint32_t logPage, uint32_t iPage, uint32_t cPage);

  // Writes a dirty map (primary, then backup) with a fresh stamp and CRC.
  // REQUIRES: a consistent tree; a failed write is a file-system assertion.
  ZelStatus Sync();
  // 0, or 0xFFFF for a broken buddy tree or a wrong free count.
  ZelStatus CheckConsistency() const;
  // Record size in bytes: 512 x the largest divisor of the block size that
  // fits cbMax.
  uint32_t GetSRec(uint32_t cbMax) const;
  // Rebuilds the buckets from a bitmap with a bit per sector of the zone
  // (set: used); a block is free when none of its sectors is used.
  // The bitmap stays the caller's; errFsZoneUsedTooSmall changes nothing.
  ZelStatus ReinitBuddies(const FsBitmap* used);

  // Map fields.
  uint32_t IPageMap() const { return Get(kFsZoneMapIPageMap); }
  uint32_t IPageMapBackup() const { return Get(kFsZoneMapIPageBackup); }
  uint32_t CPageMap() const { return Get(kFsZoneMapCPageMap); }
  uint32_t NextIPageMap() const { return Get(kFsZoneMapNextIPageMap); }
  uint32_t NextIPageMapBackup() const { return Get(kFsZoneMapNextIPageBackup); }
  uint32_t NextCPageMap() const { return Get(kFsZoneMapNextCPageMap); }
  uint32_t NextNPage() const { return Get(kFsZoneMapNextNPage); }
  uint32_t NextCPageBlock() const { return Get(kFsZoneMapNextCPageBlock); }
  FsZoneOwner Owner() const { return static_cast<FsZoneOwner>(Get(kFsZoneMapOwner)); }
  uint32_t LogPage() const { return Get(kFsZoneMapLogPage); }
  uint32_t IPageFirst() const { return Get(kFsZoneMapIPageFirst); }
  uint32_t IPageLast() const { return Get(kFsZoneMapIPageLast); }
  uint32_t NPage() const { return Get(kFsZoneMapNPage); }
  uint32_t CPageBlock() const { return Get(kFsZoneMapCPageBlock); }
  uint32_t CPageAvail() const { return Get(kFsZoneMapCPageAvail); }
  uint32_t Cutoff() const { return Get(kFsZoneMapCutoff); }
  uint32_t NBucket() const { return Get(kFsZoneMapNBucket); }
  FsBitmap* Bucket(uint32_t iBucket) { return &vBucketM[iBucket]; }
  const FsBitmap* Bucket(uint32_t iBucket) const { return &vBucketM[iBucket]; }

  bool FDirty() const { return fDirtyM != 0; }
  FsZone* NextInRegion() const { return pNextM; }
  // The map image (CPageMap() sectors), as written to disk.
  const uint8_t* MapImage() const { return mapM; }

 private:
  friend class FsRegion;

  uint32_t Get(uint32_t off) const;
  void Put(uint32_t off, uint32_t v);
  void MarkDirty() { fDirtyM = 1; }
  void SetAvail(uint32_t v) { Put(kFsZoneMapCPageAvail, v); }
  void LayOutBuckets(bool create, bool recovery);
  ZelStatus ReadCopy(uint32_t iPage, uint32_t cPageMap);
  void DebugCheck() const;
  void CheckRunInZone(uint32_t iPage, uint32_t cPage) const;

  uint32_t fDirtyM;
  FsZone* pNextM;     // next zone of the same region
  uint8_t* mapM;      // the map image, right behind this head
  uint32_t cbAllocM;  // bytes taken from the heap
  FsBitmap vBucketM[kMaxBucket];
};

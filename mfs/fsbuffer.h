#pragma once
// The sector buffer cache: 512-byte buffers in the shared file-system heap,
// shared by every process of the volume. 16 buckets by sector / 2 (a node
// page and its mirror share one), a free list, one busy holder per sector,
// growth while the heap has room and write-back that merges runs of
// consecutive sectors into one vector write.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsBufferList;
class FsBufferCache;
class ZelMempool;
class ZelSema;

enum FsBufferKind : int32_t {
  BUFFER_NORMAL = 0,
  // Written to its sector and to the next one (node pages, mirrored).
  BUFFER_MIRRORED = 1,
};

constexpr uint32_t kFsNoPage = 0xFFFFFFFF;
constexpr int32_t kFsBufferBuckets = 16;
// Sectors merged into one write-back at most.
constexpr int32_t kFsMaxMergedFlush = 32;
// Heap room GetFreeBuffer needs to make a buffer after it has waited (the
// first pass needs kFsCacheGrowRoom of fsinit.h); also FreeMemory's floor.
constexpr uint32_t kFsBufferWaitRoom = 0x15000;  // 86016

class FsBuffer : public ZelSeed {
 public:
  // Made only by the cache (FsBufferCache::GetFreeBuffer).
  FsBuffer();
  ~FsBuffer() override;

  // Holds the sector afterwards on success, none on failure.
  // Already holding it: nothing is read. A dirty buffer is flushed first
  // (a failed flush is a file-system assertion).
  ZelStatus ReadPage(uint32_t sector);
  // Zeroed, holding the sector, dirty (a new sector never read).
  // Holding it already: left as it is; else a failed flush of the old one
  // answers.
  ZelStatus ClearPage(uint32_t sector);
  // REQUIRES: holds a sector.
  void Dirty();
  // Writes a dirty buffer (twice when mirrored); clean afterwards whatever
  // the outcome.
  ZelStatus Flush();
  // Writes the run of up to 32 consecutive normal buffers from this one
  // toward the list tail in one vector write.
  // A failed merged write leaves every buffer of the run dirty; a run of
  // one goes through Flush.
  ZelStatus MegaFlush();
  // Back to its bucket (cached) or to the free list (private).
  // REQUIRES: clean.
  // The caller gives up its hold: do not use the pointer afterwards.
  void Release();

  bool IsDirty() const { return fDirtyM != 0; }
  uint32_t Page() const { return iPageM; }
  uint8_t* Data() const { return pDataM; }
  bool IsVerified() const { return fVerifiedM != 0; }
  void SetVerified() { fVerifiedM = 1; }
  int32_t Kind() const { return nKindM; }
  void SetKind(int32_t kind) { nKindM = kind; }
  bool IsCached() const { return fCachedM != 0; }
  void SetCached(bool cached) { fCachedM = cached ? 1 : 0; }
  bool IsBusy() const { return fBusyM != 0; }
  // Toward the list tail / toward the list head.
  FsBuffer* Next() const { return pNextM; }
  FsBuffer* Prev() const { return pPrevM; }
  FsBufferList* Owner() const { return pOwnerM; }

  // Reads the sector into the data, as ReadPage does for a clean buffer.
  // REQUIRES: clean (a dirty image is overwritten). Clears the verified mark.
  // keepCopy: the process's current copy of the sector answers instead of
  // the disk (with its verified mark), and a sector read is kept
  // (fspagecache.h).
  ZelStatus Load(uint32_t sector, bool keepCopy = false);

  uint32_t iPageM = kFsNoPage;
  int32_t fDirtyM = 0;
  int32_t nReservedM = 0;
  int32_t fCachedM = 0;
  volatile int32_t fBusyM = 0;
  int32_t fVerifiedM = 0;
  int32_t nKindM = BUFFER_NORMAL;
  uint8_t* pDataM = nullptr;  // 512 bytes of the shared heap
  FsBuffer* pPrevM = nullptr;
  FsBuffer* pNextM = nullptr;
  FsBufferList* pOwnerM = nullptr;
  FsBufferCache* pCacheM = nullptr;  // the cache that made it
  // The host thread it was handed to (0 while free or idle), and the chain
  // of every live buffer of the cache: how a waiter sees whether anybody
  // but itself could give one back.
  int32_t nHolderM = 0;
  FsBuffer* pLivePrevM = nullptr;
  FsBuffer* pLiveNextM = nullptr;
};

// Doubly linked list of buffers: buckets, the free list, and private page
// lists of other layers (the log's pending pages).
class FsBufferList {
 public:
  FsBufferList() = default;
  // REQUIRES: empty ("!head && !tail").
  ~FsBufferList();

  // REQUIRES: on no list ("node && !node->owner").
  void InsertHead(FsBuffer* node);
  void InsertTail(FsBuffer* node);
  // REQUIRES: on this list ("node && node->owner == this").
  void Unlink(FsBuffer* node);
  // all: write back and release everything; otherwise at most one run of
  // consecutive sectors (and the clean buffers before the next dirty one).
  // Written buffers leave the list and are Released; on a failed write the
  // failing run stays at the head and the status is answered.
  ZelStatus FlushMembers(bool all);

  FsBuffer* Head() const { return pHeadM; }
  FsBuffer* Tail() const { return pTailM; }
  int32_t Count() const { return nCountM; }
  bool IsEmpty() const { return pHeadM == nullptr; }

  FsBuffer* pHeadM = nullptr;
  FsBuffer* pTailM = nullptr;
  int32_t nCountM = 0;
};

// Cache state: one per volume, kept in the file-system globals (embed it and
// call Init once when the globals are made; attaching processes just use it).
// The FsVolume cache operations forward here:
//   FsVolume::SearchOrMakeBuffer (sector, &buffer) -> SearchOrMakeBuffer
//   FsVolume::GetFreeBuffer (noWait)               -> GetFreeBuffer
//   FsVolume::ReleaseBuffer (buffer)               -> ReleaseBuffer
//   FsVolume::FreeBuffer (buffer)                  -> FreeBuffer
//   FsVolume::ScavengeBuffers ()                   -> ScavengeBuffers
//   FsVolume::FreeMemory ()                        -> FreeMemory
//   FsVolume::ReportBuffers ()                     -> ReportBuffers
class FsBufferCache {
 public:
  // Empty lists, counters 0, a new semaphore (count 0); the semaphore and
  // every buffer are made in FsHeap().
  void Init();

  // Busy, holding the sector, in its bucket; a sector read from the disk
  // is also kept in the process's copies (FsBuffer::Load, keepCopy).
  // *out is the caller's until ReleaseBuffer; waits while another thread
  // has the sector busy. errFsNoMemory when no buffer can be had at all, a
  // read failure's status when the sector cannot be read (no buffer kept).
  ZelStatus SearchOrMakeBuffer(uint32_t sector, FsBuffer** out);
  // Holding no sector, on no list, not busy. Waits only while another
  // thread holds a cached buffer that it will release; when nobody but the
  // caller does (private buffers, a log's pages, come back only through
  // their owner), it makes one from whatever the heap has left instead.
  // Null with noWait, or when the heap cannot give even one buffer.
  FsBuffer* GetFreeBuffer(bool noWait);
  // Ends the caller's hold of a cached buffer: not busy, back in its bucket
  // (unless a private list owns it); wakes waiters. REQUIRES: clean; a buffer
  // on another list than its bucket is a runtime assertion.
  void ReleaseBuffer(FsBuffer* buffer);
  // Gives a private buffer back to the free list (it forgets its sector).
  // REQUIRES: clean and on no list.
  void FreeBuffer(FsBuffer* buffer);
  // true when a buffer was given back to the heap.
  // A free one goes first, else an idle cached one; never a busy one.
  bool ScavengeBuffers();
  // Whether a buffer can be had without growing the cache: one on the free
  // list, or one in a bucket that nobody is using.
  bool HasIdleBuffer();
  // Scavenges while the heap has at most 86016 bytes free.
  void FreeMemory();
  void ReportBuffers() {}

  static int32_t Bucket(uint32_t sector) { return static_cast<int32_t>((sector >> 1) % 16); }
  // Buffers that exist now (made minus given back).
  int32_t Live() const { return static_cast<int32_t>(nCreatedM - nGivenBackM); }

  volatile int32_t nLockM;  // spin lock: buckets, free list, flags of cached buffers
  ZelSema* pSemaM;          // waits for a busy buffer or for a free buffer
  FsBufferList aBucketsM[kFsBufferBuckets];
  FsBufferList freeListM;
  FsBuffer* pLiveM;  // chain of every live buffer

  // Counters.
  volatile int32_t nCreatedM;
  volatile int32_t nGivenBackM;
  int32_t nRotorM;  // 0..15
  int32_t nLookupsM;
  int32_t nHitsM;
  int32_t nFreeWaitsM;
  int32_t nBusyWaitsM;
  int32_t nSingleFlushesM;
  int32_t nMergedFlushesM;
  int32_t nMergedSectorsM;

 private:
  FsBuffer* TakeFreeBuffer(bool noWait, int32_t me);
  FsBuffer* MakeBuffer(int32_t holder);
  void DestroyBuffer(FsBuffer* buffer);
  void WakeWaiters();
  // With the lock held: a not-busy buffer from the buckets, from the rotor,
  // tail first; unlinked.
  FsBuffer* TakeIdleLocked();
  // With the lock held: off the chain of live buffers, before destruction.
  void UnchainLocked(FsBuffer* buffer);
  // With the lock held: some cached buffer is held by a thread other than
  // `me`.
  bool HeldByOtherLocked(int32_t me) const;
};

// The cache of the process's volume (the globals' one), or null before the
// volume exists.
FsBufferCache* FsTheBufferCache();

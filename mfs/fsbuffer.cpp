#include "mfs/fsbuffer.h"

#include <unistd.h>

#include <cstring>
#include <new>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fspagecache.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsvolume.h"
#include "platform/processid.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelsema.h"

namespace {

ZelStatus PageRead(uint32_t sector, void* buffer, uint32_t bytes) {
  return pVolumeG->Read(sector, buffer, bytes);
}

ZelStatus PageWrite(uint32_t sector, const void* buffer, uint32_t bytes) {
  return pVolumeG->Write(sector, buffer, bytes);
}

ZelStatus PageWritev(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries) {
  return pVolumeG->Writev(sector, sectors, vector, entries, 0);
}

// Host thread ids are unique among all the processes sharing the cache.
int32_t ThisHolder() { return KeluSelfThreadId(); }

}  // namespace

FsBufferCache* FsTheBufferCache() {
  return pVolumeG && pVolumeG->pVolumeGlobalsG ? &pVolumeG->pVolumeGlobalsG->cacheM : nullptr;
}

// --- FsBuffer ---

FsBuffer::FsBuffer() : ZelSeed(kFsOwner) {}

FsBuffer::~FsBuffer() {}

ZelStatus FsBuffer::ReadPage(uint32_t sector) {
  if (iPageM == sector) return 0;
  ZelStatus err = Flush();
  FsAssertText(err == 0, "err == 0x00000000");
  FsAssertText(!fDirtyM, "!fDirtyM");
  return Load(sector);
}

ZelStatus FsBuffer::Load(uint32_t sector, bool keepCopy) {
  fVerifiedM = 0;
  bool verified = false;
  if (keepCopy && (FsPageCache::GetSector(sector, pDataM, &verified) ||
                   (FsPageCache::ReadAhead(sector) &&
                    FsPageCache::GetSector(sector, pDataM, &verified)))) {
    fVerifiedM = verified ? 1 : 0;
    iPageM = sector;
    return 0;
  }
  const uint64_t stamp = keepCopy ? FsPageCache::Stamp(sector) : FsPageCache::kNoStamp;
  alignas(8) uint8_t scratch[kFsSectorBytes];
  ZelStatus err = PageRead(sector, scratch, kFsSectorBytes);
  if (err) {
    iPageM = kFsNoPage;
    return err;
  }
  memcpy(pDataM, scratch, kFsSectorBytes);
  FsPageCache::PutSector(sector, scratch, stamp);
  iPageM = sector;
  return 0;
}

ZelStatus FsBuffer::ClearPage(uint32_t sector) {
  if (iPageM == sector) return 0;
  ZelStatus err = Flush();
  if (err) return err;
  fVerifiedM = 0;
  memset(pDataM, 0, kFsSectorBytes);
  iPageM = sector;
  fDirtyM = 1;
  return 0;
}

void FsBuffer::Dirty() {
  FsAssertText(iPageM != kFsNoPage, "iPageM != ((unsigned int) (-1))");
  fDirtyM = 1;
  fVerifiedM = 0;
}

ZelStatus FsBuffer::Flush() {
  if (!fDirtyM) return 0;
  FsAssertText(iPageM != kFsNoPage, "iPageM != ((unsigned int) (-1))");
  ZelStatus err = 0;
  if (nKindM == BUFFER_NORMAL) {
    err = PageWrite(iPageM, pDataM, kFsSectorBytes);
  } else if (nKindM == BUFFER_MIRRORED) {
    FsIovec vector[2] = {{pDataM, kFsSectorBytes}, {pDataM, kFsSectorBytes}};
    err = PageWritev(iPageM, 2, vector, 2);
  } else {
    FsAssertText(false, "false");
  }
  fDirtyM = 0;
  if (err) MfsLog("FsBuffer::Flush got error 0x%x on page %ld\n", static_cast<unsigned>(err),
                  static_cast<long>(iPageM));
  return err;
}

ZelStatus FsBuffer::MegaFlush() {
  if (!fDirtyM) return 0;
  if (nKindM != BUFFER_NORMAL) return Flush();
  FsBuffer* run[kFsMaxMergedFlush];
  int32_t n = 1;
  run[0] = this;
  while (n < kFsMaxMergedFlush) {
    FsBuffer* next = run[n - 1]->pNextM;
    if (!next || next->nKindM != BUFFER_NORMAL || next->iPageM != run[n - 1]->iPageM + 1) break;
    run[n++] = next;
  }
  FsBufferCache* cache = pCacheM;
  if (n == 1) {
    if (cache) cache->nSingleFlushesM++;
    return Flush();
  }
  if (cache) {
    cache->nMergedFlushesM++;
    cache->nMergedSectorsM += n;
  }
  FsIovec vector[kFsMaxMergedFlush];
  for (int32_t i = 0; i < n; i++) vector[i] = FsIovec{run[i]->pDataM, kFsSectorBytes};
  ZelStatus err = PageWritev(iPageM, static_cast<uint32_t>(n), vector, n);
  if (err) {
    MfsLog("FsBuffer::MegaFlush got error 0x%x\n", static_cast<unsigned>(err));
    return err;
  }
  for (int32_t i = 0; i < n; i++) run[i]->fDirtyM = 0;
  return 0;
}

void FsBuffer::Release() {
  FsBufferCache* cache = pCacheM ? pCacheM : FsTheBufferCache();
  if (fCachedM)
    cache->ReleaseBuffer(this);
  else
    cache->FreeBuffer(this);
}

// --- FsBufferList ---

FsBufferList::~FsBufferList() { FsAssertText(!pHeadM && !pTailM, "!head && !tail"); }

void FsBufferList::InsertHead(FsBuffer* node) {
  FsAssertText(node && !node->pOwnerM, "node && !node->owner");
  node->pPrevM = nullptr;
  node->pNextM = pHeadM;
  if (pHeadM)
    pHeadM->pPrevM = node;
  else
    pTailM = node;
  pHeadM = node;
  node->pOwnerM = this;
  nCountM++;
}

void FsBufferList::InsertTail(FsBuffer* node) {
  FsAssertText(node && !node->pOwnerM, "node && !node->owner");
  node->pNextM = nullptr;
  node->pPrevM = pTailM;
  if (pTailM)
    pTailM->pNextM = node;
  else
    pHeadM = node;
  pTailM = node;
  node->pOwnerM = this;
  nCountM++;
}

void FsBufferList::Unlink(FsBuffer* node) {
  FsAssertText(node && node->pOwnerM == this, "node && node->owner == this");
  if (node->pPrevM)
    node->pPrevM->pNextM = node->pNextM;
  else
    pHeadM = node->pNextM;
  if (node->pNextM)
    node->pNextM->pPrevM = node->pPrevM;
  else
    pTailM = node->pPrevM;
  node->pPrevM = nullptr;
  node->pNextM = nullptr;
  node->pOwnerM = nullptr;
  nCountM--;
}

ZelStatus FsBufferList::FlushMembers(bool all) {
  bool flushed = false;
  while (FsBuffer* head = pHeadM) {
    if (head->IsDirty()) {
      if (flushed && !all) return 0;
      ZelStatus err = head->MegaFlush();
      if (err) {
        MfsLog("FsBufferList saw error 0x%X while flushing buffers", static_cast<unsigned>(err));
        return err;
      }
      flushed = true;
    }
    FsAssertText(!head->IsDirty(), "!head->IsDirty()");
    Unlink(head);
    head->Release();
  }
  return 0;
}

// --- FsBufferCache ---

void FsBufferCache::Init() {
  nLockM = 0;
  pSemaM = new (FsHeap()) ZelSema(0);
  for (FsBufferList& bucket : aBucketsM) bucket = FsBufferList();
  freeListM = FsBufferList();
  pLiveM = nullptr;
  nCreatedM = 0;
  nGivenBackM = 0;
  nRotorM = 0;
  nLookupsM = 0;
  nHitsM = 0;
  nFreeWaitsM = 0;
  nBusyWaitsM = 0;
  nSingleFlushesM = 0;
  nMergedFlushesM = 0;
  nMergedSectorsM = 0;
}

FsBuffer* FsBufferCache::MakeBuffer(int32_t holder) {
  // Both blocks softly: a heap short of room answers none, never ends the
  // process.
  void* memory = FsAlloc(sizeof(FsBuffer));
  if (!memory) return nullptr;
  FsBuffer* buffer = ::new (memory) FsBuffer();
  buffer->pDataM = static_cast<uint8_t*>(FsAlloc(kFsSectorBytes));
  if (!buffer->pDataM) {
    delete buffer;
    return nullptr;
  }
  buffer->fCachedM = 1;
  buffer->pCacheM = this;
  buffer->nHolderM = holder;
  ZelSpinLock::Lock(&nLockM);
  buffer->pLiveNextM = pLiveM;
  if (pLiveM) pLiveM->pLivePrevM = buffer;
  pLiveM = buffer;
  ZelAtomicAdd(&nCreatedM, 1);
  ZelSpinLock::Unlock(&nLockM);
  return buffer;
}

void FsBufferCache::UnchainLocked(FsBuffer* buffer) {
  if (buffer->pLivePrevM)
    buffer->pLivePrevM->pLiveNextM = buffer->pLiveNextM;
  else
    pLiveM = buffer->pLiveNextM;
  if (buffer->pLiveNextM) buffer->pLiveNextM->pLivePrevM = buffer->pLivePrevM;
  buffer->pLivePrevM = buffer->pLiveNextM = nullptr;
}

bool FsBufferCache::HeldByOtherLocked(int32_t me) const {
  for (const FsBuffer* b = pLiveM; b; b = b->pLiveNextM)
    if (b->fCachedM && b->nHolderM != 0 && b->nHolderM != me) return true;
  return false;
}

// REQUIRES: off the chain of live buffers (UnchainLocked), so no waiter
// counts it any more.
// Any program of the volume may have made the buffer: its virtual-table
// pointer is that program's, so it is destroyed and freed without a call
// through it.
ZEL_FOREIGN_OBJECTS void FsBufferCache::DestroyBuffer(FsBuffer* buffer) {
  FsFree(buffer->pDataM);
  buffer->pDataM = nullptr;
  buffer->FsBuffer::~FsBuffer();
  FsFree(buffer);
  // A counter, so an atomic add does what the id lock did without taking a
  // sleeping lock under the cache spin lock.
  ZelAtomicAdd(&nGivenBackM, 1);
}

// Every process waiting now re-examines: waiters for a busy sector and for
// a free buffer share the semaphore, so waking only one could wake the
// wrong kind and leave the right one asleep.
void FsBufferCache::WakeWaiters() {
  // Called with the cache lock held, which every waiter let go only after
  // lowering the count (nothing posts it above zero): at zero none waits,
  // and the semaphore's own lock is not needed to know it.
  if (pSemaM->Count() >= 0) return;
  for (int32_t n = pSemaM->Waiters(); n > 0; n--) pSemaM->UpIfWaiting();
}

FsBuffer* FsBufferCache::TakeIdleLocked() {
  for (int32_t i = 0; i < kFsBufferBuckets; i++) {
    FsBufferList& bucket = aBucketsM[nRotorM];
    nRotorM = (nRotorM + 1) % kFsBufferBuckets;
    for (FsBuffer* b = bucket.pTailM; b; b = b->pPrevM) {
      if (b->fBusyM) continue;
      bucket.Unlink(b);
      return b;
    }
  }
  return nullptr;
}

FsBuffer* FsBufferCache::GetFreeBuffer(bool noWait) { return TakeFreeBuffer(noWait, ThisHolder()); }

FsBuffer* FsBufferCache::TakeFreeBuffer(bool noWait, int32_t me) {
  bool waited = false;
  for (;;) {
    ZelSpinLock::Lock(&nLockM);
    if (FsBuffer* b = freeListM.pTailM) {
      freeListM.Unlink(b);
      // Cached until a user makes it private, so a waiter counts it as
      // held from here on.
      b->fCachedM = 1;
      b->nHolderM = me;
      ZelSpinLock::Unlock(&nLockM);
      return b;
    }
    ZelSpinLock::Unlock(&nLockM);

    uint32_t room = FsHeapFreeBytes();
    if (room > kFsCacheGrowRoom || (waited && room > kFsBufferWaitRoom)) {
      if (FsBuffer* b = MakeBuffer(me)) return b;
    }

    ZelSpinLock::Lock(&nLockM);
    if (FsBuffer* b = TakeIdleLocked()) {
      b->iPageM = kFsNoPage;
      b->nHolderM = me;
      ZelSpinLock::Unlock(&nLockM);
      return b;
    }
    // Nobody will ever release a buffer when none exists, nor, for a caller
    // that would wait, when nobody but the caller holds a cached one: the
    // logs give their private pages back only when they move on (a commit
    // writing its nodes while directory pages fill the heap). Make one
    // while the heap can give the bytes at all, else answer none (callers
    // answer errFsNoMemory and may retry).
    if (Live() == 0 || (!noWait && !HeldByOtherLocked(me))) {
      ZelSpinLock::Unlock(&nLockM);
      return MakeBuffer(me);
    }
    if (noWait) {
      ZelSpinLock::Unlock(&nLockM);
      return nullptr;
    }
    nFreeWaitsM++;
    pSemaM->WaitUnlocking(&nLockM, nullptr);
    waited = true;
  }
}

ZelStatus FsBufferCache::SearchOrMakeBuffer(uint32_t sector, FsBuffer** out) {
  *out = nullptr;
  nLookupsM++;
  const int32_t me = ThisHolder();
  FsBufferList& bucket = aBucketsM[Bucket(sector)];
  // The buffer a miss reads into: a hit takes none, and a miss takes the
  // free list's, or with the heap too short to grow an idle one, in the same
  // hold of the lock. Only otherwise is it taken with the lock let go (made,
  // or waited for), and the sector is then looked for again.
  FsBuffer* scratch = nullptr;
  ZelSpinLock::Lock(&nLockM);
  for (;;) {
    FsBuffer* found = bucket.pHeadM;
    while (found && found->iPageM != sector) found = found->pNextM;
    if (!found && !scratch) {
      FsBuffer* b = freeListM.pTailM;
      if (b) {
        freeListM.Unlink(b);
      } else if (FsHeapFreeBytes() <= kFsCacheGrowRoom && (b = TakeIdleLocked())) {
        b->iPageM = kFsNoPage;
      }
      if (b) {
        b->fCachedM = 1;
        b->nHolderM = me;
        scratch = b;
      } else {
        ZelSpinLock::Unlock(&nLockM);
        scratch = TakeFreeBuffer(false, me);
        // The heap is short and nobody else holds a buffer to give back.
        if (!scratch) return errFsNoMemory;
        ZelSpinLock::Lock(&nLockM);
        continue;
      }
    }
    if (!found) {
      // It names the sector while it is read, so a second looker waits for
      // it instead of making another buffer for the same sector.
      scratch->fCachedM = 1;
      scratch->fBusyM = 1;
      scratch->iPageM = sector;
      bucket.InsertHead(scratch);
      ZelSpinLock::Unlock(&nLockM);
      ZelStatus err = scratch->Load(sector, true);
      if (!err) {
        *out = scratch;
        return 0;
      }
      ZelLog(0, 3, "FsVolume", "Error %d reading buffer page %ld", static_cast<int>(err),
             static_cast<long>(sector));
      ZelSpinLock::Lock(&nLockM);
      bucket.Unlink(scratch);
      UnchainLocked(scratch);
      // Others may have seen the sector busy while it was being read.
      WakeWaiters();
      ZelSpinLock::Unlock(&nLockM);
      DestroyBuffer(scratch);
      return err;
    }
    if (found->fBusyM) {
      nBusyWaitsM++;
      pSemaM->WaitUnlocking(&nLockM, nullptr);
      ZelSpinLock::Lock(&nLockM);
      continue;
    }
    nHitsM++;
    found->fBusyM = 1;
    found->nHolderM = me;
    bucket.Unlink(found);
    bucket.InsertHead(found);
    if (scratch) {
      scratch->iPageM = kFsNoPage;
      scratch->nHolderM = 0;
      freeListM.InsertTail(scratch);
      WakeWaiters();  // the spare may be what a waiter for a free buffer needs
    }
    ZelSpinLock::Unlock(&nLockM);
    *out = found;
    return 0;
  }
}

void FsBufferCache::ReleaseBuffer(FsBuffer* theBuffer) {
  FsAssertText(!theBuffer->IsDirty(), "!theBuffer->IsDirty()");
  ZelSpinLock::Lock(&nLockM);
  theBuffer->fBusyM = 0;
  theBuffer->nHolderM = 0;
  FsBufferList* bucket = &aBucketsM[Bucket(theBuffer->iPageM)];
  if (theBuffer->pOwnerM && theBuffer->pOwnerM != bucket) {
    FsBufferList* owner = theBuffer->pOwnerM;
    ZelSpinLock::Unlock(&nLockM);
    MfsLog("FsVolume::ReleaseBuffer - buffer at 0x%p\n", static_cast<void*>(theBuffer));
    MfsLog(" IPage = %ld, bucket = %ld\n", static_cast<long>(theBuffer->iPageM),
           static_cast<long>(Bucket(theBuffer->iPageM)));
    MfsLog(" Owner should be 0x%p, is 0x%p\n", static_cast<void*>(bucket),
           static_cast<void*>(owner));
    ZelRtAssert(false, "ReleaseBuffer");
  }
  if (!theBuffer->pOwnerM) bucket->InsertTail(theBuffer);
  WakeWaiters();
  ZelSpinLock::Unlock(&nLockM);
}

void FsBufferCache::FreeBuffer(FsBuffer* theBuffer) {
  FsAssertText(!theBuffer->Next() && !theBuffer->Prev() && !theBuffer->Owner(),
               "!theBuffer->Next() && !theBuffer->Prev()");
  FsAssertText(!theBuffer->IsDirty(), "!theBuffer->IsDirty()");
  ZelSpinLock::Lock(&nLockM);
  theBuffer->iPageM = kFsNoPage;
  theBuffer->fBusyM = 0;
  theBuffer->nHolderM = 0;
  freeListM.InsertTail(theBuffer);
  WakeWaiters();
  ZelSpinLock::Unlock(&nLockM);
}

bool FsBufferCache::HasIdleBuffer() {
  ZelSpinLock::Lock(&nLockM);
  bool idle = freeListM.pHeadM != nullptr;
  for (int32_t i = 0; i < kFsBufferBuckets && !idle; i++)
    for (FsBuffer* b = aBucketsM[i].pHeadM; b && !idle; b = b->pNextM) idle = !b->fBusyM;
  ZelSpinLock::Unlock(&nLockM);
  return idle;
}

bool FsBufferCache::ScavengeBuffers() {
  ZelSpinLock::Lock(&nLockM);
  FsBuffer* b = freeListM.pHeadM;
  if (b)
    freeListM.Unlink(b);
  else
    b = TakeIdleLocked();
  if (b) UnchainLocked(b);
  ZelSpinLock::Unlock(&nLockM);
  if (!b) return false;
  DestroyBuffer(b);
  return true;
}

void FsBufferCache::FreeMemory() {
  while (FsHeapFreeBytes() <= kFsBufferWaitRoom) {
    if (!ScavengeBuffers()) break;
  }
}

/*
 * Prepares the record cache's slots and gives back what they own. Init must run first, since
 * SetupInt reads the state and Release reads the pointers it sets. SetupInt fills slots from the
 * process's contiguous region, then from the pool, and marks the cache running last.
 */
#include "media/clips/zelrecordcache.h"

#include <cstring>

#include "media/clips/momglobals.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"

void ZelRecordCache::Init() {
  pPoolM = nullptr;
  nSlotsM = 0;
  nStateM = kNotStarted;
  for (ZelRecordSlot& s : aSlotsM) {
    s.pChunkM = nullptr;
    s.nStateM = ZelRecordSlot::kFree;
    s.nStreamM = 0;
    s.nRecordM = 0;
    s.nFromPoolM = 0;
    s.nLockM = 0;
    s.pSemaM = nullptr;
    s.nSpareM = 0;
    s.dueM = ZelTime();
    s.lastUseM = ZelTime();
  }
  for (ZelRateWindow& w : aWindowsM) {
    // Clears the whole window, then assigns the time again so that it holds a properly built value
    // and not raw zero bytes.
    memset(static_cast<void*>(&w), 0, sizeof w);
    w.timeM = ZelTime();
    w.nFreeM = 1;
  }
  nRotatingStartM = 0;
  nStandaloneM = 0;
}

int32_t ZelRecordCache::SetupInt(ZelMempool* pool, int32_t n, int32_t mode) {
  if (nStateM == kRunning) {
    ZelRtAssert(n == nSlotsM, "SetupInt");
    return 0;
  }
  pPoolM = pool;
  ZelRtAssert(n >= 2 && n <= kSlots, "SetupInt");
  nSlotsM = n;

  int32_t carved = 0;
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  int32_t size = globals ? globals->GetContiguousRegionSize() : 0;
  // A region smaller than one chunk is left untaken.
  if (size > 0x1FFFF) {
    if (auto* start = static_cast<uint8_t*>(globals->TakeContiguousRegion(size))) {
      // With 0x70000 bytes the fourth chunk would end at 0x80000, so carving stops at three.
      for (; carved < n && uint64_t(carved + 1) * kChunkBytes <= uint64_t(size); carved++) {
        ZelSpinGuard guard(&aSlotsM[carved].nLockM);
        aSlotsM[carved].pChunkM = start + size_t(carved) * kChunkBytes;
        aSlotsM[carved].nFromPoolM = 0;
      }
    }
  }
  for (int32_t i = carved; i < n; i++) {
    void* chunk = pool->GetChunk(kChunkBytes, kOwnerMom);
    ZelRtAssert(chunk != nullptr, "SetupInt");
    ZelSpinGuard guard(&aSlotsM[i].nLockM);
    aSlotsM[i].pChunkM = static_cast<uint8_t*>(chunk);
    aSlotsM[i].nFromPoolM = 1;
  }
  for (int32_t i = 0; i < n; i++) {
    ZelSema* sema = static_cast<ZelSema*>(ZelSeed::RefSeed(new (pool) ZelSema(1)));
    ZelSpinGuard guard(&aSlotsM[i].nLockM);
    aSlotsM[i].pSemaM = sema;
  }
  nStandaloneM = mode;
  nStateM = kRunning;
  return 0;
}

void ZelRecordCache::Release() {
  for (ZelRecordSlot& s : aSlotsM) {
    ZelSeed::UnrefSeed(s.pSemaM);
    s.pSemaM = nullptr;
    // Chunks carved from the region are not the pool's to take back.
    if (s.pChunkM && s.nFromPoolM && pPoolM) pPoolM->ReturnChunk(s.pChunkM);
    s.pChunkM = nullptr;
  }
}

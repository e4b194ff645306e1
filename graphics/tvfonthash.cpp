// Buckets are arrays of entry slots that double when full; an empty slot is
// null. The table is small and lives in the shared pool with its entries.
#include "graphics/tvfonthash.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"

// Stores entry pointers in buckets picked by hash modulo the bucket count, and links elements into
// lists through pointers they carry themselves. The bucket arrays start zeroed, so a bucket owns
// no slots until Grow gives it one. Find and Insert compare through the key, which need not be the
// entry stored. The only lock taken is the word passed to Grow; callers serialise everything else.
TvHashTable::TvHashTable(int32_t buckets, int32_t owner) : ZelSeed(owner) {
  nBucketsM = static_cast<uint16_t>(buckets);
  pSlotsM = static_cast<TvHashKey***>(Pool()->AllocZero(sizeof(TvHashKey**) * nBucketsM, owner));
  pCountsM = static_cast<uint16_t*>(Pool()->AllocZero(sizeof(uint16_t) * nBucketsM, owner));
}

TvHashTable::~TvHashTable() {
  for (int32_t b = 0; b < nBucketsM; b++)
    if (pSlotsM[b]) Pool()->Free(pSlotsM[b]);
  Pool()->Free(pSlotsM);
  Pool()->Free(pCountsM);
}

TvHashKey* TvHashTable::Find(const TvHashKey* key) const {
  uint32_t b = key->Hash() % nBucketsM;
  for (int32_t i = 0; i < pCountsM[b]; i++)
    if (TvHashKey* e = pSlotsM[b][i]; e && key->Equal(e)) return e;
  return nullptr;
}

int32_t TvHashTable::Insert(const TvHashKey* key, TvHashKey* entry, bool forbidGrowth) {
  uint32_t b = key->Hash() % nBucketsM;
  for (int32_t i = 0; i < pCountsM[b]; i++) {
    TvHashKey*& slot = pSlotsM[b][i];
    // An empty slot wins even when an equal entry sits further on, so a caller that wants no
    // duplicates runs Find first under the same lock.
    if (slot && !key->Equal(slot)) continue;
    if (slot) slot->Release();
    slot = entry;
    return 0;
  }
  if (forbidGrowth) return kFull;
  // The old count is the index of the first new slot: a full bucket of 4 grows to 8 and the entry
  // goes into slot 4.
  int32_t first = pCountsM[b];
  Grow(key);
  if (pCountsM[b] <= first) return kFull;
  pSlotsM[b][first] = entry;
  return 0;
}

void TvHashTable::Grow(const TvHashKey* key, volatile int32_t* lockWord) {
  uint32_t b = key->Hash() % nBucketsM;
  uint16_t seen = pCountsM[b];
  if (seen >= 0x8000) return;  // a 16-bit count doubles no further
  uint16_t grown = seen ? static_cast<uint16_t>(seen * 2) : 1;
  auto* slots = static_cast<TvHashKey**>(Pool()->AllocZero(sizeof(TvHashKey*) * grown, kOwnerFont));
  TvHashKey** old = nullptr;
  {
    if (lockWord) ZelSpinLock::Lock(lockWord);
    // The count was read without the lock, so it is compared again: a different value means the
    // new array has the wrong size.
    if (pCountsM[b] == seen) {
      if (seen) memcpy(slots, pSlotsM[b], sizeof(TvHashKey*) * seen);
      old = pSlotsM[b];
      pSlotsM[b] = slots;
      pCountsM[b] = grown;
      slots = nullptr;
    }
    if (lockWord) ZelSpinLock::Unlock(lockWord);
  }
  // Someone else grew it meanwhile: ours goes.
  if (slots) Pool()->Free(slots);
  if (old) Pool()->Free(old);
}

void TvHashTable::Remove(const TvHashKey* entry, uint32_t hash) {
  uint32_t b = hash % nBucketsM;
  for (int32_t i = 0; i < pCountsM[b]; i++)
    if (pSlotsM[b][i] == entry) {
      // Leaves a hole that Find skips and Insert refills; the entry itself is neither released nor
      // freed.
      pSlotsM[b][i] = nullptr;
      return;
    }
}

void TvHashTable::ReleaseAll(void (*fn)(TvHashKey* entry)) {
  for (int32_t b = 0; b < nBucketsM; b++) {
    for (int32_t i = 0; i < pCountsM[b]; i++)
      if (pSlotsM[b][i]) fn(pSlotsM[b][i]);
    if (pSlotsM[b]) Pool()->Free(pSlotsM[b]);
    pSlotsM[b] = nullptr;
    pCountsM[b] = 0;
  }
}

void TvHashTable::ForEach(void (*fn)(TvHashKey* entry, void* context), void* context) const {
  for (int32_t b = 0; b < nBucketsM; b++)
    for (int32_t i = 0; i < pCountsM[b]; i++)
      if (pSlotsM[b][i]) fn(pSlotsM[b][i], context);
}

void TvList::Push(TvLinkable* e) {
  e->pTowardHeadM = nullptr;
  e->pTowardTailM = pHeadM;
  if (pHeadM) pHeadM->pTowardHeadM = e;
  pHeadM = e;
  if (!pTailM) pTailM = e;
}

// An element with no neighbour toward the head is taken for the head itself, so unlinking one that
// is on no list would clear both ends of this list.
void TvList::Unlink(TvLinkable* e) {
  if (e->pTowardHeadM) e->pTowardHeadM->pTowardTailM = e->pTowardTailM;
  else pHeadM = e->pTowardTailM;
  if (e->pTowardTailM) e->pTowardTailM->pTowardHeadM = e->pTowardHeadM;
  else pTailM = e->pTowardHeadM;
  e->pTowardHeadM = e->pTowardTailM = nullptr;
}

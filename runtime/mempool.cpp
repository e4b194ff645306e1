// The pool allocator: a heap of small blocks growing up from the bottom of
// the arena and page-granular chunks growing down from its top.
#include "runtime/mempool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/mempool_internal.h"
#include "runtime/poolregistry.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zelthread.h"

using I = ZelMempoolInternals;

// ---------------------------------------------------------------------------
// The process's table of attached pools, for finding a pool by address.
namespace {

// One pool's address range, end exclusive. begin is the address of the pool object itself, which
// sits at the bottom of its region.
struct Attached {
  char* begin;
  char* end;
  ZelMempool* pool;
};
constexpr int32_t kMaxAttached = 64;
Attached aAttachedG[kMaxAttached];
int32_t nAttachedG = 0;  // entries in use are [0, nAttachedG)
volatile int32_t nAttachedLockG = 0;

// Recording a pool that is already listed only refreshes its end. A new entry is filled in
// completely before the count is raised with release order, because FromAddress scans without the
// lock and must not count an entry that is half written. A 65th pool fails the assertion.
void Record(ZelMempool* pool, uint32_t size) {
  ZelSpinGuard guard(&nAttachedLockG);
  char* begin = reinterpret_cast<char*>(pool);
  int32_t n = __atomic_load_n(&nAttachedG, __ATOMIC_RELAXED);
  for (int32_t i = 0; i < n; i++) {
    if (aAttachedG[i].pool == pool) {
      __atomic_store_n(&aAttachedG[i].end, begin + size, __ATOMIC_RELEASE);
      return;
    }
  }
  ZelRtAssert(n < kMaxAttached, "Attach");
  aAttachedG[n].begin = begin;
  aAttachedG[n].end = begin + size;
  aAttachedG[n].pool = pool;
  __atomic_store_n(&nAttachedG, n + 1, __ATOMIC_RELEASE);
}

int32_t SaneOwner(int32_t owner) {
  // Owner 0 would make a used block look free, and the statistics have 40
  // slots, so anything else is charged to "unknown".
  return owner >= 1 && owner < ZelMempool::kOwners ? owner : kOwnerUnknown;
}

// Held for one allocation or free: a process that meets it (a query freed
// on the task manager while the screen's process allocates the next) spins
// and yields rather than sleeping 5 ms.
void LockPool(ZelMempool* p) { ZelSpinLock::LockYielding(p->LockWord()); }
void UnlockPool(ZelMempool* p) { ZelSpinLock::Unlock(p->LockWord()); }

// Adds to a running figure and lifts its high-water mark with it. The mark never falls here: going
// from 5 to 8 and back to 3 leaves it at 8.
void Raise(uint32_t* stats, int32_t word, int32_t hw, uint32_t by) {
  stats[word] += by;
  if (stats[word] > stats[hw]) stats[hw] = stats[word];
}

// Adds one block to the pool's totals and to its owner's. payload is the block size without its
// header. Blocks of kOwnerUnassigned are not counted at all, so Uncharge has to skip the same
// owner or the unsigned counters would wrap below zero.
void Charge(uint32_t* st, uint32_t payload, int32_t owner) {
  if (owner == kOwnerUnassigned) return;
  Raise(st, kStatBlocks, kStatMaxBlocks, 1);
  Raise(st, kStatBytes, kStatMaxBytes, payload);
  Raise(st, kStatOwnerBlocks + owner, kStatOwnerMaxBlocks + owner, 1);
  Raise(st, kStatOwnerBytes + owner, kStatOwnerMaxBytes + owner, payload);
}

void Uncharge(uint32_t* st, uint32_t payload, int32_t owner) {
  if (owner == kOwnerUnassigned || owner == kOwnerFree) return;
  st[kStatBlocks] -= 1;
  st[kStatBytes] -= payload;
  st[kStatOwnerBlocks + owner] -= 1;
  st[kStatOwnerBytes + owner] -= payload;
}

// Unlike Charge, this exempts no owner, and UnchargeChunk likewise subtracts for whatever owner
// the chunk descriptor holds.
void ChargeChunk(uint32_t* st, uint32_t size, int32_t owner) {
  Raise(st, kStatChunks, kStatMaxChunks, 1);
  Raise(st, kStatChunkBytes, kStatMaxChunkBytes, size);
  Raise(st, kStatOwnerChunks + owner, kStatOwnerMaxChunks + owner, 1);
  Raise(st, kStatOwnerChunkBytes + owner, kStatOwnerMaxChunkBytes + owner, size);
}

void UnchargeChunk(uint32_t* st, uint32_t size, int32_t owner) {
  st[kStatChunks] -= 1;
  st[kStatChunkBytes] -= size;
  st[kStatOwnerChunks + owner] -= 1;
  st[kStatOwnerChunkBytes + owner] -= size;
}

// Takes a free block off its list. For the first block of a list the head is found from the
// block's current size, so this must run before that size changes; FreeLocked and GrowInPlace both
// unlink before they merge.
void Unlink(ZelMempool* p, ZelBlock* b) {
  ZelBlock* prev = I::FromLink(p, b->prevLink);
  ZelBlock* next = I::FromLink(p, b->nextLink);
  if (prev)
    prev->nextLink = b->nextLink;
  else
    I::Heads(p)[ZelSizeClass(b->Size())] = next;
  if (next) next->prevLink = b->prevLink;
}

// Puts a block at the front of the list for its size, which must be final by now. A prevLink of 0
// marks the first block, and Unlink relies on that to know when the list head must change.
void Push(ZelMempool* p, ZelBlock* b) {
  ZelBlock** head = &I::Heads(p)[ZelSizeClass(b->Size())];
  b->prevLink = 0;
  b->nextLink = I::ToLink(p, *head);
  if (*head) (*head)->prevLink = I::ToLink(p, b);
  *head = b;
}

// Cuts b to size s when more than 16 bytes would be left; the rest goes free.
void Split(ZelMempool* p, ZelBlock* b, uint32_t s) {
  uint32_t size = b->Size();
  // A small remainder stays with b, so a block can be larger than was asked for. Cutting 64 to 40
  // frees the 24 left over; cutting 64 to 48 would leave only 16, and b keeps all 64.
  if (size - s <= kMinBlock) return;
  ZelBlock* rest = reinterpret_cast<ZelBlock*>(reinterpret_cast<char*>(b) + s);
  rest->head = size - s;
  rest->prev = s;
  // The block above records the size of its lower neighbour, which is now rest and not b. Without
  // this update a later free of that block would look for its neighbour at the wrong address.
  // FreeLocked merges on both sides, so the block above is in use and rest needs no merging.
  rest->Above()->prev = size - s;
  b->head = (b->head & ~kSizeMask) | s;
  Push(p, rest);
}

const char* const kOwnerNamesG[32] = {
    "free",      "unassigned", "unknown",     "zel",         "file",      "directory",
    "database",  "mom",        "tcl",         "executive",   "font",      "osd",
    "distobj",   "mcp",        "dbgc",        "qelo",        "apg",       "zelevent",
    "idl",       "scheduler",  "recorder",    "prioritizer", "dmDefault", "dm2dgl",
    "dmTransient", "dmStrdup", "dmContentUi", "dmCache",     "dmSom",     "dmSomStrings",
    "xxx",       "avalutil"};

}  // namespace

// ---------------------------------------------------------------------------
// Making and finding pools.

ZelMempool* ZelMempool::FromAddress(const void* address) {
  // Returns the attached pool whose range holds the address, or null when none does. It takes no
  // lock: the acquire loads pair with the release stores in Record and Forget, and an entry with a
  // null pool is one that Forget is replacing, so it is passed over.
  const char* a = static_cast<const char*>(address);
  int32_t n = __atomic_load_n(&nAttachedG, __ATOMIC_ACQUIRE);
  for (int32_t i = 0; i < n; i++) {
    const Attached& e = aAttachedG[i];
    ZelMempool* pool = __atomic_load_n(&e.pool, __ATOMIC_ACQUIRE);
    if (pool && a >= e.begin && a < __atomic_load_n(&e.end, __ATOMIC_ACQUIRE)) return pool;
  }
  return nullptr;
}

// Builds a new pool in the region, with the ZelMempool object at its start. Earlier contents are
// lost; a region that already holds a pool goes through Adopt instead. The name is cut to fit, and
// the memset keeps it terminated.
ZelMempool* ZelMempool::Format(void* region, uint32_t size, const char* name) {
  ZelMempool* pool = static_cast<ZelMempool*>(region);
  memset(pool->aNameM, 0, sizeof(pool->aNameM));
  if (name) strncpy(pool->aNameM, name, sizeof(pool->aNameM) - 1);
  pool->InitArena(size);
  return pool;
}

// Only enters the pool in this process's table and leaves its contents alone. The region must
// already have been through InitArena, which writes the magic number checked here.
ZelMempool* ZelMempool::Adopt(void* region, uint32_t size) {
  ZelMempool* pool = static_cast<ZelMempool*>(region);
  ZelRtAssert(pool->nMagicM == kMagic, "Attach");
  Record(pool, size);
  return pool;
}

// Removes a pool from the table by moving the last entry into the gap: with three entries,
// forgetting entry 0 copies entry 2 there and lowers the count to 2. The pool's memory is not
// touched, and an unlisted pool is ignored.
void ZelMempool::Forget(ZelMempool* pool) {
  ZelSpinGuard guard(&nAttachedLockG);
  int32_t n = nAttachedG;
  for (int32_t i = 0; i < n; i++) {
    if (aAttachedG[i].pool != pool) continue;
    // Readers scan without the lock: clear the entry before moving the last
    // one into its place.
    __atomic_store_n(&aAttachedG[i].pool, static_cast<ZelMempool*>(nullptr), __ATOMIC_RELEASE);
    if (i != n - 1) {
      aAttachedG[i].begin = aAttachedG[n - 1].begin;
      aAttachedG[i].end = aAttachedG[n - 1].end;
      __atomic_store_n(&aAttachedG[i].pool, aAttachedG[n - 1].pool, __ATOMIC_RELEASE);
    }
    __atomic_store_n(&nAttachedG, n - 1, __ATOMIC_RELEASE);
    return;
  }
}

// Lays out an empty arena, then allocates the pool's own service objects from it. The lock, free
// lists, statistics and both end blocks must be ready before the first of those allocations.
void ZelMempool::InitArena(uint32_t size) {
  ZelRtAssert((reinterpret_cast<uintptr_t>(this) & (kBlockAlign - 1)) == 0, "InitArena");
  ZelRtAssert((size & 3) == 0, "InitArena");
  // Block sizes are 24-bit fields.
  ZelRtAssert(size <= kSizeMask, "InitArena");
  size &= ~(kBlockAlign - 1);
  // The heap starts at the first aligned address past the pool object.
  uintptr_t arena = (reinterpret_cast<uintptr_t>(this) + sizeof(ZelMempool) + kBlockAlign - 1) &
                    ~static_cast<uintptr_t>(kBlockAlign - 1);
  ZelRtAssert(arena + 2 * kHeaderBytes + 1024 + 2 * 512 <= reinterpret_cast<uintptr_t>(this) + size,
              "InitArena");

  nSizeM = size;
  for (int32_t i = 0; i < 8; i++) snprintf(aLocalNamesM[i], sizeof(aLocalNamesM[i]), "local%d", i);
  memset(aStatsM, 0, sizeof(aStatsM));
  memset(aFreeHeadsM, 0, sizeof(aFreeHeadsM));
  pStatsM = aStatsM;
  pFreeListsM = aFreeHeadsM;
  nReserveM = 512;
  nChunkGranuleM = 512;
  pChunkStartM = reinterpret_cast<char*>(this) + size;
  pChunksM = nullptr;
  nCheckingM = 0;
  pHandlersM = nullptr;
  nLockWordM = 0;
  pLockM = &nLockWordM;
  pQBlocksM = nullptr;
  pMessageQueuesM = nullptr;
  pRegistryM = nullptr;

  // Two header-only blocks bound the heap. They belong to kOwnerZel and so never look free, which
  // stops FreeLocked from merging past either end. The upper one moves up as AllocLocked extends
  // the heap.
  ZelBlock* start = reinterpret_cast<ZelBlock*>(arena);
  start->head = (static_cast<uint32_t>(kOwnerZel) << 24) | kHeaderBytes;
  start->prev = 0;
  ZelBlock* end = start->Above();
  end->head = (static_cast<uint32_t>(kOwnerZel) << 24) | kHeaderBytes;
  end->prev = kHeaderBytes;
  pFirstBlockM = start;
  pEndBlockM = end;
  nMagicM = kMagic;

  Record(this, size);
  pMessageQueuesM = new (this) ZelMessageQueues(kOwnerZel);
  pQBlocksM = new (this) ZelQBlockList(kOwnerZel);
  pRegistryM = new (this) ZelPoolRegistry(kOwnerZel);
  // The figures for an empty pool are taken after the three service objects exist and before
  // SetCache adds its message record.
  aStatsM[kStatEmptyBytes] = aStatsM[kStatBytes];
  aStatsM[kStatEmptyBlocks] = aStatsM[kStatBlocks];
  aStatsM[kStatEmptyChunks] = aStatsM[kStatChunks];
  pMessageQueuesM->SetCache(1);
}

const char* ZelMempool::Name() const { return aNameM; }
uint32_t ZelMempool::Size() const { return nSizeM; }

// Read without the lock, as the allocator's own low-space check always did:
// a snapshot that may be stale as soon as it is read.
uint32_t ZelMempool::FreeBytes() {
  int64_t free = static_cast<int64_t>(pChunkStartM - reinterpret_cast<char*>(pFirstBlockM)) -
                 aStatsM[kStatBytes] - 8 * static_cast<int64_t>(aStatsM[kStatBlocks]);
  return free > 0 ? static_cast<uint32_t>(free) : 0;
}
volatile int32_t* ZelMempool::LockWord() { return pLockM; }
ZelQBlockList* ZelMempool::GetQBlockList() { return pQBlocksM; }
ZelMessageQueues* ZelMempool::GetMessageQueues() { return pMessageQueuesM; }
ZelPoolRegistry* ZelMempool::GetRegistry() { return pRegistryM; }

// ---------------------------------------------------------------------------
// Locked primitives.

ZelBlock* ZelMempoolInternals::AllocLocked(ZelMempool* p, uint32_t s, int32_t owner) {
  uint32_t* st = p->pStatsM;
  st[kStatSearches]++;
  if (p->nCheckingM) InternalCheckPool(p, nullptr);
  ZelBlock* b = nullptr;
  for (int32_t c = ZelSizeClass(s); c < ZelMempool::kFreeLists && !b; c++) {
    for (ZelBlock* e = p->pFreeListsM[c]; e; e = FromLink(p, e->nextLink)) {
      st[kStatExamined]++;
      if (e->Size() >= s) {
        b = e;
        Unlink(p, b);
        break;
      }
    }
  }
  const bool fromList = b != nullptr;
  if (!b) {
    ZelBlock* end = p->pEndBlockM;
    char* untouched = reinterpret_cast<char*>(end) + kHeaderBytes;
    // The end block moves up by s, so its header would end at untouched + s, which must stay below
    // the lowest chunk. With a gap of 64 bytes, s = 56 fits and s = 64 does not.
    if (p->pChunkStartM <= untouched || s >= static_cast<uint32_t>(p->pChunkStartM - untouched))
      return nullptr;
    b = end;
    b->head = s;  // keeps the previous size of the old sentinel
    ZelBlock* newEnd = b->Above();
    newEnd->head = (static_cast<uint32_t>(kOwnerZel) << 24) | kHeaderBytes;
    newEnd->prev = s;
    p->pEndBlockM = newEnd;
  }
  Split(p, b, s);
  Charge(st, b->Size() - kHeaderBytes, owner);
  // Split may have left b larger than s, so both the charge and the header use b's actual size.
  // Writing the owner is what marks the block as used.
  b->head = (static_cast<uint32_t>(owner) << 24) | b->Size();
  // A listed block holds the pattern in every word past its links (the
  // free path and the merges write it, the checks hold it there), so only
  // the links need it; the heap's fresh top and a checking pool get it whole.
  if (fromList && !p->nCheckingM)
    ZelFillDeadBeef(b->Payload(), 8);
  else
    ZelFillDeadBeef(b->Payload(), b->Size() - kHeaderBytes);
  return b;
}

// Frees a block with the pool lock held and merges it with free neighbours on both sides. Freeing
// 48 bytes between free blocks of 32 and 64 makes 80 after the lower merge and 144 after the upper
// one, and the block above then records 144 as its lower neighbour's size.
void ZelMempoolInternals::FreeLocked(ZelMempool* p, void* payload) {
  AssertValidPointerLocked(p, payload, "AssertValidPointer");
  ZelBlock* b = ZelBlock::OfPayload(payload);
  if (p->nCheckingM) InternalCheckPool(p, b);
  // The owner is read from the header here, so this must come before the next line clears it to
  // kOwnerFree.
  Uncharge(p->pStatsM, b->Size() - kHeaderBytes, b->Owner());
  b->head = b->Size();
  ZelFillDeadBeef(b->Payload(), b->Size() - kHeaderBytes);
  ZelBlock* below = b->Below();
  if (below->Owner() == kOwnerFree) {
    Unlink(p, below);
    below->head = below->Size() + b->Size();
    // The absorbed block's header now lies inside the merged block, where the checks expect the
    // fill pattern.
    ZelFillDeadBeef(b, 16);
    b = below;
    b->Above()->prev = b->Size();
  }
  ZelBlock* above = b->Above();
  if (above->Owner() == kOwnerFree) {
    Unlink(p, above);
    b->head = b->Size() + above->Size();
    ZelFillDeadBeef(above, 16);
    b->Above()->prev = b->Size();
  }
  Push(p, b);
}

// Moves a used block to another owner in place. The old owner is uncharged first; charging first
// would count the block twice for a moment and could raise the high-water marks.
void ZelMempool::Relabel(void* payload, int32_t owner) {
  owner = SaneOwner(owner);
  LockPool(this);
  I::AssertValidPointerLocked(this, payload, "ZelSpore");
  ZelBlock* b = ZelBlock::OfPayload(payload);
  uint32_t bytes = b->Size() - kHeaderBytes;
  Uncharge(pStatsM, bytes, b->Owner());
  Charge(pStatsM, bytes, owner);
  b->head = (static_cast<uint32_t>(owner) << 24) | b->Size();
  UnlockPool(this);
}

// ---------------------------------------------------------------------------
// Allocation.

void* ZelMempool::Alloc(uint32_t size, int32_t owner) {
  owner = SaneOwner(owner);
  uint32_t s = ZelBlockSizeFor(size);
  for (;;) {
    ZelBlock* b = nullptr;
    if (s) {
      LockPool(this);
      b = I::AllocLocked(this, s, owner);
      UnlockPool(this);
    }
    if (b) return b->Payload();
    if (!CallOutOfSpaceHandler()) BlockFailure(size);
  }
}

// Clears just the bytes asked for; any slack at the end of the block keeps the fill pattern. Alloc
// does not return null, so the result needs no test.
void* ZelMempool::AllocZero(uint32_t size, int32_t owner) {
  void* p = Alloc(size, owner);
  memset(p, 0, size);
  return p;
}

// The allocation that may fail, returning null where Alloc would stop in BlockFailure. With
// checkLimit set, the owner's blocks, chunks and this request together may reach the limit but not
// pass it: at limit 1000 with 600 in blocks and 300 in chunks, 100 is granted and 101 refused. A
// refusal over the limit does not call the handler.
void* ZelMempool::GetSBlock(uint32_t size, int32_t owner, int32_t checkLimit) {
  owner = SaneOwner(owner);
  uint32_t s = ZelBlockSizeFor(size);
  ZelBlock* b = nullptr;
  for (;;) {
    LockPool(this);
    uint32_t limit = aStatsM[kStatOwnerLimit + owner];
    if (checkLimit && limit &&
        static_cast<uint64_t>(aStatsM[kStatOwnerBytes + owner]) +
                aStatsM[kStatOwnerChunkBytes + owner] + size >
            limit) {
      UnlockPool(this);
      return nullptr;
    }
    b = s ? I::AllocLocked(this, s, owner) : nullptr;
    UnlockPool(this);
    if (b || !CallOutOfSpaceHandler()) break;
  }
  // Success is not enough: a block that leaves less than the reserve free is handed back. That
  // keeps the last bytes for Alloc, which does not test the reserve.
  bool low = FreeBytes() < nReserveM;
  if (!b || low)
    ZelLog(0, priinfo, aNameM, "pool is out of space, requesting %d-byte sBlock for %s",
           static_cast<int32_t>(size), OwnerName(owner));
  if (b && low) {
    Free(b->Payload());
    return nullptr;
  }
  return b ? b->Payload() : nullptr;
}

void* ZelMempool::GetSBlockZero(uint32_t size, int32_t owner, int32_t checkLimit) {
  void* p = GetSBlock(size, owner, checkLimit);
  if (p) memset(p, 0, size);
  return p;
}

void ZelMempool::Free(void* payload) {
  LockPool(this);
  I::FreeLocked(this, payload);
  UnlockPool(this);
}

namespace {
// Grows b to at least s bytes by absorbing the free block above it.
bool GrowInPlace(ZelMempool* p, ZelBlock* b, uint32_t s) {
  if (s == 0) return false;
  if (b->Size() >= s) return true;
  ZelBlock* above = b->Above();
  if (above->Owner() != kOwnerFree || b->Size() + above->Size() < s) return false;
  int32_t owner = b->Owner();
  uint32_t* st = I::Stats(p);
  Uncharge(st, b->Size() - kHeaderBytes, owner);
  // Unlink needs the upper block's size and links, so it must come before the fill below
  // overwrites them.
  Unlink(p, above);
  uint32_t total = b->Size() + above->Size();
  ZelFillDeadBeef(above, 16);
  b->head = (static_cast<uint32_t>(owner) << 24) | total;
  b->Above()->prev = total;
  Split(p, b, s);
  Charge(st, b->Size() - kHeaderBytes, owner);
  return true;
}
}  // namespace

// Grows the block in place or moves it, keeping the owner and the contents up to the smaller of
// the two sizes. The old block is freed only after the copy, and callers must use the returned
// address. Limits are not applied. When space cannot be found the process ends; null is never
// returned.
void* ZelMempool::Realloc(void* payload, uint32_t size) {
  uint32_t s = ZelBlockSizeFor(size);
  for (;;) {
    LockPool(this);
    I::AssertValidPointerLocked(this, payload, "AssertValidPointer");
    ZelBlock* b = ZelBlock::OfPayload(payload);
    bool grown = GrowInPlace(this, b, s);
    int32_t owner = b->Owner();
    uint32_t oldBytes = b->Size() - kHeaderBytes;
    UnlockPool(this);
    if (grown) return payload;
    if (s) {
      void* moved = GetSBlock(size, owner, 0);
      if (moved) {
        memcpy(moved, payload, size < oldBytes ? size : oldBytes);
        Free(payload);
        return moved;
      }
    }
    if (!CallOutOfSpaceHandler()) break;
  }
  ZelLog(0, priinfo, aNameM, "pool is out of space, reallocing %d bytes", static_cast<int32_t>(size));
  ZelLog(0, priinfo, aNameM, "total pool size: %ld bytes", static_cast<long>(nSizeM));
  ZelRtAssert(false, "Realloc");
  exit(1);
}

// ---------------------------------------------------------------------------
// Chunks.

void* ZelMempool::GetChunk(uint32_t size, int32_t owner) {
  ZelRtAssert(size != 0, "GetChunk");
  owner = SaneOwner(owner);
  uint32_t asked = size;
  // Larger than any pool: rounded to the pool's largest size, which fails below.
  if (size > kSizeMask) size = kSizeMask;
  size = (size + nChunkGranuleM - 1) / nChunkGranuleM * nChunkGranuleM;
  LockPool(this);
  for (ZelChunkDesc* d = pChunksM; d; d = d->next) {
    if (d->free && d->size == size) {
      d->free = 0;
      d->owner = owner;
      ChargeChunk(aStatsM, size, owner);
      UnlockPool(this);
      return d->address;
    }
  }
  char* untouched = reinterpret_cast<char*>(pEndBlockM) + kHeaderBytes;
  if (untouched >= pChunkStartM) {
    UnlockPool(this);
    ZelRtAssert(false, "GetChunk");
  }
  // The reserve must remain after the chunk is taken, partly because the descriptor block may have
  // to come from the same gap. The sum is made in 64 bits so it cannot wrap. Running out returns
  // null, without the log and statistics for the file and database owners.
  if (static_cast<uint64_t>(pChunkStartM - untouched) < static_cast<uint64_t>(size) + nReserveM) {
    UnlockPool(this);
    if (owner != kOwnerFile && owner != kOwnerDatabase) {
      ZelLog(0, priinfo, aNameM, "pool is out of space, requesting %d-byte chunk",
             static_cast<int32_t>(asked));
      PrintStatistics();
    }
    return nullptr;
  }
  // The boundary moves down before the descriptor is allocated, so the heap cannot grow into the
  // new chunk. It is put back if the descriptor does not fit.
  pChunkStartM -= size;
  ZelBlock* db = I::AllocLocked(this, ZelBlockSizeFor(sizeof(ZelChunkDesc)), kOwnerZel);
  if (!db) {
    pChunkStartM += size;
    UnlockPool(this);
    BlockFailure(sizeof(ZelChunkDesc));
  }
  ZelChunkDesc* d = static_cast<ZelChunkDesc*>(db->Payload());
  d->address = pChunkStartM;
  d->size = size;
  d->owner = owner;
  d->free = 0;
  // New chunks go to the front, so the list runs from the lowest address upward and its head
  // starts at pChunkStartM. ReturnChunk depends on this order.
  d->next = pChunksM;
  pChunksM = d;
  ChargeChunk(aStatsM, size, owner);
  UnlockPool(this);
  return d->address;
}

// Marks the chunk free, then gives space back to the gap for as long as the lowest chunk is free.
// A free chunk above one in use stays listed for GetChunk to reuse: returning the second-lowest
// only marks it, and returning the lowest later releases both.
void ZelMempool::ReturnChunk(void* chunk) {
  LockPool(this);
  ZelChunkDesc* d = pChunksM;
  while (d && d->address != chunk) d = d->next;
  // A chunk returned twice is not a listed chunk in use either.
  if (!d || d->free) {
    UnlockPool(this);
    ZelRtAssert(false, "ReturnChunk");
  }
  UnchargeChunk(aStatsM, d->size, d->owner);
  d->free = 1;
  d->owner = kOwnerFree;
  while (pChunksM && pChunksM->free) {
    ZelChunkDesc* head = pChunksM;
    // next and size are read before FreeLocked, which overwrites the descriptor with the fill
    // pattern.
    pChunksM = head->next;
    pChunkStartM += head->size;
    I::FreeLocked(this, head);
  }
  UnlockPool(this);
}

// ---------------------------------------------------------------------------
// Owners and limits.

int32_t ZelMempool::OwnerOf(const void* payload) { return ZelBlock::OfPayload(payload)->Owner(); }

const char* ZelMempool::OwnerName(int32_t owner) {
  if (owner >= 0 && owner < 32) return kOwnerNamesG[owner];
  if (owner >= kOwnerLocal0 && owner < kOwners) return aLocalNamesM[owner - kOwnerLocal0];
  return "xxx";
}

// A null entry keeps the current name. Names are cut to 12 characters, and entries after the
// eighth are ignored.
void ZelMempool::SetLocalOwnerNames(const char* const* names, int32_t count) {
  if (count > 8) count = 8;
  for (int32_t i = 0; i < count; i++) {
    if (!names[i]) continue;
    memset(aLocalNamesM[i], 0, sizeof(aLocalNamesM[i]));
    strncpy(aLocalNamesM[i], names[i], 12);
  }
}

// A limit of 0 means no limit. Setting one below present use only logs; requests are refused in
// GetSBlock, and there only with checkLimit set.
void ZelMempool::SetLimit(int32_t owner, uint32_t bytes) {
  if (owner < 0 || owner >= kOwners) return;
  aStatsM[kStatOwnerLimit + owner] = bytes;
  CheckLimit(owner);
}

void ZelMempool::ClearLimit(int32_t owner) {
  if (owner < 0 || owner >= kOwners) return;
  aStatsM[kStatOwnerLimit + owner] = 0;
}

void ZelMempool::CheckLimit(int32_t owner) {
  if (owner < 0 || owner >= kOwners) return;
  uint32_t limit = aStatsM[kStatOwnerLimit + owner];
  uint32_t bytes = aStatsM[kStatOwnerBytes + owner];
  uint32_t chunkBytes = aStatsM[kStatOwnerChunkBytes + owner];
  if (limit && static_cast<uint64_t>(bytes) + chunkBytes >= limit)
    ZelLog(0, prierr, "mempool", "User %s exceeded limit.  Used %d+%d limit %d", OwnerName(owner),
           static_cast<int32_t>(bytes), static_cast<int32_t>(chunkBytes),
           static_cast<int32_t>(limit));
}

// Stops the program if the owner still has block or chunk bytes charged to it. An owner out of
// range is ignored.
void ZelMempool::CrashAssertEmpty(int32_t owner) {
  if (owner < 0 || owner >= kOwners) return;
  ZelRtAssert(aStatsM[kStatOwnerBytes + owner] == 0 && aStatsM[kStatOwnerChunkBytes + owner] == 0,
              "CrashAssertEmpty");
}

// ---------------------------------------------------------------------------
// Out-of-space handlers, one per program sharing the pool.

ZelOutOfSpaceHandler ZelMempool::SetOutOfSpaceHandler(ZelOutOfSpaceHandler handler) {
  int32_t group = ZelThread::CurrentGroupId();
  LockPool(this);
  if (!pHandlersM) {
    ZelBlock* b = I::AllocLocked(this, ZelBlockSizeFor(sizeof(ZelHandlerSlot) * kHandlerSlots),
                                 kOwnerZel);
    if (!b) {
      UnlockPool(this);
      return nullptr;
    }
    pHandlersM = static_cast<ZelHandlerSlot*>(b->Payload());
    // A new block is full of the fill pattern, so the slots must be cleared before the scan below
    // can trust them.
    for (int32_t i = 0; i < kHandlerSlots; i++) pHandlersM[i] = ZelHandlerSlot{0, nullptr};
  }
  for (int32_t i = 0; i < kHandlerSlots; i++) {
    if (pHandlersM[i].groupId == group && pHandlersM[i].handler) {
      ZelOutOfSpaceHandler old = pHandlersM[i].handler;
      // Storing null gives the slot up, since a slot without a handler counts as unused whatever
      // its group id.
      pHandlersM[i].handler = handler;
      UnlockPool(this);
      return old;
    }
  }
  // A program without a slot that clears its handler changes nothing: it
  // must not take another program's slot.
  if (handler) {
    int32_t slot = 0;
    for (int32_t i = 0; i < kHandlerSlots; i++) {
      if (!pHandlersM[i].handler) {
        slot = i;
        break;
      }
    }
    pHandlersM[slot] = ZelHandlerSlot{group, handler};
  }
  UnlockPool(this);
  return nullptr;
}

// Returns the handler's answer, where nonzero asks the caller to try again, or 0 when the program
// has no handler. The handler is called after the lock is released, because Free takes the same
// lock and a handler that frees blocks would otherwise wait for itself.
int32_t ZelMempool::CallOutOfSpaceHandler() {
  int32_t group = ZelThread::CurrentGroupId();
  ZelOutOfSpaceHandler handler = nullptr;
  LockPool(this);
  if (pHandlersM) {
    for (int32_t i = 0; i < kHandlerSlots; i++) {
      if (pHandlersM[i].groupId == group && pHandlersM[i].handler) {
        handler = pHandlersM[i].handler;
        break;
      }
    }
  }
  UnlockPool(this);
  return handler ? handler(this) : 0;
}

// ---------------------------------------------------------------------------
// Queue blocks and message records.

ZelQBlockList::ZelQBlockList(int32_t owner) : ZelSeed(owner), nLockM(0), pHeadM(aBlocksM) {
  for (int32_t i = 0; i < kBlocks; i++)
    aBlocksM[i] = ZelQBlock{0, 0, i + 1 < kBlocks ? &aBlocksM[i + 1] : nullptr, 0, kQBlockSignalled};
}

namespace {

// A futex waiter gives its block back itself; one that died after its wake
// never will. Only when the list runs dry are such blocks taken back.
ZEL_FOREIGN_OBJECTS ZelQBlock* ReclaimOrphan(ZelQBlockList* list) {
  for (ZelQBlock& b : list->aBlocksM) {
    if (__atomic_load_n(&b.wake, __ATOMIC_ACQUIRE) == kQBlockWoken && b.pid > 0 &&
        ZelProcessExists(b.pid) != kZelOk) {
      // Linked as if it were the list's head, so that GetQBlock takes it off in the same way as an
      // ordinary block.
      b.next = list->pHeadM;
      return &b;
    }
  }
  return nullptr;
}

}  // namespace

// Takes a block off the list and stamps it with the calling thread's group, process and scheduling
// class. If the list is empty and no orphan can be reclaimed, the assertion fails, after the list
// lock has been released.
ZEL_FOREIGN_OBJECTS ZelQBlock* ZelMempool::GetQBlock(ZelQBlockList* list) {
  // Taken by every semaphore wait, a few stores: yield before sleeping.
  ZelSpinLock::LockYielding(&list->nLockM);
  ZelQBlock* b = list->pHeadM;
  if (!b) b = ReclaimOrphan(list);
  if (!b) {
    ZelSpinLock::Unlock(&list->nLockM);
    ZelRtAssert(false, "GetQBlock");
  }
  list->pHeadM = b->next;
  b->groupId = ZelThread::CurrentGroupId();
  b->pid = ZelThread::CurrentPid();
  b->rtClass = ZelThread::CurrentRtClass();
  // Replaces a woken mark left by the previous use, which ReclaimOrphan would otherwise take as
  // belonging to this waiter.
  b->wake = kQBlockSignalled;
  b->next = nullptr;
  ZelSpinLock::Unlock(&list->nLockM);
  return b;
}

ZEL_FOREIGN_OBJECTS void ZelMempool::ReturnQBlock(ZelQBlockList* list, ZelQBlock* block) {
  ZelSpinGuard guard(&list->nLockM, true);
  block->groupId = 0;
  // wake is not reset here, so the zero pid is what keeps a listed block from being taken for an
  // orphan.
  block->pid = 0;
  block->rtClass = 0;
  block->next = list->pHeadM;
  list->pHeadM = block;
}

ZelMessageQueues::ZelMessageQueues(int32_t owner)
    : ZelSeed(owner),
      nLockM(0),
      nNextKeyM(0),
      pMailboxesM(nullptr),
      pFreeM(nullptr),
      nFreeM(0),
      nBoundM(0) {}

// Allocates or frees message records until exactly count are spare. The queue lock is held across
// Alloc and Free, so the order is queue lock first, then pool lock; calling this with the pool
// lock held would block on that lock.
void ZelMessageQueues::SetCache(int32_t count) {
  ZelSpinGuard guard(&nLockM);
  nBoundM = count;
  while (nFreeM < count) {
    auto* r = static_cast<ZelMessageRecord*>(pPoolM->Alloc(sizeof(ZelMessageRecord), kOwnerZelevent));
    r->next = pFreeM;
    pFreeM = r;
    nFreeM++;
  }
  while (nFreeM > count) {
    ZelMessageRecord* r = pFreeM;
    ZelRtAssert(r, "SetCache");
    // The link is read before Free overwrites the record with the fill pattern.
    pFreeM = r->next;
    nFreeM--;
    pPoolM->Free(r);
  }
}

// Gives the spare records back to the pool but leaves nBoundM as it was.
void ZelMessageQueues::DestroyCache() {
  ZelSpinGuard guard(&nLockM);
  while (nFreeM > 0) {
    ZelMessageRecord* r = pFreeM;
    ZelRtAssert(r, "DestroyCache");
    pFreeM = r->next;
    nFreeM--;
    pPoolM->Free(r);
  }
  pFreeM = nullptr;
}

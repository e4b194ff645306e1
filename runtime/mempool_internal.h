#pragma once
// Block layout and locked primitives shared by the pool's allocator and its
// diagnostics.
#include <cstdint>

#include "runtime/mempool.h"
#include "runtime/spinlock.h"

constexpr uint32_t kDeadBeef = 0xdeadbeef;
constexpr uint32_t kSizeMask = 0xffffff;
constexpr uint32_t kCheckMark = 0x1000000;
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kMinBlock = 16;
// Payloads are 8-aligned, so block sizes are multiples of 8.
constexpr uint32_t kBlockAlign = 8;

// Every block, free or used: owner<<24|size, then the size of the block
// below. A free block links its list by 32-bit offsets from the pool header
// (0 = none) so the smallest block holds both links.
struct ZelBlock {
  uint32_t head;
  uint32_t prev;
  uint32_t prevLink;
  uint32_t nextLink;

  uint32_t Size() const { return head & kSizeMask; }
  int32_t Owner() const { return static_cast<int32_t>(head >> 24); }
  uint32_t PrevSize() const { return prev & kSizeMask; }
  ZelBlock* Above() { return reinterpret_cast<ZelBlock*>(reinterpret_cast<char*>(this) + Size()); }
  ZelBlock* Below() {
    return reinterpret_cast<ZelBlock*>(reinterpret_cast<char*>(this) - PrevSize());
  }
  void* Payload() { return reinterpret_cast<char*>(this) + kHeaderBytes; }
  static ZelBlock* OfPayload(const void* p) {
    return reinterpret_cast<ZelBlock*>(const_cast<char*>(static_cast<const char*>(p)) -
                                       kHeaderBytes);
  }
};

struct ZelChunkDesc {
  char* address;
  uint32_t size;
  int32_t owner;
  int32_t free;
  ZelChunkDesc* next;
};

struct ZelHandlerSlot {
  int32_t groupId;
  ZelOutOfSpaceHandler handler;
};
constexpr int32_t kHandlerSlots = 8;

struct ZelMempoolInternals {
  static uint32_t* Stats(ZelMempool* p) { return p->pStatsM; }
  static ZelBlock* First(ZelMempool* p) { return p->pFirstBlockM; }
  static ZelBlock* End(ZelMempool* p) { return p->pEndBlockM; }
  static char* ChunkStart(ZelMempool* p) { return p->pChunkStartM; }
  static char* PoolEnd(ZelMempool* p) { return reinterpret_cast<char*>(p) + p->nSizeM; }
  static ZelBlock** Heads(ZelMempool* p) { return p->pFreeListsM; }
  static ZelChunkDesc* Chunks(ZelMempool* p) { return p->pChunksM; }
  static ZelPoolRegistry* Registry(ZelMempool* p) { return p->pRegistryM; }
  static int32_t Checking(ZelMempool* p) { return p->nCheckingM; }

  static ZelBlock* FromLink(ZelMempool* p, uint32_t link) {
    return link ? reinterpret_cast<ZelBlock*>(reinterpret_cast<char*>(p) + link) : nullptr;
  }
  static uint32_t ToLink(ZelMempool* p, ZelBlock* b) {
    return b ? static_cast<uint32_t>(reinterpret_cast<char*>(b) - reinterpret_cast<char*>(p)) : 0;
  }

  // Locked primitives (the caller holds the pool lock).
  static ZelBlock* AllocLocked(ZelMempool* p, uint32_t blockSize, int32_t owner);
  static void FreeLocked(ZelMempool* p, void* payload);
  static void InternalCheckPool(ZelMempool* p, ZelBlock* block);
  static void AssertValidPointerLocked(ZelMempool* p, const void* payload, const char* name);
};

// Block size for a request of n bytes; 0 when no pool could hold it.
inline uint32_t ZelBlockSizeFor(uint32_t n) {
  if (n > 0xfff000) return 0;
  uint32_t s = ((n + kBlockAlign - 1) & ~(kBlockAlign - 1)) + kHeaderBytes;
  return s < kMinBlock ? kMinBlock : s;
}

inline int32_t ZelSizeClass(uint32_t s) {
  if (s < 128) return static_cast<int32_t>(s / 4);
  if (s < 256) return 32;
  // 33 for [256, 512), one more a doubling, 48 at most.
  const int32_t c = 33 + (31 - __builtin_clz(s / 256));
  return c < 48 ? c : 48;
}

// Blocks are 8-aligned, so the pattern goes in two words at a time.
// may_alias: the same words are read and written as block header fields.
typedef uint64_t __attribute__((may_alias)) ZelAliasU64;
typedef uint32_t __attribute__((may_alias)) ZelAliasU32;
inline void ZelFillDeadBeef(void* from, uint32_t bytes) {
  ZelAliasU64* d = static_cast<ZelAliasU64*>(from);
  constexpr uint64_t kTwice = (static_cast<uint64_t>(kDeadBeef) << 32) | kDeadBeef;
  uint32_t n = bytes / 8;
  for (uint32_t i = 0; i < n; i++) d[i] = kTwice;
  if (bytes & 4) reinterpret_cast<ZelAliasU32*>(d + n)[0] = kDeadBeef;
}

int32_t CheckDeadBeef(ZelBlock* block);
void AssertDeadBeef(ZelBlock* block);

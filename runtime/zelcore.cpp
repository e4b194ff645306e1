// Counted objects: allocation into pools, relabelling by owner, release.
#include "runtime/zelcore.h"

#include <cstddef>

#include "runtime/mempool.h"
#include "runtime/mempool_internal.h"
#include "runtime/zelassert.h"

void* operator new(size_t size, ZelMempool* pool) { return ZelAllocForOwner(size, pool, kOwnerUnassigned); }

void* ZelAllocForOwner(size_t size, ZelMempool* pool, int32_t owner) {
  ZelRtAssert(pool != nullptr && size <= 0xffffffffu, "__nw");
  void* p = pool->Alloc(static_cast<uint32_t>(size), owner);
  ZelRtAssert(p != nullptr, "__nw");
  return p;
}

void* operator new[](size_t size, ZelMempool* pool) {
  ZelRtAssert(pool != nullptr && size <= 0xffffffffu, "__nw");
  void* p = pool->Alloc(static_cast<uint32_t>(size), kOwnerUnassigned);
  ZelRtAssert(p != nullptr, "__nw");
  return p;
}

void operator delete(void* p, ZelMempool*) noexcept { ZelFreeToPool(p); }
void operator delete[](void* p, ZelMempool*) noexcept { ZelFreeToPool(p); }

void ZelFreeToPool(void* object) {
  if (!object) return;
  ZelMempool* pool = ZelMempool::FromAddress(object);
  ZelRtAssert(pool != nullptr, "AssertValidPointer");
  pool->Free(object);
}

ZelSpore::ZelSpore(int32_t owner) {
  // The vtable sits at offset 0, so the pool is found by address rather
  // than from a word that operator new wrote.
  ZelMempool* pool = ZelMempool::FromAddress(this);
  ZelRtAssert(pool != nullptr, "ZelSpore");
  pPoolM = pool;
  // A block made for its owner already (the file system's FsNew) needs no
  // second hold of the pool's lock. The block is this new object's own:
  // only its own free or relabel writes its head.
  if (ZelBlock::OfPayload(this)->Owner() != owner) pool->Relabel(this, owner);
}

ZelSpore::~ZelSpore() {}

namespace {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kSeedRefsOffset = offsetof(ZelSeed, nRefsM);
#pragma GCC diagnostic pop
}  // namespace

void ZelSpore::operator delete(void* p) {
  if (!p) return;
  // The destructors leave the count where it was, so it still tells whether
  // the object was deleted while referenced. Only blocks big enough to hold
  // a seed carry a count.
  ZelMempool* pool = ZelMempool::FromAddress(p);
  ZelRtAssert(pool != nullptr, "__dl");
  ZelBlock* b = ZelBlock::OfPayload(p);
  if (b->Size() - kHeaderBytes >= sizeof(ZelSeed)) {
    // The object is destroyed: its count is read as the block's bytes, not
    // through the class.
    int32_t count = __atomic_load_n(reinterpret_cast<int32_t*>(static_cast<char*>(p) + kSeedRefsOffset),
                                    __ATOMIC_RELAXED);
    ZelRtAssert(count == 0, "__dl");
  }
  pool->Free(p);
}

void* ZelCore::InterfaceId() { return reinterpret_cast<void*>(&ZelCore::InterfaceId); }

void ZelCore::Query(void* interfaceId, ref<ZelCore>* out) {
  if (interfaceId == InterfaceId())
    *out = this;
  else
    *out = nullptr;
}

void* ZelSpore::operator new(size_t size, ZelMempool* pool) { return ::operator new(size, pool); }
void ZelSpore::operator delete(void* p, ZelMempool* pool) noexcept { ::operator delete(p, pool); }

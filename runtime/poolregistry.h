#pragma once
// The registry of shared objects inside a pool: a process publishes an
// object under an integer key, and other processes attaching the pool find it.
#include <cstdint>
#include <utility>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelcore.h"

class ZelPoolRegistry : public ZelSeed {
 public:
  explicit ZelPoolRegistry(int32_t owner);

  // 1 when stored (the registry then holds one reference), 0 when the key is
  // already present (nothing stored, no reference taken).
  int32_t Register(int32_t key, ZelSeed* object);
  // The object or null; no reference is added.
  ZelSeed* Lookup(int32_t key);
  // Removes the entry and drops the registry's reference without destroying
  // the object, even at count 0; the caller disposes of it.
  ZelSeed* Unregister(int32_t key);

 private:
  struct Entry {
    int32_t key;
    ZelSeed* object;
    Entry* next;
  };
  Entry* pHeadM;
  volatile int32_t nLockM;
};

// Makes an object in the pool and publishes it under the key; a key already
// taken is an assertion failure.
template <class T, class... Args>
T* MakeMempoolItem(ZelMempool* pool, int32_t key, Args&&... args) {
  T* object = new (pool) T(std::forward<Args>(args)...);
  int32_t stored = pool->GetRegistry()->Register(key, object);
  ZelRtAssert(stored, "MakeMempoolItem");
  return object;
}

#pragma once
// The font layer's small containers in the shared "TvFont" pool: a hash
// table of entry pointers whose buckets grow but never shrink, and a doubly
// linked list with the most recently used element at its head.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;

// What every entry of a TvHashTable implements.
class TvHashKey {
 public:
  virtual bool Equal(const TvHashKey* entry) const = 0;
  virtual uint32_t Hash() const = 0;
  // Frees what the entry holds; answers whether anything was freed.
  virtual bool Release() = 0;
  virtual ~TvHashKey() = default;
};

// An element of a TvList.
struct TvLinkable {
  TvLinkable* pTowardHeadM = nullptr;
  TvLinkable* pTowardTailM = nullptr;
};

class TvHashTable : public ZelSeed {
 public:
  static constexpr int32_t kFull = 0xFFFF;

  // REQUIRES: made by operator new (size, pool); buckets 1 to 0xFFFF.
  TvHashTable(int32_t buckets, int32_t owner);
  // Frees the buckets' slots (not the entries: see ReleaseAll).
  ~TvHashTable() override;

  // The first entry of the key's bucket the key is Equal to, or null.
  TvHashKey* Find(const TvHashKey* key) const;
  // Puts the entry in the first slot of the key's bucket that is empty or
  // holds an entry equal to the key (that one is Released first). A full
  // bucket answers kFull when growth is forbidden, else doubles; 0 when in.
  int32_t Insert(const TvHashKey* key, TvHashKey* entry, bool forbidGrowth);
  // Doubles the key's bucket (one slot when it has none). With lockWord, the
  // new slots are taken outside the lock and swapped in under it.
  void Grow(const TvHashKey* key, volatile int32_t* lockWord = nullptr);
  // Clears the first slot of the hash's bucket that holds the entry.
  void Remove(const TvHashKey* entry, uint32_t hash);
  // Calls fn on every entry, then frees every bucket's slots.
  void ReleaseAll(void (*fn)(TvHashKey* entry));
  // Calls fn on every entry (the table unchanged).
  void ForEach(void (*fn)(TvHashKey* entry, void* context), void* context) const;

 private:
  TvHashKey*** pSlotsM;    // per bucket its slot array
  uint16_t* pCountsM;      // per bucket its slot count
  uint16_t nBucketsM;
};

class TvList : public ZelSeed {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit TvList(int32_t owner) : ZelSeed(owner) {}

  // Puts the element at the head. REQUIRES: not on a list.
  void Push(TvLinkable* element);
  // Takes the element off this list. REQUIRES: on this list.
  void Unlink(TvLinkable* element);
  TvLinkable* Head() const { return pHeadM; }
  // The head as another process may be changing it: a hint, read without
  // the list's lock.
  TvLinkable* HeadHint() const { return __atomic_load_n(&pHeadM, __ATOMIC_RELAXED); }
  TvLinkable* Tail() const { return pTailM; }

 private:
  TvLinkable* pHeadM = nullptr;
  TvLinkable* pTailM = nullptr;
};

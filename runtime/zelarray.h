#pragma once
// Growable arrays in a pool: ZelArray of plain 32-bit words, ZelCoreArray of
// counted references (one reference held per non-null element).
#include <cstdint>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelcore.h"

// Answers negative, 0 or positive for the key against *element.
using ZelArrayCompare = int32_t (*)(const void* key, const uint32_t* element);

class ZelArray {
 public:
  ZelArray(ZelMempool* pool, int32_t owner) { Init(pool, owner); }
  // For arrays in raw memory: the same as the constructor.
  void Init(ZelMempool* pool, int32_t owner);
  ~ZelArray();
  ZelArray(const ZelArray&) = delete;
  ZelArray& operator=(const ZelArray&) = delete;

  // REQUIRES: 0 <= i < Count() (else assertion __vc).
  uint32_t& operator[](int32_t i) {
    ZelRtAssert(i >= 0 && i < nCountM, "__vc");
    return pDataM[i];
  }
  uint32_t Get(int32_t i) const {
    ZelRtAssert(i >= 0 && i < nCountM, "__vc");
    return pDataM[i];
  }
  // REQUIRES: 0 <= i < Count() (else assertion Set).
  void Set(int32_t i, uint32_t value);
  void Append(uint32_t value);
  // Appends zeros until the count is at least n.
  void SetCount(int32_t n);
  int32_t Contains(uint32_t value) const;
  // REQUIRES: 0 <= i <= Count() - n (else assertion Remove).
  void Remove(int32_t i, int32_t n);
  void RemoveValue(uint32_t value);
  void Assign(const ZelArray& other);
  // REQUIRES: the elements are sorted by compare. 1 and the match's index, or
  // 0 and the index where key would go.
  int32_t Search(const void* key, ZelArrayCompare compare, int32_t* index) const;

  int32_t Count() const { return nCountM; }
  int32_t Capacity() const { return nCapacityM; }
  uint32_t* Data() const { return pDataM; }
  ZelMempool* Pool() const { return pPoolM; }

 private:
  void Grow();

  ZelMempool* pPoolM;
  uint32_t* pDataM;
  int32_t nCapacityM;
  int32_t nCountM;
  int32_t nOwnerM;
};

class ZelCoreArray {
 public:
  ZelCoreArray(ZelMempool* pool, int32_t owner) { Init(pool, owner); }
  void Init(ZelMempool* pool, int32_t owner);
  // Releases every element and frees the storage.
  ~ZelCoreArray();
  ZelCoreArray(const ZelCoreArray&) = delete;
  ZelCoreArray& operator=(const ZelCoreArray&) = delete;

  // A new reference to element i. REQUIRES: 0 <= i < Count() (else __vc).
  ref<ZelCore> operator[](int32_t i) const { return Get(i); }
  ref<ZelCore> Get(int32_t i) const {
    ZelRtAssert(i >= 0 && i < nCountM, "__vc");
    return ref<ZelCore>(pDataM[i]);
  }
  void Set(int32_t i, ZelCore* object);
  void Append(ZelCore* object);
  // Appends nulls until the count is at least n.
  void SetCount(int32_t n);
  // By identity.
  int32_t Contains(const ZelCore* object) const;
  void Remove(int32_t i, int32_t n);
  void RemoveValue(const ZelCore* object);
  // Removes every element for which pred answers nonzero (last to first).
  template <class Pred>
  void RemoveIf(Pred pred) {
    for (int32_t i = nCountM - 1; i >= 0; i--)
      if (i < nCountM && pred(pDataM[i])) Remove(i, 1);
  }
  template <class Pred>
  ref<ZelCore> FindIf(Pred pred) const {
    for (int32_t i = 0; i < nCountM; i++)
      if (pred(pDataM[i])) return ref<ZelCore>(pDataM[i]);
    return nullptr;
  }
  template <class Pred>
  int32_t Any(Pred pred) const {
    for (int32_t i = 0; i < nCountM; i++)
      if (pred(pDataM[i])) return 1;
    return 0;
  }
  // Sorts the element words with qsort; compare receives two ZelCore**.
  void Sort(int (*compare)(const void* a, const void* b));
  // Removes all, then appends every element of other (new references).
  void Assign(const ZelCoreArray& other);

  int32_t Count() const { return nCountM; }
  int32_t Capacity() const { return nCapacityM; }
  ZelMempool* Pool() const { return pPoolM; }

 private:
  void Grow();

  ZelMempool* pPoolM;
  ZelCore** pDataM;
  int32_t nCapacityM;
  int32_t nCountM;
  int32_t nOwnerM;
};

/*
 * Implements two growable arrays that share one growth routine and differ in ownership: ZelArray
 * stores plain words, ZelCoreArray holds a reference per non-null element. Append grows the
 * storage when count meets capacity, and removal closes the gap without shrinking it. The pool
 * must outlive its arrays, since their destructors return storage to it.
 */
#include "runtime/zelarray.h"

#include <cstdlib>
#include <cstring>

namespace {
// Doubling, 8 the first time; new storage is zero-filled.
template <class T>
T* GrowStorage(ZelMempool* pool, T* data, int32_t count, int32_t* capacity, int32_t owner) {
  int32_t now = *capacity == 0 ? 8 : *capacity * 2;
  T* fresh = static_cast<T*>(pool->AllocZero(static_cast<uint32_t>(now) * sizeof(T), owner));
  // Elements move as raw bytes, so reference counts stay unchanged. The old block is freed after
  // the copy.
  if (count > 0) memcpy(fresh, data, static_cast<size_t>(count) * sizeof(T));
  if (data) pool->Free(data);
  *capacity = now;
  return fresh;
}
}  // namespace

// --- ZelArray ---

void ZelArray::Init(ZelMempool* pool, int32_t owner) {
  // Overwrites the fields without freeing anything, so a live array would lose its storage.
  pPoolM = pool;
  pDataM = nullptr;
  nCapacityM = 0;
  nCountM = 0;
  nOwnerM = owner;
}

ZelArray::~ZelArray() {
  if (pDataM) pPoolM->Free(pDataM);
}

void ZelArray::Grow() { pDataM = GrowStorage(pPoolM, pDataM, nCountM, &nCapacityM, nOwnerM); }

void ZelArray::Set(int32_t i, uint32_t value) {
  ZelRtAssert(i >= 0 && i < nCountM, "Set");
  pDataM[i] = value;
}

void ZelArray::Append(uint32_t value) {
  if (nCountM == nCapacityM) Grow();
  pDataM[nCountM++] = value;
}

void ZelArray::SetCount(int32_t n) {
  while (nCountM < n) Append(0);
}

int32_t ZelArray::Contains(uint32_t value) const {
  for (int32_t i = 0; i < nCountM; i++)
    if (pDataM[i] == value) return 1;
  return 0;
}

void ZelArray::Remove(int32_t i, int32_t n) {
  // Comparing with nCountM - n avoids overflow in i + n. With 5 elements, i = 3 and n = 3 fail as
  // 3 > 2.
  ZelRtAssert(i >= 0 && n >= 0 && i <= nCountM - n, "Remove");
  if (n == 0) return;
  memmove(pDataM + i, pDataM + i + n, static_cast<size_t>(nCountM - i - n) * sizeof(uint32_t));
  nCountM -= n;
}

void ZelArray::RemoveValue(uint32_t value) {
  // Going backwards, a removal shifts just elements already checked.
  for (int32_t i = nCountM - 1; i >= 0; i--)
    if (pDataM[i] == value) Remove(i, 1);
}

void ZelArray::Assign(const ZelArray& other) {
  // Without this check, self-assignment would empty the array.
  if (&other == this) return;
  nCountM = 0;
  for (int32_t i = 0; i < other.nCountM; i++) Append(other.pDataM[i]);
}

// Binary search: in {10, 20, 30}, key 25 goes right of 20, then left of 30, and yields index 2.
// Among equal elements any may be found.
int32_t ZelArray::Search(const void* key, ZelArrayCompare compare, int32_t* index) const {
  int32_t low = 0, high = nCountM;
  while (low < high) {
    int32_t mid = (low + high) / 2;
    int32_t c = compare(key, &pDataM[mid]);
    if (c < 0) {
      high = mid;
    } else if (c > 0) {
      low = mid + 1;
    } else {
      *index = mid;
      return 1;
    }
  }
  *index = high;
  return 0;
}

// --- ZelCoreArray ---

void ZelCoreArray::Init(ZelMempool* pool, int32_t owner) {
  pPoolM = pool;
  pDataM = nullptr;
  nCapacityM = 0;
  nCountM = 0;
  nOwnerM = owner;
}

ZelCoreArray::~ZelCoreArray() {
  if (nCountM > 0) Remove(0, nCountM);
  if (pDataM) pPoolM->Free(pDataM);
}

void ZelCoreArray::Grow() { pDataM = GrowStorage(pPoolM, pDataM, nCountM, &nCapacityM, nOwnerM); }

void ZelCoreArray::Set(int32_t i, ZelCore* object) {
  ZelRtAssert(i >= 0 && i < nCountM, "Set");
  // Taking the new reference first keeps the object alive when it is already in this slot.
  ZelCore::Ref(object);
  ZelCore* old = pDataM[i];
  pDataM[i] = object;
  ZelCore::Unref(old);
}

void ZelCoreArray::Append(ZelCore* object) {
  if (nCountM == nCapacityM) Grow();
  pDataM[nCountM++] = ZelCore::Ref(object);
}

void ZelCoreArray::SetCount(int32_t n) {
  while (nCountM < n) Append(nullptr);
}

int32_t ZelCoreArray::Contains(const ZelCore* object) const {
  for (int32_t i = 0; i < nCountM; i++)
    if (pDataM[i] == object) return 1;
  return 0;
}

void ZelCoreArray::Remove(int32_t i, int32_t n) {
  ZelRtAssert(i >= 0 && n >= 0 && i <= nCountM - n, "Remove");
  if (n == 0) return;
  for (int32_t k = i; k < i + n; k++) ZelCore::Unref(pDataM[k]);
  memmove(pDataM + i, pDataM + i + n, static_cast<size_t>(nCountM - i - n) * sizeof(ZelCore*));
  nCountM -= n;
  // Clears the vacated tail, so no released pointers remain beyond the count.
  memset(pDataM + nCountM, 0, static_cast<size_t>(n) * sizeof(ZelCore*));
}

void ZelCoreArray::RemoveValue(const ZelCore* object) {
  // Releasing an object can run code that shrinks this array, so the index is checked again before
  // the read.
  for (int32_t i = nCountM - 1; i >= 0; i--)
    if (i < nCountM && pDataM[i] == object) Remove(i, 1);
}

void ZelCoreArray::Sort(int (*compare)(const void* a, const void* b)) {
  if (nCountM > 1) qsort(pDataM, static_cast<size_t>(nCountM), sizeof(ZelCore*), compare);
}

void ZelCoreArray::Assign(const ZelCoreArray& other) {
  if (&other == this) return;
  if (nCountM > 0) Remove(0, nCountM);
  for (int32_t i = 0; i < other.nCountM; i++) Append(other.pDataM[i]);
}

#pragma once
// A list of object references in a pool: a ZelArray of words in which
// reference i takes word 2i (idFile) and word 2i + 1 (idSubobject). Order of
// appending is kept; duplicates are allowed.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"

class ZelMempool;

// Compares two 8-byte elements, each a DbObjId.
using DbIdListCompare = int (*)(const void* a, const void* b);

class DbIdList {
 public:
  // An empty list whose storage comes from pool (owner id 3).
  explicit DbIdList(ZelMempool* pool);
  DbIdList(const DbIdList&) = delete;
  DbIdList& operator=(const DbIdList&) = delete;

  void Append(DbObjId id);
  int32_t Count() const { return arrayM.Count() / 2; }
  // Address of reference i: its idFile word, then its idSubobject word.
  // REQUIRES: 0 <= i < Count() (assertion __vc).
  uint32_t* GetFsId(int32_t i);
  // REQUIRES: 0 <= i < Count() (assertion __vc).
  DbObjId GetAt(int32_t i) const;
  // Empties the list, keeping its storage.
  void Clear() { arrayM.Remove(0, arrayM.Count()); }
  // This list becomes a copy of other, in order.
  void Assign(const DbIdList& other);
  // Removes the first reference equal in both words; nothing when none is.
  void Remove(DbObjId id);
  bool FContains(DbObjId id) const;
  // Removes n references from index on. REQUIRES: 0 <= index <= Count() - n
  // (assertion Remove).
  void RemoveRange(int32_t index, int32_t n);
  // qsort over the 8-byte elements; compare is not called for an empty list.
  void Sort(DbIdListCompare compare);

  const ZelArray& Words() const { return arrayM; }

 private:
  int32_t IndexOf(DbObjId id) const;

  ZelArray arrayM;
};

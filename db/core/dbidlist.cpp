// Object references two words each over a plain word array.
#include "db/core/dbidlist.h"

#include <cstdlib>

#include "runtime/zelcore.h"
#include "runtime/zeldumper.h"

// Each reference is flattened into two adjacent words, so positions are doubled on the way into
// the word array and Count() halves them on the way out. Remove and FContains both rest on the
// linear scan in IndexOf.
DbIdList::DbIdList(ZelMempool* pool) : arrayM(pool, kOwnerZel) {}

void DbIdList::Append(DbObjId id) {
  arrayM.Append(id.idFile);
  arrayM.Append(static_cast<uint32_t>(id.idSubobject));
}

uint32_t* DbIdList::GetFsId(int32_t i) {
  ZelRtAssert(i >= 0 && i < Count(), "__vc");
  return &arrayM[2 * i];
}

DbObjId DbIdList::GetAt(int32_t i) const {
  ZelRtAssert(i >= 0 && i < Count(), "__vc");
  return DbObjId{arrayM.Get(2 * i), static_cast<int32_t>(arrayM.Get(2 * i + 1))};
}

void DbIdList::Assign(const DbIdList& other) { arrayM.Assign(other.arrayM); }

int32_t DbIdList::IndexOf(DbObjId id) const {
  for (int32_t i = 0; i < Count(); i++)
    if (GetAt(i) == id) return i;
  return -1;
}

void DbIdList::Remove(DbObjId id) {
  int32_t i = IndexOf(id);
  // Removing reference 3 takes out words 6 and 7 together; taking out an odd number would pair
  // later idFile words with the wrong idSubobject.
  if (i >= 0) arrayM.Remove(2 * i, 2);
}

bool DbIdList::FContains(DbObjId id) const { return IndexOf(id) >= 0; }

void DbIdList::RemoveRange(int32_t index, int32_t n) { arrayM.Remove(2 * index, 2 * n); }

void DbIdList::Sort(DbIdListCompare compare) {
  if (Count() == 0) return;
  // The element size covers both words, so a pair moves as one. Equal elements may end in either
  // order.
  qsort(arrayM.Data(), static_cast<size_t>(Count()), 2 * sizeof(uint32_t), compare);
}

// The runtime's dumper prints id lists without knowing the database.
void ZelDumper::DumpIdList(const char* name, const DbIdList* list) {
  Indent();
  Printf("%s {", name);
  // A null list prints as an empty one.
  int32_t n = list ? list->Count() : 0;
  for (int32_t i = 0; i < n; i++) {
    DbObjId id = list->GetAt(i);
    Printf(i ? " %ld/%ld" : "%ld/%ld", static_cast<long>(static_cast<int32_t>(id.idFile)),
           static_cast<long>(id.idSubobject));
  }
  Printf("}\n");
}

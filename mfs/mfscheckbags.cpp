// The checking tool's counting containers: numbers and bags of fsids by fsid.
#include <cstdlib>

#include "mfs/mfscheck.h"
#include "runtime/zelassert.h"

namespace mfscheck {

SparseArray::SparseArray() : table("SparseArray", &HashTable::HashInt, &HashTable::CmpInt, nullptr, nullptr) {}

// The value is stored in the table's pointer slot itself, not behind it. The null that Lookup
// gives for a missing key therefore reads back as 0.
int32_t SparseArray::Get(uint32_t fsid) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(table.Lookup(Key(fsid))));
}

void SparseArray::Set(uint32_t fsid, int32_t value) {
  table.Insert(Key(fsid), reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

// The keys are copied out, so a caller may change the table while looping over the result. The
// walk uses the table's own cursor, so it must not be started inside another walk of the same
// table.
std::vector<uint32_t> SparseArray::Keys() {
  std::vector<uint32_t> keys;
  for (table.First(); table.IsValid(); table.Next())
    keys.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table.Key())));
  return keys;
}

IntBag::IntBag() : pItemsM(static_cast<int32_t*>(malloc(2 * sizeof(int32_t)))), cUsedM(0), cRoomM(2) {
  ZelAssert(pItemsM != nullptr);
}

IntBag::~IntBag() { free(pItemsM); }

// Grows by half: 2, 3, 4, 6, 9. Starting from a room of 1 the half would round to 0 and nothing
// would grow, so the constructor begins with 2.
void IntBag::Expand() {
  int32_t room = cRoomM + cRoomM / 2;
  ZelAssert(room > cRoomM);
  auto* items = static_cast<int32_t*>(realloc(pItemsM, sizeof(int32_t) * static_cast<size_t>(room)));
  ZelAssert(items != nullptr);
  pItemsM = items;
  cRoomM = room;
}

// Duplicates are kept on purpose: a referrer that names a file twice counts as two references.
void IntBag::Add(int32_t value) {
  if (cUsedM == cRoomM) Expand();
  pItemsM[cUsedM++] = value;
}

namespace {
// The table holds bags as void*; without the cast back, ~IntBag would not run and the item array
// would leak.
void FreeBag(void* bag) { delete static_cast<IntBag*>(bag); }
}  // namespace

SparseBagArray::SparseBagArray()
    : table("SparseBagArray", &HashTable::HashInt, &HashTable::CmpInt, nullptr, &FreeBag) {}

IntBag* SparseBagArray::Get(uint32_t fsid) { return static_cast<IntBag*>(table.Lookup(SparseArray::Key(fsid))); }

IntBag* SparseBagArray::GetOrMake(uint32_t fsid) {
  IntBag* bag = Get(fsid);
  if (!bag) {
    bag = new IntBag();
    table.Insert(SparseArray::Key(fsid), bag);
  }
  return bag;
}

std::vector<uint32_t> SparseBagArray::Keys() {
  std::vector<uint32_t> keys;
  for (table.First(); table.IsValid(); table.Next())
    keys.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table.Key())));
  return keys;
}

}  // namespace mfscheck

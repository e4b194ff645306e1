#include "runtime/zeltable.h"

#include "runtime/zelarray.h"
#include "runtime/zelassert.h"

ZelTable::ZelTable(ZelMempool* pool, int32_t owner) : nOwnerM(owner) {
  dataM = new (pool) ZelTableData(owner);
}

ZelTable::~ZelTable() {
  if (dataM) dataM->tableM.RemoveAll();
  dataM = nullptr;
}

void ZelTable::Add(uint32_t key, ZelCore* object) {
  ZelRtAssert(object != nullptr, "Add");
  dataM->tableM.Store(key, object);
}

ref<ZelCore> ZelTable::Lookup(uint32_t key) const {
  ZelCore* value = nullptr;
  dataM->tableM.LookupValue(key, &value);
  return ref<ZelCore>(value);
}

int32_t ZelTable::Contains(uint32_t key) const {
  ZelCore* value = nullptr;
  return dataM->tableM.LookupValue(key, &value) && value != nullptr;
}

void ZelTable::Remove(uint32_t key) { dataM->tableM.RemoveKey(key); }

void ZelTable::RemoveValue(ZelCore* object) {
  // Collect first: removing while the iterator walks would move it.
  ZelArray keys(dataM->Pool(), kOwnerZel);
  ZelHashIterator it(&dataM->tableM);
  for (; it.IsValid(); it.Next()) {
    auto* pair = reinterpret_cast<ZelHashIntToCore<ZelCore>::Pair*>(it.Current());
    if (pair->value == object) keys.Append(pair->key);
  }
  for (int32_t i = 0; i < keys.Count(); i++) dataM->tableM.RemoveKey(keys.Get(i));
}

void ZelTable::RemoveAll() { dataM->tableM.RemoveAll(); }

ref<ZelCore> ZelTable::Current() const {
  auto* pair = reinterpret_cast<ZelHashIntToCore<ZelCore>::Pair*>(dataM->iteratorM.Current());
  return ref<ZelCore>(pair ? pair->value : nullptr);
}

#pragma once
// Table from 32-bit keys to counted objects over the chained hash table.
#include <cstdint>

#include "runtime/hash.h"
#include "runtime/zelcore.h"

class ZelTableData : public ZelCore {
 public:
  explicit ZelTableData(int32_t owner)
      : ZelCore(owner), tableM(Pool(), 10, 1, owner), iteratorM(&tableM) {}

  ZelHashIntToCore<ZelCore> tableM;
  ZelHashIterator iteratorM;
};

class ZelTable {
 public:
  // Creates the table's data in pool.
  ZelTable(ZelMempool* pool, int32_t owner);
  // Empties the table and releases the data.
  ~ZelTable();
  ZelTable(const ZelTable&) = delete;
  ZelTable& operator=(const ZelTable&) = delete;

  // Stores the pair, releasing a value the key had. REQUIRES: object not null
  // (assertion Add).
  void Add(uint32_t key, ZelCore* object);
  // A new reference to the key's value, or null.
  ref<ZelCore> Lookup(uint32_t key) const;
  // 1 when the key is stored, else 0.
  int32_t Contains(uint32_t key) const;
  // Drops the key and the table's reference to its value (no key: nothing).
  void Remove(uint32_t key);
  // Removes every key whose value is that very object.
  void RemoveValue(ZelCore* object);
  void RemoveAll();
  int32_t Count() const { return dataM->tableM.Count(); }
  int32_t IsEmpty() const { return dataM->tableM.IsEmpty(); }

  // One cursor per table: changing the table while walking moves it.
  void First() { dataM->iteratorM.First(); }
  int32_t IsValid() const { return dataM->iteratorM.IsValid(); }
  void Next() { dataM->iteratorM.Next(); }
  // A new reference to the cursor's value, or null past the end.
  ref<ZelCore> Current() const;
  uint32_t CurrentKey() const { return static_cast<uint32_t>(dataM->iteratorM.CurrentKey()); }

  // The hash table itself (its bucket count shows its growth).
  ZelHashIntToCore<ZelCore>& Hash() const { return dataM->tableM; }

 private:
  int32_t nOwnerM;
  ref<ZelTableData> dataM;
};

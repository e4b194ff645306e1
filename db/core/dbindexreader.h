#pragma once
// DbIndexReader reads one sorted index: it holds the key file in memory,
// finds a block by bisection over the block keys, reads that block and
// bisects inside it, keeping a few blocks in a rotating cache. It watches the
// index directory and reopens by path once a writer changed it, so a swapped
// directory is picked up by the next operation.
#include <cstdint>

#include "db/core/dbindexformat.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelLockUnshared;

class DbIndexReader : public ZelCore {
 public:
  static constexpr int32_t kOwner = kOwnerDatabase;

  // REQUIRES: made by operator new (size, pool) in a process with a mounted
  // volume; compare is the comparator the index was built with. Starts
  // closed: the files are opened by the first operation.
  DbIndexReader(const char* dir, const char* name, uint32_t cacheBudget, DbCompareFn compare);
  // Closes the reader and gives back its watch owner.
  ~DbIndexReader() override;

  // Every operation serialises on the reader's lock, first opens the index
  // when needed (errDbNotFound while the directory or a file is missing,
  // errDbCorruptObject for a key file that disagrees with the sizes) and
  // copies a found entry of the index's entry size to entry. stamp may be null.
  // Key and entry hold the entry size. REQUIRES for all of them: when the
  // thread has a current transaction, they run in it.

  // The first entry strictly greater than key; errDbNotFound when none.
  ZelStatus Seek(const void* key, void* entry, ZelTime* stamp);
  // The last entry strictly smaller than key; errDbNotFound when none.
  ZelStatus SeekBefore(const void* key, void* entry, ZelTime* stamp);
  // Entry 0; errDbNotFound for an empty index.
  ZelStatus First(void* entry, ZelTime* stamp);
  ZelStatus Count(uint32_t* count);
  // The stamp as the time at second 0 of that day.
  ZelStatus GetStamp(ZelTime* stamp);

  // Successful opens so far (a reopen after a swap adds one).
  uint32_t OpenCount() const { return cOpensM; }

 private:
  ZelStatus EnsureOpen();
  ZelStatus Open(TmTransaction* trans);
  ZelStatus OpenFiles(TmTransaction* trans);
  ZelStatus LoadKeyFile(TmTransaction* trans, uint32_t keyFsid, uint32_t indexFsid);
  ZelStatus MakeSlots();
  void Close();
  ZelStatus FindPosition(const void* key, int32_t* position);
  ZelStatus ReadBlock(uint32_t block, const uint8_t** data, uint32_t* count);
  ZelStatus FillSlot(TmTransaction* trans, uint32_t slot, uint32_t block, uint32_t count);
  ZelStatus Read(int32_t position, void* entry, ZelTime* stamp);
  // Whether key equals the entry at the last position, whose block is cached.
  bool FShortcut(const void* key);
  int32_t SlotOf(uint32_t block) const;
  void GetStampLocked(ZelTime* stamp) const;

  uint32_t EntrySize() const;
  uint32_t EntryCount() const;
  uint32_t BlockSize() const;
  uint32_t BlockCount() const;
  uint32_t PerBlock() const;
  const uint8_t* BlockKey(uint32_t block) const;

  // Fields in order.
  ref<ZelString> dirM;
  ref<ZelString> keyPathM;
  ref<ZelString> indexPathM;
  uint32_t cbBudgetM;
  DbCompareFn pCompareM;
  ZelLockUnshared* pLockM;
  uint32_t nOwnerM;
  // The open state; all zero or none while closed.
  uint8_t* pKeyImageM;
  uint32_t dirFsidM;
  uint32_t keyFsidM;
  uint32_t indexFsidM;
  uint32_t cSlotsM;
  uint32_t nNextSlotM;
  int32_t* pSlotBlockM;
  uint8_t** ppSlotBufferM;
  int32_t nLastPositionM;
  uint32_t cOpensM;
};

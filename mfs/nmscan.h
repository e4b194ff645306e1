#pragma once
// Directory scans in name order (unsigned bytes). NmScan and NmPrefixScan
// run in the caller's current transaction and hold an iterator on the
// directory's root node for their whole life, so they must end before the
// transaction commits. NmScanNoTrans reads in batches, each batch a short
// transaction of its own, and holds no transaction between calls.
#include <cstdint>

#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class NmActive;
class ZelMempool;

class NmScan {
 public:
  // The directory by path (500 bytes or more: 0x70004), placed at the first
  // name not below startName (null: the first name).
  NmScan(ZelMempool* pool, const char* dirPath, const char* startName);
  // The directory by its fsid.
  // Either way a failure stays in Error() and the scan is never valid.
  NmScan(ZelMempool* pool, uint32_t dirFsid, const char* startName);
  ~NmScan();
  NmScan(const NmScan&) = delete;
  NmScan& operator=(const NmScan&) = delete;

  // On the first name not below name (null is the empty name).
  // The seeks do nothing once Error() is set; a walk's error sets it.
  void Seek(const char* name);
  void SeekFirst();
  void SeekLast();
  // No error and a current entry.
  virtual bool FValid() const;
  // Move only while valid; past either end no entry is current.
  void Next();
  void Prev();
  ZelStatus Error() const { return errM; }

  // Of the current entry. REQUIRES: FValid().
  // The name is borrowed from the node page: valid until the scan moves.
  uint32_t GetFsId() const;
  uint8_t GetType() const;
  const char* GetName() const;

 protected:
  void Open(ZelMempool* pool, const char* dirPath, const char* startName);

  ZelStatus errM;
  NmActive* pRootM;     // holds the iterator; null when never opened
  NmActive* pNodeM;     // node of the current entry, null for none
  uint32_t posM;        // the entry's offset in pNodeM's page
};

// A scan over the names that begin with the prefix.
class NmPrefixScan : public NmScan {
 public:
  // Placed on the first name not below prefix (null: every name).
  NmPrefixScan(ZelMempool* pool, const char* dirPath, const char* prefix);
  ~NmPrefixScan();
  bool FValid() const override;

 private:
  ref<ZelString> prefixM;
  int32_t cbPrefixM;
};

// One name of a batch.
class NmScanNoTransItem : public ZelCore {
 public:
  static constexpr int32_t kOwner = 4;
  // REQUIRES: made by operator new (size, pool).
  NmScanNoTransItem(uint32_t fsid, uint8_t type, const char* name);
  ~NmScanNoTransItem() override;

  uint32_t fsidM;
  uint8_t typeM;
  ref<ZelString> nameM;
};

class NmScanNoTrans {
 public:
  static constexpr int32_t kBatch = 20;
  static constexpr int32_t kArrayOwner = 3;

  // REQUIRES: no transaction in the calling thread (each batch runs its
  // own). Fills the first batch forward from startName (null: the first
  // name) with the names that begin with prefix (null: all).
  NmScanNoTrans(ZelMempool* pool, const char* dirPath, const char* startName,
                const char* prefix);
  ~NmScanNoTrans();
  NmScanNoTrans(const NmScanNoTrans&) = delete;
  NmScanNoTrans& operator=(const NmScanNoTrans&) = delete;

  bool FValid() const { return indexM >= 0 && indexM < batchM.Count(); }
  // Past either end no item is current; the opposite step comes back.
  void Next();
  void Prev();
  // Stands on the directory's last matching name.
  // A batch that fails sets Error() and leaves no item current.
  void SeekLast();
  ZelStatus Error() const { return errM; }

  // Of the current item. REQUIRES: FValid().
  uint32_t GetFsId() const;
  uint8_t GetType() const;
  const char* GetName() const;

 private:
  NmScanNoTransItem* Item(int32_t i) const;
  // One batch from start (null: an end of the directory), retried while
  // the transaction answers a transient conflict.
  void Fill(const char* start, bool forward, bool fromEnd);
  ZelStatus FillOnce(const char* start, bool forward, bool fromEnd);

  ZelMempool* pPoolM;
  ZelStatus errM;
  ref<ZelString> dirPathM;
  uint32_t dirFsidM;
  ref<ZelString> prefixM;
  ZelCoreArray batchM;
  int32_t indexM;
  bool fAtStartM;
  bool fAtEndM;
};

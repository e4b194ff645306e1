#pragma once
// TmActive: an object activated in a transaction, and the table of active
// objects (one per volume in the shared heap, key 0x10004) that keeps other
// transactions off it until its transaction ends.
#include <cstdint>

#include "mfs/fsvolume.h"  // TranId
#include "mfs/tmobject.h"

class FsLock;
class TmTransaction;

class TmActiveTable;

class TmActive : public TmObject {
 public:
  // Object types.
  static constexpr uint8_t tyFile = 1;
  static constexpr uint8_t tyStream = 2;
  static constexpr uint8_t tyDir = 4;
  static constexpr uint8_t tyDb = 8;
  static constexpr uint8_t tyAny = 0xFE;  // requests only
  // Mode bits (4 also counts as writing for the node log).
  static constexpr uint8_t kModeRead = 1;
  static constexpr uint8_t kModeWrite = 2;

  // Inserts itself into the table (under the table lock) and appends itself
  // to the transaction. REQUIRES: no object with the id in the table.
  // Mode 0 leaves the mode to a later AddMode.
  TmActive(TmTransaction* trans, uint32_t fsid, uint8_t type, uint8_t mode = 0);
  // Removes itself from the table.
  ~TmActive() override;

  // ORs mode bits in; 0 is an assertion ("tyMode").
  void AddMode(uint8_t mode);

  // Links the object into (or out of) its id's bucket, taking the table
  // lock. REQUIRES: Insert, no object with the id there (an assertion);
  // Remove, the object is there. The table never owns the objects.
  static void Insert(TmActive* object);
  static void Remove(TmActive* object);

  // The table's lock (503); activation holds it around Find and the
  // construction of a new object.
  static FsLock* TableLock();
  // The object with the id, or null. REQUIRES: the table lock.
  static TmActive* Lookup(uint32_t fsid);
  // The activation rule: 0 with *out null when the id is not active; 0 with
  // the object when it is active in the same transaction; errTmActiveLockConflict
  // (thread holder) or errTmSystemTransLockConflict (system holder) when it
  // is active in another one. REQUIRES: the table lock.
  static ZelStatus Find(TmTransaction* trans, uint32_t fsid, TmActive** out);

  // Makes (created, buckets = 2 × size) or finds the table; errTmNoMemory
  // when the bucket array cannot be allocated.
  static ZelStatus StartTable(int32_t size, bool created);
  // The process's table (borrowed, in the shared heap), or null before the
  // start.
  static TmActiveTable* Table();
  // Forgets the process's pointer (the module's finish).
  static void ForgetTable();

  TranId TransId() const { return tidM; }
  bool FSystemHolder() const { return fSystemM; }
  uint8_t Type() const { return tyObjM; }
  void SetType(uint8_t type) { tyObjM = type; }
  uint8_t Mode() const { return tyModeM; }

  // Fields in order, after TmObject's.
  TranId tidM;
  bool fSystemM;
  uint8_t tyObjM;
  uint8_t tyModeM;
  TmActive* pNextHashM;
};

class TmActiveTable : public ZelSeed {
 public:
  explicit TmActiveTable(int32_t buckets);
  ~TmActiveTable() override;
  // The bucket of an id: (id × 0x106D9) mod the bucket count.
  uint32_t Bucket(uint32_t fsid) const { return (fsid * 0x106D9u) % static_cast<uint32_t>(cBucketM); }
  // Objects in the table (for checks and tests). REQUIRES: the lock.
  uint32_t Count() const;

  TmActive** ppBucketM;
  int32_t cBucketM;
  FsLock* pLockM;  // 503
};

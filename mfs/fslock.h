#pragma once
// The file system's lock (exclusive across processes, re-entrant within
// one), the entry gate every public operation passes, and the shared table
// of watches and locks on fsids (FsDibs).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelflagset.h"
#include "runtime/zelstatus.h"

class ZelLockUnshared;

// Lives in the shared heap: make it with new (FsHeap()) FsLock(number).
class FsLock : public ZelSeed {
 public:
  // The number only documents the lock's rank (504, 503, 502, 501, 500, 0).
  explicit FsLock(int32_t number);
  ~FsLock();
  // Re-entrant: the holding process only counts one more level.
  // Otherwise blocks until the holder has released every level.
  void Acquire();
  // REQUIRES: the calling process holds the lock ("cUserM && FOwner()").
  void Release();
  // Whether the calling process holds the lock.
  bool FOwner() const;
  // Nesting of the holder (meaningful to the holder only).
  int32_t Depth() const { return cUserM; }

  ZelLockUnshared* pSemaM;
  int32_t cUserM;
  volatile int32_t nHolderM;  // process id, 0 when free
};

// Holds an FsLock for a scope.
class FsLockGuard {
 public:
  explicit FsLockGuard(FsLock* lock) : pLockM(lock) { lock->Acquire(); }
  ~FsLockGuard() { pLockM->Release(); }
  FsLockGuard(const FsLockGuard&) = delete;
  FsLockGuard& operator=(const FsLockGuard&) = delete;

 private:
  FsLock* pLockM;
};

// The entry gate: counts the process's nesting inside the file system (it is
// not a lock). With debug flag 0x100 the shared heap is writable only while
// the depth is above 0. Without a volume in the process it does nothing.
class FsGimme {
 public:
  FsGimme();
  ~FsGimme();
  FsGimme(const FsGimme&) = delete;
  FsGimme& operator=(const FsGimme&) = delete;

 private:
  int32_t accessDepth;
};

// The shared table of watches and locks by fsid. Every operation enters
// through FsGimme and runs under the table's spin lock, except the four
// flag operations. Entries are preallocated, so nothing here allocates.
class FsDibs : public ZelSeed {
 public:
  static constexpr uint32_t kBuckets = 4096;
  static constexpr uint32_t kEntries = 3200;
  static constexpr uint32_t kMaxExempt = 10;
  static constexpr uint32_t kMarkSetLimit = 39999;
  // Entries are also chained by owner slot (owner % kOwnerSlots), so that an
  // owner's end walks its slot's chain instead of every bucket.
  static constexpr uint32_t kOwnerSlots = 1024;
  enum : uint16_t { kShared = 1, kExclusive = 2 };

  struct Entry {
    Entry* pNextM;
    uint32_t fsidM;
    uint32_t ownerM;
    uint16_t cWatchM;
    uint16_t lockFlagsM;
    uint16_t iOwnerNextM;  // next entry of the owner slot, as index + 1 (0: none)
  };

  // Makes the table in the shared heap; errFsNoMemory (and no table) when
  // the heap cannot give it or its chunks.
  static ZelStatus Create(FsDibs** table);
  ~FsDibs();

  // A fresh owner id for a caller's watches and locks (never 0).
  uint32_t NewOwnerId();
  // Both drop every entry of the owner (its watches and locks), so a
  // process's leftovers never fill the table.
  void FreeOwnerId(uint32_t owner);
  void Forget(uint32_t owner);

  // The answers: errFsConflict when another (non-exempt) owner holds a
  // conflicting lock, errFsNoMemory when every entry is taken.
  // A watch is counted; it is broken (to 0) by an exclusive lock, by
  // BreakWatches and by EndMarking, which a later CheckWatch then tells.
  ZelStatus Watch(uint32_t owner, uint32_t fsid);
  // Drops one level of the owner's watch (nothing when it has none).
  void Unwatch(uint32_t owner, uint32_t fsid);
  // 0 while the owner's watch stands, else errFsWatchBroken.
  ZelStatus CheckWatch(uint32_t owner, uint32_t fsid);
  // 0 when one of the process's exempt owners still watches fsid.
  ZelStatus CheckExemptWatch(uint32_t fsid);
  // Breaks every non-exempt watch of fsid; errFsConflict, changing
  // nothing, while a non-exempt owner holds a lock on it.
  ZelStatus BreakWatches(uint32_t fsid);
  // A shared lock beside other shared holders; conflicts with exclusive.
  ZelStatus ShareLock(uint32_t owner, uint32_t fsid);
  // ShareLock, then CheckWatch, in one hold of the table: errFsWatchBroken
  // (no lock left) when the owner's watch is broken; the cache's hits.
  ZelStatus ShareLockWatched(uint32_t owner, uint32_t fsid);
  // Turns the owner's standing watch into a shared lock; errFsWatchBroken
  // when the watch was broken meanwhile.
  ZelStatus ShareLockFromWatch(uint32_t owner, uint32_t fsid);
  // Conflicts with any other lock; breaks every other owner's watch of fsid.
  ZelStatus ExclusiveLock(uint32_t owner, uint32_t fsid);
  // Drops the owner's lock on fsid (its watch stays).
  void Unlock(uint32_t owner, uint32_t fsid);
  // Drops the owner's lock and leaves a watch in its place.
  void LockToWatch(uint32_t owner, uint32_t fsid);

  // The calling process's exempt list (per process, no lock).
  // Its owners' locks and watches conflict with nothing while pushed; a
  // push past 10 is lost, and its pop drops nothing.
  static void PushExempt(uint32_t owner);
  static void PopExempt();

  int32_t FOkToGC() const { return nOkToGCM; }
  void SetOkToGC(int32_t flag) { nOkToGCM = flag; }
  int32_t FGcRunning() const { return nGcRunningM; }
  void SetGcRunning(int32_t flag) { nGcRunningM = flag; }
  // Slice loaders withdraw the collector's permission while they run; with
  // two at once, the first to end must not hand it back: the permission
  // returns when the last loader ends. Under the table's spin lock.
  void LoaderBegin();
  void LoaderEnd();
  int32_t Loaders() const { return nLoadersM; }
  // The collector's marking pass: EndMarking breaks every watch.
  void BeginMarking();
  void EndMarking();
  // Marks an object live; errFsConflict while a lock is held in its bucket.
  // Breaks the object's watches; errFsNoMemory once the mark set is full.
  ZelStatus Mark(uint32_t objectId);
  bool FMarked(uint32_t objectId);
  void ClearMarks();

  // Entries in use (for checks and tests).
  uint32_t EntriesInUse();

  // Change generations: whatever breaks an fsid's watches (a writer's
  // exclusive lock, a commit's break, a mark) counts up the generation of
  // the fsid's group, whether anyone watches it or not, and the end of a
  // marking pass counts up all of them. A process that keeps what it read
  // of an object past its transaction takes the stamp inside that
  // transaction before the read and trusts the copy only while the stamp
  // is the same: a watch that holds no entry. Read without the lock.
  static constexpr uint32_t kChangeGroups = 256;
  uint64_t ChangeStamp(uint32_t fsid) const;

  volatile int32_t nSpinM;
  uint32_t nOwnerCounterM;
  volatile int32_t nOkToGCM;
  volatile int32_t nGcRunningM;
  volatile int32_t nLoadersM;
  Entry** ppBucketsM;
  Entry* pEntriesM;
  Entry* pFreeM;
  uint16_t* pOwnerHeadsM;  // first entry of each owner slot, as index + 1
  int32_t nMarkingM;
  ZelFlagSet markSetM;
  // Set when the table is made, so that stamps from an earlier mount differ.
  uint32_t nEpochM;
  uint32_t nAllChangedM;
  uint32_t* pChangeGenM;  // kChangeGroups counters

 // Only through Create (which also takes the chunks).
  explicit FsDibs(ZelMempool* heap);

 private:
  Entry* Find(uint32_t owner, uint32_t fsid);
  Entry* FindOrMake(uint32_t owner, uint32_t fsid);
  void FreeIfIdle(Entry* entry);
  void Drop(Entry* entry);
  bool OtherHolds(uint32_t owner, uint32_t fsid, uint16_t flags);
  void DropOwner(uint32_t owner);
  void CountChange(uint32_t fsid);
};

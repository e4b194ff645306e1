#pragma once
// NmCache: recently resolved directory names, one per volume in the shared
// file-system heap (made at mount, kept in the globals). It holds only
// directories, only names read from nodes the reading transaction had not
// changed, and loses a name when it is unlinked. Every bucket holds at most
// one entry; entries of the root directory are kept over others.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsLock;

class NmCache : public ZelSeed {
 public:
  static constexpr uint32_t kBuckets = 100;
  // Names this long or longer all fall in bucket 0.
  static constexpr uint32_t kLongName = 500;

  struct Entry {
    uint32_t parentM;
    uint32_t fsidM;
    uint8_t typeM;
    char* nameM;  // a copy in the file-system heap
  };

  // REQUIRES: made by new (FsHeap()) NmCache(n), n > 0.
  explicit NmCache(uint32_t buckets);
  ~NmCache();
  NmCache(const NmCache&) = delete;
  NmCache& operator=(const NmCache&) = delete;

  // The mounted volume's cache, or null.
  static NmCache* Current();

  // 0 and the entry, or errFsFileNotFound (0x10009).
  ZelStatus Lookup(uint32_t parent, const char* name, uint32_t* fsid, uint8_t* type);
  // 0, or errFsNoMemory when the heap cannot hold the entry (not cached).
  ZelStatus Insert(uint32_t parent, const char* name, uint32_t fsid, uint8_t type);
  void Remove(uint32_t parent, const char* name);
  // Deletes every entry without the lock. REQUIRES: nothing else uses the
  // cache (the checking tool).
  void Clear();

  // CRC-32 of the parent as 4 big-endian bytes and the name, modulo count.
  static uint32_t Bucket(uint32_t parent, const char* name, uint32_t count);

  // Fields in order.
  FsLock* pLockM;
  uint32_t cBucketsM;
  Entry** pBucketsM;
  uint32_t cLookupsM;
  uint32_t cHitsM;
  uint32_t cInsertsM;
  uint32_t cInsertsPresentM;
  uint32_t cReplacementsM;
  uint32_t cKeptRootM;
  uint32_t cMissesM;
  uint32_t cRemovesAskedM;
  uint32_t cRemovesDoneM;

 private:
  static void DeleteEntry(Entry* e);
};

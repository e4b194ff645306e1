// The volume's name cache.
#include "mfs/nmcache.h"

#include <cstring>
#include <new>

#include "mfs/fscrc.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "runtime/zellog.h"

// Maps a parent directory id and a name to a file id and type, with one possible slot for each
// name. Bucket picks the slot, and Lookup, Insert and Remove work on it under the same lock and
// keep the counters. An entry owns its copy of the name, and DeleteEntry frees both. If the array
// could not be allocated, the bucket count stays 0 and the methods must test it before they touch
// a slot.
NmCache::NmCache(uint32_t buckets)
    : ZelSeed(kFsOwner),
      pLockM(nullptr),
      cBucketsM(0),
      pBucketsM(nullptr),
      cLookupsM(0),
      cHitsM(0),
      cInsertsM(0),
      cInsertsPresentM(0),
      cReplacementsM(0),
      cKeptRootM(0),
      cMissesM(0),
      cRemovesAskedM(0),
      cRemovesDoneM(0) {
  pLockM = new (FsHeap()) FsLock(0);
  FsAssertText(pLockM != nullptr, "pCacheLock");
  // Without room for the array the cache stays empty: every look-up misses.
  pBucketsM = static_cast<Entry**>(FsAlloc(buckets * uint32_t(sizeof(Entry*))));
  if (pBucketsM) cBucketsM = buckets;
  // The host's %p writes its own "0x"; the line keeps a single one.
  ZelLog(0, priinfo, "NmCache", "Cache at 0x%lx, array of %ld entries at 0x%lx",
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)),
         static_cast<long>(int32_t(cBucketsM)),
         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(pBucketsM)));
  FsLockGuard lock(pLockM);
  // A slot that is not null is taken for a live entry, so all must be cleared before first use.
  for (uint32_t i = 0; i < cBucketsM; i++) pBucketsM[i] = nullptr;
}

NmCache::~NmCache() {
  // Entries go first, while the array that leads to them still exists.
  Clear();
  FsFree(pBucketsM);
  pBucketsM = nullptr;
  cBucketsM = 0;
  delete pLockM;
}

// Gives null without a volume or its globals, so callers must test the result.
NmCache* NmCache::Current() {
  FsVolumeGlobals* g = pVolumeG ? pVolumeG->Globals() : nullptr;
  return g ? static_cast<NmCache*>(g->pNameCacheM) : nullptr;
}

uint32_t NmCache::Bucket(uint32_t parent, const char* name, uint32_t count) {
  size_t len = std::strlen(name);
  // The test on count also keeps the modulo below from dividing by zero.
  if (len >= kLongName || count == 0) return 0;
  // Spelling out the bytes makes the bucket independent of the host's byte order.
  const uint8_t be[4] = {uint8_t(parent >> 24), uint8_t(parent >> 16), uint8_t(parent >> 8),
                         uint8_t(parent)};
  uint32_t crc = ZelCrc32Update(0, be, 4);
  crc = ZelCrc32Update(crc, name, uint32_t(len));
  return crc % count;
}

void NmCache::DeleteEntry(Entry* e) {
  if (!e) return;
  // The name goes first, because its pointer is stored in the entry.
  FsFree(e->nameM);
  FsFree(e);
}

ZelStatus NmCache::Lookup(uint32_t parent, const char* name, uint32_t* fsid, uint8_t* type) {
  FsGimme gimme;
  FsLockGuard lock(pLockM);
  cLookupsM++;
  Entry* e = cBucketsM ? pBucketsM[Bucket(parent, name, cBucketsM)] : nullptr;
  // Different names can share a slot, so both the parent and the name must match.
  if (e && e->parentM == parent && std::strcmp(e->nameM, name) == 0) {
    cHitsM++;
    *fsid = e->fsidM;
    *type = e->typeM;
    return 0;
  }
  cMissesM++;
  return errFsFileNotFound;
}

ZelStatus NmCache::Insert(uint32_t parent, const char* name, uint32_t fsid, uint8_t type) {
  FsGimme gimme;
  FsLockGuard lock(pLockM);
  cInsertsM++;
  if (!cBucketsM) return errFsNoMemory;
  Entry** slot = &pBucketsM[Bucket(parent, name, cBucketsM)];
  Entry* old = *slot;
  if (old && old->parentM == parent && std::strcmp(old->nameM, name) == 0) {
    // The stored id and type are not refreshed, so a name that comes to mean another file must
    // pass through Remove first.
    cInsertsPresentM++;
    return 0;
  }
  // The root's names are on every path: keep them.
  if (old && parent != kNmRootFsid && old->parentM == kNmRootFsid) {
    cKeptRootM++;
    return 0;
  }
  if (old) {
    cReplacementsM++;
    *slot = nullptr;
    // The slot is already null here, so a failed allocation below leaves an empty bucket and not a
    // pointer to freed memory.
    DeleteEntry(old);
  }
  size_t len = std::strlen(name);
  ZelStatus err = 0;
  auto* e = static_cast<Entry*>(FsAlloc(uint32_t(sizeof(Entry)), &err));
  char* copy = e ? static_cast<char*>(FsAlloc(uint32_t(len + 1), &err)) : nullptr;
  // The copy is tried only when the entry was allocated, so this one test covers both failures.
  if (!copy) {
    FsFree(e);
    return err;
  }
  std::memcpy(copy, name, len + 1);
  e->parentM = parent;
  e->fsidM = fsid;
  e->typeM = type;
  e->nameM = copy;
  *slot = e;
  return 0;
}

void NmCache::Remove(uint32_t parent, const char* name) {
  FsGimme gimme;
  FsLockGuard lock(pLockM);
  cRemovesAskedM++;
  if (!cBucketsM) return;
  Entry** slot = &pBucketsM[Bucket(parent, name, cBucketsM)];
  // The same name under another parent is dropped as well: a cache may
  // forget more than it must, never less.
  if (*slot && std::strcmp((*slot)->nameM, name) == 0) {
    cRemovesDoneM++;
    DeleteEntry(*slot);
    *slot = nullptr;
  }
}

void NmCache::Clear() {
  for (uint32_t i = 0; i < cBucketsM; i++) {
    DeleteEntry(pBucketsM[i]);
    // Clearing the slot lets the cache be used, or cleared again by the destructor, without a
    // second free.
    pBucketsM[i] = nullptr;
  }
}

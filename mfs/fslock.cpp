// FsLock, the entry gate and the shared watch and lock table.
#include "mfs/fslock.h"

#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolume.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

// The watch table's lock is taken for a few stores by every job, query
// item and cached object, from the interface's threads and the query tasks'
// processes alike: a miss spins and yields before the spin lock's 5 ms
// sleeps, which a key's path would otherwise wait out several times over.
constexpr bool kYielding = true;

// --- FsLock ---

FsLock::FsLock(int32_t) : ZelSeed(kFsOwner), pSemaM(nullptr), cUserM(0), nHolderM(0) {
  // The inner lock is placed in Pool(), not in the process's private memory, because FsLock
  // objects are made in the shared heap and used from several processes.
  pSemaM = new (Pool()) ZelLockUnshared();
}

FsLock::~FsLock() {
  delete pSemaM;
  pSemaM = nullptr;
}

// Nobody's id is 0, which Release stores to mean "free". The atomic load is needed because callers
// ask without holding the lock.
bool FsLock::FOwner() const {
  return __atomic_load_n(&nHolderM, __ATOMIC_ACQUIRE) == ZelThread::CurrentPid();
}

void FsLock::Acquire() {
  // The owner may enter again without blocking on itself. Only the holder touches cUserM, so a
  // plain increment is enough.
  if (FOwner()) {
    cUserM++;
    return;
  }
  pSemaM->Lock();
  __atomic_store_n(&nHolderM, ZelThread::CurrentPid(), __ATOMIC_RELEASE);
  cUserM = 1;
}

void FsLock::Release() {
  FsAssertText(cUserM && FOwner(), "cUserM && FOwner()");
  // Only the outermost release frees the lock: after two Acquire calls the count goes 2, 1, 0. The
  // holder must be cleared before Unlock, or the 0 could overwrite the id stored by the next
  // owner.
  if (--cUserM == 0) {
    __atomic_store_n(&nHolderM, 0, __ATOMIC_RELEASE);
    pSemaM->Unlock();
  }
}

// --- FsGimme ---

FsGimme::FsGimme() : accessDepth(-1) {
  FsVolume* volume = pVolumeG;
  if (!volume) return;
  // Depth is counted per volume object. Only the step from 0 to 1 makes a protected heap writable,
  // so nested guards cost no further protection changes.
  accessDepth = ++volume->accessDepth;
  if (accessDepth == 1 && (volume->debugFlagsM & kMfsDebugProtectHeap) && FsHeap())
    FsHeap()->SetReadWrite();
}

FsGimme::~FsGimme() {
  // A guard built while no volume existed holds -1 and does nothing here, even if a volume has
  // appeared since.
  if (accessDepth < 0) return;
  FsVolume* volume = pVolumeG;
  // Guards must end in the reverse order of their construction; a guard that outlives an inner
  // one's turn, or the volume, fails this test.
  FsAssertText(volume && accessDepth == volume->accessDepth, "accessDepth == pVolumeG->accessDepth");
  if (--volume->accessDepth == 0 && (volume->debugFlagsM & kMfsDebugProtectHeap) && FsHeap()) {
    // The counter lies in the heap, so it has to be written before the heap turns read-only.
    if (volume->pVolumeGlobalsG) volume->pVolumeGlobalsG->nProtectCountM++;
    FsHeap()->SetReadOnly();
  }
}

// --- FsDibs ---

namespace {
// The calling process's exempt owners (its own current owners while it commits).
uint32_t exemptG[FsDibs::kMaxExempt];
uint32_t nExemptG = 0;
// Pushes past the limit, ignored: their pops must not drop another's entry.
uint32_t nExemptIgnoredG = 0;

bool IsExempt(uint32_t owner) {
  for (uint32_t i = 0; i < nExemptG; i++)
    if (exemptG[i] == owner) return true;
  return false;
}
}  // namespace

// Leaves the four arrays null; the table can be used only after Create has filled them. Owner ids
// start at 1.
FsDibs::FsDibs(ZelMempool* heap)
    : ZelSeed(kFsOwner),
      nSpinM(0),
      nOwnerCounterM(1),
      nOkToGCM(1),
      nGcRunningM(0),
      nLoadersM(0),
      ppBucketsM(nullptr),
      pEntriesM(nullptr),
      pFreeM(nullptr),
      pOwnerHeadsM(nullptr),
      nMarkingM(0),
      markSetM(heap, 1, 4, 8, kFsOwner),
      nEpochM(0),
      nAllChangedM(0),
      pChangeGenM(nullptr) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Mixes time and process id so that stamps kept from an earlier table are unlikely to match
  // those of a new one, whose counters start again at 0.
  nEpochM = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 0x9E3779B1u ^
            static_cast<uint32_t>(getpid()) << 16;
}

// The upper half changes for all objects at once, the lower half for one group: epoch 100,
// all-count 2 and group count 7 give 102 in the upper half and 7 in the lower. Ids with the same
// remainder modulo kChangeGroups share a counter, so a stamp may change although its own object
// did not.
uint64_t FsDibs::ChangeStamp(uint32_t fsid) const {
  const uint32_t all = __atomic_load_n(&nAllChangedM, __ATOMIC_ACQUIRE);
  const uint32_t group = __atomic_load_n(&pChangeGenM[fsid % kChangeGroups], __ATOMIC_ACQUIRE);
  return static_cast<uint64_t>(nEpochM + all) << 32 | group;
}

void FsDibs::CountChange(uint32_t fsid) { __atomic_add_fetch(&pChangeGenM[fsid % kChangeGroups], 1, __ATOMIC_RELEASE); }

ZelStatus FsDibs::Create(FsDibs** table) {
  FsGimme gimme;
  *table = nullptr;
  ZelMempool* heap = FsHeap();
  if (!heap) return errFsNoMemory;
  ZelStatus status = kZelOk;
  FsDibs* t = FsNew<FsDibs>(&status, heap);
  if (!t) return errFsNoMemory;
  {
    // The guard has its own block because the lock word is inside *t: it must be released before
    // the failure path below deletes the table.
    ZelSpinGuard guard(&t->nSpinM);
    // Sized from the entries as this build lays them out (a pointer each).
    t->ppBucketsM = static_cast<Entry**>(heap->GetChunk(kBuckets * sizeof(Entry*), kFsOwner));
    t->pEntriesM = static_cast<Entry*>(heap->GetChunk(kEntries * sizeof(Entry), kFsOwner));
    t->pOwnerHeadsM = static_cast<uint16_t*>(heap->GetChunk(kOwnerSlots * sizeof(uint16_t), kFsOwner));
    t->pChangeGenM = static_cast<uint32_t*>(heap->GetChunk(kChangeGroups * sizeof(uint32_t), kFsOwner));
    if (t->ppBucketsM && t->pEntriesM && t->pOwnerHeadsM && t->pChangeGenM) {
      // Zero is the empty value throughout: a null bucket has no chain, and an owner head of 0
      // ends its chain.
      memset(t->ppBucketsM, 0, kBuckets * sizeof(Entry*));
      memset(t->pChangeGenM, 0, kChangeGroups * sizeof(uint32_t));
      memset(t->pOwnerHeadsM, 0, kOwnerSlots * sizeof(uint16_t));
      for (uint32_t i = 0; i < kEntries; i++) {
        Entry* e = &t->pEntriesM[i];
        *e = Entry{i + 1 < kEntries ? &t->pEntriesM[i + 1] : nullptr, 0, 0, 0, 0, 0};
      }
      t->pFreeM = &t->pEntriesM[0];
    }
  }
  if (!t->ppBucketsM || !t->pEntriesM || !t->pOwnerHeadsM || !t->pChangeGenM) {
    // The destructor tests each array, so it returns just the chunks that were obtained.
    delete t;
    return errFsNoMemory;
  }
  *table = t;
  return kZelOk;
}

FsDibs::~FsDibs() {
  ZelMempool* heap = Pool();
  if (ppBucketsM) heap->ReturnChunk(ppBucketsM);
  if (pEntriesM) heap->ReturnChunk(pEntriesM);
  if (pOwnerHeadsM) heap->ReturnChunk(pOwnerHeadsM);
  if (pChangeGenM) heap->ReturnChunk(pChangeGenM);
  pChangeGenM = nullptr;
  ppBucketsM = nullptr;
  pEntriesM = nullptr;
  pOwnerHeadsM = nullptr;
  markSetM.Clear();
}

// Like the other helpers that take or return an Entry, it expects the caller to hold nSpinM.
FsDibs::Entry* FsDibs::Find(uint32_t owner, uint32_t fsid) {
  for (Entry* e = ppBucketsM[fsid % kBuckets]; e; e = e->pNextM)
    if (e->fsidM == fsid && e->ownerM == owner) return e;
  return nullptr;
}

// Returns null only when the pair has no entry and the free list is empty. A new entry has neither
// watch nor lock, so the caller must set one, or it stays in the table unused.
FsDibs::Entry* FsDibs::FindOrMake(uint32_t owner, uint32_t fsid) {
  Entry* e = Find(owner, fsid);
  if (e || !pFreeM) return e;
  e = pFreeM;
  pFreeM = e->pNextM;
  Entry** head = &ppBucketsM[fsid % kBuckets];
  uint16_t& first = pOwnerHeadsM[owner % kOwnerSlots];
  *e = Entry{*head, fsid, owner, 0, 0, first};
  *head = e;
  // Owner chains store the index plus one, so entry 0 is stored as 1 and 0 stays free as the end
  // mark. The old head was copied into the entry just before, which keeps the chain whole.
  first = static_cast<uint16_t>(e - pEntriesM + 1);
  return e;
}

void FsDibs::Drop(Entry* entry) {
  // Walking the addresses of the links lets the first entry and a later one be unhooked the same
  // way. The entry must leave both its bucket chain and its owner chain before it joins the free
  // list.
  for (Entry** link = &ppBucketsM[entry->fsidM % kBuckets]; *link; link = &(*link)->pNextM) {
    if (*link != entry) continue;
    *link = entry->pNextM;
    const uint16_t self = static_cast<uint16_t>(entry - pEntriesM + 1);
    for (uint16_t* at = &pOwnerHeadsM[entry->ownerM % kOwnerSlots]; *at; at = &pEntriesM[*at - 1].iOwnerNextM) {
      if (*at != self) continue;
      *at = entry->iOwnerNextM;
      break;
    }
    *entry = Entry{pFreeM, 0, 0, 0, 0, 0};
    pFreeM = entry;
    return;
  }
}

// May put the entry on the free list, which rewrites pNextM. Loops that call it therefore fetch
// the next entry first.
void FsDibs::FreeIfIdle(Entry* entry) {
  if (entry->cWatchM == 0 && entry->lockFlagsM == 0) Drop(entry);
}

// An owner's own locks and those of exempt owners do not count, so a shared lock can be raised to
// exclusive by its holder.
bool FsDibs::OtherHolds(uint32_t owner, uint32_t fsid, uint16_t flags) {
  for (Entry* e = ppBucketsM[fsid % kBuckets]; e; e = e->pNextM)
    if (e->fsidM == fsid && e->ownerM != owner && (e->lockFlagsM & flags) && !IsExempt(e->ownerM))
      return true;
  return false;
}

static_assert(sizeof(FsDibs::Entry) <= 24, "the owner chain fits the entry's padding: the heap is tight");

void FsDibs::DropOwner(uint32_t owner) {
  // The slot's chain holds every entry of this owner (and of the owners
  // that share its slot).
  uint16_t at = pOwnerHeadsM[owner % kOwnerSlots];
  while (at) {
    Entry* e = &pEntriesM[at - 1];
    // Read before Drop, which resets the chain index. Entries of other owners in the same slot are
    // passed over.
    at = e->iOwnerNextM;
    if (e->ownerM == owner) Drop(e);
  }
}

uint32_t FsDibs::NewOwnerId() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  return nOwnerCounterM++;
}

// Drops the owner's watches and locks together. The id is not handed back: NewOwnerId only counts
// upward.
void FsDibs::FreeOwnerId(uint32_t owner) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  DropOwner(owner);
}

void FsDibs::Forget(uint32_t owner) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  DropOwner(owner);
}

ZelStatus FsDibs::Watch(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (OtherHolds(owner, fsid, kExclusive)) return errFsConflict;
  Entry* e = FindOrMake(owner, fsid);
  if (!e) return errFsNoMemory;
  // Watches are counted: an owner that watches an object twice must call Unwatch twice before its
  // entry can go.
  e->cWatchM++;
  return kZelOk;
}

void FsDibs::Unwatch(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  Entry* e = Find(owner, fsid);
  // Having no entry is normal here, since BreakWatches or another owner's ExclusiveLock may have
  // removed it.
  if (!e) return;
  if (e->cWatchM) e->cWatchM--;
  FreeIfIdle(e);
}

ZelStatus FsDibs::CheckWatch(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  Entry* e = Find(owner, fsid);
  return e && e->cWatchM > 0 ? static_cast<ZelStatus>(kZelOk) : static_cast<ZelStatus>(errFsWatchBroken);
}

ZelStatus FsDibs::CheckExemptWatch(uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  for (Entry* e = ppBucketsM[fsid % kBuckets]; e; e = e->pNextM)
    if (e->fsidM == fsid && e->cWatchM > 0 && IsExempt(e->ownerM)) return kZelOk;
  return errFsWatchBroken;
}

// Takes no owner, so even the caller's own lock causes a conflict unless its id was pushed as
// exempt. The locks are checked in a first pass, so a refusal leaves the watches as they were.
ZelStatus FsDibs::BreakWatches(uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  for (Entry* e = ppBucketsM[fsid % kBuckets]; e; e = e->pNextM)
    if (e->fsidM == fsid && e->lockFlagsM && !IsExempt(e->ownerM)) return errFsConflict;
  // Counted even if nobody watches, since ChangeStamp also serves readers that have no entry.
  CountChange(fsid);
  Entry* e = ppBucketsM[fsid % kBuckets];
  while (e) {
    Entry* next = e->pNextM;
    if (e->fsidM == fsid && !IsExempt(e->ownerM)) {
      e->cWatchM = 0;
      FreeIfIdle(e);
    }
    e = next;
  }
  return kZelOk;
}

ZelStatus FsDibs::ShareLock(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (OtherHolds(owner, fsid, kExclusive)) return errFsConflict;
  Entry* e = FindOrMake(owner, fsid);
  if (!e) return errFsNoMemory;
  // Adds the flag instead of assigning it, so an exclusive lock the owner already holds is kept.
  e->lockFlagsM |= kShared;
  return kZelOk;
}

// Tests the watch and takes the lock under one hold of nSpinM, so no writer can break the watch
// between the two. The watch count stays.
ZelStatus FsDibs::ShareLockWatched(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (OtherHolds(owner, fsid, kExclusive)) return errFsConflict;
  // Without an entry there is no watch; the lock ShareLock would make for
  // it would go again at once, so only a full table answers otherwise.
  Entry* e = Find(owner, fsid);
  if (!e) return pFreeM ? errFsWatchBroken : errFsNoMemory;
  if (e->cWatchM == 0) {
    // As the Unlock after a failed CheckWatch leaves it.
    e->lockFlagsM = 0;
    FreeIfIdle(e);
    return errFsWatchBroken;
  }
  e->lockFlagsM |= kShared;
  return kZelOk;
}

ZelStatus FsDibs::ShareLockFromWatch(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (OtherHolds(owner, fsid, kExclusive)) return errFsConflict;
  Entry* e = Find(owner, fsid);
  if (!e || e->cWatchM == 0) return errFsWatchBroken;
  e->lockFlagsM |= kShared;
  // The lock takes the place of the watch: the whole count is spent, however many watches the
  // owner had.
  e->cWatchM = 0;
  return kZelOk;
}

ZelStatus FsDibs::ExclusiveLock(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (OtherHolds(owner, fsid, kShared | kExclusive)) return errFsConflict;
  // The entry is secured before anything changes, so a full table returns with the other owners'
  // watches intact.
  Entry* mine = FindOrMake(owner, fsid);
  if (!mine) return errFsNoMemory;
  // Assignment drops the owner's shared flag: a shared lock raised here becomes purely exclusive,
  // and one Unlock ends it.
  mine->lockFlagsM = kExclusive;
  CountChange(fsid);
  Entry* e = ppBucketsM[fsid % kBuckets];
  while (e) {
    Entry* next = e->pNextM;
    // The other owners lose their watches, exempt ones included; the locker's own watch survives.
    if (e->fsidM == fsid && e != mine) {
      e->cWatchM = 0;
      FreeIfIdle(e);
    }
    e = next;
  }
  return kZelOk;
}

void FsDibs::Unlock(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  Entry* e = Find(owner, fsid);
  if (!e) return;
  // Locks are flags, not counts, so one call ends the lock however often it was taken. A remaining
  // watch keeps the entry alive.
  e->lockFlagsM = 0;
  FreeIfIdle(e);
}

void FsDibs::LockToWatch(uint32_t owner, uint32_t fsid) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  Entry* e = Find(owner, fsid);
  if (!e) return;
  // Lock and watch change places under one hold of nSpinM, so no other owner can lock the object
  // in between unnoticed. An existing watch adds up: a count of 1 becomes 2.
  e->lockFlagsM = 0;
  e->cWatchM++;
}

void FsDibs::PushExempt(uint32_t owner) {
  if (nExemptG < kMaxExempt)
    exemptG[nExemptG++] = owner;
  else
    nExemptIgnoredG++;
}

// Undoes pushes in last-in, first-out order, ignored ones first: after two pushes beyond a full
// list, the next two calls only lower nExemptIgnoredG and the third removes a real entry.
void FsDibs::PopExempt() {
  if (nExemptIgnoredG)
    nExemptIgnoredG--;
  else if (nExemptG)
    nExemptG--;
}

void FsDibs::LoaderBegin() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  nLoadersM = nLoadersM + 1;
  nOkToGCM = 0;
}

// Collection is allowed again only when the last loader leaves: with two loaders the first call
// leaves the count at 1 and nOkToGCM at 0.
void FsDibs::LoaderEnd() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  if (nLoadersM > 0) nLoadersM = nLoadersM - 1;
  if (nLoadersM == 0) nOkToGCM = 1;
}

void FsDibs::BeginMarking() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  nMarkingM = 1;
}

void FsDibs::EndMarking() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  nMarkingM = 0;
  // One increment alters the upper half of every stamp, which spares a pass over the group
  // counters. The loop below then breaks the watches of all owners, exempt ones too, while locked
  // entries stay.
  __atomic_add_fetch(&nAllChangedM, 1, __ATOMIC_RELEASE);
  for (uint32_t b = 0; b < kBuckets; b++) {
    Entry* e = ppBucketsM[b];
    while (e) {
      Entry* next = e->pNextM;
      e->cWatchM = 0;
      FreeIfIdle(e);
      e = next;
    }
  }
}

ZelStatus FsDibs::Mark(uint32_t objectId) {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  uint32_t bucket = objectId % kBuckets;
  for (Entry* e = ppBucketsM[bucket]; e; e = e->pNextM)
    if (e->lockFlagsM) return errFsConflict;
  CountChange(objectId);
  Entry* e = ppBucketsM[bucket];
  while (e) {
    Entry* next = e->pNextM;
    if (e->fsidM == objectId) {
      e->cWatchM = 0;
      FreeIfIdle(e);
    }
    e = next;
  }
  // Tested before the flag is added, so a set at exactly kMarkSetLimit still takes another mark.
  if (markSetM.MemoryUsed() > kMarkSetLimit) return errFsNoMemory;
  markSetM.SetFlag(objectId, 0, 1);
  return kZelOk;
}

bool FsDibs::FMarked(uint32_t objectId) {
  // Every object read asks; outside a collection's sweep nothing is marked,
  // and the empty set answers without the table's lock.
  if (markSetM.FEmpty()) return false;
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  return markSetM.TestFlag(objectId, 0) != 0;
}

void FsDibs::ClearMarks() {
  FsGimme gimme;
  ZelSpinGuard guard(&nSpinM, kYielding);
  markSetM.Clear();
}

// Walks every bucket chain, as no running count is kept, and holds the table's lock all the while.
uint32_t FsDibs::EntriesInUse() {
  ZelSpinGuard guard(&nSpinM, kYielding);
  uint32_t n = 0;
  for (uint32_t b = 0; b < kBuckets; b++)
    for (Entry* e = ppBucketsM[b]; e; e = e->pNextM) n++;
  return n;
}

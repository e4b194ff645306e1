// The stream tracking table: a chain of open-addressed tables whose
// overflow area fills from the top down.
#include "mfs/fsstreamtrack.h"

#include <cstring>
#include <utility>

#include "mfs/fsbuffer.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsstream.h"
#include "mfs/fsvolume.h"
#include "runtime/zelassert.h"

// True while ForEach walks the chain.
volatile bool fsStreamTrackWalkG = false;

namespace {

FsVolumeGlobals* Globals() { return pVolumeG ? pVolumeG->Globals() : nullptr; }

// Tries the large table twice and then the small one twice, asking the cache to give up buffers
// after each failure. With 12-byte slots the arrays take 3000 and 504 bytes, so the small one may
// still fit a crowded heap. The slots must start zeroed, since fsid 0 marks an empty one.
FsStreamTrack* MakeTable() {
  for (auto [modulus, slots] : {std::pair{191u, 250u}, std::pair{31u, 42u}}) {
    for (int attempt = 0; attempt < 2; attempt++) {
      auto* array = static_cast<FsStreamTrack::Slot*>(FsAlloc(sizeof(FsStreamTrack::Slot) * slots));
      if (array) {
        memset(array, 0, sizeof(FsStreamTrack::Slot) * slots);
        FsStreamTrack* t = FsNew<FsStreamTrack>(nullptr, modulus, slots, array);
        if (t) return t;
        FsFree(array);
      }
      if (FsBufferCache* c = FsTheBufferCache()) c->ScavengeBuffers();
    }
  }
  ZelRtAssert(false, "FsStreamTrack");
  return nullptr;
}

// The chain. Nothing at volume start makes it, so the first Track in any
// process of the box does; the rest only read it, since an abort's Untrack
// must touch no buffer. REQUIRES: the stream-tracking lock.
FsStreamTrack* First(bool make = false) {
  FsVolumeGlobals* g = Globals();
  if (!g) return nullptr;
  if (!g->pStreamTrackTableM && make) g->pStreamTrackTableM = MakeTable();
  return static_cast<FsStreamTrack*>(g->pStreamTrackTableM);
}

}  // namespace

FsStreamTrack::FsStreamTrack(uint32_t modulus, uint32_t slots, Slot* array)
    : ZelSeed(kFsOwner), pNextM(nullptr), modulusM(modulus), cSlotM(slots), cEntryM(0),
      fFullM(false), pSlotM(array) {}
FsStreamTrack::~FsStreamTrack() {}

// Filter 0 takes every tag. Otherwise the high halves must agree, and a low half of 0 takes the
// whole group: 0x00020000 matches 0x00020005 and 0x00020009, while 0x00020005 matches just itself.
bool FsStreamTrack::Matches(uint32_t filter, uint32_t tag) {
  if (filter == 0) return true;
  if ((filter >> 16) != (tag >> 16)) return false;
  return (filter & 0xFFFF) == 0 || (filter & 0xFFFF) == (tag & 0xFFFF);
}

// A stream sits in its home slot or in the run that fills from the top. The scan may stop at the
// first empty slot because RemoveAt closes gaps in that run. With modulus 191 and 250 slots, fsids
// 100 and 291 share home 127 (700 and 2037 mod 191); the second one placed goes to slot 249.
int32_t FsStreamTrack::Find(uint32_t fsid) const {
  uint32_t home = (fsid * 7u) % modulusM;
  if (pSlotM[home].fsidM == fsid) return static_cast<int32_t>(home);
  for (int32_t i = static_cast<int32_t>(cSlotM) - 1; i >= 0; i--) {
    if (pSlotM[i].fsidM == fsid) return i;
    if (pSlotM[i].fsidM == 0) return -1;
  }
  return -1;
}

uint32_t FsStreamTrack::InsertionPoint(uint32_t fsid, bool* collided) const {
  uint32_t home = (fsid * 7u) % modulusM;
  *collided = false;
  if (pSlotM[home].fsidM == 0) return home;
  *collided = true;
  for (int32_t i = static_cast<int32_t>(cSlotM) - 1; i >= 0; i--)
    if (pSlotM[i].fsidM == 0) return static_cast<uint32_t>(i);
  ZelRtAssert(false, "FindInsertionPoint");
  return 0;
}

void FsStreamTrack::Place(const Slot& s) {
  bool collided = false;
  uint32_t at = InsertionPoint(s.fsidM, &collided);
  pSlotM[at] = s;
  cEntryM++;
  // Full means that the overflow area is used up, not that no slot is free. With 191 and 250,
  // collisions fill 249 down to 191, and the one landing on 191 sets the flag. The next collision
  // would take another stream's home slot, so Track passes over a full table.
  if (cEntryM >= cSlotM || (collided && at <= modulusM)) fFullM = true;
}

// Clears the slot, then places the overflow run again from the top down so that Find meets no gap.
// If 127 is removed and 249 holds a stream with that home, it moves to 127, and the one at 248
// moves up to 249 unless its own home is free.
void FsStreamTrack::RemoveAt(uint32_t slot) {
  pSlotM[slot] = Slot{0, 0, 0};
  cEntryM--;
  for (int32_t i = static_cast<int32_t>(cSlotM) - 1; i >= 0; i--) {
    if (static_cast<uint32_t>(i) == slot) continue;
    if (pSlotM[i].fsidM == 0) break;
    // Copied out and cleared first, so that Place may choose the same slot again. cEntryM drops
    // here and rises again in Place.
    Slot s = pSlotM[i];
    pSlotM[i] = Slot{0, 0, 0};
    cEntryM--;
    // An overflow slot has just come free; Place sets the flag again if the entry lands back on
    // the last one.
    if (static_cast<uint32_t>(i) >= modulusM) fFullM = false;
    Place(s);
  }
}

ZelStatus FsStreamTrack::Init(bool created) {
  FsVolumeGlobals* g = Globals();
  ZelRtAssert(g != nullptr, "Init");
  FsLockGuard lock(g->pStreamTrackLockM);
  if (created && !g->pStreamTrackTableM) g->pStreamTrackTableM = MakeTable();
  ZelRtAssert(g->pStreamTrackTableM != nullptr, "Init");
  return kZelOk;
}

ZelStatus FsStreamTrack::Track(uint32_t fsid, uint32_t tag) {
  uint32_t kb = 0;
  // Sized before the lock is taken, because GetSizeKb may have to open and stop the stream.
  if (ZelStatus err = FsStream::GetSizeKb(fsid, &kb)) return err;
  FsVolumeGlobals* g = Globals();
  ZelRtAssert(g != nullptr, "Init");
  FsLockGuard lock(g->pStreamTrackLockM);
  FsStreamTrack* first = First(true);
  ZelRtAssert(first != nullptr, "Init");
  for (FsStreamTrack* t = first; t; t = t->pNextM) {
    int32_t i = t->Find(fsid);
    if (i >= 0) {
      t->pSlotM[i].sizeKbM = kb;
      // Tag 0 keeps the old tag, so tracking a known stream again can refresh its size alone.
      if (tag) t->pSlotM[i].tagM = tag;
      return kZelOk;
    }
  }
  FsStreamTrack* t = first;
  while (t && t->fFullM) t = t->pNextM;
  if (!t) {
    t = MakeTable();
    // The new table becomes the head of the chain, so it is the one SlotOf looks in from now on.
    t->pNextM = first;
    g->pStreamTrackTableM = t;
  }
  t->Place(Slot{fsid, kb, tag});
  return kZelOk;
}

// An fsid that is not tracked is no error. Track searches the whole chain before it inserts, so a
// stream has one slot at most and the first hit ends the loop.
ZelStatus FsStreamTrack::Untrack(uint32_t fsid) {
  FsVolumeGlobals* g = Globals();
  if (!g) return kZelOk;
  FsLockGuard lock(g->pStreamTrackLockM);
  for (FsStreamTrack* t = First(); t; t = t->pNextM) {
    int32_t i = t->Find(fsid);
    if (i >= 0) {
      t->RemoveAt(static_cast<uint32_t>(i));
      break;
    }
  }
  return kZelOk;
}

ZelStatus FsStreamTrack::Get(uint32_t fsid, uint32_t* kb, uint32_t* tag) {
  FsVolumeGlobals* g = Globals();
  if (!g) return 0x10009;
  FsLockGuard lock(g->pStreamTrackLockM);
  for (FsStreamTrack* t = First(); t; t = t->pNextM) {
    int32_t i = t->Find(fsid);
    if (i >= 0) {
      *kb = t->pSlotM[i].sizeKbM;
      *tag = t->pSlotM[i].tagM;
      return kZelOk;
    }
  }
  return 0x10009;
}

uint32_t FsStreamTrack::Sum(uint32_t filter) {
  FsVolumeGlobals* g = Globals();
  if (!g) return 0;
  FsLockGuard lock(g->pStreamTrackLockM);
  uint32_t sum = 0;
  for (FsStreamTrack* t = First(); t; t = t->pNextM)
    for (uint32_t i = 0; i < t->cSlotM; i++)
      if (t->pSlotM[i].fsidM && Matches(filter, t->pSlotM[i].tagM)) sum += t->pSlotM[i].sizeKbM;
  return sum;
}

ZelStatus FsStreamTrack::ForEach(uint32_t filter, Visit fn, void* user) {
  FsVolumeGlobals* g = Globals();
  if (!g) return 0;
  FsLockGuard lock(g->pStreamTrackLockM);
  fsStreamTrackWalkG = true;
  for (FsStreamTrack* t = First(); t; t = t->pNextM)
    for (uint32_t i = 0; i < t->cSlotM; i++) {
      const Slot& s = t->pSlotM[i];
      // fn runs with the tracking lock held and gets the slot's values, not the slot.
      if (s.fsidM && Matches(filter, s.tagM)) fn(s.fsidM, s.sizeKbM, s.tagM, user);
    }
  fsStreamTrackWalkG = false;
  return kZelOk;
}

void FsStreamTrack::NodeWritten(const FsNode& node) {
  if (node.typeM != 2) return;
  FsVolumeGlobals* g = Globals();
  // With no table there is nothing to update, and a node write must not be what makes one.
  if (!g || !g->pStreamTrackLockM || !g->pStreamTrackTableM) return;
  FsLockGuard lock(g->pStreamTrackLockM);
  for (FsStreamTrack* t = First(); t; t = t->pNextM) {
    int32_t i = t->Find(node.idM);
    if (i < 0) continue;
    if (node.cRefM == 0) {
      t->RemoveAt(static_cast<uint32_t>(i));
    } else {
      // Multiplied in 64 bits: 65536 records of 131072 bytes are 2^33 bytes, which no longer fit
      // in 32, and give 8388608 KB.
      t->pSlotM[i].sizeKbM = static_cast<uint32_t>(static_cast<uint64_t>(node.sizeM) * node.sRecMaxM / 1024);
    }
    return;
  }
}

int32_t FsStreamTrack::SlotOf(uint32_t fsid) {
  FsVolumeGlobals* g = Globals();
  if (!g) return 0;
  FsLockGuard lock(g->pStreamTrackLockM);
  FsStreamTrack* t = First();
  return t ? t->Find(fsid) : -1;
}

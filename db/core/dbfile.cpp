// Object files: one buffer per file, records handed out through handles,
// compacted and written back as one block at commit.
#include "db/core/dbfile.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsactive.h"
#include "mfs/fsfile.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/tmtrans.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

namespace {

// The pool's allocation unit, the size of a new file's buffer.
constexpr uint32_t kFirstBuffer = 512;
// Slack given to a record that outgrows its slot, so that a run of small additions does not move
// the record each time.
constexpr uint32_t kGrowSlotBy = 1024;

// Rounded down to a multiple of four, so a slot cut to the limit still ends on a four-byte
// boundary.
uint32_t SlotLimit() { return kDbMaxRecordBytes & ~3u; }

DbObjectHeader* At(uint8_t* p) { return reinterpret_cast<DbObjectHeader*>(p); }

bool FMarkedGone(uint32_t fsid) {
  // Each pointer is tested in turn; as long as one of them is missing, no file counts as marked.
  return pVolumeG && pVolumeG->Globals() && pVolumeG->Globals()->pDibsM &&
         pVolumeG->Globals()->pDibsM->FMarked(fsid);
}

// Before a file's bytes are read: a file marked gone, and fsid 0 (after the
// file system's own not-found trace), are not found.
ZelStatus RefuseUnreadable(TmTransaction* trans, uint32_t fsid) {
  // DbFOpenGoneObjects lifts the refusal for marked files but not the one for fsid 0 below.
  if (FMarkedGone(fsid) && !DbFOpenGoneObjects()) return errDbNotFound;
  ZelPerformance::Count(0x2000C, 1);
  if (fsid != 0) return kZelOk;
  uint32_t got = 0, eof = 0;
  FsFile::Get(trans, FsFile::tyDb, fsid, nullptr, 0, &got, &eof);
  return errDbNotFound;
}

}  // namespace

// The smallest power of two not below n: 1000 gives 1024, 512 stays 512, and 0 gives 1.
uint32_t DbPowerOfTwoAtLeast(uint32_t n) {
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

DbFile::DbFile()
    : ZelCore(kOwnerDatabase), idFileM(0), sBufferM(0), pHeaderM(nullptr), fDirtyM(false),
      fBorrowedM(false), pCursorM(nullptr), pObjectsM(nullptr) {}

// Wraps a buffer that belongs to the caller. The flag keeps the destructor from returning it to
// the pool, and Put, ReallocateObject and any real growth assert against it. The caller must keep
// the buffer as long as the file is in use.
DbFile::DbFile(uint32_t fsid, uint32_t capacity, uint8_t* buffer) : DbFile() {
  ZelRtAssert(capacity != 0 && buffer != nullptr, "DbFile");
  idFileM = fsid;
  sBufferM = capacity;
  pHeaderM = buffer;
  fBorrowedM = true;
}

DbFile::~DbFile() {
  if (pHeaderM && !fBorrowedM) Pool()->ReturnChunk(pHeaderM);
  pNextM = nullptr;
}

// The size is stored in three bytes, highest first: 01 02 03 gives 0x010203, which is 66051. It
// counts the file header and the slots in use, not the buffer's capacity in sBufferM.
uint32_t DbFile::Size() const {
  return uint32_t{pHeaderM[kDbFhSFile]} << 16 | uint32_t{pHeaderM[kDbFhSFile + 1]} << 8 |
         pHeaderM[kDbFhSFile + 2];
}

void DbFile::SetSize(uint32_t size) {
  ZelRtAssert(size < kDbMaxFileBytes, "SetSize");
  pHeaderM[kDbFhSFile] = static_cast<uint8_t>(size >> 16);
  pHeaderM[kDbFhSFile + 1] = static_cast<uint8_t>(size >> 8);
  pHeaderM[kDbFhSFile + 2] = static_cast<uint8_t>(size);
}

// Creates the file first to obtain its fsid, then lays out an empty one: the next subobject
// number, the reserved byte that Audit expects to be zero, and a size of just the header. The
// dirty flag is set because these bytes exist only in memory so far.
ZelStatus DbFile::Create() {
  ZelStatus err = FsFile::Create(TmTransaction::Current(), FsFile::tyDb, &idFileM);
  if (err) return err;
  pHeaderM = static_cast<uint8_t*>(Pool()->GetChunk(kFirstBuffer, kOwnerDatabase));
  if (!pHeaderM) return errDbNoMemory;
  sBufferM = kFirstBuffer;
  ZelPutBe32(pHeaderM + kDbFhIdNext, kDbFirstSubobjectId);
  pHeaderM[kDbFhReserved] = 0;
  SetSize(kDbFileHeaderBytes);
  fDirtyM = true;
  ZelPerformance::Count(0x2000B, 1);
  return kZelOk;
}

ZelStatus DbFile::Get(uint32_t fsid) {
  idFileM = fsid;
  TmTransaction* trans = TmTransaction::Current();
  if (ZelStatus refused = RefuseUnreadable(trans, fsid)) return refused;
  uint32_t got = 0, eof = 0;
  // One activation answers the size and then the bytes.
  FsGimme gimme;
  FsActive* file = nullptr;
  ZelStatus err = FsActive::Activate(FsFile::tyDb, trans, fsid, TmActive::kModeRead, &file);
  // A read of zero bytes, made to learn the file's length before the buffer is chosen.
  if (!err) err = file->GetPart(0, nullptr, 0, &got, &eof);
  if (err == errFsFileNotFound) return errDbNotFound;
  if (err) return err;
  // Even a file shorter than a header gets room for one, so that Size() below reads inside the
  // buffer.
  uint32_t capacity = DbPowerOfTwoAtLeast(eof < kDbFileHeaderBytes ? kDbFileHeaderBytes : eof);
  pHeaderM = static_cast<uint8_t*>(Pool()->GetChunk(capacity, kOwnerDatabase));
  if (!pHeaderM) return errDbNoMemory;
  sBufferM = capacity;
  // Bytes that the read does not reach then hold a fixed pattern and not old contents of the
  // chunk.
  memset(pHeaderM, 0x99, capacity);
  uint32_t nRead = 0;
  err = file->GetPart(0, pHeaderM, capacity, &nRead, &eof);
  if (err) return err;
  // Three lengths have to agree: the bytes read, the end of the file and the size stored in its
  // header. The walks over the slots trust Size() from here on.
  FsAssertText(eof >= kDbFileHeaderBytes && Size() == nRead && nRead == eof,
               "pHeaderM->GetSize() == nRead && nRead == sEof");
  return kZelOk;
}

// Writes Size() bytes as one block, after a full audit, so a damaged structure asserts before it
// replaces the stored file. When the write fails the file stays dirty.
ZelStatus DbFile::Put() {
  ZelRtAssert(!fBorrowedM, "Put");
  Audit(true, false);
  ZelPerformance::Count(0x2000D, 1);
  ZelStatus err = FsFile::Set(TmTransaction::Current(), FsFile::tyDb, idFileM, pHeaderM, Size());
  if (!err) fDirtyM = false;
  return err;
}

// Makes room for bytes in all and leaves Size() alone. A 512-byte buffer asked for 600 becomes
// 1024. Handles and the cursor are moved along, but a record pointer in a caller's local variable
// is not, so callers must keep offsets across this call.
ZelStatus DbFile::Grow(uint32_t bytes) {
  // This test comes before the assertion, so a borrowed buffer may still be filled up to its own
  // capacity.
  if (sBufferM >= bytes) return kZelOk;
  ZelRtAssert(!fBorrowedM, "ReallocateObject");  // the caller's buffer is never grown
  uint32_t capacity = DbPowerOfTwoAtLeast(bytes);
  uint8_t* buffer = static_cast<uint8_t*>(Pool()->GetChunk(capacity, kOwnerDatabase));
  if (!buffer) {
    TmTransaction::AbortCurrent(errDbNoMemory);
    return errDbNoMemory;
  }
  memcpy(buffer, pHeaderM, Size());
  ptrdiff_t moved = buffer - pHeaderM;
  // Each linked handle points into the old buffer; the same distance is added to all of them,
  // which keeps every record at its offset. The old chunk is returned after the copy and this
  // adjustment.
  for (DbObject* h = pObjectsM; h; h = h->pNextM)
    h->pHeaderM = At(reinterpret_cast<uint8_t*>(h->pHeaderM) + moved);
  if (pCursorM) pCursorM = At(reinterpret_cast<uint8_t*>(pCursorM) + moved);
  Pool()->ReturnChunk(pHeaderM);
  pHeaderM = buffer;
  sBufferM = capacity;
  return kZelOk;
}

// Answers the stored number and writes back the one after it, so each call on a file gives a new
// number.
int32_t DbFile::NextSubobjectId() {
  int32_t id = static_cast<int32_t>(ZelGetBe32(pHeaderM + kDbFhIdNext));
  ZelPutBe32(pHeaderM + kDbFhIdNext, static_cast<uint32_t>(id + 1));
  fDirtyM = true;
  return id;
}

// Appends a fresh slot at the end of the file; free slots in the middle are not reused. Any
// earlier record pointer may be stale afterwards, because Grow can move the buffer.
DbObjectHeader* DbFile::AllocObject(uint16_t type, int32_t idSubobject, ZelStatus* err) {
  fDirtyM = true;
  uint32_t size = Size();
  ZelRtAssert(size + kDbNewSlotBytes < kDbMaxFileBytes, "SetSize");
  *err = Grow(size + kDbNewSlotBytes);
  if (*err) return nullptr;
  DbObjectHeader* record = At(pHeaderM + size);
  record->Init(kDbNewSlotBytes, type, idSubobject);
  // The size is raised last, so a failed Grow leaves the file as it was and the walks do not meet
  // a slot without a header.
  SetSize(size + kDbNewSlotBytes);
  return record;
}

// Gives the record a slot of at least needed bytes, within the slot limit. A slot of 100 that
// needs 200 becomes 1124; one that needs 3000 becomes 3000. The caller's pointer is replaced
// through record and must be read again.
ZelStatus DbFile::ReallocateObject(uint32_t needed, DbObjectHeader** record) {
  ZelRtAssert(!fBorrowedM, "ReallocateObject");
  DbObjectHeader* r = *record;
  if (r->SAlloc() >= needed) return kZelOk;
  uint32_t slot = r->SAlloc() + kGrowSlotBy;
  if (slot < needed) slot = needed;
  if (slot > SlotLimit()) slot = SlotLimit();
  // Kept as an offset because Grow may move the buffer and leave r pointing into the old one.
  uint32_t offset = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(r) - pHeaderM);
  ZelStatus err = Grow(Size() + slot);
  if (err) return err;
  r = At(pHeaderM + offset);  // the buffer may have moved
  uint32_t size = Size();
  // The last record is lengthened in place. With a file size of 2000, a record at 1900 and a slot
  // of 100 going to 1124, the size becomes 2000 + 1124 - 100 = 3024. The size is computed first
  // because it needs the old slot length.
  if (offset + r->SAlloc() == size) {
    SetSize(size + slot - r->SAlloc());
    r->SetSAlloc(static_cast<uint16_t>(slot));
  } else {
    DbObjectHeader* copy = At(pHeaderM + size);
    // Only the used bytes are copied; the rest of the new slot is spare.
    memcpy(copy, r, r->SObject());
    copy->SetSAlloc(static_cast<uint16_t>(slot));
    // Type 0 marks the old slot as free. Its length stays, so that walks can step over it until
    // Compact drops it.
    r->SetType(0);
    SetSize(size + slot);
    // The handles open on the record have to follow it to the copy, or they would go on changing
    // the free slot.
    for (DbObject* h = pObjectsM; h; h = h->pNextM)
      if (h->pHeaderM == r) h->pHeaderM = copy;
    r = copy;
  }
  *record = r;
  fDirtyM = true;
  return kZelOk;
}

// ------------------------------------------------------------------ slots

namespace {

// The slot after r; a zero sAlloc would loop for ever (assertion PNext).
uint8_t* NextSlot(uint8_t* r) {
  uint16_t s = At(r)->SAlloc();
  FsAssertText(s != 0, "PNext");
  return r + s;
}

}  // namespace

// Answers the first record that matches by primary bit, secondary bit or number. Free slots are
// skipped but deleted records are not, so callers that care test DELETED themselves.
DbObjectHeader* DbFile::FindRecord(int32_t idSubobject) {
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p)) {
    DbObjectHeader* r = At(p);
    if (r->Type() == 0) continue;
    if (idSubobject == kDbIdPrimary ? r->FPrimary()
        : idSubobject == kDbIdSecondary ? r->FSecondary()
                                        : r->IdSubobject() == idSubobject)
      return r;
  }
  return nullptr;
}

ZelStatus DbFile::FindObject(int32_t idSubobject, ref<DbObject>* out) {
  // Open handles are searched first, so a record that already has one is answered with that handle
  // and does not get a second.
  for (DbObject* h = pObjectsM; h; h = h->pNextM) {
    DbObjectHeader* r = h->pHeaderM;
    if (idSubobject == kDbIdPrimary ? r->FPrimary()
        : idSubobject == kDbIdSecondary ? r->FSecondary()
                                        : r->IdSubobject() == idSubobject) {
      *out = h;
      return kZelOk;
    }
  }
  DbObjectHeader* r = FindRecord(idSubobject);
  if (!r) {
    *out = nullptr;
    return errDbNotFound;
  }
  return DbObject::Open(Pool(), this, r, out);
}

// First and Next leave the cursor on a record in use, or null after the last one. They pass over
// free slots but do stop at deleted records and those under construction.
void DbFile::First() {
  pCursorM = nullptr;
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p))
    if (At(p)->Type() != 0) {
      pCursorM = At(p);
      return;
    }
}

void DbFile::Next() {
  if (!pCursorM) return;
  uint8_t* p = NextSlot(reinterpret_cast<uint8_t*>(pCursorM));
  // Cleared before the search, so running off the end leaves null and a further Next does nothing.
  pCursorM = nullptr;
  for (; p < End(); p = NextSlot(p))
    if (At(p)->Type() != 0) {
      pCursorM = At(p);
      return;
    }
}

namespace {

bool FLive(const DbObjectHeader* r, uint16_t type) {
  return r->Type() == type && !(r->Bits() & (DbObjectHeader::CONSTRUCTION | DbObjectHeader::DELETED));
}

}  // namespace

int32_t DbFile::CountObjects(uint16_t type) {
  int32_t n = 0;
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p)) n += FLive(At(p), type);
  return n;
}

// Answers n pairs of 32-bit words, the subobject number at 2k and the mapper's value, or 0 without
// a mapper, at 2k + 1. That makes 8 bytes a record. With no live record out is null and nothing is
// allocated. The mapper must not change which records are live, as the array is sized by an
// earlier count.
int32_t DbFile::ListObjects(ZelMempool* pool, uint16_t type, DbRecordMapper* mapper, uint32_t** out) {
  int32_t n = CountObjects(type);
  *out = nullptr;
  if (n == 0) return 0;
  uint32_t* pairs = static_cast<uint32_t*>(pool->Alloc(static_cast<uint32_t>(n) * 8, kOwnerDatabase));
  int32_t k = 0;
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p)) {
    if (!FLive(At(p), type)) continue;
    pairs[2 * k] = static_cast<uint32_t>(At(p)->IdSubobject());
    pairs[2 * k + 1] = mapper ? mapper->Map(At(p)) : 0;
    k++;
  }
  *out = pairs;
  return n;
}

namespace {

// Above this many records the marking finds a reference's record through
// an index by number, the first in file order for each as the walk finds
// it, instead of walking the file once for every reference (a line-up's
// Setup holds hundreds of channels, each reached from its source).
constexpr size_t kIndexRecordsAbove = 32;

DbObjectHeader* IndexedRecord(const std::vector<std::pair<int32_t, uint32_t>>& index, uint8_t* base,
                              int32_t idSubobject) {
  // lower_bound stops at the first entry with the number. The index was sorted stably from file
  // order, so this is the same record that FindRecord would answer.
  auto it = std::lower_bound(index.begin(), index.end(), idSubobject,
                             [](const std::pair<int32_t, uint32_t>& e, int32_t id) { return e.first < id; });
  return it != index.end() && it->first == idSubobject ? At(base + it->second) : nullptr;
}

}  // namespace

// Marks the record and, by recursion, what its object references reach inside this file. With a
// null index each reference costs a walk over the file.
void DbFile::MarkReachable(DbObjectHeader* record, bool secondPass,
                           const std::vector<std::pair<int32_t, uint32_t>>* index) {
  ZelRtAssert(!(record->Bits() & DbObjectHeader::DELETED), "MarkReachableSubobjects");
  // Ends the descent at a record already seen, so references that form a circle do not recurse for
  // ever.
  if (record->Bits() & DbObjectHeader::REACHED) return;
  record->SetBits(record->Bits() | DbObjectHeader::REACHED);
  // Offsets, not pointers: nothing here moves the buffer, but records are
  // walked again after each descent.
  uint32_t at = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(record) - pHeaderM);
  for (uint32_t off = kDbObjectHeaderBytes; off < At(pHeaderM + at)->SObject();) {
    const DbAttr* a = reinterpret_cast<const DbAttr*>(pHeaderM + at + off);
    uint32_t step = a->AlignedSize();
    // The first pass does not follow attributes with FIndexMade, and CleanupSubobjects in turn
    // spares unreached INDEX_OBJECT records then. The second pass follows and deletes both.
    if (a->Kind() == kDbKindObject && (secondPass || !a->FIndexMade())) {
      for (int32_t i = 0; i < a->Count(); i++) {
        DbObjId v = DbGetObjIdValue(a->PValue(i));
        // References into other files have no record here, and negative numbers are not followed.
        if (v.idFile != idFileM || v.idSubobject < 0) continue;
        DbObjectHeader* target = index ? IndexedRecord(*index, pHeaderM, v.idSubobject) : FindRecord(v.idSubobject);
        // A number no record carries is not followed.
        if (target && !(target->Bits() & DbObjectHeader::DELETED)) MarkReachable(target, secondPass, index);
        a = reinterpret_cast<const DbAttr*>(pHeaderM + at + off);
      }
    }
    FsAssertText(step != 0, "PNext");
    off += step;
  }
}

// Mark and sweep within one file. Marking starts at the primary and, if there is one, the
// secondary, so the old and new versions both keep their subobjects; what neither reaches is
// deleted. A root that is itself deleted is not followed, so it holds nothing back.
void DbFile::CleanupSubobjects(bool secondPass) {
  DbObjectHeader* primary = FindRecord(kDbIdPrimary);
  ZelRtAssert(primary != nullptr, "CleanupSubobjects");
  // The marking moves no record, so offsets taken now hold through it.
  size_t records = 0;
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p)) records += At(p)->Type() != 0;
  std::vector<std::pair<int32_t, uint32_t>> byNumber;
  const std::vector<std::pair<int32_t, uint32_t>>* index = nullptr;
  // With 32 records or fewer the references are looked up by walking; from 33 on the index is
  // built.
  if (records > kIndexRecordsAbove) {
    byNumber.reserve(records);
    for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p))
      if (At(p)->Type() != 0) byNumber.emplace_back(At(p)->IdSubobject(), static_cast<uint32_t>(p - pHeaderM));
    // The sort must be stable: with two records of one number the earlier in the file has to stay
    // first.
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [](const std::pair<int32_t, uint32_t>& a, const std::pair<int32_t, uint32_t>& b) {
                       return a.first < b.first;
                     });
    index = &byNumber;
  }
  if (!(primary->Bits() & DbObjectHeader::DELETED)) MarkReachable(primary, secondPass, index);
  DbObjectHeader* secondary = FindRecord(kDbIdSecondary);
  if (secondary && !(secondary->Bits() & DbObjectHeader::DELETED)) MarkReachable(secondary, secondPass, index);
  // Goes by offsets and asks Size() again each round, because a deletion can both move the buffer
  // and lengthen the file.
  for (uint32_t off = kDbFileHeaderBytes; off < Size();) {
    DbObjectHeader* r = At(pHeaderM + off);
    uint16_t bits = r->Bits();
    if (r->Type() != 0) {
      if (!(bits & (DbObjectHeader::REACHED | DbObjectHeader::DELETED)) &&
          (secondPass || !(bits & DbObjectHeader::INDEX_OBJECT))) {
        ref<DbObject> h;
        if (DbObject::Open(Pool(), this, r, &h) == kZelOk) h->Delete();
        h = nullptr;
      }
      r = At(pHeaderM + off);  // a deletion may grow the buffer
      // The mark is taken off again so that the next clean-up starts without it; a leftover mark
      // would end a descent early and cost the subobjects below it.
      r->SetBits(r->Bits() & ~DbObjectHeader::REACHED);
    }
    off += NextSlot(pHeaderM + off) - (pHeaderM + off);
  }
}

// Slides the records that are neither free nor deleted down over the gaps and cuts each slot to
// its used bytes. Slots of 1124 with 200 used, 100 deleted and 60 full leave 260 bytes after the
// header. Handles and the cursor are not adjusted, so they must not be used for access afterwards.
void DbFile::Compact() {
  uint8_t* write = pHeaderM + kDbFileHeaderBytes;
  uint8_t* end = End();
  for (uint8_t* p = write; p < end;) {
    // Read before the move, because writing at the front can change this slot's length or
    // overwrite it.
    uint8_t* next = NextSlot(p);
    DbObjectHeader* r = At(p);
    if (r->Type() != 0 && !(r->Bits() & DbObjectHeader::DELETED)) {
      uint16_t s = r->SObject();
      // Source and target may overlap when the gap is smaller than the record, hence memmove.
      memmove(write, p, s);
      At(write)->SetSAlloc(s);
      write += s;
    }
    p = next;
  }
  SetSize(static_cast<uint32_t>(write - pHeaderM));
}

void DbFile::ToggleConstruction() {
  for (uint8_t* p = pHeaderM + kDbFileHeaderBytes; p < End(); p = NextSlot(p)) {
    DbObjectHeader* r = At(p);
    if (r->Type() == 0 || (r->Bits() & DbObjectHeader::INDEX_OBJECT)) continue;
    // The exclusive or exchanges the two versions at once: records under construction come into
    // use, and those in use go under construction. A second call would undo this, though SWAPPED
    // would stay. Index objects belong to neither side and are skipped above.
    r->SetBits((r->Bits() ^ DbObjectHeader::CONSTRUCTION) | DbObjectHeader::SWAPPED);
  }
  fDirtyM = true;
}

// Asserts the structure that the other methods rely on: slots fill the file exactly, attributes
// fill each record exactly, and at most one primary and one secondary exist. With clear it also
// takes the indexing and modified bits off every slot.
void DbFile::Audit(bool full, bool clear) {
  FsAssertText(pHeaderM[kDbFhReserved] == 0, "Audit");
  bool fFoundPrimary = false, fFoundSecondary = false;
  uint8_t* pObjectEnd = End();
  uint8_t* p = pHeaderM + kDbFileHeaderBytes;
  for (; p < pObjectEnd; p = NextSlot(p)) {
    DbObjectHeader* pObject = At(p);
    if (pObject->Type() != 0) {
      const uint8_t* pAttrEnd = p + pObject->SObject();
      const uint8_t* pAttr = p + kDbObjectHeaderBytes;
      for (; pAttr < pAttrEnd; pAttr += reinterpret_cast<const DbAttr*>(pAttr)->AlignedSize()) {
        FsAssertText(p < pAttr, "((char*)pObject) < ((char*)pAttr)");
        // A zero length would keep this loop on the same attribute for ever.
        FsAssertText(reinterpret_cast<const DbAttr*>(pAttr)->Length() != 0, "PNext");
      }
      FsAssertText(pAttr == pAttrEnd, "pAttr == pAttrEnd");
      FsAssertText(pObject->SObject() <= pObject->SAlloc(), "pObject->sObject <= pObject->sAlloc");
      if (pObject->FPrimary()) {
        FsAssertText(!pObject->FConstruction(), "! pObject->FConstruction()");
        FsAssertText(!pObject->FSecondary(), "! pObject->FSecondary()");
        FsAssertText(!fFoundPrimary, "! fFoundPrimary");
        fFoundPrimary = true;
      }
      if (pObject->FSecondary()) {
        FsAssertText(!fFoundSecondary, "! fFoundSecondary");
        FsAssertText(!pObject->FPrimary(), "! pObject->FPrimary()");
        // Left to the full audit, because MakeSecondary sets its bit before the construction bit
        // follows, and in between the record is a secondary not under construction.
        if (full) FsAssertText(pObject->FConstruction(), "pObject->FConstruction()");
        fFoundSecondary = true;
      }
    }
    if (clear)
      pObject->SetBits(pObject->Bits() & ~(DbObjectHeader::NEEDS_INDEXING | DbObjectHeader::MODIFIED));
    if (full)
      FsAssertText((pObject->Bits() & DbObjectHeader::UNUSED_BITS) == 0,
                   "( pObject->bits & DbObjectHeader::UNUSED_BITS ) == 0");
  }
  FsAssertText(p == pObjectEnd, "pObject == pObjectEnd");
  // A file without a primary passes only when it holds nothing but its header, as Create leaves
  // it.
  if (full)
    FsAssertText(fFoundPrimary || Size() == kDbFileHeaderBytes,
                 "fFoundPrimary || pHeaderM->GetSize() == sizeof(DbFileHeader)");
}

// The list holds plain pointers and does not keep handles alive, so a handle must be unlinked
// before it goes away. Grow and ReallocateObject reach the handles through this list; one that is
// missing from it would keep a stale record pointer.
void DbFile::Link(DbObject* handle) {
  handle->pNextM = pObjectsM;
  pObjectsM = handle;
}

void DbFile::Unlink(DbObject* handle) {
  // Walks the links themselves and not the handles, so the first entry needs no special case. A
  // handle not in the list changes nothing.
  for (DbObject** pp = &pObjectsM; *pp; pp = &(*pp)->pNextM)
    if (*pp == handle) {
      *pp = handle->pNextM;
      return;
    }
}

ZelStatus DbOpenObjectInBuffer(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, uint32_t capacity,
                               uint8_t* buffer, ref<DbObject>* out) {
  ref<DbFile> file = new (pool) DbFile(fsid, capacity, buffer);
  return file->FindObject(idSubobject, out);
}

// Reads the file into the caller's vector and opens the object there without a pool buffer. The
// handle points into the vector, so it must be neither resized nor destroyed while the object is
// in use.
ZelStatus DbReadObjectInBuffer(ZelMempool* pool, uint32_t fsid, int32_t idSubobject,
                               std::vector<uint8_t>* buffer, ref<DbObject>* out) {
  *out = nullptr;
  TmTransaction* trans = TmTransaction::Current();
  if (ZelStatus refused = RefuseUnreadable(trans, fsid)) return refused;
  uint32_t got = 0, eof = 0;
  if (buffer->size() < kFirstBuffer) buffer->resize(kFirstBuffer);
  for (;;) {
    const uint32_t capacity = static_cast<uint32_t>(buffer->size());
    ZelStatus err = FsFile::Get(trans, FsFile::tyDb, fsid, buffer->data(), capacity, &got, &eof);
    if (err == errFsFileNotFound) return errDbNotFound;
    if (err) return err;
    // A file of 3000 bytes does not fit the first 512, so the vector grows to 4096 and the whole
    // file is read again. A vector kept from an earlier call often fits at once.
    if (eof <= capacity) break;
    buffer->resize(DbPowerOfTwoAtLeast(eof));  // the next read finds the file active
  }
  const uint8_t* h = buffer->data();
  // The same three-byte size that DbFile::Size reads, taken by hand because no DbFile exists yet.
  const uint32_t size = uint32_t{h[kDbFhSFile]} << 16 | uint32_t{h[kDbFhSFile + 1]} << 8 | h[kDbFhSFile + 2];
  FsAssertText(eof >= kDbFileHeaderBytes && size == got && got == eof,
               "pHeaderM->GetSize() == nRead && nRead == sEof");
  return DbOpenObjectInBuffer(pool, fsid, idSubobject, static_cast<uint32_t>(buffer->size()), buffer->data(), out);
}

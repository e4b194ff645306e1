// The object handle: every read and write of a record goes through it, and
// it keeps the transaction's rules (schema, file references, names,
// re-indexing marks, the primary's Version).
#include "db/core/dbobject.h"

#include <cstring>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dberrorreport.h"
#include "db/core/dbidlist.h"
#include "db/core/dbindexobject.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"
#include "runtime/zelarray.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

namespace {

// Values that indexing writes without an IndexAttr record.
bool FExemptFromRecords(DbAttrId id) {
  // The first test relies on the ids from kDbAttrIndexPath to kDbAttrIndexAttr being consecutive,
  // so a new id placed between them becomes exempt too. kDbAttrIndexAttr itself has to be exempt:
  // PrepareAdd uses it to attach each new record, and would otherwise make a record for that link,
  // then one for the next, without end.
  return (id >= kDbAttrIndexPath && id <= kDbAttrIndexAttr) || id == 0x7001D || id == 0x7001E ||
         id == 0x130019 || id == 0x150019;
}

// Does nothing for a zero status or when no transaction is current, so callers such as DropValue
// can pass a status straight in without testing it.
void AbortWith(ZelStatus err) {
  if (err && TmTransaction::FCurrent()) TmTransaction::AbortCurrent(err);
}

// Whether a record may grow to need bytes (its size is 16 bits). A record
// that cannot, for instance when indexing adds names to an object that
// downloaded values have filled, aborts the transaction instead of
// stopping the box.
bool FRecordFits(const DbObject* o, uint32_t need) {
  // A need of 65534 bytes passes and 65535 is refused. Without the limit, a need of 65536 would
  // wrap to 0 in a 16-bit size.
  if (need <= 0xFFFE) return true;
  DbObjectLogError("Record full: type %d in file %ld needs %lu bytes", o->GetType(), static_cast<long>(o->GetFsId()),
                   static_cast<unsigned long>(need));
  AbortWith(errDbSchemaViolation);
  return false;
}

}  // namespace

DbObject::DbObject(DbFile* file, DbObjectHeader* header)
    : ZelCore(kOwnerDatabase), pNextM(nullptr), pFileM(file), pHeaderM(header) {
  // The handle stays registered with its file for its whole life, and the destructor undoes this.
  // The two calls must stay paired, or the file would go on knowing a handle that is gone.
  file->Link(this);
}

DbObject::~DbObject() {
  pFileM->Unlink(this);
  pFileM = nullptr;
}

ZelStatus DbObject::Open(ZelMempool* pool, DbFile* file, DbObjectHeader* header, ref<DbObject>* out) {
  *out = nullptr;
  // A record already marked MODIFIED is opened unchecked, so an object that is still being filled
  // in can be reopened before it has all that its schema asks for.
  if (!(header->Bits() & DbObjectHeader::MODIFIED)) {
    ZelStatus err = header->CheckSchema();
    // Broken links or sizes mean a damaged volume; a record that is sound
    // but disobeys its type's schema is that caller's error status.
    FsAssertText(err != errDbCorruptObject, "this->CheckSchema() == 0x00000000");
    if (err) return err;
  }
  *out = new (pool) DbObject(file, header);
  return kZelOk;
}

namespace {

// The creation checks; 0 or errDbSchemaViolation (logged).
ZelStatus CheckCreation(uint16_t type, bool subobject, int32_t flags) {
  // With the schema switched off, everything passes. Otherwise nonzero flags let an unknown type
  // through, but do not excuse a known type that is created in the wrong role, as a subobject or
  // as a main object.
  if (DbFIgnoreSchema()) return kZelOk;
  if (DbSchemaFValidType(type)) {
    if (DbSchemaFSubobjectType(type) && !subobject) {
      DbObjectLogError("Object should be subobject (type %d)", type);
      return errDbSchemaViolation;
    }
    if (!DbSchemaFSubobjectType(type) && subobject) {
      DbObjectLogError("Object should not be subobject (type %d)", type);
      return errDbSchemaViolation;
    }
  } else if (flags == 0) {
    DbObjectLogError("Trying to create object of unknown type %d", type);
    return errDbSchemaViolation;
  }
  return kZelOk;
}

}  // namespace

// Checks the request, allocates a record in the file, then wraps it in a handle and sets its bits.
// A refused type aborts the current transaction; a failed allocation just returns the file's
// error. In both cases out stays null.
ZelStatus DbObject::MakeNew(ZelMempool* pool, uint16_t type, DbFile* file, bool subobject, int32_t flags,
                            ref<DbObject>* out) {
  *out = nullptr;
  ZelStatus err = CheckCreation(type, subobject, flags);
  if (err) {
    AbortWith(err);
    return err;
  }
  int32_t id = file->NextSubobjectId();
  DbObjectHeader* record = file->AllocObject(type, id, &err);
  if (!record) return err;
  ref<DbObject> h = new (pool) DbObject(file, record);
  // The bits come before the first attribute because PrepareAdd reads them. INDEX_OBJECT stops it
  // from making IndexAttr records for an object that indexing itself created, and MODIFIED makes
  // PrepareModify stop after marking the file dirty, with no version raise for a brand-new object.
  if (DbFIndexing()) h->SetBits(DbObjectHeader::INDEX_OBJECT, 0);
  h->SetBits(DbObjectHeader::MODIFIED, 0);
  // Subobjects get no Version of their own; a change to one is counted on the file's primary
  // object, as RaiseVersion shows.
  if (!subobject) h->SetInt(kDbAttrVersion, 1);
  if (!(h->pHeaderM->Bits() & DbObjectHeader::INDEX_OBJECT)) h->SetBits(DbObjectHeader::NEEDS_INDEXING, 0);
  h->SetBits(DbObjectHeader::CREATED, 0);
  *out = h;
  return kZelOk;
}

ZelStatus DbObject::CreateSubobject(DbObject* parent, uint16_t type, int32_t flags, ref<DbObject>* out) {
  // The new object shares the parent's file and pool, but nothing refers to it yet. The caller
  // still has to link it, for instance with AddObject on the parent.
  return MakeNew(parent->Pool(), type, parent->pFileM, true, flags, out);
}

void DbObject::SetBits(uint16_t set, uint16_t clear) {
  // The clear mask is applied last, so a bit named in both masks ends up cleared.
  pHeaderM->SetBits(static_cast<uint16_t>((pHeaderM->Bits() | set) & ~clear));
}

// Primary and secondary objects are answered under their fixed ids rather than their own subobject
// number, so the result can be compared with references stored in that form.
DbObjId DbObject::GetObjIdOf() const {
  if (pHeaderM->FPrimary()) return DbObjId{GetFsId(), kDbIdPrimary};
  if (pHeaderM->FSecondary()) return DbObjId{GetFsId(), kDbIdSecondary};
  return DbObjId{GetFsId(), pHeaderM->IdSubobject()};
}

// ------------------------------------------------------------------ marks

void DbObject::PrepareModify(bool full) {
  // The file is marked dirty on every call, but the rest runs just once, until MODIFIED is set.
  // With full false, as for values that indexing writes, there is no version raise and no re-index
  // mark; otherwise indexing would keep asking for more indexing.
  pFileM->SetDirty();
  if (!full || (pHeaderM->Bits() & DbObjectHeader::MODIFIED)) return;
  // Objects listed here drew on this one when they were indexed, so their index values may now be
  // stale. They are opened even when under construction, because GetObject would report those as
  // an error and the transaction would be aborted.
  for (int32_t i = 0; i < GetCount(kDbAttrIndexUsedBy); i++) {
    ref<DbObject> user;
    ZelStatus err = GetObjectUnderConstruction(kDbAttrIndexUsedBy, i, &user);
    if (err) {
      AbortWith(err);
      break;
    }
    user->SetNeedsIndexing();
  }
  SetNeedsIndexing();
  RaiseVersion();
  SetBits(DbObjectHeader::MODIFIED, 0);
}

void DbObject::RaiseVersion() {
  // An object under construction is not counted. For a primary, the number is overwritten in
  // place, so the record does not grow or move and PrepareModify is not entered again. Any other
  // object passes the change on to the primary, whose own MODIFIED bit keeps several changed
  // subobjects from raising the version more than once.
  if (pHeaderM->FConstruction()) return;
  if (pHeaderM->FPrimary()) {
    if (GetCount(kDbAttrVersion) == 1) {
      uint8_t* p = pHeaderM->PrepareGet(kDbAttrVersion, kDbKindInt, 0);
      DbPutIntValue(p, DbGetIntValue(p) + 1);
    }
    return;
  }
  ref<DbObject> primary;
  // With an active database the primary is opened through it; without one, only this file can be
  // searched. Failing to find it aborts the transaction, since the change could not be counted.
  ZelStatus err = DbCurrentActive() ? DbActive::OpenObject(Pool(), GetFsId(), kDbIdPrimary, &primary)
                                    : pFileM->FindObject(kDbIdPrimary, &primary);
  if (err) {
    DbObjectLogError("Couldn't open primary object in file %ld", static_cast<long>(GetFsId()));
    AbortWith(err);
    return;
  }
  primary->PrepareModify(true);
}

// ------------------------------------------------------------------ additions

void DbObject::CheckKind(DbAttrId id, uint32_t kind, const char* op) const {
  // Each case logs the attribute before asserting, because the assertion text names only the
  // operation.
  if (!DbSchemaFValidAttribute(id)) {
    DbObjectLogError("Unknown database attribute: 0x%lx", static_cast<unsigned long>(id));
    ZelAssertionFailure("", "", __LINE__, op);
  }
  if (DbSchemaAttrKind(id) != kind) {
    DbObjectLogError("Wrong type (%d) being stored in attribute 0x%lx", static_cast<int>(kind),
                     static_cast<unsigned long>(id));
    ZelAssertionFailure("", "", __LINE__, op);
  }
}

// The common path of all additions: checks the mode, makes the index record if one is due, marks
// the object, makes room and returns where the value goes. Null means nothing was stored. The
// pointer aims into the record, so the caller must write the value before doing anything else that
// can move records.
uint8_t* DbObject::PrepareAdd(DbAttrId id, uint32_t kind, uint32_t size, ref<DbObject>* record) {
  bool indexing = DbFIndexing();
  ZelRtAssert(DbAttrType(id) == 0 || DbAttrType(id) == GetType(), "PrepareAdd");
  // Derived attributes may be added only while indexing, and all other known attributes only
  // outside it. This keeps index values apart from stored data, so that they can be removed and
  // rebuilt.
  if (DbSchemaFValidAttribute(id)) ZelRtAssert(DbSchemaFDerived(id) == indexing, "PrepareAdd");
  if (indexing && !(pHeaderM->Bits() & DbObjectHeader::INDEX_OBJECT) && !FExemptFromRecords(id)) {
    DbObject* indexed = DbIndexedObject();
    // The record goes into the file of the object being indexed, which need not be the file of
    // this object. It notes the target and the attribute here, and the caller adds the value, so
    // that the value can later be found and taken back.
    ZelStatus err = MakeNew(Pool(), kDbTypeIndexAttr, indexed->pFileM, true, 0, record);
    if (err) {
      AbortWith(err);
    } else {
      (*record)->AddObject(kDbIndexAttrTarget, this);
      (*record)->AddInt(kDbIndexAttrAttribute, static_cast<int32_t>(id));
      indexed->AddObject(kDbAttrIndexAttr, *record);
    }
    AddUsedLink(this);
  }
  PrepareModify(!indexing);
  // Allows for the worst case, in which the attribute is new and needs its own header. The string
  // "News" takes 5 bytes with its NUL, so it asks for 8 plus the header. The sizes are read after
  // PrepareModify, which may have changed the record.
  uint32_t need = pHeaderM->SObject() + DbAlign4(size) + kDbAttrHeaderBytes;
  if (pHeaderM->SAlloc() < need) {
    // ReallocateObject is given the address of pHeaderM because growing can move the record; a
    // header pointer taken earlier must not be used after this.
    if (!FRecordFits(this, need) || pFileM->ReallocateObject(need, &pHeaderM)) return nullptr;
  }
  return pHeaderM->InsertValue(id, kind, size);
}

void DbObject::AddInt(DbAttrId id, int32_t value) {
  CheckKind(id, kDbKindInt, "AddInt");
  ref<DbObject> record;
  uint8_t* p = PrepareAdd(id, kDbKindInt, 4, &record);
  if (!p) return;
  DbPutIntValue(p, value);
  // The index record was made while indexing and so carries INDEX_OBJECT, which is why this nested
  // call makes no further record.
  if (record) record->AddInt(kDbIndexAttrInt, value);
}

void DbObject::AddStringUtf8(DbAttrId id, const char* value) {
  CheckKind(id, kDbKindString, "AddString");
  // The NUL is stored with the text, and readers such as GetStringAt depend on it. The value must
  // not point into a record of this file, because PrepareAdd can move records before the bytes are
  // copied.
  uint32_t n = static_cast<uint32_t>(strlen(value)) + 1;
  ref<DbObject> record;
  uint8_t* p = PrepareAdd(id, kDbKindString, n, &record);
  if (!p) return;
  memcpy(p, value, n);
  if (DbAttrNumber(id) == kDbAttrIndexPath && DbCurrentActive()) DbCurrentActive()->QueueLink(GetFsId(), value);
  if (record) record->AddStringUtf8(kDbIndexAttrString, value);
}

void DbObject::AddString(DbAttrId id, const ZelString* value) { AddStringUtf8(id, value->Utf8()); }

void DbObject::AddFile(DbAttrId id, uint32_t fsid) {
  CheckKind(id, kDbKindFile, "AddFile");
  ref<DbObject> record;
  uint8_t* p = PrepareAdd(id, kDbKindFile, 4, &record);
  if (!p) return;
  ZelPutBe32(p, fsid);
  // A stored file id holds a reference on that file, except when it is 0 or was written by
  // indexing. DropValue applies the same two exceptions, and the counts stay balanced only while
  // both agree.
  if (!DbFIndexing() && fsid != 0) {
    ZelStatus err = FsFile::Ref(TmTransaction::Current(), fsid);
    if (err) {
      AbortWith(err);
      return;
    }
  }
  if (record) record->AddFile(kDbIndexAttrFile, fsid);
}

DbObjId DbObject::ReferenceTo(DbObject* target) const {
  // Outside indexing, a reference may leave the file only for another file's primary object, and
  // is stored under the fixed primary id. Within one file, or while indexing, the target's own
  // subobject number is stored.
  if (target->GetFsId() != GetFsId() && !DbFIndexing()) {
    ZelRtAssert(target->pHeaderM->FPrimary(), "AddObjectWithoutSchemaCheck");
    return DbObjId{target->GetFsId(), kDbIdPrimary};
  }
  return DbObjId{target->GetFsId(), target->pHeaderM->IdSubobject()};
}

void DbObject::StoreObjId(DbAttrId id, DbObjId v) {
  ref<DbObject> record;
  uint8_t* p = PrepareAdd(id, kDbKindObject, 8, &record);
  if (!p) return;
  DbPutObjIdValue(p, v);
  if (record) record->AddObjectId(kDbIndexAttrObject, v);
}

void DbObject::AddObject(DbAttrId id, DbObject* target) {
  CheckKind(id, kDbKindObject, "AddObject");
  // A link attribute must point to a primary object and any other object attribute to a
  // non-primary one. Indexing is excused from this, but not from the check on the target's type
  // that follows.
  if (!DbFIndexing() && DbSchemaFLink(id) != target->pHeaderM->FPrimary()) {
    DbObjectLogError("Subobject mismatch: attr 0x%lx, obj type %d", static_cast<unsigned long>(id),
                     target->GetType());
    ZelAssertionFailure("", "", __LINE__, "AddObject");
  }
  if (!DbSchemaFTargetAccepts(id, target->GetType())) {
    DbObjectLogError("Object %ld/%ld type %d does not match attribute 0x%lx", static_cast<long>(target->GetFsId()),
                     static_cast<long>(target->pHeaderM->IdSubobject()), target->GetType(),
                     static_cast<unsigned long>(id));
    ZelAssertionFailure("", "", __LINE__, "AddObject");
  }
  AddObjectWithoutSchemaCheck(id, target);
}

void DbObject::AddObjectWithoutSchemaCheck(DbAttrId id, DbObject* target) {
  if (!DbFIndexing())
    ZelRtAssert(!(target->pHeaderM->Bits() & DbObjectHeader::INDEX_OBJECT), "AddObjectWithoutSchemaCheck");
  StoreObjId(id, ReferenceTo(target));
}

// Works from the file id alone, without opening the target, so neither its existence nor its type
// is checked here. A reference to the object's own file is refused.
void DbObject::AddPrimaryReferenceWithoutSchemaCheck(DbAttrId id, uint32_t fsid) {
  ZelRtAssert(fsid != GetFsId(), "AddPrimaryReferenceWithoutSchemaCheck");
  StoreObjId(id, DbObjId{fsid, kDbIdPrimary});
}

void DbObject::AddObjectId(DbAttrId id, DbObjId target) {
  CheckKind(id, kDbKindObject, "AddObjectId");
  bool indexing = DbFIndexing();
  // Outside indexing, raw ids are accepted only while a cached object is being saved. They skip
  // the type check that AddObject makes, so the caller answers for the target.
  if (!indexing) ZelRtAssert(DbFCacheSave(), "AddObjectId");
  StoreObjId(id, target);
  if (!indexing) ZelRtAssert(target.idFile == GetFsId() || target.idSubobject == kDbIdPrimary, "AddObjectId");
}

// ------------------------------------------------------------------ removals

void DbObject::DropValue(const DbAttr* attr, const uint8_t* value) {
  // Undoes the side effects of adding a value: gives up the file reference, or queues the removal
  // of the index path. It must run while the value's bytes are still in the record, so the
  // removers call it first.
  if (attr->Kind() == kDbKindFile && !attr->FIndexMade()) {
    uint32_t fsid = ZelGetBe32(value);
    if (fsid != 0) AbortWith(FsFile::Deref(TmTransaction::Current(), fsid));
  } else if (attr->Kind() == kDbKindString && attr->Number() == kDbAttrIndexPath && DbCurrentActive()) {
    DbCurrentActive()->QueueUnlink(GetFsId(), reinterpret_cast<const char*>(value));
  }
}

void DbObject::RemoveAttribute(DbAttrId id) {
  DbAttr* a = pHeaderM->FindAttribute(id);
  // Removing an absent attribute is not a change: the file is not marked dirty and the version
  // stays. The setters rely on this call being harmless the first time a value is set.
  if (!a) return;
  bool indexMade = a->FIndexMade();
  // Index values may be removed only while indexing and stored ones only outside it. The common
  // kDbAttrIndexAttr is the one exception and can go in either mode.
  if (DbAttrNumber(id) != kDbAttrIndexAttr || DbAttrType(id) != 0)
    ZelRtAssert(indexMade == DbFIndexing(), "RemoveAttribute");
  PrepareModify(!indexMade);
  // Looked up again because PrepareModify opens and marks other objects, after which the earlier
  // pointer may no longer be right.
  a = pHeaderM->FindAttribute(id);
  for (int32_t i = 0; i < a->Count(); i++) DropValue(a, a->PValue(i));
  pHeaderM->RemoveAttribute(a);
}

// The index must be within the attribute's count, as it is not checked here. The Remove functions
// below take it from FindValue and skip the call when that answers -1.
void DbObject::RemoveValueAt(DbAttrId id, int32_t i) {
  DbAttr* a = pHeaderM->FindAttribute(id);
  if (!a) return;
  ZelRtAssert(a->FIndexMade() == DbFIndexing(), "RemoveValue");
  PrepareModify(!a->FIndexMade());
  a = pHeaderM->FindAttribute(id);
  DropValue(a, a->PValue(i));
  pHeaderM->RemoveValue(a, i);
}

namespace {

// Index of the first value whose bytes match, or -1.
template <class Match>
int32_t FindValue(const DbObjectHeader* h, DbAttrId id, uint32_t kind, Match match) {
  const DbAttr* a = h->FindAttribute(id);
  if (!a || a->Kind() != kind) return -1;
  for (int32_t i = 0; i < a->Count(); i++)
    if (match(a->PValue(i))) return i;
  return -1;
}

}  // namespace

void DbObject::RemoveInt(DbAttrId id, int32_t value) {
  // Only the first match goes: removing 7 from 7, 3, 7 leaves one 7. A value that is not there, or
  // an attribute of another kind, is passed over without marking the object as changed.
  int32_t i = FindValue(pHeaderM, id, kDbKindInt, [&](const uint8_t* p) { return DbGetIntValue(p) == value; });
  if (i >= 0) RemoveValueAt(id, i);
}

void DbObject::RemoveFile(DbAttrId id, uint32_t fsid) {
  int32_t i = FindValue(pHeaderM, id, kDbKindFile, [&](const uint8_t* p) { return ZelGetBe32(p) == fsid; });
  if (i >= 0) RemoveValueAt(id, i);
}

void DbObject::RemoveString(DbAttrId id, const char* value) {
  int32_t i = FindValue(pHeaderM, id, kDbKindString,
                        [&](const uint8_t* p) { return strcmp(reinterpret_cast<const char*>(p), value) == 0; });
  if (i >= 0) RemoveValueAt(id, i);
}

void DbObject::RemoveObjId(DbAttrId id, DbObjId value) {
  int32_t i =
      FindValue(pHeaderM, id, kDbKindObject, [&](const uint8_t* p) { return DbGetObjIdValue(p) == value; });
  if (i >= 0) RemoveValueAt(id, i);
}

void DbObject::RemoveObject(DbAttrId id, DbObject* target) { RemoveObjId(id, ReferenceTo(target)); }

bool DbObject::FClearable(DbAttrId id) const {
  const DbAttr* a = pHeaderM->FindAttribute(id);
  return a && DbAttrNumber(id) != kDbAttrVersion && !a->FIndexMade();
}

void DbObject::Clear() {
  ZelRtAssert(!DbFIndexing(), "Clear");
  // Starts again from the first attribute after each removal, because removing one shifts the
  // bytes the walk stands on. Each round removes one attribute, and the loop ends when only
  // Version and index-made attributes are left.
  for (;;) {
    DbAttrId victim = 0;
    for (const DbAttr* a = pHeaderM->FirstAttr(); reinterpret_cast<const uint8_t*>(a) < pHeaderM->End();
         a = a->PNext())
      if (a->Number() != kDbAttrVersion && !a->FIndexMade()) {
        victim = DbMakeAttrId(GetType(), a->Number());
        break;
      }
    if (victim == 0) return;
    RemoveAttribute(victim);
  }
}

ZelStatus DbObject::Delete() {
  // The record stays in the file, marked DELETED, with its Version and index-made values.
  // PrepareModify is called even if there is nothing to clear, so that the users of the object are
  // marked and the version is raised.
  SetBits(DbObjectHeader::DELETED, 0);
  PrepareModify(!(pHeaderM->Bits() & DbObjectHeader::INDEX_OBJECT));
  Clear();
  return kZelOk;
}

void DbObject::SetBit(DbAttrId id, uint32_t n, bool on) {
  ZelRtAssert(!DbFIndexing(), "SetBit");
  PrepareModify(true);
  // Bits are kept in 32-bit words, so bit 40 needs 40 / 32 + 1 = 2 words, or 8 bytes, plus the
  // header. The room is made even when the bit is being switched off.
  uint32_t need = pHeaderM->SObject() + kDbAttrHeaderBytes + 4 * (n / 32 + 1);
  if (pHeaderM->SAlloc() < need) {
    if (!FRecordFits(this, need) || pFileM->ReallocateObject(need, &pHeaderM)) return;
  }
  pHeaderM->SetBit(id, n, on);
}

void DbObject::SetBytes(DbAttrId id, const uint8_t* bytes, uint32_t length) {
  RemoveAttribute(id);
  // Needed besides RemoveAttribute, which returns early without marking anything when the
  // attribute is absent.
  PrepareModify(true);
  // One word is reserved on top of the rounded bytes: a length of 5 gives 4 * (1 + 2) = 12, plus
  // the header.
  uint32_t need = pHeaderM->SObject() + kDbAttrHeaderBytes + 4 * (1 + (length + 3) / 4);
  if (pHeaderM->SAlloc() < need) {
    if (!FRecordFits(this, need) || pFileM->ReallocateObject(need, &pHeaderM)) return;
  }
  pHeaderM->SetBytes(id, bytes, length);
}

// ------------------------------------------------------------------ reading

int32_t DbObject::GetIntAt(DbAttrId id, int32_t i) const {
  return DbGetIntValue(pHeaderM->PrepareGet(id, kDbKindInt, i));
}

uint32_t DbObject::GetFileAt(DbAttrId id, int32_t i) const {
  return ZelGetBe32(pHeaderM->PrepareGet(id, kDbKindFile, i));
}

DbObjId DbObject::GetObjIdAt(DbAttrId id, int32_t i) const {
  return DbGetObjIdValue(pHeaderM->PrepareGet(id, kDbKindObject, i));
}

void DbObject::GetObjIdParts(DbAttrId id, int32_t i, int32_t* idSubobject, uint32_t* idFile) const {
  DbObjId v = GetObjIdAt(id, i);
  *idSubobject = v.idSubobject;
  *idFile = v.idFile;
}

// The text lies inside the record and is good only until the record moves or changes. Use
// GetStringCopyAt to keep it across an addition to the same file.
const char* DbObject::GetStringAt(DbAttrId id, int32_t i) const {
  return reinterpret_cast<const char*>(pHeaderM->PrepareGet(id, kDbKindString, i));
}

void DbObject::GetStringCopyAt(DbAttrId id, int32_t i, ref<ZelString>* out) const {
  ZelString::Create(out, Pool(), GetStringAt(id, i));
}

// The getters below find the attribute's record once and read its values
// in place: a record is searched linearly, and a cached object's load reads
// some forty attributes, most of them absent.
DbObjectReadIndex::DbObjectReadIndex(DbObject* object)
    : objectM(object), headerM(object->pHeaderM), sObjectM(object->pHeaderM->SObject()), usableM(false), attrsM{} {
  // If the object already has an index, this one stays unusable and leaves the outer one in place,
  // so nested scopes do no harm.
  if (object->pReadIndexM) return;
  const DbObjectHeader* h = headerM;
  for (const DbAttr* a = h->FirstAttr(); a->Bytes() < h->End(); a = a->PNext()) {
    uint32_t number = a->Number();
    // A number beyond the table leaves the index unusable, and lookups fall back to the linear
    // search instead of missing that attribute.
    if (number >= kNumbers) return;
    // The first record of a number is the one the walk finds.
    if (!attrsM[number]) attrsM[number] = a;
  }
  usableM = true;
  object->pReadIndexM = this;
}

DbObjectReadIndex::~DbObjectReadIndex() {
  // Only the index that registered itself unregisters; a nested, unusable one must not cut off the
  // outer one.
  if (objectM->pReadIndexM == this) objectM->pReadIndexM = nullptr;
}

bool DbObjectReadIndex::FFor(const DbObject* object) const {
  // Compares the record's address and size with those seen at construction, because the stored
  // pointers mean nothing once the record has moved or changed length.
  return usableM && object->pHeaderM == headerM && headerM->SObject() == sObjectM;
}

namespace {

// DbObjectHeader::FindAttribute, through the object's read index while it
// holds.
const DbAttr* FindIn(const DbObject* object, DbAttrId id) {
  const DbObjectReadIndex* index = object->pReadIndexM;
  if (!index || !index->FFor(object)) return object->pHeaderM->FindAttribute(id);
  // The index is keyed by number alone, so without this check an id of another type would quietly
  // find whatever attribute here has the same number.
  ZelRtAssert(DbAttrType(id) == 0 || DbAttrType(id) == object->pHeaderM->Type(), "FindAttribute");
  return index->Find(DbAttrNumber(id));
}

// The record holding exactly one value, or null. REQUIRES: a record that
// holds one is of the kind (assertion PrepareGet).
const DbAttr* SingleValue(const DbObject* object, DbAttrId id, uint32_t kind) {
  const DbAttr* a = FindIn(object, id);
  // Two or more values count as not set, just like none, so callers of the IfSet getters and
  // GetIntOr get the fallback instead of the first value.
  if (!a || a->Count() != 1) return nullptr;
  ZelRtAssert(a->Kind() == kind, "PrepareGet");
  return a;
}

// The record and its value count (0 without one). REQUIRES: a record with
// values is of the kind (assertion PrepareGet).
const DbAttr* AllValues(const DbObject* object, DbAttrId id, uint32_t kind, int32_t* count) {
  const DbAttr* a = FindIn(object, id);
  *count = a ? a->Count() : 0;
  ZelRtAssert(*count == 0 || a->Kind() == kind, "PrepareGet");
  return a;
}

}  // namespace

int32_t DbObject::GetIntIfSet(DbAttrId id, bool* set) const {
  const DbAttr* a = SingleValue(this, id, kDbKindInt);
  *set = a != nullptr;
  return a ? DbGetIntValue(a->Values()) : 0;
}

uint32_t DbObject::GetFileIfSet(DbAttrId id, bool* set) const {
  const DbAttr* a = SingleValue(this, id, kDbKindFile);
  *set = a != nullptr;
  return a ? ZelGetBe32(a->Values()) : 0;
}

DbObjId DbObject::GetObjIdIfSet(DbAttrId id, bool* set) const {
  const DbAttr* a = SingleValue(this, id, kDbKindObject);
  *set = a != nullptr;
  return a ? DbGetObjIdValue(a->Values()) : DbNullObjId;
}

const char* DbObject::GetStringIfSet(DbAttrId id) const {
  const DbAttr* a = SingleValue(this, id, kDbKindString);
  return a ? reinterpret_cast<const char*>(a->Values()) : nullptr;
}

int32_t DbObject::GetIntOr(DbAttrId id, int32_t otherwise) const {
  const DbAttr* a = SingleValue(this, id, kDbKindInt);
  return a ? DbGetIntValue(a->Values()) : otherwise;
}

void DbObject::GetIntList(DbAttrId id, ZelArray* out) const {
  out->Remove(0, out->Count());
  int32_t n = 0;
  const DbAttr* a = AllValues(this, id, kDbKindInt, &n);
  // Integers pass through the array as unsigned words, and SetIntList casts them back, so -1
  // travels as 0xFFFFFFFF and returns as -1.
  for (int32_t i = 0; i < n; i++) out->Append(static_cast<uint32_t>(DbGetIntValue(a->PValue(i))));
}

void DbObject::GetFileList(DbAttrId id, ZelArray* out) const {
  out->Remove(0, out->Count());
  int32_t n = 0;
  const DbAttr* a = AllValues(this, id, kDbKindFile, &n);
  for (int32_t i = 0; i < n; i++) out->Append(ZelGetBe32(a->PValue(i)));
}

void DbObject::GetObjIdList(DbAttrId id, DbIdList* out) const {
  out->Clear();
  int32_t n = 0;
  const DbAttr* a = AllValues(this, id, kDbKindObject, &n);
  for (int32_t i = 0; i < n; i++) out->Append(DbGetObjIdValue(a->PValue(i)));
}

void DbObject::GetStringList(DbAttrId id, ZelCoreArray* out) const { GetStringListIn(id, Pool(), out); }

void DbObject::GetStringListIn(DbAttrId id, ZelMempool* pool, ZelCoreArray* out) const {
  out->Remove(0, out->Count());
  int32_t n = 0;
  const DbAttr* a = AllValues(this, id, kDbKindString, &n);
  // Strings differ in length, so the pointer moves on by each value's own size. With no values it
  // stays null and the loop does not run.
  const uint8_t* p = n ? a->Values() : nullptr;
  for (int32_t i = 0; i < n; i++) {
    ref<ZelString> s;
    ZelString::Create(&s, pool, reinterpret_cast<const char*>(p));
    out->Append(s);
    p += a->ValueSize(p);
  }
}

bool DbObject::FHasObject(DbAttrId id, DbObject* target) const {
  const DbAttr* a = pHeaderM->FindAttribute(id);
  if (!a) return false;
  ZelRtAssert(a->Kind() == kDbKindObject, "FHasObject");
  DbObjId want{target->GetFsId(), target->pHeaderM->IdSubobject()};
  for (int32_t i = 0; i < a->Count(); i++)
    if (DbGetObjIdValue(a->PValue(i)) == want) return true;
  return false;
}

ZelStatus DbObject::GetObjectUnderConstruction(DbAttrId id, int32_t i, ref<DbObject>* out) const {
  DbObjId v = GetObjIdAt(id, i);
  if (DbCurrentActive()) {
    ZelStatus err = DbActive::OpenObject(Pool(), v.idFile, v.idSubobject, out);
    // A reference to a file that does not exist means the volume is inconsistent, so it is
    // asserted rather than returned.
    FsAssertText(err != errFsFileNotFound, "err != 0x00010009");
    return err;
  }
  // Without an active database just this file can be searched, so a reference into any other file
  // is answered as not found.
  if (v.idFile != GetFsId()) {
    *out = nullptr;
    return errDbNotFound;
  }
  return pFileM->FindObject(v.idSubobject, out);
}

ZelStatus DbObject::GetObject(DbAttrId id, int32_t i, ref<DbObject>* out) const {
  ZelStatus err = GetObjectUnderConstruction(id, i, out);
  if (err) return err;
  // On this error out still holds the opened object, so callers must go by the status and not by
  // whether out is null.
  if ((*out)->pHeaderM->FConstruction() || (*out)->GetType() == kDbTypePlaceHolder) return errDbUnderConstruction;
  return kZelOk;
}

void DbObject::GetReferencedFiles(ZelArray* out) const {
  DbFile* f = pFileM;
  // Walks all records of the file, not just this object's, stepping by allocated size. Free and
  // deleted records and index-made values are skipped. The list is not emptied first, and a file
  // referred to twice appears twice.
  for (const uint8_t* p = f->Bytes() + kDbFileHeaderBytes; p < f->Bytes() + f->Size();
       p += reinterpret_cast<const DbObjectHeader*>(p)->SAlloc()) {
    const DbObjectHeader* r = reinterpret_cast<const DbObjectHeader*>(p);
    // A zero size would leave the walk on the same spot forever.
    if (r->SAlloc() == 0) break;
    if (r->Type() == 0 || (r->Bits() & DbObjectHeader::DELETED)) continue;
    for (const DbAttr* a = r->FirstAttr(); reinterpret_cast<const uint8_t*>(a) < r->End(); a = a->PNext()) {
      if (a->Kind() != kDbKindObject || a->FIndexMade()) continue;
      for (int32_t i = 0; i < a->Count(); i++) {
        uint32_t fsid = DbGetObjIdValue(a->PValue(i)).idFile;
        if (fsid != GetFsId()) out->Append(fsid);
      }
    }
  }
}

// ------------------------------------------------------------------ setters

void DbObject::SetInt(DbAttrId id, int32_t value) {
  RemoveAttribute(id);
  AddInt(id, value);
}
void DbObject::SetString(DbAttrId id, const ZelString* value) {
  RemoveAttribute(id);
  AddString(id, value);
}
void DbObject::SetStringUtf8(DbAttrId id, const char* value) {
  // The old value is gone before the new one is stored, so value must not point at the text being
  // replaced.
  RemoveAttribute(id);
  AddStringUtf8(id, value);
}
void DbObject::SetFile(DbAttrId id, uint32_t fsid) {
  RemoveAttribute(id);
  AddFile(id, fsid);
}
void DbObject::SetObject(DbAttrId id, DbObject* target) {
  RemoveAttribute(id);
  AddObject(id, target);
}
void DbObject::SetObjId(DbAttrId id, DbObjId target) {
  RemoveAttribute(id);
  AddObjectId(id, target);
}
void DbObject::SetOptionalInt(DbAttrId id, bool set, int32_t value) {
  RemoveAttribute(id);
  // With set false the attribute ends up absent, which the IfSet getters report as not set; a
  // stored 0 would read as set.
  if (set) AddInt(id, value);
}
void DbObject::SetOptionalString(DbAttrId id, bool set, const ZelString* value) {
  RemoveAttribute(id);
  if (set) AddString(id, value);
}
void DbObject::SetOptionalFile(DbAttrId id, bool set, uint32_t fsid) {
  RemoveAttribute(id);
  if (set) AddFile(id, fsid);
}
void DbObject::SetOptionalObjId(DbAttrId id, bool set, DbObjId target) {
  RemoveAttribute(id);
  if (set) AddObjectId(id, target);
}
void DbObject::SetIntList(DbAttrId id, const ZelArray& values) {
  // An empty list leaves the attribute absent, and GetIntList reads that back as an empty list.
  RemoveAttribute(id);
  for (int32_t i = 0; i < values.Count(); i++) AddInt(id, static_cast<int32_t>(values.Get(i)));
}
void DbObject::SetFileList(DbAttrId id, const ZelArray& values) {
  RemoveAttribute(id);
  for (int32_t i = 0; i < values.Count(); i++) AddFile(id, values.Get(i));
}
void DbObject::SetObjIdList(DbAttrId id, const DbIdList& values) {
  RemoveAttribute(id);
  for (int32_t i = 0; i < values.Count(); i++) AddObjectId(id, values.GetAt(i));
}
void DbObject::SetStringList(DbAttrId id, const ZelCoreArray& values) {
  RemoveAttribute(id);
  for (int32_t i = 0; i < values.Count(); i++) AddString(id, static_cast<ZelString*>(values.Get(i).get()));
}

// ------------------------------------------------------------------ iteration and comparison

DbAttrIterator::DbAttrIterator(DbObject* object)
    : objectM(object), pCurrentM(object->Header()->FirstAttr()->Bytes()), pEndM(object->Header()->End()) {}

bool FAttributeEqual(DbAttrId id, DbObject* a, DbObject* b) {
  const DbAttr* ra = a->Header()->FindAttribute(id);
  // The first object must have the attribute; the second may lack it and then counts as different.
  ZelRtAssert(ra != nullptr, "FAttributeEqual");
  const DbAttr* rb = b->Header()->FindAttribute(id);
  if (!rb || rb->Length() != ra->Length()) return false;
  // Compares the whole attribute byte for byte, so the same values in another order are not equal.
  return memcmp(ra->Bytes(), rb->Bytes(), ra->Length()) == 0;
}

namespace {

bool FCompared(DbAttrId id) {
  // Version and derived attributes say nothing about content and are left out. An attribute
  // unknown to the schema is still compared.
  return DbAttrNumber(id) != kDbAttrVersion && !(DbSchemaFValidAttribute(id) && DbSchemaFDerived(id));
}

}  // namespace

bool DbFObjectsEqual(DbObject* a, DbObject* b) {
  if (a->GetType() != b->GetType()) return false;
  for (DbAttrIterator it(a); it.FValid(); it.Next())
    if (FCompared(it.GetId()) && !FAttributeEqual(it.GetId(), a, b)) return false;
  // The first loop has already compared the values of everything a holds, so this one only looks
  // for attributes that b has and a lacks.
  for (DbAttrIterator it(b); it.FValid(); it.Next())
    if (FCompared(it.GetId()) && a->GetCount(it.GetId()) == 0) return false;
  return true;
}

// Replaces each compared attribute of the destination; those that only the destination has are
// kept. The two must be different objects, since an attribute is removed from the destination
// before it is read from the source. Outside indexing, a reference to a subobject can be copied
// only within one file, because ReferenceTo asserts otherwise.
ZelStatus DbCopyAttributes(DbObject* destination, DbObject* source) {
  if (destination->GetType() != source->GetType()) return errDbTypeMismatch;
  // Ids first: the source's record may move while the destination grows
  // when both live in one file.
  ZelArray ids(source->Pool(), kOwnerDatabase);
  for (DbAttrIterator it(source); it.FValid(); it.Next())
    if (FCompared(it.GetId())) ids.Append(it.GetId());
  for (int32_t k = 0; k < ids.Count(); k++) {
    DbAttrId id = ids.Get(k);
    destination->RemoveAttribute(id);
    uint32_t kind = source->Header()->FindAttribute(id)->Kind();
    for (int32_t i = 0; i < source->GetCount(id); i++) {
      if (kind == kDbKindInt) {
        destination->AddInt(id, source->GetIntAt(id, i));
      } else if (kind == kDbKindString) {
        // A copy is taken because the source's text may move while the destination grows.
        ref<ZelString> s;
        source->GetStringCopyAt(id, i, &s);
        destination->AddString(id, s);
      } else if (kind == kDbKindFile) {
        destination->AddFile(id, source->GetFileAt(id, i));
      } else {
        ref<DbObject> target;
        ZelStatus err = source->GetObject(id, i, &target);
        // Stops halfway: attributes handled so far stay copied, and the current one may be
        // incomplete.
        if (err) return err;
        destination->AddObject(id, target);
      }
    }
  }
  return kZelOk;
}

// Handles and records: copy-on-write, the shared bodies the typed classes
// call, reference validation and the accessors by field designator.
#include "db/cache/dbcached.h"

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbidlist.h"
#include "db/core/dbobject.h"
#include "db/core/dbstatus.h"
#include "mfs/fsinit.h"
#include "mfs/tmtrans.h"
#include "runtime/zelarray.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

// These two flags describe the object's attributes, not the state of the cached copy, so CloneFrom
// carries them over even when it drops the rest.
constexpr uint32_t kBitsMirrors = kDbCachedBits0 | kDbCachedBits1;

// Only sets flags and never clears one, so a record that is loaded again keeps a mirror that was
// set before. InitFromObject gets an exact result because it resets flagsM first.
void LoadBitsMirrors(DbCachedData* record, DbObject* object) {
  if (object->GetBit(kDbAttrBits, 1)) record->flagsM |= kDbCachedBits1;
  if (object->GetBit(kDbAttrBits, 0)) record->flagsM |= kDbCachedBits0;
}

void SetIdentity(DbCachedData* record, DbObjId id) {
  record->objectIdM = id.idFile;
  record->subobjectIndexM = id.idSubobject;
}

// The field a designator names, inside the record.
template <class T>
T* FieldAt(DbCachedData* record, DbFieldIndex d) {
  // The position is a byte offset from the start of the record. T must be the field's real type,
  // because nothing here checks it. The pointer belongs to this one record and goes stale for a
  // handle once MakeWritable swaps in a copy.
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(record) + DbFieldPosition(d));
}
template <class T>
const T* FieldAt(const DbCachedData* record, DbFieldIndex d) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(record) + DbFieldPosition(d));
}

void MarkHasValue(DbCachedData* record, DbFieldIndex d) {
  // Fields without a has-bit count as present at all times, so there is nothing to mark for them.
  if (DbFieldHasBit(d) != kDbNoHasBit) record->SetIsSet(DbFieldHasBit(d), true);
}

// Creation tail of both detachable forms: the copy takes the new object's
// identity and gets an enlisted handle.
void HandleOnCopy(DbCached* handle, DbObject* object, ZelMempool* pool, DbHandleFactory factory,
                  ref<DbCached>* out) {
  // The template handle keeps its own record and identity, since only the clone is changed. The
  // identity must be refreshed before the factory runs, because an enlisting handle watches the
  // object id it finds in its record.
  ref<DbCachedData> copy;
  handle->Data()->Clone(&copy);
  copy->RefreshFromObject(object);
  factory(out, pool, copy.get(), 1);
}

ZelMempool* CreationPool() {
  // Without a cache manager the database's own pool serves, so objects can still be created.
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  return manager ? manager->CachePool() : DbDatabase::GetMempool();
}

}  // namespace

// --- DbCachedData ---

DbCachedData::DbCachedData() : ZelCore(kOwnerDatabase), objectIdM(0), subobjectIndexM(0), watchOwnerM(0), flagsM(0) {
  // With no watch table the owner id stays 0, which the destructor reads as nothing to free.
  if (FsDibs* dibs = DbWatchTable()) watchOwnerM = dibs->NewOwnerId();
}

DbCachedData::~DbCachedData() {
  FsDibs* dibs = DbWatchTable();
  if (dibs && watchOwnerM) dibs->FreeOwnerId(watchOwnerM);
}

// The base record tracks no presence bits. Unless a typed class overrides this pair, a field with
// a has-bit reads as absent and marking it has no effect.
bool DbCachedData::IsSet(uint32_t) const { return false; }

void DbCachedData::SetIsSet(uint32_t, bool) {}

// Leaves the other flags as they are, unlike InitFromObject, which starts them over as a private
// record.
void DbCachedData::Load(DbObject* object) {
  SetIdentity(this, object->GetObjIdOf());
  LoadBitsMirrors(this, object);
}

void DbCachedData::InitFromObject(DbObject* object) {
  flagsM = kDbCachedPrivate;
  SetIdentity(this, object->GetObjIdOf());
  LoadBitsMirrors(this, object);
}

// Used on a copy that has just been given a stored object. The remaining flags are left alone, so
// changes still to be written stay marked. Only the bit 1 mirror is taken from the object.
void DbCachedData::RefreshFromObject(DbObject* object) {
  SetIdentity(this, object->GetObjIdOf());
  if (object->GetBit(kDbAttrBits, 1)) flagsM |= kDbCachedBits1;
}

// The null identity stands until the object is created and RefreshFromObject supplies the real
// one.
void DbCachedData::InitNew() {
  flagsM = kDbCachedPrivate | kDbCachedNew;
  SetIdentity(this, DbNullObjId);
}

void DbCachedData::CloneFrom(const DbCachedData* other) {
  // Only the low 16 bits of the type codes have to agree; the upper bits may differ.
  ZelRtAssert((GetTypeCode() & 0xFFFF) == (other->GetTypeCode() & 0xFFFF), "CloneFrom");
  objectIdM = other->objectIdM;
  subobjectIndexM = other->subobjectIndexM;
  // Whether this record is new is its own property. A new record that takes over a stored one
  // stays new, and a stored record that takes over a new one does not become new.
  uint32_t ownNew = flagsM & kDbCachedNew;
  // A copy of a stored object starts clean; a copy of a new one keeps what
  // is still to be written.
  if (other->flagsM & kDbCachedNew) {
    flagsM = (other->flagsM & ~kDbCachedNew) | ownNew;
  } else {
    flagsM = (other->flagsM & kBitsMirrors) | kDbCachedPrivate | ownNew;
  }
}

// --- DbCached ---

DbCached::DbCached(DbCachedData* data, int32_t enlist)
    : ZelCore(kOwnerExecutive), dataM(data), pNextEnvelopeM(nullptr), savedInTransactionM(0), pJobM(nullptr) {
  // With enlist 0, or with no current job, the handle stays outside any job and is not watched.
  DbJob* job = enlist ? DbJob::CurrentIfAny() : nullptr;
  if (!job) return;
  job->AddEnvelope(this);
  if (job->transactionM) job->AddTransactionHandle(this);
  if (FsDibs* dibs = DbWatchTable()) dibs->Watch(job->ownerM, dataM->objectIdM);
}

DbCached::~DbCached() {
  if (pJobM) {
    // The job is held in a local because its owner id is still needed for Unwatch after the handle
    // has left the job.
    DbJob* job = pJobM;
    job->RemoveEnvelope(this);
    if (FsDibs* dibs = DbWatchTable()) dibs->Unwatch(job->ownerM, dataM->objectIdM);
  }
}

// Copies contents but not identity: a handle on 12/0 assigned from 40/3 still names 12/0.
// CloneFrom overwrites both the ids and the flags, so the identity is restored and the dirty mask
// set after it.
void DbCached::AssignFrom(DbCached* other) {
  MakeWritable();
  DbObjId keep = dataM->GetObjectRef();
  dataM->CloneFrom(other->dataM.get());
  SetIdentity(dataM.get(), keep);
  dataM->flagsM |= kDbCachedDirtyMask;
}

ZelStatus DbCached::PreSave() { return kZelOk; }

bool DbCached::IsModified() const { return dataM && (dataM->flagsM & kDbCachedDirtyMask) != 0; }

ZelStatus DbCached::GetServerIdFields(DbFieldIndex* serverId, DbFieldIndex* serverVersion,
                                      DbFieldIndex* unsatisfied) const {
  *serverId = 0;
  *serverVersion = 0;
  *unsatisfied = 0;
  // The default for types without server identity: the designators are zeroed, and callers must go
  // by the status.
  return errDbNoServerIdentity;
}

ZelStatus DbCached::CreatePrimaryObject(ref<DbCached>*) { return errDbCannotCreate; }

ZelStatus DbCached::CreateSubobject(DbCached*, ref<DbCached>*) { return errDbCannotCreate; }

// Walks the type's reference table up to the row with target 0 and stops at the first failure. The
// resolve flag is cleared only when all rows succeed, so a failed pass leaves it as it was.
ZelStatus DbCached::ResolveReferences() {
  ZelStatus status = kZelOk;
  for (const DbReferenceRow* row = GetReferenceTable(); status == kZelOk && row->target != 0; row++) {
    uint16_t target = static_cast<uint16_t>(row->target & 0xFFFF);
    uint32_t hasBit = DbFieldHasBit(row->field);
    switch (row->kind) {
      case kDbRefOptional:
        // An absent optional reference is skipped. A single one is always resolved, so a null id
        // there ends the pass with errDbCorruptObject.
        if (!dataM->IsSet(hasBit)) break;
        [[fallthrough]];
      case kDbRefSingle:
      case 2:
        status = ResolveReference(*FieldAt<DbObjId>(PrepareSet(kDbCachedDirtyWithRefs), row->field), target);
        break;
      case kDbRefMulti: {
        // PrepareSet may replace the record, so the list is looked up in the record it returns. An
        // empty list succeeds.
        const DbIdList* list = FieldAt<DbIdList>(PrepareSet(kDbCachedDirtyWithRefs), row->field);
        for (int32_t i = 0; status == kZelOk && i < list->Count(); i++) status = ResolveReference(list->GetAt(i), target);
        break;
      }
      default:
        break;
    }
  }
  if (status == kZelOk && (dataM->flagsM & kDbCachedResolve)) dataM->flagsM &= ~kDbCachedResolve;
  return status;
}

// A private record is changed in place. A shared one is cloned and only this handle moves to the
// clone, so other holders keep seeing the old values.
void DbCached::MakeWritable() {
  if (dataM->flagsM & kDbCachedPrivate) return;
  ref<DbCachedData> copy;
  dataM->Clone(&copy);
  dataM = copy;
}

// Callers must write through the returned pointer, as one taken earlier may still point to the
// shared record.
DbCachedData* DbCached::PrepareSet(uint32_t mask) {
  MakeWritable();
  dataM->flagsM |= mask;
  return dataM.get();
}

void DbCached::SetBitsFlag0() {
  MakeWritable();
  dataM->flagsM |= kDbCachedBits0;
}

void DbCached::SetBitsFlag1(int32_t on) {
  MakeWritable();
  if (on) {
    dataM->flagsM |= kDbCachedBits1;
  } else {
    dataM->flagsM &= ~kDbCachedBits1;
  }
}

ZelStatus DbCached::ResolveReference(DbObjId target, uint16_t targetType) {
  DbJob* job = DbJob::CurrentIfAny();
  FsDibs* dibs = DbWatchTable();
  if (target.idFile == 0 || !job) return errDbCorruptObject;
  if (!dibs) return errFsWatchBroken;
  // The type key is the negated type as an unsigned word: type 5 gives 0xFFFFFFFB. The keys are
  // tried in this order, and the first one with an intact watch decides.
  const uint32_t keys[3] = {0, static_cast<uint32_t>(-static_cast<int32_t>(targetType)), target.idFile};
  for (uint32_t key : keys) {
    if (dibs->CheckExemptWatch(key) != kZelOk) continue;
    // The commit tests the object first and falls back to key 0 itself.
    job->AddReferenceKey(key == 0 ? target.idFile : key);
    // Checked again after the key is recorded, so that a watch broken between the two steps is not
    // missed.
    return dibs->CheckExemptWatch(key) == kZelOk ? ZelStatus{kZelOk} : ZelStatus{errFsWatchBroken};
  }
  // Nothing of this process vouches for the target (a recording list's
  // write vouches only for recordings): the job checks it itself, or the
  // save could never succeed and every retry would meet the same answer.
  // Watch first, open after: a writer that changes or deletes the target
  // later breaks the watch, and the commit's test of the key sees it.
  if (!TmTransaction::FCurrent()) return errFsWatchBroken;
  if (ZelStatus status = dibs->Watch(job->ownerM, target.idFile)) return status;
  ref<DbObject> object;
  ZelStatus status = DbDatabase::OpenObjectByObjId(DbDatabase::GetMempool(), target, &object);
  // Only the status of the open matters, so the object is let go at once.
  object = nullptr;
  if (status != kZelOk) return status;
  job->AddReferenceKey(target.idFile);
  return dibs->CheckWatch(job->ownerM, target.idFile);
}

void DbCached::ReportGoneReference(DbObjId target, DbAttrId attribute, uint16_t targetType) {
  long id = static_cast<int32_t>(dataM->objectIdM), sub = dataM->subobjectIndexM;
  long targetId = static_cast<int32_t>(target.idFile), targetSub = target.idSubobject;
  unsigned long attr = attribute;
  // This is a full resolve, not just a test: on success it can add a reference key to the job. A
  // failure is the harmless case and is logged at 6 instead of 3.
  if (ResolveReference(target, targetType) != kZelOk) {
    ZelLog(0, 6, "DbCached",
           "Object %ld/%ld of type %d tried to point at GONE object %ld/%ld in attribute 0x%lx and "
           "ValidateObjectFailed so it's ok",
           id, sub, GetTypeCode(), targetId, targetSub, attr);
  } else {
    ZelLog(0, 3, "DbCached", "Object %ld/%ld of type %d tried to point at GONE object %ld/%ld in attribute 0x%lx",
           id, sub, GetTypeCode(), targetId, targetSub, attr);
  }
}

void DbCached::CheckGoneReference(DbObjId target, DbAttrId attribute, uint16_t targetType) {
  FsDibs* dibs = DbWatchTable();
  if (dibs && target.idFile && dibs->FMarked(target.idFile)) ReportGoneReference(target, attribute, targetType);
}

// On failure *out is not touched. On success it receives a new handle, while the one passed in
// serves only as the source of values.
ZelStatus DbCached::CreatePrimaryOfType(uint16_t type, DbCached* handle, DbHandleFactory factory,
                                        ref<DbCached>* out) {
  ZelMempool* pool = CreationPool();
  ref<DbObject> object;
  ZelStatus status = DbDatabase::CreateObject(pool, type, &object);
  if (status) return status;
  HandleOnCopy(handle, object.get(), pool, factory, out);
  return kZelOk;
}

ZelStatus DbCached::CreateSubobjectOfType(uint16_t type, DbCached* parent, DbCached* handle,
                                          DbHandleFactory factory, ref<DbCached>* out) {
  ZelMempool* pool = CreationPool();
  ref<DbObject> parentObject;
  // The parent is opened by its stored identity first, so a parent that cannot be opened stops the
  // call before anything is created.
  ZelStatus status = DbDatabase::OpenObjectByObjId(pool, parent->GetObjectRef(), &parentObject);
  if (status) return status;
  ref<DbObject> object;
  status = DbDatabase::CreateSubobject(pool, type, parentObject.get(), &object);
  if (status) return status;
  HandleOnCopy(handle, object.get(), pool, factory, out);
  return kZelOk;
}

// --- accessors by designator ---

bool DbCached::IsSetAt(uint32_t bit) const { return dataM->IsSet(bit); }

int32_t DbCached::GetIntAt(DbFieldIndex d) const {
  // An absent field reads as 0, the same as a stored 0; IsSetAt tells them apart.
  if (DbFieldHasBit(d) != kDbNoHasBit && !dataM->IsSet(DbFieldHasBit(d))) return 0;
  return *FieldAt<int32_t>(dataM.get(), d);
}

void DbCached::SetIntAt(DbFieldIndex d, int32_t value) {
  DbCachedData* record = PrepareSet(kDbCachedDirtyMask);
  *FieldAt<int32_t>(record, d) = value;
  MarkHasValue(record, d);
}

void DbCached::AddIntAt(DbFieldIndex d, int32_t value) {
  FieldAt<ZelArray>(PrepareSet(kDbCachedDirtyMask), d)->Append(static_cast<uint32_t>(value));
}

// Word 0 holds the byte count, then four bytes go to a word, first byte highest, padded with
// zeros. Bytes 01 02 03 04 05 become 5, 0x01020304, 0x05000000. DbUnpackByteList expects the
// opposite byte order.
void DbCached::SetBytesAt(DbFieldIndex d, const uint8_t* bytes, uint32_t n) {
  ZelArray* list = FieldAt<ZelArray>(PrepareSet(kDbCachedDirtyMask), d);
  list->Remove(0, list->Count());
  list->Append(n);
  for (uint32_t i = 0; i < n; i += 4) {
    uint32_t word = 0;
    for (uint32_t k = 0; k < 4; k++) word = word << 8 | (i + k < n ? bytes[i + k] : 0);
    list->Append(word);
  }
}

void DbCached::GetStringAt(DbFieldIndex d, ref<ZelString>* out) const {
  // An absent string yields a new empty one, so callers need no null test for that case.
  if (DbFieldHasBit(d) != kDbNoHasBit && !dataM->IsSet(DbFieldHasBit(d))) {
    *out = new (Pool()) ZelString("");
    return;
  }
  *out = *FieldAt<ref<ZelString>>(dataM.get(), d);
}

void DbCached::SetCoreAt(DbFieldIndex d, ZelCore* value) {
  DbCachedData* record = PrepareSet(kDbCachedDirtyMask);
  *FieldAt<ref<ZelCore>>(record, d) = value;
  // A null value also marks the field as present.
  MarkHasValue(record, d);
}

void DbCached::AddCoreAt(DbFieldIndex d, ZelCore* value) {
  FieldAt<ZelCoreArray>(PrepareSet(kDbCachedDirtyMask), d)->Append(value);
}

void DbCached::SetRefAt(DbFieldIndex d, DbObjId value) {
  DbCachedData* record = PrepareSet(kDbCachedDirtyWithRefs);
  *FieldAt<DbObjId>(record, d) = value;
  MarkHasValue(record, d);
}

void DbCached::AddRefAt(DbFieldIndex d, DbObjId value) {
  FieldAt<DbIdList>(PrepareSet(kDbCachedDirtyWithRefs), d)->Append(value);
}

// --- free functions ---

ZelStatus DbSaveStatus() { return TmTransaction::FCurrent() ? TmTransaction::Current()->Status() : kZelOk; }

// The first byte goes into the low bits: 01 02 03 04 05 become 5, 0x04030201, 0x00000005. Null
// bytes give a list holding just the count 0.
void DbPackByteList(const ZelByteString* bytes, ZelArray* out) {
  int32_t n = bytes ? bytes->Size() : 0;
  out->Remove(0, out->Count());
  out->Append(static_cast<uint32_t>(n));
  for (int32_t i = 0; i < n; i += 4) {
    uint32_t word = 0;
    for (int32_t k = 0; k < 4 && i + k < n; k++) word |= static_cast<uint32_t>(bytes->GetByte(i + k)) << (8 * k);
    out->Append(word);
  }
}

void DbUnpackByteList(const ZelArray& list, ZelByteString* out) {
  if (list.Count() == 0) {
    out->SetSize(0);
    return;
  }
  // The count comes from a stored object: never read past the words there.
  int64_t room = 4 * static_cast<int64_t>(list.Count() - 1);
  // Read as signed, so 0xFFFFFFFF becomes -1 and then 0. A count of 100 in a list of three words
  // is cut to 8, the bytes its two data words hold.
  int64_t n = static_cast<int32_t>(list.Get(0));
  if (n < 0) n = 0;
  if (n > room) n = room;
  out->SetSize(static_cast<int32_t>(n));
  for (int32_t i = 0; i < n; i++) out->SetByte(i, (list.Get(1 + i / 4) >> (8 * (i % 4))) & 0xFF);
}

// The runtime's dumper prints handles without knowing the database.
void ZelDumper::DumpObjectRef(const char* name, const DbCached* handle) {
  // A missing handle or record prints nothing.
  if (!handle || !handle->Data()) return;
  DbObjId id = handle->GetObjectRef();
  DumpId(name, static_cast<int32_t>(id.idFile), id.idSubobject);
}

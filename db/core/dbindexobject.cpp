// IndexObject and UnindexObject: the names and index values of one object,
// computed and taken back inside the commit.
#include "db/core/dbindexobject.h"

#include <cstring>

#include "db/core/dbindexnames.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

// The type registrations live apart; this keeps them in every link.
extern const int kDbIndexTypesLinked;

namespace {

// Gives an object its index names and values, and later takes them back. IndexObject runs the
// function registered for the type, then adds the names common to all types. While either
// direction runs, a shared slot holds the object being indexed; AddUsedLink reads it to tie that
// object to the ones it drew on. UnindexObject follows those links and the IndexAttr records to
// undo the work.
DbIndexFunction indexFunctionsG[kDbSchemaTypeCount];
bool loadedNamesCheckedG = false;

// Clears the slot on every way out.
struct IndexingSlot {
  // There is one slot and the destructor sets it to null, so a nested run would leave the outer
  // one without its object; the assertion forbids that.
  explicit IndexingSlot(DbObject* object, const char* name) {
    ZelRtAssert(!DbFIndexing(), name);
    DbSetIndexedObject(object);
  }
  ~IndexingSlot() { DbSetIndexedObject(nullptr); }
};

// Takes back the value one IndexAttr record says indexing added.
ZelStatus TakeBack(DbObject* record) {
  ref<DbObject> target;
  ZelStatus err = record->GetObjectUnderConstruction(kDbIndexAttrTarget, 0, &target);
  if (err) return err;
  DbAttrId id = static_cast<DbAttrId>(record->GetInt(kDbIndexAttrAttribute));
  const DbAttr* a = target->Header()->FindAttribute(id);
  // The target no longer has the attribute, so nothing is left to take back and this counts as
  // success.
  if (!a) return kZelOk;
  // The kind found on the target, not the record, selects which value field to read. A record
  // without that field removes nothing.
  switch (a->Kind()) {
    case kDbKindInt:
      if (record->GetCount(kDbIndexAttrInt)) target->RemoveInt(id, record->GetInt(kDbIndexAttrInt));
      break;
    case kDbKindString:
      if (record->GetCount(kDbIndexAttrString)) {
        ref<ZelString> s;
        record->GetStringCopyAt(kDbIndexAttrString, 0, &s);
        target->RemoveString(id, s->Utf8());
      }
      break;
    case kDbKindObject:
      if (record->GetCount(kDbIndexAttrObject)) target->RemoveObjId(id, record->GetObjId(kDbIndexAttrObject));
      break;
    default:
      if (record->GetCount(kDbIndexAttrFile)) target->RemoveFile(id, record->GetFile(kDbIndexAttrFile));
      break;
  }
  return kZelOk;
}

void AddCommonNames(ZelMempool* pool, DbObject* object) {
  if (object->GetCount(kDbAttrServerId) > 0) {
    const char* id = object->GetStringAt(kDbAttrServerId, 0);
    ref<ZelString> key, name;
    // An id beginning with 'A' is first turned into a key by DbServerIdKey; other ids go into the
    // path as they stand.
    if (id[0] == 'A') {
      DbServerIdKey(&key, pool, object);
      DbServerPath(&name, pool, key->Utf8());
    } else {
      DbServerPath(&name, pool, id);
    }
    DbAddName(object, name->Utf8());
  }
  // A refused Path leaves the object the orphan name: a primary object
  // without any name would be freed with its file.
  bool pathRefused = false;
  if (object->GetCount(kDbAttrPath) == 1) {
    ref<ZelString> path;
    object->GetStringCopy(kDbAttrPath, &path);
    pathRefused = !DbAddName(object, path->Utf8());
  }
  if (object->GetCount(kDbAttrUuid) == 1) {
    ref<ZelString> name;
    DbUuidPath(&name, pool, object->GetStringAt(kDbAttrUuid, 0));
    DbAddName(object, name->Utf8());
  }
  // This test comes last because it counts the IndexPath values added so far, by the type's
  // function as well as above. Object 1234 with a refused Path and no other name becomes
  // /Database/Orphan1234.
  if (object->Header()->FPrimary() && (object->GetCount(kDbAttrPath) == 0 || pathRefused) &&
      object->GetCount(kDbAttrIndexPath) == 0)
    DbAddNameF(object, "/Database/Orphan%d", static_cast<int32_t>(object->GetFsId()));
}

}  // namespace

void DbSetIndexFunction(uint32_t type, DbIndexFunction function) {
  // A type outside the table is ignored, which matches the bound IndexObject checks before its
  // lookup.
  if (type < kDbSchemaTypeCount) indexFunctionsG[type] = function;
}

ZelStatus IndexObject(ZelMempool* pool, DbObject* object) {
  IndexingSlot slot(object, "IndexObject");
  const DbObjectHeader* h = object->Header();
  int32_t fsid = static_cast<int32_t>(object->GetFsId());
  // A secondary record returns here whatever its type, so it can get a Waiting name but never the
  // type's names or the common ones.
  if (h->FSecondary()) {
    if (object->GetCount(kDbAttrUnsatisfied) > 0 && object->GetCount(kDbAttrServerId) == 1)
      DbAddNameF(object, "/Database/Waiting%d", fsid);
    return kZelOk;
  }
  // With this bit set, the Rubbish name replaces all others, and a record that is not primary gets
  // none.
  if (object->GetBit(kDbAttrBits, 0)) {
    if (h->FPrimary()) DbAddNameF(object, "/Rubbish/%d", fsid);
    return kZelOk;
  }
  uint16_t type = object->GetType();
  if (!kDbIndexTypesLinked) return kZelOk;
  // The function's own status is not looked at: a name it cannot compute
  // is simply not added.
  if (type < kDbSchemaTypeCount && indexFunctionsG[type]) indexFunctionsG[type](pool, object);
  AddCommonNames(pool, object);
  return kZelOk;
}

ZelStatus UnindexObject(DbObject* object) {
  IndexingSlot slot(object, "UnindexObject");
  // Only the back links on the used objects are cut inside the loop. The list being walked stays
  // whole until the loop ends, so the index i remains right.
  for (int32_t i = 0; i < object->GetCount(kDbAttrIndexUsed); i++) {
    ref<DbObject> used;
    ZelStatus err = object->GetObjectUnderConstruction(kDbAttrIndexUsed, i, &used);
    if (err) return err;
    used->RemoveObject(kDbAttrIndexUsedBy, object);
  }
  object->RemoveAttribute(kDbAttrIndexUsed);
  // The records are the account of what indexing added to other objects, so they are worked
  // through before the attribute that lists them is removed. An error returns with that list still
  // in place.
  for (int32_t i = 0; i < object->GetCount(kDbAttrIndexAttr); i++) {
    ref<DbObject> record;
    ZelStatus err = object->GetObjectUnderConstruction(kDbAttrIndexAttr, i, &record);
    if (!err) err = TakeBack(record);
    if (err) return err;
  }
  object->RemoveAttribute(kDbAttrIndexAttr);
  object->RemoveAttribute(kDbAttrIndexPath);
  // These types carry further attributes to drop. DbFHasIndexState tests the same ids, so a change
  // here must be made there too.
  switch (object->GetType()) {
    case 7:
      object->RemoveAttribute(0x7001D);
      object->RemoveAttribute(0x7001E);
      break;
    case 19:
      object->RemoveAttribute(0x130019);
      break;
    case 21:
      object->RemoveAttribute(0x150019);
      break;
    default:
      break;
  }
  return kZelOk;
}

// Answers from the record alone, without opening any other object, whether UnindexObject would
// have an attribute to remove.
bool DbFHasIndexState(const DbObjectHeader* record) {
  // The attributes UnindexObject removes, in its order.
  if (record->FindAttribute(kDbAttrIndexUsed) || record->FindAttribute(kDbAttrIndexAttr) ||
      record->FindAttribute(kDbAttrIndexPath))
    return true;
  switch (record->Type()) {
    case 7:
      return record->FindAttribute(0x7001D) || record->FindAttribute(0x7001E);
    case 19:
      return record->FindAttribute(0x130019) != nullptr;
    case 21:
      return record->FindAttribute(0x150019) != nullptr;
    default:
      return false;
  }
}

void AddUsedLink(DbObject* object) {
  DbObject* indexed = DbIndexedObject();
  ZelRtAssert(indexed != nullptr, "AddUsedLink");
  // An object does not link to itself, and the back link alone shows that the pair is already
  // tied, since both halves are added together below.
  if (object == indexed || object->FHasObject(kDbAttrIndexUsedBy, indexed)) return;
  object->AddObject(kDbAttrIndexUsedBy, indexed);
  indexed->AddObject(kDbAttrIndexUsed, object);
}

ZelStatus DbOpenUsedObject(DbObject* object, DbAttrId id, int32_t index, ref<DbObject>* out) {
  ZelStatus err = object->GetObjectUnderConstruction(id, index, out);
  if (err) return err;
  // The link is made before the state check, so the dependency is recorded even when
  // errDbUnderConstruction is returned; *out is set in that case too.
  AddUsedLink(*out);
  if ((*out)->Header()->FConstruction() || (*out)->GetType() == kDbTypePlaceHolder) return errDbUnderConstruction;
  return kZelOk;
}

// ------------------------------------------------------------------ safe names

bool DbFReservedName(const char* path) {
  // The last test covers everything below /State/, so /State/x is reserved while /Statement is
  // not. The other names match only in full.
  return strcmp(path, "/Setup") == 0 || strcmp(path, "/SwSystem/ACTIVE") == 0 || strcmp(path, "/State") == 0 ||
         strncmp(path, "/State/", 7) == 0;
}

// Off until set; DbAddName consults it before refusing reserved names.
void DbSetLoadedNamesChecked(bool on) { loadedNamesCheckedG = on; }
bool DbFLoadedNamesChecked() { return loadedNamesCheckedG; }

// The database's create and open operations, and replacement of a primary
// object by a new version built as the file's secondary.
#include "db/core/dbdatabase.h"

#include "db/core/dbactive.h"
#include "db/core/dbidlist.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/fsfile.h"
#include "mfs/fsinit.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "runtime/perflog.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

// A database must not be made while a transaction's DbActive exists on the thread; the destructor
// makes the same test for its end.
DbDatabase::DbDatabase() : ZelCore(kOwnerDatabase) {
  ZelRtAssert(DbCurrentActive() == nullptr, "DbDatabase");
}

DbDatabase::~DbDatabase() { ZelRtAssert(DbCurrentActive() == nullptr, "DbDatabase"); }

ZelMempool* DbDatabase::GetMempool() {
  // Asks for the thread's state without making it, so a thread that has none gets null here and
  // not a new database.
  DbThreadGlobals* g = DbCurrentThreadGlobals();
  return g && g->databaseM ? g->databaseM->Pool() : nullptr;
}

void DbInitThreadDatabase(ZelMempool* pool) {
  DbThreadGlobals* g = DbMakeThreadGlobals(pool);
  if (!g->databaseM) {
    // The assertion stands inside the test on purpose of order: the call that makes the database
    // must come before any transaction, while later calls on the same thread may come in the
    // middle of one.
    ZelRtAssert(!TmTransaction::FCurrent(), "Init");
    g->databaseM = new (pool) DbDatabase();
  }
}

ZelStatus DbGetDatabase(ref<DbDatabase>* out, ZelMempool* pool) {
  DbInitThreadDatabase(pool);
  *out = DbCurrentThreadGlobals()->databaseM;
  return kZelOk;
}

DbActive* DbCurrentActive() {
  DbThreadGlobals* g = DbCurrentThreadGlobals();
  return g ? g->pActiveM : nullptr;
}

DbActive* DbGetActive(ZelMempool* pool) {
  DbThreadGlobals* g = DbMakeThreadGlobals(pool);
  // The transaction owns the DbActive and destroys it when it ends.
  if (!g->pActiveM) new (pool) DbActive(pool);
  // The result of new is not stored above, and the field is read again here, so this relies on
  // DbActive's constructor entering itself in pActiveM.
  return g->pActiveM;
}

ZelStatus CreateObject(ZelMempool* pool, uint16_t type, int32_t flags, ref<DbObject>* out) {
  DbActive* active = DbGetActive(pool);
  ZelPerformance::Count(0x20006, 1);
  ZelRtAssert(!DbFIndexing(), "CreateObject");
  *out = nullptr;
  ref<DbFile> file;
  // The file has to exist before MakeNew, which places the record in it. The object becomes
  // primary last, once there is a handle to set the bits through.
  ZelStatus err = active->AddNewFile(&file);
  if (err) return err;
  err = DbObject::MakeNew(pool, type, file, false, flags, out);
  if (err) return err;
  MakePrimary(*out);
  return kZelOk;
}

ZelStatus DbDatabase::CreateObject(ZelMempool* pool, uint16_t type, ref<DbObject>* out) {
  return ::CreateObject(pool, type, 0, out);
}

ZelStatus DbDatabase::CreateSubobject(ZelMempool* pool, uint16_t type, DbObject* parent, ref<DbObject>* out) {
  // Called for its effect alone: the transaction's DbActive has to exist before the subobject is
  // made.
  DbGetActive(pool);
  return DbObject::CreateSubobject(parent, type, 0, out);
}

ZelStatus CreateSecondaryObject(ZelMempool* pool, uint16_t type, DbObject* existing, int32_t flags,
                                ref<DbObject>* out) {
  ZelRtAssert(!DbFIndexing(), "CreateSecondaryObject");
  // The new version goes into the existing object's own file, so both lie side by side until
  // CompleteReplacement exchanges them. SECONDARY and CONSTRUCTION are set together here because
  // the full audit before a write asserts that a secondary is under construction.
  ZelStatus err = DbObject::MakeNew(pool, type, existing->File(), false, flags, out);
  if (err) return err;
  MakeSecondary(*out);
  SetConstruction(*out, true);
  return kZelOk;
}

ZelStatus DbCreateSecondaryObject(ZelMempool* pool, uint16_t type, DbObject* existing, ref<DbObject>* out) {
  return CreateSecondaryObject(pool, type, existing, 0, out);
}

ZelStatus DbDatabase::OpenObjectById(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, ref<DbObject>* out) {
  ZelStatus err = DbActive::OpenObject(pool, fsid, idSubobject, out);
  if (err) return err;
  DbObjectHeader* h = (*out)->Header();
  // The state is tested after the open and out is not cleared, so the caller receives the handle
  // along with errDbUnderConstruction. A handle that is not null is therefore no sign of success.
  if (h->FConstruction() || h->Type() == kDbTypePlaceHolder) return errDbUnderConstruction;
  return kZelOk;
}

ZelStatus DbDatabase::OpenPrimaryObject(ZelMempool* pool, uint32_t fsid, ref<DbObject>* out) {
  return OpenObjectById(pool, fsid, kDbIdPrimary, out);
}

ZelStatus DbDatabase::OpenObjectByObjId(ZelMempool* pool, DbObjId id, ref<DbObject>* out) {
  return OpenObjectById(pool, id.idFile, id.idSubobject, out);
}

namespace {

// The fsid a name links, when it names a database object.
ZelStatus LookupObject(ZelMempool* pool, const char* path, uint32_t* fsid) {
  uint8_t type = 0;
  ZelStatus err = NmPath::LookupFile(pool, path, fsid, &type);
  // A missing name and the name of something other than a database object both end as
  // errDbNotFound, so callers need to test one code. Other name-space errors pass unchanged.
  if (err == errNmNameNotFound) return errDbNotFound;
  if (err) return err;
  if (type != FsFile::tyDb) return errDbNotFound;
  return kZelOk;
}

}  // namespace

ZelStatus DbDatabase::OpenObject(ZelMempool* pool, const char* path, ref<DbObject>* out) {
  *out = nullptr;
  uint32_t fsid = 0;
  ZelStatus err = LookupObject(pool, path, &fsid);
  if (err) return err;
  err = OpenObjectById(pool, fsid, kDbIdPrimary, out);
  // A missing object is to be reported as errDbNotFound; the file system's own code must not come
  // out of an open by name.
  FsAssertText(err != errFsFileNotFound, "err != 0x00010009");
  return err;
}

ZelStatus DbDatabase::OpenObjectByName(ZelMempool* pool, const ZelString* path, ref<DbObject>* out) {
  return OpenObject(pool, path->Utf8(), out);
}

ZelStatus DbDatabase::OpenObjectForLoading(ZelMempool* pool, const char* path, ref<DbObject>* out) {
  *out = nullptr;
  uint32_t fsid = 0;
  ZelStatus err = LookupObject(pool, path, &fsid);
  if (err) return err;
  // Goes straight to DbActive, past the test for construction and PlaceHolders in OpenObjectById.
  return DbActive::OpenObject(pool, fsid, kDbIdPrimary, out);
}

void MakePrimary(DbObject* object) {
  object->PrepareModify(false);
  object->SetNeedsIndexing();
  // The first argument holds the bits to set and the second those to clear, so one call exchanges
  // the two roles. A record with both bits would fail the audit.
  object->SetBits(DbObjectHeader::PRIMARY, DbObjectHeader::SECONDARY);
}

void MakeSecondary(DbObject* object) {
  object->PrepareModify(false);
  object->SetNeedsIndexing();
  object->SetBits(DbObjectHeader::SECONDARY, DbObjectHeader::PRIMARY);
}

void SetConstruction(DbObject* object, bool on) {
  object->PrepareModify(false);
  if (on)
    object->SetBits(DbObjectHeader::CONSTRUCTION, 0);
  else
    object->SetBits(0, DbObjectHeader::CONSTRUCTION);
}

// Exchanges the roles of two versions in one file. Both records get the same REPLACED bit, which
// tells whether the type changed with the version.
void CompleteReplacement(DbObject* oldPrimary, DbObject* newObject) {
  oldPrimary->SetNeedsIndexing();
  newObject->SetNeedsIndexing();
  MakeSecondary(oldPrimary);
  MakePrimary(newObject);
  uint16_t how = oldPrimary->GetType() == newObject->GetType() ? DbObjectHeader::REPLACED_SAME_TYPE
                                                               : DbObjectHeader::REPLACED_OTHER_TYPE;
  oldPrimary->SetBits(how, 0);
  newObject->SetBits(how, 0);
  // Flips CONSTRUCTION for the file's records and not just for these two, so the new version's
  // subobjects come into use together with it. The new object enters with the bit set and leaves
  // without it; for the old one it is the other way round.
  newObject->File()->ToggleConstruction();
  if (oldPrimary->GetCount(kDbAttrVersion) == 1) newObject->SetInt(kDbAttrVersion, oldPrimary->GetInt(kDbAttrVersion));
}

namespace {

constexpr DbAttrId kSwSystemResourceGroup = 0xC0013;
constexpr DbAttrId kResourceGroupItem = 0x190011;
constexpr DbAttrId kResourceItemObject = 0x1A0012;

}  // namespace

// Works in three stages, groups, then the objects their items name, then the type test, with one
// short transaction for each group and each object. After an error in the last stage out keeps
// what the earlier objects added.
ZelStatus DbGetActiveResourceObjects(ZelMempool* pool, const uint16_t* types, int32_t count, DbIdList* out) {
  out->Clear();
  DbIdList groups(pool), found(pool);
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
    // Emptied inside the transaction, so that a second attempt does not add to the references of
    // the first.
    groups.Clear();
    ref<DbObject> system;
    ZelStatus e = DbDatabase::OpenObject(pool, "/SwSystem/ACTIVE", &system);
    if (!e) system->GetObjIdList(kSwSystemResourceGroup, &groups);
    return e;
  });
  for (int32_t g = 0; !err && g < groups.Count(); g++) {
    err = DbRetriedTransaction([&](TmTransaction*) {
      // Remembers where this group's references start. If found holds 5 and the group fails after
      // adding 2, the 2 from position 5 on are removed and the earlier groups' references stay.
      int32_t before = found.Count();
      ref<DbObject> group;
      ZelStatus e = DbDatabase::OpenObjectByObjId(pool, groups.GetAt(g), &group);
      for (int32_t i = 0; !e && i < group->GetCount(kResourceGroupItem); i++) {
        ref<DbObject> item;
        e = group->GetObject(kResourceGroupItem, i, &item);
        // An item without an object reference, or with several, is passed over.
        if (!e && item->GetCount(kResourceItemObject) == 1) found.Append(item->GetObjId(kResourceItemObject));
      }
      if (e) found.RemoveRange(before, found.Count() - before);  // a retry collects again
      return e;
    });
  }
  for (int32_t k = 0; !err && k < found.Count(); k++) {
    err = DbRetriedTransaction([&](TmTransaction*) {
      ref<DbObject> object;
      ZelStatus e = DbDatabase::OpenObjectByObjId(pool, found.GetAt(k), &object);
      for (int32_t t = 0; !e && t < count; t++)
        if (object->GetType() == types[t]) {
          out->Append(found.GetAt(k));
          // Stops at the first match, so a type listed twice in types does not add the object
          // twice.
          break;
        }
      return e;
    });
  }
  return err;
}

#pragma once
// DbDatabase: the static operations through which code creates and opens
// database objects inside the caller's file-system transaction. The
// per-transaction bookkeeping belongs to the thread's DbActive. Handles come
// back through counted out references, emptied on failure unless said.
#include <cstdint>

#include "db/core/dbobject.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbActive;
class DbIdList;
class ZelMempool;
class ZelString;

class DbDatabase : public ZelCore {
 public:
  // REQUIRES (both): the thread has no DbActive (assertion DbDatabase).
  DbDatabase();
  ~DbDatabase() override;

  // The pool of the thread's database, or null.
  static ZelMempool* GetMempool();

  // A primary object in a new file (CreateObject with flags 0).
  static ZelStatus CreateObject(ZelMempool* pool, uint16_t type, ref<DbObject>* out);
  // REQUIRES: a current transaction.
  static ZelStatus CreateSubobject(ZelMempool* pool, uint16_t type, DbObject* parent, ref<DbObject>* out);
  // By name-space path: errDbNotFound for a missing name or one that is not a
  // database object; errDbUnderConstruction with the handle for an object
  // under construction or a PlaceHolder.
  static ZelStatus OpenObject(ZelMempool* pool, const char* path, ref<DbObject>* out);
  static ZelStatus OpenObjectByName(ZelMempool* pool, const ZelString* path, ref<DbObject>* out);
  // As OpenObject, but objects under construction and PlaceHolders open with 0.
  static ZelStatus OpenObjectForLoading(ZelMempool* pool, const char* path, ref<DbObject>* out);
  static ZelStatus OpenPrimaryObject(ZelMempool* pool, uint32_t fsid, ref<DbObject>* out);
  static ZelStatus OpenObjectById(ZelMempool* pool, uint32_t fsid, int32_t idSubobject, ref<DbObject>* out);
  static ZelStatus OpenObjectByObjId(ZelMempool* pool, DbObjId id, ref<DbObject>* out);
};

// Makes the thread's state and database when missing; making the database
// asserts (Init) that no transaction is current.
void DbInitThreadDatabase(ZelMempool* pool);
ZelStatus DbGetDatabase(ref<DbDatabase>* out, ZelMempool* pool);
// The thread's DbActive, made from pool (and registered with the current
// transaction) when there is none. REQUIRES: a current transaction.
DbActive* DbGetActive(ZelMempool* pool);
// The DbActive of the thread's current transaction, or null.
DbActive* DbCurrentActive();

// A primary object in a new file: errDbTooManyFiles, FsFile's error or
// errDbSchemaViolation. REQUIRES: not indexing (assertion CreateObject).
ZelStatus CreateObject(ZelMempool* pool, uint16_t type, int32_t flags, ref<DbObject>* out);
// The next version of the existing object's primary, under construction,
// in its file. REQUIRES: not indexing (assertion CreateSecondaryObject).
ZelStatus CreateSecondaryObject(ZelMempool* pool, uint16_t type, DbObject* existing, int32_t flags,
                                ref<DbObject>* out);
ZelStatus DbCreateSecondaryObject(ZelMempool* pool, uint16_t type, DbObject* existing, ref<DbObject>* out);

void MakePrimary(DbObject* object);
void MakeSecondary(DbObject* object);
void SetConstruction(DbObject* object, bool on);
// The new object becomes the file's primary and the old primary its
// secondary under construction; the new one keeps the old Version.
void CompleteReplacement(DbObject* oldPrimary, DbObject* newObject);

// The references of the objects of the given types that the active software
// system's resource groups list. REQUIRES: no current transaction.
ZelStatus DbGetActiveResourceObjects(ZelMempool* pool, const uint16_t* types, int32_t count, DbIdList* out);

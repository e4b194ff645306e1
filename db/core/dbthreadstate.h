#pragma once
// The calling thread's database state. Threads are processes, so one
// process global holds one thread's state.
//
// DbThreadGlobals is made on first use (DbInitThreadDatabase) and holds the
// thread's database, its current job and the DbActive of its current
// transaction. The three switches and the slot of the object being indexed
// are process globals beside it, so they hold before the state exists:
// - ignore-schema: set, records pass validation without schema checks and
//   objects are created without type checks;
// - open-gone-objects: clear, files that the file system marks gone do not
//   open;
// - cache-save: set while the object cache saves an object; only then may
//   raw references be added.
// All are clear at start and in every new process image.
#include <cstdint>

#include "runtime/zelcore.h"

class DbActive;
class DbDatabase;
class DbObject;
class ZelMempool;

class DbThreadGlobals : public ZelCore {
 public:
  DbThreadGlobals();
  // Drops the job and the database.
  ~DbThreadGlobals() override;

  // Fields in order.
  ref<DbDatabase> databaseM;
  ref<ZelCore> jobM;
  DbActive* pActiveM;  // not counted; set and cleared by DbActive itself
};

// The thread's state, or null before DbInitThreadDatabase.
DbThreadGlobals* DbCurrentThreadGlobals();
// Makes the state when there is none (in pool). Answers it.
DbThreadGlobals* DbMakeThreadGlobals(ZelMempool* pool);
// Drops the thread's reference to its state, so the next use makes a new one.
void DbReleaseThreadDatabaseState();

void DbSetIgnoreSchema(bool on);
bool DbFIgnoreSchema();
void DbSetOpenGoneObjects(bool on);
bool DbFOpenGoneObjects();
void DbSetCacheSave(bool on);
bool DbFCacheSave();

// The object whose IndexObject or UnindexObject runs, or null. While it is
// set, values written are index-made.
void DbSetIndexedObject(DbObject* object);
DbObject* DbIndexedObject();
bool DbFIndexing();

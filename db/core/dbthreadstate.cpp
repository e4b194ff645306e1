// One thread's database state and switches, held per process.
#include "db/core/dbthreadstate.h"

#include <pthread.h>

#include "db/core/dbdatabase.h"

namespace {

bool ignoreSchemaG = false;
bool openGoneObjectsG = false;
bool cacheSaveG = false;
DbObject* indexedG = nullptr;
ref<DbThreadGlobals> threadGlobalsG;

// The parent's database and pool, for the state a forked child makes on
// its first use of the database.
ref<DbDatabase> inheritedDatabaseG;
ZelMempool* inheritedPoolG = nullptr;

// Threads are forked processes sharing the pools: a new thread would see
// its parent's state object, job and transaction through the copied
// pointer. It gets a state of its own over the same database instead, and
// leaves the parent's reference alone. The state is made when first asked
// for, not here: a child that never uses the database (a helper that execs,
// a test's reader killed at its end) must not take the shared pool's lock,
// since one killed while holding it would stop every process on the pool.
// A parent that had not used the database yet hands on what it inherited.
void ForgetParentsState() {
  DbThreadGlobals* parent = threadGlobalsG.Detach();
  indexedG = nullptr;
  // The copied references are the parent's; the child takes its own.
  DbDatabase* pending = inheritedDatabaseG.Detach();
  ZelMempool* pendingPool = inheritedPoolG;
  inheritedPoolG = nullptr;
  if (parent) {
    inheritedDatabaseG = parent->databaseM;
    inheritedPoolG = parent->Pool();
  } else if (pendingPool) {
    inheritedDatabaseG = pending;
    inheritedPoolG = pendingPool;
  }
}
const int kForgetInChild = pthread_atfork(nullptr, nullptr, &ForgetParentsState);

void AdoptInheritedState() {
  if (threadGlobalsG || !inheritedPoolG) return;
  ref<DbThreadGlobals> own = new (inheritedPoolG) DbThreadGlobals();
  own->databaseM = inheritedDatabaseG;
  inheritedDatabaseG = nullptr;
  inheritedPoolG = nullptr;
  threadGlobalsG = own;
}

}  // namespace

DbThreadGlobals::DbThreadGlobals() : ZelCore(kOwnerDatabase), pActiveM(nullptr) {}

DbThreadGlobals::~DbThreadGlobals() {
  jobM = nullptr;
  databaseM = nullptr;
}

DbThreadGlobals* DbCurrentThreadGlobals() {
  AdoptInheritedState();
  return threadGlobalsG.get();
}

DbThreadGlobals* DbMakeThreadGlobals(ZelMempool* pool) {
  AdoptInheritedState();
  if (!threadGlobalsG) threadGlobalsG = new (pool) DbThreadGlobals();
  return threadGlobalsG.get();
}

void DbReleaseThreadDatabaseState() {
  threadGlobalsG = nullptr;
  inheritedDatabaseG = nullptr;
  inheritedPoolG = nullptr;
}

void DbSetIgnoreSchema(bool on) { ignoreSchemaG = on; }
bool DbFIgnoreSchema() { return ignoreSchemaG; }
void DbSetOpenGoneObjects(bool on) { openGoneObjectsG = on; }
bool DbFOpenGoneObjects() { return openGoneObjectsG; }
void DbSetCacheSave(bool on) { cacheSaveG = on; }
bool DbFCacheSave() { return cacheSaveG; }
void DbSetIndexedObject(DbObject* object) { indexedG = object; }
DbObject* DbIndexedObject() { return indexedG; }
bool DbFIndexing() { return indexedG != nullptr; }

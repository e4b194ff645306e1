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

// Threads are forked processes sharing the pools: a new thread would see
// its parent's state object, job and transaction through the copied
// pointer. It gets a state of its own over the same database instead, and
// leaves the parent's reference alone.
void ForgetParentsState() {
  DbThreadGlobals* parent = threadGlobalsG.Detach();
  indexedG = nullptr;
  if (!parent) return;
  ref<DbThreadGlobals> own = new (parent->Pool()) DbThreadGlobals();
  own->databaseM = parent->databaseM;
  threadGlobalsG = own;
}
const int kForgetInChild = pthread_atfork(nullptr, nullptr, &ForgetParentsState);

}  // namespace

DbThreadGlobals::DbThreadGlobals() : ZelCore(kOwnerDatabase), pActiveM(nullptr) {}

DbThreadGlobals::~DbThreadGlobals() {
  jobM = nullptr;
  databaseM = nullptr;
}

DbThreadGlobals* DbCurrentThreadGlobals() { return threadGlobalsG.get(); }

DbThreadGlobals* DbMakeThreadGlobals(ZelMempool* pool) {
  if (!threadGlobalsG) threadGlobalsG = new (pool) DbThreadGlobals();
  return threadGlobalsG.get();
}

void DbReleaseThreadDatabaseState() { threadGlobalsG = nullptr; }

void DbSetIgnoreSchema(bool on) { ignoreSchemaG = on; }
bool DbFIgnoreSchema() { return ignoreSchemaG; }
void DbSetOpenGoneObjects(bool on) { openGoneObjectsG = on; }
bool DbFOpenGoneObjects() { return openGoneObjectsG; }
void DbSetCacheSave(bool on) { cacheSaveG = on; }
bool DbFCacheSave() { return cacheSaveG; }
void DbSetIndexedObject(DbObject* object) { indexedG = object; }
DbObject* DbIndexedObject() { return indexedG; }
bool DbFIndexing() { return indexedG != nullptr; }

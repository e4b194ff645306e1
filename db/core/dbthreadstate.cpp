// One thread's database state and switches, held per process.
#include "db/core/dbthreadstate.h"

#include "db/core/dbdatabase.h"

namespace {

bool ignoreSchemaG = false;
bool openGoneObjectsG = false;
bool cacheSaveG = false;
DbObject* indexedG = nullptr;
ref<DbThreadGlobals> threadGlobalsG;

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

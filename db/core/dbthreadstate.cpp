// One thread's database switches, held per process.
#include "db/core/dbthreadstate.h"

namespace {

bool ignoreSchemaG = false;
bool openGoneObjectsG = false;
bool indexingG = false;

}  // namespace

void DbSetIgnoreSchema(bool on) { ignoreSchemaG = on; }
bool DbFIgnoreSchema() { return ignoreSchemaG; }
void DbSetOpenGoneObjects(bool on) { openGoneObjectsG = on; }
bool DbFOpenGoneObjects() { return openGoneObjectsG; }
void DbSetIndexing(bool on) { indexingG = on; }
bool DbFIndexing() { return indexingG; }

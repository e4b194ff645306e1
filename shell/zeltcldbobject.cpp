// Database and object handles.
#include "shell/zeltcldbobject.h"

// Names each handle and takes a counted reference to what it wraps.
ZelTclDbDatabase::ZelTclDbDatabase(DbDatabase* database, ZelMempool* pool) : databaseM(database), pPoolM(pool) {
  SetName("db");
}

ZelTclDbObject::ZelTclDbObject(DbObject* object) : objectM(object) { SetName("dbobj"); }

#pragma once
// The named handles of the database commands: the one database handle
// ("db%d") the shell opens for its life, and the object handles
// ("dbobj%d") that live in the transaction's table and die with it.
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "shell/zeltclinterp.h"

class ZelMempool;

class ZelTclDbDatabase : public ZelTclObject {
 public:
  // Holds a reference to the database; pool (not counted) is the one the
  // database was opened in.
  ZelTclDbDatabase(DbDatabase* database, ZelMempool* pool);

  ref<DbDatabase> databaseM;
  ZelMempool* pPoolM;
};

class ZelTclDbObject : public ZelTclObject {
 public:
  // Holds a reference to the object until the handle is deleted.
  explicit ZelTclDbObject(DbObject* object);

  ref<DbObject> objectM;
};

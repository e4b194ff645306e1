#pragma once
// What mfscheck asks of the object database: the schema check of one object
// record, the path names of a file's objects and the names of the object
// types. The database subsystem installs its own answers with
// MfsCheckSetDatabase; until then a stand-in answers that every record is
// valid and knows no paths or type names.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/zelstatus.h"

class ZelMempool;

class MfsCheckDatabase {
 public:
  virtual ~MfsCheckDatabase() = default;

  // False for the stand-in: the tool says once that the schema went unchecked.
  virtual bool ChecksSchema() const = 0;
  // DbInitThreadDatabase / DbGetDatabase for this thread, in its pool.
  virtual ZelStatus AttachThread(ZelMempool* pool) = 0;
  // DbReleaseThreadDatabase.
  virtual void ReleaseThread() = 0;
  // DbObject::Validate of one object record of the file (its bytes, sObject
  // of them at least). 0 when it obeys the schema.
  virtual ZelStatus Validate(uint32_t fsid, const uint8_t* record, uint32_t size) = 0;
  // The values of attribute 4 of the file's objects -1 and -2, opened with
  // DbActive::OpenObject in the caller's current transaction; appends them.
  virtual ZelStatus PathNames(ZelMempool* pool, uint32_t fsid, std::vector<std::string>* paths) = 0;
  // One "/ObjectType" entry: opens its object (DbDatabase::OpenObjectByObjId,
  // subobject -1) in a retried transaction of its own and reads its name
  // (0x280010) and type number (0x280011). False when nothing is known.
  virtual bool ObjectTypeName(ZelMempool* pool, uint32_t fsid, std::string* name, int32_t* type) = 0;
};

// The installed database; the stand-in until one is set.
MfsCheckDatabase* MfsCheckTheDatabase();
// Null puts the stand-in back.
void MfsCheckSetDatabase(MfsCheckDatabase* database);

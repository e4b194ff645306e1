// The object database's answers to mfscheck: the schema check of a record,
// the names an object file keeps for itself and the names of the object
// types. Installed from a static constructor, so every program that links
// this library whole (keluapp) checks database files against the schema.
#include <cstring>
#include <vector>

#include "db/core/dbactive.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbrecord.h"
#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "mfs/mfscheckdb.h"
#include "runtime/zelstring.h"

namespace {

constexpr uint16_t kDbTypeObjectType = 40;
constexpr DbAttrId kDbAttrObjectTypeName = DbMakeAttrId(kDbTypeObjectType, 0x10);
constexpr DbAttrId kDbAttrObjectTypeNumber = DbMakeAttrId(kDbTypeObjectType, 0x11);

class DbMfsCheckDatabase : public MfsCheckDatabase {
 public:
  bool ChecksSchema() const override { return true; }

  ZelStatus AttachThread(ZelMempool* pool) override {
    DbInitThreadDatabase(pool);
    ref<DbDatabase> database;
    return DbGetDatabase(&database, pool);
  }

  void ReleaseThread() override { DbReleaseThreadDatabaseState(); }

  // The record is checked in an aligned copy that holds exactly its bytes,
  // so the check never reads past what the tool handed over.
  ZelStatus Validate(uint32_t, const uint8_t* record, uint32_t size) override {
    if (size < kDbObjectHeaderBytes || size > kDbMaxRecordBytes) return errDbCorruptObject;
    std::vector<uint64_t> copy((size + 7) / 8, 0);
    std::memcpy(copy.data(), record, size);
    auto* header = reinterpret_cast<DbObjectHeader*>(copy.data());
    if (header->SObject() > size) return errDbCorruptObject;
    header->SetSAlloc(static_cast<uint16_t>(size));
    return header->CheckSchema();
  }

  // A file without a secondary (or, damaged, without a primary) simply
  // contributes no names for it.
  ZelStatus PathNames(ZelMempool* pool, uint32_t fsid, std::vector<std::string>* paths) override {
    for (int32_t idSubobject : {-1, -2}) {
      ref<DbObject> object;
      ZelStatus err = DbActive::OpenObject(pool, fsid, idSubobject, &object);
      if (err == errDbNotFound) continue;
      if (err) return err;
      for (int32_t i = 0; i < object->GetCount(kDbAttrIndexPath); i++)
        paths->emplace_back(object->GetStringAt(kDbAttrIndexPath, i));
    }
    return kZelOk;
  }

  // A damaged or foreign entry under "/ObjectType" is not known, rather
  // than a reason to stop the tool.
  bool ObjectTypeName(ZelMempool* pool, uint32_t fsid, std::string* name, int32_t* type) override {
    bool known = false;
    DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
      known = false;
      ref<DbObject> object;
      ZelStatus err = DbDatabase::OpenObjectByObjId(pool, DbObjId{fsid, -1}, &object);
      if (err) return err;
      if (object->GetType() != kDbTypeObjectType) return kZelOk;
      bool set = false;
      const char* text = object->GetStringIfSet(kDbAttrObjectTypeName);
      int32_t number = object->GetIntIfSet(kDbAttrObjectTypeNumber, &set);
      if (text == nullptr || !set) return kZelOk;
      *name = text;
      *type = number;
      known = true;
      return kZelOk;
    });
    return known;
  }
};

DbMfsCheckDatabase databaseG;

struct DbMfsCheckInstall {
  DbMfsCheckInstall() { MfsCheckSetDatabase(&databaseG); }
} installG;

}  // namespace

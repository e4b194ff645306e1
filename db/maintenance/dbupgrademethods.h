#pragma once
// The conversion's upgrade methods, shared by the method table and the
// files that hold them. Each takes (pool, object) inside the object's
// transaction and answers 0 to go on with the next method.
#include <cstdint>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "runtime/zelstatus.h"

class ZelMempool;

namespace dbupgrade {

// The schema's id of a type's attribute by its name.
inline DbAttrId A(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }
// The single value, or otherwise when the attribute does not hold exactly one.
inline int32_t One(const DbObject* o, DbAttrId id, int32_t otherwise) {
  return o->GetCount(id) == 1 ? o->GetInt(id) : otherwise;
}
// The object at path, made with type when the path names nothing.
ZelStatus OpenOrCreate(ZelMempool* pool, const char* path, uint16_t type, ref<DbObject>* out);

// Moves a value from one object's attribute to another's (nothing when the
// source is not set).
void MoveInt(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr);
void MoveString(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr);
void MoveStringList(DbObject* from, DbAttrId fromAttr, DbObject* to, DbAttrId toAttr);

ZelStatus SetupMarkUpgradedFrom1_3(ZelMempool* pool, DbObject* setup);
ZelStatus SetupAddServiceInfo(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToAvConfig(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToGeneralConfig(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToPhoneConfig(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToLocationConfig(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToVismoraState(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToArmConfig(ZelMempool* pool, DbObject* setup);
ZelStatus SetupToServiceConfig(ZelMempool* pool, DbObject* setup);

}  // namespace dbupgrade

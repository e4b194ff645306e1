#pragma once
// What every generated schema class shares: the counted fetches through the
// process's cache, FetchDefault's look-up, the string readers and writers
// that keep a record's strings in the record's own pool, and the Bits steps
// of Save.
#include <cstdint>

#include "db/cache/dbcached.h"
#include "db/core/dbobjid.h"
#include "db/core/dbschema.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelCoreArray;
class ZelMempool;
class ZelString;

// Performance counter keys: found in the job or the cache, loaded, failed.
enum : uint32_t {
  kDbPerfFetchFound = 0x20003,
  kDbPerfFetchLoaded = 0x20004,
  kDbPerfFetchFailed = 0x20005,
  kDbPerfPathFound = 0x40003,
  kDbPerfPathLoaded = 0x40004,
  kDbPerfPathFailed = 0x40005,
};

// The process's cache manager's fetch with the type's factories, counted.
// *out is set only on success; the manager's status is answered.
ZelStatus DbSchemaFetch(const DbObjId& id, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                        ref<DbCached>* out);
// The same by name-space path (errDbNotFound for a missing name).
ZelStatus DbSchemaFetchByPath(const char* path, DbDataFactory makeData, DbHandleFactory makeHandle, uint16_t type,
                              ref<DbCached>* out);
ZelStatus DbSchemaFetchByPath(const ZelString* path, DbDataFactory makeData, DbHandleFactory makeHandle,
                              uint16_t type, ref<DbCached>* out);

// The fsid path names, looked up in the current transaction or in a guard
// of its own; errDbNotFound for a missing name, other failures unchanged
// (*fsid untouched then).
ZelStatus DbSchemaLookupDefault(const char* path, uint32_t* fsid);

// Value 0 of the attribute as a new string in pool; null and false unless
// the object holds exactly one value.
bool DbSchemaLoadString(DbObject* object, DbAttrId id, ZelMempool* pool, ref<ZelString>* out);
// Every value as a new string in out's pool, in order (out emptied first).
void DbSchemaLoadStringList(DbObject* object, DbAttrId id, ZelCoreArray* out);
// The one value of a single string; a record without one stores "".
void DbSchemaSaveString(DbObject* object, DbAttrId id, const ZelString* value);
// Save's first two steps: Bits bit 0 set when the record's mirror is (never
// cleared), bit 1 made equal to its mirror.
void DbSchemaSaveBits(const DbCachedData* record, DbObject* object);

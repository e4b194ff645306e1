#pragma once
// Naming and indexing: every object's names (its IndexPath values) are
// computed from its attributes by its type's index function and recomputed
// inside the commit of every transaction that changed the object or an
// object its last indexing used. UnindexObject takes back everything the
// last IndexObject added; the commit applies the resulting name changes.
#include <cstdint>

#include "db/core/dbobject.h"
#include "runtime/zelstatus.h"

class ZelMempool;

// Adds the type's names and the common names. Answers 0; errors that must
// fail the commit travel through the transaction. REQUIRES: not indexing
// (assertion IndexObject).
ZelStatus IndexObject(ZelMempool* pool, DbObject* object);
// Removes what the last IndexObject added; the first error opening a used
// object, a record or its target. REQUIRES: not indexing (UnindexObject).
ZelStatus UnindexObject(DbObject* object);
// Whether the record holds anything UnindexObject would take back; a record
// without it (an object made in this transaction) needs no handle for it.
bool DbFHasIndexState(const DbObjectHeader* record);
// Records that the object being indexed depends on object. REQUIRES:
// indexing (assertion AddUsedLink).
void AddUsedLink(DbObject* object);
// Opens the object value `index` of the attribute names, as used;
// errDbUnderConstruction (with the handle) for CONSTRUCTION or a PlaceHolder.
ZelStatus DbOpenUsedObject(DbObject* object, DbAttrId id, int32_t index, ref<DbObject>* out);

using DbIndexFunction = ZelStatus (*)(ZelMempool* pool, DbObject* object);
// Registration before main; codes of 149 or more are ignored.
void DbSetIndexFunction(uint32_t type, DbIndexFunction function);

// Well-known names of the box's own objects. A name that a loaded object
// may not take: "/Setup", "/SwSystem/ACTIVE" and everything under "/State".
bool DbFReservedName(const char* path);
// While set (by the loader around its commits), objects the loader made
// (those that carry a ServerId) are not given reserved names, and names
// built from their texts that a safe component check refuses are dropped.
void DbSetLoadedNamesChecked(bool on);
bool DbFLoadedNamesChecked();

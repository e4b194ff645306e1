#pragma once
// DbSlice: writes a slice from objects of the local database, one group of
// generic object packets, each object with every subobject it reaches and
// the contents of its data files inline. References to other objects carry
// their fsid as the server id the loader will see.
//
// Slices are made only where "HOSTNAME" begins with "s1"; elsewhere the
// writer touches no file and every call answers errDbCannotCreate.
#include <cstdint>
#include <optional>

#include "db/core/dbobject.h"
#include "runtime/packer.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;

class DbSlice : public ZelCore {
 public:
  // Creates or truncates the file (a box path) and writes the group's type
  // byte. REQUIRES: made by operator new (size, pool) with that pool.
  DbSlice(ZelMempool* pool, const char* path);
  // Closes the file.
  ~DbSlice() override;

  // One item holding a generic packet for the primary object and every
  // subobject it reaches. REQUIRES: a current transaction that opened the
  // object. Answers 0, the first object or file-system error (the item is
  // still closed, so the slice stays walkable), errZelSystemCall when the
  // file could not be written, or errDbCannotCreate where slices are not made.
  ZelStatus AddObject(DbObject* object);
  // One skip item holding the text; errZelSystemCall or errDbCannotCreate
  // as for AddObject.
  ZelStatus AddComment(const char* text);

 private:
  ZelStatus CompressObject(DbObject* object);
  void CompressAttr(int32_t number, int32_t kind);
  ZelStatus CompressValue(DbObject* object, DbAttrId id, int32_t kind, int32_t i);
  ZelStatus CompressDataFile(uint32_t fsid);
  ZelStatus WriteStatus();

  std::optional<FilePacker> packerM;
  ZelCoreArray pendingM;  // subobjects still to write, the last pushed first
};

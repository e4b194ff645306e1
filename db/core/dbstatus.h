#pragma once
// Status codes of the object database (module 3) beyond the named ones that
// runtime/zelstatus.h holds (errDbNotFound, errDbUnsatisfiedDependency).
#include "runtime/zelstatus.h"

enum : ZelStatus {
  // A type or schema violation: the record is sound but does not obey the
  // schema of its type.
  errDbSchemaViolation = 0x30008,
  // A structurally corrupt record: its links or sizes do not add up.
  errDbCorruptObject = 0x30020,
};

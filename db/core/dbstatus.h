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

// Codes of the slice loader.
enum : ZelStatus {
  errDbNoMemory = 0x30007,           // a pool cannot provide a buffer
  errDbBadSlice = 0x3000D,           // bad slice data
  errDbDuplicateIndex = 0x30012,     // a name the commit adds exists already
  errDbSecondaryExists = 0x3001C,    // the file still holds a secondary version
  errDbNoSpaceToLoad = 0x3001D,      // not enough space to load
  errDbNoClipSpace = 0x30028,        // not enough expirable clip space: the object is skipped
  errDbLoaderFailed = 0xffff,        // set-up failed, or the unpacker failed in a good run
};

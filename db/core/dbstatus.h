#pragma once
// Status codes of the object database (module 3). errDbNotFound and
// errDbUnsatisfiedDependency are named in runtime/zelstatus.h; every other
// code the database answers has its one name here.
#include "runtime/zelstatus.h"

enum : ZelStatus {
  errDbNoServerIdentity = 0x30004,    // the type has no server-identity fields
  errDbNoMemory = 0x30007,            // a pool cannot provide a buffer
  // A type or schema violation: the record is sound but does not obey the
  // schema of its type; or an object of another type than the one asked for.
  errDbSchemaViolation = 0x30008,
  errDbBadSlice = 0x3000D,            // bad slice data
  errDbDuplicateIndex = 0x30012,      // a name that the commit adds exists already
  errDbNeedsTransaction = 0x30013,    // called outside a transaction, or not run yet
  errDbStillIndexed = 0x30016,        // still listed in index bookkeeping
  errDbPlainSubobject = 0x30017,      // maintenance deletion of a plain subobject
  errDbTooManyFiles = 0x30019,        // the transaction already holds 60 object files
  errDbUnderConstruction = 0x3001A,   // under construction, or a PlaceHolder
  errDbTypeMismatch = 0x3001B,        // two objects of different types
  errDbHasSecondary = 0x3001C,        // the file still holds a secondary version
  errDbNoTransaction = 0x3001E,       // aborted, or none open
  errDbNotPlaced = 0x3001F,           // a loaded record was not placed in the cache
  // A structurally corrupt record: its links or sizes do not add up; also an
  // index file or writer geometry that does not add up.
  errDbCorruptObject = 0x30020,
  errDbRetryNow = 0x30021,            // a list or item changed under its reader
  errDbRunWrite = 0x30022,            // writing an index writer's run file failed
  errDbRunRead = 0x30023,             // reading an index writer's run file failed
  errDbNoJob = 0x30024,               // no current database job
  errDbCannotCreate = 0x30026,        // the type cannot be created that way
  errDbNoSpaceToLoad = 0x3001D,       // not enough space to load
  errDbNoClipSpace = 0x30028,         // not enough expirable clip space: the object is skipped
  errDbClipLoadsDisallowed = 0x30029, // clip gathering failed: no stream is loaded
  errDbTooManyMatches = 0x3002A,      // too many lines match a prefix look-up
  errDbNoClass = 0x3002C,             // no class for the type code
  errDbRegistryLimit = 0x3002D,       // past a settings-registry client's limits
  errDbSortFailed = 0x3002E,          // the text index sort did not finish cleanly
  errDbLoaderFailed = 0xffff,         // loader set-up failed, or the unpacker failed in a good run
};

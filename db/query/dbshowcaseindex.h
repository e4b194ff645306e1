#pragma once
// Lookups in the three "/ShowcaseIndex" indexes: a showcase by its
// identifier, whether a program is promoted, and the clips attached to an
// object. Entries whose expiry time has passed are ignored.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

class ZelCoreArray;
class ZelMempool;
class ZelString;

// REQUIRES (all): the cache manager's index readers; inside a job when the
// thread's transaction is to be used.
// The object of the unexpired entry for the identifier; a missing, empty or
// over-long (more than 48 characters) identifier answers 0 with the null
// reference, no entry errDbNotFound.
ZelStatus DbFindShowcaseByIdent(ZelMempool* pool, const ZelString* ident, DbObjId* out);
// 1 when the program index can be read and holds an entry.
int32_t DbFShowcaseProgramIndexNotEmpty();
// 1 when an unexpired entry of kind 1 names the program.
int32_t DbFProgramHasShowcase(uint32_t programId);
// The unexpired clip identifiers of the object as new strings in pool
// (out is emptied first).
ZelStatus DbGetShowcaseClipIdents(ZelMempool* pool, uint32_t objectId, ZelCoreArray* out);

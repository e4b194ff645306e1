#pragma once
// Program identifier lookups over the guide's "Tms" and "Correlation"
// indexes: the object that carries an identifier, and the programs the
// guide relates to one.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelstatus.h"

class ZelArray;
class ZelCoreArray;
class ZelMempool;
class ZelString;

namespace DbSimpleQuery {

// REQUIRES (both): a current database job and the cache manager's index
// readers. The Program (series 0) or Series (series 1) with the
// identifier whose Bits bit 0 is clear, the lowest object id first;
// errDbNotFound when none.
ZelStatus FindProgramByTmsId(const char* id, int32_t series, DbObjId* out);
ZelStatus FindProgramByTmsParts(char letter1, char letter2, uint32_t numberHigh, uint32_t numberLow,
                                int32_t series, DbObjId* out);

}  // namespace DbSimpleQuery

// The identifiers related to id (new strings in pool, into ids) and their
// 8-bit values (into values), the last index entry first. errDbNotFound for
// a short or unpackable identifier or no relation. REQUIRES: a job.
ZelStatus DbGetCorrelatedProgramIds(ZelMempool* pool, const ZelString* id, ZelCoreArray* ids, ZelArray* values);
// The identifier text of a packed program id ("??" for an unknown kind).
void DbUnpackTmsId(uint32_t packed, char out[9]);

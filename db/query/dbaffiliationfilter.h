#pragma once
// From a program (or series) to its upcoming showings on channels the
// viewer can see, optionally narrowed to stations of one affiliation
// (network) name. Everything runs in the caller's job and hands transient
// statuses back unchanged so that its retried job repeats the lookup.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbStation;
class ZelCoreArray;
class ZelMempool;
class ZelString;

// REQUIRES (all but the retried form): a current database job.
// The program's showings on stations with an in-guide channel, ending
// (byEnd) or starting after time, at most limit (-1: no limit), in index
// order. out is emptied first.
ZelStatus DbFindGuideShowingsOfProgram(const DbObjId& program, const ZelTime& time, int32_t byEnd, int32_t limit,
                                       ZelCoreArray* out);
// The same, without those starting after latestStart (zero: no bound) and,
// with a name, only on stations that carry the affiliation.
ZelStatus DbQueryFilterShowingsByChannel(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                         const ZelTime& latestStart, int32_t byEnd, const ZelString* affiliation,
                                         int32_t limit, ZelCoreArray* out);
// The same in a retried job of its own, without a limit.
ZelStatus DbQueryFilterShowingsByChannelRetried(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                                const ZelTime& latestStart, int32_t byEnd,
                                                const ZelString* affiliation, ZelCoreArray* out);
// match = 1 when the station's affiliation (from its channel's guide
// channel, else its Affiliation) equals name; no name matches every station.
ZelStatus DbStationMatchesAffiliation(ZelMempool* pool, const DbStation* station, const ZelString* name,
                                      int32_t* match);

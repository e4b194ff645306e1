#pragma once
// Showings by station and time, over the station's "/Schedule" entries
// (names "<station>:..." in time order). A showing whose StationDay was
// replaced by newer guide data is superseded and never answered.
//
// Every lookup runs in the caller's transaction, or a read-only one of its
// own when none is open; transient statuses come back unchanged so that the
// caller's retried job repeats the whole lookup. errDbNotFound means nothing.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbIdList;
class DbShowing;
class DbStationDay;
class ZelCoreArray;
class ZelMempool;

// REQUIRES (all but the last three): a current database job.
// The StationDay with start <= time < end. afterGuide is 1 when time is at
// or after the end of every entry of the station.
ZelStatus DbFindStationDayAtTime(uint32_t station, const ZelTime& time, ref<DbStationDay>* day,
                                 int32_t* afterGuide);
// The showing on the air at time, its StationDay and its index there.
ZelStatus DbFindShowingAtTime(const DbObjId& station, const ZelTime& time, ref<DbStationDay>* day,
                              int32_t* index, ref<DbShowing>* showing);
// The same; flags bit 0: after the guide, bit 1: no showing.
ZelStatus DbFindShowingAtTimeFlags(const DbObjId& station, const ZelTime& time, ref<DbStationDay>* day,
                                   int32_t* index, ref<DbShowing>* showing, int32_t* flags);
// superseded is 1 when a newer StationDay covers the showing's start.
ZelStatus DbFShowingSuperseded(const DbShowing* showing, int32_t* superseded);
// Up to max showings (appended to out, ascending): forward, from the one on
// the air at time on; backward, those starting at or before time.
ZelStatus DbFindShowingsOfStation(uint32_t station, const ZelTime& time, int32_t forward, int32_t max,
                                  ZelCoreArray* out);
// The first showing starting after time.
ZelStatus DbFindNextShowing(uint32_t station, const ZelTime& time, ref<DbShowing>* out);
// Without overlap: the showings starting after from and ending before to;
// with it: those overlapping from .. to. Appended to out.
ZelStatus DbGetShowingsInRange(const DbObjId& station, const ZelTime& from, const ZelTime& to, ZelCoreArray* out,
                               int32_t overlap);
ZelStatus DbGetShowingIdsInRange(const DbObjId& station, const ZelTime& from, const ZelTime& to, DbIdList* out,
                                 int32_t overlap);

// 1 when the showing's end (endFlag) or start is after time.
int32_t DbFShowingEndsAfter(const DbShowing* showing, const ZelTime& time, int32_t endFlag);
// 1 when time is zero or the showing starts at or before it.
int32_t DbFShowingStartsBy(const DbShowing* showing, const ZelTime& time);
// Reverses the array in place.
void DbReverseArray(ZelCoreArray* array);

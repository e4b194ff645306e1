#pragma once
// What every kind of program source shares when it turns a showing into a
// candidate, and the few recorder look-ups the sources need that the
// recorder does not offer yet (capture requests by name, pay-per-view, the
// program id, the data station). All run inside the caller's job.
#include <cstdint>

#include "db/cache/dbjob.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbCaptureRequest;
class DbProgram;
class DbRecordingListItem;
class DbShowing;
class ZelMempool;

// Runs body in the caller's job, or in a retried job of its own.
template <class Body>
ZelStatus TvInJob(ZelMempool* pool, Body body) {
  if (DbFInJob()) return body();
  return DbRetryJob(pool, body);
}

// Statuses a retried job runs again after; never logged by the sources.
bool TvSourceFQuiet(ZelStatus status);

// Whole seconds as a time value.
inline ZelTime TvSeconds(int64_t seconds) { return ZelTime(seconds * ZelTime::kNsPerSec); }
// Day and seconds from outside as a time, clamped to the times the box
// keeps (1970 to 2038), so that no product overflows.
ZelTime TvDaySeconds(int64_t day, int64_t seconds);
// A showing's start from its Date and Time.
ZelTime TvShowingStart(const DbShowing* showing);
// Local time of a universal one and back (time-zone offset, daylight saving).
ZelTime TvToLocal(const ZelTime& utc);
ZelTime TvFromLocal(const ZelTime& local);

// The values a kind gives its candidates; the shared steps do the rest.
struct TvCandidateFields {
  int32_t recordQuality = 0;
  int32_t tunerBehavior = 0, diskBehavior = 0, programGuideBehavior = 0, presentationBehavior = 0;
  int32_t diskPartitionId = 10;
  int32_t createdBy = 0, usedBy = 0, score = 0;
  int32_t startPadding = 0, endPadding = 0;
  ZelTime showingStart, showingEnd, expiration;
  DbObjId station = DbNullObjId, program = DbNullObjId, source = DbNullObjId;
};

// The planned duration: from the padded start (moved up to now) to the
// padded end; 0 when negative.
ZelTime TvPlannedDuration(const ZelTime& start, const ZelTime& end, int32_t startPadding, int32_t endPadding,
                          const ZelTime& now);

// A new detached item in state 6 for fields: planned size asked for showing
// (or for the station alone when null), program id code from program (may
// be null). A size failure is answered and *out stays null.
ZelStatus TvBuildCandidate(ZelMempool* pool, const TvCandidateFields& fields, DbShowing* showing, DbProgram* program,
                           ref<DbRecordingListItem>* out);

// The recording policy's default keep time and default disk behaviour.
ZelTime TvDefaultKeepTime();
int32_t TvDefaultDiskBehavior();

// The capture request a key names ("/CaptureRequest/Name/<key>");
// errDbNotFound when none.
ZelStatus TvFindCaptureRequestByName(const char* name, ref<DbCaptureRequest>* out);
// Whether the request can become a pass (the recorder's validity check).
bool TvFCaptureRequestSchedulable(const DbCaptureRequest* request);
// Whether showing is pay-per-view: its station's PayPerView. A fetch
// failure is answered.
ZelStatus TvIsPayPerViewShowing(const DbShowing* showing, int32_t* out);
// The key the recording history's names are made from: an episode's root
// server id, else its server id; empty for any other program. In pool.
void TvGetProgramIdString(ZelMempool* pool, const DbProgram* program, ref<ZelString>* out);
// The daily data station: the object "/StationTms", the null reference
// when there is none.
DbObjId TvGetStationTmsId();
// A program carries a removal mark (Bits bit 0 or 1).
bool TvFRemoved(const DbProgram* program);

#include "pvr/scheduler/sourceutil.h"

#include <string>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordinglistpolicy.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

bool TvSourceFQuiet(ZelStatus status) {
  return status == errTmActiveLockConflict || status == errTmBackgroundHoldoff || status == 0x10014 ||
         status == errFsLockConflict || status == errDbRetryNow;
}

ZelTime TvDaySeconds(int64_t day, int64_t seconds) {
  int64_t total = day * 86400 + seconds;  // |day| < 2^31: no overflow in 64 bits
  if (total < 0) total = 0;
  if (total > ZelTime::kMaxDaySeconds) total = ZelTime::kMaxDaySeconds;
  return TvSeconds(total);
}

ZelTime TvShowingStart(const DbShowing* showing) {
  ZelTime t;
  showing->GetStartTime(&t);
  return t;
}

ZelTime TvToLocal(const ZelTime& utc) {
  ZelTime local;
  ZelTime::AddSeconds(&local, utc, GetTimeZoneOffset(1), FDaylightSavings(1));
  return local;
}

ZelTime TvFromLocal(const ZelTime& local) {
  ZelTime utc;
  ZelTime::SubtractSeconds(&utc, local, GetTimeZoneOffset(1), FDaylightSavings(1));
  return utc;
}

ZelTime TvPlannedDuration(const ZelTime& start, const ZelTime& end, int32_t startPadding, int32_t endPadding,
                          const ZelTime& now) {
  ZelTime paddedStart = start - TvSeconds(startPadding);
  if (paddedStart < now) paddedStart = now;
  ZelTime planned = end + TvSeconds(endPadding) - paddedStart;
  return planned.Value() < 0 ? ZelTime() : planned;
}

namespace {

// The code the recording list gives a stored recording of the same
// program, so that the simulator's duplicate checks match candidates.
DbProgramIdCode ProgramIdCode(const DbProgram* program, int32_t guideBehavior) {
  if (!program || guideBehavior == 3 || guideBehavior == 8 || !program->GetIsEpisode()) return DbProgramIdCode{};
  ref<ZelString> id;
  if (program->HasRootServerId())
    program->GetRootServerId(&id);
  else if (program->HasServerId())
    program->GetServerId(&id);
  return ParseServerIdKey(id ? id->Utf8() : nullptr);
}

}  // namespace

ZelStatus TvBuildCandidate(ZelMempool* pool, const TvCandidateFields& fields, DbShowing* showing, DbProgram* program,
                           ref<DbRecordingListItem>* out) {
  *out = nullptr;
  ZelTime now;
  now.SetNow();
  ZelTime planned =
      TvPlannedDuration(fields.showingStart, fields.showingEnd, fields.startPadding, fields.endPadding, now);
  int32_t size = 0;
  ZelStatus s =
      ChooseBitRateNoRetry(showing, fields.station, planned, fields.recordQuality, fields.diskBehavior, &size);
  if (s != kZelOk) return s;
  DbRecordingListItem::Values v{};
  v.state = 6;
  v.recordQuality = fields.recordQuality;
  v.tunerBehavior = fields.tunerBehavior;
  v.diskBehavior = fields.diskBehavior;
  v.programGuideBehavior = fields.programGuideBehavior;
  v.presentationBehavior = fields.presentationBehavior;
  v.diskPartitionId = fields.diskPartitionId;
  v.createdBy = fields.createdBy;
  v.usedBy = fields.usedBy;
  v.subPriority = fields.score;
  v.showingStart = fields.showingStart;
  v.showingEnd = fields.showingEnd;
  v.expiration = fields.expiration;
  v.startPadding = fields.startPadding;
  v.endPadding = fields.endPadding;
  v.size = size;
  v.programIdCode = ProgramIdCode(program, fields.programGuideBehavior);
  v.station = fields.station;
  v.program = fields.program;
  v.programSource = fields.source;
  *out = DbRecordingListItem::Create(pool, v);
  return kZelOk;
}

ZelTime TvDefaultKeepTime() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy ? policy->GetDefaultKeepTime() : TvSeconds(172800);
}

int32_t TvDefaultDiskBehavior() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy ? policy->GetDefaultDiskBehavior() : 5;
}

ZelStatus TvFindCaptureRequestByName(const char* name, ref<DbCaptureRequest>* out) {
  *out = nullptr;
  if (!name || !*name) return errDbNotFound;
  // Index names never hold these bytes; a name that does must not walk the
  // name space.
  for (const char* p = name; *p; p++) {
    auto c = static_cast<unsigned char>(*p);
    if (c < ' ' || c > '~' || c == '/' || c == '\\') return errDbNotFound;
  }
  std::string path = std::string("/CaptureRequest/Name/") + name;
  ZelStatus s = DbCaptureRequest::FetchByPath(path.c_str(), out);
  if (s == errNmNameNotFound) return errDbNotFound;
  return s;
}

bool TvFCaptureRequestSchedulable(const DbCaptureRequest* r) {
  if (r->GetFormatVersion() == 1)
    return r->HasTmsId() && !(r->GetContentType() == 1 && r->GetSelectionType() == 16) &&
           r->GetServiceRecordingPriority() != 4 && r->GetServiceRecordingPriority() != 5;
  if (r->GetFormatVersion() == 2)
    return r->HasCaptureRequestBehavior() && (r->HasTmsId() || (r->HasBroadcastTime() && r->HasChannelNumber()));
  return false;
}

ZelStatus TvIsPayPerViewShowing(const DbShowing* showing, int32_t* out) {
  *out = 0;
  ref<DbStation> station;
  ZelStatus s = showing->GetStationObject(&station);
  if (s != kZelOk) return s;
  *out = station && station->GetPayPerView() != 0;
  return kZelOk;
}

void TvGetProgramIdString(ZelMempool* pool, const DbProgram* program, ref<ZelString>* out) {
  // As the "/Recording/NoReRecord" names are made: a TMS id would never
  // match them.
  ref<ZelString> id;
  if (program && program->GetIsEpisode()) {
    if (program->HasRootServerId())
      program->GetRootServerId(&id);
    else if (program->HasServerId())
      program->GetServerId(&id);
  }
  *out = id ? id : ref<ZelString>(new (pool) ZelString(""));
}

DbObjId TvGetStationTmsId() {
  ref<DbStation> station;
  if (DbStation::FetchByPath("/StationTms", &station) != kZelOk || !station) return DbNullObjId;
  return station->GetObjectRef();
}

bool TvFRemoved(const DbProgram* program) { return program->FBitsFlag0() || program->FBitsFlag1(); }

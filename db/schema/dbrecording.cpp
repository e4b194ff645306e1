// The recording handle's own members.
#include "db/cache/dbglobals.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "runtime/zellog.h"

namespace {

// Whether a recording in state may be saved with parts parts.
bool FStateFitsParts(int32_t state, int32_t parts) {
  switch (state) {
    case 1:
    case 2:
    case 6:
      return parts == 0;
    case 3:
    case 4:
    case 5:
    case 7:
      return parts > 0;
    default:
      return true;
  }
}

ZelTime FromPair(int32_t day, int32_t seconds) {
  ZelTime t;
  t.FromDaySeconds(day, seconds);
  return t;
}

}  // namespace

ZelStatus DbRecording::Audit() const {
  int32_t state = GetState();
  int32_t parts = GetPartCount();
  if (FStateFitsParts(state, parts)) return kZelOk;
  // One bad stored recording must not stop the box again at every save:
  // refuse this save and say why.
  DbObjId id = GetObjectRef();
  ZelLog(DbGetLogId(), prierr, "Audit", "Recording %u/%d in state %d with %d parts not saved", id.idFile,
         id.idSubobject, state, parts);
  return errDbSchemaViolation;
}

ZelTime DbRecording::GetStartTime() const {
  return FromPair(GetStartDate(), DbRecordingBase::GetStartTime());
}

ZelTime DbRecording::GetStopTime() const { return FromPair(GetStopDate(), DbRecordingBase::GetStopTime()); }

ZelTime DbRecording::GetExpirationTime() const {
  return FromPair(GetExpirationDate(), DbRecordingBase::GetExpirationTime());
}

void DbRecording::SetStartTime(const ZelTime& time) {
  int32_t day = 0, seconds = 0;
  time.ToDaySeconds(&day, &seconds);
  SetStartDate(day);
  DbRecordingBase::SetStartTime(seconds);
}

void DbRecording::SetStopTime(const ZelTime& time) {
  int32_t day = 0, seconds = 0;
  time.ToDaySeconds(&day, &seconds);
  SetStopDate(day);
  DbRecordingBase::SetStopTime(seconds);
}

void DbRecording::SetExpirationTime(const ZelTime& time) {
  int32_t day = 0, seconds = 0;
  time.ToDaySeconds(&day, &seconds);
  SetExpirationDate(day);
  DbRecordingBase::SetExpirationTime(seconds);
}

int32_t DbRecording::GetDurationSeconds() const {
  if (GetStartDate() == 0 || GetStopDate() == 0) return 0;
  int64_t ns = GetStopTime().Value() - GetStartTime().Value();
  return static_cast<int32_t>(ns / ZelTime::kNsPerSec);
}

bool DbRecording::FHasProgramSource(const DbObjId& source) const {
  for (int32_t i = 0; i < GetProgramSourceCount(); i++) {
    if (GetProgramSource(i) == source) return true;
  }
  return false;
}

bool DbRecording::FIsStarted() const {
  int32_t state = GetState();
  if (state < 3 || state > 5) return false;
  return GetStartTime().Value() / ZelTime::kNsPerSec != 0;
}

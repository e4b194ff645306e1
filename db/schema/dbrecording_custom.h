#pragma once
// The recording's own handle: the state check run before every save, and
// the start, stop and expiration pairs (day, seconds in the day) as times.
// Included by the generated header after DbRecordingBase.
#include "runtime/zeltime.h"

class DbRecording : public DbRecordingBase {
 public:
  using DbRecordingBase::DbRecordingBase;

  // States 1, 2 and 6 have no part yet, 3, 4, 5 and 7 at least one; other
  // states are not checked. A recording that breaks the rule is logged and
  // not saved: errDbSchemaViolation, so the job aborts its transaction.
  ZelStatus Audit() const;
  ZelStatus PreSave() override { return Audit(); }

  // The pairs as times; the generated int accessors stay reachable as
  // DbRecordingBase's members.
  ZelTime GetStartTime() const;
  ZelTime GetStopTime() const;
  ZelTime GetExpirationTime() const;
  // Split into day and seconds; both attributes are marked for saving.
  void SetStartTime(const ZelTime& time);
  void SetStopTime(const ZelTime& time);
  void SetExpirationTime(const ZelTime& time);
  // Whole seconds from start to stop (negative when stop comes first); 0
  // while StartDate or StopDate is 0.
  int32_t GetDurationSeconds() const;
  // Whether ProgramSource lists the reference (both words compared).
  bool FHasProgramSource(const DbObjId& source) const;
  // In state 3, 4 or 5 with a start time that is not 0.
  bool FIsStarted() const;
};

class DbRecordingData : public DbRecordingBaseData {
 public:
  using DbRecordingBaseData::DbRecordingBaseData;
};

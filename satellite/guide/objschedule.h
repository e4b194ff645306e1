#pragma once
// The schedule object: one source's consecutive events from a start time,
// read into a StationDay with a Showing per event before the end of time
// and an ApgScheduleEvent for events with PIP data.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgobject.h"

// Length of a duration or offset code: 0-240 minutes, 241-254 the table's
// lengths; 255 has none (*has 0, length 0).
ZelTime ApgScheduleCodeLength(uint32_t code, int32_t* has);

class ApgScheduleObject : public ApgObject {
 public:
  static ApgObject* Create(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);
  using ApgObject::ApgObject;

  int32_t GetObjectType() override { return 0x90; }
  void GetObjectProgram(const ApgInstruction** program, int32_t* count) override;

  // Slots 10 to 20.
  virtual ZelStatus SetScheduleStart(ApgParseFrame* frame, uint32_t gpsSeconds);
  virtual ZelStatus BeginScheduleDay(ApgParseFrame* frame);
  virtual ZelStatus SetDurationCode(ApgParseFrame* frame, uint32_t code);
  virtual ZelStatus SkipByOffsetCode(ApgParseFrame* frame, uint32_t code);
  virtual ZelStatus SkipBySeconds(ApgParseFrame* frame, uint32_t seconds);
  virtual ZelStatus SetDurationSeconds(ApgParseFrame* frame, uint32_t seconds);
  virtual ZelStatus AddShowing(ApgParseFrame* frame, uint32_t programId);
  virtual ZelStatus AddScheduleEvent(ApgParseFrame* frame);
  virtual ZelStatus PopScheduleEvent(ApgParseFrame* frame);
  virtual ZelStatus PopShowing(ApgParseFrame* frame);
  virtual ZelStatus FinishSchedule(ApgParseFrame* frame);

  const DbObjId& StationRef() const { return stationRefM; }
  const ZelTime& Cursor() const { return cursorM; }
  const ZelTime& Start() const { return startM; }

  // Fields in order.
  ZelTime cursorM;
  ZelTime startM;
  ZelTime durationM;
  DbObjId stationRefM = DbNullObjId;
};

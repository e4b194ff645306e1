// The schedule object's program and readers.
#include "satellite/guide/objschedule.h"

#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objclasses.h"

namespace {

// Reads one station's schedule into a StationDay with its Showings and, where the flags ask for
// it, an ApgScheduleEvent. The object keeps a time cursor: the start sets it, offsets and
// durations move it, and a showing is placed where it stands. Targets lie in a fixed order on the
// frame, day at 0, showing at 1 and event at 2, and the readers and pop steps go by that depth.
// Register 7 tells the instruction table whether the latest entry pushed a showing.
constexpr int64_t kSecond = ZelTime::kNsPerSec;
constexpr ZelTime kEndOfTime(static_cast<int64_t>(ZelTime::kMaxDaySeconds) * kSecond);
constexpr uint16_t kEventType = DbApgScheduleEvent::kTypeCode;

ApgScheduleObject* S(ApgObject* o) { return static_cast<ApgScheduleObject*>(o); }

ZelStatus StartFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->SetScheduleStart(f, v);
}
ZelStatus DayFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return S(o)->BeginScheduleDay(f); }
ZelStatus DurationCodeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->SetDurationCode(f, v);
}
ZelStatus OffsetCodeFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->SkipByOffsetCode(f, v);
}
ZelStatus OffsetSecondsFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->SkipBySeconds(f, v);
}
ZelStatus DurationSecondsFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->SetDurationSeconds(f, v);
}
ZelStatus ShowingFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*, uint32_t v) {
  return S(o)->AddShowing(f, v);
}
ZelStatus EventFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return S(o)->AddScheduleEvent(f); }
ZelStatus PopEventFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return S(o)->PopScheduleEvent(f); }
ZelStatus PopShowingFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return S(o)->PopShowing(f); }
ZelStatus FinishFn(ApgObject* o, ApgParseFrame* f, const ApgInstruction*) { return S(o)->FinishSchedule(f); }

ApgInstruction If(uint32_t reg, uint32_t low, uint32_t high = 0xFFFF) {
  return ApgOp(eIfBetween, reg, ApgRange(low, high == 0xFFFF ? low : high));
}

const ApgProgramTable& ScheduleProgram() {
  // Registers 0 and 5 are loaded before DayFn because BeginScheduleDay reads the showing count and
  // the station id from them. Register 1 selects the event form, and in each form the duration
  // step precedes ShowingFn, since AddShowing uses durationM. Where register 7 is not 1 the table
  // still consumes the same number of bits, 8 in place of four times 2 for the flags and 16 for
  // the message number, so the next entry starts at the right place.
  static const ApgProgramTable p = {
      ApgOp(eLoadRegister, 16, 5), ApgFnInt(32, &StartFn), ApgOp(eReserved, 6), ApgOp(eIntData, 10),
      ApgOp(eLoadRegister, 8, 0), ApgFn(&DayFn), ApgOp(eStartLoopRegister, 0),
      ApgOp(eLoadRegister, 2, 1), ApgOp(eLoadRegister, 1, 2), ApgOp(eLoadRegister, 2, 3), ApgOp(eLoadRegister, 1, 4),
      ApgOp(eReserved, 2),
      // The four event forms.
      ApgOp(eIfEqual, 1, ApgRange(0, 0)), ApgFnInt(8, &DurationCodeFn), ApgFnInt(32, &ShowingFn), ApgOp(eEndIf),
      ApgOp(eIfEqual, 1, ApgRange(1, 1)), ApgFnInt(8, &OffsetCodeFn), ApgFnInt(8, &DurationCodeFn),
      ApgFnInt(32, &ShowingFn), ApgOp(eEndIf),
      ApgOp(eIfEqual, 1, ApgRange(2, 2)), ApgFnInt(16, &OffsetSecondsFn), ApgFnInt(8, &DurationCodeFn),
      ApgFnInt(32, &ShowingFn), ApgOp(eEndIf),
      ApgOp(eIfEqual, 1, ApgRange(3, 3)), ApgFnInt(24, &DurationSecondsFn), ApgFnInt(32, &ShowingFn), ApgOp(eEndIf),
      // Event flags.
      ApgOp(eIfEqual, 2, ApgRange(1, 1)), ApgOp(eIfEqual, 7, ApgRange(1, 1)), ApgFn(&EventFn), ApgOp(eIntData, 2),
      ApgOp(eIntData, 2), ApgOp(eIntData, 2), ApgOp(eIntData, 2), ApgOp(eEndIf), ApgOp(eIfNotEqual, 7, ApgRange(1, 1)),
      ApgOp(eIntData, 8), ApgOp(eEndIf), ApgOp(eEndIf),
      // PIP indicator.
      If(3, 1, 3), ApgOp(eIfEqual, 7, ApgRange(1, 1)), ApgFn(&EventFn), ApgOp(eEndIf), ApgOp(eEndIf),
      ApgOp(eIfEqual, 3, ApgRange(2, 2)), ApgOp(eIfEqual, 7, ApgRange(1, 1)),
      ApgOp(eStoreInt, 16, ApgFieldKey(2, kEventType, "PipMessageNumber")), ApgOp(eEndIf),
      ApgOp(eIfNotEqual, 7, ApgRange(1, 1)), ApgOp(eIntData, 16), ApgOp(eEndIf), ApgOp(eEndIf),
      ApgFn(&PopEventFn), ApgFn(&PopShowingFn), ApgOp(eEndLoop), ApgOp(eDescriptors, 16), ApgFn(&FinishFn),
      ApgOp(eEOP),
  };
  return p;
}

int32_t DayOf(const ZelTime& t) {
  int32_t day = 0, seconds = 0;
  t.ToDaySeconds(&day, &seconds);
  return day;
}
int32_t SecondsOf(const ZelTime& t) {
  int32_t day = 0, seconds = 0;
  t.ToDaySeconds(&day, &seconds);
  return seconds;
}

}  // namespace

ZelTime ApgScheduleCodeLength(uint32_t code, int32_t* has) {
  static const int32_t kSeconds[] = {1, 5, 10, 15, 20, 30, 45, 75, 90, 5 * 3600, 6 * 3600, 12 * 3600, 18 * 3600,
                                     24 * 3600};
  *has = 1;
  // Codes up to 240 are minutes, so 90 is 5400 seconds. Codes 241 to 254 index the table: 241 is 1
  // second, 250 is 18000 seconds and 254 is a full day. Code 255 has no length and sets has to 0.
  if (code <= 240) return ZelTime(static_cast<int64_t>(code) * 60 * kSecond);
  if (code <= 254) return ZelTime(static_cast<int64_t>(kSeconds[code - 241]) * kSecond);
  *has = 0;
  return ZelTime();
}

ApgObject* ApgScheduleObject::Create(ZelMempool* pool, uint32_t id, uint8_t version) {
  return new (pool) ApgScheduleObject(id, version);
}

void ApgScheduleObject::GetObjectProgram(const ApgInstruction** program, int32_t* count) {
  ScheduleProgram().Answer(program, count);
}

ZelStatus ApgScheduleObject::SetScheduleStart(ApgParseFrame*, uint32_t gpsSeconds) {
  ZelTime t = ApgUtil::GpsToTime(gpsSeconds, ApgUtil::GpsUtcOffset());
  int64_t second = (t.Value() / kSecond) % 60;
  // Stream times a second off the minute are rounded onto it.
  if (second == 1) t -= ZelTime(kSecond);
  if (second == 59) t += ZelTime(kSecond);
  // Start and cursor begin equal; FinishSchedule takes their difference as the length of the
  // schedule.
  startM = cursorM = t;
  return kZelOk;
}

ZelStatus ApgScheduleObject::BeginScheduleDay(ApgParseFrame* frame) {
  ref<DbStationDay> day;
  // The day number is that of the schedule's start. Showings that begin after midnight stay in
  // this StationDay but carry their own day number.
  DbStationDay::NewDetached(&day, frame->Pool(), DayOf(cursorM));
  ApgSetServerId(day.get(), object_idM);
  day->ReserveShowings(static_cast<int32_t>(frame->GetRegister(0)));
  // A failure here returns before the push, so the day is neither a target nor registered. The
  // reference is kept because AddShowing gives it to the showings as well.
  ZelStatus s = RefForGuideId(this, frame->GetRegister(5), DbStation::kTypeCode, &stationRefM);
  if (s != kZelOk) return s;
  day->SetStationRef(stationRefM);
  frame->PushTarget(day.get());
  return ApgAddObjectFromHeader(this, day.get());
}

ZelStatus ApgScheduleObject::SetDurationCode(ApgParseFrame*, uint32_t code) {
  int32_t has = 0;
  durationM = ApgScheduleCodeLength(code, &has);
  // A code without a length runs to 365 days before kEndOfTime, which leaves the cursor below that
  // limit once the showing is added.
  if (!has) durationM = (kEndOfTime - cursorM) - ZelTime(365LL * 86400 * kSecond);
  return kZelOk;
}

ZelStatus ApgScheduleObject::SkipByOffsetCode(ApgParseFrame*, uint32_t code) {
  int32_t has = 0;
  // The has result is not needed: code 255 yields a zero length and leaves the cursor where it is.
  if (cursorM < kEndOfTime) cursorM += ApgScheduleCodeLength(code, &has);
  return kZelOk;
}

ZelStatus ApgScheduleObject::SkipBySeconds(ApgParseFrame*, uint32_t seconds) {
  cursorM += ZelTime(static_cast<int64_t>(seconds & 0xFFFF) * kSecond);
  return kZelOk;
}

ZelStatus ApgScheduleObject::SetDurationSeconds(ApgParseFrame*, uint32_t seconds) {
  durationM = ZelTime(static_cast<int64_t>(seconds & 0xFFFFFF) * kSecond);
  return kZelOk;
}

ZelStatus ApgScheduleObject::AddShowing(ApgParseFrame* frame, uint32_t programId) {
  bool future = cursorM < kEndOfTime;
  // Set before the early returns because the table tests register 7 after each entry; a value left
  // from the entry before would let AddScheduleEvent run without a showing.
  frame->SetRegister(7, future && programId != 0xFFFFFFFF ? 1 : 0);
  if (!future) return kZelOk;
  // This id marks a gap: time passes but no showing is made.
  if (programId == 0xFFFFFFFF) {
    cursorM += durationM;
    return kZelOk;
  }
  DbStationDay* day = static_cast<DbStationDay*>(frame->GetTarget(0));
  if (!day) return errApgNoTarget;
  ref<DbShowing> showing;
  // Day and second are taken before the cursor moves on: 10:30 gives 37800 seconds into the day.
  int32_t seconds = SecondsOf(cursorM);
  DbShowing::NewDetached(&showing, frame->Pool(), DayOf(cursorM), static_cast<int32_t>(durationM.Value() / kSecond),
                         seconds);
  ZelStatus s = ApgAddSubobject(this, showing.get(), day);
  if (s != kZelOk) return s;
  frame->PushTarget(showing.get());
  DbObjId program = DbNullObjId;
  if ((s = RefForGuideId(this, programId, DbProgram::kTypeCode, &program)) != kZelOk) return s;
  showing->SetProgramRef(program);
  showing->SetReason(1);
  showing->SetStationRef(stationRefM);
  if ((s = day->AddShowing(showing->GetObjectRef(), seconds)) != kZelOk) return s;
  cursorM += durationM;
  return kZelOk;
}

ZelStatus ApgScheduleObject::AddScheduleEvent(ApgParseFrame* frame) {
  // The flags step and the PIP step may both ask for an event; a third target means it exists
  // already, so an entry gets one at most.
  if (frame->TargetCount() > 2) return kZelOk;
  DbCached* day = frame->GetTarget(0);
  DbShowing* showing = static_cast<DbShowing*>(frame->GetTarget(1));
  if (!day || !showing) return errApgNoTarget;
  ref<DbApgScheduleEvent> event;
  DbApgScheduleEvent::NewDetached(&event, frame->Pool());
  event->SetEventPipIndicator(static_cast<int32_t>(frame->GetRegister(3)));
  ZelStatus s = ApgAddSubobject(this, event.get(), day);
  if (s != kZelOk) return s;
  showing->SetApgScheduleEventRef(event->GetObjectRef());
  frame->PushTarget(event.get());
  return kZelOk;
}

ZelStatus ApgScheduleObject::PopScheduleEvent(ApgParseFrame* frame) {
  // The table runs both pop steps after each entry. Their depth checks make them do nothing where
  // nothing was pushed, and keep the day in place as target 0 for FinishSchedule.
  if (frame->TargetCount() > 2) return PopTarget(frame);
  return kZelOk;
}

ZelStatus ApgScheduleObject::PopShowing(ApgParseFrame* frame) {
  if (frame->TargetCount() > 1) return PopTarget(frame);
  return kZelOk;
}

ZelStatus ApgScheduleObject::FinishSchedule(ApgParseFrame* frame) {
  DbStationDay* day = static_cast<DbStationDay*>(frame->GetTarget(0));
  if (!day) return errApgNoTarget;
  day->SetStartTime(SecondsOf(startM));
  // Gaps and offsets count as well, because the cursor passes over them: a start at 10:00 and a
  // cursor at 12:30 give 9000 seconds.
  day->SetDuration(static_cast<int32_t>((cursorM - startM).Value() / kSecond));
  return kZelOk;
}

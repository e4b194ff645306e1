// The guide clock.
#include "satellite/guide/apgutil.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/rtc.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgstatus.h"

namespace {

// 1980-01-06 00:00:00 UTC in seconds since 1970.
constexpr int64_t kGpsEpochSeconds = 315964800;
constexpr int64_t kNsPerMs = 1000000;
constexpr uint64_t kStampMask = (uint64_t{1} << 44) - 1;

uint8_t gOffset = 0;
int32_t gNeverSet = -1;

int32_t NeverSetTime() {
  if (gNeverSet < 0) gNeverSet = getenv("APG_NEVER_SET_TIME") != nullptr;
  return gNeverSet;
}

int64_t Abs(int64_t v) { return v < 0 ? -v : v; }

void CalendarText(const ZelTime& t, char* out, size_t size) { t.FormatText(out, size); }

}  // namespace

namespace ApgUtil {

ZelTime GpsEpoch() { return ZelTime(kGpsEpochSeconds * ZelTime::kNsPerSec); }

ZelTime GpsToTime(uint32_t gpsSeconds, uint8_t offset) {
  if (gpsSeconds == 0) return ZelTime();
  ZelTime t = GpsEpoch() + ZelTime((int64_t{gpsSeconds} - offset) * ZelTime::kNsPerSec);
  t.Clamp();
  return t;
}

uint32_t TimeToGps(const ZelTime& t, uint8_t offset) {
  int64_t seconds = (t - GpsEpoch()).Value() / ZelTime::kNsPerSec;
  return static_cast<uint32_t>(seconds + offset);
}

void SetGpsUtcOffset(uint8_t offset) {
  if (offset == 0) fputs("ApgUtil:: GPS to UTC offset suspiciously zero!\n", stderr);
  gOffset = offset;
}

uint8_t GpsUtcOffset() { return gOffset; }

void ForgetNeverSetTime() { gNeverSet = -1; }

ZelStatus MaybeSetTime(uint32_t gpsSeconds, uint8_t offset, ApgState* state, int32_t discardLate) {
  const char* ident = "ApgUtil::MaybeSetTime";
  ZelTime now;
  now.SetNow();
  ZelTime wait = BufferWaitTime(state->Lexer());
  ZelTime guide = GpsToTime(gpsSeconds, offset) + wait;
  ZelTime elapsed = now - state->LastClockUpdate();
  int64_t diffMs = (guide - now).Value() / kNsPerMs;
  if (!ZelTimeIsWarped() && Abs(diffMs) < 1000 && elapsed < state->TimeUpdateInterval() &&
      elapsed >= ZelTime(ZelTime::kNsPerSec))
    return kZelOk;
  if (elapsed < ZelTime())
    ZelLog(0, priwarn, ident, "Elapsed time since last update negative (%ld sec)",
           static_cast<long>(elapsed.Value() / ZelTime::kNsPerSec));
  if (discardLate && wait.Value() / ZelTime::kNsPerSec > 5) {
    ZelLog(0, priwarn, ident, "Buffer wait time %ld msec > %d msec, discarding",
           static_cast<long>(wait.Value() / kNsPerMs), 5000);
    return kZelOk;
  }
  SetGpsUtcOffset(offset);
  if (NeverSetTime()) {
    ZelLog(0, priwarn, ident, "*** Not setting time because APG_NEVER_SET_TIME is set ***");
    return kZelOk;
  }
  ZelStatus status = SetTime(guide);
  if (status != kZelOk) return status;
  ZelTime after;
  after.SetNow();
  state->SetLastClockUpdate(after);
  return kZelOk;
}

ZelStatus SetTime(const ZelTime& t) {
  const char* ident = "ApgUtil::SetTime";
  ZelTime now;
  now.SetNow();
  setenv("TZ", "", 1);
  int64_t d = (t - now).Value() / kNsPerMs;
  char text[64];
  CalendarText(t, text, sizeof text);
  if (Abs(d) > 1000 && !ZelTimeIsWarped())
    ZelLog(0, priwarn, ident, "APG clock and trusted system clock differ by more than %d milliseconds.", 1000);
  if (Abs(d) > 500) {
    ZelLog(0, priinfo, ident, "APG stepping time by %ld msec to: %s   (GPS-UTC offset = %d sec)",
           static_cast<long>(d), text, gOffset);
    if (!t.SetSystemTime(0)) {
      ZelLog(0, prierr, ident, "Unable to step clock by %ld msec", static_cast<long>(d));
      return errApgSetTime;
    }
  } else {
    // The slew goes half a second beyond the difference, as the box always did.
    int64_t amount = Abs(d) + 500;
    ZelLog(0, priinfo, ident, "APG slewing time by %ld msec to: %s   (GPS-UTC offset = %d sec)",
           static_cast<long>(amount), text, gOffset);
    if (!ZelTime::Slew(ZelTime((d < 0 ? -amount : amount) * kNsPerMs))) {
      ZelLog(0, prierr, ident, "Unable to slew clock by %ld msec", static_cast<long>(amount));
      return errApgSetTime;
    }
  }
  int32_t seconds, ns;
  t.ToSecondsNs(&seconds, &ns);
  ZelCalendar cal;
  ZelSecondsToCalendar(static_cast<uint32_t>(seconds), &cal);
  ZelRtcSet(&cal);
  ZelTime::Unwarp();
  return kZelOk;
}

}  // namespace ApgUtil

ZelTime BufferWaitTime(const ApgFieldLexer* lexer) {
  if (!lexer || !lexer->IsValid()) return ZelTime();
  uint64_t now = ZelReadTimeBase() & kStampMask;
  uint64_t stamp = (uint64_t{lexer->Frame().Stamp()} << 12) & kStampMask;
  uint64_t ticks = now >= stamp ? now - stamp : now + (uint64_t{1} << 44) - stamp;
  return ZelTimeBaseInterval(ticks);
}

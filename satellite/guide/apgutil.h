#pragma once
// The guide clock: GPS seconds to and from ZelTime, the process's GPS-UTC
// offset, how long a frame waited before it was parsed, and the decisions
// that step or slew the system clock from the guide's time.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ApgFieldLexer;
class ApgState;

namespace ApgUtil {

// 1980-01-06 00:00:00 UTC.
ZelTime GpsEpoch();
// 0 for GPS time 0; else the epoch plus (seconds - offset), clamped to the
// runtime's range.
ZelTime GpsToTime(uint32_t gpsSeconds, uint8_t offset);
// Whole seconds from the epoch, plus offset.
uint32_t TimeToGps(const ZelTime& t, uint8_t offset);
// An offset of 0 is stored too, with a warning on standard error.
void SetGpsUtcOffset(uint8_t offset);
uint8_t GpsUtcOffset();
// Decides whether the guide's time g (offset o) steps or slews the clock;
// the boot object passes discardLate 0, the time object 1.
ZelStatus MaybeSetTime(uint32_t gpsSeconds, uint8_t offset, ApgState* state, int32_t discardLate);
// Steps (above 500 ms) or slews (|d| + 500 ms) the clock to t, then writes
// the hardware clock and clears a recorded warp; 0x130012 on failure.
ZelStatus SetTime(const ZelTime& t);
// For tests: "APG_NEVER_SET_TIME" is read again at the next decision.
void ForgetNeverSetTime();

}  // namespace ApgUtil

// 0 without a frame; else the time base now minus the frame's stamp << 12,
// both modulo 2^44.
ZelTime BufferWaitTime(const ApgFieldLexer* lexer);

#pragma once
// The battery-backed real-time clock: a DS1307-style chip on the I2C bus,
// registers in BCD (0 seconds, 1 minutes, 2 hours, 3 day of week 1..7,
// 4 day of month 1..31, 5 month 1..12, 6 year within the century).
//
// A bus that cannot be opened or a failed transfer ends the process
// (status 1): that only happens on a broken board. A record with a value
// the chip cannot hold is refused with errZelRtcBadValue and nothing is
// written.
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

// Lets the clock code know the chip's functions are here.
#define ZEL_HAVE_RTC 1

// A field of the record does not fit the chip's BCD registers.
constexpr ZelStatus errZelRtcBadValue = 0x50030;

// Writes the calendar record (days and months counted from 0, years since
// 1900; years above 99 are taken less 100).
ZelStatus ZelRtcSet(const ZelCalendar* record);
// Reads the record back; a year below 90 counts as 20xx.
ZelStatus ZelRtcGet(ZelCalendar* record);
// As ZelRtcSet and ZelRtcGet, for callers that count day of week and day of
// month from 1 already.
ZelStatus ZelRtcWrite(const ZelCalendar* record);
ZelStatus ZelRtcRead(ZelCalendar* record);

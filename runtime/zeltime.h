#pragma once
// ZelTime: the one time type, a signed 64-bit count of nanoseconds. Points
// count from 1970-01-01 00:00:00 UTC; the same type carries intervals.
// Stored as two 32-bit words, high word first.
#include <compare>
#include <cstddef>
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelMempool;
class ZelString;

// The trusted-clock marker is missing.
constexpr ZelStatus errZelNoTrustedTime = 0x5000f;

// The system's broken-down time (also the real-time clock's record).
struct ZelCalendar {
  int32_t sec;   // 0..59
  int32_t min;   // 0..59
  int32_t hour;  // 0..23
  int32_t mday;  // day of month counted from 0
  int32_t mon;   // 0..11
  int32_t year;  // year - 1900
  int32_t wday;  // 0 Sunday
  int32_t yday;  // day of year counted from 0
};

class ZelTime {
 public:
  static constexpr int64_t kNsPerSec = 1000000000LL;
  static constexpr int64_t kNsPerTick = 16666666LL;      // 1/60 s
  static constexpr int32_t kMaxDaySeconds = 2147472000;  // 2038-01-19 00:00:00 UTC

  constexpr ZelTime() : valueM(0) {}
  // Explicit: a bare number passed where a time is wanted is a slip (seconds
  // read as nanoseconds), not a conversion.
  constexpr explicit ZelTime(int64_t ns) : valueM(ns) {}
  constexpr ZelTime(int32_t high, uint32_t low)
      : valueM(static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low)) {}

  constexpr int64_t Value() const { return valueM; }
  constexpr int32_t High() const { return static_cast<int32_t>(static_cast<uint64_t>(valueM) >> 32); }
  constexpr uint32_t Low() const { return static_cast<uint32_t>(valueM); }
  // Big-endian 8-byte image, high word first.
  void Store(uint8_t out[8]) const;
  static ZelTime Load(const uint8_t in[8]);

  // Conversions; division truncates toward zero.
  void FromSecondsNs(int32_t seconds, int32_t nanoseconds);
  void ToSecondsNs(int32_t* seconds, int32_t* nanoseconds) const;
  void FromSecondsUs(int32_t seconds, int32_t microseconds);
  void ToSecondsUs(int32_t* seconds, int32_t* microseconds) const;
  // Points from day numbers are clamped to 0 .. kMaxDaySeconds seconds.
  void FromDaySeconds(int32_t day, int32_t seconds);
  void ToDaySeconds(int32_t* day, int32_t* seconds) const;
  // Whole 1/60-s ticks, truncated.
  int32_t ToTicks() const;
  // UTC calendar of the time's seconds; month 0..11, day of month 1..31,
  // full year.
  void ToCalendar(int32_t* second, int32_t* minute, int32_t* hour, int32_t* month,
                  int32_t* weekday, int32_t* mday, int32_t* year) const;
  // Local time by mktime, second 0; years after 2030 count as 2030.
  void FromCalendar(int32_t hour, int32_t minute, int32_t month, int32_t mday, int32_t year);
  // 1 when the value had to be moved into 0 .. kMaxDaySeconds seconds.
  int32_t Clamp();
  // Called on the start: 1 when now >= start + interval or now < start.
  int32_t IsDue(const ZelTime& interval) const;

  // 3600 s when this UTC time falls in daylight-saving time, else 0.
  ZelTime DstOffset() const;
  // time + seconds (a zone offset); applyDst adds the result's own DST hour.
  // SubtractSeconds undoes it: the DST hour of time first, then the seconds.
  static void AddSeconds(ZelTime* result, const ZelTime& time, int32_t seconds, int32_t applyDst);
  static void SubtractSeconds(ZelTime* result, const ZelTime& time, int32_t seconds,
                              int32_t applyDst);

  // Clocks. Now: 1 on success; with fromRtc the real-time clock is read into
  // `calendar` (which may be null) and converted.
  // The wall clock never fails (microseconds kept); a failed or
  // out-of-range clock read answers 0 and leaves the time as it was.
  int32_t Now(int32_t fromRtc = 0, ZelCalendar* calendar = nullptr);
  // Now from the wall clock.
  void SetNow();
  // Sets the wall clock to this time (and the real-time clock with alsoRtc).
  // 1 on success, 0 when either refused (the wall clock may already be set).
  int32_t SetSystemTime(int32_t alsoRtc) const;
  // Moves the wall clock gradually by `interval`.
  // 1 on success, else 0.
  static int32_t Slew(const ZelTime& interval);
  // The clock is no longer trusted: removes "/var/timestamp".
  static void Warp();
  // The clock was set from a trusted source: touches "/var/timestamp".
  static void Unwarp();

  // Texts: a new ZelString in `pool`.
  void Format(ref<ZelString>* out, ZelMempool* pool) const;
  void FormatMs(ref<ZelString>* out, ZelMempool* pool) const;
  void FormatDhms(ref<ZelString>* out, ZelMempool* pool) const;
  void FormatInterval(ref<ZelString>* out, ZelMempool* pool) const;
  // One static buffer per process, valid until the next call.
  const char* FormatDaySeconds() const;

  // The same texts into a caller's buffer (what the ZelString forms use).
  // Each returns snprintf's count.
  int FormatText(char* buf, size_t size) const;
  int FormatMsText(char* buf, size_t size) const;
  int FormatDhmsText(char* buf, size_t size) const;
  int FormatIntervalText(char* buf, size_t size) const;

  friend constexpr bool operator==(const ZelTime& a, const ZelTime& b) { return a.valueM == b.valueM; }
  friend constexpr auto operator<=>(const ZelTime& a, const ZelTime& b) { return a.valueM <=> b.valueM; }
  friend constexpr ZelTime operator+(const ZelTime& a, const ZelTime& b) { return ZelTime(a.valueM + b.valueM); }
  friend constexpr ZelTime operator-(const ZelTime& a, const ZelTime& b) { return ZelTime(a.valueM - b.valueM); }
  ZelTime& operator+=(const ZelTime& b) { valueM += b.valueM; return *this; }
  ZelTime& operator-=(const ZelTime& b) { valueM -= b.valueM; return *this; }

 private:
  int64_t valueM;
};

// Calendar conversions with the system's own leap rule (every fourth year).
void ZelSecondsToCalendar(uint32_t seconds, ZelCalendar* calendar);
// 1 on success; 0 when a field is out of range (year - 1900 must be 90..189).
int32_t ZelCalendarToSeconds(const ZelCalendar* calendar, uint32_t* seconds);

// Day-of-week masks: bits 0..6 are Sunday..Saturday; 0 and 127 never move.
// Bit 7 is kept as it is.
uint8_t ZelShiftDayMaskBack(uint8_t mask, const ZelTime& time, int32_t seconds, int32_t applyDst);
uint8_t ZelShiftDayMaskForward(uint8_t mask, const ZelTime& time, int32_t seconds, int32_t applyDst);

// Trusted-clock marker.
// 1 while the marker is missing (the clock is not trusted).
int32_t ZelTimeIsWarped();
// *out is the time the clock was last set from a trusted source (whole
// seconds); errZelNoTrustedTime, with *out 0, when there is no marker.
ZelStatus ZelTrustedTime(ZelTime* out);

// Processor time base.
uint64_t ZelReadTimeBase();
// REQUIRES: called before the first conversion of time-base ticks.
void ZelCalibrateTimeBase();
// Picoseconds per tick (0 before calibration).
int64_t ZelTimeBaseFactor();
// An interval of time-base ticks as a ZelTime.
ZelTime ZelTimeBaseInterval(uint64_t ticks);
// Whole seconds of an interval of time-base ticks.
int64_t ZelTimeBaseSeconds(uint64_t ticks);
// Time since a ZelReadTimeBase stamp (monotonic, not the wall clock).
ZelTime ElapsedTimeSince(uint64_t stamp);
void ZelElapsedSecondsUs(uint64_t stamp, int32_t* seconds, int32_t* microseconds);

// Sleeps n sixtieths of a second.
// Signals do not cut it short.
void ZelSleepTicks(int32_t n);

// "%d:%02d:%02d.%03d" (hours, minutes, seconds, ms) in one static buffer.
const char* DebugStringAsInterval(const ZelTime& interval);

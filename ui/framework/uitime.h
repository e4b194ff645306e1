#pragma once
// UiTime: the screens' two-word time value (microseconds, then seconds since
// 1970, or the length of a span), and the clock, date, weekday and duration
// texts every screen shows. Day and month order follows the television
// standard; the words come from the resource file.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

class ZelMempool;

class UiTime {
 public:
  static constexpr uint32_t kSecondsPerDay = 86400;
  static constexpr uint32_t kForeverDay = 24855;

  uint32_t microseconds = 0;  // 0..999999 after every operation below
  uint32_t seconds = 0;

  void Clear() { microseconds = 0; seconds = 0; }
  void Assign(const UiTime& other);
  // GMT now, from the runtime clock.
  void Now();
  // Now() made local.
  void NowLocal();
  // GMT to local and back by the configured zone offset and daylight flag.
  void ToLocal();
  void ToGmt();
  void FromZelTime(const ZelTime& t);
  ZelTime ToZelTime() const;
  void SetDaysSeconds(uint32_t day, uint32_t second);
  void SetTimeOfDay(uint32_t hour, uint32_t minute, uint32_t second, uint32_t us);
  void SetForever() { SetDaysSeconds(kForeverDay, 0); }

  uint32_t GetDay() const { return seconds / kSecondsPerDay; }
  uint32_t GetSecondOfDay() const { return seconds % kSecondsPerDay; }
  uint32_t GetHour() const { return (seconds / 3600) % 24; }
  uint32_t GetTotalHours() const { return seconds / 3600; }
  uint32_t GetMinute() const { return (seconds % 3600) / 60; }
  uint32_t GetSecond() const { return seconds % 60; }
  uint32_t GetSeconds() const { return seconds; }

  // Calendar (GMT conversion of the value): month 0..11, weekday 0 Sunday,
  // day of month 1..31, full year.
  static void Breakdown(const UiTime& t, int32_t* month, int32_t* weekday, int32_t* day, int32_t* year);
  // To the nearest minute, seconds 30..59 up; microseconds dropped.
  void RoundToMinute();

  static UiTime Add(const UiTime& a, const UiTime& b);
  void AddInPlace(const UiTime& b) { *this = Add(*this, b); }
  // Times of day: a result from -86399 to -1 s wraps round midnight, a
  // lower one becomes 0.
  static UiTime Subtract(const UiTime& a, const UiTime& b);
  void SubtractInPlace(const UiTime& b) { *this = Subtract(*this, b); }

  static bool Less(const UiTime& a, const UiTime& b);
  static bool LessOrEqual(const UiTime& a, const UiTime& b) { return !Less(b, a); }
  static bool Greater(const UiTime& a, const UiTime& b) { return Less(b, a); }
  static bool GreaterEqual(const UiTime& a, const UiTime& b) { return !Less(a, b); }
  static bool Equal(const UiTime& a, const UiTime& b) { return a.seconds == b.seconds && a.microseconds == b.microseconds; }
  static bool NotEqual(const UiTime& a, const UiTime& b) { return !Equal(a, b); }
  // -1 earlier, 1 later, 0 equal.
  static int32_t Compare(const UiTime& a, const UiTime& b) { return Less(a, b) ? -1 : Less(b, a) ? 1 : 0; }
  // Adds in place; microseconds carry into seconds, and a negative part
  // borrows whole seconds.
  void AddFields(int32_t days, int32_t hours, int32_t minutes, int32_t secs, int32_t us);
};

// Each text below is a new string in pool, handed out through result.
// decimals 1..6 (above 6 as 6) shows that many digits of the second's
// fraction and ignores withSeconds and dropZeroHour.
void FormatTimeOfDay(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool twentyFourHour,
                     bool withSeconds, int32_t decimals, bool noSuffix, bool dropZeroHour);
void FormatElapsedTime(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool hours, bool withSeconds);
// Words joined by ", "; a zero duration gives the empty text.
void FormatDuration(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withDays,
                    bool withMicroseconds, bool roundToHours);
void FormatDate(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool numeric, bool twoDigit);
void FormatDateLong(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withYear, bool longWeekday);
// elapsed: the value is a span since 1970 (day and year counted from 0).
void FormatDateNumeric(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withYear, bool elapsed,
                       bool yearLast);
void GetWeekdayName(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool longName);
// Only the low 8 bits of mask count (bit 0 Sunday .. bit 6 Saturday).
void FormatWeekdays(ref<ZelString>* result, ZelMempool* pool, uint32_t mask, bool shortForm);

// 1 when the configured standard orders day before month (PAL).
bool UiDayFirst();

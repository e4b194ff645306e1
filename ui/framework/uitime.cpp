// Times of day, dates and durations as the screens show them.
#include "ui/framework/uitime.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "db/config/dbsetuplocationconfig.h"
#include "graphics/resourcemanager.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "ui/framework/uiresourceids.h"
#include "ui/framework/uitextbuild.h"

namespace {

// The probe itself runs once per process; the object only reads it.
int32_t TvStandard() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->GetTvStandard();
}

std::string Res(RmId id) { return UiRes(id); }

void Out(ref<ZelString>* result, ZelMempool* pool, const std::string& text) { UiOut(result, pool, text); }

// A counted word: "1 <one>" or "<n> <many>", after ", " when not first.
void AppendCount(std::string* text, uint32_t n, const char* one, const char* many) {
  if (!text->empty()) *text += ", ";
  if (n == 1) {
    *text += "1 ";
    *text += one;
  } else {
    UiAppendF(text, "%d %s", static_cast<int>(n), many);
  }
}

}  // namespace

// TV standard 1 puts the day before the month; the date formatters here and FormatLongDate take
// their order from this.
bool UiDayFirst() { return TvStandard() == 1; }

void UiTime::Assign(const UiTime& other) {
  if (&other == this) return;
  microseconds = other.microseconds;
  seconds = other.seconds;
}

void UiTime::Now() {
  ZelTime t;
  t.SetNow();
  FromZelTime(t);
}

void UiTime::NowLocal() {
  Now();
  ToLocal();
}

// Shifts the value in place by the zone offset and daylight setting. Nothing in a UiTime records
// that it is local, so a second call would shift it again; ToGmt undoes it with the same two
// settings.
void UiTime::ToLocal() {
  ZelTime local;
  ZelTime::AddSeconds(&local, ToZelTime(), GetTimeZoneOffset(1), FDaylightSavings(1));
  FromZelTime(local);
}

void UiTime::ToGmt() {
  ZelTime gmt;
  ZelTime::SubtractSeconds(&gmt, ToZelTime(), GetTimeZoneOffset(1), FDaylightSavings(1));
  FromZelTime(gmt);
}

void UiTime::FromZelTime(const ZelTime& t) {
  int64_t ns = t.Value();
  int64_t s = ns / ZelTime::kNsPerSec;
  int64_t rest = ns % ZelTime::kNsPerSec;
  // C++ division rounds towards zero, so a negative time leaves a negative rest. Borrowing a
  // second keeps microseconds in 0..999999: -1 ns becomes second -1 and 999999 microseconds.
  // Nanoseconds below a microsecond are dropped.
  if (rest < 0) {
    rest += ZelTime::kNsPerSec;
    s--;
  }
  seconds = static_cast<uint32_t>(s);
  microseconds = static_cast<uint32_t>(rest / 1000);
}

ZelTime UiTime::ToZelTime() const {
  // Widened before multiplying, because the nanosecond product doesn't fit in 32 bits.
  return ZelTime(static_cast<int64_t>(seconds) * ZelTime::kNsPerSec + static_cast<int64_t>(microseconds) * 1000);
}

void UiTime::SetDaysSeconds(uint32_t day, uint32_t second) {
  // second may exceed a day: ShowingToStringNoRetry passes a whole duration with day 0.
  seconds = day * kSecondsPerDay + second;
  microseconds = 0;
}

void UiTime::SetTimeOfDay(uint32_t hour, uint32_t minute, uint32_t second, uint32_t us) {
  // Counts from day 0, so an earlier date in this object is lost.
  seconds = hour * 3600 + minute * 60 + second;
  microseconds = us;
}

// month and weekday come out zero-based, ready to be added to the first resource id of their run,
// while day starts at 1 and year is the full year. The calendar itself counts days from 0 and
// years from 1900.
void UiTime::Breakdown(const UiTime& t, int32_t* month, int32_t* weekday, int32_t* day, int32_t* year) {
  ZelCalendar c{};
  ZelSecondsToCalendar(t.seconds, &c);
  *month = c.mon;
  *weekday = c.wday;
  *day = c.mday + 1;
  *year = c.year + 1900;
}

void UiTime::RoundToMinute() {
  uint32_t day = GetDay(), hour = GetHour(), minute = GetMinute();
  // minute is raised only when the seconds reach 30, and the carry runs on into hour and day: day
  // 10 at 23:59:30 becomes day 11 at 0:00. Microseconds don't count, so 29.9 seconds round down.
  if (GetSecond() >= 30 && ++minute == 60) {
    minute = 0;
    if (++hour == 24) {
      hour = 0;
      day++;
    }
  }
  SetDaysSeconds(day, hour * 3600 + minute * 60);
}

UiTime UiTime::Add(const UiTime& a, const UiTime& b) {
  UiTime r;
  r.seconds = a.seconds + b.seconds;
  r.microseconds = a.microseconds + b.microseconds;
  // One carry is enough as long as both inputs hold less than a million microseconds: 0.7 s plus
  // 0.6 s gives 1300000, stored as 1 s and 300000.
  if (r.microseconds > 999999) {
    r.microseconds -= 1000000;
    r.seconds++;
  }
  return r;
}

// Fields may be negative and needn't stay within their usual range, since the sum is made in 64
// bits before it is stored as 32.
void UiTime::AddFields(int32_t days, int32_t hours, int32_t minutes, int32_t secs, int32_t us) {
  int64_t total = int64_t{microseconds} + us;
  int64_t carry = total / 1000000;
  total %= 1000000;
  // The remainder has the sign of the total. With 200000 held and us -500000 the total is -300000,
  // which becomes 700000 with a carry of -1.
  if (total < 0) {
    total += 1000000;
    carry--;
  }
  int64_t added = int64_t{days} * kSecondsPerDay + int64_t{hours} * 3600 + int64_t{minutes} * 60 + secs + carry;
  seconds = static_cast<uint32_t>(int64_t{seconds} + added);
  microseconds = static_cast<uint32_t>(total);
}

UiTime UiTime::Subtract(const UiTime& a, const UiTime& b) {
  int64_t us = static_cast<int64_t>(a.microseconds) - b.microseconds;
  int64_t s = static_cast<int64_t>(a.seconds) - b.seconds;
  if (us < 0) {
    us += 1000000;
    s--;
  }
  // A negative difference of less than a day is taken as crossing midnight: 0:30 minus 23:30 is
  // -82800 s, and adding 86400 gives 3600. A day or more below zero gives 0 seconds.
  if (s < 0) s = s >= -86399 ? s + 86400 : 0;
  UiTime r;
  r.seconds = static_cast<uint32_t>(s);
  r.microseconds = static_cast<uint32_t>(us);
  return r;
}

bool UiTime::Less(const UiTime& a, const UiTime& b) {
  return a.seconds != b.seconds ? a.seconds < b.seconds : a.microseconds < b.microseconds;
}

void FormatTimeOfDay(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool twentyFourHour,
                     bool withSeconds, int32_t decimals, bool noSuffix, bool dropZeroHour) {
  int hour = static_cast<int>(time.GetHour());
  int minute = static_cast<int>(time.GetMinute()), second = static_cast<int>(time.GetSecond());
  int shown = hour;
  // Twelve-hour clock: 0 shows as 12, 12 stays 12 and 13 becomes 1. shown is thus 0 only on the
  // 24-hour clock, so dropZeroHour has an effect only there, and only with seconds.
  if (!twentyFourHour) shown = hour == 0 ? 12 : hour <= 12 ? hour : hour - 12;
  std::string text;
  if (decimals <= 0) {
    if (!withSeconds)
      UiAppendF(&text, "%i:%.2i", shown, minute);
    else if (dropZeroHour && shown == 0)
      UiAppendF(&text, "%i:%.2i", minute, second);
    else
      UiAppendF(&text, "%i:%.2i:%.2i", shown, minute, second);
  } else {
    // Decimals bring the seconds along even when withSeconds is false. The divisor keeps the
    // leading digits and cuts the rest: with decimals 2 it is 10000, and 345678 microseconds print
    // as 34. Above 6 there are no more digits to show.
    if (decimals > 6) decimals = 6;
    int divisor = 1;
    for (int i = decimals; i < 6; i++) divisor *= 10;
    UiAppendF(&text, "%i:%.2i:%.2i.%0*i", shown, minute, second, static_cast<int>(decimals),
            static_cast<int>(time.microseconds / static_cast<uint32_t>(divisor)));
  }
  // Chosen by the real hour, not the shown one, since both 0 and 12 show as 12.
  if (!twentyFourHour && !noSuffix) text += " " + Res(hour < 12 ? kRmBeforeNoon : kRmAfterNoon);
  Out(result, pool, text);
}

void FormatElapsedTime(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool hours, bool withSeconds) {
  int h = static_cast<int>(time.GetTotalHours());
  int m = static_cast<int>(time.GetMinute()), s = static_cast<int>(time.GetSecond());
  std::string text;
  // Without hours that part is left out, not folded into the minutes: 1:05:09 prints "5:09", or
  // ":05" without seconds as well.
  if (hours) {
    if (withSeconds)
      UiAppendF(&text, "%i:%.2i:%.2i", h, m, s);
    else
      UiAppendF(&text, "%i:%.2i", h, m);
  } else if (withSeconds) {
    UiAppendF(&text, "%i:%.2i", m, s);
  } else {
    UiAppendF(&text, ":%.2i", m);
  }
  Out(result, pool, text);
}

void FormatDuration(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withDays,
                    bool withMicroseconds, bool roundToHours) {
  uint32_t days = time.GetDay(), hours = time.GetHour(), minutes = time.GetMinute();
  uint32_t secs = time.GetSecond(), us = time.microseconds;
  if (roundToHours) {
    // Half an hour or more rounds up, and 23:45 turns into one more day with 0 hours. The smaller
    // units are then cleared so they add no words.
    if (minutes >= 30 && ++hours == 24) {
      hours = 0;
      days++;
    }
    minutes = secs = us = 0;
  }
  std::string text;
  if (withDays && days > 0) AppendCount(&text, days, "day", "days");
  if (hours > 0) AppendCount(&text, hours, "hour", "hours");
  if (minutes > 0) AppendCount(&text, minutes, "minute", "minutes");
  // Seconds appear only when there are no hours or minutes: 1:00:05 is "1 hour", but 5 seconds
  // alone are "5 seconds". A zero duration gives empty text.
  if (hours == 0 && minutes == 0 && secs > 0) {
    if (withMicroseconds) {
      if (!text.empty()) text += ", ";
      UiAppendF(&text, "%d.%.6d seconds", static_cast<int>(secs), static_cast<int>(us));
    } else {
      AppendCount(&text, secs, "second", "seconds");
    }
  }
  Out(result, pool, text);
}

void FormatDate(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool numeric, bool twoDigit) {
  int32_t month, weekday, day, year;
  UiTime::Breakdown(time, &month, &weekday, &day, &year);
  std::string text;
  bool dayFirst = UiDayFirst();
  if (numeric) {
    // month is zero-based, hence the + 1. With twoDigit, 5 March prints "05/03" day first and
    // "03/05" otherwise; twoDigit has no effect on the named form.
    int first = dayFirst ? day : month + 1, second = dayFirst ? month + 1 : day;
    UiAppendF(&text, twoDigit ? "%02d/%02d" : "%d/%d", first, second);
  } else if (dayFirst) {
    UiAppendF(&text, "%d ", day);
    text += Res(kRmMonthName + static_cast<RmId>(month));
  } else {
    text = Res(kRmMonthName + static_cast<RmId>(month));
    UiAppendF(&text, " %d", day);
  }
  Out(result, pool, text);
}

void FormatDateLong(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withYear, bool longWeekday) {
  int32_t month, weekday, day, year;
  UiTime::Breakdown(time, &month, &weekday, &day, &year);
  // Relies on consecutive weekday ids for both lengths, in the order of Breakdown's weekday.
  std::string text = Res((longWeekday ? kRmWeekdayLong : kRmWeekdayShort) + static_cast<RmId>(weekday));
  std::string monthName = Res(kRmMonthName + static_cast<RmId>(month));
  if (UiDayFirst()) {
    UiAppendF(&text, " %d ", day);
    text += monthName;
    if (withYear) UiAppendF(&text, " %d", year);
  } else {
    text += ", " + monthName;
    if (withYear)
      UiAppendF(&text, " %d, %d", day, year);
    else
      UiAppendF(&text, " %d", day);
  }
  Out(result, pool, text);
}

void FormatDateNumeric(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool withYear, bool elapsed,
                       bool yearLast) {
  int32_t month, weekday, day, year;
  UiTime::Breakdown(time, &month, &weekday, &day, &year);
  // An elapsed value is a span counted from the start of 1970, so day and month stay zero-based
  // and the year is counted from 1970: 1 January 1970 prints as 0/0 with year 0. A real date needs
  // month + 1 instead.
  if (elapsed) {
    day -= 1;
    year -= 1970;
  } else {
    month += 1;
  }
  bool dayFirst = UiDayFirst();
  int first = dayFirst ? day : month, second = dayFirst ? month : day;
  std::string text;
  if (!withYear)
    UiAppendF(&text, "%d/%d", first, second);
  else if (yearLast)
    UiAppendF(&text, "%d/%d/%d", first, second, static_cast<int>(year));
  else
    UiAppendF(&text, "%d/%d/%d", static_cast<int>(year), first, second);
  Out(result, pool, text);
}

void GetWeekdayName(ref<ZelString>* result, const UiTime& time, ZelMempool* pool, bool longName) {
  int32_t month, weekday, day, year;
  UiTime::Breakdown(time, &month, &weekday, &day, &year);
  Out(result, pool, Res((longName ? kRmWeekdayLong : kRmWeekdayShort) + static_cast<RmId>(weekday)));
}

void FormatWeekdays(ref<ZelString>* result, ZelMempool* pool, uint32_t mask, bool shortForm) {
  // Bit n stands for weekday n. 0x7F is all seven days and 0x3E is days 1 to 5, which have texts
  // of their own; other masks are listed, so 0x0A names days 1 and 3. A mask of 0 gives empty text
  // without the prefix.
  mask &= 0xFF;
  std::string text;
  if (mask == 0x7F) {
    text = Res(shortForm ? kRmEveryDayShort : kRmEveryDayLong);
  } else if (mask != 0) {
    text = Res(kRmWeekdayListPrefix);
    if (mask == 0x3E) {
      text += Res(shortForm ? kRmWeekdaysShort : kRmWeekdaysLong);
    } else {
      bool first = true;
      for (uint32_t bit = 0; bit < 7; bit++) {
        if (!(mask & (1u << bit))) continue;
        if (!first) text += shortForm ? ", " : ",";
        text += Res((shortForm ? kRmWeekdayShort : kRmWeekdayLong) + bit);
        first = false;
      }
    }
  }
  Out(result, pool, text);
}

/*
 * Checks the ZelTime class and the Zel time functions around it against hand-worked dates, host
 * calendar functions and a simulated machine. The first half is pure arithmetic: word layout,
 * splitting into seconds, clamping, calendars, the summer-time rule, day masks and texts. The pool
 * fixture then covers results that live in a ZelMempool. The last tests change state that outlasts
 * a call, namely the clock offset, the register file behind "/dev/i2c" and the marker file
 * "/var/timestamp", so the order of steps inside them matters. Expected instants come mostly from
 * Timegm and Seconds, which do not depend on the local time zone.
 */
#include "runtime/zeltime.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

// Nanoseconds in one second. The 64-bit type matters: products such as 5 * kSec do not fit in 32
// bits.
constexpr int64_t kSec = 1000000000LL;

// A bare number is nanoseconds only when said so: SetStartTime(3600) must
// not compile into a time 3.6 microseconds after 1970.
static_assert(!std::is_convertible_v<int64_t, ZelTime> && !std::is_convertible_v<int32_t, ZelTime>);
static_assert(std::is_constructible_v<ZelTime, int64_t>);

ZelTime Seconds(int64_t s) { return ZelTime(s * kSec); }

// Months count from 0 but days from 1, as in struct tm, so Timegm(2005, 11, 31) is 31 December
// 2005. timegm reads the fields as UTC, which keeps expectations the same whatever TZ says.
int64_t Timegm(int year, int mon, int mday, int hour = 0, int min = 0, int sec = 0) {
  struct tm tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  return timegm(&tm);
}

// Returns a std::string so that EXPECT_EQ compares the characters; with two char pointers it would
// compare addresses.
std::string IntervalText(int64_t ns) {
  char buf[64];
  ZelTime(ns).FormatIntervalText(buf, sizeof buf);
  return buf;
}

TEST(ZelTimeTest, WordsAndBigEndianImage) {
  ZelTime t(0x01020304, 0x05060708u);
  EXPECT_EQ(t.Value(), 0x0102030405060708LL);
  EXPECT_EQ(t.High(), 0x01020304);
  EXPECT_EQ(t.Low(), 0x05060708u);
  uint8_t img[8];
  t.Store(img);
  const uint8_t want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(0, memcmp(img, want, 8));
  EXPECT_EQ(ZelTime::Load(img), t);

  // -2 is 0xfffffffffffffffe, so the high word is signed and reads -1 while the low word is
  // unsigned. Joining them must not sign-extend the low word.
  ZelTime neg(-2);
  EXPECT_EQ(neg.High(), -1);
  EXPECT_EQ(neg.Low(), 0xfffffffeu);
  EXPECT_EQ(ZelTime(neg.High(), neg.Low()), neg);
  neg.Store(img);
  EXPECT_EQ(img[0], 0xff);
  EXPECT_EQ(img[7], 0xfe);
  EXPECT_EQ(ZelTime::Load(img), neg);
}

// Both parts carry the sign of the whole: -2.5 s splits into -2 and -500000000, so sec * kSec +
// part gives the input back. Microseconds truncate as well, which turns -1500 ns into -1.
TEST(ZelTimeTest, SecondsSplitsTruncateTowardZero) {
  struct Case {
    int64_t ns;
    int32_t sec, nsPart, usPart;
  } cases[] = {
      {0, 0, 0, 0},
      {1999999999, 1, 999999999, 999999},
      {1500, 0, 1500, 1},
      {-1500, 0, -1500, -1},
      {-2500000000LL, -2, -500000000, -500000},
      {2147472000LL * kSec + 999, 2147472000, 999, 0},
  };
  for (const Case& c : cases) {
    int32_t s, part;
    ZelTime(c.ns).ToSecondsNs(&s, &part);
    EXPECT_EQ(s, c.sec) << c.ns;
    EXPECT_EQ(part, c.nsPart) << c.ns;
    ZelTime(c.ns).ToSecondsUs(&s, &part);
    EXPECT_EQ(s, c.sec) << c.ns;
    EXPECT_EQ(part, c.usPart) << c.ns;
  }
  ZelTime t;
  // The second part is added with its own sign, so -3 s and 7 ns make -2999999993, not
  // -3000000007.
  t.FromSecondsNs(-3, 7);
  EXPECT_EQ(t.Value(), -3 * kSec + 7);
  // The largest 32-bit second count needs a 64-bit product. It also lies beyond 2147472000, the
  // limit that FromDaySeconds applies, and must come through unclamped here.
  t.FromSecondsUs(2147483647, 999999);
  EXPECT_EQ(t.Value(), 2147483647LL * kSec + 999999000);
  t.FromSecondsUs(-1, -5);
  EXPECT_EQ(t.Value(), -kSec - 5000);
}

TEST(ZelTimeTest, DaySecondsClampToTheValidRange) {
  // The limit is 24855 * 86400 = 2147472000 seconds. Day 24856 would already pass the largest
  // signed 32-bit second count, and day 0x7fffffff would overflow even 64 bits once turned into
  // nanoseconds, so the cases cover both kinds of excess. A negative day or second gives 0.
  struct Case {
    int32_t day, sec;
    int64_t wantSeconds;
  } cases[] = {
      {0, 0, 0},
      {1, 5, 86405},
      {24855, 0, 2147472000},  // 2038-01-19 00:00:00, the last point
      {24855, 1, 2147472000},
      {24856, 0, 2147472000},
      {24857, 0, 2147472000},
      {0x7fffffff, 86399, 2147472000},
      {-1, 0, 0},
      {0, -1, 0},
      {-0x7fffffff - 1, -86399, 0},
  };
  for (const Case& c : cases) {
    ZelTime t;
    t.FromDaySeconds(c.day, c.sec);
    EXPECT_EQ(t.Value(), c.wantSeconds * kSec) << c.day << " " << c.sec;
  }
  EXPECT_EQ(Timegm(2038, 0, 19), 2147472000);

  int32_t day, sec;
  Seconds(2147472000).ToDaySeconds(&day, &sec);
  EXPECT_EQ(day, 24855);
  EXPECT_EQ(sec, 0);
  ZelTime(86400 * 3 * kSec + 5 * kSec + 999999999).ToDaySeconds(&day, &sec);
  EXPECT_EQ(day, 3);
  EXPECT_EQ(sec, 5);
  // -90000 is -1 * 86400 - 3600. Floor division would give day -2 and second 82800 instead.
  Seconds(-90000).ToDaySeconds(&day, &sec);  // truncation, not floor
  EXPECT_EQ(day, -1);
  EXPECT_EQ(sec, -3600);
  EXPECT_STREQ(Seconds(86400 * 3 + 5).FormatDaySeconds(), "3 5");
}

// The return value is 1 just when the stored value had to change. Both ends of the range are
// inclusive: 0 and the limit stay put and report 0, while one nanosecond outside either end
// reports 1.
TEST(ZelTimeTest, ClampReportsAMove) {
  struct Case {
    int64_t in, out;
    int32_t moved;
  } cases[] = {
      {0, 0, 0},
      {2147472000LL * kSec, 2147472000LL * kSec, 0},
      {2147472000LL * kSec + 1, 2147472000LL * kSec, 1},
      {-1, 0, 1},
      {INT64_MAX, 2147472000LL * kSec, 1},
      {INT64_MIN, 0, 1},
  };
  for (const Case& c : cases) {
    ZelTime t(c.in);
    EXPECT_EQ(t.Clamp(), c.moved) << c.in;
    EXPECT_EQ(t.Value(), c.out) << c.in;
  }
}

TEST(ZelTimeTest, Ticks) {
  EXPECT_EQ(Seconds(1).ToTicks(), 60);
  EXPECT_EQ(ZelTime(16666665).ToTicks(), 0);
  EXPECT_EQ(ZelTime(16666666).ToTicks(), 1);
  EXPECT_EQ(ZelTime(-16666666).ToTicks(), -1);
  EXPECT_EQ(Seconds(3600).ToTicks(), 216000);
}

TEST(ZelTimeTest, UtcCalendarOfPoints) {
  // Months and weekdays count from 0, with Sunday as 0, while the day counts from 1 and the year
  // is written in full. ZelCalendar, tested next, counts days from 0 and years from 1900.
  struct Case {
    int64_t seconds;
    int32_t sec, min, hour, mon, wday, mday, year;
  } cases[] = {
      {0, 0, 0, 0, 0, 4, 1, 1970},
      {-1, 59, 59, 23, 11, 3, 31, 1969},
      {951782400, 0, 0, 0, 1, 2, 29, 2000},      // leap day of a century year
      {1136073599, 59, 59, 23, 11, 6, 31, 2005},  // a Saturday
      {1078099200 - 1, 59, 59, 23, 1, 0, 29, 2004},  // 2004-02-29, a Sunday
      {2147472000, 0, 0, 0, 0, 2, 19, 2038},
  };
  for (const Case& c : cases) {
    int32_t sec, min, hour, mon, wday, mday, year;
    // Points from 1970 on get 999999999 ns added, to show that a fraction does not round up into
    // the next second. The factor is 0 for the point before 1970, because -1 s plus that fraction
    // would be -1 ns, a different instant.
    ZelTime(c.seconds * kSec + 999999999 * (c.seconds >= 0)).ToCalendar(&sec, &min, &hour, &mon,
                                                                      &wday, &mday, &year);
    EXPECT_EQ(sec, c.sec) << c.seconds;
    EXPECT_EQ(min, c.min) << c.seconds;
    EXPECT_EQ(hour, c.hour) << c.seconds;
    EXPECT_EQ(mon, c.mon) << c.seconds;
    EXPECT_EQ(wday, c.wday) << c.seconds;
    EXPECT_EQ(mday, c.mday) << c.seconds;
    EXPECT_EQ(year, c.year) << c.seconds;
  }
}

TEST(ZelTimeTest, SecondsAndCalendarRecordRoundTrip) {
  struct Case {
    int64_t seconds;
    int32_t year, mon, mday0, hour, min, sec, wday, yday;
  } cases[] = {
      {0, 70, 0, 0, 0, 0, 0, 4, 0},
      {631152000, 90, 0, 0, 0, 0, 0, 1, 0},          // 1990-01-01, first the record accepts
      {951782400, 100, 1, 28, 0, 0, 0, 2, 59},       // 2000-02-29
      {1136073599, 105, 11, 30, 23, 59, 59, 6, 364}, // 2005-12-31 Saturday
      {1104451200, 104, 11, 30, 0, 0, 0, 5, 365},    // 2004-12-31, day 366 of a leap year
      {2147472000, 138, 0, 18, 0, 0, 0, 2, 18},
      {Timegm(2089, 11, 31, 23, 59, 59), 189, 11, 30, 23, 59, 59, 6, 364},  // last accepted
  };
  for (const Case& c : cases) {
    ZelCalendar cal;
    // The seconds are unsigned 32-bit here, so dates past 2038 fit; the end of 2089 lies above
    // 2^31 but below 2^32.
    ZelSecondsToCalendar(static_cast<uint32_t>(c.seconds), &cal);
    EXPECT_EQ(cal.year, c.year) << c.seconds;
    EXPECT_EQ(cal.mon, c.mon) << c.seconds;
    EXPECT_EQ(cal.mday, c.mday0) << c.seconds;
    EXPECT_EQ(cal.hour, c.hour) << c.seconds;
    EXPECT_EQ(cal.min, c.min) << c.seconds;
    EXPECT_EQ(cal.sec, c.sec) << c.seconds;
    EXPECT_EQ(cal.wday, c.wday) << c.seconds;
    EXPECT_EQ(cal.yday, c.yday) << c.seconds;
    // Reading accepts years that writing back refuses: 1970 is year 70, and ZelCalendarToSeconds
    // takes 90 to 189.
    if (cal.year >= 90) {
      uint32_t back = 0;
      EXPECT_EQ(ZelCalendarToSeconds(&cal, &back), 1) << c.seconds;
      EXPECT_EQ(back, static_cast<uint32_t>(c.seconds));
    }
  }
  // Every day boundary up to 2099 agrees with the host's calendar.
  for (int64_t s = 0; s < Timegm(2100, 0, 1); s += 86400 * 7 + 3601) {
    // A step is seven days plus 3601 seconds, so the samples drift through the hours, and after 24
    // steps they have moved on by a weekday as well. ASSERT stops at the first mismatch instead of
    // repeating it for thousands of samples.
    ZelCalendar cal;
    ZelSecondsToCalendar(static_cast<uint32_t>(s), &cal);
    time_t t = s;
    struct tm tm;
    gmtime_r(&t, &tm);
    ASSERT_EQ(cal.year, tm.tm_year) << s;
    ASSERT_EQ(cal.yday, tm.tm_yday) << s;
    ASSERT_EQ(cal.mon, tm.tm_mon) << s;
    ASSERT_EQ(cal.mday + 1, tm.tm_mday) << s;
    ASSERT_EQ(cal.wday, tm.tm_wday) << s;
    ASSERT_EQ(cal.hour, tm.tm_hour) << s;
  }
}

TEST(ZelTimeTest, CalendarRecordRefusesFieldsOutOfRange) {
  // This is 1 January 2005, as the day counts from 0. The weekday field says 0, Sunday, although
  // that date was a Saturday, and the conversion still succeeds, so the weekday is not checked.
  const ZelCalendar good = {0, 0, 0, 0, 0, 105, 0, 0};
  uint32_t s;
  ZelCalendar c = good;
  EXPECT_EQ(ZelCalendarToSeconds(&c, &s), 1);
  struct Case {
    const char* what;
    void (*edit)(ZelCalendar*);
  } cases[] = {
      {"year 89", [](ZelCalendar* k) { k->year = 89; }},
      {"year 190", [](ZelCalendar* k) { k->year = 190; }},
      {"minute 60", [](ZelCalendar* k) { k->min = 60; }},
      {"second 60", [](ZelCalendar* k) { k->sec = 60; }},
      {"hour 24", [](ZelCalendar* k) { k->hour = 24; }},
      {"month 12", [](ZelCalendar* k) { k->mon = 12; }},
      {"month -1", [](ZelCalendar* k) { k->mon = -1; }},
      {"day -1", [](ZelCalendar* k) { k->mday = -1; }},
      {"31 April", [](ZelCalendar* k) { k->mon = 3; k->mday = 30; }},
      {"29 Feb 2005", [](ZelCalendar* k) { k->mon = 1; k->mday = 28; }},
  };
  for (const Case& kase : cases) {
    // Starting again from the good record leaves the edited fields as the sole reason for a
    // refusal.
    c = good;
    kase.edit(&c);
    EXPECT_EQ(ZelCalendarToSeconds(&c, &s), 0) << kase.what;
  }
  // Day index 28 in month 1 was refused for 2005 above; in the leap year 2004 the same two values
  // are valid.
  c = good;
  c.year = 104;
  c.mon = 1;
  c.mday = 28;  // 29 Feb 2004
  EXPECT_EQ(ZelCalendarToSeconds(&c, &s), 1);
  EXPECT_EQ(s, static_cast<uint32_t>(Timegm(2004, 1, 29)));
}

TEST(ZelTimeTest, FromCalendarUsesLocalTimeAndCapsTheYear) {
  // The value is copied because setenv may invalidate the pointer getenv returned. Afterwards
  // oldTz serves just to tell an unset variable from an empty one.
  const char* oldTz = getenv("TZ");
  std::string saved = oldTz ? oldTz : "";
  setenv("TZ", "UTC", 1);
  tzset();
  ZelTime t(12345);
  // The arguments are hour, minute, month from 0, day from 1 and full year, so this is 13:45 on 15
  // June 2005.
  t.FromCalendar(13, 45, 5, 15, 2005);
  EXPECT_EQ(t.Value(), Timegm(2005, 5, 15, 13, 45) * kSec);
  t.FromCalendar(0, 0, 0, 1, 2040);
  EXPECT_EQ(t.Value(), Timegm(2030, 0, 1) * kSec);

  setenv("TZ", "EST5", 1);  // five hours behind, no summer time
  tzset();
  // 13:45 local time at five hours behind is 18:45 UTC. tzset had to run first so that the C
  // library takes up the new TZ.
  t.FromCalendar(13, 45, 5, 15, 2005);
  EXPECT_EQ(t.Value(), Timegm(2005, 5, 15, 18, 45) * kSec);
  // The environment belongs to the whole process, so the old zone is put back for the tests that
  // run later.
  if (oldTz)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(ZelTimeTest, DaylightSavingRule) {
  // Summer time runs from 02:00 on the first Sunday of April to 01:00 on the last Sunday of
  // October, read from the value's own UTC fields. The first Sunday falls on day 1 to 7 and the
  // last on day 25 to 31, so the cases sit on both sides of the Sunday within those weeks. On 25
  // October 2004, a Monday, the last Sunday is still six days off.
  struct Case {
    int year, mon, mday, hour, min, sec;
    bool dst;
  } cases[] = {
      {2005, 4, 1, 0, 0, 0, true},     // 1 May
      {2005, 10, 1, 0, 0, 0, false},   // 1 November
      {2005, 2, 31, 23, 59, 59, false},
      {2005, 3, 1, 12, 0, 0, false},   // Friday before the first Sunday
      {2005, 3, 2, 12, 0, 0, false},   // Saturday
      {2005, 3, 3, 1, 59, 59, false},  // first Sunday, before 02:00
      {2005, 3, 3, 2, 0, 0, true},
      {2005, 3, 4, 0, 0, 0, true},     // Monday after it
      {2005, 3, 8, 0, 0, 0, true},
      {2006, 3, 1, 0, 0, 0, false},    // 2006-04-02 is the first Sunday
      {2006, 3, 2, 2, 0, 0, true},
      {2004, 3, 4, 2, 0, 0, true},     // 2004-04-04, Sunday on day 4
      {2004, 3, 3, 23, 0, 0, false},
      {2005, 8, 30, 23, 59, 59, true},
      {2005, 9, 24, 23, 0, 0, true},
      {2005, 9, 29, 12, 0, 0, true},   // Saturday before the last Sunday
      {2005, 9, 30, 0, 59, 59, true},  // last Sunday, before 01:00
      {2005, 9, 30, 1, 0, 0, false},
      {2005, 9, 31, 0, 0, 0, false},
      {2004, 9, 31, 0, 30, 0, true},   // 2004-10-31 is the last Sunday
      {2004, 9, 25, 12, 0, 0, true},   // Monday 25th, Sunday still to come
  };
  for (const Case& c : cases) {
    ZelTime t = Seconds(Timegm(c.year, c.mon, c.mday, c.hour, c.min, c.sec));
    EXPECT_EQ(t.DstOffset().Value(), c.dst ? 3600 * kSec : 0)
        << c.year << "-" << c.mon + 1 << "-" << c.mday << " " << c.hour << ":" << c.min;
  }
}

TEST(ZelTimeTest, AddAndSubtractSecondsWithDst) {
  ZelTime r;
  const ZelTime winter = Seconds(Timegm(2005, 0, 10, 12));
  const ZelTime summer = Seconds(Timegm(2005, 6, 10, 12));
  // The last argument switches the summer-time correction on. In winter it adds nothing; in summer
  // 60 seconds become 3660.
  ZelTime::AddSeconds(&r, winter, 60, 1);
  EXPECT_EQ(r, winter + Seconds(60));
  ZelTime::AddSeconds(&r, summer, 60, 1);
  EXPECT_EQ(r, summer + Seconds(3660));
  ZelTime::AddSeconds(&r, summer, 60, 0);
  EXPECT_EQ(r, summer + Seconds(60));
  // The offset is taken of the sum, not of the start.
  const ZelTime beforeSwitch = Seconds(Timegm(2005, 3, 3, 1));
  // 01:00 plus an hour reaches 02:00, where summer time begins, so another 3600 is added and the
  // result is 03:00. An offset taken at 01:00 would have been 0.
  ZelTime::AddSeconds(&r, beforeSwitch, 3600, 1);
  EXPECT_EQ(r, beforeSwitch + Seconds(7200));
  ZelTime::SubtractSeconds(&r, summer, 60, 1);
  EXPECT_EQ(r, summer - Seconds(3660));
  ZelTime::SubtractSeconds(&r, winter, -60, 1);
  EXPECT_EQ(r, winter + Seconds(60));
  // Subtracting takes the offset of the start.
  const ZelTime afterSwitch = Seconds(Timegm(2005, 3, 3, 2));
  // At 02:00 the offset is already 3600, so subtracting zero seconds still goes back to 01:00.
  // Taking the offset of the start lets a subtraction undo AddSeconds: 03:00 less 3600 with the
  // flag set is 01:00 again.
  ZelTime::SubtractSeconds(&r, afterSwitch, 0, 1);
  EXPECT_EQ(r, afterSwitch - Seconds(3600));
}

TEST(ZelTimeTest, DayMaskShifts) {
  const ZelTime sunLate = Seconds(Timegm(2005, 0, 2, 23));  // Sunday 23:00 UTC, winter
  const ZelTime sunNoon = Seconds(Timegm(2005, 0, 2, 12));
  const ZelTime sunEarly = Seconds(Timegm(2005, 0, 2, 0, 30));
  // Bit 0 is Sunday and bit 6 Saturday. The time matters for whether the shift crosses midnight,
  // not for its own weekday: 23:00 plus an hour moves each day bit up one place, and 0x40 wraps to
  // 0x01. Bit 7 is no day and stays, so 0x81 becomes 0x82. A shift of two days yields an empty
  // mask.
  struct Case {
    const char* what;
    bool forward;
    uint8_t mask;
    ZelTime time;
    int32_t seconds, dst;
    uint8_t want;
  } cases[] = {
      {"Sunday over midnight", true, 0x01, sunLate, 3600, 0, 0x02},
      {"Saturday wraps to Sunday", true, 0x40, sunLate, 3600, 0, 0x01},
      {"same day", true, 0x01, sunNoon, 3600, 0, 0x01},
      {"all days", true, 127, sunLate, 3600, 0, 127},
      {"no days", true, 0, sunLate, 3600, 0, 0},
      {"beyond a day", true, 0x01, sunLate, 2 * 86400, 0, 0},
      {"bit 7 kept", true, 0x81, sunLate, 3600, 0, 0x82},
      {"back over midnight", false, 0x01, sunEarly, 3600, 0, 0x40},
      {"back Monday to Sunday", false, 0x02, sunEarly, 3600, 0, 0x01},
      {"back same day", false, 0x05, sunNoon, 3600, 0, 0x05},
      {"back all days", false, 127, sunEarly, 3600, 0, 127},
      {"back two days", false, 0x01, sunEarly, 2 * 86400, 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t got = c.forward ? ZelShiftDayMaskForward(c.mask, c.time, c.seconds, c.dst)
                            : ZelShiftDayMaskBack(c.mask, c.time, c.seconds, c.dst);
    EXPECT_EQ(got, c.want) << c.what;
  }
  // In summer the dst hour alone moves 23:30 into the next day.
  const ZelTime summerLate = Seconds(Timegm(2005, 6, 3, 23, 30));  // Sunday
  // 23:30 plus 0 seconds plus the summer hour is 00:30 on Monday, hence bit 1. Without the flag
  // the time stays on Sunday.
  EXPECT_EQ(ZelShiftDayMaskForward(0x01, summerLate, 0, 1), 0x02);
  EXPECT_EQ(ZelShiftDayMaskForward(0x01, summerLate, 0, 0), 0x01);
}

TEST(ZelTimeTest, IntervalTexts) {
  const int64_t kMs = 1000000;
  // The cases sit on the borders between units. Smaller units are cut off, not rounded, so 59.9 s
  // reads "59 sec" and 86399 s reads "23 h 59 min". A negative interval is written in microseconds
  // whatever its size.
  struct Case {
    int64_t ns;
    const char* text;
  } cases[] = {
      {0, "0 usec"},
      {999999, "999 usec"},
      {999000, "999 usec"},
      {kMs, "1 msec"},
      {kSec - 1, "999 msec"},
      {kSec, "1 sec"},
      {59900 * kMs, "59 sec"},
      {60 * kSec, "1 min 0 sec"},
      {3599 * kSec, "59 min 59 sec"},
      {90 * 60 * kSec, "1 h 30 min"},
      {86399 * kSec, "23 h 59 min"},
      {86400 * kSec, "1 days 0 h"},
      {26 * 3600 * kSec, "1 days 2 h"},
      {-5 * kSec, "-5000000 usec"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntervalText(c.ns), c.text) << c.ns;

  char buf[64];
  // Unlike the interval text, this form keeps all four units even when the leading ones are zero.
  Seconds(86400 + 2 * 3600 + 3 * 60 + 4).FormatDhmsText(buf, sizeof buf);
  EXPECT_STREQ(buf, "1d 2h 3m 4s");
  Seconds(59).FormatDhmsText(buf, sizeof buf);
  EXPECT_STREQ(buf, "0d 0h 0m 59s");

  // 184 s are 3 min 4 s. Hours run on past 24 instead of turning into days, and they are not
  // padded, as the zero case shows.
  EXPECT_STREQ(DebugStringAsInterval(ZelTime(26 * 3600 * kSec + 184 * kSec + 5 * kMs)),
               "26:03:04.005");
  EXPECT_STREQ(DebugStringAsInterval(ZelTime(0)), "0:00:00.000");
}

TEST(ZelTimeTest, PointTexts) {
  char buf[64];
  // 123456789 ns must show as 123 ms, with the rest cut off. The early date below tells the two
  // layouts apart: FormatText leaves month and day unpadded, FormatMsText pads them to two digits.
  ZelTime t(Timegm(2005, 11, 31, 23, 59, 59) * kSec + 123456789);
  t.FormatText(buf, sizeof buf);
  EXPECT_STREQ(buf, "12/31 2005 23:59.59");
  t.FormatMsText(buf, sizeof buf);
  EXPECT_STREQ(buf, "12/31/2005 23:59:59:123");
  ZelTime early(Timegm(2005, 0, 5, 3, 4, 5) * kSec + 7 * 1000000);
  early.FormatText(buf, sizeof buf);
  EXPECT_STREQ(buf, "1/5 2005 03:04.05");
  early.FormatMsText(buf, sizeof buf);
  EXPECT_STREQ(buf, "01/05/2005 03:04:05:007");
}

// Gives each test a private pool of 1 MiB and makes it the current pool of the thread.
class ZelTimePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("timetest", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    // The thread lets go of the pool before the pool ends, so it is not left pointing at a
    // destroyed one. The pool is ended by a direct destructor call, not by delete.
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ZelMempool* pool = nullptr;
};

TEST_F(ZelTimePoolTest, TextsAsStrings) {
  const ZelTime t(Timegm(2005, 11, 31, 23, 59, 59) * kSec + 123456789);
  // One ref takes every result in turn, and the count of 1 at the end shows that nobody else holds
  // the last string. Being local, it is released before TearDown destroys the pool that holds the
  // string.
  ref<ZelString> s;
  t.Format(&s, pool);
  EXPECT_STREQ(s->Utf8(), "12/31 2005 23:59.59");
  t.FormatMs(&s, pool);
  EXPECT_STREQ(s->Utf8(), "12/31/2005 23:59:59:123");
  ZelTime(90 * 60 * kSec).FormatInterval(&s, pool);
  EXPECT_STREQ(s->Utf8(), "1 h 30 min");
  Seconds(2 * 86400 + 59).FormatDhms(&s, pool);
  EXPECT_STREQ(s->Utf8(), "2d 0h 0m 59s");
  EXPECT_EQ(s->RefCount(), 1);
  EXPECT_EQ(s->Pool(), pool);
}

TEST_F(ZelTimePoolTest, FramePeriodFollowsTvStd) {
  // Just the exact names "PAL" and "SECAM" give 40 ms, 25 frames a second. Lower case, a trailing
  // blank, an empty value or no value fall back to the NTSC period of 33366700 ns.
  struct Case {
    const char* tvStd;  // null: unset
    int64_t ns;
  } cases[] = {
      {nullptr, 33366700}, {"NTSC", 33366700}, {"PAL", 40000000}, {"SECAM", 40000000},
      {"pal", 33366700},   {"", 33366700},     {"PAL ", 33366700},
  };
  for (const Case& c : cases) {
    if (c.tvStd)
      setenv("TV_STD", c.tvStd, 1);
    else
      unsetenv("TV_STD");
    // The probe is reset before a new ZelHwCap is made, so that a result kept from the previous
    // case cannot answer for this one.
    ZelHwCap::ResetProbeForTesting();
    ref<ZelHwCap> cap = new (pool) ZelHwCap();
    // -1 is no valid period, so the comparison also proves that GetFramePeriod wrote its result.
    ZelTime period(-1);
    cap->GetFramePeriod(&period);
    EXPECT_EQ(period.Value(), c.ns) << (c.tvStd ? c.tvStd : "(unset)");
  }
  unsetenv("TV_STD");
  ZelHwCap::ResetProbeForTesting();
}

// The simulated clock chip: 64 register bytes at "/dev/i2c".
void MakeClockChip() { kelutest::WriteFile(KeluPath("/dev/i2c"), std::string(64, '\0')); }

TEST(ZelTimeTest, SystemTimeAlsoSetsTheRealTimeClock) {
  MakeClockChip();
  const ZelTime when = Seconds(Timegm(2005, 11, 31, 18, 30, 15));  // a Saturday
  ASSERT_EQ(when.SetSystemTime(1), 1);
  const std::string regs = kelutest::ReadFile(KeluPath("/dev/i2c"));
  ASSERT_GE(regs.size(), 7u);
  // The registers hold two decimal digits per byte, one per nibble: second, minute, hour, weekday,
  // day, month, year. 18:30:15 is therefore 0x15, 0x30, 0x18. Weekday and month count from 1, so
  // Saturday is 7 and December 0x12; the year keeps its last two digits.
  const uint8_t want[7] = {0x15, 0x30, 0x18, 0x07, 0x31, 0x12, 0x05};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(static_cast<uint8_t>(regs[i]), want[i]) << "register " << i;

  // Move the system clock away; reading the chip brings back the set time.
  ASSERT_TRUE(KeluClockSetOffset(0));
  ZelCalendar cal = {};
  ZelTime fromRtc;
  // The simulated chip is a file and does not tick, so the time read back can be compared exactly.
  // The second call shows that the calendar record is optional.
  ASSERT_EQ(fromRtc.Now(1, &cal), 1);
  EXPECT_EQ(fromRtc, when);
  EXPECT_EQ(cal.year, 105);
  EXPECT_EQ(cal.mon, 11);
  EXPECT_EQ(cal.mday, 30);
  ASSERT_EQ(fromRtc.Now(1, nullptr), 1);
  EXPECT_EQ(fromRtc, when);
}

TEST(ZelTimeTest, AnUnreadableRealTimeClockGivesNoTime) {
  MakeClockChip();
  std::string regs(64, '\0');
  regs[0] = 0x61;  // 61 seconds: not a time
  // Day, month and year spell 1 January 2005, so the date gives no ground for the refusal.
  regs[4] = 0x01;
  regs[5] = 0x01;
  regs[6] = 0x05;
  kelutest::WriteFile(KeluPath("/dev/i2c"), regs);
  ZelTime t(1234);
  EXPECT_EQ(t.Now(1, nullptr), 0);
  EXPECT_EQ(t.Value(), 1234);  // the caller keeps its old time
}

TEST(ZelTimeTest, NowFollowsTheBoxClock) {
  struct timespec host;
  ZelTime now;
  // This expects the box clock to start without an offset, within a second of the host's.
  ASSERT_EQ(now.Now(), 1);
  clock_gettime(CLOCK_REALTIME, &host);
  EXPECT_LE(std::llabs(now.Value() - (host.tv_sec * kSec + host.tv_nsec)), kSec);
  EXPECT_EQ(now.Value() % 1000, 0);  // microseconds, as gettimeofday gives them

  const ZelTime target = Seconds(Timegm(2005, 11, 31, 12));
  ASSERT_EQ(target.SetSystemTime(0), 1);
  now.SetNow();
  EXPECT_GE(now, target);
  EXPECT_LT(now, target + Seconds(5));
  clock_gettime(CLOCK_REALTIME, &host);
  EXPECT_GT(host.tv_sec, Timegm(2020, 0, 1));  // the host clock stayed where it was

  // A jump of ten seconds would land past target + 5 s, so the upper bound below tells a slew from
  // a step.
  ASSERT_EQ(ZelTime::Slew(Seconds(10)), 1);
  now.SetNow();
  EXPECT_GE(now, target);
  EXPECT_LT(now, target + Seconds(5));  // a slew does not jump
}

TEST(ZelTimeTest, IsDueAndClockSetBack) {
  ZelTime now;
  now.Now();
  EXPECT_EQ(now.IsDue(Seconds(3600)), 0);
  EXPECT_EQ((now - Seconds(7200)).IsDue(Seconds(3600)), 1);
  EXPECT_EQ((now - Seconds(3600)).IsDue(Seconds(3600)), 1);  // exactly at start + interval
  const ZelTime start = now;
  ASSERT_TRUE(KeluClockSetOffset(-600 * kSec));  // the clock goes back ten minutes
  // An hour has not passed since start, yet the answer is 1: a clock that reads earlier than the
  // start makes the interval due at once. Otherwise a clock set back would prolong the wait by the
  // size of the step.
  EXPECT_EQ(start.IsDue(Seconds(3600)), 1);
}

TEST(ZelTimeTest, TimeBaseIgnoresClockSteps) {
  ZelCalibrateTimeBase();
  EXPECT_EQ(ZelTimeBaseFactor(), 1000);
  uint64_t stamp = ZelReadTimeBase();
  // The clock jumps a day ahead between stamp and measurement. An elapsed time below 10 s shows
  // that the step was not counted.
  ASSERT_TRUE(KeluClockSetOffset(86400 * kSec));
  ZelSleepTicks(3);  // 50 ms
  ZelTime elapsed = ElapsedTimeSince(stamp);
  // Three ticks are taken as 3 * 16666 = 49998 microseconds, slightly under 50 ms, which sets the
  // lower bound here and below.
  EXPECT_GE(elapsed.Value(), 3 * 16666 * 1000LL);
  EXPECT_LT(elapsed.Value(), 10 * kSec);
  int32_t s, us;
  ZelElapsedSecondsUs(stamp, &s, &us);
  EXPECT_EQ(s, 0);
  EXPECT_GE(us, 49998);
  // At a factor of 1000 one time-base unit is one nanosecond. The value exceeds 32 signed bits and
  // must keep its last digit; the seconds below truncate, so 3.999999999 gives 3.
  EXPECT_EQ(ZelTimeBaseInterval(3000000001ULL).Value(), 3000000001LL);
  EXPECT_EQ(ZelTimeBaseSeconds(3999999999ULL), 3);
}

TEST(ZelTimeTest, TrustedClockMarker) {
  const std::string marker = KeluPath("/var/timestamp");
  // With no marker file the call fails with 0x5000f and overwrites the 77 with 0, so a caller
  // cannot go on with its old value.
  ZelTime trusted(77);
  EXPECT_EQ(ZelTimeIsWarped(), 1);
  EXPECT_EQ(ZelTrustedTime(&trusted), 0x5000f);
  EXPECT_EQ(trusted.Value(), 0);

  // The marker records the box's time, not the host's.
  const ZelTime boxTime = Seconds(Timegm(2006, 2, 1, 8));
  ASSERT_EQ(boxTime.SetSystemTime(0), 1);
  ZelTime::Unwarp();
  EXPECT_EQ(ZelTimeIsWarped(), 0);
  ASSERT_EQ(ZelTrustedTime(&trusted), 0);
  // The marker's time has whole seconds. Since boxTime is a whole second too, cutting the fraction
  // cannot take the result below it.
  EXPECT_GE(trusted, boxTime);
  EXPECT_LE(trusted, boxTime + Seconds(2));
  EXPECT_EQ(trusted.Value() % kSec, 0);
  struct stat st;
  ASSERT_EQ(stat(marker.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  // A second unwarp moves the marker's time.
  ASSERT_EQ((boxTime + Seconds(100)).SetSystemTime(0), 1);
  ZelTime::Unwarp();
  ZelTime later;
  ASSERT_EQ(ZelTrustedTime(&later), 0);
  EXPECT_GE(later, boxTime + Seconds(100));

  ZelTime::Warp();
  EXPECT_EQ(ZelTimeIsWarped(), 1);
  EXPECT_EQ(ZelTrustedTime(&trusted), 0x5000f);
  ZelTime::Warp();  // already warped: nothing to remove
  EXPECT_EQ(ZelTimeIsWarped(), 1);
}

TEST(ZelTimeTest, UnwarpDoesNotFollowALink) {
  const std::string victim = kelutest::Root() + "/victim";
  kelutest::WriteFile(victim, "x");
  // The victim gets a known old modification time. If Unwarp touched the file through the link,
  // that time would move away from 1000.
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, victim.c_str(), old, 0), 0);
  ASSERT_EQ(symlink(victim.c_str(), KeluPath("/var/timestamp").c_str()), 0);
  ZelTime::Unwarp();
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000);
}

}  // namespace

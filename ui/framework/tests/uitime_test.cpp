/*
 * Checks a time value kept as unsigned seconds plus microseconds, and the functions that turn it
 * into text. The plain tests work on the value alone: carrying, borrowing, rounding, ordering and
 * conversion to and from ZelTime. The text tests run on a fixture that supplies resource texts,
 * and they take suffixes and the names of days and months from there, so they check order and
 * punctuation rather than wording. The date standard and the cached time zone are shared state,
 * which has to be set before a text is built or a time converted.
 */
#include "ui/framework/uitime.h"

#include <gtest/gtest.h>

#include "db/cache/dbglobals.h"
#include "ui/framework/tests/uifixture.h"

namespace {

// The hour may pass 23: Tod(24, 0) is a whole day and Tod(26, 3, 4) a span of more than one, which
// the sums and the elapsed time below depend on.
UiTime Tod(uint32_t h, uint32_t m, uint32_t s = 0, uint32_t us = 0) {
  UiTime t;
  t.SetTimeOfDay(h, m, s, us);
  return t;
}

TEST(UiTimeValue, DerivedValuesAndForever) {
  UiTime t;
  // 25 * 3600 + 61 is 1 day, 1 hour, 1 minute and 1 second, so day 3 becomes day 4 at 01:01:01.
  // The total hours count the days in as well: 3 * 24 + 25 = 97.
  t.SetDaysSeconds(3, 25 * 3600 + 61);  // the second word may pass a day
  EXPECT_EQ(t.GetDay(), 4u);
  EXPECT_EQ(t.GetHour(), 1u);
  EXPECT_EQ(t.GetTotalHours(), 3u * 24 + 25);
  EXPECT_EQ(t.GetMinute(), 1u);
  EXPECT_EQ(t.GetSecond(), 1u);
  t.SetForever();
  // 2147472000 is 24855 * 86400, the last whole day that still fits a signed 32-bit count of
  // seconds.
  EXPECT_EQ(t.GetSeconds(), 2147472000u);
  EXPECT_EQ(t.GetSeconds(), static_cast<uint32_t>(ZelTime::kMaxDaySeconds));
}

// A sum may reach a full day and stays there: 0:10 + 23:50 is 24:00, not 0:00. A difference below
// zero gets a day added: 0:10 - 23:50 is -23:40 and reads 0:20. Microseconds carry and borrow a
// second on the way, so 1:00:00.000200 - 0.000500 gives 0:59:59.999700.
TEST(UiTimeValue, ArithmeticCarriesBorrowsAndWrapsRoundMidnight) {
  struct Case {
    UiTime a, b, sum, difference;
  } cases[] = {
      {Tod(0, 10), Tod(23, 50), Tod(24, 0), Tod(0, 20)},
      {Tod(1, 0, 0, 200), Tod(0, 0, 0, 500), Tod(1, 0, 0, 700), Tod(0, 59, 59, 999700)},
      {Tod(0, 0, 0, 999999), Tod(0, 0, 0, 2), Tod(0, 0, 1, 1), Tod(0, 0, 0, 999997)},
      // Below a day back: 0, not a wrap.
      {Tod(0, 0), Tod(24, 0), Tod(24, 0), Tod(0, 0)},
      {Tod(0, 0), Tod(23, 59, 59), Tod(23, 59, 59), Tod(0, 0, 1)},
  };
  for (const Case& c : cases) {
    UiTime sum = UiTime::Add(c.a, c.b), diff = UiTime::Subtract(c.a, c.b);
    EXPECT_TRUE(UiTime::Equal(sum, c.sum)) << sum.seconds << "." << sum.microseconds;
    EXPECT_TRUE(UiTime::Equal(diff, c.difference)) << diff.seconds << "." << diff.microseconds;
  }
  UiTime t = Tod(5, 0);
  // 5:00 - 6:00 is an hour below zero, so the in-place form wraps to 23:00 just as Subtract does.
  t.SubtractInPlace(Tod(6, 0));
  EXPECT_EQ(t.GetSeconds(), 23u * 3600);
}

// The seconds alone choose the direction, with 30 as the first that rounds up: 29 seconds and
// 999999 microseconds still go down. The microseconds end at 0 either way. The last row carries
// through minute, hour and day, from day 2 at 23:59:59 to day 3 at 0.
TEST(UiTimeValue, RoundToMinuteCarriesIntoHourAndDay) {
  struct Case {
    uint32_t day, second, us, wantDay, wantSecond;
  } cases[] = {
      {0, 10 * 3600 + 5 * 60 + 29, 999999, 0, 10 * 3600 + 5 * 60},
      {0, 10 * 3600 + 5 * 60 + 30, 0, 0, 10 * 3600 + 6 * 60},
      {0, 10 * 3600 + 59 * 60 + 45, 7, 0, 11 * 3600},
      {2, 23 * 3600 + 59 * 60 + 59, 0, 3, 0},
  };
  for (const Case& c : cases) {
    UiTime t;
    t.SetDaysSeconds(c.day, c.second);
    t.microseconds = c.us;
    t.RoundToMinute();
    EXPECT_EQ(t.GetDay(), c.wantDay);
    EXPECT_EQ(t.GetSecondOfDay(), c.wantSecond);
    EXPECT_EQ(t.microseconds, 0u);
  }
}

TEST(UiTimeValue, OrderIsUnsignedSecondsThenMicroseconds) {
  UiTime low = Tod(0, 0, 1, 5), high;
  // A signed comparison would read this as a negative number and sort it before low's 1 second.
  high.seconds = 0x80000000u;  // above any signed second count
  EXPECT_TRUE(UiTime::Less(low, high));
  EXPECT_TRUE(UiTime::Less(Tod(0, 0, 1, 4), low));
  EXPECT_TRUE(UiTime::LessOrEqual(low, low));
  EXPECT_TRUE(UiTime::GreaterEqual(high, low));
  EXPECT_FALSE(UiTime::Greater(low, low));
  EXPECT_TRUE(UiTime::NotEqual(low, high));
}

TEST(UiTimeValue, ZelTimeRoundTripKeepsMicroseconds) {
  UiTime t;
  // The value is in nanoseconds and UiTime stops at microseconds, so the last 789 ns are cut off
  // and come back as 000.
  t.FromZelTime(ZelTime(1234567890123456789LL));
  EXPECT_EQ(t.seconds, 1234567890u);
  EXPECT_EQ(t.microseconds, 123456u);
  EXPECT_EQ(t.ToZelTime().Value(), 1234567890123456000LL);
}

using UiTimeText = uitest::UiVolume;

TEST_F(UiTimeText, TimeOfDayForms) {
  std::string am = " " + Res(0x20054), pm = " " + Res(0x20055);
  // Asking for decimals shows the seconds even when the seconds flag is off. Decimals are cut, not
  // rounded, and stop at six: 9 gives the same text as 6. dropZero removes a zero hour, so 0:04:09
  // becomes 4:09, but leaves an hour of 12 alone. In the 12-hour form hour 0 reads 12.
  struct Case {
    UiTime t;
    bool h24, seconds;
    int32_t decimals;
    bool noSuffix, dropZero;
    std::string want;
  } cases[] = {
      {Tod(0, 5), false, false, 0, false, false, "12:05" + am},
      {Tod(12, 0), false, false, 0, false, false, "12:00" + pm},
      {Tod(13, 7), false, false, 0, false, false, "1:07" + pm},
      {Tod(13, 7), false, false, 0, true, false, "1:07"},
      {Tod(13, 7, 9), true, true, 0, false, false, "13:07:09"},
      {Tod(0, 4, 9), true, true, 0, false, true, "4:09"},
      {Tod(0, 4, 9), true, true, 0, false, false, "0:04:09"},
      {Tod(12, 0, 0, 123456), true, false, 3, false, true, "12:00:00.123"},
      {Tod(12, 0, 0, 123456), true, false, 1, false, false, "12:00:00.1"},
      {Tod(12, 0, 0, 5), true, false, 6, false, false, "12:00:00.000005"},
      {Tod(12, 0, 0, 5), true, false, 9, false, false, "12:00:00.000005"},
      {Tod(23, 0, 0, 5), false, false, 2, false, false, "11:00:00.00" + pm},
  };
  for (const Case& c : cases) {
    ref<ZelString> s;
    FormatTimeOfDay(&s, c.t, pool, c.h24, c.seconds, c.decimals, c.noSuffix, c.dropZero);
    EXPECT_EQ(Str(s), c.want);
  }
}

TEST_F(UiTimeText, ElapsedAndDurationsInWords) {
  ref<ZelString> s;
  // Elapsed time doesn't wrap at a day, so 26 hours stay 26. With both flags off just the minutes
  // remain, still with their colon.
  UiTime t = Tod(26, 3, 4);
  FormatElapsedTime(&s, t, pool, true, true);
  EXPECT_EQ(Str(s), "26:03:04");
  FormatElapsedTime(&s, t, pool, false, false);
  EXPECT_EQ(Str(s), ":03");

  // Seconds give way to hours, so 1:00:20 is "1 hour", but they do appear beside days when there
  // are no hours or minutes. With the days flag off a whole day is dropped, not turned into 24
  // hours. Rounding goes to the nearest hour and carries: 2:30 gives 3 hours, 23:45 gives 1 day. A
  // zero duration gives an empty text.
  struct Case {
    uint32_t day, second, us;
    bool days, micro, round;
    const char* want;
  } cases[] = {
      {0, 90 * 60, 0, false, false, false, "1 hour, 30 minutes"},
      {0, 45, 0, false, false, false, "45 seconds"},
      {0, 1, 0, false, false, false, "1 second"},
      {0, 3600 + 20, 0, false, false, false, "1 hour"},
      {2, 3 * 60, 0, true, false, false, "2 days, 3 minutes"},
      {0, 2 * 3600 + 30 * 60, 0, false, false, true, "3 hours"},
      {2, 20, 0, true, false, false, "2 days, 20 seconds"},
      {1, 3600, 0, false, false, false, "1 hour"},
      {0, 23 * 3600 + 45 * 60, 0, true, false, true, "1 day"},
      {0, 7, 5, false, true, false, "7.000005 seconds"},
      {0, 0, 0, true, true, false, ""},
  };
  for (const Case& c : cases) {
    UiTime d;
    d.SetDaysSeconds(c.day, c.second);
    d.microseconds = c.us;
    FormatDuration(&s, d, pool, c.days, c.micro, c.round);
    EXPECT_EQ(Str(s), c.want);
  }
}

TEST_F(UiTimeText, DatesFollowTheStandard) {
  UiTime t;
  t.SetDaysSeconds(11386, 3600);  // Monday 5 March 2001
  // With Sunday as weekday 0, Monday is 1, so its short name has the id 0x50011 + 1; the weekday
  // lists below use the same numbering.
  std::string sunShort = Res(0x50012), sunLong = Res(0x80012), march = Res(0x90013);
  struct Case {
    int32_t standard;
    std::string numeric, numeric2, named, longDate, longNoYear, dateNumeric, dateNumericFirst;
  } cases[] = {
      {0, "3/5", "03/05", march + " 5", sunShort + ", " + march + " 5, 2001", sunLong + ", " + march + " 5",
       "3/5/2001", "2001/3/5"},
      {1, "5/3", "05/03", "5 " + march, sunShort + " 5 " + march + " 2001", sunLong + " 5 " + march, "5/3/2001",
       "2001/5/3"},
      {2, "3/5", "03/05", march + " 5", sunShort + ", " + march + " 5, 2001", sunLong + ", " + march + " 5",
       "3/5/2001", "2001/3/5"},
  };
  for (const Case& c : cases) {
    // The standard outlives the loop pass, so it is set before each row is formatted and put back
    // to 0 before the span below.
    Standard(c.standard);
    ref<ZelString> s;
    FormatDate(&s, t, pool, true, false);
    EXPECT_EQ(Str(s), c.numeric);
    FormatDate(&s, t, pool, true, true);
    EXPECT_EQ(Str(s), c.numeric2);
    FormatDate(&s, t, pool, false, false);
    EXPECT_EQ(Str(s), c.named);
    FormatDateLong(&s, t, pool, true, false);
    EXPECT_EQ(Str(s), c.longDate);
    FormatDateLong(&s, t, pool, false, true);
    EXPECT_EQ(Str(s), c.longNoYear);
    FormatDateNumeric(&s, t, pool, true, false, true);
    EXPECT_EQ(Str(s), c.dateNumeric);
    FormatDateNumeric(&s, t, pool, true, false, false);
    EXPECT_EQ(Str(s), c.dateNumericFirst);
    GetWeekdayName(&s, t, pool, true);
    EXPECT_EQ(Str(s), sunLong);
  }
  // A span since 1970: 32 days and 1 year read as 1/1 (month stays 0-based).
  Standard(0);
  // 397 days after the start of 1970 is 1 February 1971: month index 1, day 1 and 1 year since
  // 1970, hence "1/1/1".
  UiTime span;
  span.SetDaysSeconds(365 + 32, 0);
  ref<ZelString> s;
  FormatDateNumeric(&s, span, pool, true, true, true);
  EXPECT_EQ(Str(s), "1/1/1");
}

TEST_F(UiTimeText, WeekdayLists) {
  std::string prefix = Res(0x5001B);
  // Bit 0 is the day named by 0x50011 and bit 6 the one named by 0x50017. 0x3E sets bits 1 to 5,
  // which have a text of their own, as all seven days do. In 0x1C2 the low byte is 0xC2; its bit 7
  // names no day, so bits 1 and 6 remain. The short form joins names with a comma and a space, the
  // long form with a comma alone.
  struct Case {
    uint32_t mask;
    bool shortForm;
    std::string want;
  } cases[] = {
      {0, true, ""},
      {0x100, true, ""},  // only the low byte counts
      {0x7F, true, Res(0x5001D)},
      {0x7F, false, Res(0x80019)},
      {0x3E, true, prefix + Res(0x5001A)},
      {0x3E, false, prefix + Res(0x80018)},
      {0x41, true, prefix + Res(0x50011) + ", " + Res(0x50017)},
      {0x41, false, prefix + Res(0x80011) + "," + Res(0x80017)},
      {0x1C2, true, prefix + Res(0x50012) + ", " + Res(0x50017)},
  };
  for (const Case& c : cases) {
    ref<ZelString> s;
    FormatWeekdays(&s, pool, c.mask, c.shortForm);
    EXPECT_EQ(Str(s), c.want) << std::hex << c.mask;
  }
}

TEST_F(UiTimeText, LocalTimeAddsTheZoneAndItsDaylightHour) {
  DbSetCachedTimeZoneOffset(-5 * 3600);
  DbSetCachedDaylightSaving(0);
  UiTime t;
  t.SetDaysSeconds(11386, 12 * 3600);  // March: no daylight time
  t.ToLocal();
  EXPECT_EQ(t.GetSecondOfDay(), 7u * 3600);
  t.ToGmt();
  EXPECT_EQ(t.GetSecondOfDay(), 12u * 3600);
  DbSetCachedDaylightSaving(1);
  UiTime july;
  // Day 11500 is 27 June 2001, inside daylight time. The offset is then -5 + 1 = -4 hours, so
  // 12:00 reads 8:00, and ToGmt has to take the same hour off again.
  july.SetDaysSeconds(11500, 12 * 3600);
  july.ToLocal();
  EXPECT_EQ(july.GetSecondOfDay(), 8u * 3600);
  july.ToGmt();
  EXPECT_EQ(july.GetSecondOfDay(), 12u * 3600);
  // Both values are process-wide, so they go back to zero here and later tests start without a
  // zone.
  DbSetCachedTimeZoneOffset(0);
  DbSetCachedDaylightSaving(0);
}

}  // namespace

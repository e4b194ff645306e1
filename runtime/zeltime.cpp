#include "runtime/zeltime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/rtc.h"
#include "runtime/zelstring.h"

namespace {

constexpr int64_t kNsPerSec = ZelTime::kNsPerSec;
constexpr int64_t kMaxDayNs = static_cast<int64_t>(ZelTime::kMaxDaySeconds) * kNsPerSec;

// Picoseconds per time-base tick; inherited by forked thread processes.
int64_t gTimeBaseFactor = 0;

const char* TimestampPath(std::string* hold) {
  *hold = KeluPath("/var/timestamp");
  return hold->c_str();
}

// Broken-down UTC time of whole seconds (proleptic Gregorian, any sign).
void UtcCalendar(int64_t seconds, struct tm* out) {
  time_t t = static_cast<time_t>(seconds);
  if (!gmtime_r(&t, out)) *out = tm();
}

bool IsLeap(int32_t year) { return year % 4 == 0 && year != 1970 && year != 1971; }

int32_t MonthLength(int32_t month, int32_t year) {
  static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && IsLeap(year) ? 29 : kDays[month];
}

uint8_t ShiftMask(uint8_t mask, int32_t dayDiff) {
  uint8_t days = mask & 0x7f;
  if (days == 0 || days == 0x7f || dayDiff == 0) return mask;
  uint8_t high = mask & 0x80;
  if (dayDiff == 1) return high | static_cast<uint8_t>(((days << 1) | (days >> 6)) & 0x7f);
  if (dayDiff == -1) return high | static_cast<uint8_t>(((days >> 1) | (days << 6)) & 0x7f);
  return 0;
}

int32_t DayNumber(const ZelTime& t) {
  int32_t day, sec;
  t.ToDaySeconds(&day, &sec);
  return day;
}

ref<ZelString> MakeString(ZelMempool* pool, const char* text) {
  ref<ZelString> s;
  ZelString::Create(&s, pool, text);
  return s;
}

}  // namespace

// ---- storage ----

void ZelTime::Store(uint8_t out[8]) const {
  uint64_t v = static_cast<uint64_t>(valueM);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

ZelTime ZelTime::Load(const uint8_t in[8]) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | in[i];
  return ZelTime(static_cast<int64_t>(v));
}

// ---- conversions ----

void ZelTime::FromSecondsNs(int32_t seconds, int32_t nanoseconds) {
  valueM = static_cast<int64_t>(seconds) * kNsPerSec + nanoseconds;
}

void ZelTime::ToSecondsNs(int32_t* seconds, int32_t* nanoseconds) const {
  *seconds = static_cast<int32_t>(valueM / kNsPerSec);
  *nanoseconds = static_cast<int32_t>(valueM % kNsPerSec);
}

void ZelTime::FromSecondsUs(int32_t seconds, int32_t microseconds) {
  valueM = static_cast<int64_t>(seconds) * kNsPerSec + static_cast<int64_t>(microseconds) * 1000;
}

void ZelTime::ToSecondsUs(int32_t* seconds, int32_t* microseconds) const {
  *seconds = static_cast<int32_t>(valueM / kNsPerSec);
  *microseconds = static_cast<int32_t>((valueM % kNsPerSec) / 1000);
}

void ZelTime::FromDaySeconds(int32_t day, int32_t seconds) {
  // Clamp in seconds first so a huge day number cannot overflow the product.
  int64_t s = static_cast<int64_t>(day) * 86400 + seconds;
  if (s < 0) s = 0;
  if (s > kMaxDaySeconds) s = kMaxDaySeconds;
  valueM = s * kNsPerSec;
}

void ZelTime::ToDaySeconds(int32_t* day, int32_t* seconds) const {
  int64_t s = valueM / kNsPerSec;
  *day = static_cast<int32_t>(s / 86400);
  *seconds = static_cast<int32_t>(s % 86400);
}

int32_t ZelTime::ToTicks() const { return static_cast<int32_t>(valueM / kNsPerTick); }

void ZelTime::ToCalendar(int32_t* second, int32_t* minute, int32_t* hour, int32_t* month,
                         int32_t* weekday, int32_t* mday, int32_t* year) const {
  struct tm tm;
  UtcCalendar(valueM / kNsPerSec, &tm);
  *second = tm.tm_sec;
  *minute = tm.tm_min;
  *hour = tm.tm_hour;
  *month = tm.tm_mon;
  *weekday = tm.tm_wday;
  *mday = tm.tm_mday;
  *year = tm.tm_year + 1900;
}

void ZelTime::FromCalendar(int32_t hour, int32_t minute, int32_t month, int32_t mday,
                           int32_t year) {
  if (year > 2030) year = 2030;
  struct tm tm = {};
  tm.tm_sec = 0;
  tm.tm_min = minute;
  tm.tm_hour = hour;
  tm.tm_mday = mday;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  tm.tm_isdst = -1;
  valueM = static_cast<int64_t>(mktime(&tm)) * kNsPerSec;
}

int32_t ZelTime::Clamp() {
  if (valueM < 0) {
    valueM = 0;
    return 1;
  }
  if (valueM > kMaxDayNs) {
    valueM = kMaxDayNs;
    return 1;
  }
  return 0;
}

int32_t ZelTime::IsDue(const ZelTime& interval) const {
  ZelTime now;
  now.Now();
  return (now >= *this + interval || now < *this) ? 1 : 0;
}

ZelTime ZelTime::DstOffset() const {
  struct tm tm;
  UtcCalendar(valueM / kNsPerSec, &tm);
  const int32_t day = tm.tm_mday, wday = tm.tm_wday;
  bool dst = false;
  switch (tm.tm_mon) {
    case 4: case 5: case 6: case 7: case 8:
      dst = true;
      break;
    case 3:  // April: from the first Sunday, 02:00
      if (day >= 8)
        dst = true;
      else if (wday != 0)
        dst = day > wday;
      else
        dst = tm.tm_hour >= 2;
      break;
    case 9:  // October: until the last Sunday, 01:00
      if (day < 25)
        dst = true;
      else if (wday != 0)
        dst = day - wday < 25;
      else
        dst = tm.tm_hour < 1;
      break;
    default:
      break;
  }
  return ZelTime(dst ? 3600 * kNsPerSec : 0);
}

void ZelTime::AddSeconds(ZelTime* result, const ZelTime& time, int32_t seconds, int32_t applyDst) {
  ZelTime r = time + ZelTime(static_cast<int64_t>(seconds) * kNsPerSec);
  if (applyDst) r += r.DstOffset();
  *result = r;
}

void ZelTime::SubtractSeconds(ZelTime* result, const ZelTime& time, int32_t seconds,
                              int32_t applyDst) {
  ZelTime r = time;
  if (applyDst) r -= time.DstOffset();
  r -= ZelTime(static_cast<int64_t>(seconds) * kNsPerSec);
  *result = r;
}

uint8_t ZelShiftDayMaskBack(uint8_t mask, const ZelTime& time, int32_t seconds, int32_t applyDst) {
  ZelTime after;
  ZelTime::SubtractSeconds(&after, time, seconds, applyDst);
  return ShiftMask(mask, DayNumber(after) - DayNumber(time));
}

uint8_t ZelShiftDayMaskForward(uint8_t mask, const ZelTime& time, int32_t seconds,
                               int32_t applyDst) {
  ZelTime after;
  ZelTime::AddSeconds(&after, time, seconds, applyDst);
  return ShiftMask(mask, DayNumber(after) - DayNumber(time));
}

// ---- calendar with the system's own leap rule ----

void ZelSecondsToCalendar(uint32_t seconds, ZelCalendar* cal) {
  uint32_t days = seconds / 86400;
  uint32_t rem = seconds % 86400;
  cal->hour = static_cast<int32_t>(rem / 3600);
  cal->min = static_cast<int32_t>(rem % 3600 / 60);
  cal->sec = static_cast<int32_t>(rem % 60);
  cal->wday = static_cast<int32_t>((days + 4) % 7);
  int32_t year = 1970;
  for (;;) {
    uint32_t len = IsLeap(year) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++year;
  }
  cal->yday = static_cast<int32_t>(days);
  int32_t month = 0;
  while (days >= static_cast<uint32_t>(MonthLength(month, year))) {
    days -= MonthLength(month, year);
    ++month;
  }
  cal->mon = month;
  cal->mday = static_cast<int32_t>(days);
  cal->year = year - 1900;
}

int32_t ZelCalendarToSeconds(const ZelCalendar* cal, uint32_t* seconds) {
  if (cal->year < 90 || cal->year > 189 || cal->mon < 0 || cal->mon > 11 || cal->hour < 0 ||
      cal->hour > 23 || cal->min < 0 || cal->min > 59 || cal->sec < 0 || cal->sec > 59)
    return 0;
  const int32_t year = cal->year + 1900;
  if (cal->mday < 0 || cal->mday >= MonthLength(cal->mon, year)) return 0;
  uint32_t days = 0;
  for (int32_t y = 1970; y < year; ++y) days += IsLeap(y) ? 366 : 365;
  for (int32_t m = 0; m < cal->mon; ++m) days += MonthLength(m, year);
  days += cal->mday;
  *seconds = days * 86400u + cal->hour * 3600u + cal->min * 60u + cal->sec;
  return 1;
}

// ---- clocks ----

int32_t ZelTime::Now(int32_t fromRtc, ZelCalendar* calendar) {
  if (!fromRtc) {
    int64_t ns = KeluClockNow();
    FromSecondsUs(static_cast<int32_t>(ns / kNsPerSec),
                  static_cast<int32_t>((ns % kNsPerSec) / 1000));
    return 1;
  }
  ZelCalendar local = {};
  ZelCalendar* cal = calendar ? calendar : &local;
  uint32_t seconds;
  if (ZelRtcGet(cal) != kZelOk || !ZelCalendarToSeconds(cal, &seconds)) return 0;
  valueM = static_cast<int64_t>(seconds) * kNsPerSec;
  return 1;
}

void ZelTime::SetNow() { Now(0, nullptr); }

int32_t ZelTime::SetSystemTime(int32_t alsoRtc) const {
  // settimeofday takes seconds and microseconds.
  int32_t seconds, microseconds;
  ToSecondsUs(&seconds, &microseconds);
  if (!KeluClockSetWall(static_cast<int64_t>(seconds) * kNsPerSec +
                        static_cast<int64_t>(microseconds) * 1000))
    return 0;
  if (alsoRtc) {
    ZelCalendar cal;
    ZelSecondsToCalendar(static_cast<uint32_t>(seconds), &cal);
    if (ZelRtcSet(&cal) != kZelOk) return 0;
  }
  return 1;
}

int32_t ZelTime::Slew(const ZelTime& interval) {
  // adjtime takes seconds and microseconds.
  int32_t seconds, microseconds;
  interval.ToSecondsUs(&seconds, &microseconds);
  return KeluClockSlew(static_cast<int64_t>(seconds) * kNsPerSec +
                       static_cast<int64_t>(microseconds) * 1000)
             ? 1
             : 0;
}

void ZelTime::Warp() {
  ZelLog(0, priinfo, "ZelTime::Warp", "warping!");
  std::string hold;
  unlink(TimestampPath(&hold));
}

void ZelTime::Unwarp() {
  ZelLog(0, priinfo, "ZelTime::Unwarp", "unwarping!");
  std::string hold;
  const char* path = TimestampPath(&hold);
  struct stat st;
  if (lstat(path, &st) != 0) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) {
      ZelLog(0, prierr, "ZelTime::Unwarp", "Unable to create timestamp file");
      return;
    }
    if (fd >= 0 && close(fd) != 0) {
      ZelLog(0, prierr, "ZelTime::Unwarp", "Unable to close timestamp file");
      return;
    }
  }
  // "Now" is the box's clock, which is not the host's.
  int64_t now = KeluClockNow();
  struct timespec times[2];
  times[0].tv_sec = static_cast<time_t>(now / kNsPerSec);
  times[0].tv_nsec = static_cast<long>(now % kNsPerSec);
  if (times[0].tv_nsec < 0) {
    times[0].tv_nsec += kNsPerSec;
    times[0].tv_sec -= 1;
  }
  times[1] = times[0];
  if (utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) != 0)
    ZelLog(0, prierr, "ZelTime::Unwarp", "Unable to update timestamp file");
}

int32_t ZelTimeIsWarped() {
  std::string hold;
  struct stat st;
  return lstat(TimestampPath(&hold), &st) != 0 ? 1 : 0;
}

ZelStatus ZelTrustedTime(ZelTime* out) {
  std::string hold;
  struct stat st;
  if (lstat(TimestampPath(&hold), &st) != 0) {
    *out = ZelTime(0);
    return errZelNoTrustedTime;
  }
  *out = ZelTime(static_cast<int64_t>(st.st_mtim.tv_sec) * kNsPerSec);
  return kZelOk;
}

// ---- time base ----

uint64_t ZelReadTimeBase() { return KeluReadTimeBase(); }

void ZelCalibrateTimeBase() {
  // The host's time base is nanoseconds by definition: nothing to measure.
  if (gTimeBaseFactor == 0) gTimeBaseFactor = kKeluTimeBasePsPerTick;
}

int64_t ZelTimeBaseFactor() { return gTimeBaseFactor; }

ZelTime ZelTimeBaseInterval(uint64_t ticks) {
  ZelCalibrateTimeBase();
  __int128 ps = static_cast<__int128>(static_cast<int64_t>(ticks)) * gTimeBaseFactor;
  return ZelTime(static_cast<int64_t>(ps / 1000));
}

int64_t ZelTimeBaseSeconds(uint64_t ticks) {
  ZelCalibrateTimeBase();
  __int128 ps = static_cast<__int128>(static_cast<int64_t>(ticks)) * gTimeBaseFactor;
  return static_cast<int64_t>(ps / 1000000000000LL);
}

ZelTime ElapsedTimeSince(uint64_t stamp) { return ZelTimeBaseInterval(ZelReadTimeBase() - stamp); }

void ZelElapsedSecondsUs(uint64_t stamp, int32_t* seconds, int32_t* microseconds) {
  ElapsedTimeSince(stamp).ToSecondsUs(seconds, microseconds);
}

void ZelSleepTicks(int32_t n) {
  if (n <= 0) return;
  int64_t us = static_cast<int64_t>(n) * 16666;
  struct timespec req = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  struct timespec rem;
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

// ---- texts ----

int ZelTime::FormatText(char* buf, size_t size) const {
  int32_t sec, min, hour, mon, wday, mday, year;
  ToCalendar(&sec, &min, &hour, &mon, &wday, &mday, &year);
  return snprintf(buf, size, "%d/%d %d %02d:%02d.%02d", mon + 1, mday, year, hour, min, sec);
}

int ZelTime::FormatMsText(char* buf, size_t size) const {
  int32_t sec, min, hour, mon, wday, mday, year;
  ToCalendar(&sec, &min, &hour, &mon, &wday, &mday, &year);
  int32_t ms = static_cast<int32_t>((valueM % kNsPerSec) / 1000000);
  return snprintf(buf, size, "%02d/%02d/%04d %02d:%02d:%02d:%03d", mon + 1, mday, year, hour, min,
                  sec, ms);
}

int ZelTime::FormatDhmsText(char* buf, size_t size) const {
  int64_t s = valueM / kNsPerSec;
  return snprintf(buf, size, "%dd %dh %dm %ds", static_cast<int32_t>(s / 86400),
                  static_cast<int32_t>(s % 86400 / 3600), static_cast<int32_t>(s % 3600 / 60),
                  static_cast<int32_t>(s % 60));
}

int ZelTime::FormatIntervalText(char* buf, size_t size) const {
  // Printed as "%ld" on the board: 32-bit values.
  const int64_t t = valueM;
  const int64_t s = t / kNsPerSec;
  if (t < 1000000) return snprintf(buf, size, "%d usec", static_cast<int32_t>(t / 1000));
  if (t < kNsPerSec) return snprintf(buf, size, "%d msec", static_cast<int32_t>(t / 1000000));
  if (s < 60) return snprintf(buf, size, "%d sec", static_cast<int32_t>(s));
  if (s < 3600)
    return snprintf(buf, size, "%d min %d sec", static_cast<int32_t>(s / 60),
                    static_cast<int32_t>(s % 60));
  if (s < 86400)
    return snprintf(buf, size, "%d h %d min", static_cast<int32_t>(s / 3600),
                    static_cast<int32_t>(s / 60 % 60));
  return snprintf(buf, size, "%d days %d h", static_cast<int32_t>(s / 86400),
                  static_cast<int32_t>(s / 3600 % 24));
}

void ZelTime::Format(ref<ZelString>* out, ZelMempool* pool) const {
  char buf[96];
  FormatText(buf, sizeof buf);
  *out = MakeString(pool, buf);
}

void ZelTime::FormatMs(ref<ZelString>* out, ZelMempool* pool) const {
  char buf[96];
  FormatMsText(buf, sizeof buf);
  *out = MakeString(pool, buf);
}

void ZelTime::FormatDhms(ref<ZelString>* out, ZelMempool* pool) const {
  char buf[96];
  FormatDhmsText(buf, sizeof buf);
  *out = MakeString(pool, buf);
}

void ZelTime::FormatInterval(ref<ZelString>* out, ZelMempool* pool) const {
  char buf[96];
  FormatIntervalText(buf, sizeof buf);
  *out = MakeString(pool, buf);
}

const char* ZelTime::FormatDaySeconds() const {
  static char buf[64];
  int32_t day, sec;
  ToDaySeconds(&day, &sec);
  snprintf(buf, sizeof buf, "%d %d", day, sec);
  return buf;
}

const char* DebugStringAsInterval(const ZelTime& interval) {
  static char buf[64];
  const int64_t t = interval.Value();
  const int64_t s = t / ZelTime::kNsPerSec;
  int n = snprintf(buf, sizeof buf, "%d:%02d:%02d.%03d", static_cast<int32_t>(s / 3600),
                   static_cast<int32_t>(s / 60 % 60), static_cast<int32_t>(s % 60),
                   static_cast<int32_t>(t % ZelTime::kNsPerSec / 1000000));
  ZelRtAssert(n >= 0 && n < 64, "DebugStringAsInterval");
  return buf;
}

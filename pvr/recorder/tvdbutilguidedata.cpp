// How much guide data the box still holds: whether it is current, the days
// it still covers, and the satellite guide's coverage report while it is
// being acquired.
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbindexreader.h"
#include "events/evtevent.h"
#include "pvr/recorder/tvdbutil.h"

namespace {

// The satellite guide's coverage report: type 57, sub-code 4.
constexpr uint32_t kCoverageReport = 0x40039;
constexpr int64_t kDaySeconds = 86400;

int64_t Seconds(const ZelTime& t) { return t.Value() / ZelTime::kNsPerSec; }

// Bytes 00 02 00 5A are day 2, minute 90: 172800 + 5400 = 178200 seconds.
int64_t ReportSeconds(const uint8_t* p) {
  int64_t day = (p[0] << 8) | p[1], minutes = (p[2] << 8) | p[3];
  return day * kDaySeconds + minutes * 60;
}

}  // namespace

void ComputeGuideProgress(const uint8_t times[12], const ZelTime& now, int32_t* moreThanHalf, uint32_t* percent,
                          ZelTime* time) {
  int64_t nowSeconds = Seconds(now);
  int64_t second = ReportSeconds(times + 4), third = ReportSeconds(times + 8);
  // Raising both times to now keeps the differences from going negative, which the unsigned
  // division would turn into huge values. With the second 6000 seconds ahead and the third 3600,
  // the result is 60 percent and more than half; exactly 50 is not.
  if (second < nowSeconds) second = nowSeconds;
  if (third < nowSeconds) third = nowSeconds;
  *percent = second != nowSeconds ? static_cast<uint32_t>(third - nowSeconds) * 100u /
                                        static_cast<uint32_t>(second - nowSeconds)
                                  : 0;
  *moreThanHalf = *percent > 50;
  *time = third == nowSeconds ? now : ZelTime(third * ZelTime::kNsPerSec);
}

int32_t TvDbUtil::RefreshGenreIndex(ZelMempool* pool) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbIndexReader> index;
  if (manager) manager->GetGenreIndex(&index);
  if (!index) return 0;
  uint32_t count = 0;
  // The count itself is dropped; the call serves to make the reader open its index and report an
  // error.
  return DbRetryJob(pool, [&] { return index->Count(&count); }) == kZelOk ? 1 : 0;
}

int32_t TvDbUtil::GuideDaysLeftAt(int32_t lastDay, const ZelTime& localNow, int32_t* daysLeft) {
  *daysLeft = 0;
  // With lastDay 10 the end is 12 x 86400 - 1 = 1036799, the last second of day 11. The cast
  // widens before the addition, so a large day cannot overflow.
  int64_t end = (static_cast<int64_t>(lastDay) + 2) * kDaySeconds - 1;
  int64_t now = Seconds(localNow);
  if (end < now) return 0;
  // For that end, midnight starting day 9 (777600) leaves 259199 seconds: 2 whole days, so
  // daysLeft is 1 and the answer 1. A day later 172799 remain: 1 whole day, daysLeft 0, answer 0.
  int64_t whole = (end - now) / kDaySeconds;
  // Less than a whole day left counts as none, not as one owed.
  *daysLeft = whole >= 1 ? static_cast<int32_t>(whole - 1) : 0;
  return whole >= 2;
}

int32_t TvDbUtil::GetGuideDataStatus(int32_t flag, ZelMempool* pool, const EvtEvent* record, int32_t* first,
                                     int32_t* second, int32_t* refreshed, int32_t* daysLeft) {
  *first = 1;
  *second = 0;
  *daysLeft = 0;
  *refreshed = RefreshGenreIndex(pool);
  // One reading of the clock serves both the coverage report and the days left.
  ZelTime now;
  now.SetNow();
  if (flag && record && record->Word(0) == kCoverageReport) {
    uint32_t percent = 0;
    ZelTime until;
    ComputeGuideProgress(record->Bytes() + 4, now, first, &percent, &until);
    *second = static_cast<int32_t>(percent);
  }
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbStationDayStatistics> statistics;
  if (manager) manager->GetStationDayStatistics(&statistics);
  // From here on a return of 0 concerns the guide data alone; first, second and refreshed already
  // hold their values.
  if (!statistics) return 0;
  int32_t found = 0, firstDay = 0, lastDay = 0;
  statistics->GetBounds(&found, &firstDay, &lastDay);
  if (!found || (!flag && !FSetupCompleteBit2(1))) return 0;
  ZelTime localNow;
  // The last day is compared in local time, so zone offset and daylight saving are added to now
  // first.
  ZelTime::AddSeconds(&localNow, now, GetTimeZoneOffset(1), FDaylightSavings(1));
  return GuideDaysLeftAt(lastDay, localNow, daysLeft);
}

int32_t TvDbUtil::GetGuideDaysLeft(int32_t flag, ZelMempool* pool, int32_t* daysLeft) {
  int32_t first = 0, second = 0, refreshed = 0;
  // The null record keeps the coverage report out, but the genre index is still refreshed on each
  // call.
  return GetGuideDataStatus(flag, pool, nullptr, &first, &second, &refreshed, daysLeft);
}

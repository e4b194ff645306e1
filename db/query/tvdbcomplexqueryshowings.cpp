// Theme showings: keyword or genre search, then the time window.
#include "db/query/tvdbcomplexqueryshowings.h"

#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbidlist.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/query/keywordquery.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "runtime/zelarray.h"

// Turns a theme into a list of showing references. The constructor copies the theme's type and
// daily window, so later changes to those in the theme are not seen; if the start, duration or
// days are unset, the window stays off. GetShowings then branches on the type: genre themes get
// showings straight from the query, others get programs whose showings are looked up one by one.
// Both paths pass each showing through FInWindow.
TvDbComplexQueryShowings::TvDbComplexQueryShowings(ZelMempool* pool, const DbTheme* theme)
    : ZelCore(kOwnerDatabase),
      pQueryM(new (pool) KeywordQuery(pool, theme)),
      windowM(0),
      windowStartM(0),
      windowLengthM(0),
      dayMaskM(0),
      themeTypeM(theme->GetThemeType()) {
  if (!theme->HasStartTimeLocal() || !theme->HasDayOfWeekLocal() || !theme->HasDuration()) return;
  windowM = 1;
  windowStartM = theme->GetStartTimeLocal();
  windowLengthM = theme->GetDuration();
  for (int32_t i = 0; i < theme->GetDayOfWeekLocalCount(); i++) {
    // The mask leaves 0 to 63, and values from 32 up are dropped because shifting a 32-bit word
    // that far is undefined. Day 1 sets bit 1; -1 becomes 63 and is ignored.
    uint32_t day = static_cast<uint32_t>(theme->GetDayOfWeekLocal(i)) & 0x3f;
    if (day < 32) dayMaskM |= 1u << day;
  }
}

TvDbComplexQueryShowings::~TvDbComplexQueryShowings() = default;

int32_t TvDbComplexQueryShowings::FInWindow(const DbShowing* showing) const {
  if (!windowM) return 1;
  int32_t offset = GetTimeZoneOffset(1);
  int32_t dst = FDaylightSavings(1);
  ZelTime local(int64_t{windowStartM} * ZelTime::kNsPerSec);
  ZelTime utc;
  ZelTime::SubtractSeconds(&utc, local, offset, dst);
  int64_t start = utc.Value() / ZelTime::kNsPerSec;
  int64_t end = start + windowLengthM;
  // The window may run past either midnight once in universal time; the
  // showing's time of day is tried on the neighbouring days as well.
  bool overlaps = false;
  // With an offset of -18000 and no daylight saving, a 20:00 window starts at 72000 + 18000 =
  // 90000. A showing at 01:00 universal time, 3600, meets it only when shifted by 86400.
  for (int64_t shift = -86400; shift <= 86400 && !overlaps; shift += 86400) {
    int64_t showStart = showing->GetTime() + shift;
    int64_t showEnd = showStart + showing->GetDuration();
    overlaps = showEnd >= start && showStart < end;
  }
  if (!overlaps) return 0;
  // The weekday is that of the showing's local start, so one that begins late on Sunday and runs
  // into a Monday window counts as Sunday.
  ZelTime at;
  at.FromDaySeconds(showing->GetDate(), showing->GetTime());
  ZelTime there;
  ZelTime::AddSeconds(&there, at, offset, dst);
  int32_t second, minute, hour, month, weekday, mday, year;
  there.ToCalendar(&second, &minute, &hour, &month, &weekday, &mday, &year);
  return (dayMaskM >> weekday & 1) != 0;
}

ZelStatus TvDbComplexQueryShowings::GetShowings(DbIdList* out, const ZelTime& time, int32_t byEnd) {
  out->Clear();
  if (themeTypeM == kGenreThemeType) return AppendGenreShowings(out, time, byEnd);
  return AppendProgramShowings(out, time, byEnd);
}

ZelStatus TvDbComplexQueryShowings::AppendGenreShowings(DbIdList* out, const ZelTime& time, int32_t byEnd) {
  ZelCoreArray showings(Pool(), kOwnerDatabase);
  if (ZelStatus status = pQueryM->GetGenreShowings(&showings)) return status;
  for (int32_t i = 0; i < showings.Count(); i++) {
    auto* showing = static_cast<DbShowing*>(showings.Get(i).get());
    if (!FInWindow(showing)) continue;
    // The genre listing is not given the time, so it is tested here.
    if (DbFShowingEndsAfter(showing, time, byEnd)) out->Append(showing->GetObjectRef());
  }
  return kZelOk;
}

ZelStatus TvDbComplexQueryShowings::AppendProgramShowings(DbIdList* out, const ZelTime& time, int32_t byEnd) {
  DbIdList programs(Pool());
  if (ZelStatus status = pQueryM->Search(&programs)) return status;
  // The total is checked in both loops: the inner one stops partway through a program, the outer
  // one saves further lookups.
  for (int32_t p = 0; p < programs.Count() && out->Count() < kMaxShowings; p++) {
    ZelCoreArray showings(Pool(), kOwnerDatabase);
    ZelStatus status =
        DbFindGuideShowingsOfProgram(programs.GetAt(p), time, byEnd, kMaxShowingsPerProgram, &showings);
    if (status) return status;
    for (int32_t i = 0; i < showings.Count() && out->Count() < kMaxShowings; i++) {
      auto* showing = static_cast<DbShowing*>(showings.Get(i).get());
      if (FInWindow(showing)) out->Append(showing->GetObjectRef());
    }
  }
  return kZelOk;
}

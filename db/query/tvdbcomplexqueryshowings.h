#pragma once
// A theme's upcoming showings: its keyword search (or, for genre themes,
// the genre listing) narrowed to the theme's daily time window on the days
// it names. The scheduler's theme passes run it inside their database jobs.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbIdList;
class DbShowing;
class DbTheme;
class KeywordQuery;
class ZelMempool;

class TvDbComplexQueryShowings : public ZelCore {
 public:
  static constexpr int32_t kGenreThemeType = 5;
  static constexpr int32_t kMaxShowingsPerProgram = 100;
  static constexpr int32_t kMaxShowings = 1024;

  // Make with operator new (size, pool). The window is on only when the
  // theme sets a start, a duration and at least one day.
  TvDbComplexQueryShowings(ZelMempool* pool, const DbTheme* theme);
  ~TvDbComplexQueryShowings() override;

  // Empties out and fills it with up to 1024 showing references ending
  // (byEnd) or starting after time. REQUIRES: a current database job.
  ZelStatus GetShowings(DbIdList* out, const ZelTime& time, int32_t byEnd);
  // 1 when the window is off, or the showing lies in it on one of its days.
  int32_t FInWindow(const DbShowing* showing) const;

  KeywordQuery* GetKeywordQuery() const { return pQueryM.get(); }

  // Fields in order.
  ref<KeywordQuery> pQueryM;
  int32_t windowM;
  int32_t windowStartM;   // seconds after local midnight
  int32_t windowLengthM;  // seconds
  uint32_t dayMaskM;      // bit w: weekday w, 0 = Sunday
  int32_t themeTypeM;

 private:
  ZelStatus AppendGenreShowings(DbIdList* out, const ZelTime& time, int32_t byEnd);
  ZelStatus AppendProgramShowings(DbIdList* out, const ZelTime& time, int32_t byEnd);
};

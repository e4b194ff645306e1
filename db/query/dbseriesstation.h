#pragma once
// Pages of (series, station) rows for the find-by-title screen: the title
// index read in alphabetical order from a key or from a row delivered
// before, each series turned into one row per in-guide station that airs
// it at or after a time, the stations of a series in lineup order.
// Runs in the caller's thread, in short transactions of its own.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/query/queryword.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbShowing;
class ZelArray;
class ZelCoreArray;
class ZelMempool;
class ZelString;

// One row.
class DbSeriesStation : public ZelCore {
 public:
  // Make with operator new (size, pool).
  DbSeriesStation(const DbObjId& series, const DbObjId& station, int32_t severalStations);

  // Fields in order.
  DbObjId seriesM;
  DbObjId stationM;
  int32_t severalStationsM;
};

// Keeps title-index lines that carry every one of up to five genres.
class DbSeriesStationQueryFilter : public QueryWord::Filter {
 public:
  static constexpr int32_t kMaxCodes = 5;
  // Make with operator new (size, pool); positions in the genre table
  // (only the first five are kept).
  explicit DbSeriesStationQueryFilter(const ZelArray* positions);
  // 1 when the genre pairs after the line's second TAB hold every code.
  int32_t Accept(const char* line) override;

  // Fields in order.
  int32_t countM;
  char codesM[kMaxCodes][2];
};

// Rows into out (emptied first, always in index order), at most limit:
// from key (or, with anchor, from the anchor's row itself) downwards when
// forward, else upwards. A showing counts when it starts after time, or
// when it starts at time (or, with onAir, before it) and is still on the
// air. A missing index, a key past its end or a genre unknown to the genre
// table give no rows and 0. REQUIRES: a current database job without an
// open transaction (each read runs in one of its own).
ZelStatus DbQuerySeriesStations(ZelMempool* pool, const ZelArray* genres, const char* key,
                                const DbSeriesStation* anchor, const ZelTime& time, int32_t onAir, int32_t limit,
                                int32_t forward, ZelCoreArray* out);
// The same from the title key of the anchor's series.
ZelStatus DbQuerySeriesStationsFromAnchor(ZelMempool* pool, const ZelArray* genres, const DbSeriesStation* anchor,
                                          const ZelTime& time, int32_t onAir, int32_t limit, int32_t forward,
                                          ZelCoreArray* out);
// The row's series' first showing on the row's station after time (end or
// start, byEnd); errDbNotFound and none when there is none. In a job.
ZelStatus DbGetNextSeriesShowing(const DbSeriesStation* row, const ZelTime& time, int32_t byEnd,
                                 ref<DbShowing>* out);

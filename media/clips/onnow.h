#pragma once
// What is on an input's channel now and until when that holds: the video
// manager looks it up again only when the showing ends, the guide objects
// behind it change, the channel changes, or, in a gap of the guide, after a
// fixed while.
#include <cstdint>

#include "db/cache/dbtablereader.h"
#include "db/core/dbobjid.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class DbChannelListItem;
class DbShowing;
class ZelMempool;

class OnNow : public ZelCore {
 public:
  // How long a record without a showing holds.
  static constexpr int32_t kGapSeconds = 300;
  static constexpr int32_t kSatelliteGapSeconds = 15;

  // Make with operator new(size, pool). REQUIRES: the process's database
  // cache (the watch list takes an owner number).
  OnNow();
  ~OnNow() override;

  // Keeps both showings (either may be null) and watches what the record
  // was built from: the showing, its program and the item's second
  // reference. Valid for the showing's time, or without one for the gap
  // from the time given to the last IsStale.
  void Set(const DbChannelListItem* item, DbShowing* current, DbShowing* next);
  // 0 without a time. Otherwise keeps the time and answers 1 when a watched
  // object changed, the item's channel is another one, or the time is
  // outside the valid period.
  int32_t IsStale(const DbChannelListItem* item, const ZelTime* time);
  void GetShowing(ref<DbShowing>* out) const;
  void GetNextShowing(ref<DbShowing>* out) const;
  // In a retried job: the showing of the item's station at the time, and
  // without one the first showing after it (none found is not a failure).
  // errDbNotFound without an item; a final failure is logged.
  static ZelStatus Refresh(ZelMempool* pool, const DbChannelListItem* item, const ZelTime& time,
                           ref<DbShowing>* current, ref<DbShowing>* next);

  int32_t GetUpdateCount() const { return nUpdateCountM; }
  const ZelTime& GetValidStart() const { return tValidStartM; }
  const ZelTime& GetValidEnd() const { return tValidEndM; }
  const DbObjId& GetChannelRef() const { return channelRefM; }

 private:
  ref<DbShowing> pShowingM;
  ref<DbShowing> pNextShowingM;
  DbObjId channelRefM;
  ZelTime tValidStartM;
  ZelTime tValidEndM;
  ZelTime tLastCheckM;
  DbFsidWatchList watchesM;
  int32_t nUpdateCountM;
};

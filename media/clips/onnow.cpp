/*
 * Remembers the showing found for a channel and decides whether that answer still holds. A caller
 * asks IsStale with the present time, on 1 looks the showings up with Refresh, and stores them
 * with Set. IsStale leaves its time in tLastCheckM, from which Set dates a record without a
 * showing, so it has to come before such a Set.
 */
#include "media/clips/onnow.h"

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"

namespace {
// No item counts as the null channel, so a record set without an item still matches a later check
// without one.
DbObjId ChannelOf(const DbChannelListItem* item) { return item ? item->GetChannelRef() : DbNullObjId; }
}  // namespace

OnNow::OnNow()
    : ZelCore(kOwnerMom), channelRefM(DbNullObjId), watchesM(Pool()), nUpdateCountM(0) {}

OnNow::~OnNow() = default;

void OnNow::Set(const DbChannelListItem* item, DbShowing* current, DbShowing* next) {
  pShowingM = current;
  pNextShowingM = next;
  nUpdateCountM++;
  watchesM.Clear();
  if (!current) {
    ref<ZelHwCap> hw = new (Pool()) ZelHwCap();
    int32_t gap = hw->IsSatelliteBoard() ? kSatelliteGapSeconds : kGapSeconds;
    tValidStartM = tLastCheckM;
    tValidEndM = ZelTime(tLastCheckM.Value() + gap * ZelTime::kNsPerSec);
  } else {
    current->GetStartTime(&tValidStartM);
    current->GetEndTime(&tValidEndM);
    watchesM.AddObject(current);
    if (current->GetProgram().idFile) watchesM.Add(current->GetProgram().idFile);
  }
  channelRefM = ChannelOf(item);
  if (item && item->GetSecondRef().idFile) watchesM.Add(item->GetSecondRef().idFile);
}

int32_t OnNow::IsStale(const DbChannelListItem* item, const ZelTime* time) {
  if (!time) return 0;
  tLastCheckM = *time;
  if (watchesM.FirstChanged() != kZelOk) return 1;
  if (!(ChannelOf(item) == channelRefM)) return 1;
  // The end is exclusive: a showing from 262800 s to 264600 s holds at 264599 s and is stale at
  // 264600 s.
  return *time >= tValidEndM || *time < tValidStartM ? 1 : 0;
}

void OnNow::GetShowing(ref<DbShowing>* out) const { *out = pShowingM; }

void OnNow::GetNextShowing(ref<DbShowing>* out) const { *out = pNextShowingM; }

ZelStatus OnNow::Refresh(ZelMempool* pool, const DbChannelListItem* item, const ZelTime& time,
                         ref<DbShowing>* current, ref<DbShowing>* next) {
  *current = nullptr;
  *next = nullptr;
  if (!item) return errDbNotFound;
  // The body empties both outputs again, so a repeated attempt does not keep a showing from the
  // failed one.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *current = nullptr;
    *next = nullptr;
    ref<DbStationDay> day;
    int32_t index = 0;
    ZelStatus e = DbFindShowingAtTime(item->GetStationRef(), time, &day, &index, current);
    // A gap in the guide is a result, not a failure: the status becomes kZelOk so that the search
    // goes on to the next showing.
    if (e == errDbNotFound) {
      *current = nullptr;
      e = kZelOk;
    }
    // With a current showing the job ends here and next stays null.
    if (e != kZelOk || *current) return e;
    e = DbFindNextShowing(item->GetStationRef().idFile, time, next);
    if (e == errDbNotFound) {
      *next = nullptr;
      e = kZelOk;
    }
    return e;
  });
  if (s != kZelOk) ZelLog(0, 3, "OnNow", "Error %s refreshing OnNow object", ZelErrorName(s));
  return s;
}

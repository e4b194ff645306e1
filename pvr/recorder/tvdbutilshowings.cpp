// The recorder toolbox's work on showings: the one a recording caught, the
// recordings that hold a tuner while one airs, copies of guide showings for
// the scheduler's own use, a program's next showing on the lineup and the
// order in which the screens list showings.
#include <cstdint>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/core/dbstatus.h"
#include "db/query/dbaffiliationfilter.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelarray.h"

namespace {

constexpr int32_t kReasonCopied = 2;
constexpr int32_t kStateViewerDeleted = 5;

}  // namespace

ZelStatus TvDbUtil::GetRecordedShowingNoRetry(const DbRecording* recording, ref<DbShowing>* out) {
  *out = nullptr;
  DbReadOnlyTxnGuard guard;
  ref<DbShowing> planned;
  if (ZelStatus s = recording->GetShowingObject(&planned)) return s;
  for (int32_t i = 0; i < recording->GetActualShowingCount(); i++) {
    ref<DbShowing> actual;
    if (ZelStatus s = recording->GetActualShowingObject(i, &actual)) return s;
    if (actual->GetProgram() == planned->GetProgram()) {
      *out = actual;
      return kZelOk;
    }
  }
  *out = planned;
  return kZelOk;
}

ZelStatus TvDbUtil::GetRecordedShowing(ZelMempool* pool, const DbRecording* recording, ref<DbShowing>* out) {
  return LogError(885, DbRetryJob(pool, [&] { return GetRecordedShowingNoRetry(recording, out); }));
}

ZelStatus TvDbUtil::GetRecordingListItems(const DbShowing* showing, ZelCoreArray* out) {
  ZelTime start, end;
  showing->GetStartTime(&start);
  showing->GetEndTime(&end);
  return GetRecordingListItemsInRange(showing->GetStation(), start, end, showing->GetProgram(), out);
}

ZelStatus TvDbUtil::GetRecordingListItemsInRange(const DbObjId& station, const ZelTime& start, const ZelTime& end,
                                                 const DbObjId& program, ZelCoreArray* out) {
  out->Remove(0, out->Count());
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  // The list's range takes the padding in; only the showing's own time counts.
  ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(start, end);
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    if (!(item->GetShowingEndTime() > start) || !(item->GetShowingStartTime() < end)) continue;
    if (program != DbNullObjId && item->GetProgramRef() != program) continue;
    if (station != DbNullObjId && item->GetStationRef() != station) continue;
    if (item->GetState() == kStateViewerDeleted) continue;
    out->Append(item.get());
  }
  ZelStatus s = it->GetError();
  return s == errDbNotFound ? kZelOk : s;
}

int32_t TvDbUtil::GetLocalStartHour(const DbShowing* showing) {
  ZelTime start, local;
  showing->GetStartTime(&start);
  ZelTime::AddSeconds(&local, start, GetTimeZoneOffset(1), FDaylightSavings(1));
  int32_t day = 0, seconds = 0;
  local.ToDaySeconds(&day, &seconds);
  // A start before the epoch in local time splits with negative seconds.
  if (seconds < 0) seconds += 86400;
  return seconds / 3600;
}

ZelStatus TvDbUtil::CopyShowingNoRetry(const DbShowing* showing, ZelMempool* pool, ref<DbShowing>* out) {
  *out = nullptr;
  ref<DbShowing> copy;
  DbShowingBase::NewDetached(&copy, pool, showing->GetDate(), showing->GetDuration(), showing->GetTime());
  copy->SetProgramRef(showing->GetProgram());
  copy->SetStationRef(showing->GetStation());
  copy->SetPartIndex(showing->GetPartIndex());
  copy->SetPartCount(showing->GetPartCount());
  if (showing->HasLive()) copy->SetLive(showing->GetLive());
  if (showing->HasPremiere()) copy->SetPremiere(showing->GetPremiere());
  if (showing->HasBits()) copy->SetBits(showing->GetBits());
  if (showing->HasTvRating()) copy->SetTvRating(showing->GetTvRating());
  copy->SetReason(kReasonCopied);
  // The copy names the guide showing's own satellite event: a new one beside
  // it would be referenced from no object of that file, and the commit drops
  // such subobjects, leaving the copy pointing at nothing.
  if (showing->HasApgScheduleEvent()) copy->SetApgScheduleEventRef(showing->GetApgScheduleEvent());
  *out = copy;
  return kZelOk;
}

ZelStatus TvDbUtil::FindShowingInGuideNoRetry(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                              ref<DbShowing>* out) {
  *out = nullptr;
  ZelCoreArray showings(pool, 3);
  if (ZelStatus s = DbQueryFilterShowingsByChannel(pool, program, time, ZelTime(), 1, nullptr, -1, &showings))
    return s;
  if (showings.Count() == 0) return errDbNotFound;
  ref<DbChannelList> list;
  if (ZelStatus s = DbGetChannelList(&list)) return s;
  for (int32_t i = 0; list && i < showings.Count(); i++) {
    auto* showing = static_cast<DbShowing*>(showings.Get(i).get());
    if (list->FInGuideForStation(showing->GetStation(), false)) {
      *out = showing;
      return kZelOk;
    }
  }
  *out = static_cast<DbShowing*>(showings.Get(0).get());
  return kZelOk;
}

ZelStatus TvDbUtil::FindShowingInGuide(ZelMempool* pool, const DbObjId& program, const ZelTime& time,
                                       ref<DbShowing>* out) {
  ZelStatus s = DbRetryJob(pool, [&] { return FindShowingInGuideNoRetry(pool, program, time, out); });
  return s == errDbNotFound ? s : LogError(2038, s);
}

namespace {

// The station's place in the loaded channel list; past every entry when it
// has none (or there is no list).
int32_t ChannelOrder(DbChannelList* list, const DbObjId& station) {
  ref<DbChannelListItem> item;
  if (!list || list->GetChannelForStation(station, true, 0, nullptr, &item) != kZelOk || !item ||
      item->indexM < 0)
    return INT32_MAX;
  return item->indexM;
}

}  // namespace

int32_t TvDbUtil::CompareShowings(const DbShowing* a, const DbShowing* b) {
  ZelTime startA, startB;
  a->GetStartTime(&startA);
  b->GetStartTime(&startB);
  if (startA < startB) return -1;
  if (startB < startA) return 1;
  if (a->GetStation() == b->GetStation()) return 0;
  ref<DbChannelList> list;
  DbGetChannelListRaw(&list);
  int32_t orderA = ChannelOrder(list.get(), a->GetStation()), orderB = ChannelOrder(list.get(), b->GetStation());
  return orderA < orderB ? -1 : orderA > orderB ? 1 : 0;
}

// The recorder toolbox's channel operations: the favourite and record/surf
// marks, a showing's channel number, and a made-up station and channel for
// a number that is not in the lineup, so that it can be recorded.
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbvxchannelutil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelstring.h"

ZelStatus TvDbUtil::GetOrCreateFakeChannelNoRetry(DbChannelList* list, const DbChannelListItem* wanted,
                                                  ZelString* name, ZelString* callSign,
                                                  ref<DbChannelListItem>* out) {
  *out = nullptr;
  // The satellite lineup comes from the broadcast: a number it lacks has no
  // service behind it.
  if (UnitDigitalTunerCount() > 0) return errDbNotFound;
  if (!list || !wanted) return errDbNotFound;
  // A number made up before is in the lineup by now: the list rereads
  // "/Setup" once that changed.
  if (ZelStatus s = list->EnsureLoaded()) return s;
  ref<DbChannelListItem> found;
  ZelStatus s = list->GetChannelByNumber(wanted->GetNumber(), wanted->GetSource(), &found);
  if (s == kZelOk) {
    *out = found;
    return kZelOk;
  }
  if (s != errDbNotFound) return s;
  ref<DbStation> station;
  {
    DbTxnGuard guard;
    s = DbStation::New(callSign, name, &station);
    if (s == kZelOk) s = DbJobSaveObject(station.get());
    if ((s = guard.End(s)) != kZelOk) return s;
  }
  return list->AddChannelNoRetry(wanted, station.get(), nullptr, out);
}

ZelStatus TvDbUtil::SetChannelFavoriteNoRetry(const DbChannelListItem* entry, int32_t flag) {
  ref<DbChannel> channel;
  if (ZelStatus s = entry->FetchChannel(&channel)) return s;
  if (channel->GetFavorite() == flag) return kZelOk;
  channel->SetFavorite(flag);
  if (flag == 1) {
    channel->SetSurf(1);
    channel->SetRecord(1);
  }
  return DbJobSaveObject(channel.get());
}

ZelStatus TvDbUtil::SetChannelRecordSurfNoRetry(const DbChannelListItem* entry, int32_t flag) {
  ref<DbChannel> channel;
  if (ZelStatus s = entry->FetchChannel(&channel)) return s;
  if (channel->GetRecord() == flag && channel->GetSurf() == flag) return kZelOk;
  channel->SetRecord(flag);
  channel->SetSurf(flag);
  if (!flag) channel->SetFavorite(0);
  return DbJobSaveObject(channel.get());
}

ZelStatus TvDbUtil::GetApgChannelLogo(const DbChannelListItem* entry, int32_t* logo) {
  *logo = -1;
  ref<DbChannel> channel;
  if (ZelStatus s = entry->FetchChannel(&channel)) return s;
  if (!channel || !channel->HasApgChannel()) return kZelOk;
  ref<DbApgChannel> guide;
  if (ZelStatus s = channel->GetApgChannelObject(&guide)) return s;
  if (guide && guide->HasLogoIndex()) *logo = guide->GetLogoIndex();
  return kZelOk;
}

int32_t TvDbUtil::GetSatelliteLogoIndex(ZelMempool* pool, const DbChannelListItem* entry) {
  int32_t logo = -1;
  if (!entry) return -1;
  if (DbRetryJob(pool, [&]() { return GetApgChannelLogo(entry, &logo); }) != kZelOk) return -1;
  return logo;
}

int32_t TvDbUtil::GetChannelNumber(ZelMempool* pool, const DbShowing* showing) {
  if (!showing) return -1;
  ref<DbChannelListItem> entry;
  if (GetChannelForStation(pool, showing->GetStation(), &entry) != kZelOk || !entry) return -1;
  return static_cast<int32_t>(entry->GetNumber());
}

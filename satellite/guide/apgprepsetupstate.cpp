/*
 * Writes the guide's channels into the satellite signal source, then moves the state machine on to
 * kApgStateExprEval. GetNextState runs WriteChannels, a database job with ordered steps: match the
 * channel cache against the stored update lists, bring the source's existing channels in line, add
 * the missing ones, save source and setup. The steps communicate through the cache entries:
 * apgChannelIdM and stationIdM hold resolved file ids, kFlagHandled marks an entry as dealt with,
 * and kFlagListOnly one made from a list alone. A transient status from a lookup, fetch or save
 * ends the step at once and goes up to DbRetryJob.
 */
#include "satellite/guide/apgprepsetupstate.h"

#include <cstdio>

#include "runtime/zelarray.h"

#include "db/cache/dbjob.h"
#include "db/core/dbretry.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fslock.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgstatus.h"

namespace {

const char kIdent[] = "ApgPrepSetupState";
// 87 is 0x57, the dbType of the Channel Object row in the object-type table.
constexpr uint16_t kTypeApgChannel = 87;
constexpr int32_t kPrimary = -1;  // a file's primary object

bool Transient(ZelStatus s) { return DbFTransient(s); }

}  // namespace

ApgPrepSetupState::ApgPrepSetupState(ApgStateMachine* machine, ApgManager* manager)
    : ApgManagerState(machine, kApgStatePrepSetup), pManagerM(manager) {}

void ApgPrepSetupState::Enter() {
  ApgManagerState::Enter();
  if (ApgStateHost* host = GetHost()) host->SendEvent(ApgProgressEvent(0, 0, 0, 0, 0, kApgStatePrepSetup, 0, 1));
  pManagerM->ResetTimeoutBase();
}

// A failed write is logged and the machine still goes on to the next state. If that state cannot
// be made, this one is answered again, and a further call would repeat the write.
ref<ApgManagerState> ApgPrepSetupState::GetNextState() {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  if (cache) FsDibs::PushExempt(cache->OwnerId());
  ZelStatus s = WriteChannels();
  if (s != kZelOk) ZelLog(0, prierr, kIdent, "Could not write channels to signal source! err = %s", ApgStatusName(s));
  // Pairs with the push above: a return placed between the two would leave the exemption pushed.
  if (cache) FsDibs::PopExempt();
  pManagerM->CardValuesChanged();
  ref<ApgManagerState> next = Machine()->NewState(kApgStateExprEval);
  return next ? next : ref<ApgManagerState>(this);
}

ZelStatus ApgPrepSetupState::WriteChannels() {
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return WriteChannelsNoRetry(); });
}

ZelStatus ApgPrepSetupState::WriteChannelsNoRetry() {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache ? cache->ChannelCache() : nullptr;
  if (!channels) return errDbNotFound;
  ref<DbSetup> setup;
  ref<DbSignalSource> source;
  ZelStatus s = channels->FindSatelliteSource(&setup, &source);
  if (s != kZelOk) return s;
  // Works on the cache and not on the source, so it can run before the transaction opens.
  if ((s = EliminateChannelEntriesNotInUloNoRetry()) != kZelOk) return s;
  DbJob::BeginTransaction(0);
  // After a failure the remaining steps are skipped, but EndTransaction is still reached and is
  // given that status.
  s = UpdateExistingChannelsNoRetry(source.get());
  if (s == kZelOk) s = AddChannelsNoRetry(source.get());
  if (s == kZelOk) s = DbJobSaveObject(source.get());
  if (s == kZelOk) s = DbJobSaveObject(setup.get());
  return DbJob::EndTransaction(s);
}

// Turns an entry's guide id and source id into file ids, and stores the pair only when both
// lookups succeed.
ZelStatus ApgPrepSetupState::ResolveEntry(ApgChannelEntry* entry) {
  if (entry->guideIdM == 0) {
    ZelLog(0, priinfo, kIdent, "Hmmm, pEntry->GetApgChannelId() = 0\n");
    return errApgEntryUnusable;
  }
  ApgIdInfoCache* cache = pManagerM->IdCache();
  uint32_t apgChannel = 0, station = 0;
  int32_t state = 0;
  ZelStatus s = cache->FindFsid(entry->guideIdM, kTypeApgChannel, 1, &apgChannel, &state);
  // Narrowed to one code per lookup, so the logging below can tell which of the two failed;
  // transient codes are kept as they are for the retry.
  if (s != kZelOk && !Transient(s)) s = errApgNoStoredApgChannel;
  if (s == kZelOk) {
    s = cache->FindSourceId(entry->sourceIdM, 1, &station);
    if (s != kZelOk && !Transient(s)) s = errApgNoStation;
  }
  // Leaves before the entry is touched, so a later attempt finds it as it was.
  if (Transient(s)) return s;
  if (s == kZelOk) {
    entry->apgChannelIdM = apgChannel;
    entry->stationIdM = station;
    return kZelOk;
  }
  if (s == errApgNoStoredApgChannel)
    ZelLog(0, priinfo, kIdent, "Fast-Load Write-Once: Couldn't find Channel with ApgId %ld (num=%ld, SourceId=%d)",
           static_cast<long>(entry->guideIdM), static_cast<long>(entry->channelNumberM), entry->sourceIdM);
  else
    ZelLog(0, priinfo, kIdent, "Fast-Load Write-Once: Couldn't find SourceId %d (num=%ld, ApgChannelId=%ld)",
           entry->sourceIdM, static_cast<long>(entry->channelNumberM), static_cast<long>(entry->guideIdM));
  // Without a channel id, the entry makes UpdateExistingChannelsNoRetry remove its stored channel;
  // if it is still cached after that, AddChannelsNoRetry drops it without creating a channel.
  entry->flagsM |= ApgChannelEntry::kFlagHandled;
  entry->apgChannelIdM = 0;
  return errApgEntryUnusable;
}

ZelStatus ApgPrepSetupState::EliminateChannelEntriesNotInUloNoRetry() {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache->ChannelCache();
  ZelLog(0, priinfo, kIdent, "Begin: Convert (Stored=%d)\n", static_cast<int>(channels->Stored()));
  int32_t converted = 0, skipped = 0, unparsed = 0, networks = 0;
  ZelArray all(Pool(), kOwnerApg);
  pManagerM->Networks().NetworkIds(&all);
  for (int32_t k = 0; k < all.Count(); k++) {
    uint16_t network = static_cast<uint16_t>(all.Get(k));
    ref<ApgNetworkInfo> n = pManagerM->Networks().FindNetworkInfo(network);
    // Loaded, timed out, poked and placeholder networks; not the skipped.
    if (!n || n->nStatusM < ApgNetworkInfo::kLoaded || n->nStatusM == 5 || n->nStatusM == 7) continue;
    char path[32];
    snprintf(path, sizeof path, "/ApgNetwork/ULO%ld", static_cast<long>(network));
    ref<DbApgUpdateList> ulo;
    ZelStatus s = DbApgUpdateList::FetchByPath(path, &ulo);
    if (Transient(s)) return s;
    if (s != kZelOk) {
      ZelLog(0, priinfo, kIdent, "Opening ULO %d returned %s", network, ApgStatusName(s));
      continue;
    }
    int32_t count = ulo->GetApgChannelObjectIdCount();
    ZelLog(0, priinfo, kIdent, "ULO%d has %d channels\n", network, static_cast<int>(count));
    for (int32_t i = 0; i < count; i++) {
      uint32_t id = static_cast<uint32_t>(ulo->GetApgChannelObjectId(i));
      // The version list may be shorter than the id list; an id without a version counts as
      // version 0.
      uint8_t version = i < ulo->GetApgChannelVersionCount() ? static_cast<uint8_t>(ulo->GetApgChannelVersion(i)) : 0;
      ApgChannelEntry* entry = channels->Lookup(id);
      if (!entry) {
        // A listed channel with no cache entry gets a placeholder, so that
        // UpdateExistingChannelsNoRetry can keep a stored channel with this id instead of removing
        // it as unknown.
        ref<ApgChannelEntry> fresh = new (Pool()) ApgChannelEntry();
        fresh->guideIdM = id;
        fresh->networkIdM = network;
        fresh->versionM = version;
        fresh->flagsM = ApgChannelEntry::kFlagListOnly;
        channels->Put(fresh.get());
        unparsed++;
        continue;
      }
      // A placeholder, for example from another network's list or an id listed twice, has no
      // parsed channel behind it to compare or resolve.
      if (entry->flagsM & ApgChannelEntry::kFlagListOnly) continue;
      if (entry->versionM != version) {
        ZelLog(0, priinfo, kIdent, "CO version mismatch w/ ULO on num %ld, ApgId %ld (%d vs. %d in ULO)",
               static_cast<long>(entry->channelNumberM), static_cast<long>(id), entry->versionM, version);
        // The cached channel is not the version the list names, so the entry goes. A stored
        // channel with this id then finds no entry and is removed, unless a later list puts the id
        // back as a placeholder.
        channels->Remove(entry);
        cache->Forget(id, 1);
        skipped++;
        continue;
      }
      uint32_t number = entry->channelNumberM;
      s = ResolveEntry(entry);
      if (Transient(s)) return s;
      if (s == kZelOk) {
        entry->networkIdM = network;
        converted++;
      } else {
        if (s != errApgEntryUnusable)
          ZelLog(0, priinfo, kIdent, "LookupAndConvert %ld returned %s", static_cast<long>(number), ApgStatusName(s));
        skipped++;
      }
    }
    networks++;
  }
  ZelLog(0, priinfo, kIdent, "End: Convert (%d Converted, %d Skipped, %d Unparsed)\n", converted, skipped, unparsed);
  ZelLog(0, priinfo, kIdent, "End: Converted %d of %d networks\n", networks,
         static_cast<int>(pManagerM->Networks().UserNetworks().Count()));
  return kZelOk;
}

ZelStatus ApgPrepSetupState::UpdateExistingChannelsNoRetry(DbSignalSource* source) {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache->ChannelCache();
  ZelLog(0, priinfo, kIdent, "Begin Existing Channels\n");
  int32_t removed = 0, replaced = 0, left = 0;
  // The index moves on only when the channel stays or cannot be fetched: after RemoveChannelAt(i)
  // the next channel stands at the same index, and the count is read again for each test.
  for (int32_t i = 0; i < source->GetChannelCount();) {
    ref<DbChannel> channel;
    ZelStatus s = source->GetChannelObject(i, &channel);
    if (Transient(s)) return s;
    if (s != kZelOk) {
      ZelLog(0, priinfo, kIdent, "pSource->GetChannel returns %s\n", ApgStatusName(s));
      i++;
      continue;
    }
    ApgChannelEntry* entry = nullptr;
    // The server version field holds the guide id, as AddChannelsNoRetry writes it. A channel
    // lacking it or its guide channel gets no entry and is removed below.
    if (channel->HasApgChannel() && channel->HasServerVersion())
      entry = channels->Lookup(static_cast<uint32_t>(channel->GetServerVersion()));
    // The placeholder takes over the stored channel's own number and ids, so the comparisons below
    // find no difference and the channel is left alone. If either id is 0, the channel is still
    // removed.
    if (entry && (entry->flagsM & ApgChannelEntry::kFlagListOnly)) {
      entry->channelNumberM = static_cast<uint32_t>(channel->GetNumber());
      entry->stationIdM = channel->GetStation().idFile;
      entry->apgChannelIdM = channel->GetApgChannel().idFile;
    }
    if (!entry || entry->apgChannelIdM == 0 || entry->stationIdM == 0) {
      ZelLog(0, priinfo, kIdent, "Fast-Load Delete of Channel %ld", static_cast<long>(channel->GetNumber()));
      source->RemoveChannelAt(i);
      // Forget goes before Remove because its argument is read from the entry being taken out.
      if (entry) {
        cache->Forget(entry->guideIdM, 1);
        channels->Remove(entry);
      }
      removed++;
      continue;
    }
    i++;
    if (entry->flagsM & ApgChannelEntry::kFlagHandled) {
      left++;
      continue;
    }
    bool changed = false;
    if (channel->GetApgChannel().idFile != entry->apgChannelIdM) {
      channel->SetApgChannelRef(DbObjId{entry->apgChannelIdM, kPrimary});
      changed = true;
    }
    if (channel->GetStation().idFile != entry->stationIdM) {
      channel->SetStationRef(DbObjId{entry->stationIdM, kPrimary});
      changed = true;
    }
    if (static_cast<uint32_t>(channel->GetNumber()) != entry->channelNumberM) {
      channel->SetNumber(static_cast<int32_t>(entry->channelNumberM));
      changed = true;
    }
    // Set even when nothing changed, so that AddChannelsNoRetry does not create the channel a
    // second time.
    entry->flagsM |= ApgChannelEntry::kFlagHandled;
    if (!changed) {
      left++;
      continue;
    }
    ZelLog(0, priinfo, kIdent, "Fast-Load Modify of Channel %ld(StationId %ld, ApgId %ld)",
           static_cast<long>(channel->GetNumber()), static_cast<long>(entry->stationIdM),
           static_cast<long>(channel->GetServerVersion()));
    s = DbJobSaveObject(channel.get());
    if (Transient(s)) return s;
    replaced++;
  }
  ZelLog(0, priinfo, kIdent, "End Existing Channels (Removed %d, Replaced %d, Left %d)\n", removed, replaced, left);
  return kZelOk;
}

ZelStatus ApgPrepSetupState::AddChannelsNoRetry(DbSignalSource* source) {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache->ChannelCache();
  ref<ZelString> www = new (Pool()) ZelString("WWWW");
  // DbChannel::New takes a station object, while the entry has just a file id. This detached
  // station serves as the argument, and SetStationRef replaces the reference before the channel is
  // saved.
  ref<DbStation> station;
  DbStation::NewDetached(&station, Pool(), www.get(), www.get());
  ZelLog(0, priinfo, kIdent, "Begin New Channels\n");
  // The iterator holds the cache's lock: the walk only gathers.
  ZelArray fresh(Pool(), kOwnerApg);
  ZelArray unlisted(Pool(), kOwnerApg);
  {
    ref<ApgChannelCacheIter> it = new (Pool()) ApgChannelCacheIter(channels);
    for (it->First(); it->IsValid(); it->Next()) {
      ApgChannelEntry* e = it->Current();
      if (!e->apgChannelIdM) unlisted.Append(e->guideIdM);
      if ((e->flagsM & ApgChannelEntry::kFlagHandled) || !e->apgChannelIdM || !e->stationIdM) continue;
      // Ids are gathered rather than pointers and looked up again after the walk, so an entry gone
      // by then is skipped.
      fresh.Append(e->guideIdM);
    }
    it->Done();
  }
  int32_t added = 0;
  for (int32_t k = 0; k < fresh.Count(); k++) {
    ApgChannelEntry* e = channels->Lookup(fresh.Get(k));
    if (!e) continue;
    ref<DbChannel> channel;
    ZelStatus s = DbChannel::New(source, static_cast<int32_t>(e->channelNumberM), station.get(), &channel);
    if (Transient(s)) return s;
    if (s != kZelOk) {
      ZelLog(0, priinfo, kIdent, "AddChannelsNoRetry: DbChannel::Create Error %s\n", ApgStatusName(s));
      continue;
    }
    channel->SetApgChannelRef(DbObjId{e->apgChannelIdM, kPrimary});
    channel->SetStationRef(DbObjId{e->stationIdM, kPrimary});
    // Lets UpdateExistingChannelsNoRetry find the entry for this channel on a later run.
    channel->SetServerVersion(static_cast<int32_t>(e->guideIdM));
    // Saved before it joins the source, so a channel that fails to save is not added there and its
    // entry stays unhandled.
    s = DbJobSaveObject(channel.get());
    if (Transient(s)) return s;
    if (s != kZelOk) {
      ZelLog(0, priinfo, kIdent, "AddChannelsNoRetry: DbJob::SaveObject(<Channel>) Error %s\n", ApgStatusName(s));
      continue;
    }
    source->AddChannel(channel.get());
    e->flagsM |= ApgChannelEntry::kFlagHandled;
    added++;
  }
  ZelLog(0, priinfo, kIdent, "End New Channels (Total New=%d)\n", added);
  // Takes out the entries that had no guide channel during the walk, such as failed lookups and
  // placeholders that matched no stored channel. The removal waits until the iterator is done with
  // the cache.
  for (int32_t i = 0; i < unlisted.Count(); i++) {
    if (ApgChannelEntry* e = channels->Lookup(unlisted.Get(i))) {
      cache->Forget(unlisted.Get(i), 1);
      channels->Remove(e);
    }
  }
  ZelLog(0, priinfo, kIdent, "Removed %d entries not in any ULO\n", static_cast<int>(unlisted.Count()));
  return kZelOk;
}

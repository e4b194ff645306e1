/*
 * Keeps an in-memory table of channel entries by guide object id and takes dropped channels out of
 * the stored satellite source. AddChannel makes or refreshes entries from incoming channel
 * objects. Deletion has two stages: SetPendingDeletes records the ids, and FlushDeletes later
 * removes them from the table under the spin lock, then from the database in a retried transaction
 * with the lock released. The iterator takes that same lock in First and holds it until Done or
 * its destructor, so a walk shuts out the locking methods for its whole length.
 */
#include "satellite/guide/apgchannelcache.h"

#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/config/dbsetuputil.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/objchannel.h"

namespace {
const char kIdent[] = "ApgChannelCache";
}

ApgChannelCache::ApgChannelCache(ZelMempool* pool, int32_t owner, ApgIdInfoCache* idInfo, int32_t buckets,
                                 int32_t grow)
    : ZelCore(owner), entriesM(pool, buckets, grow, owner), pendingDeletesM(pool, owner), pIdInfoM(idInfo) {}

ApgChannelCache::~ApgChannelCache() { entriesM.RemoveAll(); }

ApgChannelEntry* ApgChannelCache::AddChannel(ApgChannelObject* channel) {
  ZelSpinGuard g(&lockM);
  ApgChannelEntry* e = nullptr;
  uint8_t viewable = channel->Viewable() ? ApgChannelEntry::kFlagViewable : 0;
  if (entriesM.LookupValue(channel->object_idM, &e) && e) {
    e->channelNumberM = channel->ChannelNumber();
    uint16_t source = static_cast<uint16_t>(channel->SourceId());
    if (source != e->sourceIdM && e->sourceIdM != 0xFFFF) {
      e->sourceIdM = source;
      // The station id went with the previous source; a change from source 5 to 9 clears it so the
      // new source is not paired with the old station.
      e->stationIdM = 0;
    }
    e->versionM = channel->object_versionM;
    // Replaces the viewable bit alone and keeps the others: flags 0x05 with a channel no longer
    // viewable become 0x01, so the handled mark survives a refresh.
    e->flagsM = static_cast<uint8_t>((e->flagsM & ~ApgChannelEntry::kFlagViewable) | viewable);
    return e;
  }
  ref<ApgChannelEntry> n = new (entriesM.Pool()) ApgChannelEntry();
  n->guideIdM = channel->object_idM;
  n->channelNumberM = channel->ChannelNumber();
  n->sourceIdM = static_cast<uint16_t>(channel->SourceId());
  n->versionM = channel->object_versionM;
  n->flagsM = viewable;
  entriesM.Store(n->guideIdM, n.get());
  // Counts entries created here, not entries present: a refresh has returned already, and removals
  // never lower it.
  storedM++;
  return n.get();
}

void ApgChannelCache::Put(ApgChannelEntry* entry) {
  ZelSpinGuard g(&lockM);
  entriesM.RemoveKey(entry->guideIdM);
  entriesM.Store(entry->guideIdM, entry);
}

ApgChannelEntry* ApgChannelCache::Lookup(uint32_t id) {
  ZelSpinGuard g(&lockM);
  ApgChannelEntry* e = nullptr;
  return entriesM.LookupValue(id, &e) ? e : nullptr;
}

void ApgChannelCache::Remove(ApgChannelEntry* entry) {
  // Declared before the guard and so destroyed after it: the entry stays alive while its id is
  // read, and if this is the last reference the destructor runs with the lock released.
  ref<ApgChannelEntry> keep = entry;
  ZelSpinGuard g(&lockM);
  entriesM.RemoveKey(entry->guideIdM);
}

void ApgChannelCache::RemoveList(const ZelArray& ids) {
  for (int32_t i = 0; i < ids.Count(); i++) entriesM.RemoveKey(ids.Get(i));
}

void ApgChannelCache::ClearChannels() {
  fprintf(stderr, "In ClearChannels\n");
  {
    ZelSpinGuard g(&lockM);
    entriesM.RemoveAll();
  }
  fprintf(stderr, "Out ClearChannels\n");
}

void ApgChannelCache::SetPendingDeletes(const ZelArray& ids) {
  ZelSpinGuard g(&lockM);
  pendingDeletesM.Assign(ids);
}

int32_t ApgChannelCache::Count() {
  ZelSpinGuard g(&lockM);
  return entriesM.Count();
}

int32_t ApgChannelCache::PendingCount() {
  ZelSpinGuard g(&lockM);
  return pendingDeletesM.Count();
}

void ApgChannelCache::FlushDeletes() {
  ZelArray ids(Pool(), 16);
  {
    ZelSpinGuard g(&lockM);
    if (pendingDeletesM.Count() == 0) return;
    RemoveList(pendingDeletesM);
    // The copy lets the pending list be emptied under the lock, so ids set while the database job
    // runs form a new list for the next flush.
    ids.Assign(pendingDeletesM);
    pendingDeletesM.Remove(0, pendingDeletesM.Count());
  }
  // A spin lock held across retried disk work would stall the main thread's
  // network changes for as long as the database is busy.
  RemoveChannelsFromSignalSource(ids);
}

ZelStatus ApgChannelCache::FindSatelliteSource(ref<DbSetup>* setup, ref<DbSignalSource>* source) {
  ZelStatus s = GetSetupNoRetry(setup);
  if (s != kZelOk) return s;
  for (int32_t i = 0; i < (*setup)->GetSourceCount(); i++) {
    ref<DbSignalSource> src;
    s = (*setup)->GetSourceObject(i, &src);
    if (s != kZelOk) return s;
    // The signal type is optional, so its presence is tested before it is read; the first source
    // that matches wins.
    if (src->HasSignalType() && src->GetSignalType() == kApgSatelliteSignalType) {
      *source = src;
      return kZelOk;
    }
  }
  return errDbNotFound;
}

ZelStatus ApgChannelCache::RemoveChannelsFromSignalSource(const ZelArray& ids) {
  // The body may run more than once, so it fetches the setup and the source afresh on each
  // attempt.
  ZelStatus s = DbRetryJob(Pool(), [&]() { return RemoveChannelsFromSignalSourceNoRetry(ids); });
  if (s != kZelOk) ZelLog(0, priinfo, kIdent, "RemoveChannelsFromSignalSource returns err=%s", ApgStatusName(s));
  return s;
}

ZelStatus ApgChannelCache::RemoveChannelsFromSignalSourceNoRetry(const ZelArray& ids) {
  DbTxnGuard guard;
  ref<DbSetup> setup;
  ref<DbSignalSource> source;
  ZelStatus s = FindSatelliteSource(&setup, &source);
  // The index moves on only past a channel that is kept. With channels at 0, 1 and 2, removing the
  // one at 1 shifts the last into its place, and it is examined next at the same index. A failed
  // search for the source skips both loop and save.
  for (int32_t i = 0; s == kZelOk && i < source->GetChannelCount();) {
    ref<DbChannel> channel;
    s = source->GetChannelObject(i, &channel);
    if (s != kZelOk) break;
    if (channel->HasServerVersion() && ids.Contains(static_cast<uint32_t>(channel->GetServerVersion()))) {
      uint32_t id = static_cast<uint32_t>(channel->GetServerVersion());
      ZelLog(0, priinfo, kIdent, "Steady-State Delete from ULO of Channel(ApgId %ld)", static_cast<long>(id));
      source->RemoveChannelAt(i);
      pIdInfoM->Forget(id, 1);
      continue;
    }
    i++;
  }
  if (s == kZelOk) s = DbJobSaveObject(source.get());
  return guard.End(s);
}

ApgChannelCacheIter::ApgChannelCacheIter(ApgChannelCache* cache)
    : ZelCore(16), cacheM(cache), iterM(&cache->entriesM) {}

ApgChannelCacheIter::~ApgChannelCacheIter() { Done(); }

void ApgChannelCacheIter::First() {
  // Calling First again restarts the walk under the lock already held; taking it twice would hang,
  // as it is not re-entrant.
  if (!lockedM) ZelSpinLock::Lock(&cacheM->lockM);
  lockedM = 1;
  iterM.First();
}

int32_t ApgChannelCacheIter::IsValid() const { return lockedM && iterM.IsValid(); }

ApgChannelEntry* ApgChannelCacheIter::Current() const {
  if (!IsValid()) return nullptr;
  auto* pair = reinterpret_cast<ZelHashIntToCore<ApgChannelEntry>::Pair*>(iterM.Current());
  return pair->value;
}

void ApgChannelCacheIter::Next() {
  if (IsValid()) iterM.Next();
}

void ApgChannelCacheIter::Done() {
  // The flag makes a second Done harmless, so the destructor can call it after an explicit Done or
  // after a walk that was left early.
  if (lockedM) ZelSpinLock::Unlock(&cacheM->lockM);
  lockedM = 0;
}

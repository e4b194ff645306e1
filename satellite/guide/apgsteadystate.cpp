/*
 * Keeps the stored guide current once acquisition is done. Incoming objects reach HandleObject,
 * saved ones ObjectSaved; both update per-network records, whose paired maps hold the complete and
 * incomplete time ranges of each station. OnTimer turns those ranges into carousel choices, frame
 * filters and a time window, while DoBackgroundWork checks pending update lists against the cache
 * and GetNextState acts on the result. lockNetworksM guards the network array and each network's
 * lockM its maps; where both are held, lockNetworksM is taken first. Enter must run before the
 * rest, since it builds the networks and fills their maps.
 */
#include "satellite/guide/apgsteadystate.h"

#include <unistd.h>

#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/schema/dbapgupdatelist.h"
#include "db/schema/dbstationday.h"
#include "mfs/nmscan.h"
#include "mfs/fsvolume.h"
#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "satellite/guide/apgbootstates.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objsmall.h"

namespace {

const char kIdent[] = "ApgSteadyState";
constexpr uint16_t kDataChangedEventType = 23;
constexpr uint16_t kDataProgramGuide = 5;
constexpr uint16_t kDbgcRequestEventType = 55;
constexpr uint16_t kGcAndIndexSoon = 2;
constexpr uint16_t kTypeCodeUpdateList = 96;
constexpr uint16_t kTypeCodeStationDay = 6;

ZelTime Seconds(int64_t s) { return ZelTime(s * ZelTime::kNsPerSec); }
// Stands for no limit in two places: as the starting value of the minimum in CompleteThrough and
// as the window that lets SetTimeFilter skip the collection request.
ZelTime Unlimited() { return Seconds(ZelTime::kMaxDaySeconds); }

}  // namespace

// Both maps must list the same stations. FindNetworkForStation asks only the incomplete map, while
// CompleteThrough and AverageEnd skip a station that the complete map lacks. TrackStation keeps
// the two in step.
ApgSteadyState::SteadyStateNetwork::SteadyStateNetwork(ZelMempool* pool, uint16_t networkId, uint16_t scid)
    : ZelCore(kOwnerApg),
      nNetworkIdM(networkId),
      nScidM(scid),
      pIncompleteMapM(new (pool) ApgGuideMap(pool, "incomplete")),
      pCompleteMapM(new (pool) ApgGuideMap(pool, "complete")),
      uloMonitorM(pool) {}

namespace {
// Null for a null map or one without intervals. The walk is linear, and LatestEnd relies on the
// last item of the chain being the one that ends latest.
ApgMapItem* LastOf(ApgChannelMap* map) {
  ApgMapItem* item = map ? map->Head() : nullptr;
  while (item && item->next) item = item->next.get();
  return item;
}
}  // namespace

// The earliest time at which some station's complete coverage stops, so the weakest station
// decides. With one station whose first incomplete range starts at 18:00 and another with no
// incomplete range whose first complete range ends at 22:00, the answer is 18:00. Takes lockM, so
// the caller must not hold it.
ZelTime ApgSteadyState::SteadyStateNetwork::CompleteThrough(const ZelTime& now) {
  ZelSpinGuard guard(&lockM);
  ZelTime through = Unlimited();
  int32_t stations = 0;
  for (ZelHashIterator it(&pIncompleteMapM->stationsM); it.IsValid(); it.Next()) {
    auto* incomplete = reinterpret_cast<ApgChannelMap*>(it.Current());
    ApgChannelMap* complete = pCompleteMapM->FindStation(incomplete->stationIdM);
    if (!complete) continue;
    stations++;
    // A station with no range in either map counts as covered only up to now, which pulls the
    // whole network's answer down to now or earlier.
    ZelTime t = now;
    if (incomplete->Head())
      t = incomplete->Head()->start;
    else if (complete->Head())
      t = complete->Head()->end;
    if (t < through) through = t;
  }
  // Without this test a network with no stations would answer the unlimited time and look fully
  // covered.
  return stations ? through : now;
}

// The furthest end of any range, complete or not; a default ZelTime when both maps are empty.
ZelTime ApgSteadyState::SteadyStateNetwork::LatestEnd() {
  ZelSpinGuard guard(&lockM);
  ZelTime latest;
  for (ApgGuideMap* map : {pIncompleteMapM.get(), pCompleteMapM.get()})
    for (ZelHashIterator it(&map->stationsM); it.IsValid(); it.Next())
      if (ApgMapItem* last = LastOf(reinterpret_cast<ApgChannelMap*>(it.Current())))
        if (latest < last->end) latest = last->end;
  return latest;
}

// Averages in whole hours, rounding down for each station and again for the mean. A station whose
// maps end at hours 10 and 14 counts as 12; with a second one at 15 the result is 27 / 2 = 13
// hours. A station with one non-empty map uses that map's end, and one with none uses now.
ZelTime ApgSteadyState::SteadyStateNetwork::AverageEnd(const ZelTime& now) {
  ZelSpinGuard guard(&lockM);
  int64_t hours = 0, stations = 0;
  for (ZelHashIterator it(&pIncompleteMapM->stationsM); it.IsValid(); it.Next()) {
    auto* incomplete = reinterpret_cast<ApgChannelMap*>(it.Current());
    ApgChannelMap* complete = pCompleteMapM->FindStation(incomplete->stationIdM);
    if (!complete) continue;
    ApgMapItem* a = LastOf(incomplete);
    ApgMapItem* b = LastOf(complete);
    int64_t secs = now.Value() / ZelTime::kNsPerSec;
    if (a && b)
      secs = (a->end.Value() / ZelTime::kNsPerSec + b->end.Value() / ZelTime::kNsPerSec) / 2;
    else if (a || b)
      secs = (a ? a : b)->end.Value() / ZelTime::kNsPerSec;
    hours += secs / 3600;
    stations++;
  }
  return stations ? Seconds(hours / stations * 3600) : now;
}

int32_t ApgSteadyState::CoverageOfNetworkZero(ZelTime out[3]) {
  SteadyStateNetwork* n = FindNetwork(0);
  if (!n) return 0;
  ZelTime now;
  now.SetNow();
  out[0] = n->CompleteThrough(now);
  out[1] = n->LatestEnd();
  out[2] = n->AverageEnd(now);
  return 1;
}

ApgSteadyState::SteadyStateNetwork* ApgSteadyState::FindNetworkForStation(uint32_t stationId) {
  for (int32_t i = 0; i < aNetworksM.Count(); i++) {
    auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
    if (n && n->pIncompleteMapM->HasStation(stationId)) return n;
  }
  return nullptr;
}

// The count raised here is the divisor in PeriodicCheck's minutes-per-channel test, so a station
// should be tracked once per rebuild.
void ApgSteadyState::TrackStation(SteadyStateNetwork* network, uint32_t stationId, uint32_t number, uint32_t sourceId) {
  ZelSpinGuard guard(&network->lockM);
  network->pIncompleteMapM->AddStation(stationId, number, sourceId, network->nNetworkIdM);
  network->pCompleteMapM->AddStation(stationId, number, sourceId, network->nNetworkIdM);
  nTrackedChannelsM++;
}

// Fills the maps from the names of the stored schedules alone, without opening the objects. Names
// that do not parse and stations of no followed network are passed over.
ZelStatus ApgSteadyState::ScanSchedules() {
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<ZelString> dir;
    DbSchedulePath(&dir, Pool());
    NmScanNoTrans scan(Pool(), dir->Utf8(), nullptr, nullptr);
    for (; scan.FValid(); scan.Next()) {
      uint32_t station = 0;
      ZelTime start, end;
      bool complete = false;
      if (DbParseScheduleName(scan.GetName(), &station, &start, &end, &complete) != 0) continue;
      SteadyStateNetwork* n = FindNetworkForStation(station);
      if (!n) continue;
      ZelSpinGuard guard(&n->lockM);
      // A complete schedule also takes its range out of the incomplete map; otherwise
      // CompleteThrough would go on stopping at a gap already filled.
      if (complete) {
        n->pCompleteMapM->AddInterval(station, start, end);
        n->pIncompleteMapM->RemoveInterval(station, start, end);
      } else {
        n->pIncompleteMapM->AddInterval(station, start, end);
      }
    }
    return kZelOk;
  });
  // The scan has accounted for everything stored, so only minutes saved after it count towards the
  // next data-changed event.
  nNewMinutesM = 0;
  return s;
}

ApgSteadyState::ApgSteadyState(ApgStateMachine* machine, ApgManager* manager)
    : ApgManagerState(machine, kApgStateSteady), aNetworksM(machine->Pool(), kOwnerApg), pManagerM(manager) {}

ApgSteadyState::~ApgSteadyState() = default;

ApgSteadyState::SteadyStateNetwork* ApgSteadyState::FindNetwork(uint16_t id) {
  for (int32_t i = 0; i < aNetworksM.Count(); i++) {
    auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
    if (n && n->nNetworkIdM == id) return n;
  }
  return nullptr;
}

// Only sets the request and sends status 57/5; the state stays current until the machine acts on
// it, so callers keep running afterwards. Pass null when the reason has already been logged.
void ApgSteadyState::Reboot(const char* why) {
  if (why) Machine()->Logger()->LogAtDefault("%s", why);
  Machine()->RequestBoot();
  if (ApgStateHost* host = GetHost()) host->SendEvent(EvtEvent::Make(kApgStatusEventType, 5));
}

// Sends a status event even when nothing is listed: subtype 0 then, subtype 6 with at least one
// network. Six slots exist, each with a two-byte id from byte 6 and a status byte from byte 18, so
// slot 2 uses bytes 10, 11 and 20.
void ApgSteadyState::ReportUnloadedNetworks() {
  ZelArray ids(Pool(), kOwnerApg);
  pManagerM->Networks().NetworkIds(&ids);
  EvtEvent e = EvtEvent::Make(kApgStatusEventType, 0);
  int32_t listed = 0;
  for (int32_t i = 0; i < ids.Count(); i++) {
    ref<ApgNetworkInfo> n = pManagerM->Networks().FindNetworkInfo(static_cast<uint16_t>(ids.Get(i)));
    if (!n || (n->nStatusM != ApgNetworkInfo::kTimedOut && n->nStatusM != 6)) continue;
    // Past six networks further ones are counted but not written, except network 0, which takes
    // over slot 0 so that it is still reported.
    int32_t slot = listed < 6 ? listed : (n->nNetworkIdM == 0 ? 0 : -1);
    if (slot >= 0) {
      ZelPutBe16(e.Bytes() + 6 + 2 * slot, n->nNetworkIdM);
      e.Bytes()[18 + slot] = 4;
    }
    listed++;
  }
  if (listed) {
    ZelPutBe32(e.Bytes(), (6u << 16) | kApgStatusEventType);
    e.Bytes()[24] = kApgStateSteady;
    e.Bytes()[25] = 2;
  }
  if (ApgStateHost* host = GetHost()) host->SendEvent(e);
}

// Zeroing the stored mask is what brings the filters back: CarouselTransition computes 0xFF or
// 0x7F, both differ from 0, and so it installs the filter again at the next check. Takes
// lockNetworksM, so call it before taking that lock.
void ApgSteadyState::ClearCarouselFilters() {
  if (ApgFrameIter* iter = GetFrameIter()) iter->ClearFilters();
  ZelSpinGuard guard(&lockNetworksM);
  for (int32_t i = 0; i < aNetworksM.Count(); i++) {
    auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
    n->nCarouselM = 0;
    n->nCarouselMaskM = 0;
  }
}

// Starts the network list afresh and attaches the cached channels to it. Both callers run
// ScanSchedules next, because the maps are left cleared here.
void ApgSteadyState::RebuildNetworks() {
  nTrackedChannelsM = 0;
  ZelArray ids(Pool(), kOwnerApg);
  pManagerM->Networks().NetworkIds(&ids);
  {
    ZelSpinGuard guard(&lockNetworksM);
    aNetworksM.Remove(0, aNetworksM.Count());
    for (int32_t i = 0; i < ids.Count(); i++) {
      ref<ApgNetworkInfo> n = pManagerM->Networks().FindNetworkInfo(static_cast<uint16_t>(ids.Get(i)));
      // Admits statuses from kLoaded up to 8, leaving out 7. FollowListedNetworks applies the same
      // test, so the two must change together.
      if (!n || n->nStatusM < ApgNetworkInfo::kLoaded || n->nStatusM == 7 || n->nStatusM > 8) continue;
      aNetworksM.Append(new (Pool()) SteadyStateNetwork(Pool(), n->nNetworkIdM, n->nSecondScidM));
    }
  }
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache ? cache->ChannelCache() : nullptr;
  if (!channels) return;
  ref<ApgChannelCacheIter> it = new (Pool()) ApgChannelCacheIter(channels);
  for (it->First(); it->IsValid(); it->Next()) {
    ApgChannelEntry* e = it->Current();
    if (e->networkIdM == 0xFFFF) continue;
    SteadyStateNetwork* n = FindNetwork(e->networkIdM);
    // A channel on a network that is not followed sets the flag that makes GetNextState move to
    // EXPR_EVAL.
    if (!n)
      fReevaluateM = 1;
    else if ((e->flagsM & ApgChannelEntry::kFlagViewable) && e->sourceIdM != 0)
      TrackStation(n, e->stationIdM, e->channelNumberM, e->sourceIdM);
  }
  it->Done();
  for (int32_t i = 0; i < aNetworksM.Count(); i++) {
    auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
    ZelSpinGuard guard(&n->lockM);
    n->pIncompleteMapM->Clear();
    n->pCompleteMapM->Clear();
  }
}

// The order matters: networks must exist before ScanSchedules can place a range, and the
// interested types and cleared masks must be in place before the closing PeriodicCheck installs
// filters.
void ApgSteadyState::Enter() {
  ApgManagerState::Enter();
  fCheckBootVersionM = 0;
  nUloBootVersionM = 0;
  nNewMinutesM = 0;
  nTrackedChannelsM = 0;
  // The carousel table is copied from the manager here. UpdateNetworkInfo writes the manager's
  // values, not this copy.
  nCarouselsM = pManagerM->nCarouselsM;
  for (int32_t i = 0; i < 8; i++) aCarouselHoursM[i] = pManagerM->aCarouselHoursM[i];
  // Counts as a sent event, so SendPgdChanged stays silent for the first kPgdEverySecs after entry
  // unless the clock goes back.
  tLastPgdEventM.SetNow();
  // Restarts the update-list watch, so time spent in earlier states does not count as silence in
  // PeriodicCheck.
  pManagerM->nTickLastUloM = pManagerM->HeartbeatTicks();
  sLastCheckM = 0;
  ReportUnloadedNetworks();
  ClearCarouselFilters();
  RebuildNetworks();
  ScanSchedules();
  if (McpAction* startup = pManagerM->StartupAction()) startup->SetState(pManagerM, kMcpDisabled);
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    for (uint32_t type : {0x81, 0x83, 0x84, 0x85, 0x86, 0x87, 0x8B, 0x8C, 0x8D, 0x8E, 0x90, 0x91, 0x92, 0x94})
      iter->AddInterestedType(type);
  }
  ClearCarouselFilters();
  PeriodicCheck();
}

// The object is shown to the monitor of every followed network, since nothing here works out which
// network it belongs to.
void ApgSteadyState::NoteObject(ApgObject* object) {
  ApgObjectHeader h = ApgHeaderOf(object);
  ZelSpinGuard guard(&lockNetworksM);
  for (int32_t i = 0; i < aNetworksM.Count(); i++)
    static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get())->uloMonitorM.ObjectSeen(h);
}

// A list for a network that is not followed is dropped. For others the pending flag starts a
// chain: the signal wakes DoBackgroundWork, which checks the cache, and GetNextState then tests
// whether the list is fulfilled.
void ApgSteadyState::HandleUpdateList(ApgUpdateListObject* list) {
  SteadyStateNetwork* n = FindNetwork(list->NetworkId());
  if (!n) return;
  // Network 0's list without a boot entry leaves its value, cut to 8 bits, to be compared with the
  // stored boot object's version in GetNextState.
  if (!list->HasBootEntry() && list->NetworkId() == 0) {
    fCheckBootVersionM = 1;
    nUloBootVersionM = static_cast<uint8_t>(list->ListValue());
  }
  n->uloMonitorM.AddULO(list);
  n->fUloPendingM = 1;
  if (pMachineM) pMachineM->SignalChange();
}

// Brings the network table in line with the boot object and returns 1 if it added a network with
// an id of 3 or less, which makes HandleBootObject request a reboot.
int32_t ApgSteadyState::UpdateNetworkInfo(ApgObject* object) {
  auto* boot = static_cast<ApgBootObject*>(object);
  Machine()->idBootObjectM = boot->object_idM;
  Machine()->nBootVersionM = boot->object_versionM;
  pManagerM->nCarouselsM = boot->carouselCountM;
  for (int32_t i = 0; i < 8; i++) pManagerM->aCarouselHoursM[i] = boot->carouselHoursM[i];
  // Turns the per-carousel hours into running totals, each measured from now: 12, 24, 36 become
  // 12, 36, 72. CarouselTransition depends on these being cumulative.
  for (int32_t i = 1; i < 8; i++) pManagerM->aCarouselHoursM[i] += pManagerM->aCarouselHoursM[i - 1];
  ApgNetworks& networks = pManagerM->Networks();
  // Mark and sweep: the marks are cleared, each network in the boot object is marked, and those
  // left unmarked are removed. Without this first clearing, an old mark could keep a network that
  // is no longer listed.
  networks.ClearNetworkInfoSeen();
  int32_t newSatellite = 0;
  for (int32_t i = 0; i < boot->networksM.Count(); i++) {
    auto* from = static_cast<ApgBootNetwork*>(boot->networksM.Get(i).get());
    if (!from) continue;
    ref<ApgNetworkInfo> info = networks.FindNetworkInfo(from->networkId);
    bool known = info;
    if (!known) info = new (Pool()) ApgNetworkInfo(from->networkId);
    if (known && info->nStatusM == ApgNetworkInfo::kPlaceholder) info->nStatusM = 5;
    if (!known) info->nStatusM = static_cast<int32_t>(from->status);
    if (known) {
      Machine()->Logger()->Log(priinfo, "Updating NetworkInfo from: %d %d %d %d %d %d %d", info->nNetworkIdM,
                               info->nScidM, info->nSecondScidM, info->nSecondFieldM, info->nFirstFieldM,
                               info->nFrequencyM, info->nBootCycleTimeM);
      Machine()->Logger()->Log(priinfo, "          New NetworkInfo: %d %d %d %d %d %d %d", from->networkId, from->scid,
                               from->secondScid, from->secondTwoBits, from->firstTwoBits, from->frequencyIndex,
                               from->bootCycleTime);
    }
    info->nScidM = from->scid;
    info->nSecondScidM = from->secondScid;
    info->nSecondFieldM = from->secondTwoBits;
    info->nFirstFieldM = from->firstTwoBits;
    info->nFrequencyM = from->frequencyIndex;
    info->nBootCycleTimeM = from->bootCycleTime;
    info->fSeenM = 1;
    if (!known) {
      networks.StoreNetworkInfo(info.get());
      if (info->nNetworkIdM <= 3) newSatellite = 1;
    }
  }
  networks.RemoveUnseenNetworkInfo();
  networks.ClearNetworkInfoSeen();
  FollowListedNetworks();
  return newSatellite;
}

// Drops listed networks that have no info record and starts following those that have become
// loaded. A network appended here has no tracked stations until RebuildNetworks runs, so its
// CompleteThrough answers now.
void ApgSteadyState::FollowListedNetworks() {
  ApgNetworks& networks = pManagerM->Networks();
  for (int32_t which = 0; which < 2; which++) {
    ZelArray ids(Pool(), kOwnerApg);
    const ZelArray& list = which == 0 ? networks.UserNetworks() : networks.AdditionalNetworks();
    // The ids are copied first because the loop below removes entries from the very list they come
    // from.
    for (int32_t i = 0; i < list.Count(); i++) ids.Append(list.Get(i));
    for (int32_t i = 0; i < ids.Count(); i++) {
      uint16_t id = static_cast<uint16_t>(ids.Get(i));
      ref<ApgNetworkInfo> info = networks.FindNetworkInfo(id);
      if (!info) {
        if (which == 0)
          networks.RemoveUserNetwork(id);
        else
          networks.RemoveAdditionalNetwork(id);
        continue;
      }
      int32_t st = info->nStatusM;
      if (FindNetwork(id) || st < ApgNetworkInfo::kLoaded || st == 7 || st > 8) continue;
      ZelSpinGuard guard(&lockNetworksM);
      aNetworksM.Append(new (Pool()) SteadyStateNetwork(Pool(), id, info->nSecondScidM));
    }
  }
}

void ApgSteadyState::HandleBootObject(ApgObject* object) {
  pManagerM->SendGpsUtcOffset(static_cast<ApgBootObject*>(object)->gpsUtcOffsetM);
  int32_t newSatellite = UpdateNetworkInfo(object);
  // Must precede the guard below, which takes the same lock. It also makes the next check install
  // filters again with the SCIDs refreshed in the loop.
  ClearCarouselFilters();
  if (newSatellite) Reboot("Rebooting because of new Satellite Network in BO");
  ZelSpinGuard guard(&lockNetworksM);
  // The index moves on only when an entry is kept, since a removal shifts the next one into the
  // same place.
  for (int32_t i = 0; i < aNetworksM.Count();) {
    auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
    ref<ApgNetworkInfo> info = pManagerM->Networks().FindNetworkInfo(n->nNetworkIdM);
    if (!info) {
      aNetworksM.Remove(i, 1);
      continue;
    }
    n->nScidM = info->nSecondScidM;
    i++;
  }
}

void ApgSteadyState::HandleObject(ApgObject* object) {
  if (!object) return;
  switch (object->GetObjectType()) {
    case 0x81:
      HandleBootObject(object);
      NoteObject(object);
      break;
    case 0x87: {
      auto* deletion = static_cast<ApgDeletionObject*>(object);
      // Deleting the boot object itself removes the basis of the current network setup, so
      // acquisition is started again.
      if (deletion->Covers(Machine()->idBootObjectM)) {
        Machine()->Logger()->LogAtDefault("ReBooting in SteadyState because DO says to delete the BO's ApgId (%d)",
                                          static_cast<int>(Machine()->idBootObjectM));
        Reboot(nullptr);
      }
      NoteObject(object);
      break;
    }
    case 0x91:
      pManagerM->SendGpsUtcOffset(static_cast<ApgTimeObject*>(object)->gpsUtcOffsetM);
      break;
    case 0x92:
      HandleUpdateList(static_cast<ApgUpdateListObject*>(object));
      break;
    default:
      NoteObject(object);
  }
}

// Update lists go to the channel comparison; station days move their time range between the maps.
// A day without a start time or duration, or for an untracked station, changes nothing.
ZelStatus ApgSteadyState::ObjectSaved(DbCached* object) {
  if (!object) return kZelOk;
  if (object->GetTypeCode() == kTypeCodeUpdateList)
    DeleteChannelsMissingFromUlo(static_cast<DbApgUpdateList*>(object));
  if (object->GetTypeCode() != kTypeCodeStationDay) return kZelOk;
  auto* day = static_cast<DbStationDay*>(object);
  if (!day->HasStartTime() || !day->HasDuration()) return kZelOk;
  uint32_t station = day->GetStation().idFile;
  SteadyStateNetwork* n = FindNetworkForStation(station);
  if (!n) return kZelOk;
  // Widened to 64 bits before multiplying, as seconds since the epoch outgrow 32 signed bits. Day
  // 20000 with start 79200 and duration 7200 gives 1728079200 to 1728086400, which ends exactly at
  // the next midnight.
  int64_t start = int64_t{day->GetDay()} * 86400 + day->GetStartTime();
  ZelTime from = Seconds(start), to = Seconds(start + day->GetDuration());
  ZelSpinGuard guard(&n->lockM);
  // With the flag set the range is recorded as incomplete. Otherwise it moves to the complete map,
  // and only then do its minutes count as new guide data.
  if (object->FBitsFlag1()) {
    n->pIncompleteMapM->AddInterval(station, from, to);
  } else {
    n->pIncompleteMapM->RemoveInterval(station, from, to);
    n->pCompleteMapM->AddInterval(station, from, to);
    nNewMinutesM += day->GetDuration() / 60;
  }
  return kZelOk;
}

// Makes the channel cache agree with one network's list: listed channels are updated or added, and
// cached ones of that network missing from it are marked for deletion. A list with no channel ids
// therefore marks all of them; other networks' channels are untouched.
void ApgSteadyState::DeleteChannelsMissingFromUlo(DbApgUpdateList* list) {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache ? cache->ChannelCache() : nullptr;
  if (!channels) return;
  uint16_t network = static_cast<uint16_t>(list->GetNetworkId());
  ZelArray listed(Pool(), kOwnerApg);
  for (int32_t i = 0; i < list->GetApgChannelObjectIdCount(); i++) {
    uint32_t id = static_cast<uint32_t>(list->GetApgChannelObjectId(i));
    // The version list may be shorter than the id list; channels beyond its end get version 0.
    uint8_t version = i < list->GetApgChannelVersionCount() ? static_cast<uint8_t>(list->GetApgChannelVersion(i)) : 0;
    listed.Append(id);
    ApgChannelEntry* e = channels->Lookup(id);
    if (!e) {
      ref<ApgChannelEntry> fresh = new (Pool()) ApgChannelEntry();
      fresh->guideIdM = id;
      fresh->networkIdM = network;
      fresh->versionM = version;
      channels->Put(fresh.get());
      continue;
    }
    e->networkIdM = network;
    e->versionM = version;
  }
  ZelArray gone(Pool(), kOwnerApg);
  {
    ref<ApgChannelCacheIter> it = new (Pool()) ApgChannelCacheIter(channels);
    for (it->First(); it->IsValid(); it->Next()) {
      ApgChannelEntry* e = it->Current();
      if (e->networkIdM == network && !listed.Contains(e->guideIdM)) gone.Append(e->guideIdM);
    }
    it->Done();
  }
  for (int32_t i = 0; i < gone.Count(); i++)
    Machine()->Logger()->Log(priinfo, "Steady-State looking to delete channel (ApgId %ld) for not appearing in network %d ULO",
                             static_cast<long>(gone.Get(i)), network);
  // Channels are not deleted here; the cache is only handed the ids as pending.
  if (gone.Count() > 0) channels->SetPendingDeletes(gone);
}

void ApgSteadyState::OnTimer() {
  int32_t s = Machine()->sSecondsM;
  ZelTime now;
  now.SetNow();
  // The clock went back. The maps were advanced to the later time, so they are rebuilt from the
  // stored schedules.
  if (now < tLastTimerM) {
    sLastCheckM = 0;
    RebuildNetworks();
    ScanSchedules();
  }
  // The unsigned cast also covers a seconds counter that restarted: with 5 now and 100 before, -95
  // becomes 4294967201 and the check runs at once.
  if (static_cast<uint32_t>(s - sLastCheckM) > 15) {
    PeriodicCheck();
    sLastCheckM = s;
  }
  tLastTimerM = now;
  if (pManagerM->CardValuesChanged() == 1) fReevaluateM = 1;
}

void ApgSteadyState::PeriodicCheck() {
  // A heartbeat tick stands for two seconds, so 12 hours of silence is 21600 ticks.
  int64_t quiet = 2 * (static_cast<int64_t>(pManagerM->HeartbeatTicks()) - pManagerM->nTickLastUloM);
  if (quiet > kUloWatchSecs) {
    ZelLog(0, priwarn, kIdent, "Haven't seen a ULO in over 12 hours... Rebooting!!");
    Reboot(nullptr);
    return;
  }
  // Integer division, so the average must reach 1441 minutes, just over a day per channel: with
  // 100 channels that is 144100 new minutes. The first test prevents a division by zero.
  if (nTrackedChannelsM > 0 && nNewMinutesM / nTrackedChannelsM > 1440) {
    SendPgdChanged();
    nNewMinutesM = 0;
  }
  {
    ZelSpinGuard guard(&lockNetworksM);
    for (int32_t i = 0; i < aNetworksM.Count(); i++)
      CarouselTransition(static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get()));
  }
  SetTimeFilter();
}

void ApgSteadyState::SendPgdChanged() {
  ZelTime now;
  now.SetNow();
  // Limits the event to one per kPgdEverySecs. The second condition lets it through after the
  // clock went back, when the difference would stay small or negative for a long time.
  if (now - tLastPgdEventM < Seconds(kPgdEverySecs) && !(now < tLastPgdEventM)) return;
  Machine()->Logger()->LogAtDefault("ApgSteadyState: sending pgd changed event");
  tLastPgdEventM = now;
  nPgdEventsM++;
  if (ApgStateHost* host = GetHost()) host->SendEvent(EvtEvent::Make(kDataChangedEventType, kDataProgramGuide));
}

// Called with lockNetworksM held. The maps are advanced in their own scope because CompleteThrough
// takes the network's lock again.
void ApgSteadyState::CarouselTransition(SteadyStateNetwork* network) {
  ZelTime now;
  now.SetNow();
  {
    ZelSpinGuard guard(&network->lockM);
    network->pIncompleteMapM->Advance(now);
    network->pCompleteMapM->Advance(now);
  }
  int64_t through = network->CompleteThrough(now).Value() / ZelTime::kNsPerSec;
  int32_t chosen = 0;
  for (int32_t k = 0; k < nCarouselsM && k < 8; k++) {
    // Deadlines are rounded down to the half hour, and the highest carousel whose deadline is
    // already covered wins. At 10:10 with totals 12, 36 and 72 the first two fall at 22:00 today
    // and 22:00 tomorrow; coverage to 23:00 tomorrow picks 1. If none is covered the choice is 0.
    int64_t deadline = (now.Value() / ZelTime::kNsPerSec + int64_t{aCarouselHoursM[k]} * 3600) / 1800 * 1800;
    if (deadline <= through) chosen = k;
  }
  // The top bit is added only while an update list is pending. UpdateFilter receives this mask,
  // not the carousel number chosen above.
  uint8_t mask = network->fUloPendingM ? 0xFF : 0x7F;
  if (chosen != network->nCarouselM) {
    ref<ZelString> text;
    now.Format(&text, Pool());
    ZelLog(0, priinfo, "CarouselTransition", "Transitioning to carousel %d, %s\n", chosen, text ? text->Utf8() : "");
    network->nCarouselM = chosen;
  }
  if (mask != network->nCarouselMaskM) {
    SendPgdChanged();
    if (ApgFrameIter* iter = GetFrameIter()) iter->UpdateFilter(network->nScidM, network->nNetworkIdM, mask);
    network->nCarouselMaskM = mask;
  }
}

// The fuller the volume, the shorter the window of guide data accepted: 96 percent gives zero, 91
// three days, 86 seven days, and 85 or less no limit.
ZelTime ApgSteadyState::WindowForUsedShare(int32_t usedPercent) {
  if (usedPercent > 95) return ZelTime();
  if (usedPercent > 90) return Seconds(259200);
  if (usedPercent > 85) return Seconds(604800);
  return Unlimited();
}

void ApgSteadyState::SetTimeFilter() {
  ApgFrameIter* iter = GetFrameIter();
  if (!iter) return;
  // Without a volume or a known size the share stays at 100, so the window becomes zero rather
  // than unlimited.
  int32_t used = 100;
  if (pVolumeG) {
    uint32_t appTotal = 0, appFree = 0, mediaTotal = 0, mediaFree = 0;
    pVolumeG->GetSpace(&appTotal, &appFree, &mediaTotal, &mediaFree);
    // Multiplied in 64 bits, since a free-space difference above 42949672 times 100 would not fit
    // in 32.
    if (appTotal > 0)
      used = static_cast<int32_t>((static_cast<uint64_t>(appTotal - appFree) * 100) / appTotal);
  }
  ZelTime window = WindowForUsedShare(used);
  // Also keeps the collection request below from being sent again at each check while the share
  // stays in the same band.
  if (window == iter->GetWindow()) return;
  if (!(window == Unlimited())) {
    EvtEvent e = EvtEvent::Make(kDbgcRequestEventType, kGcAndIndexSoon);
    ZelPutBe32(e.Bytes() + 8, static_cast<uint32_t>(getpid()));
    if (ApgStateHost* host = GetHost()) host->SendEvent(e);
  }
  Machine()->Logger()->LogAtDefault("Setting Time Filter to %ld seconds",
                                    static_cast<long>(window.Value() / ZelTime::kNsPerSec));
  iter->SetWindow(window);
}

ZelStatus ApgSteadyState::DoBackgroundWork() {
  // The networks are copied under the lock so that the cache check, which may be long, runs
  // without holding a spin lock that the other methods need.
  ZelCoreArray copy(Pool(), kOwnerApg);
  {
    ZelSpinGuard guard(&lockNetworksM);
    for (int32_t i = 0; i < aNetworksM.Count(); i++) copy.Append(aNetworksM.Get(i).get());
  }
  for (int32_t i = 0; i < copy.Count(); i++) {
    auto* n = static_cast<SteadyStateNetwork*>(copy.Get(i).get());
    if (n->fUloPendingM) n->uloMonitorM.CheckAgainstCache(Pool(), pManagerM->IdCache());
  }
  if (pMachineM) pMachineM->WaitForChange();
  return 0;
}

// Settles three things in order: pending update lists, the re-evaluation flag and the boot
// version. Returning this object means staying in the state; a reboot is only requested here, so
// it too returns without a boot state.
ref<ApgManagerState> ApgSteadyState::GetNextState() {
  {
    ZelSpinGuard guard(&lockNetworksM);
    for (int32_t i = 0; i < aNetworksM.Count(); i++) {
      auto* n = static_cast<SteadyStateNetwork*>(aNetworksM.Get(i).get());
      if (!n->fUloPendingM) continue;
      if (n->uloMonitorM.IsCompleteFor(n->nNetworkIdM)) {
        SendPgdChanged();
        n->uloMonitorM.Clear();
        // Clearing the flag turns the mask back to 0x7F at the next CarouselTransition.
        n->fUloPendingM = 0;
      } else if (n->uloMonitorM.IsChecked() && n->uloMonitorM.HasZeroCarouselMask()) {
        Machine()->Logger()->LogAtDefault("ReBooting in SteadyState because CO has carousel_mask of zero");
        Machine()->RequestBoot();
        if (ApgStateHost* host = GetHost()) host->SendEvent(EvtEvent::Make(kApgStatusEventType, 5));
        return this;
      }
    }
  }
  ref<ApgManagerState> next;
  if (fReevaluateM) {
    next = Machine()->NewState(kApgStateExprEval);
    fReevaluateM = 0;
  }
  if (fCheckBootVersionM) {
    int32_t reboot = 0;
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      return Machine()->CheckBootObjectVersion(-1, nUloBootVersionM, &reboot);
    });
    // A transient database error answers without a reboot, so it ends the check just as a matching
    // version does. When a reboot is needed the flag stays set until Enter clears it.
    if (!reboot) {
      fCheckBootVersionM = 0;
      nUloBootVersionM = 0;
    } else {
      Machine()->Logger()->LogAtDefault("ReBooting in SteadyState ULO version number mismatch (err=%s)",
                                        ApgStatusName(s));
      Reboot(nullptr);
    }
  }
  return next ? next : ref<ApgManagerState>(this);
}

// Enter does not reset the event count, so it covers the life of this state object.
void ApgSteadyState::Dump(ZelLogger* logger) {
  logger->LogAtDefault("    State : STEADY_STATE");
  logger->LogAtDefault("   sent %ld PGD changed events", static_cast<long>(nPgdEventsM));
}

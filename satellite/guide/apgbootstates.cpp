#include "satellite/guide/apgbootstates.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbunloader.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgdealerpip.h"
#include "db/schema/dbapgstate.h"
#include "mfs/nmscan.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objsmall.h"

namespace {

constexpr uint16_t kAnyNetwork = 0xFFFF;
constexpr uint16_t kUnknownCount = 0xFFFF;
constexpr uint8_t kBootExtraCode = 4;

// One tuning: network 0, the transponder, one filter on the SCID.
void TuneTo(ApgFrameIter* iter, uint16_t transponder, uint16_t scid) {
  if (!iter) return;
  iter->ClearFilters();
  iter->SetTuning(0, transponder);
  iter->AddFilter(scid, kAnyNetwork, 0xFF);
}

}  // namespace

ApgObjectHeader ApgHeaderOf(ApgObject* object) {
  ApgObjectHeader h;
  h.valid = 1;
  h.object_type = static_cast<uint8_t>(object->GetObjectType());
  h.object_id = object->object_idM;
  h.object_version = object->object_versionM;
  return h;
}

EvtEvent ApgTroubleEvent(uint8_t state) {
  EvtEvent e = EvtEvent::Make(kApgStatusEventType, 6);
  e.Bytes()[24] = state;
  e.Bytes()[25] = 1;
  return e;
}

EvtEvent ApgStreamCountersEvent(uint32_t total, uint32_t dropped, const uint32_t ids[2], const uint8_t versions[2],
                                int32_t count) {
  EvtEvent e = EvtEvent::Make(kApgStatusEventType, 2);
  uint8_t* b = e.Bytes();
  ZelPutBe32(b + 8, total);
  ZelPutBe32(b + 12, dropped);
  for (int32_t i = 0; i < count && i < 2; i++) {
    ZelPutBe32(b + 16 + 4 * i, ids[i]);
    b[24 + i] = versions[i];
  }
  return e;
}

// ---------------------------------------------------------------- ACQUIRE_MARKER

ApgAcquireMarkerState::ApgAcquireMarkerState(ApgStateMachine* machine, ApgManager* manager)
    : ApgManagerState(machine, kApgStateAcquireMarker), pManagerM(manager) {}

void ApgAcquireMarkerState::LoadMarkerTransponder() {
  if (nStoredM < kTransponders) return;
  nStoredM = 0;
  int32_t value = -1;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbApgState> state;
    ZelStatus s = DbApgState::FetchByPath("/State/Apg", &state);
    if (s == errDbNotFound) return kZelOk;
    if (s != kZelOk) return s;
    if (state->HasMarkerTransponder()) value = state->GetMarkerTransponder();
    return kZelOk;
  });
  if (value >= 0 && value < kTransponders) nStoredM = static_cast<uint8_t>(value);
}

void ApgAcquireMarkerState::StoreMarkerTransponder() {
  if (nCurrentM == nStoredM) return;
  nStoredM = nCurrentM;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbJob::BeginTransaction(0);
    ref<DbApgState> state;
    ZelStatus s = DbApgState::FetchByPath("/State/Apg", &state);
    if (s == errDbNotFound) s = DbApgState::New(&state);
    if (s == kZelOk) state->SetMarkerTransponder(nCurrentM);
    if (s == kZelOk) s = DbJob::SaveAll();
    return DbJob::EndTransaction(s);
  });
}

void ApgAcquireMarkerState::Tune() {
  TuneTo(GetFrameIter(), nCurrentM, kMarkerScid);
  if (ApgStateHost* host = GetHost())
    host->SendEvent(ApgProgressEvent(0, kUnknownCount, kMarkerScid, kAnyNetwork, nCurrentM, kApgStateAcquireMarker, 0, 1));
  tEntryM.SetNow();
}

void ApgAcquireMarkerState::Enter() {
  ApgManagerState::Enter();
  LoadMarkerTransponder();
  nCurrentM = nStoredM;
  fMarkerSeenM = 0;
  nBootTransponderM = 0;
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    iter->AddInterestedType(0x89);
  }
  Tune();
  pManagerM->ResetTimeoutBase();
}

void ApgAcquireMarkerState::HandleObject(ApgObject* object) {
  if (!object || object->GetObjectType() != 0x89) return;
  nBootTransponderM = static_cast<ApgMarkerObject*>(object)->markerByte2M;
  fMarkerSeenM = 1;
}

void ApgAcquireMarkerState::OnTimer() {
  ZelTime now;
  now.SetNow();
  if (now - tEntryM <= ZelTime(10 * ZelTime::kNsPerSec)) return;
  nCurrentM = static_cast<uint8_t>((nCurrentM + 1) % kTransponders);
  // Every transponder tried once without a marker.
  if (nCurrentM == nStoredM)
    if (ApgStateHost* host = GetHost()) host->SendEvent(ApgTroubleEvent(kApgStateAcquireMarker));
  Tune();
}

ref<ApgManagerState> ApgAcquireMarkerState::GetNextState() {
  if (!fMarkerSeenM) return this;
  StoreMarkerTransponder();
  return new (Pool()) ApgBootState(Machine(), pManagerM, nBootTransponderM);
}

void ApgAcquireMarkerState::Dump(ZelLogger* logger) { logger->LogAtDefault("    State : ACQUIRE_MARKER"); }

// ---------------------------------------------------------------- BOOT

ApgBootState::ApgBootState(ApgStateMachine* machine, ApgManager* manager, int32_t bootTransponder)
    : ApgManagerState(machine, kApgStateBoot),
      nBootTransponderM(bootTransponder),
      monitorM(machine->Pool()),
      pManagerM(manager) {}

void ApgBootState::RemoveStoredBootData() {
  ZelMempool* pool = Pool();
  std::vector<uint32_t> fsids;
  std::vector<std::string> names;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    fsids.clear();
    names.clear();
    ref<DbApgBoot> boot;
    ZelStatus f = DbApgBoot::FetchByPath("/ApgBoot", &boot);
    if (f == kZelOk) fsids.push_back(boot->GetObjectRef().idFile);
    if (f != kZelOk && f != errDbNotFound) return f;
    names.resize(fsids.size());
    ref<DbApgDealerPip> pip;
    f = DbApgDealerPip::FetchByPath("/State/DealerPip", &pip);
    if (f == kZelOk) fsids.push_back(pip->GetObjectRef().idFile);
    if (f != kZelOk && f != errDbNotFound) return f;
    names.resize(fsids.size());
    return kZelOk;
  });
  {
    NmScanNoTrans scan(pool, "/ApgNetwork", nullptr, "ULO");
    for (; scan.FValid() && strncmp(scan.GetName(), "ULO", 3) == 0; scan.Next()) {
      fsids.push_back(scan.GetFsId());
      names.push_back(scan.GetName());
    }
  }
  for (size_t i = 0; i < fsids.size(); i++) {
    if (!names[i].empty())
      ZelLog(0, priinfo, "ApgBootState", "Rubbishing object %ld (%s)", static_cast<long>(fsids[i]), names[i].c_str());
    ZelStatus r = DbMarkRubbish(pool, fsids[i]);
    if (r != kZelOk && r != errDbNotFound && s == kZelOk) s = r;
  }
  if (s != kZelOk) ZelLog(0, priinfo, "ApgBootState", "Could not remove disk boot object.  err = %s", ApgStatusName(s));
}

void ApgBootState::Tune() { TuneTo(GetFrameIter(), static_cast<uint16_t>(nBootTransponderM), kBootScid); }

void ApgBootState::PostProgress() {
  uint32_t entries = 0, parsed = 0;
  monitorM.GetCounts(&entries, &parsed);
  EvtEvent e = ApgProgressEvent(parsed, entries, kBootScid, kAnyNetwork, static_cast<uint16_t>(nBootTransponderM),
                                kApgStateBoot, 0, 1);
  e.Bytes()[25] = kBootExtraCode;
  if (ApgStateHost* host = GetHost()) host->SendEvent(e);
}

void ApgBootState::Enter() {
  ApgManagerState::Enter();
  fDoneM = 0;
  fTimeoutLoggedM = 0;
  RemoveStoredBootData();
  if (ApgIdInfoCache* cache = pManagerM->IdCache()) cache->Clear();
  pManagerM->Networks().ClearNetworkInfo();
  pManagerM->CardValuesChanged();
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    for (uint32_t type : {0x81, 0x83, 0x85, 0x86, 0x89, 0x8A, 0x8F, 0x92}) iter->AddInterestedType(type);
  }
  Tune();
  EvtEvent e = ApgProgressEvent(0, kUnknownCount, kBootScid, kAnyNetwork, static_cast<uint16_t>(nBootTransponderM),
                                kApgStateBoot, 0, 1);
  e.Bytes()[25] = kBootExtraCode;
  if (ApgStateHost* host = GetHost()) host->SendEvent(e);
  ZelLog(0, priinfo, "ApgManager", "Adding networks of interest...");
  fprintf(stderr, "Adding networks of interest...\n");
  pManagerM->ResetTimeoutBase();
  pManagerM->Networks().ReadNetworksFromDisk();
}

ZelStatus ApgBootState::DoBackgroundWork() {
  fprintf(stderr, "ApgBootState:::DoBackgroundWork\n");
  if (pMachineM) pMachineM->WaitForChange();
  monitorM.CheckAgainstCache(Pool(), pManagerM->IdCache());
  return 0;
}

int32_t ApgBootState::WantsObjectType(uint8_t type) { return type == 0x81 || monitorM.WantsObjectType(type); }

void ApgBootState::TakeBootObject(ApgObject* object) {
  auto* boot = static_cast<ApgBootObject*>(object);
  pManagerM->SendGpsUtcOffset(boot->gpsUtcOffsetM);
  Machine()->idBootObjectM = boot->object_idM;
  Machine()->nBootVersionM = boot->object_versionM;
  pManagerM->nCarouselsM = boot->carouselCountM;
  for (int32_t i = 0; i < 8; i++) pManagerM->aCarouselHoursM[i] = boot->carouselHoursM[i];
  for (int32_t i = 1; i < 8; i++) pManagerM->aCarouselHoursM[i] += pManagerM->aCarouselHoursM[i - 1];
  ApgNetworks& networks = pManagerM->Networks();
  for (int32_t i = 0; i < boot->networksM.Count(); i++) {
    auto* from = static_cast<ApgBootNetwork*>(boot->networksM.Get(i).get());
    if (!from) continue;
    ref<ApgNetworkInfo> info = new (Pool()) ApgNetworkInfo(from->networkId);
    info->nScidM = from->scid;
    info->nSecondScidM = from->secondScid;
    info->nSecondFieldM = from->secondTwoBits;
    info->nFirstFieldM = from->firstTwoBits;
    info->nFrequencyM = from->frequencyIndex;
    info->nBootCycleTimeM = from->bootCycleTime;
    info->nStatusM = static_cast<int32_t>(from->status);
    if (networks.UserNetworks().Contains(info->nNetworkIdM)) {
      info->nStatusM = ApgNetworkInfo::kInterested;
      ZelLog(0, priinfo, "ApgBootState", "Interested in network %x", info->nNetworkIdM);
    }
    networks.StoreNetworkInfo(info.get());
  }
}

void ApgBootState::HandleObject(ApgObject* object) {
  if (!object) return;
  int32_t type = object->GetObjectType();
  ZelLog(0, priinfo, "ApgBootState", "BootState sees a %s", ApgObjectTypeName(static_cast<uint32_t>(type)));
  if (type == 0x92) {
    ZelLog(0, priinfo, "ApgBootState", "ApgBootState::HandleNewULO calls AddULO");
    monitorM.AddULO(static_cast<ApgUpdateListObject*>(object));
    if (pMachineM) pMachineM->SignalChange();
    return;
  }
  if (type == 0x81) TakeBootObject(object);
  monitorM.ObjectSeen(ApgHeaderOf(object));
}

void ApgBootState::OnTimer() {
  PostProgress();
  uint32_t ids[2] = {}, total = 0, dropped = 0;
  uint8_t versions[2] = {};
  int32_t pending = monitorM.ListPending(ids, versions, 2);
  pManagerM->GetFrameCounts(&total, &dropped);
  if (ApgStateHost* host = GetHost()) host->SendEvent(ApgStreamCountersEvent(total, dropped, ids, versions, pending));
  int64_t quiet = pManagerM->SecondsWithoutNews();
  if (quiet <= kRetuneSecs) return;
  if (!fTimeoutLoggedM)
    ZelLog(0, priinfo, "ApgBootState", "ApgBootState is timing out (%ld seconds)", static_cast<long>(quiet));
  fTimeoutLoggedM = 1;
  pManagerM->ResetTimeoutBase();
  if (ApgStateHost* host = GetHost()) host->SendEvent(ApgTroubleEvent(kApgStateBoot));
  Tune();
}

ref<ApgManagerState> ApgBootState::GetNextState() {
  if (!fDoneM && (!monitorM.IsCompleteFor(0xFFFF) || pManagerM->Networks().NetworkInfoCount() == 0)) return this;
  ref<ApgManagerState> next = Machine()->NewState(kApgStateFastLoad);
  if (!next) return this;
  PostProgress();
  monitorM.Clear();
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    iter->ClearFilters();
  }
  return next;
}

void ApgBootState::Dump(ZelLogger* logger) {
  logger->LogAtDefault("    State : BOOT");
  monitorM.DumpMetrics(monitorM.Logger());
}

#include "satellite/guide/apgfastloadstate.h"

#include "db/cache/dbjob.h"
#include "runtime/zellog.h"
#include "satellite/guide/apgbootstates.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/objsmall.h"

namespace {
const char kIdent[] = "ApgFastLoadState";
}  // namespace

ApgFastLoadState::ApgFastLoadState(ApgStateMachine* machine, ApgManager* manager)
    : ApgManagerState(machine, kApgStateFastLoad), monitorM(machine->Pool()), pManagerM(manager) {}

ApgFastLoadState::~ApgFastLoadState() { pCurrentNetworkM = nullptr; }

int64_t ApgFastLoadState::TimeoutSecs(const ApgNetworkInfo* network) {
  int64_t limit = network ? 20 * static_cast<int64_t>(network->nBootCycleTimeM) : 0;
  return limit > 10 ? limit : 11;
}

void ApgFastLoadState::Enter() {
  ApgManagerState::Enter();
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    for (uint32_t type : {0x82, 0x84, 0x85, 0x86, 0x89, 0x8D, 0x92, 0x94}) iter->AddInterestedType(type);
  }
  fNewUloSeenM = 0;
  nUloBootVersionM = 0;
  fNoMoreNetworksM = 0;
  nNetworksStartedM = 0;
  fTimeoutLoggedM = 0;
  if (ApgIdInfoCache* cache = pManagerM->IdCache())
    if (cache->ChannelCache()) cache->ChannelCache()->ClearChannels();
  pManagerM->ResetTimeoutBase();
  NextNetwork();
}

void ApgFastLoadState::PostProgress(uint32_t received, uint32_t expected) {
  const ApgNetworkInfo* n = pCurrentNetworkM.get();
  EvtEvent e = ApgProgressEvent(received, expected, n ? n->nScidM : 0, n ? n->nNetworkIdM : 0,
                                n ? n->nFrequencyM : 0, kApgStateFastLoad,
                                static_cast<uint8_t>((nNetworksStartedM & 0xFF) - 1),
                                static_cast<uint8_t>(pManagerM->Networks().UserNetworks().Count()));
  if (ApgStateHost* host = GetHost()) host->SendEvent(e);
}

void ApgFastLoadState::NextNetwork() {
  ApgFrameIter* iter = GetFrameIter();
  for (;;) {
    tStartM.SetNow();
    monitorM.Clear();
    pCurrentNetworkM = pManagerM->Networks().NextInterested();
    if (!pCurrentNetworkM) {
      ZelLog(0, priinfo, kIdent, "No more networks, going to prep-setup state");
      if (iter) {
        iter->ClearInterestedTypes();
        iter->ClearFilters();
      }
      fNoMoreNetworksM = 1;
      return;
    }
    nNetworksStartedM++;
    ApgNetworkInfo* n = pCurrentNetworkM.get();
    PostProgress(0, 0);
    ApgRunletQueue* runlet = GetHost() ? GetHost()->GetRunlet() : nullptr;
    if (iter && runlet) {
      iter->RequestRedDye();
      ZelStatus s = runlet->FlushRedDye();
      if (s != kZelOk) ZelLog(0, prierr, kIdent, "Could not flush red dye out of runlet!  err = %s", ApgStatusName(s));
    }
    switch (n->nFirstFieldM) {
      case 1:
        if (iter) iter->SetTuning(n->nNetworkIdM, n->nFrequencyM);
        break;
      case 2:
        if (iter) iter->SetTuning(0, n->nFrequencyM);
        break;
      case 0:
        n->nStatusM = kSkippedMode0;
        continue;
      default:
        n->nStatusM = kSkippedMode3;
        continue;
    }
    if (iter) iter->AddFilter(n->nScidM, n->nNetworkIdM, 0xFF);
    return;
  }
}

void ApgFastLoadState::TransitionOnULOComplete() {
  if (pCurrentNetworkM && !monitorM.IsCompleteFor(pCurrentNetworkM->nNetworkIdM)) return;
  if (pCurrentNetworkM) {
    uint32_t entries = 0, parsed = 0;
    monitorM.GetCounts(&entries, &parsed);
    monitorM.Clear();
    PostProgress(parsed, entries);
    pCurrentNetworkM->nStatusM = ApgNetworkInfo::kLoaded;
    pCurrentNetworkM = nullptr;
  } else {
    monitorM.Clear();
  }
  NextNetwork();
}

void ApgFastLoadState::HandleObject(ApgObject* object) {
  if (!object) return;
  if (object->GetObjectType() == 0x92) {
    auto* list = static_cast<ApgUpdateListObject*>(object);
    fNewUloSeenM = 1;
    nUloBootVersionM = static_cast<uint8_t>(list->ListValue());
    monitorM.AddULO(list);
    if (pMachineM) pMachineM->SignalChange();
  } else {
    monitorM.ObjectSeen(ApgHeaderOf(object));
  }
  TransitionOnULOComplete();
}

void ApgFastLoadState::OnTimer() {
  uint32_t entries = 0, parsed = 0;
  monitorM.GetCounts(&entries, &parsed);
  PostProgress(parsed, entries);
  uint32_t ids[2] = {}, total = 0, dropped = 0;
  uint8_t versions[2] = {};
  int32_t pending = monitorM.ListPending(ids, versions, 2);
  pManagerM->GetFrameCounts(&total, &dropped);
  if (ApgStateHost* host = GetHost()) host->SendEvent(ApgStreamCountersEvent(total, dropped, ids, versions, pending));
  if (pManagerM->SecondsWithoutNews() <= TimeoutSecs(pCurrentNetworkM.get())) return;
  if (ApgNetworkInfo* n = pCurrentNetworkM.get()) {
    n->nStatusM = ApgNetworkInfo::kTimedOut;
    if (!fTimeoutLoggedM) {
      ZelLog(0, priinfo, kIdent, "Timed out fast-loading network %x, SCID %x, Freq %x", n->nNetworkIdM, n->nScidM,
             n->nFrequencyM);
      pManagerM->DumpMetrics();
      fTimeoutLoggedM = 1;
    }
    pCurrentNetworkM = nullptr;
    pManagerM->ResetTimeoutBase();
  }
  NextNetwork();
}

void ApgFastLoadState::OnPoke() {
  if (pCurrentNetworkM) pCurrentNetworkM->nStatusM = kSkippedByPoke;
  pCurrentNetworkM = nullptr;
  NextNetwork();
}

int32_t ApgFastLoadState::ShouldWriteChannel(ApgObject* object) {
  if (!object || object->GetObjectType() != 0x84) return 1;
  auto* channel = static_cast<ApgChannelObject*>(object);
  if (channel->AdditionalNetworkId() != 0xFFFF)
    pManagerM->Networks().AddAdditionalNetwork(static_cast<uint16_t>(channel->AdditionalNetworkId()));
  ApgIdInfoCache* cache = pManagerM->IdCache();
  if (cache && cache->ChannelCache())
    if (ApgChannelEntry* entry = cache->ChannelCache()->AddChannel(channel)) entry->flagsM &= ~0x03;
  return 0;
}

ZelStatus ApgFastLoadState::DoBackgroundWork() {
  monitorM.CheckAgainstCache(Pool(), pManagerM->IdCache());
  if (pMachineM) pMachineM->WaitForChange();
  return 0;
}

ref<ApgManagerState> ApgFastLoadState::GetNextState() {
  if (pCurrentNetworkM) TransitionOnULOComplete();
  if (fNewUloSeenM) {
    int32_t reboot = 0;
    ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      return Machine()->CheckBootObjectVersion(-1, nUloBootVersionM, &reboot);
    });
    if (reboot) {
      ZelLog(0, priinfo, kIdent, "Rebooting because of ULO BO version mismatch (err=%s)", ApgStatusName(s));
      Machine()->RequestBoot();
      if (ApgStateHost* host = GetHost()) host->SendEvent(EvtEvent::Make(kApgStatusEventType, 7));
      return this;
    }
    fNewUloSeenM = 0;
    nUloBootVersionM = 0;
  }
  if (!fNoMoreNetworksM) return this;
  ref<ApgManagerState> next = Machine()->NewState(kApgStatePrepSetup);
  return next ? next : ref<ApgManagerState>(this);
}

void ApgFastLoadState::Dump(ZelLogger* logger) {
  logger->LogAtDefault("    State : FAST_LOAD");
  monitorM.DumpMetrics(monitorM.Logger());
}

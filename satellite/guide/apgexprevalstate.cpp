#include "satellite/guide/apgexprevalstate.h"

#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgchannel.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "mfs/fslock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgbootstates.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrealizer.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"

namespace {
const char kIdent[] = "ApgExprEvalState";
}  // namespace

// One audited channel; lives only through one pass on the writer thread.
struct ApgExprEvalState::Info {
  ApgChannelEntry* entry = nullptr;
  DbObjId channel = DbNullObjId;
  DbObjId apgChannel = DbNullObjId;
  int32_t remove = 0;
  int32_t changed = 0;
  int32_t viewable = 1;
};

ApgExprEvalState::ApgExprEvalState(ApgStateMachine* machine, ApgManager* manager)
    : ApgManagerState(machine, kApgStateExprEval), aNetworksM(machine->Pool(), kOwnerApg), pManagerM(manager) {}

ApgExprEvalState::~ApgExprEvalState() = default;

void ApgExprEvalState::AddNetwork(uint16_t id) {
  if (!aNetworksM.Contains(id)) aNetworksM.Append(id);
}

ref<ApgManagerState> ApgExprEvalState::GetNextState() {
  ApgIdInfoCache* cache = pManagerM->IdCache();
  if (cache) FsDibs::PushExempt(cache->OwnerId());
  pManagerM->CardValuesChanged();
  for (int32_t pass = 1; pass <= kMaxPasses; pass++) {
    Pass();
    if (!pManagerM->CardValuesChanged() || pass == kMaxPasses) break;
    ZelLog(0, priinfo, kIdent, "MarketId or Css changed during ApgExprEvalState");
  }
  if (cache) FsDibs::PopExempt();
  if (fNewNetworkM) {
    fNewNetworkM = 0;
    if (ApgStateHost* host = GetHost()) host->SendEvent(EvtEvent::Make(kApgStatusEventType, 5));
    return Machine()->NewState(kApgStateAcquireMarker);
  }
  ref<ApgManagerState> next = Machine()->NewState(kApgStateSteady);
  return next ? next : ref<ApgManagerState>(this);
}

ZelStatus ApgExprEvalState::Pass() {
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus { return PassNoRetry(); });
  if (fNewNetworkM) ZelLog(0, priwarn, kIdent, "New network added in audit, reboot!!!");
  return s;
}

ZelStatus ApgExprEvalState::PassNoRetry() {
  nRemovedM = 0;
  ApgIdInfoCache* cache = pManagerM->IdCache();
  ApgChannelCache* channels = cache ? cache->ChannelCache() : nullptr;
  ApgRunletQueue* runlet = GetHost() ? GetHost()->GetRunlet() : nullptr;
  if (!channels || !runlet) return errDbNotFound;
  ref<DbSetup> setup;
  ref<DbSignalSource> source;
  ZelStatus s = channels->FindSatelliteSource(&setup, &source);
  if (s != kZelOk) return s;

  // Evaluate: what to remove and what changed.
  std::vector<Info> results;
  aNetworksM.Remove(0, aNetworksM.Count());
  ref<ApgExprEvaluator> evaluator = new (Pool()) ApgExprEvaluator(
      Pool(), runlet->SystemInfo(), runlet->CardInterface(), 1, source->GetChannelCount());
  for (int32_t i = 0; i < source->GetChannelCount(); i++) {
    ref<DbChannel> channel;
    if ((s = source->GetChannelObject(i, &channel)) != kZelOk) return s;
    Info info;
    info.channel = channel->GetObjectRef();
    long number = channel->GetNumber(), station = channel->GetStation().idFile;
    if (channel->HasApgChannel() && channel->HasServerVersion()) {
      long apgId = channel->GetServerVersion();
      info.entry = channels->Lookup(static_cast<uint32_t>(apgId));
      if (!info.entry) {
        ZelLog(0, priinfo, kIdent, "Expr-Eval removing Channel %ld (StationId %ld, ApgId %ld) - not found in cache ",
               number, station, apgId);
        info.remove = 1;
      } else if (!pManagerM->Networks().FindNetworkInfo(info.entry->networkIdM)) {
        ZelLog(0, priinfo, kIdent,
               "Expr-Eval removing Channel %ld (StationId %ld, ApgId %ld) - network not found in NetworkInfo list",
               number, station, apgId);
        info.remove = 1;
      }
      info.apgChannel = channel->GetApgChannel();
    } else {
      ZelLog(0, priinfo, kIdent, "Expr-Eval removing Channel %ld (StationId %ld, ApgId ?) - no apg id", number, station);
      info.remove = 1;
    }
    if (!info.remove) {
      ref<DbApgChannel> apg;
      if ((s = channel->GetApgChannelObject(&apg)) != kZelOk) return s;
      std::vector<uint8_t> bytes;
      ApgConditionalExprBytes(apg.get(), &bytes);
      if (!bytes.empty()) {
        evaluator->SetExpression(bytes.data(), static_cast<int32_t>(bytes.size()));
        evaluator->SetChannel(info.channel);
        int32_t result = 0;
        if ((s = evaluator->Evaluate(&result)) != kZelOk) {
          ZelLog(0, prierr, ZelThread::CurrentName(),
                 "Error %s while evaluating conditional descriptor expr for channel (ApgId %ld)", ApgStatusName(s),
                 apg->HasApgObjectId() ? static_cast<long>(apg->GetApgObjectId()) : -1L);
          return s;
        }
        info.viewable = result ? 1 : 0;
      }
      if (info.viewable && apg->HasAdditionalNetworkId()) AddNetwork(static_cast<uint16_t>(apg->GetAdditionalNetworkId()));
      info.changed = info.viewable != (apg->GetCanBeViewed() != 0);
      if (info.changed) {
        apg->SetCanBeViewed(info.viewable);
        if ((s = DbJobSaveObject(apg.get())) != kZelOk) return s;
        ZelLog(0, priinfo, kIdent, "Expr-Eval Modify of DbApgChannel %ld (SourceId %ld, ApgId %ld)",
               static_cast<long>(apg->GetObjectRef().idFile), static_cast<long>(apg->GetSourceId()),
               apg->HasApgObjectId() ? static_cast<long>(apg->GetApgObjectId()) : -1L);
      }
    }
    if (info.remove || info.changed) results.push_back(info);
  }

  // Apply, in one transaction.
  DbJob::BeginTransaction(0);
  for (const Info& info : results) {
    if (info.remove) {
      for (int32_t i = 0; i < source->GetChannelCount(); i++) {
        if (!(source->GetChannel(i) == info.channel)) continue;
        source->RemoveChannelAt(i);
        break;
      }
      if (info.entry) {
        cache->Forget(info.entry->guideIdM, 1);
        channels->Remove(info.entry);
      }
      nRemovedM++;
    } else if (info.changed && info.entry) {
      if (info.viewable)
        info.entry->flagsM |= ApgChannelEntry::kFlagViewable;
      else
        info.entry->flagsM &= static_cast<uint8_t>(~ApgChannelEntry::kFlagViewable);
    }
  }
  s = nRemovedM > 0 ? DbJobSaveObject(source.get()) : kZelOk;
  s = DbJob::EndTransaction(s);
  if (s != kZelOk) return s;
  if (!fNewNetworkM) fNewNetworkM = pManagerM->Networks().SetAdditionalNetworks(aNetworksM, channels);
  aNetworksM.Remove(0, aNetworksM.Count());
  return kZelOk;
}

// Subscriber number and the card's audio/video processing decision.
#include "ui/satellite/stelvixutils.h"

#include "db/cache/dbjob.h"
#include "db/core/dbactive.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "pvr/scheduler/sourceutil.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/satconfig.h"
#include "ui/framework/userbroker.h"

namespace {

AvProcessingHoldFn gHoldSource = nullptr;

// The registry's get of a missing broker stops the process: look first.
ref<UserBroker> RegisteredBroker() {
  ref<UserBroker> broker;
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  if (!globals) return broker;
  {
    ZelSpinGuard guard(&globals->nLockM);
    if (!globals->pUserBrokerM) return broker;
  }
  PVRGlobals::GetUserBroker(&broker);
  return broker;
}

}  // namespace

void SetAvProcessingHoldSource(AvProcessingHoldFn fn) { gHoldSource = fn; }

void GetSubscriberInfoText(ref<ZelString>* out, ZelMempool* pool, const GetSubscriberInfoResponse* response) {
  ref<GetSubscriberInfoResponse> asked;
  if (!response) {
    ref<Cam> cam;
    GetCamGlobalsCam(&cam);
    if (cam) {
      ref<GetSubscriberInfo> request = new (pool) GetSubscriberInfo();
      asked = new (pool) GetSubscriberInfoResponse();
      if (cam->SendAndWait(0, request.get(), asked.get())) response = asked.get();
    }
  }
  if (!response) {
    *out = RmGetString(kRmNoSubscriberInfo);
    return;
  }
  if (response->GetInfoFlag()) {
    *out = RmGetString(kRmSubscriberInfoFlagged);
    return;
  }
  char number[kCardNumberTextBytes];
  if (!response->GetCardNumber(number)) {
    *out = RmGetString(kRmNoSubscriberInfo);
    return;
  }
  *out = new (pool) ZelString(number);
}

ZelStatus DecideAvProcessingNoRetry(DbShowing* first, DbShowing* second, int32_t* decision) {
  if (!first) {
    int32_t ppv = 0;
    if (second)
      if (ZelStatus s = TvIsPayPerViewShowing(second, &ppv)) return s;
    *decision = second && ppv ? 1 : 0;
    return 0;
  }
  *decision = 1;
  bool allowed = true;
  ref<UserBroker> broker = RegisteredBroker();
  if (broker) allowed = broker->FShowingAllowed(first, nullptr, 0, nullptr);
  if (allowed) return 0;
  int32_t ppv = 0;
  if (ZelStatus s = TvIsPayPerViewShowing(first, &ppv)) return s;
  *decision = ppv ? 0 : 1;
  return 0;
}

ZelStatus DecideAvProcessing(ZelMempool* pool, DbShowing* first, DbShowing* second, int32_t inputFlag,
                             int32_t* decision) {
  *decision = 1;
  if (inputFlag) return 0;
  if (gHoldSource && gHoldSource() != 0) {
    *decision = 0;
    return 0;
  }
  // Without a broker there are no locks.
  if (!RegisteredBroker() || FLocksOff()) return 0;
  // A transient error repeats the job; the decision of the last run stands.
  return DbRetryJob(pool, [&]() -> ZelStatus { return DecideAvProcessingNoRetry(first, second, decision); });
}

// ---- dish set-up: the card's port map and the dish type ----

namespace {

constexpr RmId kRmDishSingle = 0x220023;
constexpr RmId kRmDishDual = 0x220024;
constexpr RmId kRmDishTriple = 0x220025;

// The entries the message really holds: its count when all of them lie
// within both the length it claims and the bytes it carries, else -1.
int32_t ReadableEntries(const AutoConfigureResultsReport* message) {
  const uint32_t count = message->GetEntryCount();
  if (count == 0) return 0;
  uint8_t first[kNetworkPortEntryBytes];
  if (message->GetEntry(0, first) != 0) return -1;
  if (16 + count * kNetworkPortEntryBytes > message->BufferSize()) return -1;
  return static_cast<int32_t>(count);
}

}  // namespace

ZelStatus WriteNetworkPortInfo(DbSatConfig* config, int32_t count, const uint8_t* entries) {
  if (!entries) return kErrNoPortEntries;
  config->ClearNetworkPortInfo();
  DbTxnGuard guard;
  ZelStatus s = kZelOk;
  for (int32_t i = 0; i < count && s == kZelOk; i++) {
    const uint8_t* e = entries + i * kNetworkPortEntryBytes;
    ref<DbSatNetworkPortInfo> info;
    s = DbSatNetworkPortInfo::NewIn(config, (e[0] << 8) | e[1], e[3], e[5], e[4], e[6], &info);
    if (s != kZelOk) break;
    info->SetIsStacked(e[2]);
    s = DbJobSaveObject(info.get());
    if (s == kZelOk) config->AddNetworkPortInfo(info.get());
  }
  if (s == kZelOk) s = DbJobSaveObject(config);
  return guard.End(s);
}

ZelStatus SaveNetworkPortInfo(ZelMempool* pool, int32_t count, const uint8_t* entries) {
  if (!entries) return kErrNoPortEntries;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbSatConfig> config;
    if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
    return WriteNetworkPortInfo(config.get(), count, entries);
  });
}

int32_t ProcessAutoConfigureResults(const AutoConfigureResultsReport* message, ZelMempool* pool, int32_t save,
                                    uint8_t* switchKind, int32_t* count, const uint8_t** entries, int32_t* added,
                                    ZelStatus* saveStatus) {
  if (saveStatus) *saveStatus = kZelOk;
  *switchKind = message->GetResult();
  *count = message->GetEntryCount();
  *entries = nullptr;
  const int32_t readable = ReadableEntries(message);
  if (readable < 0) return 0;
  *entries = message->GetBuffer() + 16;
  if (!save || readable == 0) return 1;
  ZelLog(0, 6, "Vismora", "AutoConfigure-->Saving AutoConfigure results to the database");
  const int32_t stored = readable < kMaxDishSatellites ? readable : kMaxDishSatellites;
  int32_t before = 0;
  const char* step = "ProcessResultsPart1";
  // The switch kind and the port map go together: a failed write leaves
  // both as they were.
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    step = "ProcessResultsPart1";
    ref<DbSatConfig> config;
    ZelStatus status = GetSatConfigNoRetry(&config);
    if (status == kZelOk) {
      before = config->GetNetworkPortInfoCount();
      config->SetConnectionType(*switchKind);
      status = DbJobSaveObject(config.get());
    }
    if (status == kZelOk) {
      step = "ProcessResultsPart2";
      status = WriteNetworkPortInfo(config.get(), stored, *entries);
    }
    return guard.End(status);
  });
  DbUtilReportError(s, "StelvixUtils", step);
  if (saveStatus) *saveStatus = s;
  if (s == kZelOk && before < stored) *added = 1;
  return 1;
}

int32_t GetDishTypeName(ref<ZelString>* name) {
  int32_t dish = 1;
  ref<DbSatConfig> config;
  if (DbRetryJob(ZelThread::CurrentPool(), [&]() { return GetSatConfigNoRetry(&config); }) == kZelOk && config)
    dish = config->GetDishType();
  *name = RmGetString(dish == 2 ? kRmDishDual : dish == 3 ? kRmDishTriple : kRmDishSingle);
  return dish;
}
// ---- end of dish set-up ----

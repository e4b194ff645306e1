// The card's state and its persistent copies in the satellite configuration.
#include "satellite/card/camstate.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/schema/dbsatconfig.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/card/satconfig.h"

namespace {
constexpr int32_t kOwner = kOwnerApg;
}

CamState::CamState(int32_t digitalTuners) : ZelCore(kOwnerApg), aInputsM(Pool(), kOwner) {
  for (int32_t i = 0; i < digitalTuners; i++) {
    printf("Creating cam input state %d\n", i);
    ref<CamInputState> input = new (Pool()) CamInputState();
    aInputsM.Append(input.get());
  }
  pTextM = static_cast<char*>(Pool()->AllocZero(kCamMessageTextMax + 1, kOwner));
  ZelStatus s = DbRetryJob(Pool(), [&]() { return LoadFromSatConfig(); });
  if (s != kZelOk) ZelLog(0, 6, "CamState", "Can't initialize market id and css from SatConfig");
}

CamState::~CamState() { Pool()->Free(pTextM); }

ZelStatus CamState::LoadFromSatConfig() {
  ref<DbSatConfig> config;
  ZelStatus s = GetSatConfigNoRetry(&config);
  if (s != kZelOk) return s;
  if (config->HasMarketId()) {
    nMarketIdM = static_cast<uint8_t>(config->GetMarketId());
    nMarketIdKnownM = 1;
    ZelLog(0, 6, "Cam", "Initialized market id to %x", nMarketIdM);
  }
  if (config->HasCss()) {
    nCssM = static_cast<uint8_t>(config->GetCss());
    ZelLog(0, 6, "Cam", "Initialized css to %x", nCssM);
  }
  if (config->HasCwStat()) {
    nCwStatM = static_cast<uint8_t>(config->GetCwStat());
    ZelLog(0, 6, "Cam", "Initialized cwStat to %x", nCwStatM);
  }
  return kZelOk;
}

// Get or create the configuration, set one value, save.
template <class Set>
static ZelStatus SaveOne(Set set) {
  ref<DbSatConfig> config;
  ZelStatus s = GetSatConfigNoRetry(&config);
  if (s != kZelOk) return s;
  DbTxnGuard guard;
  set(config.get());
  return guard.End(DbJobSaveObject(config.get()));
}

ZelStatus CamState::SaveMarketId() {
  return SaveOne([&](DbSatConfig* c) { c->SetMarketId(nMarketIdM); });
}
ZelStatus CamState::SaveCss() {
  return SaveOne([&](DbSatConfig* c) { c->SetCss(nCssM); });
}
ZelStatus CamState::SaveCwStat() {
  return SaveOne([&](DbSatConfig* c) { c->SetCwStat(nCwStatM); });
}

CamInputState* CamState::Input(int32_t index) const {
  if (index < 0 || index >= aInputsM.Count()) return nullptr;
  return static_cast<CamInputState*>(aInputsM.Get(index).get());
}

void CamState::SetMessageText(const char* text, uint32_t length) {
  if (length > kCamMessageTextMax) length = kCamMessageTextMax;
  memcpy(pTextM, text, length);
  pTextM[length] = 0;
  nMessageLengthM = static_cast<uint8_t>(length);
}

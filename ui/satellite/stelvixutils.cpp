// Subscriber number and the card's audio/video processing decision.
#include "ui/satellite/stelvixutils.h"

#include "db/cache/dbjob.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "runtime/spinlock.h"
#include "pvr/scheduler/sourceutil.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgcard.h"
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

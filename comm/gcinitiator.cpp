/*
 * Sends a database-maintenance request over the event graph and blocks the caller until the answer
 * arrives or a time limit passes. GCInitiatorRun shows the order needed: connect, start, wait only
 * if the request went out, then disconnect. The answer comes in through Classify, which matches it
 * against the stored requester id and time, records the outcome and raises the semaphore that
 * WaitForGC sleeps on.
 */
#include "comm/gcinitiator.h"

#include "runtime/zelassert.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint16_t kEvtGcRequest = 55;
constexpr uint16_t kEvtGcStatus = 56;
constexpr int32_t kGcSucceeded = 3;
constexpr int32_t kGcFailed = 4;

}  // namespace

GCInitiator::GCInitiator(EvtPipeControl* control) : EvtPipeElem(control, "GCInitiator") {
  pLogM = new (Pool()) CommLogger("comm", 1);
  pSemaM = new (Pool()) ZelSema(0);
}

GCInitiator::~GCInitiator() = default;

void GCInitiator::Connect() {
  ref<EvtPipeElem> master = Control() ? Control()->Master() : nullptr;
  if (!master) return;
  Control()->Connect(master.get(), this);
  Control()->Connect(this, master.get());
  master->Subscribe(kEvtGcRequest);
  master->Subscribe(kEvtGcStatus);
  Subscribe(kEvtGcStatus);
}

void GCInitiator::Disconnect() {
  ref<EvtPipeElem> master = Control() ? Control()->Master() : nullptr;
  // Dropped before the master check, so the initiator's own subscription goes even when there is
  // no master left.
  Unsubscribe(kEvtGcStatus);
  if (!master) return;
  Control()->Disconnect(master.get(), this);
  Control()->Disconnect(this, master.get());
  master->Unsubscribe(kEvtGcRequest);
  master->Unsubscribe(kEvtGcStatus);
}

ZelStatus GCInitiator::startGC(int32_t kind) {
  int32_t pid = ZelThread::CurrentPid();
  // A pid of 0 is tolerated once an earlier call has stored an id, which is then reused.
  if (pid == 0 && idSubM == 0) return 0xffff;
  if (pid != 0) idSubM = pid;
  ZelTime now;
  now.SetNow();
  int32_t ns = 0;
  now.ToSecondsNs(&tRequestM, &ns);
  // Drains ups left by an answer that came after its wait had timed out; otherwise the next wait
  // would return at once with status 0.
  while (pSemaM->TryDown() > 0) {
  }
  ZelRtAssert(pSemaM->Count() >= 0, "setsema");
  nStatusM = 0;
  pLogM->Info("About to call push the GC event");
  EvtEvent event = EvtEvent::Make(kEvtGcRequest, static_cast<uint16_t>(kind));
  event.SetWord(2, static_cast<uint32_t>(idSubM));
  event.SetWord(3, static_cast<uint32_t>(tRequestM));
  // Nobody to carry the request: there is nothing to wait for.
  if (!Send(event)) {
    pLogM->Error("GCInitiator: no maintenance process to ask");
    return 0xffff;
  }
  return 0;
}

int32_t GCInitiator::Classify(EvtEvent event) { return HandleEvent(event); }

int32_t GCInitiator::HandleEvent(const EvtEvent& event) {
  if (event.Type() != kEvtGcStatus) return PROPAGATE;
  pLogM->Info("GCInitiator got GC STATUS");
  // The answer carries id and time in words 3 and 4, one further along than in the request.
  if (static_cast<int32_t>(event.Word(3)) != idSubM) return PROPAGATE;
  if (static_cast<int32_t>(event.Word(4)) != tRequestM) {
    pLogM->Info("GCInitiator: subId doesn't match!");
    return PROPAGATE;
  }
  // The sub-code is the upper half of word 0: 0x0004 there gives 4, failed.
  int32_t code = static_cast<int32_t>(event.Word(0) >> 16);
  if (code != kGcSucceeded && code != kGcFailed) return PROPAGATE;
  // Stored before the semaphore goes up, so the woken waiter reads this answer's code.
  nStatusM = code;
  pSemaM->Up();
  return CONSUMED;
}

int32_t GCInitiator::WaitForGC(int32_t limitSeconds) {
  pLogM->Info("Waiting for GC...");
  ZelTime limit;
  limit.FromSecondsNs(limitSeconds, 0);
  // A maintenance process that never answers must not hold the call forever.
  if (pSemaM->Wait(&limit) == kZelWaitTimeout) {
    pLogM->Error("GC did not answer in %d s, going on", limitSeconds);
    return 0;
  }
  int32_t status = nStatusM;
  pLogM->Info("GC is done, status is %s",
              status == kGcSucceeded ? "Succeeded" : status == kGcFailed ? "Failed" : "Unknown");
  return status;
}

void GCInitiatorRun(EvtPipeControl* control, int32_t kind) {
  ref<GCInitiator> initiator = new (ZelThread::CurrentPool()) GCInitiator(control);
  initiator->Connect();
  ZelStatus status = initiator->startGC(kind);
  if (status != 0)
    initiator->Logger()->Error("%s: startGC status %s", kind == GCInitiator::kIndex ? "Index" : "GarbageCollect",
                               ZelErrorName(status));
  else
    initiator->WaitForGC();
  initiator->Disconnect();
}

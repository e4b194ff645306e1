// The scheduler's master-control client: its thread, the data-changed bits
// it collects, and its two actions.
#include <cstdlib>
#include <initializer_list>

#include "db/cache/dbjob.h"
#include "db/core/dbretry.h"
#include "events/evtevent.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulesimulator.h"
#include "runtime/perflog.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zeltime.h"

namespace {

// The negated type code of CaptureRequest: the database breaks it on
// every capture request it writes.
constexpr uint32_t kCaptureRequestWatch = static_cast<uint32_t>(-109);
constexpr uint8_t kDirectoryType = 4;
// At 60 ticks a second this is 20 minutes (72000 / 60 = 1200 s) between two runs of the log
// action; the first run comes under a period of 0.
constexpr int32_t kLogRecordingsTicks = 72000;
constexpr int32_t kDataChangedTicks = 2;
// 30 s in 1/60-s ticks; "KELU_SCHED_ABORT_PAUSE_TICKS" shortens it.
constexpr int32_t kAbortPauseTicks = 1800;

SchedulerLogRecordingsHook gLogRecordings = nullptr;

FsDibs* Dibs() { return pVolumeG ? pVolumeG->Globals()->pDibsM : nullptr; }

int32_t AbortPauseTicks() {
  const char* text = getenv("KELU_SCHED_ABORT_PAUSE_TICKS");
  return text ? static_cast<int32_t>(strtol(text, nullptr, 10)) : kAbortPauseTicks;
}

// A broken (or never set) watch is dropped and set again; answers whether
// it was broken.
bool Rewatch(uint32_t owner, uint32_t fsid) {
  // Any answer of CheckWatch but kZelOk counts as broken, so the first call for an fsid not yet
  // watched reports a change too. The new watch is set before the caller acts on the answer; a
  // change that comes during that work breaks it and is seen at the next pass.
  FsDibs* dibs = Dibs();
  if (!dibs || dibs->CheckWatch(owner, fsid) == kZelOk) return false;
  dibs->Unwatch(owner, fsid);
  dibs->Watch(owner, fsid);
  return true;
}

}  // namespace

void SetSchedulerLogRecordings(SchedulerLogRecordingsHook hook) { gLogRecordings = hook; }

// --- the actions ---

HandleDataChangedAction::HandleDataChangedAction(uint8_t clientId) : McpAction(clientId, "HandleDataChangedAction") {}

// Unlike the log action, this one does not enable itself here: CheckWatchesAndPending does so once
// a bit is pending.
void HandleDataChangedAction::RegisterComplete(McpClient* client) {
  SetAttribute(kMcpAttrPeriod, kDataChangedTicks, 0);
  SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
  SendAllFields(client);
}

int32_t HandleDataChangedAction::Trigger(McpClient* client, int32_t inDeliveringThread) {
  // Asks for the event to be queued, so that the database work below does not run in the
  // delivering thread.
  if (inDeliveringThread) return QEVENT;
  ZelPerfScope perf(0x70014);
  SchedulerController* controller = static_cast<SchedulerController*>(client);
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (scheduler && !scheduler->FAbortRequested()) {
    const uint32_t bits = controller->TakePendingFlags();
    ZelStatus result = scheduler->DataChanged(bits);
    // DataChanged can answer aborted without FAbortRequested being set; the pause then keeps the
    // retry from following at once. The bits are put back after it.
    if (result == errTvSchedAborted && !scheduler->FAbortRequested()) ZelSleepTicks(AbortPauseTicks());
    // Runs only after a successful DataChanged, with the same bits. An abort from here also puts
    // them back, but without the pause, which was tested above.
    if (result == kZelOk) result = scheduler->CallOtherDataChanged(bits);
    // After an abort the whole set is added again for another run; after any other failure it is
    // logged and the bits are gone.
    if (result == errTvSchedAborted)
      controller->AddPendingFlags(bits);
    else if (result != kZelOk)
      ZelLog(0, prierr, "Scheduler", "Error returned from HandleDataChanged: %s", ZelErrorName(result));
  }
  // CheckWatchesAndPending enables the action from this state alone, so without this line later
  // bits would not start another run.
  SetState(client, kMcpDisabled);
  return CONSUMED;
}

LogRecordingsAction::LogRecordingsAction(uint8_t clientId) : McpAction(clientId, "LogRecordingsAction") {}

void LogRecordingsAction::RegisterComplete(McpClient* client) {
  SetAttribute(kMcpAttrPeriod, 0, 0);
  SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
  SendAllFields(client);
  SetState(client, kMcpEnabled);
}

int32_t LogRecordingsAction::Trigger(McpClient* client, int32_t inDeliveringThread) {
  if (inDeliveringThread) return QEVENT;
  ZelPerfScope perf(0x70015);
  if (gLogRecordings) {
    ZelMempool* pool = client->Pool();
    ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus { return gLogRecordings(pool); });
    if (s != kZelOk)
      ZelLog(0, prierr, "LogRecordingsAction", "HandleDataChanged: LogRecordings failure: '%s'", ZelErrorName(s));
  }
  SetAttribute(kMcpAttrPeriod, kLogRecordingsTicks, 0);
  SendAllFields(client);
  SetState(client, kMcpEnabled);
  return CONSUMED;
}

// --- the controller ---

SchedulerController::SchedulerController(EvtPipeControl* control)
    : McpClient(control, "Scheduler"),
      fStopM(0),
      nPendingFlagsM(0),
      idWatchOwnerM(0),
      fsidGuideIndexM(0) {
  if (FsDibs* dibs = Dibs()) idWatchOwnerM = dibs->NewOwnerId();
  ref<TvScheduler> scheduler = new (Pool()) TvScheduler(this);
  PVRGlobals::SetScheduler(scheduler.get());
  // Without a control there is a registered scheduler but no thread and no subscription, and
  // StartScheduler is left to register the controller.
  if (!control) return;
  Connect();
  // Must come before the thread starts: ThreadBody returns at once when it finds no controller in
  // the registry.
  PVRGlobals::SetSchedulerController(this);
  pThreadM = new (Pool()) ZelThread(&SchedulerController::ThreadBody, Name()[0] ? Name() : DisplayName());
  // The thread's argument is a word: the thread finds the controller in
  // the registry, stored just above.
  pThreadM->Start(0);
  // The master element takes the types from the switcher for the graph.
  ref<EvtPipeElem> master = control->Master();
  for (int32_t type : {static_cast<int32_t>(kEvtSchedDataChanged), static_cast<int32_t>(kEvtSchedShutdown)}) {
    Subscribe(type);
    if (master) master->Subscribe(type);
  }
}

SchedulerController::~SchedulerController() {
  if (FsDibs* dibs = Dibs()) {
    // The watches go before the owner id they were set under is given back. A guide fsid of 0
    // means the index was not found, so it has no watch.
    dibs->Unwatch(idWatchOwnerM, kCaptureRequestWatch);
    if (fsidGuideIndexM) dibs->Unwatch(idWatchOwnerM, fsidGuideIndexM);
    dibs->FreeOwnerId(idWatchOwnerM);
  }
  pDataChangedActionM = nullptr;
  pLogRecordingsActionM = nullptr;
  pThreadM = nullptr;
}

ZelStatus SchedulerController::ThreadBody(int32_t) {
  ref<SchedulerController> self;
  PVRGlobals::GetSchedulerController(&self);
  if (!self) return kZelOk;
  const ZelTime halfSecond(500000000);
  while (!self->fStopM) {
    self->PollEvent(&halfSecond);
    if (self->fStopM) break;
    // Master control may come up after the scheduler.
    self->RegisterAgainIfUnanswered(ZelReadTimeBase());
    self->CheckWatchesAndPending();
  }
  return kZelOk;
}

void SchedulerController::CheckWatchesAndPending() {
  if (Rewatch(idWatchOwnerM, kCaptureRequestWatch)) {
    AddPendingFlags(kSchedChangedCapture);
    if (ref<TvScheduler> scheduler = TvScheduler::Get()) scheduler->ProcessCaptureRequests();
  }
  const uint32_t guide = GetGuideIndexFsId();
  if (guide && Rewatch(idWatchOwnerM, guide)) AddPendingFlags(kSchedChangedGuide);
  // An action in another state is left alone, and there is none until Start has made it.
  if (PeekPendingFlags() && pDataChangedActionM && pDataChangedActionM->State() == kMcpDisabled)
    pDataChangedActionM->SetState(this, kMcpEnabled);
}

uint32_t SchedulerController::GetGuideIndexFsId() {
  if (fsidGuideIndexM) return fsidGuideIndexM;
  uint32_t fsid = 0;
  uint8_t type = 0;
  ZelStatus s = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    return NmPath::Lookup(Pool(), "/GuideIndexV2", &fsid, &type);
  });
  // A failed lookup or another type leaves 0, and the next pass looks again; once found, the id is
  // kept for the controller's life.
  if (s == kZelOk && type == kDirectoryType) fsidGuideIndexM = fsid;
  return fsidGuideIndexM;
}

uint32_t SchedulerController::TakePendingFlags() {
  ZelSpinGuard guard(&nLockM);
  // Read and cleared under one lock, so a bit set by Classify meanwhile is either in this answer
  // or left for the next.
  const uint32_t bits = nPendingFlagsM;
  nPendingFlagsM = 0;
  return bits;
}

void SchedulerController::AddPendingFlags(uint32_t bits) {
  ZelSpinGuard guard(&nLockM);
  nPendingFlagsM |= bits;
}

uint32_t SchedulerController::PeekPendingFlags() {
  ZelSpinGuard guard(&nLockM);
  return nPendingFlagsM;
}

int32_t SchedulerController::Classify(EvtEvent event) {
  int32_t answer = McpClient::Classify(event);
  if (answer != NOINTEREST) return answer;
  answer = QEVENT;
  // Held to the end, so that testing and setting a bit is one step. The flags are changed directly
  // here, since AddPendingFlags would take the same lock again.
  ZelSpinGuard guard(&nLockM);
  if (event.Type() == kEvtSchedDataChanged) {
    const uint32_t bit = SchedulerBitForSubcode(event.SubCode());
    if (bit) {
      // The first event for a bit is queued; those that follow before the bits are taken are
      // consumed, as the run to come covers them. With no bits pending, two events for the same
      // bit get QEVENT, then CONSUMED. A subcode without a bit is queued and sets nothing.
      if (nPendingFlagsM & bit)
        answer = CONSUMED;
      else
        nPendingFlagsM |= bit;
    }
  } else if (event.Type() == kEvtSchedShutdown) {
    // The abort is asked for already at classification, so work running in the controller's thread
    // can see it before the queued event is handled.
    ref<TvScheduler> scheduler;
    PVRGlobals::GetScheduler(&scheduler);
    if (scheduler) scheduler->RequestAbort();
  }
  return answer;
}

// The client's Handle consumes every event; only master-control ones are
// its to answer.
int32_t SchedulerController::Handle(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Handle(event);
  return event.Type() == kEvtSchedShutdown ? DONE : CONSUMED;
}

void SchedulerController::Start(uint8_t clientId) {
  pDataChangedActionM = new (Pool()) HandleDataChangedAction(clientId);
  pLogRecordingsActionM = new (Pool()) LogRecordingsAction(clientId);
  RegisterAction(pDataChangedActionM.get());
  RegisterAction(pLogRecordingsActionM.get());
}

void SchedulerController::StopSecondaryThread() {
  if (pThreadM) {
    // The flag goes up before the wait, or Join would not return: the loop in ThreadBody ends on
    // it alone.
    fStopM = 1;
    pThreadM->Join();
    pThreadM = nullptr;
  }
  ref<TvScheduler> scheduler;
  PVRGlobals::GetScheduler(&scheduler);
  if (!scheduler) return;
  // A screen may still hold the scheduler; it must not post through a
  // controller that is going.
  if (scheduler->pControllerM == this) scheduler->pControllerM = nullptr;
  PVRGlobals::SetScheduler(nullptr);
}

void StartScheduler(ZelMempool* pool, EvtPipeControl* control) {
  // The plans see the recorder's history of recorded programs; the
  // summary action logs the recorder's recordings.
  SetSimNoReRecordCheck(TvDbUtil::FindNoReRecordEntry);
  SetSchedulerLogRecordings(TvDbUtil::LogRecordingsNoRetry);
  ref<SchedulerController> controller = new (pool) SchedulerController(control);
  // Repeats the constructor's registration when there is a control; without one, this is the place
  // that registers the controller.
  PVRGlobals::SetSchedulerController(controller.get());
  if (control) controller->SendRegisterClient();
}

void StopScheduler() {
  ref<SchedulerController> controller;
  PVRGlobals::GetSchedulerController(&controller);
  if (!controller) return;
  // The thread goes first, as the prioritizer's: two processes polling the
  // client would change its unlocked action table at once.
  controller->StopSecondaryThread();
  if (controller->Control()) controller->Disconnect();
  PVRGlobals::SetSchedulerController(nullptr);
  SetSimNoReRecordCheck(nullptr);
  SetSchedulerLogRecordings(nullptr);
}

ref<SchedulerController> GetSchedulerController() {
  ref<SchedulerController> out;
  PVRGlobals::GetSchedulerController(&out);
  return out;
}

/*
 * Follows the satellite guide's boot from the recorder's events and holds a video session open
 * while it runs. Card messages and the recorder's hooks find the one registered machine through
 * PVRGlobals; status events then move stateM, and control events feed the card and system
 * information objects. lockM guards the state, the session and the pipe element, so slow work such
 * as the channel list reload waits until it is released. CreateHook sets the order of calls:
 * Create registers and starts the machine, then SetPipeElement sends the boot request. The
 * evaluator task runs beside this and asks FBooting before each step.
 */
#include "ui/satellite/apgstatemachine.h"

#include <cstdlib>

#include "db/cache/dbcachelist.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "events/evtpipe.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "runtime/hwcap.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsg.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "ui/satellite/tvapgutil.h"
#include "video/videoproxy.h"

namespace {

constexpr char kIdent[] = "VxApgStateMachine";
constexpr char kTaskIdent[] = "ApgExprEvaluatorTask";

// The capability object is built anew on each call, so nothing is cached; FBootingNoLock comes
// through here every time, with lockM held.
int32_t UsesApg() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  return hw->UsesApg();
}

// The statuses a channel-list job meets while others write: not worth a line.
bool FTransientListStatus(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

void SetChannelListLoading(DbChannelList* list, int32_t allowed) {
  DbCacheListLock hold(list);
  list->loadingAllowedM = allowed;
}

// The service's own network stays out of the guide unless asked for.
void SetServiceNetworkHidden(DbChannelList* list) {
  DbCacheListLock hold(list);
  // Only the variable's presence counts: set to "0" or to nothing, getenv still returns a non-null
  // pointer and the network is shown.
  list->hideServiceNetworkM = getenv("DISPLAY_KELU_NETWORK") ? 0 : 1;
}

// The whole list again on its next load, then loaded now in the caller's job.
ZelStatus ForceChannelListReload(DbChannelList* list) {
  {
    // Both flags change under one hold, so no other holder of the list's lock sees one without the
    // other. The hold ends before EnsureLoaded begins.
    DbCacheListLock hold(list);
    list->fullReloadNeededM = 1;
    list->notificationsPendingM = 1;
  }
  return list->EnsureLoaded();
}

// Accepts a null session and drops the reference after closing, so a repeated call does nothing:
// after Stop, the destructor finds the session already gone.
void CloseSession(ref<TvVideoSetupProxy>* session) {
  if (!*session) return;
  (*session)->Close();
  *session = nullptr;
}

}  // namespace

// ---- PVRGlobals' entry, defined here where the class is known

void PVRGlobals::SetApgStateMachine(VxApgStateMachine* value) { SetEntry(&PVRGlobals::pApgStateMachineM, value); }

void PVRGlobals::GetApgStateMachine(ref<VxApgStateMachine>* out) {
  // GetEntry fills a ZelCore reference, and Detach with Adopt hands that same reference to the
  // caller without counting another. The cast relies on the entry holding a VxApgStateMachine.
  ref<ZelCore> core;
  GetEntry(&PVRGlobals::pApgStateMachineM, &core);
  out->Adopt(static_cast<VxApgStateMachine*>(core.Detach()));
}

// ---- ApgExprEvaluatorTask

ApgExprEvaluatorTask::ApgExprEvaluatorTask(ZelMempool* pool, int32_t priority) : ZelTask(priority, 0), fUsesApgM(0) {
  ZelLogger* logger = new (pool) ZelLogger();
  logger->nDefaultLevelM = 3;
  logger->pNameM = new (pool) ZelString(kTaskIdent);
  pLoggerM = logger;
}

ApgExprEvaluatorTask::~ApgExprEvaluatorTask() = default;

ZelStatus ApgExprEvaluatorTask::Initialize(int32_t usesApg, ApgCamInterfaceBase* card, ApgSystemInfoBase* systemInfo) {
  fUsesApgM = usesApg;
  ZelStatus status = kZelOk;
  ZelMempool* pool = ZelThread::CurrentPool();
  if (usesApg) {
    // Each attempt builds its own evaluator and reloads the list with it in the same job. A null
    // list with an OK status ends the job as a success, without an evaluator.
    status = DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbChannelList> list;
      ZelStatus s = DbGetChannelList(&list);
      if (s || !list) return s;
      ref<ApgExprEvaluator> evaluator = new (pool) ApgExprEvaluator(pool, systemInfo, card, 0, 1);
      list->SetEvaluator(evaluator.get());
      return ForceChannelListReload(list.get());
    });
  }
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  ref<ZelTaskManager> manager;
  if (cache) cache->GetTaskManager(&manager);
  // The task is woken even when the job above failed. The returned status speaks for the job
  // alone, so a missing task manager shows up just in the log.
  if (manager)
    manager->Wake(this);
  else
    ZelLog(0, 3, kTaskIdent, "No task manager during ApgExprEvaluatorTask initialize");
  return status;
}

int32_t ApgExprEvaluatorTask::Run() {
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  if (!machine) return 0;
  // During the boot or an unfinished set-up the step is skipped, but the timer below is still
  // armed, so evaluation starts by itself on a later run.
  if (!machine->FBooting() && !FSetupNotComplete(1)) {
    // One pass, not repeated; flagged as a retried job all the same, else
    // each step (ten a second) logs a line and a call stack.
    DbJobBegin(ZelThread::CurrentPool(), 1);
    ref<DbChannelList> list;
    ZelStatus s = DbGetChannelList(&list);
    if (s == kZelOk && list) list->EvaluateTick();
    DbJobEnd();
    if (s != kZelOk && !FTransientListStatus(s))
      pLoggerM->LogAtDefault("Error trying to get DbChannelList: %s", ZelErrorName(s));
  }
  SetTimer(fUsesApgM ? kApgEvaluatorPeriodMs : kApgEvaluatorIdlePeriodMs);
  return 1;
}

// ---- VxApgStateMachine

VxApgStateMachine::VxApgStateMachine()
    : ZelCore(kOwnerExecutive), stateM(eApgIdle), pPipeElementM(nullptr), lockM(0) {}

VxApgStateMachine::~VxApgStateMachine() {
  CloseSession(&pBootSessionM);
  pEvaluatorTaskM = nullptr;
  pSystemInfoM = nullptr;
  pCamInterfaceM = nullptr;
}

void VxApgStateMachine::Create(ZelMempool* pool) {
  ref<VxApgStateMachine> machine = new (pool) VxApgStateMachine();
  // Registered before the evaluator task is woken: Run returns 0 and does not re-arm when Get
  // finds no machine.
  PVRGlobals::SetApgStateMachine(machine.get());
  const int32_t usesApg = UsesApg();
  if (usesApg) {
    ref<Cam> card;
    GetCamGlobalsCam(&card);
    ApgCamInterfaceForVismora::Create(pool, card.get(), &machine->pCamInterfaceM);
    ApgSystemInfoCreate(pool, &machine->pSystemInfoM);
  }
  machine->pEvaluatorTaskM = new (pool) ApgExprEvaluatorTask(pool, 0);
  // Without the guide both pointers are still null here, and Initialize leaves them alone because
  // usesApg is 0. Start has to follow, since it turns off loading on the list that Initialize has
  // just reloaded.
  machine->pEvaluatorTaskM->Initialize(usesApg, machine->pCamInterfaceM.get(), machine->pSystemInfoM.get());
  if (usesApg) machine->Start();
}

void VxApgStateMachine::Get(ref<VxApgStateMachine>* out) { PVRGlobals::GetApgStateMachine(out); }

void VxApgStateMachine::Shutdown() {
  ref<VxApgStateMachine> machine;
  Get(&machine);
  if (!machine) return;
  // Stop comes first because its reset goes out through the pipe element cleared below. The local
  // reference keeps the machine alive until the return, even once it is unregistered.
  machine->Stop();
  {
    ZelSpinGuard guard(&machine->lockM);
    machine->pPipeElementM = nullptr;
  }
  PVRGlobals::SetApgStateMachine(nullptr);
}

int32_t VxApgStateMachine::FBootingNoLock() const { return UsesApg() == 1 && stateM != eApgFinished ? 1 : 0; }

int32_t VxApgStateMachine::FBooting() {
  ZelSpinGuard guard(&lockM);
  return FBootingNoLock();
}

int32_t VxApgStateMachine::GetState() {
  ZelSpinGuard guard(&lockM);
  return stateM;
}

void VxApgStateMachine::Start() {
  ZelSpinGuard guard(&lockM);
  StartNoLock();
}

// Also the way back from eApgFinished, when OnApgStatus learns of a new boot. It sends no control
// to the guide manager; SetPipeElement and Continue do that. Without a channel list the boot still
// goes ahead.
void VxApgStateMachine::StartNoLock() {
  ZelLog(0, 6, kIdent, "APG boot starting...");
  stateM = eApgBooting;
  ref<DbChannelList> list;
  DbGetChannelListRaw(&list);
  if (list) {
    SetChannelListLoading(list.get(), 0);
    SetServiceNetworkHidden(list.get());
  }
  pBootSessionM = CreateSetupProxy(kApgBootSessionType, nullptr);
  if (pBootSessionM) pBootSessionM->SelectInput();
}

// Does nothing without an element, which is the case between Create and SetPipeElement and again
// after Shutdown.
void VxApgStateMachine::SendControl(uint16_t subCode) {
  if (pPipeElementM) pPipeElementM->Send(EvtEvent::Make(kEvtApgControl, subCode));
}

void VxApgStateMachine::Pause() {
  ZelSpinGuard guard(&lockM);
  ZelLog(0, 6, kIdent, "APG boot paused...");
  // The paused state makes FinishNoLock refuse, so a finish report that arrives after the reset
  // cannot end the boot.
  stateM = eApgPaused;
  SendControl(kApgControlReset);
  CloseSession(&pBootSessionM);
}

// Unlike StartNoLock this leaves the channel list alone, as a pause does not turn its loading back
// on.
void VxApgStateMachine::Continue() {
  ZelSpinGuard guard(&lockM);
  ZelLog(0, 6, kIdent, "APG boot continue...");
  stateM = eApgBooting;
  SendControl(kApgControlBoot);
  pBootSessionM = CreateSetupProxy(kApgBootSessionType, nullptr);
  if (pBootSessionM) pBootSessionM->SelectInput();
}

// stateM stays as it was, which is the difference from Pause: a finish report after Stop is still
// accepted, and then hands over a null session.
void VxApgStateMachine::Stop() {
  ZelSpinGuard guard(&lockM);
  ZelLog(0, 6, kIdent, "APG boot STOPPED...");
  SendControl(kApgControlReset);
  CloseSession(&pBootSessionM);
}

int32_t VxApgStateMachine::FinishNoLock(ref<TvVideoSetupProxy>* session) {
  if (stateM == eApgPaused) return 0;
  ZelLog(0, 6, kIdent, "APG has FINISHED booting...");
  stateM = eApgFinished;
  *session = pBootSessionM;
  // The session moves to the caller, who closes it without lockM. The slot is empty by then, so a
  // boot that starts meanwhile can put its own session there.
  pBootSessionM = nullptr;
  return 1;
}

// Outside the spin lock: a retried job may wait for seconds, and the
// screens and the evaluator task would spin on the lock all that time.
void VxApgStateMachine::ReloadChannelListAfterBoot() {
  DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus {
    ref<DbChannelList> list;
    ZelStatus s = DbGetChannelList(&list);
    if (s || !list) return s;
    {
      // A boot that started again meanwhile keeps the list closed.
      ZelSpinGuard guard(&lockM);
      if (stateM != eApgFinished) return kZelOk;
      // The list's lock is taken inside lockM, the same order as in StartNoLock. Taking them the
      // other way round elsewhere could deadlock.
      SetChannelListLoading(list.get(), 1);
    }
    return ForceChannelListReload(list.get());
  });
}

void VxApgStateMachine::OnApgStatus(const EvtEvent& event) {
  if (event.Type() != kEvtApgStatus) return;
  // Example: in eApgFinished a progress report with state byte 3 gives 1, FBootingNoLock is 0, and
  // StartNoLock runs; the next such report finds the boot under way and changes nothing. State
  // byte 0 counts as a finish. An error of another severity leaves -1, and the event is ignored.
  int32_t wanted = -1;  // 1 booting, 0 not booting
  switch (event.SubCode()) {
    case kApgStatusFinished: wanted = 0; break;
    case kApgStatusProgress: wanted = event.Byte(kApgProgressStateByte) != 0 ? 1 : 0; break;
    case kApgStatusReboot: wanted = 1; break;
    case kApgStatusError:
      if (event.Byte(kApgErrorSeverityByte) == kApgErrorGaveUp) wanted = 0;
      break;
    default: break;
  }
  if (wanted < 0) return;
  ref<TvVideoSetupProxy> session;
  int32_t finished = 0;
  {
    ZelSpinGuard guard(&lockM);
    if (wanted == 1 && FBootingNoLock() != 1) StartNoLock();
    // A paused boot still counts as booting, so it gets this far, but FinishNoLock then returns 0
    // and neither the reload nor the close happens.
    if (wanted == 0 && FBootingNoLock() == 1) finished = FinishNoLock(&session);
  }
  if (!finished) return;
  // The boot session stays open until the reload has returned.
  ReloadChannelListAfterBoot();
  CloseSession(&session);
}

void VxApgStateMachine::OnApgControl(const EvtEvent& event) {
  if (event.Type() != kEvtApgControl) return;
  ZelSpinGuard guard(&lockM);
  const uint8_t* payload = event.Bytes() + 4;
  switch (event.SubCode()) {
    case kApgControlNetworks:
      // Both interfaces are null on a box without the guide, so these events then have no effect.
      if (pSystemInfoM) pSystemInfoM->UpdateNetworkList(payload);
      break;
    case kApgControlGpsUtcOffset:
      if (pSystemInfoM) pSystemInfoM->SetUtcOffset(payload);
      break;
    case kApgEventCss:
      if (pCamInterfaceM) pCamInterfaceM->SetCss(event.Byte(5));
      break;
    case kApgEventMarketId:
      if (pCamInterfaceM) pCamInterfaceM->SetMarketId(event.Byte(5));
      break;
    case kApgEventCwStat:
      if (pCamInterfaceM) pCamInterfaceM->SetCwStat(event.Byte(5));
      break;
    default: break;
  }
}

int32_t VxApgStateMachine::OnCamMessage(CamMsg* message) {
  ZelSpinGuard guard(&lockM);
  if (!pCamInterfaceM) return 0;
  return ApgCamInterfaceBase::HandleCamMessage(message, pPipeElementM);
}

void VxApgStateMachine::SetPipeElement(EvtPipeElem* element) {
  ZelSpinGuard guard(&lockM);
  // Stored first because SendControl reads it. The card's state is posted ahead of the boot
  // request, so it is queued before the guide manager is told to begin.
  pPipeElementM = element;
  if (!element) return;
  if (pCamInterfaceM) ApgCamInterfaceBase::PostCamState(element);
  SendControl(kApgControlBoot);
}

// ---- card messages

int32_t SatelliteCardMessage(CamMsg* message) {
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  return machine && machine->OnCamMessage(message) == 1 ? 1 : 0;
}

// ---- the recorder's hooks

namespace {

void CreateHook(ZelMempool* pool, EvtPipeElem* pvrMain) {
  VxApgStateMachine::Create(pool);
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  // Create has already started the machine, but with no element to send through; this call is what
  // gets the boot request out.
  if (machine) machine->SetPipeElement(pvrMain);
}

int32_t BootingHook() {
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  return machine ? machine->FBooting() : 0;
}

// The recorder's element hands on both guide event types; sorted by type.
void EventHook(const EvtEvent& event) {
  ref<VxApgStateMachine> machine;
  VxApgStateMachine::Get(&machine);
  if (!machine) return;
  if (event.Type() == kEvtApgStatus) machine->OnApgStatus(event);
  if (event.Type() == kEvtApgControl) machine->OnApgControl(event);
}

}  // namespace

void InstallApgStateMachineHooks() {
  PvrStartHooks* hooks = GetPvrStartHooks();
  hooks->createApgStateMachine = &CreateHook;
  hooks->stopApgStateMachine = &VxApgStateMachine::Shutdown;
  hooks->apgBooting = &BootingHook;
  // Both slots can share one function because it sorts by event type; any other type falls through
  // unhandled.
  hooks->apgStatus = &EventHook;
  hooks->apgStateReport = &EventHook;
}

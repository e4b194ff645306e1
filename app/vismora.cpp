// The vismora personality: the television program. It starts the recorder
// side (the object cache, the video manager with its media and tuner
// managers, the recorder with a live cache per input, PvrMain that starts
// the tuners and recording once guided setup is done, the recorder's bus
// services) and the scheduler, then the interface on the display (the
// context manager's event thread with the first screen, the remote's input
// device) and keeps them running until it is told to stop.
#include <pthread.h>
#include <signal.h>

#include <cstdint>
#include <cstdio>

#include "app/personalities.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbthreadstate.h"
#include "events/evtconnection.h"
#include "events/evtpipe.h"
#include "graphics/tvfontmanager.h"
#include "graphics/uilibglobals.h"
#include "input/irdevice.h"
#include "input/remoteinput/makeremoteinput.h"
#include "input/usersource.h"
#include "mfs/fsinit.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/runningversion.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/scheduler/recorderpolicyseam.h"
#include "pvr/scheduler/scheduler.h"
#include "runtime/zellog.h"
#include "runtime/defaultkeys.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zelthread.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/eventlogpolicy.h"
#include "ui/framework/messageiterator.h"
#include "ui/framework/recorderlinks.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uilibservices.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismorahooks.h"
#include "ui/framework/vismorastart.h"
#include "ui/framework/vxcontext.h"
#include "ui/satellite/apggenremapper.h"
#include "ui/satellite/apgstatemachine.h"
#include "ui/satellite/ppvutil.h"
#include "ui/satellite/setupaudiosettings.h"
#include "ui/satellite/stelvixutils.h"
#include "ui/satellite/tvapgutil.h"
#include "video/satvideomanager.h"
#include "video/videobus.h"
#include "video/videomanager.h"

namespace {

// The video side's pool: shared, because the managers' threads are
// processes of their own; the largest a pool may describe, for the capture
// rings.
constexpr uint32_t kVideoPoolBytes = 0xfff000;

ZelStatus CreateVideoPool(ZelMempool** out) {
  uintptr_t at = (ZelMempool::NextAddress() - kVideoPoolBytes - 0x8000) & ~static_cast<uintptr_t>(0x3fff);
  ZelStatus status = ZelMempool::CreateShared("video", kVideoPoolBytes, reinterpret_cast<void*>(at), out);
  if (status == kZelOk) ZelMempool::SetNextAddress(at);
  return status;
}

sigset_t stopsG;

// The video pool is made before the switcher's listener is forked (module
// start-up runs every init1 before any init2): the listener delivers
// switcher events into recorder-side elements that live in this pool.
ZelMempool* videoPoolG = nullptr;
ZelStatus videoPoolStatusG = kZelOk;
ZelStatus MakeVideoPool(ZelMempool*) {
  videoPoolStatusG = CreateVideoPool(&videoPoolG);
  return kZelOk;
}

// The managers' threads are forked with the stop signals blocked: each
// unblocks them, so that a signal to the box's group still ends it.
void UnblockStopsInChild() {
  for (int s : {SIGTERM, SIGINT, SIGHUP}) signal(s, SIG_DFL);
  sigprocmask(SIG_UNBLOCK, &stopsG, nullptr);
}

// SIGTERM, SIGINT or SIGHUP ends the program; the main process blocks them
// and only this wait takes them.
int WaitForStop(const sigset_t* stops) {
  int signal = 0;
  while (sigwait(stops, &signal) != 0) {
  }
  return signal;
}

IrDevice* pInputDeviceG = nullptr;
volatile sig_atomic_t stopSignalG = 0;

// While the remote is read in the main thread a stop signal ends its loop.
void OnStopSignal(int signal) {
  stopSignalG = signal;
  if (pInputDeviceG) pInputDeviceG->Stop();
}

// Reads the remote in this thread until a stop signal; answers the signal.
int RunRemoteInput(IrDevice* device) {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  ref<ZelCore> source = globals ? globals->GetInputSource() : nullptr;
  pInputDeviceG = device;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &action, nullptr);
  sigprocmask(SIG_UNBLOCK, &stopsG, nullptr);
  if (!stopSignalG) device->Start(static_cast<UserSource*>(source.get()));
  sigprocmask(SIG_BLOCK, &stopsG, nullptr);
  pInputDeviceG = nullptr;
  return stopSignalG;
}

// The recorder's bus services: the query services, the media bus services
// and the cancel-recording service.
class PvrBusServices : public TvBusServicesHelper {
 public:
  PvrBusServices() : TvBusServicesHelper(kOwnerRecorder) {}
  int32_t AddServices(ZelMempool* pool) override { return RegisterPvrBusServices(pool, pHandlerM.get()); }
  int32_t RemoveServices(ZelMempool*) override {
    UnregisterMediaBusServices(pHandlerM.get());
    return 1;
  }
};

// The recording policy, made once: the scheduler's controller plans with
// it from its first pass.
void EnsureRecordingPolicy(ZelMempool* pool) {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  if (!policy) policy = new (pool) TvKeluRecordingPolicy();
}

// What the interface's start does for the recorder, on the object cache the
// recorder's start made: the recording policy, the alternate bit rates and
// the running version.
void StartRecorderSettings(ZelMempool* pool) {
  EnsureRecordingPolicy(pool);
  int32_t source = 0;
  SetAlternateBitrates(pool, 1, 0, &source);
  PVRGlobals::SetUseAlternateBitrates(FAlternateBitrates());
  LogRunningVersion(pool);
}

// The scheduler's controller and the prioritizer are master-control clients
// of the process's graph, in the program's own pool; the recorder's start
// makes them at its step.
ZelMempool* mainPoolG = nullptr;

EvtPipeElem* CreateSchedulerController(ZelMempool* recorderPool, EvtPipeControl*) {
  // The policy is the recorder's too: in its shared pool, as it always was.
  EnsureRecordingPolicy(recorderPool);
  ZelMempool* pool = ZelThread::CurrentPool();
  ZelThread::SetCurrentPool(mainPoolG);
  if (!GetSchedulerController()) StartScheduler(mainPoolG, EvtGetPipeGraph().get());
  ZelThread::SetCurrentPool(pool);
  ref<SchedulerController> controller = GetSchedulerController();
  if (controller) ZelLog(0, priinfo, "Vismora", "The scheduler's controller is started");
  return controller.get();  // the registry holds it
}

EvtPipeElem* CreatePrioritizer(ZelMempool*, EvtPipeControl*, int32_t) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ZelThread::SetCurrentPool(mainPoolG);
  StartPrioritizer(mainPoolG, EvtGetPipeGraph().get(), ThumbsLogInterval(), ThumbsLogKey());
  ZelThread::SetCurrentPool(pool);
  ref<Prioritizer> prioritizer = GetPrioritizer();
  if (prioritizer) ZelLog(0, priinfo, "Vismora", "The prioritizer is started");
  return prioritizer.get();  // the registry holds it
}

// A box whose recorder side did not start gets its scheduler here; the
// interface's start gives it its two hooks.
void StartSchedulerSide(ZelMempool* pool, EvtPipeControl* graph) {
  PVRGlobals::Create();
  EnsureRecordingPolicy(pool);
  if (!GetSchedulerController()) StartScheduler(pool, graph);
  StartPrioritizer(pool, graph, ThumbsLogInterval(), ThumbsLogKey());
}

// The parental locks: the broker in the recorder globals, made by the
// recorder's start, and its re-lock after the idle limit.
void CreateUsers(ZelMempool* pool) {
  ref<UserBroker> users;
  if (ZelStatus s = CreateUserBroker(pool, &users)) ZelLog(0, prierr, "Vismora", "User broker start: %s", ZelErrorName(s));
}
void RelockUsers(int32_t idleSeconds) { RelockIfIdle(idleSeconds); }

// One line for each seam of the screens the start left empty.
void LogEmptyScreenSeams() {
  if (!GetUiGenreMapper()) ZelLog(0, priwarn, "Vismora", "the screens' genre mapper is empty");
  if (!GetShowingIconRecordingTest()) ZelLog(0, priwarn, "Vismora", "the screens' recording-now test is empty");
}

// The interface on the display with the remote's input; a box without a
// display runs its recorder side alone.
ref<ContextManager> StartInterface(ZelMempool* pool, EvtPipeControl* graph, int32_t debugLevel, ref<IrDevice>* remote) {
  int32_t count = 0;
  const ContextRow* rows = ContextRegistryRows(&count);
  ref<ContextManager> contexts;
  if (StartUserInterfaceSide(pool, graph, rows, count, debugLevel, &contexts) != kZelOk) return nullptr;
  *remote = MakeRemoteInput(pool, graph);
  if (!*remote) ZelLog(0, 3, "Vismora", "No remote input device: the screens take no keys");
  return contexts;
}

}  // namespace

int VismoraMain(int argc, char** argv) {
  int32_t debugLevel = 0;
  if (!ParseVismoraArguments(argc, argv, &debugLevel)) return 0;
  KeluSetDefaultKey("vismora");
  static ZelInitInfo poolInfo("vismora video pool", &MakeVideoPool, nullptr, nullptr, nullptr, 0, nullptr);
  static ZelInitInfo* const needs[] = {&poolInfo, &mfsInitInfoG, &evtMasterPipeInfoG, &tvFontManagerInfoG};
  static ZelInitInfo info("vismora", 4, needs);
  InitializeProgramOrDie(&argc, argv, 0x38F000, &info);
  if (debugLevel == 0) ZelSetLogMin(6);
  sigemptyset(&stopsG);
  sigaddset(&stopsG, SIGTERM);
  sigaddset(&stopsG, SIGINT);
  sigaddset(&stopsG, SIGHUP);
  pthread_atfork(nullptr, nullptr, UnblockStopsInChild);
  sigprocmask(SIG_BLOCK, &stopsG, nullptr);

  ZelMempool* pool = videoPoolG;
  ZelStatus status = videoPoolStatusG;
  if (status != kZelOk) {
    fprintf(stderr, "vismora: cannot create the video pool: 0x%x\n", static_cast<unsigned>(status));
    CommonShutdown();
    return 1;
  }
  ZelMempool* mainPool = ZelThread::CurrentPool();
  ZelThread::SetCurrentPool(pool);
  {
    ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
    TvVideoGuts::EnableBoxMedia(1);
    // The remote's device is the interface's (below); the video manager
    // blasts through it once it is there.
    mainPoolG = mainPool;
    GetPvrStartHooks()->createSchedulerController = &CreateSchedulerController;
    GetPvrStartHooks()->stopSchedulerController = &StopScheduler;
    GetPvrStartHooks()->createPrioritizer = &CreatePrioritizer;
    GetPvrStartHooks()->stopPrioritizer = &StopPrioritizer;
    GetPvrStartHooks()->createUserBroker = &CreateUsers;
    GetPvrStartHooks()->createMessageManager = &CreateMessageManager;
    GetPvrStartHooks()->relockIfIdle = &RelockUsers;
    // Every output asks the locks before it shows a showing; a satellite
    // input asks whether the card should process its channel.
    GetPvrStartHooks()->parentalOutputCheck = &ParentalOutputCheck;
    GetPvrStartHooks()->satelliteChannelCheck = &DecideAvProcessing;
    // Each recording runs its program source's policy.
    TvInstallRecorderPolicySeam();
    // The screens' genre names and "recording now" icon.
    InstallScreensRecorderLinks();
    InstallApgStateMachineHooks();
    InstallGenreMapperHooks();
    InstallPpvHooks();
    SetReapplyAudioSettingsHook(&StelvixReapplyAudioSettings);
    SetPlayingAudioStreamSource(&StelvixPlayingAudioStream);
    status = StartMediaAndPvr(pool, pool, graph.get(), nullptr);
    ref<PvrBusServices> bus;
    if (status == kZelOk) {
      StartRecorderSettings(pool);
      bus = new (pool) PvrBusServices();
      bus->StartServices(pool, PvrBusTypeLookup);
    } else {
      fprintf(stderr, "vismora: the recorder side did not start: 0x%x\n", static_cast<unsigned>(status));
    }
    ZelThread::SetCurrentPool(mainPool);
    StartSchedulerSide(mainPool, EvtGetPipeGraph().get());
    ZelThread::SetCurrentPool(pool);
    ref<IrDevice> remote;
    // The interface lives in the process's graph, beside its master element:
    // what other processes send the screens comes through the switcher. Its
    // elements are in the main pool.
    ref<EvtPipeControl> uiGraph = EvtGetPipeGraph();
    ZelThread::SetCurrentPool(mainPool);
    // A dealer's card turns the demonstration on before the first screen.
    InitDealerDemoMode(mainPool);
    ref<ContextManager> contexts = StartInterface(mainPool, uiGraph.get(), debugLevel, &remote);
    LogEmptyScreenSeams();
    ZelLog(0, priinfo, "Vismora", "The box's start is done");
    // The card's manager is on the recorder's graph: its messages go from
    // there to the screens.
    if (contexts) ConnectCardToScreens(graph.get(), contexts.get());
    // The usage log is on the recorder's graph too: the screens' changes go
    // there from the interface's.
    if (contexts) ConnectScreensToEventLog(uiGraph.get(), contexts.get());
    // The interface's own bus services, once there are screens to give way.
    ref<UiLibServices> uilib;
    if (contexts) {
      uilib = new (mainPool) UiLibServices();
      uilib->StartServices(mainPool, nullptr);
    }
    if (ref<TvVideoManager> video = GetVideoManager(); video && remote) video->SetUserSource(remote.get());
    VismoraIrDeviceCallbacks callbacks;
    if (contexts) SetAutoTestCallback(&callbacks);
    const int signal = remote ? RunRemoteInput(remote.get()) : WaitForStop(&stopsG);
    ZelThread::SetCurrentPool(pool);
    printf("vismora: signal %d, stopping\n", signal);
    fflush(stdout);
    SetAutoTestCallback(nullptr);
    if (uilib) uilib->StopServices(mainPool);
    uilib = nullptr;
    if (contexts) {
      DisconnectCardFromScreens(graph.get(), contexts.get());
      DisconnectScreensFromEventLog(uiGraph.get(), contexts.get());
      contexts = nullptr;
      StopUserInterface(pool, uiGraph.get());
    }
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
      globals->SetIrDevice(nullptr);
      globals->SetInputSource(nullptr);
    }
    if (ref<TvVideoManager> video = GetVideoManager()) video->SetUserSource(nullptr);
    remote = nullptr;
    StopPrioritizer();
    StopScheduler();
    if (bus) bus->StopServices(pool);
    bus = nullptr;
    StopMediaAndPvr(pool, graph.get());
    RemoveScreensRecorderLinks();
    TvClearRecorderPolicySeam();
    graph->Shutdown();
    graph = nullptr;
    DbReleaseThreadDatabaseState();
  }
  ZelThread::SetCurrentPool(mainPool);
  // The threads' records are in the video pool: it goes after them.
  CommonShutdown();
  pool->~ZelMempool();
  return 0;
}

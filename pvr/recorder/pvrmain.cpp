// The recorder side's start-up and shutdown order, its edges and PvrMain.
#include "pvr/recorder/pvrmain.h"

#include <cstdlib>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbstationdaystatistics.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/core/dbthreadstate.h"
#include "db/query/dbquerybustypes.h"
#include "db/query/dbqueryservices.h"
#include "events/evtconnection.h"
#include "graphics/resourcemanager.h"
#include "input/usersource.h"
#include "media/clips/mediaglobals.h"
#include "media/sound/tvsoundplayer.h"
#include "pvr/recorder/cancelrecordingservice.h"
#include "satellite/card/cam.h"
#include "satellite/card/camglobals.h"
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordinglistpolicy.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/recordquality.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"
#include "runtime/zeltask.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "video/videobus.h"
#include "video/videomanager.h"

namespace {

// Both the recorder and PvrMain tick at this rate, and OnTick counts its periods in ticks: 300
// ticks of 100 ms are 30 s, 600 are a minute. A new value here shifts those periods too.
constexpr int32_t kTickMs = 100;
constexpr int32_t kEvtSettings = 23;
constexpr int32_t kEvtApgStatus = 50;
constexpr int32_t kEvtApgState = 57;
constexpr int32_t kEvtVideoState = 73;
constexpr int32_t kEvtOutput = 80;
constexpr int32_t kEvtStateDump = 20;
constexpr uint32_t kStateRequestReply = 7;

// Answers nothing, so a void step can log and leave in one statement, as StartCacheTasks does.
void Skip(const char* step) { ZelLog(0, priinfo, "PvrStart", "%s is not there: skipped", step); }
// A seam the process's start should have filled and did not.
void Empty(const char* seam) { ZelLog(0, priwarn, "PvrStart", "%s is empty", seam); }

// The object cache's poll and the screens' queries (the To Do list's fill,
// the preview) run on the cache's task manager: made unstarted with the
// cache, its thread starts here, once.
void StartCacheTasks() {
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  ref<ZelTaskManager> tasks;
  if (cache) cache->GetTaskManager(&tasks);
  // A missing cache leaves tasks null as well, so this one test covers both cases.
  if (!tasks) return Skip("the object cache's task manager");
  if (!tasks->nStartedM) tasks->Start();
}

// The tuner manager asks without a pool: the thread's own.
int32_t Resolution(int32_t quality, int32_t source) {
  return ResolutionForSource(ZelThread::CurrentPool(), quality, source);
}
ZelStatus Filter(int32_t quality, int32_t source, uint8_t out[5]) {
  FilterParamsForSource(ZelThread::CurrentPool(), quality, source, out);
  return kZelOk;
}

// Plain pointers that take no reference here. The stop hooks end the elements, so
// DisconnectPvrElements must set each entry to null right after its hook; a null entry means
// "never made" to the code that draws edges.
EvtPipeElem* elementsG[2];  // the controller and the prioritizer, while they exist
EvtPipeElem*& ControllerElement() { return elementsG[0]; }
EvtPipeElem*& PrioritizerElement() { return elementsG[1]; }

ref<EvtPipeElem> Master() { return EvtGetMasterPipeElem(); }

// The registry's get of a missing log stops the process: look first.
ref<EventLog> RegisteredEventLog() {
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  ref<EventLog> log;
  if (!globals) return log;
  {
    // The inner braces release the spin lock before GetEventLog, which takes the same lock itself.
    ZelSpinGuard guard(&globals->nLockM);
    if (!globals->pEventLogM) return log;
  }
  PVRGlobals::GetEventLog(&log);
  return log;
}

// One direction only: two calls make a two-way link. A null graph or element means no edge, so
// callers can pass elements that were never made without testing them first.
void Edge(EvtPipeControl* graph, EvtPipeElem* from, EvtPipeElem* to) {
  if (graph && from && to) graph->Connect(from, to);
}

// What the recorder's tables ask the video manager.
void LiveChannel(ZelMempool*, ref<DbChannelListItem>* out) {
  ref<TvVideoManager> video = GetVideoManager();
  *out = video ? video->GetCurrentChannelLocked() : nullptr;
}
int32_t RecordingPlaying(DbObjId recording) {
  ref<TvVideoManager> video = GetVideoManager();
  return video ? video->IsRecordingPlaying(recording) : 0;
}
int32_t RecordingInProgress(DbObjId recording) {
  ref<TvVideoManager> video = GetVideoManager();
  return video ? video->IsRecordingInProgressLocked(recording) : 0;
}

// The seam is filled last, once the manager exists. Its functions look the manager up on each call
// and hold no reference between calls, so they answer null or 0 when there is none.
ZelStatus StartVideoManager(ZelMempool* pool, EvtPipeControl* ui) {
  ref<TvVideoManager> video = CreateVideoManager(pool, ui);
  if (!video) return errDbNotFound;
  video->SetTunerCallbacks(&LiveCacheRecordQuality, &Resolution, &TvPolicy::GetConflictBitRate, &Filter);
  PvrStartHooks* hooks = GetPvrStartHooks();
  // One filled hook is enough to make the call; the other is then passed as null and named as
  // empty in the log below.
  if (hooks->parentalOutputCheck || hooks->satelliteChannelCheck) {
    video->SetParentalControlsCallbacks(hooks->parentalOutputCheck, hooks->satelliteChannelCheck);
    ZelLog(0, priinfo, "PvrStart", "the parental and satellite channel checks are in place");
  }
  if (!hooks->parentalOutputCheck) Empty("the parental check of the outputs");
  if (!hooks->satelliteChannelCheck) Empty("the satellite channel check of the inputs");
  *GetPvrVideoSeam() = PvrVideoSeam{&LiveChannel, &RecordingPlaying, &RecordingInProgress};
  return kZelOk;
}

}  // namespace

// The table is made on the first call, and every caller gets the same one. The create hooks are
// read once, during the start, so they must be filled before StartMediaAndPvr runs. The event and
// tick hooks are read afresh each time.
PvrStartHooks* GetPvrStartHooks() {
  static PvrStartHooks hooks;
  return &hooks;
}

// ---- PvrMain

PvrMain::PvrMain(EvtPipeControl* control)
    : EvtPipeElem(control, "PvrMain"), nTicksM(0), nRelockIdleLimitM(RmGetInteger(kRmRelockIdleLimit)), fStartedM(0) {
  // These are the types Handle has a case for. A new case there needs its type added here as well.
  const int32_t types[] = {EVT_TICK, EVT_FLUSH, kEvtOutput, kEvtVideoState, kEvtVideoSession,
                           kEvtSettings, kEvtApgState, kEvtApgStatus, kEvtStateDump};
  for (int32_t type : types) Subscribe(type);
}

// The thread comes before the tick, because the ticks are handled on it. The status answered is
// that of the thread's start.
ZelStatus PvrMain::StartThread() {
  ZelStatus s = StartSecondaryThread("PvrMain", 0);
  SetTickInterval(kTickMs);
  return s;
}

void PvrMain::StopSecondaryThread() {
  // Handle answers DONE to this event, which lets the thread's loop end so that the base call can
  // join it. With no thread or no graph there is nothing to wake, and only the base call runs.
  if (Control() && SecondaryThread()) Control()->SendTo(this, EvtEvent::Make(EVT_FLUSH));
  EvtPipeElem::StopSecondaryThread();
}

// The sender's thread only queues. The database and video work of Handle thus stays on PvrMain's
// own thread, and nTicksM and fStartedM are used there without a lock.
int32_t PvrMain::Classify(EvtEvent) { return QEVENT; }

int32_t PvrMain::Handle(EvtEvent event) {
  PvrStartHooks* hooks = GetPvrStartHooks();
  switch (event.Type()) {
    case EVT_FLUSH: return DONE;
    case EVT_TICK:
      OnTick();
      // Counted after OnTick, so the first tick sees 0. It also counts while OnTick returns early
      // for unfinished setup, so the periods run from the thread's start and not from the end of
      // setup.
      nTicksM++;
      break;
    case kEvtApgStatus:
      if (hooks->apgStatus) hooks->apgStatus(event);
      break;
    case kEvtStateDump:
      // Other programs' state requests come in through the master element;
      // the recorder answers request 7 along its own out-edges. Request 6
      // is the interface's: it alone writes the state file.
      if (event.Word(1) == kStateRequestReply)
        if (ref<TvRecorder> recorder = TvRecorder::Get(); recorder && Control()) Control()->SendTo(recorder.get(), event);
      break;
    case kEvtApgState:
      if (hooks->apgStateReport) hooks->apgStateReport(event);
      break;
    case kEvtVideoSession:
    case kEvtVideoState:
    case kEvtOutput: NotifyVideoBusSessions(event); break;
    case kEvtSettings:
      // Sub-code 8: the viewer's sound volume changed.
      if (event.SubCode() == 8) {
        ref<MediaGlobals> media;
        GetMediaGlobals(&media);
        ref<ZelCore> player;
        if (media) media->GetSoundPlayer(&player);
        // The media globals hand the player out as a plain ZelCore, so this cast relies on that
        // entry holding a TvSoundPlayer.
        if (player) static_cast<TvSoundPlayer*>(player.get())->UpdateVolume();
      }
      break;
    default: break;
  }
  return CONSUMED;
}

void PvrMain::OnTick() {
  if (FSetupNotComplete(1)) return;
  // True at counts 0, 300, 600 and so on. If setup ends at count 650, the channel is first
  // recorded at 900, 25 s later, and the re-lock below first runs at 1200, 55 s later.
  if (nTicksM % 300 == 0) PVRGlobals::UpdateLastChannel();
  PvrStartHooks* hooks = GetPvrStartHooks();
  if (nTicksM % 600 == 0 && hooks->relockIfIdle) hooks->relockIfIdle(nRelockIdleLimitM);
  // Tested on every tick until the start has happened, so a booting guide delays it by 100 ms at a
  // time. Without the hook, or with any answer but 1, the guide counts as not booting.
  if (!fStartedM && !(hooks->apgBooting && hooks->apgBooting() == 1)) StartVideoAndRecording();
}

void PvrMain::StartVideoAndRecording() {
  if (ref<TvVideoManager> video = GetVideoManager()) video->StartTuners();
  if (ref<TvRecorder> recorder = TvRecorder::Get()) recorder->EnableRecording();
  RecordUserActivity();
  // Set even when the video manager or the recorder was missing above; OnTick does not try again.
  fStartedM = 1;
}

void PvrMain::DumpState(ZelDumper* dumper) {
  ref<TvRecorder> recorder = TvRecorder::Get();
  if (!recorder) return;
  dumper->Begin("recorder");
  recorder->DumpState(dumper);
  dumper->End();
}

// ---- start

ZelStatus StartPvr(ZelMempool* pool, EvtPipeControl* ui) {
  // First, because Initialize and every setter below need a registry.
  PVRGlobals::Create();
  if (ZelStatus s = PVRGlobals::Initialize()) return s;
  PvrStartHooks* hooks = GetPvrStartHooks();
  ref<TvRecorder> recorder = new (pool) TvRecorder(ui);
  // Registered before Initialize, so code reached from there can already get the recorder from the
  // registry. The registry's reference also keeps it alive after this function returns.
  PVRGlobals::SetRecorder(recorder.get());
  recorder->SetTickInterval(kTickMs);
  ZelStatus s = recorder->Initialize();
  ZelRtAssert(s == kZelOk, "TvRecorder::Initialize");
  if (hooks->createGenreMapper) hooks->createGenreMapper(pool); else Skip("the guide's genre mapper");
  StartCacheTasks();
  if (hooks->createSchedulerController)
    ControllerElement() = hooks->createSchedulerController(pool, ui);
  else
    Skip("the scheduler's controller");
  if (hooks->createPrioritizer) {
    ref<ZelString> number = RmGetString(kRmPrioritizerNumber);
    // The resource is text, read as a decimal number: "7" gives 7, and text that does not start
    // with a number gives 0.
    PrioritizerElement() = hooks->createPrioritizer(pool, ui, static_cast<int32_t>(strtol(number->Utf8(), nullptr, 10)));
  } else {
    Skip("the prioritizer");
  }
  if (hooks->createUserBroker) hooks->createUserBroker(pool); else Skip("the user broker");
  ref<EventLog> log;
  // The reference answered here is dropped on return; ConnectPvrElements finds the log again
  // through the registry.
  EventLog::Create(pool, ui, &log);
  if (hooks->createMessageManager) hooks->createMessageManager(pool); else Skip("the message manager");
  TvPolicySeam* policy = GetTvPolicySeam();
  // Only a warning: the start goes on and still answers 0.
  if (!policy->getPolicyForItem || !policy->call) Empty("the recorder's program-source policy (TvPolicySeam)");
  return kZelOk;
}

void StartDatabaseCache(ZelMempool* pool) {
  // The recorder answers what the recording list cannot read from the
  // recordings themselves: controlling pass, size and program id.
  ref<TvRecordingListPolicy> policy = new (pool) TvRecordingListPolicy();
  // The scope must stand before Create, since the recording list made there is to ask this policy.
  // It is declared after policy, so it ends first and never outlives the object it points to.
  DbRecordingListPolicyScope scope(policy.get());
  ref<DbCacheManager> cache;
  DbCacheManager::Create(pool, 0xffff, 0, 0, &cache);
  // The guide's days, the local offset and the demo flag are read from the
  // process's copies from here on (without them every local time was GMT).
  ref<DbStationDayStatistics> statistics;
  if (cache) cache->GetStationDayStatistics(&statistics);
  if (statistics) statistics->UpdateBounds();
  LoadLocationInGlobals();
  InitVxStateInGlobals(pool);
}

// The order matters: StartPvr starts the cache's task manager, so the cache comes first, and
// PvrMain's thread comes last, because its ticks use the video manager, the recorder and the
// hooks' objects. A failing step returns at once and undoes nothing; StopMediaAndPvr copes with a
// partial start.
ZelStatus StartMediaAndPvr(ZelMempool* pool, ZelMempool* graphicsPool, EvtPipeControl* ui, PvrInputFactory factory) {
  StartDatabaseCache(pool);
  LoadSetupCompleteBits();
  // A box without its resource file still records: every resource then
  // reads as 0 (or its own default), and the failure is logged once.
  if (ZelStatus s = CreateResourceManagerStateHeavy(graphicsPool ? graphicsPool : pool))
    ZelLog(0, prierr, "PvrStart", "no resources: %s", ZelErrorName(s));
  CamStartup(pool, ui);
  if (ZelStatus s = StartVideoManager(pool, ui)) return s;
  if (ZelStatus s = StartPvr(pool, ui)) return s;
  PvrStartHooks* hooks = GetPvrStartHooks();
  if (factory) {
    ref<ZelCore> source = factory(pool, ui);
    if (ref<TvVideoManager> video = GetVideoManager(); video && source) video->SetUserSource(source.get());
  }
  ref<PvrMain> main = new (pool) PvrMain(ui);
  // ConnectPvrElements reads PvrMain back from the registry, so it has to be stored before that
  // call.
  PVRGlobals::SetPvrMain(main.get());
  ConnectPvrElements(ui);
  if (hooks->createApgStateMachine) hooks->createApgStateMachine(pool, main.get()); else Skip("the guide's state machine");
  // The edges and the guide's state machine are in place by now, so the first tick can already ask
  // whether the guide is booting.
  return main->StartThread();
}

// ---- edges

void ConnectPvrElements(EvtPipeControl* ui) {
  // Two graphs are in play: ui joins the elements of the interface process, and process is the one
  // with the switcher link. Each edge belongs to one graph, which is why the recorder is joined to
  // the master element twice below.
  ref<EvtPipeControl> process = EvtGetPipeGraph();
  ref<EvtPipeElem> master = Master();
  // Takes every event type, so nothing sent along the edges to it is lost for want of a
  // subscription.
  if (master) master->SubscribeAll();
  ref<TvRecorder> recorder = TvRecorder::Get();
  ref<EventLog> log = RegisteredEventLog();
  ref<PvrMain> main;
  PVRGlobals::GetPvrMain(&main);
  EvtPipeElem* controller = ControllerElement();
  EvtPipeElem* prioritizer = PrioritizerElement();
  if (recorder) {
    Edge(ui, recorder.get(), controller);
    Edge(ui, controller, recorder.get());
    Edge(ui, recorder.get(), log.get());
    Edge(process.get(), recorder.get(), master.get());
    Edge(ui, recorder.get(), master.get());
  }
  if (controller) {
    Edge(ui, prioritizer, controller);
    Edge(ui, controller, prioritizer);
    Edge(process.get(), master.get(), controller);
    Edge(ui, controller, log.get());
    if (ref<TvVideoManager> video = GetVideoManager()) Edge(ui, video.get(), controller);
  }
  if (prioritizer) {
    Edge(process.get(), master.get(), prioritizer);
    Edge(process.get(), prioritizer, master.get());
    Edge(process.get(), main.get(), prioritizer);
  }
  if (log) {
    Edge(process.get(), master.get(), log.get());
    Edge(process.get(), log.get(), master.get());
  }
  if (main) {
    Edge(process.get(), master.get(), main.get());
    Edge(ui, main.get(), master.get());
    // The bus sessions' proxies send their events here.
    ref<MediaGlobals> media;
    GetMediaGlobals(&media);
    if (media) media->SetProxyEventTarget(main.get());
  }
}

// Only the recorder gets edges both ways; the others just receive from the element. It connects to
// what exists at the time of the call, so call it after StartMediaAndPvr.
void ConnectElementToPvr(EvtPipeControl* ui, EvtPipeElem* element) {
  if (ref<TvRecorder> recorder = TvRecorder::Get()) {
    Edge(ui, recorder.get(), element);
    Edge(ui, element, recorder.get());
  }
  Edge(ui, element, ControllerElement());
  Edge(ui, element, PrioritizerElement());
  ref<EventLog> log = RegisteredEventLog();
  Edge(ui, element, log.get());
  ref<PvrMain> main;
  PVRGlobals::GetPvrMain(&main);
  Edge(ui, element, main.get());
}

int32_t RegisterPvrBusServices(ZelMempool* pool, TvBusHandlerZelImpl* handler) {
  int32_t s = DbQueryServices::AddServices(pool, handler);
  // These bus calls answer 1 for success, unlike the ZelStatus functions here, where 0 is success.
  if (s != 1) return s;
  RegisterMediaBusServices(pool, handler);
  return RegisterCancelRecordingService(pool, handler, nullptr);
}

void* PvrBusTypeLookup(void* userData, uint32_t typeId, uint32_t* kind) {
  if (void* type = DbQueryTypeLookup(userData, typeId, kind)) return type;
  return TvCancelRecordingTypeLookup(userData, typeId, kind);
}

// ---- stop

namespace {

void Disconnect(EvtPipeControl* graph, EvtPipeElem* element) {
  if (graph && element) graph->DisconnectAll(element);
}

void DisconnectPvrElements(EvtPipeControl* ui) {
  ref<EvtPipeControl> process = EvtGetPipeGraph();
  PvrStartHooks* hooks = GetPvrStartHooks();
  ref<PvrMain> main;
  PVRGlobals::GetPvrMain(&main);
  if (main) {
    // PvrMain goes first, so no tick can start video or recording while the rest is taken down.
    // Its tick, its incoming events and its edges stop before its thread is joined.
    main->SetTickInterval(0);
    ref<MediaGlobals> media;
    GetMediaGlobals(&media);
    // Cleared only while it is still PvrMain, so a target set by someone else stays.
    if (media && media->GetProxyEventTarget() == main.get()) media->SetProxyEventTarget(nullptr);
    Disconnect(process.get(), main.get());
    Disconnect(ui, main.get());
    main->Shutdown();
    PVRGlobals::SetPvrMain(nullptr);
  }
  ref<PVRGlobals> globals;
  PVRGlobals::Instance(&globals);
  // Setters require a registry, hence the test here and on the later steps that change it; a start
  // that never got that far has none.
  if (globals) PVRGlobals::SetMessageManager(nullptr);
  ref<EventLog> log = RegisteredEventLog();
  if (log) {
    Disconnect(process.get(), log.get());
    Disconnect(ui, log.get());
    // Drops this function's own reference first, so that it does not keep the log alive through
    // StopEventLog.
    log = nullptr;
    StopEventLog();
  }
  if (globals) PVRGlobals::SetUserBroker(nullptr);
  if (EvtPipeElem* prioritizer = PrioritizerElement()) {
    // The edges go before the stop hook, since the pointer holds no reference and may be stale
    // once the hook has run. The controller below follows the same order.
    Disconnect(ui, prioritizer);
    if (hooks->stopPrioritizer) hooks->stopPrioritizer();
    PrioritizerElement() = nullptr;
  }
  if (EvtPipeElem* controller = ControllerElement()) {
    Disconnect(ui, controller);
    if (hooks->stopSchedulerController) hooks->stopSchedulerController();
    ControllerElement() = nullptr;
  }
  if (hooks->releaseGenreTables) hooks->releaseGenreTables();
  // The recorder outlasts the controller, the prioritizer and the log, which have edges to or from
  // it. The local reference keeps it alive to the end of this block, after the registry has let
  // go.
  if (ref<TvRecorder> recorder = TvRecorder::Get()) {
    Disconnect(process.get(), recorder.get());
    Disconnect(ui, recorder.get());
    recorder->SetTickInterval(0);
    recorder->Shutdown();
    PVRGlobals::SetRecorder(nullptr);
  }
  if (globals) UnregisterRecordingPolicy();
  // Clears the context's reference only. The local globals still holds one, so the registry lives
  // at least until this function returns.
  PVRGlobals::Destroy();
}

}  // namespace

void StopMediaAndPvr(ZelMempool*, EvtPipeControl* ui) {
  // The guide's state machine was made with PvrMain as its argument, so it stops before PvrMain
  // does.
  if (PvrStartHooks* hooks = GetPvrStartHooks(); hooks->stopApgStateMachine) hooks->stopApgStateMachine();
  DisconnectPvrElements(ui);
  *GetPvrVideoSeam() = PvrVideoSeam{};
  // The checks and the seam above are cleared before the manager shuts down, so neither side calls
  // the other during it.
  if (ref<TvVideoManager> video = GetVideoManager()) video->SetParentalControlsCallbacks(nullptr, nullptr);
  ShutdownVideoManager();
  CamShutdown(ui);
  DestroyResourceManagerState();
  // Last, as it was made first: the recorder side and the video manager are gone before the cache
  // is.
  DbCacheManager::Destroy();
}

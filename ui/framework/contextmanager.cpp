// Switching screens: the registry's statuses, first visits, CheckEnter's
// redirections and the error screen when a screen cannot start.
#include "ui/framework/contextmanager.h"

#include <poll.h>

#include "graphics/osd.h"
#include "graphics/osddrawlist.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/tvremotecomponent.h"
#include "input/usersource.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zelfdset.h"
#include "runtime/zelfdtaskmanager.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelthread.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/callstatus.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/vismoraglobals.h"
#include "video/outputstate.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;
constexpr int32_t kStopEvent = 2;
constexpr int32_t kStartEvent = 25;
constexpr int64_t kSlowKeyMs = 4000;
constexpr int64_t kViewingReportMs = 2700;
constexpr RmId kBusyImage = 0x2C0011;
constexpr ZelStatus kBusEndLoop = 0x18000A;

// The card commands a modal loop treats apart.
constexpr int32_t kCardMenuExit = 529;
constexpr int32_t kCardCopyStatus = 2051;
constexpr int32_t kCardRemoved = 2063;
constexpr int32_t kCardPasswordCleared = 3078;

int32_t CardCommand(const EvtEvent& event) { return static_cast<int32_t>(event.Word(1) >> 16); }

int64_t MsSince(uint64_t start) { return ElapsedTimeSince(start).Value() / kNsPerMs; }

void ServeRemote(int32_t, int32_t, void* argument) {
  auto* component = static_cast<TvRemoteComponent*>(argument);
  ZelStatus status = component->ProcessOneEvent();
  if (status != kZelOk && status != kBusEndLoop)
    ZelLog(0, 3, "ContextMgr", "Remote component: %s", ZelErrorName(status));
}

}  // namespace

void ContextDeferral::Clear() {
  fForced = 0;
  reason = nullptr;
  fPlayStatus = 0;
  for (int32_t i = 0; i <= kSlots; i++) present[i] = 0;
  nQueries = 0;
}

void ContextDeferral::Force(const char* why) {
  fForced = 1;
  reason = why;
}

ContextManager::ContextManager(EvtPipeControl* control)
    : EvtPipeElem(control, "ContextMgr"),
      registryM(ZelThread::CurrentPool(), kOwnerOsd),
      nFirstIdM(0),
      nFirstArgumentM(0),
      nWatcherStateM(0),
      nCurrentIdM(-1),
      nDisplayModeM(2),
      fTransitionM(0),
      nGosubDepthM(0),
      fEndGosubM(0),
      nErrorCodeM(0),
      pDialogsM(nullptr),
      pNavigationM(nullptr),
      nEventThreadM(0),
      nHeartbeatsM(0),
      fModalM(0),
      nLastReportM(ZelReadTimeBase()),
      fRepostM(0),
      fLastStatusM(0),
      nBusyXM(-1),
      nBusyYM(-1),
      nLastSwitchM(0),
      fStopM(0) {
  for (int32_t type : kSubscriptions) Subscribe(type);
  int32_t count = 0;
  const ContextRow* rows = ContextRegistryRows(&count);
  FillRegistry(rows, count);
}

ContextManager::~ContextManager() = default;

void ContextManager::FillRegistry(const ContextRow* rows, int32_t count) {
  if (registryM.Count() > 0) registryM.Remove(0, registryM.Count());
  for (int32_t i = 0; i < count; i++) registryM.Append(new (Pool()) ContextStatus(rows[i]));
}

void ContextManager::SetPolicy(ContextMgrPolicy* policy) { policyM = policy; }

void ContextManager::SetNavigationMgr(NavigationMgr* navigation) {
  pNavigationM = navigation;
  navigationHoldM = navigation;
}

void ContextManager::SetDialogManager(DialogManager* dialogs) {
  pDialogsM = dialogs;
  dialogsHoldM = dialogs;
}

void ContextManager::SetRemoteComponent(TvRemoteComponent* component) { remoteM = component; }

void ContextManager::SetupWithoutThread(const ContextRow* rows, int32_t count, int32_t firstId,
                                        int32_t firstArgument) {
  FillRegistry(rows, count);
  nFirstIdM = firstId;
  nFirstArgumentM = firstArgument;
  RecordUserActivity();
  fLastStatusM = 0;
}

ZelStatus ContextManager::Setup(const ContextRow* rows, int32_t count, int32_t firstId, int32_t firstArgument) {
  SetupWithoutThread(rows, count, firstId, firstArgument);
  if (!pNavigationM) SetNavigationMgr(new (Pool()) NavigationMgr(this));
  if (!pDialogsM) SetDialogManager(new (Pool()) DialogManager(this));
  __atomic_store_n(&fStopM, 0, __ATOMIC_RELEASE);
  ZelStatus status = StartSecondaryThread("ContextMgr event handler", ZelThread::CurrentRtClass());
  if (status != kZelOk) return status;
  Enqueue(EvtEvent::Make(kStartEvent));
  return kZelOk;
}

ContextStatus* ContextManager::FindContextStatus(int32_t id) const {
  for (int32_t i = 0; i < registryM.Count(); i++) {
    auto* status = static_cast<ContextStatus*>(registryM.Get(i).get());
    if (status->rowM.id == id) return status;
  }
  return nullptr;
}

ContextStatus* ContextManager::GetStatus(int32_t id) const {
  ContextStatus* fallback = nullptr;
  for (int32_t i = 0; i < registryM.Count(); i++) {
    auto* status = static_cast<ContextStatus*>(registryM.Get(i).get());
    if (status->rowM.id == id) return status;
    if (status->rowM.id == 0) fallback = status;
  }
  return fallback;
}

BaseContext* ContextManager::Prepare(ContextStatus* status, int32_t id, int32_t* retry) {
  *retry = id;
  if (!status->rowM.factory) return nullptr;
  if (!status->screenM) {
    ref<BaseContext> made;
    status->rowM.factory(&made, Pool(), &status->rowM);
    ZelRtAssert(made.get() != nullptr, "GotoContext");
    if (!made) return nullptr;
    status->screenM = made;
  }
  if (status->nStateM == 0) {
    ZelStatus code = status->screenM->Initialize();
    if (code == 0) {
      status->nStateM = 1;
    } else {
      if (policyM) *retry = policyM->OnVisitError(this, id, code);
      // A screen that could not start has no regions to draw into: it is
      // never entered.
      return nullptr;
    }
  }
  return status->screenM.get();
}

// The screens stay cached for good, so a screen left gives its regions'
// pixels back: kept, every visited screen would hold them and the display's
// pool would run out on a long walk through the menus. Its next entry clears
// the regions, which makes fresh pixels, and redraws them.
void ContextManager::LeaveDrawingScreen(BaseContext* screen) {
  VxOsdScreen* drawing = screen->GetDrawingScreen();
  if (!drawing) return;
  drawing->Hide();
  drawing->ReleaseRegionMemory();
}

void ContextManager::GotoContext(int32_t id, int32_t argument, ZelCore* object) {
  if (currentM) id = currentM->RemapContextId(id);
  if (policyM) policyM->OnGotoContext(id);
  if (nGosubDepthM >= 1) return;
  ContextArgs args;
  args.argument = argument;
  args.object = object;
  ref<BaseContext> previous = currentM;
  int32_t previousId = nCurrentIdM;
  if (previous) {
    previous->Exit(&args);
    ZelRtAssert(previous->GetDrawingScreen() != nullptr, "GotoContext");
    LeaveDrawingScreen(previous.get());
  }
  BaseContext* screen = nullptr;
  for (;;) {
    if (nEventThreadM != 0) ZelRtAssert(ZelThread::CurrentPid() == nEventThreadM, "GotoContext");
    ContextStatus* status = GetStatus(id);
    if (!status || !status->rowM.factory) return;
    int32_t retry = id;
    screen = Prepare(status, id, &retry);
    if (!screen) {
      if (retry != id) {
        id = retry;
        continue;
      }
      // Nowhere else to go: back to the screen the viewer was on.
      if (previous) Reenter(previous.get(), previousId, &args, previous.get(), previousId);
      return;
    }
    fTransitionM = 1;
    int32_t wanted = id;
    screen->CheckEnter(&wanted, &args);
    if (wanted == id) break;
    fTransitionM = 0;
    id = wanted;
  }
  Reenter(screen, id, &args, previous.get(), previousId);
}

void ContextManager::Reenter(BaseContext* screen, int32_t id, ContextArgs* args, BaseContext* previous,
                             int32_t previousId) {
  fTransitionM = 1;
  currentM = screen;
  nCurrentIdM = id;
  // On the box's clock: a clock stepped on past it (as tests and runs do)
  // leaves the switch behind.
  ZelTime now;
  now.SetNow();
  nLastSwitchM = static_cast<uint64_t>(now.Value());
  args->newScreen = screen;
  if (screen->GetRow()->displayMode != nDisplayModeM) {
    nDisplayModeM = screen->GetRow()->displayMode;
    if (ref<Osd> osd = Osd::Current()) osd->SetDisplayMode(nDisplayModeM);
  }
  if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Clear();
  screen->ReleasePassThrough();
  screen->SetupLoopset();
  screen->Enter(args, previousId, previous);
  if (screen->FKeepsVideo() != 1) ResetVideoWindow();
  RecordUserActivity();
  fTransitionM = 0;
  if (screen->FShowsGuideStatus()) {
    EvtEvent status;
    if (IsSatelliteUnit()) {
      status = EvtEvent::Make(50, 21);
      PostEvent(status);
    }
    screen->ShowGuideStatus(status);
  }
  if (Control()) {
    EvtEvent changed = EvtEvent::Make(27);
    changed.SetWord(1, static_cast<uint32_t>(id));
    Send(changed);
  }
}

void ContextManager::ResetVideoWindow() {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return;
  {
    // Already full screen: nothing to tell the output (nor to log).
    TvVideoLocker hold(guts);
    OutputState* output = guts->GetOutputState(0);
    if (!output) return;
    const TvVideoRect& now = output->GetVideoRect();
    const TvVideoRect& full = kFullScreenVideoRect;
    if (now.left == full.left && now.top == full.top && now.right == full.right && now.bottom == full.bottom &&
        output->GetVideoRectTransitionNs() == 0)
      return;
  }
  // The interface's own output control, for this one request only.
  ref<TvVideoWatchProxy> proxy = CreateWatchProxy(kSessionOutputControl, 0, nullptr);
  if (!proxy) return;
  proxy->SetVideoRect(kFullScreenVideoRect, nullptr);
  proxy->Close();
}

void ContextManager::WriteContextStatus() {
  // What the screen shows goes first: a reader waits for the dump.
  osddraws::Write(KeluPath(kOsdDrawListPath));
  ZelDumper dumper(KeluPath(kZelStateDumpPath).c_str());
  dumper.Begin("context");
  if (currentM) currentM->DumpState(&dumper);
  dumper.End();
}

void ContextManager::SetGosubResult(ZelCore* object) {
  gosubResultM = object;
  fEndGosubM = 1;
}

void ContextManager::SetErrorMessage(ZelString* title, ZelString* text, ZelString* detail, int32_t code) {
  errorTitleM = title;
  errorTextM = text;
  errorDetailM = detail;
  nErrorCodeM = code;
}

void ContextManager::ShowError(int32_t, ZelString* text, ZelString* detail, int32_t code) {
  SetErrorMessage(nullptr, text, detail, code);
}

int32_t ContextMgrPolicy::OnVisitError(ContextManager* manager, int32_t id, ZelStatus) {
  ZelMempool* pool = ZelThread::CurrentPool();
  ref<ZelString> text = new (pool) ZelString("Error visiting screen.");
  ref<ZelString> detail = new (pool) ZelString("Kelu encountered an error in the user-interface.");
  manager->ShowError(id, text, detail, kContextMainMenu);
  return kContextError;
}

void ContextManager::SetFirstContext(int32_t id, int32_t argument) {
  nFirstIdM = id;
  nFirstArgumentM = argument;
}

int32_t ContextManager::Classify(EvtEvent event) {
  if (event.Type() == EVT_TICK) {
    const int32_t ticks = nHeartbeatsM + 1;
    nHeartbeatsM = ticks;
    ContextMgrPolicy* policy = policyM.get();
    if (ticks % 1000 == 0 && policy && policy->FCheckPools()) ZelThread::CurrentPool()->Check();
    if (ticks % 10000 == 0) {
      ZelThread::CurrentPool()->PrintSummary();
      if (ref<UiLibGlobals> globals = GetUiLibGlobals())
        if (ZelMempool* osd = globals->GetOsdPool()) osd->PrintSummary();
    }
  }
  return QEVENT;
}

int32_t ContextManager::Handle(EvtEvent event) { return SecondaryEventCallback(event); }

void ContextManager::StopSecondaryThread() {
  if (SecondaryThread()) {
    // The event first, so that whatever is queued before it is still
    // handled; then the mark, which ends the thread should a modal loop take
    // the event (or the event not be queued at all).
    if (!Enqueue(EvtEvent::Make(kStopEvent)))
      ZelLog(0, 3, "ContextMgr", "Stop event not queued: the thread ends on its mark");
    __atomic_store_n(&fStopM, 1, __ATOMIC_RELEASE);
  }
  EvtPipeElem::StopSecondaryThread();
}

int32_t ContextManager::StopEventLost() { return FStopping() && !HasQueued(kStopEvent) ? 1 : 0; }

int32_t ContextManager::ShouldFlush(const EvtEvent& queued) { return IsKeyEvent(queued); }

int32_t ContextManager::RunUntilDone() {
  selectLoopM = new (Pool()) ZelFdTaskManager();
  ref<TvRemoteComponent> component = new (Pool()) TvRemoteComponent();
  ZelStatus status = component->Register();
  if (status == kZelOk) {
    remoteM = component;
    selectLoopM->Add(component->GetFd(), kZelFdRead, ServeRemote, component.get());
  } else {
    // Without the bus the screens still take every key.
    ZelLog(0, 3, "ContextMgr", "No bus connection for the remote component: %s", ZelErrorName(status));
  }
  int32_t last = NOEVENT;
  while (!IsDone()) {
    // A modal loop took the stop event: the mark ends the thread, as the
    // event would have.
    if (StopEventLost()) {
      Shutdown();
      SetDone(1);
      break;
    }
    ZelFdSet readSet, writeSet;
    selectLoopM->FillSets(&readSet, &writeSet);
    last = PollEvent(nullptr, &readSet);
    if (IsDone()) break;
    if (last == NOEVENT && selectLoopM->Count() > 0) {
      ZelFdSet ready, writable;
      selectLoopM->FillSets(&ready, &writable);
      const ZelTime now(0);
      if (ZelFdSet::Select(&ready, &writable, nullptr, &now) > 0) selectLoopM->Dispatch(&ready, &writable);
    }
    while (!IsDone() && !StopEventLost() && PollEventNow() != NOEVENT) {
    }
    if (!IsDone() && !FStopping() && currentM) currentM->OnIdle();
  }
  selectLoopM->RemoveAll();
  if (remoteM) remoteM->Stop();
  remoteM = nullptr;
  return last;
}

int32_t ContextManager::HandleBackdoorEvent(int32_t key) {
  ZelRtAssert(nWatcherStateM >= 0 && nWatcherStateM <= 3, "HandleBackdoorEvent");
  if (nWatcherStateM == 3) {
    nWatcherStateM = 0;
    return policyM && policyM->FTriggerBackdoorAction(key) ? 1 : 0;
  }
  nWatcherStateM = key == kWatcherKeys[nWatcherStateM] ? nWatcherStateM + 1 : 0;
  return 0;
}

int32_t ContextManager::DispatchKey(BaseContext* screen, const EvtEvent& event) {
  const uint16_t sub = event.SubCode();
  const int32_t key = static_cast<int32_t>(event.Word(1));
  ZelStatus claimed = kTvRemoteNotHeld;
  if (remoteM) {
    TvRemoteEvent* record = nullptr;
    ZelStatus built = remoteM->BuildEvent(sub, static_cast<TvKeyCode>(key), static_cast<int32_t>(event.Word(2)),
                                          static_cast<int32_t>(event.Word(3)), &record);
    // A key without a bus number cannot be held by anyone.
    if (built == kZelOk) claimed = remoteM->SendEvent(record);
    remoteM->FreeEvent(record);
  }
  if (claimed != kTvRemoteNotHeld) return 1;
  if (!screen) return 0;
  if (pDialogsM && pDialogsM->FSpentRepeat(sub, key)) return 1;
  RemoteInfo info;
  info.when = ZelTime(static_cast<int32_t>(event.Word(5)), event.Word(6));
  screen->OnRemoteEvent(sub, key, &info);
  return 1;
}

void ContextManager::SetConnectionIndicator(int32_t on) {
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetEventFlag(on);
  SetConnectionLight(on);
}

void ContextManager::Shutdown() {
  ContextArgs args;
  if (BaseContext* screen = currentM.get()) {
    screen->Exit(&args);
    if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Hide();
  }
  currentM = nullptr;
  nCurrentIdM = -1;
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetEventHandlerThread(nullptr);
  if (ref<TvVideoManager> video = GetVideoManager()) video->SetInterfaceThread(nullptr);
  if (registryM.Count() > 0) registryM.Remove(0, registryM.Count());
}

void ContextManager::Start() {
  // A second start would show the first screen over a running one.
  if (nFirstIdM == 0) {
    ZelLog(0, 3, "ContextMgr", "Start event again: dropped");
    return;
  }
  nEventThreadM = ZelThread::CurrentPid();
  // The viewer waits on this thread: a background hold-off would refuse its
  // database reads for five seconds after each foreground start (the very
  // queries its screens asked for run at the pipeline class) and each
  // refusal sleeps 3 to 8 s, so a key took seconds to draw its screen.
  if (ZelThread* thread = ZelThread::Current()) thread->SetUserFlag(0);
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) {
    ZelRtAssert(globals->GetEventHandlerThread() == nullptr ||
                    globals->GetEventHandlerThread() == ZelThread::Current(),
                "RegisterDrawingThread");
    globals->SetEventHandlerThread(ZelThread::Current());
  }
  if (ref<TvVideoManager> video = GetVideoManager()) video->SetInterfaceThread(ZelThread::Current());
  const int32_t first = nFirstIdM;
  nFirstIdM = 0;
  if (first >= 0) GotoContext(first, nFirstArgumentM, nullptr);
}

int32_t ContextManager::SecondaryEventCallback(const EvtEvent& event) {
  if (nEventThreadM != 0) ZelRtAssert(ZelThread::CurrentPid() == nEventThreadM, "SecondaryEventCallback");
  const uint64_t started = ZelReadTimeBase();
  fRepostM = 0;
  BaseContext* screen = currentM.get();
  // The text events carry at most the 28 bytes after word 0.
  const char* data = reinterpret_cast<const char*>(event.Bytes() + 4);
  const int32_t dataBytes = EvtEvent::kBytes - 4;
  switch (event.Type()) {
    case kStopEvent:
      Shutdown();
      return DONE;
    case 20:
      if (event.Word(1) == 6) WriteContextStatus();
      if (event.Word(1) == 7) {
        EvtEvent note = EvtEvent::Make(27, 1);
        note.SetWord(1, static_cast<uint32_t>(nCurrentIdM));
        note.SetWord(2, event.Word(2));
        PostEvent(note);
      }
      if (event.Word(1) == 4 && screen) screen->OnTimeout();
      break;
    case EVT_TICK:
      if (screen) screen->OnHeartbeat();
      ReportViewing();
      break;
    case kStartEvent:
      Start();
      break;
    case kEvtKey: {
      int32_t key = static_cast<int32_t>(event.Word(1));
      uint16_t sub = event.SubCode();
      if (sub == kKeyPress || sub == kKeyRepeat || key == kKeySurfUp || key == kKeySurfDown) {
        RecordUserActivity();
        if (HandleBackdoorEvent(key)) break;
      }
      DispatchKey(screen, event);
      break;
    }
    case 30:
      if (event.SubCode() == 10) SetConnectionIndicator(1);
      if (event.SubCode() == 11) SetConnectionIndicator(0);
      if (screen) screen->OnConnectionEvent(event.SubCode(), data, dataBytes);
      break;
    case 32:
      if (screen) screen->OnSignal(event);
      break;
    case 38:
      if (screen) screen->OnQuery(event.SubCode(), event);
      break;
    case 44:
      if (screen && event.SubCode() == 1) screen->OnEvent44(event);
      break;
    case 49:
      BaseContext::HandleCamMessage(this, event);
      break;
    case 51:
      if (screen && event.SubCode() == 0) screen->OnRecorderEvent(event);
      break;
    case 56:
      lastStatusM = event;
      fLastStatusM = 1;
      break;
    case 57:
      if (screen) screen->OnApgStatusFilter(event);
      break;
    case 61:
      if (screen) screen->OnEvent61(event);
      break;
    case 62:
      if (screen) screen->OnEvent62(event.Byte(5), event.Bytes() + 6, EvtEvent::kBytes - 6);
      break;
    case 71:
      if (screen) screen->HandleVideoSessionEvent(event);
      break;
    case 73:
      if (screen) screen->OnEvent73(event);
      break;
    case 77:
      if (screen) screen->OnServiceEvent(event.SubCode(), data, dataBytes);
      if (event.SubCode() == 1) SetConnectionIndicator(1);
      if (event.SubCode() >= 2 && event.SubCode() <= 4) SetConnectionIndicator(0);
      break;
    case 80:
      if (screen) screen->OnPlayEvent(static_cast<int32_t>(event.Word(1)));
      break;
    case 82:
      if (screen) screen->OnEvent82(event);
      break;
    case 85:
      if (event.SubCode() == 0) ZelPerformance::Flush(0);
      break;
    default:
      break;
  }
  // A slow key drops the presses that piled up behind it.
  if (event.Type() == kEvtKey && event.SubCode() != kKeyRelease && MsSince(started) > kSlowKeyMs)
    FlushInputEvents();
  if (fRepostM) {
    if (!policyM || policyM->ShouldRepostEvent(repostM)) PostToSelf(repostM);
    fRepostM = 0;
  }
  return CONSUMED;
}

void ContextManager::ReportViewing() {
  BaseContext* screen = currentM.get();
  if (!screen || MsSince(nLastReportM) < kViewingReportMs) return;
  nLastReportM = ZelReadTimeBase();
  int32_t kind = 0, showing[2] = {0, 0}, duration = 0;
  screen->GetViewingReport(&kind, showing, &duration);
  ZelTime now;
  now.SetNow();
  EvtEvent report = EvtEvent::Make(79);
  report.SetWord(1, static_cast<uint32_t>(now.High()));
  report.SetWord(2, now.Low());
  report.SetWord(3, static_cast<uint32_t>(showing[0]));
  report.SetWord(4, static_cast<uint32_t>(showing[1]));
  report.SetWord(5, static_cast<uint32_t>(duration));
  report.SetByte(24, static_cast<uint8_t>(kind));
  PostEvent(report);
}

int32_t ContextManager::PostEvent(const EvtEvent& event) { return Send(event); }

int32_t ContextManager::PostToSelf(const EvtEvent& event) { return Enqueue(event); }

int32_t ContextManager::GetNextInputEvent(int64_t* remainingNs, EvtEvent* out) {
  ZelMessage message;
  for (;;) {
    // Stopping: the loop ends as on its time-out, and so does every one
    // opened after it, until the event thread sees the mark.
    if (FStopping()) {
      *remainingNs = 0;
      return 0;
    }
    const int64_t wait = *remainingNs > 0 ? *remainingNs : 0;
    const ZelTime timeout(wait);
    const uint64_t start = ZelReadTimeBase();
    // A zero wait only looks at what is queued.
    int32_t r = ZelMessageQ::Receive(Mailboxes(), MailboxKey(), &message, &timeout);
    const int64_t spent = ElapsedTimeSince(start).Value();
    *remainingNs = *remainingNs > spent ? *remainingNs - spent : 0;
    if (r == kZelMsgTimeout) return 0;
    ZelRtAssert(r == kZelMsgOk, "GetNextInputEvent");
    if (r != kZelMsgOk) return 0;
    const EvtEvent event = EvtEvent::FromMessage(message);
    switch (event.Type()) {
      case 20:
        if (event.Word(1) == 6) break;
        continue;
      case kStartEvent:
        // Only the start-up posts it, once, before any modal loop can run.
        ZelLog(0, 3, "ContextMgr", "Start event in a modal loop: dropped");
        continue;
      case kStopEvent:
        // Dropped here, the stop would be lost and the thread never end:
        // it is marked instead, and the loop ends at the top.
        __atomic_store_n(&fStopM, 1, __ATOMIC_RELEASE);
        continue;
      case kEvtKey:
        RecordUserActivity();
        break;
      case 30: case 32: case 38: case 44: case 49: case 51: case 56: case 57: case 61: case 71: case 77:
        break;
      case 80:
        if (event.Word(1) == 2) break;
        continue;
      case 73:
        if (currentM) currentM->OnModalEvent73(event);
        continue;
      case 82:
        if (currentM) currentM->OnEvent82(event);
        continue;
      default:
        continue;
    }
    *out = event;
    return 1;
  }
}

void ContextManager::FlushInputEvents() {
  if (policyM && !policyM->FAllowInputFlush()) return;
  FlushQueue();
}

void ContextManager::BeginModal(ContextDeferral* deferral) {
  ZelRtAssert(fModalM == 0, "PreDialogSetup");
  fModalM = 1;
  FlushInputEvents();
  deferral->Clear();
}

void ContextManager::HandleModalSystemEvent(ContextDeferral* deferral, const EvtEvent& event) {
  auto keep = [&](int32_t slot) {
    deferral->present[slot] = 1;
    deferral->slots[slot] = event;
  };
  switch (event.Type()) {
    case 44:
      if (event.SubCode() == 1) keep(1);
      break;
    case 51:
      if (event.SubCode() == 0) keep(2);
      break;
    case 32: keep(5); break;
    case 61: keep(6); break;
    case 30: keep(7); break;
    case 57:
      keep(8);
      if (event.SubCode() == 5) deferral->Force("Got EVT_APG_STATUS immeadiate reboot");
      break;
    case 50: keep(9); break;
    case 71: keep(13); break;
    case 38:
      if (deferral->nQueries < ContextDeferral::kQueryMax) deferral->queries[deferral->nQueries++] = event;
      break;
    case 80:
      if (event.Word(1) == 2) deferral->fPlayStatus = 1;
      break;
    case 49:
      switch (CardCommand(event)) {
        case kCardMenuExit:
          keep(12);
          deferral->Force("CamMsg::CA_MENU_EXIT");
          break;
        case kCardCopyStatus:
          keep(11);
          deferral->Force("CamMsg::COPY_STATUS");
          break;
        case kCardRemoved:
          deferral->Force("CamMsg::UI_CAM_REMOVED");
          break;
        case kCardPasswordCleared:
          deferral->Force("CamMsg::PASSWORD_CLEARED");
          BaseContext::HandleCamMessage(this, event);
          break;
        default:
          BaseContext::HandleCamMessage(this, event);
          break;
      }
      break;
    default:
      break;
  }
}

void ContextManager::RedeliverDeferredEvents(ContextDeferral* deferral) {
  fModalM = 0;
  auto put = [&](int32_t slot) {
    if (deferral->present[slot]) PostToSelf(deferral->slots[slot]);
  };
  put(1);
  put(3);
  for (int32_t i = 0; i < deferral->nQueries; i++) PostToSelf(deferral->queries[i]);
  for (int32_t slot : {2, 4, 5, 6, 7, 8, 9}) put(slot);
  if (deferral->present[10]) SetRepostEvent(deferral->slots[10]);
  for (int32_t slot : {11, 12, 13}) put(slot);
  if (deferral->fPlayStatus) {
    EvtEvent play = EvtEvent::Make(80);
    play.SetWord(1, 2);
    PostToSelf(play);
  }
  RecordUserActivity();
}

void ContextManager::SetRepostEvent(const EvtEvent& event) {
  repostM = event;
  fRepostM = 1;
}

ref<ZelCore> ContextManager::GosubContext(int32_t id, int32_t argument, ZelCore* object, int32_t seconds) {
  ContextArgs args;
  args.argument = argument;
  args.object = object;
  ContextStatus* status = FindContextStatus(id);
  if (!status || !status->rowM.factory) return nullptr;
  if (!status->screenM) {
    ref<BaseContext> made;
    status->rowM.factory(&made, Pool(), &status->rowM);
    ZelRtAssert(made.get() != nullptr, "GosubContext");
    if (!made) return nullptr;
    status->screenM = made;
  }
  ref<BaseContext> screen = status->screenM;
  if (status->nStateM == 0) {
    ZelStatus code = screen->Initialize();
    if (code != 0) {
      if (policyM) policyM->OnVisitError(this, id, code);
      // Without its regions the screen has nothing to draw into: it is not run.
      return nullptr;
    }
    status->nStateM = 1;
  }
  args.newScreen = screen;
  if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Clear();
  screen->Enter(&args, nCurrentIdM, currentM.get());
  nGosubDepthM++;
  int64_t remaining = static_cast<int64_t>(seconds) * 1000 * kNsPerMs;
  ContextDeferral deferral;
  BeginModal(&deferral);
  fModalM = 0;
  fEndGosubM = 0;
  gosubResultM = nullptr;
  for (;;) {
    EvtEvent event;
    if (!GetNextInputEvent(&remaining, &event)) {
      screen->OnTimeout();
      // Past the deadline every wait times out at once: a sub-screen that
      // does not end itself here would spin.
      break;
    } else if (event.Type() == kEvtKey) {
      DispatchKey(screen.get(), event);
      if (static_cast<int32_t>(event.Word(1)) == kKeyStandby) break;
    } else if (event.Type() == 80 && event.Word(1) != 2) {
      screen->OnPlayEvent(static_cast<int32_t>(event.Word(1)));
    } else {
      HandleModalSystemEvent(&deferral, event);
    }
    if (fEndGosubM) break;
  }
  fEndGosubM = 0;
  RedeliverDeferredEvents(&deferral);
  nGosubDepthM--;
  screen->Exit(&args);
  LeaveDrawingScreen(screen.get());
  ref<ZelCore> result = std::move(gosubResultM);
  return result;
}

void ContextManager::ShowBusyIndicator(int32_t x, int32_t y) {
  const bool satellite = IsSatelliteUnit() != 0;
  if (x == -1) x = satellite ? 480 : 276;
  if (y == -1) y = satellite ? 50 : 187;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (!busyM) busyM = new (Pool()) VxOsdScreen();
  if (busyRegionM && nBusyXM == x && nBusyYM == y) return;
  // The region moves: the old one goes, or every position shown so far would
  // stay on the busy screen (drawn again on each update) until it is full.
  busyRegionM = nullptr;
  busyM->DropRegions();
  busyRegionM = busyM->CreateRegion(x, y, 168, 106);
  nBusyXM = x;
  nBusyYM = y;
  UiDrawResourceImage(busyRegionM.get(), kBusyImage, 0, 0, 0, 0);
  busyM->Update();
}

int64_t ContextManager::SecondsSinceSwitch() const {
  if (nLastSwitchM == 0) return INT64_MAX;
  ZelTime now;
  now.SetNow();
  const int64_t elapsed = now.Value() - static_cast<int64_t>(nLastSwitchM);
  // A clock set back before the switch does not make it recent for as long.
  if (elapsed < 0) return INT64_MAX;
  return elapsed / ZelTime::kNsPerSec;
}

void ContextManager::ReleaseScreens() {
  currentM = nullptr;
  gosubResultM = nullptr;
  busyRegionM = nullptr;
  busyM = nullptr;
  if (pDialogsM) pDialogsM->ReleaseScreen();
  for (int32_t i = 0; i < registryM.Count(); i++) {
    auto* status = static_cast<ContextStatus*>(registryM.Get(i).get());
    status->screenM = nullptr;
    status->nStateM = 0;
  }
}

void ContextManager::ForEachCachedScreen() {
  for (int32_t i = 0; i < registryM.Count(); i++) {
    auto* status = static_cast<ContextStatus*>(registryM.Get(i).get());
    if (status->screenM) status->screenM->OnEnterStandby();
  }
}

ref<ContextManager> CreateContextManager(ZelMempool* pool, EvtPipeControl* control) {
  ref<ContextManager> manager = new (pool) ContextManager(control);
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetContextManager(manager.get());
  manager->SetTickInterval(100);
  if (control) {
    if (ref<EvtPipeElem> master = control->Master()) {
      control->Connect(manager.get(), master.get());
      control->Connect(master.get(), manager.get());
      // What other processes send the screens comes through the switcher;
      // the stop, the ticks, the start and the keys are the process's own.
      for (int32_t type : kSubscriptions)
        if (type != 2 && type != EVT_TICK && type != kStartEvent && type != kEvtKey) master->Subscribe(type);
    }
  }
  return manager;
}

ContextManager* GetContextManager() {
  ref<UiLibGlobals> globals = GetUiLibGlobals();
  if (!globals) return nullptr;
  // The globals hold the manager until the stop: a bare pointer is safe.
  return static_cast<ContextManager*>(globals->GetContextManager().get());
}

DialogManager* GetDialogManager() {
  ContextManager* manager = GetContextManager();
  return manager ? manager->GetDialogManager() : nullptr;
}

NavigationMgr* GetNavigationMgr() {
  ContextManager* manager = GetContextManager();
  return manager ? manager->GetNavigationMgr() : nullptr;
}

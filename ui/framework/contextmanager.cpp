// Switching screens: the registry's statuses, first visits, CheckEnter's
// redirections and the error screen when a screen cannot start.
#include "ui/framework/contextmanager.h"

#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "runtime/zellog.h"
#include "ui/framework/callstatus.h"
#include "input/usersource.h"
#include "platform/kelupath.h"
#include "runtime/zeldumper.h"
#include "runtime/zelthread.h"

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
      pNavigationM(nullptr) {
  for (int32_t type : kSubscriptions) Subscribe(type);
  int32_t count = 0;
  const ContextRow* rows = ContextRegistryRows(&count);
  for (int32_t i = 0; i < count; i++) registryM.Append(new (Pool()) ContextStatus(rows[i]));
}

ContextManager::~ContextManager() = default;

void ContextManager::SetPolicy(ContextMgrPolicy* policy) { policyM = policy; }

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
    if (previous->GetDrawingScreen()) previous->GetDrawingScreen()->Hide();
  }
  BaseContext* screen = nullptr;
  for (;;) {
    ContextStatus* status = GetStatus(id);
    if (!status->rowM.factory) return;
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
  args->newScreen = screen;
  if (screen->GetRow()->displayMode != nDisplayModeM) nDisplayModeM = screen->GetRow()->displayMode;
  if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Clear();
  screen->ReleasePassThrough();
  screen->SetupLoopset();
  screen->Enter(args, previousId, previous);
  RecordUserActivity();
  fTransitionM = 0;
  if (Control()) {
    EvtEvent changed = EvtEvent::Make(27);
    changed.SetWord(1, static_cast<uint32_t>(id));
    Send(changed);
  }
}

void ContextManager::WriteContextStatus() {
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

int32_t ContextManager::Classify(EvtEvent) { return 4; }

int32_t ContextManager::Handle(EvtEvent event) { return SecondaryEventCallback(event); }

int32_t ContextManager::HandleBackdoorEvent(int32_t key) {
  ZelRtAssert(nWatcherStateM >= 0 && nWatcherStateM <= 3, "HandleBackdoorEvent");
  if (nWatcherStateM == 3) {
    nWatcherStateM = 0;
    return policyM && policyM->FTriggerBackdoorAction(key) ? 1 : 0;
  }
  nWatcherStateM = key == kWatcherKeys[nWatcherStateM] ? nWatcherStateM + 1 : 0;
  return 0;
}

void ContextManager::DispatchKey(const EvtEvent& event) {
  // Keys no bus client holds go to the screen; the remote component's
  // clients join with the event thread's bus connection.
  if (!currentM) return;
  RemoteInfo info;
  info.when = ZelTime(static_cast<int32_t>(event.Word(5)), event.Word(6));
  currentM->OnRemoteEvent(event.SubCode(), static_cast<int32_t>(event.Word(1)), &info);
}

void ContextManager::SetConnectionIndicator(int32_t on) {
  if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetEventFlag(on);
  SetConnectionLight(on);
}

int32_t ContextManager::SecondaryEventCallback(const EvtEvent& event) {
  BaseContext* screen = currentM.get();
  // The text events carry at most the 28 bytes after word 0.
  const char* data = reinterpret_cast<const char*>(event.Bytes() + 4);
  const int32_t dataBytes = EvtEvent::kBytes - 4;
  switch (event.Type()) {
    case 2: {
      ContextArgs args;
      if (screen) {
        screen->Exit(&args);
        if (screen->GetDrawingScreen()) screen->GetDrawingScreen()->Hide();
      }
      currentM = nullptr;
      nCurrentIdM = -1;
      return 7;
    }
    case 20:
      if (event.Word(1) == 6) WriteContextStatus();
      if (event.Word(1) == 4 && screen) screen->OnTimeout();
      break;
    case 22:
      if (screen) screen->OnHeartbeat();
      break;
    case 25:
      // A second start would show the first screen over a running one.
      if (nFirstIdM == 0) {
        ZelLog(0, 3, "ContextMgr", "Start event again: dropped");
        break;
      }
      if (nFirstIdM >= 0) GotoContext(nFirstIdM, nFirstArgumentM, nullptr);
      nFirstIdM = 0;
      break;
    case kEvtKey: {
      int32_t key = static_cast<int32_t>(event.Word(1));
      uint16_t sub = event.SubCode();
      if (sub == kKeyPress || sub == kKeyRepeat || key == 9 || key == 10) {
        RecordUserActivity();
        if (HandleBackdoorEvent(key)) break;
      }
      DispatchKey(event);
      break;
    }
    case 30:
      if (event.SubCode() == 10) SetConnectionIndicator(1);
      if (event.SubCode() == 11) SetConnectionIndicator(0);
      if (screen) screen->OnConnectionEvent(event.SubCode(), data, dataBytes);
      break;
    case 77:
      if (screen) screen->OnServiceEvent(event.SubCode(), data, dataBytes);
      if (event.SubCode() == 1) SetConnectionIndicator(1);
      if (event.SubCode() >= 2 && event.SubCode() <= 4) SetConnectionIndicator(0);
      break;
    case 80:
      if (screen) screen->OnPlayEvent(static_cast<int32_t>(event.Word(1)));
      break;
    default:
      break;
  }
  return 3;
}

// The demonstration video screen: one demonstration recording through a
// fresh session per visit, the trick-play bar kept to the slow speeds, the
// way back to normal play and to the demonstration menu.
#include "ui/guide/demovideoplay.h"

#include "db/schema/dbrecording.h"
#include "input/tvkeycode.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/screensavercontext.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kEndOfRecording = 2;

UiTime Now() {
  UiTime now;
  now.Now();
  return now;
}

}  // namespace

DemoVideoPlayContext::DemoVideoPlayContext(const ContextRow* row)
    : WatchVideoBaseContext(row), nResumeTimeoutM(0), fPlayingM(0) {
  tLastKeyM.Clear();
}

DemoVideoPlayContext::~DemoVideoPlayContext() { pReplayCtrlM = nullptr; }

ZelStatus DemoVideoPlayContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  SetKeySounds(0);
  if (pWidgetManagerM) {
    pReplayCtrlM = new (Pool()) ReplayControl(GetMainRegion(), DemoScreenKeySource());
    pReplayCtrlM->SetRestrictedSpeeds(1);
    pWidgetManagerM->AddWidget(pReplayCtrlM.get());
  }
  tLastKeyM = Now();
  // Authored in the resource file; unset reads 0, which resumes at once.
  nResumeTimeoutM = static_cast<uint32_t>(RmGetInteger(kResumeTimeoutResource));
  return 0;
}

void DemoVideoPlayContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  CreateSession();
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(pVideoSessionM.get());
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  ref<DbRecording> recording = globals ? globals->GetDemoRecording() : nullptr;
  // The menu comes here only with a recording; without one there is
  // nothing to play and the menu is the way back.
  if (pReplayCtrlM) pReplayCtrlM->SetCachedRecording(recording.get());
  if (recording) PlayRecording(recording.get());
  fPlayingM = 0;
}

void DemoVideoPlayContext::Exit(ContextArgs* args) {
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(nullptr);
  WatchVideoBaseContext::Exit(args);
}

void DemoVideoPlayContext::OnLeftRight(int32_t right) {
  if (!right) LeaveDemoVideo();
}

void DemoVideoPlayContext::OnPause() { tLastKeyM = Now(); }
void DemoVideoPlayContext::OnSlow() { tLastKeyM = Now(); }

void DemoVideoPlayContext::OnPlayEvent(int32_t code) {
  if (pWidgetManagerM) pWidgetManagerM->DispatchEndOfPlay(code, 0);
  if (code == kEndOfRecording) LeaveDemoVideo();
}

void DemoVideoPlayContext::OnHeartbeat() {
  if (!fPlayingM) return;
  VxContext::OnHeartbeat();
  if (FResumeNormalPlay(Now(), tLastKeyM, nResumeTimeoutM, QueryPlaySpeed())) GiveBarKey(TVKEY_PLAY);
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
}

void DemoVideoPlayContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  if (event.SubCode() == kSessionPlaying) {
    fPlayingM = 1;
    if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
    ClearReplayBar(1);
  } else if (event.SubCode() == kSessionFailed) {
    ZelLog(0, 4, "ContextMgr", "WARNING: DemoVideoPlayContext: play failed (error '%s')!",
           ZelErrorName(static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus))));
    LeaveDemoVideo();
  }
}

void DemoVideoPlayContext::LeaveDemoVideo() { GotoContext(kDemoMenuContext, 0); }

void DemoVideoPlayContext::ClearReplayBar(int32_t redraw) {
  GiveBarKey(TVKEY_CLEAR);
  if (redraw && pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
}

void DemoVideoPlayContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpInt("nResumeTimeoutM", static_cast<int32_t>(nResumeTimeoutM));
  dumper->DumpBool("fPlayingM", fPlayingM);
}

void DemoVideoPlayContext::CreateSession() {
  pVideoSessionM = CreateWatchProxy(kSessionPlayRecording, 0, pContextsM);
}

void DemoVideoPlayContext::PlayRecording(DbRecording* recording) {
  if (pVideoSessionM) pVideoSessionM->PlayRecording(recording->GetObjectRef(), ZelTime(0), 0, 0);
}

int32_t DemoVideoPlayContext::QueryPlaySpeed() { return pVideoSessionM ? pVideoSessionM->QueryPlaySpeed() : 100; }

int32_t DemoVideoPlayContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

void DemoVideoPlayContext::GiveBarKey(int32_t key) {
  if (pReplayCtrlM) pReplayCtrlM->HandleRemoteKeyEvent(key);
}

ZelStatus MakeDemoVideoPlayContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) DemoVideoPlayContext(row);
  return 0;
}

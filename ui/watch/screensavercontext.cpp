// The screensaver: the demonstration recording on a loop, the play keys
// through the trick-play bar, the way back to normal play, and the way out
// to the demonstration menu.
#include "ui/watch/screensavercontext.h"

#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "graphics/uilibglobals.h"
#include "graphics/vxosdscreen.h"
#include "input/tvkeycode.h"
#include "input/usersource.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/demorecordings.h"
#include "ui/framework/vismoraeventsource.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kLoopedPlay = 1;
constexpr int32_t kEndOfPlayKey = 1;
constexpr int32_t kEndOfRecording = 2;

}  // namespace

// Only speeds 0 and 50 can time out; any other speed gives 0 whatever the time. With a timeout of
// 30, a last key 29 s ago gives 0 and one 30 s ago gives 1.
int32_t FResumeNormalPlay(const UiTime& now, const UiTime& lastKey, uint32_t timeout, int32_t speed) {
  if (speed != 0 && speed != 50) return 0;
  return UiTime::Subtract(now, lastKey).GetSeconds() >= timeout ? 1 : 0;
}

UserSource* DemoScreenKeySource() { return GetUserEventSource(); }

ScreensaverContext::ScreensaverContext(const ContextRow* row)
    : WatchVideoBaseContext(row), nResumeTimeoutM(0), fPlayingM(0) {}

ScreensaverContext::~ScreensaverContext() { pReplayCtrlM = nullptr; }

ZelStatus ScreensaverContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  SetKeySounds(0);
  if (pWidgetManagerM) {
    pReplayCtrlM = new (Pool()) ReplayControl(GetMainRegion(), DemoScreenKeySource());
    pReplayCtrlM->SetRestrictedSpeeds(0);
    pWidgetManagerM->AddWidget(pReplayCtrlM.get());
  }
  // Starts the idle count now, so the first comparison does not use an unset time.
  tLastKeyM = Now();
  // Authored in the resource file; unset reads 0, which resumes at once.
  nResumeTimeoutM = static_cast<uint32_t>(RmGetInteger(kResumeTimeoutResource));
  return 0;
}

// fPlayingM is cleared first, which keeps OnHeartbeat idle until the new session reports that it
// is playing. The bar gets the session before the recording, because SetCachedRecording looks at
// the session to decide whether to compute durations.
void ScreensaverContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  fPlayingM = 0;
  CreateSession();
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(pVideoSessionM.get());
  ref<DbRecording> recording;
  // A failed search goes to live TV. A search that succeeds without a recording stays here with
  // nothing playing, and the heartbeat does nothing.
  if (ZelStatus status = FindScreensaverRecording(&recording); status != 0) {
    ZelLog(0, 4, "ContextMgr", "WARNING: ScreensaverContext::Enter: error %s from FindRecordingByTitle()!",
           ZelErrorName(status));
    return GotoContext(kContextLiveTv, 0);
  }
  if (!recording) return;
  if (pReplayCtrlM) pReplayCtrlM->SetCachedRecording(recording.get());
  PlayRecording(recording.get());
  if (VxOsdScreen* screen = GetDrawingScreen()) {
    screen->Clear();
    screen->Update();
  }
}

void ScreensaverContext::Exit(ContextArgs* args) {
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(nullptr);
  WatchVideoBaseContext::Exit(args);
}

// These three handlers only restart the idle count that FResumeNormalPlay measures; they set no
// speed themselves.
void ScreensaverContext::OnPause() { tLastKeyM = Now(); }
void ScreensaverContext::OnPlay() { tLastKeyM = Now(); }
void ScreensaverContext::OnSlow() { tLastKeyM = Now(); }

void ScreensaverContext::OnPlayEvent(int32_t code) {
  // Code 1 counts as viewer activity and restarts the idle count, as the play keys do.
  if (code == kEndOfPlayKey) tLastKeyM = Now();
  // The looped play reports its end; the bar starts it again.
  if (code == kEndOfRecording) GiveBarKey(TVKEY_PLAY);
}

void ScreensaverContext::OnHeartbeat() {
  if (!fPlayingM) return;
  // Calls VxContext directly and so skips the heartbeat of WatchVideoBaseContext.
  VxContext::OnHeartbeat();
  // tLastKeyM is not reset here. PLAY stops being sent once the session reports a speed other than
  // 0 or 50; until then it goes out at each heartbeat.
  if (FResumeNormalPlay(Now(), tLastKeyM, nResumeTimeoutM, QueryPlaySpeed())) GiveBarKey(TVKEY_PLAY);
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
}

// Events of other sessions are dropped. The playing event opens the heartbeat through fPlayingM
// and clears the drawing screen; a failure is logged and leaves the screensaver.
void ScreensaverContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  if (event.SubCode() == kSessionPlaying) {
    fPlayingM = 1;
    if (VxOsdScreen* screen = GetDrawingScreen()) {
      screen->Clear();
      screen->Update();
    }
  } else if (event.SubCode() == kSessionFailed) {
    ZelLog(0, 4, "ContextMgr", "WARNING: ScreensaverContext: play failed (error '%s')!",
           ZelErrorName(static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus))));
    LeaveScreensaver();
  }
}

// Demonstration recordings take precedence: with them present the setup state is not even asked
// for. Without them an unfinished setup leads to the welcome screen, and a finished one to the
// main menu.
void ScreensaverContext::LeaveScreensaver() {
  if (FDemoRecordings()) return GotoContext(kDemoMenuContext, 0);
  GotoContext(FSetupIncomplete() ? kSetupWelcomeContext : kContextMainMenu, 0);
}

void ScreensaverContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpInt("nResumeTimeoutM", static_cast<int32_t>(nResumeTimeoutM));
  dumper->DumpBool("fPlayingM", fPlayingM);
}

void ScreensaverContext::CreateSession() {
  pVideoSessionM = CreateWatchProxy(kSessionPlayRecording, 0, pContextsM);
}

// Starts from time 0 and requires a recording that is not null, which Enter checks. The looped
// flag does not do all the work: OnPlayEvent still sends PLAY at the end.
void ScreensaverContext::PlayRecording(DbRecording* recording) {
  if (pVideoSessionM) pVideoSessionM->PlayRecording(recording->GetObjectRef(), ZelTime(0), 0, kLoopedPlay);
}

// Without a session the answer is 100, a speed that FResumeNormalPlay never acts on.
int32_t ScreensaverContext::QueryPlaySpeed() { return pVideoSessionM ? pVideoSessionM->QueryPlaySpeed() : 100; }

int32_t ScreensaverContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

ZelStatus ScreensaverContext::FindScreensaverRecording(ref<DbRecording>* out) {
  // The title is held in a local reference so that the raw pointer stays valid throughout the
  // search.
  ref<ZelString> title = RmGetString(kTitleResource);
  return FindRecordingByTitle(Pool(), title.get(), out);
}

int32_t ScreensaverContext::FDemoRecordings() { return FDemoRecordingsPresent(Pool()); }

int32_t ScreensaverContext::FSetupIncomplete() { return FSetupNotComplete(1) ? 1 : 0; }

// The bar exists only if there was a widget manager at Initialize; without it the key is dropped,
// so neither the idle resume nor the restart at the end takes place.
void ScreensaverContext::GiveBarKey(int32_t key) {
  if (pReplayCtrlM) pReplayCtrlM->HandleRemoteKeyEvent(key);
}

UiTime ScreensaverContext::Now() {
  UiTime now;
  now.Now();
  return now;
}

ZelStatus MakeScreensaverContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ScreensaverContext(row);
  return 0;
}

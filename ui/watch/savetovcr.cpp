// Saving a recording to a VCR: the guard against leaving by accident, the
// VCR's IR commands and the bookmark that follows the viewer's choice.
#include "ui/watch/savetovcr.h"

#include <cstdio>

#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "input/keluirblaster.h"
#include "input/tvkeycode.h"
#include "media/clips/mediautils.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/resourceformat.h"
#include "ui/watch/watchrecording.h"
#include "ui/watch/watchusage.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kSessionPlaying = 18;
constexpr int32_t kSessionFailed = 19;
constexpr int32_t kEndOfRecording = 2;
constexpr int32_t kPolicyConflict = 11;
constexpr int32_t kPurchasesContext = 86;
constexpr int32_t kVcrMenu = 81;
constexpr char kVcrDeviceType = 80;
constexpr int32_t kSurfDelayMs = 100;
constexpr int32_t kPictureWaitTicks = 45;
constexpr int64_t kDefaultElapsedMs = 100;
constexpr int32_t kWarningX = 65;
constexpr int32_t kWarningY = 385;
constexpr RmId kPlayErrorTitle = 0x20097;
constexpr RmId kPlayErrorText = 0x20098;
constexpr RmId kLeaveTitle = 0x20118;
constexpr RmId kLeaveFormat = 0x2011E;
// The position in this array is the dialog's answer: RunLeaveDialog adds item i with result i, and
// ConfirmLeave switches on 0, 1 and 2. Reordering the entries changes what each choice does.
constexpr RmId kLeaveChoices[3] = {0x20120, 0x20121, 0x20122};

}  // namespace

// The format goes to snprintf as it is, so it must first pass the "ss" check. With title "News"
// and left "5 min", "%s: %s left" gives "News: 5 min left", while "%d: %s" fails the check and
// gives the two texts on two lines.
std::string LeaveDialogText(const char* format, const char* title, const char* left) {
  // Nulls become empty texts before either path, because a null is valid neither for %s nor for
  // building a std::string.
  title = title ? title : "";
  left = left ? left : "";
  if (!format || !FResourceFormatFits(format, "ss")) return std::string(title) + "\n" + left;
  // A formatted text is cut at 511 bytes; the two-line fallback has no such limit.
  char text[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(text, sizeof text, format, title, left);
#pragma GCC diagnostic pop
  return text;
}

SaveToVcrVideoContext::SaveToVcrVideoContext(const ContextRow* row)
    : WatchVideoBaseContext(row),
      fVcrControlM(0),
      tWarningM(0),
      nWarningMsM(0),
      fFromStartM(0),
      nSaveStateM(0),
      tLastHeartbeatM(0) {}

// Releases the references by hand, widgets first. Left to the compiler they would go in reverse
// order of declaration, the blaster first.
SaveToVcrVideoContext::~SaveToVcrVideoContext() {
  pVcrSavingWidgetM = nullptr;
  pReplayCtrlM = nullptr;
  pRecordingM = nullptr;
  pShowingM = nullptr;
  pIrBlasterM = nullptr;
}

ZelStatus SaveToVcrVideoContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  // Without a widget manager both widgets stay null, which is why the other methods test them
  // before each use.
  if (pWidgetManagerM) {
    pReplayCtrlM = new (Pool()) ReplayControl(GetMainRegion(), GetUserEventSource());
    pVcrSavingWidgetM = new (Pool()) VCRSavingWidget(GetMainRegion());
    pWidgetManagerM->AddWidget(pReplayCtrlM.get());
    pWidgetManagerM->AddWidget(pVcrSavingWidgetM.get());
  }
  nSaveStateM = 0;
  tWarningM = NowUs();
  return 0;
}

// The order matters: the blaster must exist before SetupVcrControl programs it, the bar's Reset
// drops its session and so must come before the new one is handed over, and playback needs both
// the session and the recording.
void SaveToVcrVideoContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  InstallConflictHandler(VideoConflictHandler::kModeWatching);
  if (!pIrBlasterM) {
    pIrBlasterM = new (Pool()) KeluIrBlaster();
    ref<ZelCore> device = GetIrDevice();
    // A device of another type casts to null, so the blaster is then given no device.
    pIrBlasterM->SetIrDevice(dynamic_cast<IrDevice*>(device.get()));
  }
  nSaveStateM = 0;
  fFromStartM = 0;
  tLastHeartbeatM = NowUs();
  if (pReplayCtrlM) pReplayCtrlM->Reset();
  CreateSession();
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(pVideoSessionM.get());
  // State 1 means saving is under way. The leave dialog turns it into 2 or 3, and the end of the
  // recording or a conflict lost to live TV into 0; Exit reads the result.
  nSaveStateM = 1;
  fFromStartM = args && args->argument == kEntryFromStart;
  fVcrControlM = SetupVcrControl();
  // Only the VCR menu supplies a new recording. Entering from elsewhere, such as the purchases
  // screen a conflict can lead to, keeps the earlier pair and plays it again.
  if (previousId == kVcrMenu) TakeRecording();
  if (pRecordingM) StartPlayback(pRecordingM.get(), fFromStartM ? 0 : BookmarkNs(pRecordingM.get()));
}

// Nothing here stops the VCR: callers that want it stopped call StopVcr before they change
// context, since this drops the blaster and VcrCommand then does nothing.
void SaveToVcrVideoContext::Exit(ContextArgs* args) {
  // Dialog choice 1 leaves state 3 and passes the flags 1, 0; choice 2 leaves state 2 and passes
  // 0, 1. States 0 and 1 pass 0, 0.
  if (pRecordingM) UpdateImplicitBookmark(pRecordingM->GetObjectRef(), nSaveStateM == 3, nSaveStateM == 2);
  if (pReplayCtrlM) {
    // The bar gets its CLEAR while it still holds the session, which the next line takes away.
    pReplayCtrlM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pReplayCtrlM->SetVideoSession(nullptr);
  }
  // A pause while saving left the trick-play keys repeating.
  if (UserSource* keys = GetUserEventSource()) {
    keys->ClearKeyRepeat(TVKEY_FORWARD);
    keys->ClearKeyRepeat(TVKEY_REVERSE);
  }
  DropConflictHandler();
  pIrBlasterM = nullptr;
  WatchVideoBaseContext::Exit(args);
}

// Does nothing unless the box drives the VCR. The control flag stays set, so a second call sends
// both commands again.
void SaveToVcrVideoContext::StopVcr() {
  if (!fVcrControlM) return;
  VcrCommand(kVcrStop);
  VcrCommand(kVcrPowerOff);
}

// Decides by the age of the last warning. At 15 s or more it warns afresh and returns 0; below
// that it pauses and asks. The leaving keys, LEFT and RIGHT and the standby query all pass through
// here, so a warning raised by one key counts for the others.
int32_t SaveToVcrVideoContext::ConfirmLeave() {
  int64_t now = NowUs();
  // Whole seconds are compared: 14.9 s truncates to 14 and opens the dialog, 15.0 s warns again.
  if ((now - tWarningM) / 1000000 >= kWarningMs / 1000) {
    PlayBonk();
    if (pVcrSavingWidgetM) {
      pVcrSavingWidgetM->MoveTo(kWarningX, kWarningY);
      pVcrSavingWidgetM->Show();
      pVcrSavingWidgetM->SetCountdown(kWarningMs);
    }
    nWarningMsM = kWarningMs;
    tWarningM = now;
    if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
    return 0;
  }
  // Playback and the VCR are both held while the dialog runs, so the time spent choosing is not
  // taped.
  SetPlaySpeed(0);
  if (fVcrControlM) VcrCommand(kVcrPause);
  int32_t leave = 0;
  switch (RunLeaveDialog()) {
    case 0:
      // The same pause command is sent a second time to release the VCR, and before playback
      // restarts. Each pause must therefore be matched by exactly one more to resume.
      if (fVcrControlM) VcrCommand(kVcrPause);
      SetPlaySpeed(100);
      break;
    case 1:
      StopVcr();
      // The state has to be set before returning, because the caller then changes context and Exit
      // picks the bookmark action from it.
      nSaveStateM = 3;
      leave = 1;
      break;
    case 2:
      StopVcr();
      nSaveStateM = 2;
      leave = 1;
      break;
    default:
      break;  // timed out: playback and the VCR stay paused
  }
  // A remainder of 1 ms rather than 0 lets the next heartbeat that measures time run the normal
  // expiry, which sets the picture's countdown to 0. tWarningM is not touched, so another leaving
  // key inside the 15 s asks again.
  nWarningMsM = 1;
  if (pVcrSavingWidgetM) pVcrSavingWidgetM->SetCountdown(1);
  return leave;
}

void SaveToVcrVideoContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (key == TVKEY_PAUSE || key == TVKEY_CATCHUP) return;
  WatchVideoBaseContext::OnRemoteEvent(subCode, key, info);
}

// When ConfirmLeave returns 1 the VCR has already been stopped, so this and the next four handlers
// need only run the base action. On 0 the key is used up.
void SaveToVcrVideoContext::OnMainMenuKey() {
  if (ConfirmLeave()) WatchVideoBaseContext::OnMainMenuKey();
}

void SaveToVcrVideoContext::OnNowShowingKey() {
  if (ConfirmLeave()) WatchVideoBaseContext::OnNowShowingKey();
}

void SaveToVcrVideoContext::OnStelvixKey() {
  if (ConfirmLeave()) WatchVideoBaseContext::OnStelvixKey();
}

void SaveToVcrVideoContext::OnLiveTvKey() {
  if (ConfirmLeave()) WatchVideoBaseContext::OnLiveTvKey();
}

void SaveToVcrVideoContext::OnGuideKey() {
  if (ConfirmLeave()) WatchVideoBaseContext::OnGuideKey();
}

// Both directions do the same, and the base handler is not called.
void SaveToVcrVideoContext::OnLeftRight(int32_t) {
  if (ConfirmLeave()) GotoContext(kContextNowShowing, 0);
}

// Ends the visible warning early but leaves tWarningM alone, so a leaving key within 15 s of that
// warning still opens the dialog.
void SaveToVcrVideoContext::OnClear() {
  if (nWarningMsM <= 0) return;
  nWarningMsM = 1;
  if (pVcrSavingWidgetM) pVcrSavingWidgetM->SetCountdown(1);
}

void SaveToVcrVideoContext::OnHeartbeat() {
  // No idle time-out here: a long recording plays without keys.
  int64_t now = NowUs();
  int64_t elapsedMs = (now - tLastHeartbeatM) / 1000;
  // A clock that stepped back would otherwise lengthen the warning; such a beat counts as 100 ms.
  // Normally 250000 microseconds count as 250 ms and take 15000 down to 14750.
  if (elapsedMs < 0) elapsedMs = kDefaultElapsedMs;
  tLastHeartbeatM = now;
  if (nWarningMsM > 0) {
    nWarningMsM -= static_cast<int32_t>(elapsedMs);
    // Clamping to 0 makes the expiry run once, since the outer test needs a value above 0.
    if (nWarningMsM <= 0) {
      nWarningMsM = 0;
      if (pVcrSavingWidgetM) pVcrSavingWidgetM->SetCountdown(0);
    }
  }
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
  // The conflict handler is tested first so that it gets its heartbeat even without a widget
  // manager.
  if (ConflictHandlerHeartbeat() && pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
}

// Events carry their session's number, and those of another session are dropped. Without a session
// SessionId gives -1.
void SaveToVcrVideoContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  if (event.SubCode() == kSessionPlaying) {
    // This sleeps in the event handler, so the drawing screen keeps its old contents for 45 ticks
    // and is cleared only afterwards.
    WaitForPicture();
    GiveBarRecording(pRecordingM.get());
    if (GetDrawingScreen()) {
      GetDrawingScreen()->Clear();
      GetDrawingScreen()->Update();
    }
    PostUsageEvent(MakePlaybackStartEvent(Pool(), pShowingM.get(), 0, 1));
  } else if (event.SubCode() == kSessionFailed) {
    ZelStatus status = static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus));
    ZelLog(0, 4, "ContextMgr", "WARNING: SetupWatchCached: error '%s' from pVideoSessionM->PlayRecording()! ",
           ZelErrorName(status));
    ShowPlayError(status);
  }
}

void SaveToVcrVideoContext::OnPlayEvent(int32_t code) {
  if (code != kEndOfRecording) return WatchVideoBaseContext::OnPlayEvent(code);
  // The VCR must be stopped before the context change, while the blaster still exists. State 0
  // then makes Exit pass neither bookmark flag.
  StopVcr();
  nSaveStateM = 0;
  GotoContext(kContextNowShowing, 0);
}

// Without a conflict handler the event is ignored before anything is paused. Otherwise playback
// and the VCR are held while the handler decides, and each answer has to settle both.
void SaveToVcrVideoContext::OnEvent73(const EvtEvent& event) {
  if (event.SubCode() != kPolicyConflict || !FHasConflictHandler()) return;
  SetPlaySpeed(0);
  if (fVcrControlM) VcrCommand(kVcrPause);
  switch (ConflictDecision(event)) {
    case 0:
      StopVcr();
      SetPlaySpeed(100);
      nSaveStateM = 0;
      // Calls the base handler directly: going through this class's OnLiveTvKey would ask the
      // viewer to confirm.
      return WatchVideoBaseContext::OnLiveTvKey();
    case 1:
      // Leaves with playback and the VCR still paused and the save state unchanged.
      return GotoContext(kPurchasesContext, 0);
    case 2:
      if (fVcrControlM) VcrCommand(kVcrPause);
      return SetPlaySpeed(100);
    default:
      // No decision, including the -1 of ConflictDecision, leaves playback and the VCR paused.
      return;
  }
}

void SaveToVcrVideoContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpInt("saveState", nSaveStateM);
  dumper->DumpBool("vcrControl", fVcrControlM);
  dumper->DumpInt("warningMs", nWarningMsM);
  dumper->DumpBool("fromStart", fFromStartM);
}

void SaveToVcrVideoContext::CreateSession() {
  pVideoSessionM = CreateWatchProxy(kSessionPlayRecording, 0, pContextsM);
}

void SaveToVcrVideoContext::StartPlayback(DbRecording* recording, int64_t startNs) {
  if (pVideoSessionM) pVideoSessionM->PlayRecording(recording->GetObjectRef(), ZelTime(startNs), 0, 0);
}

int64_t SaveToVcrVideoContext::BookmarkNs(DbRecording* recording) {
  ZelTime bookmark;
  MediaUtils::GetBookmarkTime(&bookmark, Pool(), recording);
  return bookmark.Value();
}

// Without the globals the previous pair is kept; with them both references are replaced, possibly
// by null, in which case Enter starts no playback.
void SaveToVcrVideoContext::TakeRecording() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  if (!globals) return;
  pRecordingM = globals->GetCurrentRecording();
  pShowingM = globals->GetCurrentShowing();
}

// Starting code at 0 means a lookup that leaves it untouched counts as no VCR. The answer is 1
// even without a blaster, as VcrCommand checks for that itself.
int32_t SaveToVcrVideoContext::SetupVcrControl() {
  if (RmGetInteger(kVcrControlResource) == 0) return 0;
  int32_t code = 0;
  GetVcrIrCodeNum(&code);
  if (code <= 0) return 0;
  if (pIrBlasterM) pIrBlasterM->SetDevice(kVcrDeviceType, code, 0, 0, kSurfDelayMs);
  return 1;
}

void SaveToVcrVideoContext::VcrCommand(int32_t command) {
  if (!pIrBlasterM) return;
  switch (command) {
    case kVcrPause: pIrBlasterM->Pause(); break;
    case kVcrStop: pIrBlasterM->Stop(); break;
    case kVcrPowerOff: pIrBlasterM->PowerOff(); break;
    default: break;
  }
}

void SaveToVcrVideoContext::SetPlaySpeed(int32_t speed) {
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(speed);
}

// A position past the end counts as unknown. At 600 s of a recording ending at 3600 s the result
// is 3000 s, in nanoseconds.
int64_t SaveToVcrVideoContext::RemainingNs() {
  TvOutputPosition position{};
  if (ReadPlayPosition(&position) != 0 || position.end < position.position) return 0;
  return position.end - position.position;
}

// Having no dialog manager gives the same -1 as a time-out, so ConfirmLeave stays on this screen
// with everything paused.
int32_t SaveToVcrVideoContext::RunLeaveDialog() {
  if (!pDialogsM) return -1;
  ref<ZelString> title;
  if (pRecordingM) RecordingTitleToString(&title, Pool(), pRecordingM.get(), true, false);
  UiTime left;
  left.FromZelTime(ZelTime(RemainingNs()));
  ref<ZelString> duration;
  FormatDuration(&duration, left, Pool(), false, false, false);
  // The string from RmGetString is a temporary that lives until this statement ends, so its Utf8
  // pointer must not be kept; the result is a std::string of its own.
  std::string text = LeaveDialogText(RmGetString(kLeaveFormat)->Utf8(), title ? title->Utf8() : "",
                                     duration ? duration->Utf8() : "");
  ref<ZelString> body = new (Pool()) ZelString(text.c_str());
  pDialogsM->PrepareDialog(RmGetString(kLeaveTitle).get(), body.get(), 3);
  for (int32_t i = 0; i < 3; i++) pDialogsM->AddMenuItem(RmGetString(kLeaveChoices[i]).get(), i);
  // A time-out is none of the choices: it leaves everything paused.
  pDialogsM->SetDefaultResult(-1);
  return pDialogsM->RunDialog(kDialogSeconds, 1, 0, nullptr);
}

void SaveToVcrVideoContext::ShowPlayError(ZelStatus status) {
  if (!pContextsM) return;
  ref<ZelString> detail = new (Pool()) ZelString(PlayErrorDetail(status));
  pContextsM->SetErrorMessage(RmGetString(kPlayErrorTitle).get(), RmGetString(kPlayErrorText).get(), detail.get(),
                              kContextNowShowing);
  pContextsM->GotoContext(kContextError, 0, nullptr);
}

int32_t SaveToVcrVideoContext::FHasConflictHandler() { return conflictHandlerM != nullptr; }

int32_t SaveToVcrVideoContext::ConflictDecision(const EvtEvent& event) {
  if (!conflictHandlerM) return -1;
  // The local reference keeps the handler alive through the call, even if DropConflictHandler
  // clears the member meanwhile.
  ref<VideoConflictHandler> handler = conflictHandlerM;
  return handler->HandlePolicyEvent(event, 0, nullptr);
}

void SaveToVcrVideoContext::GiveBarRecording(DbRecording* recording) {
  if (pReplayCtrlM) pReplayCtrlM->SetCachedRecording(recording);
}

void SaveToVcrVideoContext::WaitForPicture() { ZelSleepTicks(kPictureWaitTicks); }

int32_t SaveToVcrVideoContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

// The time base interval is in nanoseconds; dividing by 1000 gives the microseconds that tWarningM
// and tLastHeartbeatM hold.
int64_t SaveToVcrVideoContext::NowUs() { return ZelTimeBaseInterval(ZelReadTimeBase()).Value() / 1000; }

ZelStatus MakeSaveToVcrVideoContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) SaveToVcrVideoContext(row);
  return 0;
}

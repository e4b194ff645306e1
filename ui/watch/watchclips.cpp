// Clip playback: the clip set's first clip, a stretch of a recording, played
// from its offset for its length; the resume record across a preview tag's
// detour; the way back.
#include "ui/watch/watchclips.h"

#include "db/cache/dbjob.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/watch/watchrecorddialog.h"
#include "ui/watch/watchusage.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

namespace {

constexpr int32_t kClipPlaying = 20;
constexpr int32_t kClipFailed = 21;
constexpr int32_t kEndOfClip = 2;
// GoBack passes this to live television and to screen 121; the other screens get 0.
constexpr int32_t kReturnArgument = 14;
constexpr RmId kTitleOnNow = 0x200CB;
constexpr RmId kTitleLater = 0x200C9;

// The screens a preview tag's destination may return from.
bool FDetourScreen(int32_t id) {
  switch (id) {
    case 4: case 5: case 8: case 12: case 40: case 47: case 107: return true;
    default: return false;
  }
}

void PostTaskFromWidget(int32_t task, intptr_t screen) {
  WatchVideoBaseContext::PostWidgetTask(task, reinterpret_cast<WatchVideoBaseContext*>(screen));
}

// The seconds are widened before the multiplication: 3 s and 500000000 ns make 3500000000, which
// 32 bits could not hold.
int64_t SecondsAndNanos(int32_t seconds, int32_t nanos) {
  return static_cast<int64_t>(seconds) * ZelTime::kNsPerSec + nanos;
}

}  // namespace

WatchClipsContext::WatchClipsContext(const ContextRow* row)
    : WatchVideoBaseContext(row), tPlayPositionM(0), nReturnContextM(0), fResumedM(0) {}

WatchClipsContext::~WatchClipsContext() {
  pReplayCtrlM = nullptr;
  pGlimraWidgetM = nullptr;
  pClipSetM = nullptr;
  pClipRefM = nullptr;
  pClipM = nullptr;
  resumeM = ResumeRecord{};
  pOfferedShowingM = nullptr;
}

ZelStatus WatchClipsContext::Initialize() {
  // A failure of the base leaves before any widget is made or any field below is reset.
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  pClipSetM = nullptr;
  pClipRefM = nullptr;
  pClipM = nullptr;
  tPlayPositionM = 0;
  resumeM = ResumeRecord{};
  nReturnContextM = 0;
  fResumedM = 0;
  // Without a widget manager both widgets stay null, which is why the other methods test them
  // before each use.
  if (pWidgetManagerM) {
    pGlimraWidgetM = new (Pool()) GlimraWidget(GetMainRegion());
    pGlimraWidgetM->SetTaskCallback(PostTaskFromWidget, reinterpret_cast<intptr_t>(this));
    pReplayCtrlM = new (Pool()) ReplayControl(GetMainRegion(), GetUserEventSource());
    pWidgetManagerM->AddWidget(pGlimraWidgetM.get());
    pWidgetManagerM->AddWidget(pReplayCtrlM.get());
  }
  return 0;
}

// Tells the preview tag where the viewer came from, then makes the session and hands it to both
// widgets. On a resume Enter passes the original return screen instead of the detour's, so the tag
// lookup follows the same rule as on the first entry.
void WatchClipsContext::OpenVideoSession(int32_t previousId) {
  if (pGlimraWidgetM) {
    pGlimraWidgetM->SetPreviousContext(previousId);
    // Reference tags are looked up only when the clip was not opened from a
    // showcase, a package or program actions.
    pGlimraWidgetM->SetReferenceTags(previousId != 4 && previousId != 5 && previousId != 40);
  }
  CreateSession();
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(pVideoSessionM.get());
  if (pGlimraWidgetM) pGlimraWidgetM->SetWatchProxy(pVideoSessionM.get());
}

// There are two ways to start: a clip set in args, or a return from a detour screen while resumeM
// holds a clip. A set wins over a pending resume. With neither, status stays kNothingToPlay and
// the screen goes straight back without the refusal sound, because nothing was attempted.
void WatchClipsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  pClipSetM = nullptr;
  pClipRefM = nullptr;
  pClipM = nullptr;
  pOfferedShowingM = nullptr;
  if (pGlimraWidgetM) pGlimraWidgetM->Reset(0);
  fResumedM = 0;
  ZelStatus status = kNothingToPlay;
  int32_t attempted = 0;
  // An object of another type casts to null and counts as no set, so the resume branch is still
  // tried.
  DbClipPlayList* set = args && args->object ? dynamic_cast<DbClipPlayList*>(args->object.get()) : nullptr;
  if (set) {
    pClipSetM = set;
    nReturnContextM = previousId;
    OpenVideoSession(previousId);
    UpdateData();
    attempted = 1;
    status = StartCurrentClip(0);
  } else if (FDetourScreen(previousId) && resumeM.clip) {
    fResumedM = 1;
    pClipRefM = resumeM.clip;
    nReturnContextM = resumeM.returnContext;
    tPlayPositionM = resumeM.position;
    // The record is emptied once its values are copied out, so one detour resumes one time. The
    // copies must come first, since this drops the record's reference on the clip.
    resumeM = ResumeRecord{};
    OpenVideoSession(nReturnContextM);
    attempted = 1;
    status = StartCurrentClip(tPlayPositionM);
  }
  if (status != 0) {
    if (attempted) PlayBonk();
    // nReturnContextM is the one set above, or the one an earlier entry left when neither branch
    // ran.
    return GoBack();
  }
  if (!pWidgetManagerM) return;
  pWidgetManagerM->TickWidgets();
  // The clip opens without the bar; OnPlayStarted shows it when the session reports that the clip
  // plays.
  HideReplayBar();
  pWidgetManagerM->UpdateWidgets();
}

void WatchClipsContext::UpdateData() {
  // An empty set leaves pClipRefM null as Enter cleared it, and StartCurrentClip then reports
  // nothing to play.
  if (pClipSetM && pClipSetM->GetClipToPlayCount() > 0) pClipSetM->GetClipToPlay(0, &pClipRefM);
}

// Goes from the clip reference to the clip, to its recording, to the session's PlayClip. startNs
// is 0 for a new clip and the saved position on a resume; it is handed on beside the offset and is
// not added to it. A non-zero return makes Enter sound the refusal and go back.
ZelStatus WatchClipsContext::StartCurrentClip(int64_t startNs) {
  if (!FHasSession()) {
    ZelLog(0, 4, "ContextMgr", "WARNING: WatchClipsContext::StartCurrentClip: pVideoSessionM was NULL!");
    return kNothingToPlay;
  }
  int64_t offset = 0;
  // Used when the clip's duration is 0 or less: a clip of 0 s plays for 15 s, one of 42 s for 42
  // s.
  int64_t length = kDefaultLengthNs;
  ref<DbRecording> recording;
  if (pClipRefM) {
    SetCurrentClip(ResolveClip(pClipRefM.get()).get());
    if (pClipM) recording = FetchClipRecording(pClipM.get());
    if (recording) {
      offset = SecondsAndNanos(pClipM->GetOffsetSeconds(), pClipM->GetOffsetNanos());
      // A clip that gives no length keeps the default rather than playing nothing.
      int64_t duration = SecondsAndNanos(pClipM->GetDurationSeconds(), pClipM->GetDurationNanos());
      if (duration > 0) length = duration;
    }
  }
  if (!recording) {
    ZelLog(0, 4, "ContextMgr", "WARNING: WatchClipsContext::StartCurrentClip: no Recording to play!");
    return kNothingToPlay;
  }
  // The bar's times and length are the clip's, not the whole recording's.
  GiveBarRecording(recording.get());
  // The bar takes whole seconds, so a stretch of 12.9 s is given as 12.
  if (pReplayCtrlM) pReplayCtrlM->SetClipDuration(static_cast<int32_t>(length / ZelTime::kNsPerSec));
  PlayClip(recording.get(), offset, length, startNs);
  // pClipM cannot be null here: a recording is fetched only through it, and a missing recording
  // has returned above.
  PostUsageEvent(MakeClipViewedEvent(pClipM->GetObjectRef(), nReturnContextM));
  return 0;
}

// Keeps the clip and the preview tag's idea of it in step; a clip that was not resolved clears
// both.
void WatchClipsContext::SetCurrentClip(DbClip* clip) {
  pClipM = clip;
  if (pGlimraWidgetM) pGlimraWidgetM->SetClip(clip);
}

void WatchClipsContext::GoBack() {
  // 0 means no screen was recorded, as after Initialize, and leads to the main menu.
  int32_t target = nReturnContextM == 0 ? kContextMainMenu : nReturnContextM;
  GotoContext(target, target == kContextLiveTv || target == 121 ? kReturnArgument : 0);
}

// Takes the session away from both widgets before the base's exit. The resume record, the return
// screen, the last position and the offered showing are left alone: a detour needs the first, and
// the title and actions queries read the showing.
void WatchClipsContext::Exit(ContextArgs* args) {
  pClipSetM = nullptr;
  pClipRefM = nullptr;
  pClipM = nullptr;
  if (pGlimraWidgetM) {
    pGlimraWidgetM->Reset(1);
    pGlimraWidgetM->SetWatchProxy(nullptr);
  }
  if (pReplayCtrlM) pReplayCtrlM->SetVideoSession(nullptr);
  WatchVideoBaseContext::Exit(args);
}

void WatchClipsContext::HandleVideoSessionEvent(const EvtEvent& event) {
  // Events of other sessions are dropped. Without a session SessionId gives -1.
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  switch (event.SubCode()) {
    case kClipPlaying:
      OnPlayStarted();
      break;
    case kClipFailed:
      ZelLog(0, 4, "ContextMgr", "WARNING: WatchClips: PLAY_CLIP_FAILED (error '%s') from VideoSession!",
             ZelErrorName(static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus))));
      GoBack();
      break;
    default:
      break;
  }
}

void WatchClipsContext::OnPlayStarted() {
  if (pReplayCtrlM) pReplayCtrlM->Show();
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
}

void WatchClipsContext::HideReplayBar() {
  if (pReplayCtrlM) pReplayCtrlM->HandleRemoteKeyEvent(TVKEY_CLEAR);
}

void WatchClipsContext::OnPlayEvent(int32_t code) {
  // The widgets hear each code, including those that do not end the clip, before the screen
  // decides whether to leave.
  if (pWidgetManagerM) pWidgetManagerM->DispatchEndOfPlay(code, 0);
  if (code != kEndOfClip) return WatchVideoBaseContext::OnPlayEvent(code);
  ZelLog(0, 5, "ContextMgr", "WatchClipsContext: tyEndOfPlay event...");
  GoBack();
}

void WatchClipsContext::OnHeartbeat() {
  // Calls VxContext directly, so the heartbeat of WatchVideoBaseContext does not run on this
  // screen.
  VxContext::OnHeartbeat();
  if (FSessionHasInput()) {
    int64_t position = 0;
    // A failed read keeps the last good position, which FillResumeRecord saves and the usage
    // events report.
    if (ReadPlayPositionNs(&position) == 0) tPlayPositionM = position;
  }
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
}

void WatchClipsContext::OnLeftRight(int32_t right) {
  if (right) return PlayBonk();
  GoBack();
}

void WatchClipsContext::OnRecord() {
  // The preview tag hears the key as its SELECT while it is up.
  if (FPreviewTagShowing() && pGlimraWidgetM) pGlimraWidgetM->HandleRemoteKeyEvent(TVKEY_SELECT);
}

void WatchClipsContext::OnSelect() {
  // While the tag is up the key belongs to it, so the screen makes no refusal sound.
  if (!FPreviewTagShowing()) PlayBonk();
}

void WatchClipsContext::OnThumbs(int32_t) {
  if (!FPreviewTagShowing()) PlayBonk();
}

// Must run before the screen changes, because Exit clears pClipRefM. The position is that of the
// last heartbeat that could read it.
void WatchClipsContext::FillResumeRecord() {
  resumeM.clip = pClipRefM;
  resumeM.returnContext = nReturnContextM;
  resumeM.position = tPlayPositionM;
}

void WatchClipsContext::DoWidgetTask(int32_t task) {
  WatchVideoBaseContext::DoWidgetTask(task);
  switch (task) {
    case GLIMRA_RECORD_TASK: {
      // RecordOfferedShowing: the tag's showing on its channel.
      WatchRecordDialogResult result;
      DbShowing* offered = pGlimraWidgetM ? pGlimraWidgetM->GetShowingToRecord() : nullptr;
      if (RunWatchRecordDialog && pGlimraWidgetM)
        result = RunWatchRecordDialog(Pool(), pVideoSessionM.get(), pGlimraWidgetM->GetChannel(), offered, 0, 0, 0);
      if (result.contextId != 0) {
        // Takes a reference on the showing, which until now was the widget's raw pointer, so the
        // title and actions queries can still use it after Exit has reset the widget.
        pOfferedShowingM = offered;
        FillResumeRecord();
        GotoContext(result.contextId, result.argument);
      } else if (pWidgetManagerM) {
        pWidgetManagerM->UpdateWidgets();
      }
      break;
    }
    case GLIMRA_JUMP_TO_SHOWCASE_TASK:
      // Playback is stopped before the place is recorded and the viewer sent on, so the clip does
      // not run ahead during the detour.
      SetPlaySpeed(0);
      OnPlayStarted();
      FillResumeRecord();
      ShowPromoTransition();
      ExecutePromo(pGlimraWidgetM ? pGlimraWidgetM->GetShowcaseShowing() : DbNullObjId, nullptr);
      break;
    // These tasks need nothing here; they are listed so that they do not reach the warning below.
    case BANNER_LOCK_TASK:
    case BANNER_MAIL_TASK:
      break;
    default:
      ZelLog(0, 4, "ContextMgr", "WARNING: WatchClipsContext::DoWidgetTask: unknown task: %s.",
             WidgetTaskToString(task));
      break;
  }
}

// The default origin says that the showing came neither from a pay-per-view offer nor from the
// record dialog.
ZelStatus WatchClipsContext::GetFindActionsInfo(ref<ZelCore>* out) {
  return ActionsInfoFor(pOfferedShowingM.get(), WatchActionsOrigin(), out);
}

ZelStatus WatchClipsContext::GetActionsTitle(ref<ZelString>* out) {
  RmId id = kTitleLater;
  if (pOfferedShowingM) {
    ZelTime start, end, now;
    pOfferedShowingM->GetStartTime(&start);
    pOfferedShowingM->GetEndTime(&end);
    now.SetNow();
    // The start counts as on the air and the end does not: for 8:00 to 8:30 the test holds at
    // 8:00:00 and fails at 8:30:00. A showing that is already over gets the other title too.
    if (start.Value() <= now.Value() && now.Value() < end.Value()) id = kTitleOnNow;
  }
  *out = RmGetString(id);
  return 0;
}

void WatchClipsContext::GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) {
  *kind = 3, showing[0] = 0, showing[1] = 0, *duration = 0;
  // The values set above stand as the answer for each early return, including a failed database
  // read.
  if (!FSessionHasInput() || !pClipM) return;
  ref<DbShowing> clipShowing = GetClipShowing();
  if (!clipShowing) return;
  DbObjId id = clipShowing->GetObjectRef();
  // The last field is the showing's start in seconds plus the position: a start of 1000000 s and a
  // position 90 s in give 1000090.
  ZelTime start;
  clipShowing->GetStartTime(&start);
  *kind = 2;
  showing[0] = static_cast<int32_t>(id.idFile);
  showing[1] = id.idSubobject;
  // The report keeps the position in 16 bits.
  *duration = static_cast<int32_t>(start.Value() / ZelTime::kNsPerSec) +
              static_cast<int16_t>(tPlayPositionM / ZelTime::kNsPerSec);
}

void WatchClipsContext::OnEvent82(const EvtEvent& event) {
  PostUsageEvent(MakePositionEvent(static_cast<int32_t>(tPlayPositionM / ZelTime::kNsPerSec),
                                   static_cast<int32_t>(event.Word(1))));
}

void WatchClipsContext::SetOfferedShowing(DbShowing* showing) { pOfferedShowingM = showing; }

void WatchClipsContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpCString("clip", pClipRefM ? pClipRefM->Utf8() : "");
  dumper->DumpInt("returnContext", nReturnContextM);
  dumper->DumpBool("resumed", fResumedM);
  dumper->DumpInt("positionMs", static_cast<int32_t>(tPlayPositionM / 1000000));
}

void WatchClipsContext::CreateSession() { pVideoSessionM = CreateWatchProxy(kSessionClip, 0, pContextsM); }

ref<DbClip> WatchClipsContext::ResolveClip(ZelString* ident) { return DbShowcaseLookup(Pool(), ident); }

ref<DbRecording> WatchClipsContext::FetchClipRecording(DbClip* clip) {
  // Null stands both for a clip that names no recording and for a job that failed; callers treat
  // the two alike.
  if (!clip->HasRecording()) return nullptr;
  ref<DbRecording> recording;
  if (DbRetryJob(Pool(), [&] { return clip->GetRecordingObject(&recording); }) != 0) return nullptr;
  return recording;
}

void WatchClipsContext::GiveBarRecording(DbRecording* recording) {
  if (pReplayCtrlM) pReplayCtrlM->SetCachedRecording(recording);
}

void WatchClipsContext::PlayClip(DbRecording* recording, int64_t offsetNs, int64_t lengthNs, int64_t positionNs) {
  if (pGlimraWidgetM) pGlimraWidgetM->SetCachedRecording(recording);
  // Uses the session untested: StartCurrentClip has checked FHasSession before it gets here.
  pVideoSessionM->PlayClip(recording->GetObjectRef(), ZelTime(offsetNs), ZelTime(lengthNs), ZelTime(positionNs), 0);
}

ZelStatus WatchClipsContext::ReadPlayPositionNs(int64_t* out) {
  TvOutputPosition position{};
  // The output is written on success alone, so callers can keep their own value on a failure.
  if (!pVideoSessionM) return errDbNotFound;
  if (ZelStatus status = pVideoSessionM->GetPosition(&position); status != 0) return status;
  *out = position.position;
  return 0;
}

ref<DbShowing> WatchClipsContext::GetClipShowing() {
  // Needs a current clip; GetViewingReport tests pClipM before it calls.
  ref<DbRecording> recording = FetchClipRecording(pClipM.get());
  if (!recording) return nullptr;
  ref<DbShowing> showing;
  if (DbRetryJob(Pool(), [&] { return recording->GetShowingObject(&showing); }) != 0) return nullptr;
  return showing;
}

int32_t WatchClipsContext::FPreviewTagShowing() { return pGlimraWidgetM && pGlimraWidgetM->FTagShown(); }

int32_t WatchClipsContext::FHasSession() { return pVideoSessionM != nullptr; }

int32_t WatchClipsContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

int32_t WatchClipsContext::FSessionHasInput() { return pVideoSessionM && pVideoSessionM->HasOutput(); }

void WatchClipsContext::SetPlaySpeed(int32_t speed) {
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(speed);
}

ZelStatus MakeWatchClipsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) WatchClipsContext(row);
  return 0;
}

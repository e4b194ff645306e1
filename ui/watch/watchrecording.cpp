// Recording playback: the program taken from the previous screen, the
// bookmark and delete offer on the way out, the watched time.
#include "ui/watch/watchrecording.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/vxosdscreen.h"
#include "media/clips/mediautils.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/watchrecorddialog.h"
#include "ui/watch/watchusage.h"
#include "video/outputstate.h"
#include "video/videoproxy.h"

namespace {

constexpr uint32_t kPerfEnter = 0x50025;
constexpr int32_t kSessionStarted = 18;
constexpr int32_t kSessionFailed = 19;
constexpr int32_t kEndOfRecording = 2;
constexpr int32_t kPolicyConflict = 11;
constexpr int32_t kPurchasesContext = 86;
constexpr int32_t kProgramActions = 8;
// Shares its value with kPolicyConflict by chance. This one is compared with a recording's disk
// partition, the other with an event's sub code.
constexpr int32_t kPartitionNoOffer = 11;
// Stands in for the time between two heartbeats when the measured gap is zero, negative or longer
// than a second.
constexpr int64_t kDefaultElapsedMs = 100;
constexpr RmId kPlayErrorTitle = 0x20097;
constexpr RmId kPlayErrorText = 0x20098;
constexpr RmId kDeleteTitle = 0x2006F;
constexpr RmId kDeleteText = 0x20070;
constexpr RmId kDeleteChoice = 0x20071;
constexpr RmId kKeepChoice = 0x20072;
constexpr int32_t kDeletedEventType = 23;
constexpr int32_t kDismissAll = 70;
constexpr int32_t kPhoneSetupItem = 187;
constexpr RmId kTitleOnNow = 0x200CB;
constexpr RmId kTitleLater = 0x200C9;

// The widgets carry the screen as a plain integer, set in Initialize from the derived object's
// address. It is turned back into a base pointer here, so the base class must stay at the very
// start of the object.
void PostTaskFromWidget(int32_t task, intptr_t screen) {
  WatchVideoBaseContext::PostWidgetTask(task, reinterpret_cast<WatchVideoBaseContext*>(screen));
}

}  // namespace

// Screens the viewer can visit without being finished with the recording. RemapContextId passes
// the answer on with the bookmark and makes no delete offer for them. A new screen that returns
// here to resume belongs in this list, or the viewer may be asked to delete the recording on the
// way to it.
int32_t FKeepsPlaybackFor(int32_t nextId) {
  switch (nextId) {
    case 4: case 5: case 12: case 107: case 113: return 1;
    default: return 0;
  }
}

WatchRecordingContext::WatchRecordingContext(const ContextRow* row)
    : WatchVideoBaseContext(row),
      fVisitedActionsM(0),
      idFromContextM(0),
      nEntryValueM(0),
      tLastHeartbeatM(0),
      fVideoStartedM(0),
      nPlayedMsM(0),
      fDeletedM(0) {}

WatchRecordingContext::~WatchRecordingContext() {
  pCachedRecordingM = nullptr;
  pCachedShowingM = nullptr;
  pActionsShowingM = nullptr;
  pBannerM = nullptr;
  pGlimraWidgetM = nullptr;
  pReplayControlM = nullptr;
  pMessageControlM = nullptr;
}

// The widgets are created only when there is a widget manager. Otherwise their pointers stay null,
// which is why the other methods test each one before using it.
ZelStatus WatchRecordingContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  if (pWidgetManagerM) {
    pBannerM = new (Pool()) BannerControl(GetMainRegion());
    pBannerM->SetTaskCallback(PostTaskFromWidget, reinterpret_cast<intptr_t>(this));
    pGlimraWidgetM = new (Pool()) GlimraWidget(GetMainRegion());
    pGlimraWidgetM->SetTaskCallback(PostTaskFromWidget, reinterpret_cast<intptr_t>(this));
    pReplayControlM = new (Pool()) ReplayControl(GetMainRegion(), GetUserEventSource());
    pReplayControlM->SetDemoFlag(0);
    // The satellite form shows the access card's texts and offers.
    pMessageControlM = CreateOsdMessageControl(Pool(), GetMainRegion(), nullptr);
    pWidgetManagerM->AddWidget(pBannerM.get());
    pWidgetManagerM->AddWidget(pGlimraWidgetM.get());
    pWidgetManagerM->AddWidget(pReplayControlM.get());
    pWidgetManagerM->AddWidget(pMessageControlM.get());
  }
  idFromContextM = 0;
  pCachedRecordingM = nullptr;
  pCachedShowingM = nullptr;
  return 0;
}

// There are two ways in. A resume keeps the pair from the last visit and fetches the recording
// again; any other entry takes a new pair from the globals. Both end by opening a session and
// asking it to play, but the picture and the banner wait for the session's started event. The
// early returns come before OpenSession, so a refused entry opens no session of its own.
void WatchRecordingContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(kPerfEnter);
  WatchVideoBaseContext::Enter(args, previousId, previous);
  nEntryValueM = args ? args->argument : 0;
  if (pBannerM) pBannerM->ReadGuideChannelSet();
  InstallConflictHandler(VideoConflictHandler::kModeWatching);
  // A fresh entry rebuilds the navigation path: back to item 6, or to 4 if that fails, with item 8
  // pushed if it is not already there. A resume must leave the path as the viewer left it.
  if (nEntryValueM != kEntryResume && pNavigationM) {
    if (!pNavigationM->PopToItem(6)) pNavigationM->PopToItem(4);
    if (!pNavigationM->PopToItem(8)) pNavigationM->PushItem(8);
  }
  if (pGlimraWidgetM) pGlimraWidgetM->ClearTag(0);
  if (pReplayControlM) pReplayControlM->Reset();
  tLastHeartbeatM = HeartbeatNowUs();
  nPlayedMsM = 0;
  // Until ShowVideoFirstTime sets this again, heartbeats, idle calls and remote keys are ignored.
  fVideoStartedM = 0;
  if (nEntryValueM == kEntryResume) {
    // RefetchRecording needs a recording to read the id from, so a resume with nothing kept counts
    // as not found. The second test also catches a fetch that succeeds but brings no object.
    ZelStatus status = pCachedRecordingM ? RefetchRecording(&pCachedRecordingM) : errDbNotFound;
    if (status != 0 || !pCachedRecordingM) {
      ZelLog(0, 4, "ContextMgr",
             "WARNING: WatchRecordingContext::Enter: error %s while refreshing pCachedRecordingM! Bailing out to Now "
             "Showing...",
             ZelErrorName(status ? status : errDbNotFound));
      pCachedRecordingM = nullptr;
      pCachedShowingM = nullptr;
      return GotoContext(kContextNowShowing, 0);
    }
  } else {
    pCachedRecordingM = nullptr;
    pCachedShowingM = nullptr;
    fVisitedActionsM = 0;
    // Must be set before TakeCachedProgram, which chooses the pair by it. A resume leaves it
    // alone, so going back still leads to the screen that first started the recording.
    idFromContextM = previousId;
    TakeCachedProgram();
    if (previousId != kContextMainMenu && previousId != kContextNowShowing && previousId != kProgramActions) {
      // The calling screen's fault: the viewer still gets the recordings list.
      ZelLog(0, 3, "ContextMgr",
             "WARNING: WatchRecordingContext::Enter: bogus idFromContext (%d) entering WatchTV for a cached program!",
             previousId);
      pCachedRecordingM = nullptr;
      pCachedShowingM = nullptr;
      return GotoContext(kContextNowShowing, 0);
    }
  }
  // The session has to exist before the widgets are handed it and before SetupWatchCached plays on
  // it.
  OpenSession();
  if (pReplayControlM) pReplayControlM->SetVideoSession(pVideoSessionM.get());
  if (pBannerM) pBannerM->SetVideoSession(pVideoSessionM.get());
  if (pGlimraWidgetM) pGlimraWidgetM->SetWatchProxy(pVideoSessionM.get());
  if (pMessageControlM) pMessageControlM->SetWatchProxy(pVideoSessionM.get());
  if (pBannerM) {
    pBannerM->EndChannelEntry();
    pBannerM->SetDirty(1);
  }
  if (GetDrawingScreen()) GetDrawingScreen()->Update();
  // Catches only failures known at once. Those found later arrive as kSessionFailed and take the
  // same route through ReportPlayError.
  if (ZelStatus status = SetupWatchCached(); status != 0) ReportPlayError(status);
}

// The main menu has a recording and showing of its own in the globals; other callers use the
// current pair. Without globals both pointers stay null, and SetupWatchCached then answers
// kErrorPlay.
void WatchRecordingContext::TakeCachedProgram() {
  ref<VismoraGlobals> globals = GetVismoraGlobals();
  if (!globals) return;
  if (idFromContextM == kContextMainMenu) {
    pCachedRecordingM = globals->GetMainMenuRecording();
    pCachedShowingM = globals->GetMainMenuShowing();
  } else {
    pCachedRecordingM = globals->GetCurrentRecording();
    pCachedShowingM = globals->GetCurrentShowing();
  }
}

ZelStatus WatchRecordingContext::SetupWatchCached() {
  if (!pCachedRecordingM || !pCachedShowingM) {
    ZelLog(0, 3, "ContextMgr", "WARNING: SetupWatchCached: invalid pCachedRecordingM / pCachedShowingM!");
    return kErrorPlay;
  }
  FillWidgets();
  int64_t start = BookmarkNs(pCachedRecordingM.get());
  // A bookmark of zero counts as none. Playback then starts at the showing's place inside the
  // recording, worked out from both start times. These go in as whole seconds, while the result is
  // used in nanoseconds like the bookmark.
  if (start == 0) {
    ZelTime showingStart;
    pCachedShowingM->GetStartTime(&showingStart);
    start = GetShowingStartOffset(pCachedRecordingM->GetSelectionType(), showingStart.Value() / ZelTime::kNsPerSec,
                                  pCachedRecordingM->GetStartTime().Value() / ZelTime::kNsPerSec);
  }
  nPlayedMsM = 0;
  return StartPlayback(pCachedRecordingM->GetObjectRef(), start);
}

void WatchRecordingContext::ReportPlayError(ZelStatus status) {
  ZelLog(0, 4, "ContextMgr", "WARNING: SetupWatchCached: error '%s' from pVideoSessionM->PlayRecording()! ",
         ZelErrorName(status));
  ShowPlayError(status);
}

// Stores the watched time, then takes the session away from the widgets before the base class
// leaves the screen. The recording and showing are kept on purpose, since a later resume starts
// from them.
void WatchRecordingContext::Exit(ContextArgs* args) {
  // Whole seconds only: 12,900 ms is stored as 12. The count is cleared right after, so the same
  // time cannot be added twice.
  if (pCachedRecordingM && nPlayedMsM != 0) AddWatchedSeconds(pCachedRecordingM.get(), nPlayedMsM / 1000);
  nPlayedMsM = 0;
  DropConflictHandler();
  if (pBannerM) {
    // The widget gets the clear key while it still has its session, and loses the session
    // afterwards.
    pBannerM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pBannerM->SetVideoSession(nullptr);
  }
  if (pReplayControlM) {
    pReplayControlM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pReplayControlM->SetVideoSession(nullptr);
  }
  if (pGlimraWidgetM) {
    pGlimraWidgetM->Reset(0);
    pGlimraWidgetM->SetWatchProxy(nullptr);
  }
  if (pMessageControlM) {
    pMessageControlM->DismissMessage(kDismissAll);
    pMessageControlM->SetWatchProxy(nullptr);
  }
  WatchVideoBaseContext::Exit(args);
}

// Speed zero alone is not enough, because the delete offer and the jump to a showcase also set the
// speed to zero. The replay control knows whether a key did it.
int32_t WatchRecordingContext::FPausedByViewer() { return PlaySpeed() == 0 && FPausedByKey(); }

// Runs the leaving steps and may change the destination. The bookmark is updated first, then the
// delete offer is made, and only then is the destination settled, because it depends on whether
// the recording was deleted. With no recording, only the visited flag is handled.
int32_t WatchRecordingContext::RemapContextId(int32_t nextId) {
  if (pCachedRecordingM) {
    int32_t keep = FKeepsPlaybackFor(nextId);
    UpdateImplicitBookmark(pCachedRecordingM->GetObjectRef(), keep || FPausedByViewer(), 0);
    int32_t deleted = 0;
    // No offer is made when playback goes on later, nor for a recording in this partition that was
    // started from the main menu. From another screen, the same partition does get the offer.
    if (!keep && !(idFromContextM == kContextMainMenu &&
                   pCachedRecordingM->GetDiskPartitionId() == kPartitionNoOffer))
      deleted = RunDeleteNowDialog();
    // Program actions is not shown again once the viewer has been through 12 or 107, or when its
    // recording was just deleted. The entry is popped and the recordings list takes its place.
    if (nextId == kProgramActions && (fVisitedActionsM || deleted)) {
      PopNavigation(0);
      nextId = kContextNowShowing;
    }
  }
  // Remembered across a resume, because Enter clears the flag only on a fresh entry.
  if (nextId == 12 || nextId == 107) fVisitedActionsM = 1;
  return nextId;
}

// Returns 1 only when the recording was really deleted. Demo mode, a pause by the viewer, a
// recording still being made, an unreadable position, a keep answer and a failed delete all return
// 0, and RemapContextId then treats the recording as still there.
int32_t WatchRecordingContext::RunDeleteNowDialog() {
  if (!pCachedRecordingM || FDemoMode() == 1 || FPausedByViewer() || FRecordingActive()) return 0;
  TvOutputPosition position{};
  if (ZelStatus status = ReadPlayPosition(&position); status != 0) {
    ZelLog(0, 4, "ContextMgr", "WARNING: RunDeleteNowDialog(): stale PlayInfo (%s)!", ZelErrorName(status));
    return 0;
  }
  // The time left is cut to whole seconds and must be below the threshold. If the resource were
  // 60, then 59.9 seconds left would count as 59 and bring the offer, while exactly 60 would not.
  if ((position.end - position.position) / ZelTime::kNsPerSec >= IntegerResource(kDeleteThresholdResource)) return 0;
  SetPlaySpeed(0);
  DbObjId id = pCachedRecordingM->GetObjectRef();
  // Usage gets two events for each offer: one when it is made and one with the answer, whichever
  // it is.
  PostUsageEvent(MakeDeleteNowEvent(id, kDeleteNowOffered));
  int32_t answer = RunDeleteDialog(pCachedRecordingM.get());
  PostUsageEvent(MakeDeleteNowEvent(id, answer));
  // Zero is the delete choice. Every other result keeps the recording.
  if (answer != 0) return 0;
  if (ZelStatus status = DeleteRecordingNow(pCachedRecordingM.get()); status != 0) {
    // Still on disk: nobody may be told it went.
    ZelLog(0, 4, "ContextMgr", "WARNING: WatchRecordingContext::RunDeleteNowDialog: error from DeleteRecordingNow: %s",
           ZelErrorName(status));
    return 0;
  }
  PostScreenEvent(EvtEvent::Make(kDeletedEventType, 2));
  return 1;
}

void WatchRecordingContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  if (!fVideoStartedM) return;
  // With phone setup unfinished, a thumbs key leads to the setup item and does not reach the base
  // class. Other keys and sub codes are handled there as usual.
  if ((key == TVKEY_THUMBSUP || key == TVKEY_THUMBSDOWN) && (subCode == 0 || subCode == 2) && FNeedsPhoneSetup()) {
    ZelLog(0, 6, "ContextMgr", "WatchRecordingContext::OnThumbs: Entering phone setup mode");
    return GotoMenuItem(kPhoneSetupItem);
  }
  WatchVideoBaseContext::OnRemoteEvent(subCode, key, info);
}

void WatchRecordingContext::OnLeftRight(int32_t right) {
  // A shown banner takes LEFT itself.
  if (right || (pBannerM && (pBannerM->GetShown() || pBannerM->GetLeftDismissed()))) return;
  GoBackWhereYouCameFrom();
}

// The widgets hear of every code first. Only the end of the recording is handled here, and it
// leaves the screen just as LEFT does.
void WatchRecordingContext::OnPlayEvent(int32_t code) {
  if (pWidgetManagerM) pWidgetManagerM->DispatchEndOfPlay(code, 0);
  if (code != kEndOfRecording) return WatchVideoBaseContext::OnPlayEvent(code);
  ZelLog(0, 5, "ContextMgr", "WatchRecordingContext: tyEndOfPlay event (watching from Now Showing)");
  GoBackWhereYouCameFrom();
}

// An unknown origin goes to the main menu, and 107 and standby are replaced by it. A menu screen
// that the navigation path holds is reached by popping with go set. The rest are popped without
// going, followed by an explicit GotoContext, so that only one of the two changes the screen.
void WatchRecordingContext::GoBackWhereYouCameFrom() {
  int32_t target = idFromContextM;
  if (target == 0) return GotoContext(kContextMainMenu, 6);
  if (target == 107 || target == kContextStandby) target = kContextMainMenu;
  if (target != kContextLiveTv && target != kContextError && target != 121 && FNavigationScreen(target))
    return PopNavigation(1);
  PopNavigation(0);
  GotoContext(target, 0);
}

// Works once per entry. A repeated started event must not flush the input queue again, or keys
// pressed during playback would be lost.
void WatchRecordingContext::ShowVideoFirstTime() {
  if (fVideoStartedM) return;
  fVideoStartedM = 1;
  if (pVideoSessionM) pVideoSessionM->ShowVideo(1);
  if (pContextsM) pContextsM->FlushInputEvents();
}

void WatchRecordingContext::HandleVideoSessionEvent(const EvtEvent& event) {
  // Events can belong to another session, such as the one from an earlier visit. Acting on those
  // could show an error or a banner for the wrong playback.
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  switch (event.SubCode()) {
    case kSessionStarted:
      ShowVideoFirstTime();
      // Coming back from program actions or to the same recording: no banner.
      ShowBannerFirstTime(idFromContextM != kProgramActions && nEntryValueM != kEntryResume);
      if (pReplayControlM) pReplayControlM->Show();
      PostUsageEvent(MakePlaybackStartEvent(Pool(), pCachedShowingM.get(), ShowingOffsetSeconds()));
      break;
    case kSessionFailed:
      ReportPlayError(static_cast<ZelStatus>(event.Word(TvSessionEventLayout::kWordStatus)));
      break;
    default:
      break;
  }
}

// Measures the watched time from the gaps between heartbeats. Nothing is counted before the video
// has started or while the session has no output.
void WatchRecordingContext::OnHeartbeat() {
  if (!FSessionHasInput() || !fVideoStartedM) return;
  if (ConflictHandlerHeartbeat() && pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  int64_t now = HeartbeatNowUs();
  int64_t elapsedMs = (now - tLastHeartbeatM) / 1000;
  // A gap of 250 ms counts as 250, but one of 5 seconds, or a clock that went backwards, counts as
  // 100. This also covers the first heartbeat after a slow start, whose gap is measured from
  // Enter.
  if (elapsedMs <= 0 || elapsedMs > 1000) elapsedMs = kDefaultElapsedMs;
  tLastHeartbeatM = now;
  WatchVideoBaseContext::OnHeartbeat();
  // If the base heartbeat left this screen, Exit has already stored and cleared the time. Adding
  // more here would leave a stray amount behind.
  if (!FIsCurrent()) return;
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
  // Any speed but zero counts by the clock, so a minute of fast playback adds one minute, whatever
  // amount of the recording went by.
  if (PlaySpeed() != 0) nPlayedMsM += static_cast<int32_t>(elapsedMs);
}

void WatchRecordingContext::OnIdle() {
  if (fVideoStartedM) WatchVideoBaseContext::OnIdle();
}

void WatchRecordingContext::OnEvent73(const EvtEvent& event) {
  if (event.SubCode() != kPolicyConflict) return;
  // Decision 0 leaves for live TV and 1 for the purchases screen. All others, including the -1 for
  // a missing handler, stay here.
  switch (ConflictDecision(event)) {
    case 0: return OnLiveTvKey();
    case 1: return GotoContext(kPurchasesContext, 0);
    default: return;
  }
}

// Seconds from the showing's start to the play position. A recording begun at 7:58 for an 8:00
// showing gives 180 at five minutes in, and -60 at one minute in, so the result can be negative.
// Zero also stands for a missing showing or an unreadable position.
int32_t WatchRecordingContext::ShowingOffsetSeconds() {
  if (!pCachedShowingM) return 0;
  TvOutputPosition position{};
  if (ReadPlayPosition(&position) != 0) return 0;
  ZelTime showingStart;
  pCachedShowingM->GetStartTime(&showingStart);
  ZelTime recordingStart = pCachedRecordingM ? pCachedRecordingM->GetStartTime() : ZelTime(0);
  int64_t offset = (recordingStart.Value() + position.position - showingStart.Value()) / ZelTime::kNsPerSec;
  return static_cast<int32_t>(offset);
}

void WatchRecordingContext::OnEvent82(const EvtEvent& event) {
  PostUsageEvent(MakePositionEvent(ShowingOffsetSeconds(), static_cast<int32_t>(event.Word(1))));
}

// Kind 3 with zeros means there is nothing to report; kind 2 names the showing by its two id
// parts. Despite its name, duration then holds a point in time: the showing's start in seconds
// plus the offset. A start of 1,000,000 with an offset of 180 gives 1,000,180.
void WatchRecordingContext::GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) {
  *kind = 3, showing[0] = 0, showing[1] = 0, *duration = 0;
  // The pair taken on entry, not the globals' again: another screen may have
  // chosen a new recording since, and the bookmark and delete offer must stay
  // with the one playing.
  if (!FSessionHasInput() || !pCachedShowingM) return;
  DbObjId id = pCachedShowingM->GetObjectRef();
  ZelTime start;
  pCachedShowingM->GetStartTime(&start);
  *kind = 2;
  showing[0] = static_cast<int32_t>(id.idFile);
  showing[1] = id.idSubobject;
  // The report keeps the offset in 16 bits.
  *duration = static_cast<int32_t>(start.Value() / ZelTime::kNsPerSec) + static_cast<int16_t>(ShowingOffsetSeconds());
}

void WatchRecordingContext::DoWidgetTask(int32_t task) {
  WatchVideoBaseContext::DoWidgetTask(task);
  if (task == GLIMRA_RECORD_TASK) {
    WatchRecordDialogResult result;
    DbShowing* offered = pGlimraWidgetM ? pGlimraWidgetM->GetShowingToRecord() : nullptr;
    // The dialog function is a weak symbol, so its address has to be tested before the call. If it
    // is null, the result keeps its default contextId of 0 and the viewer stays on this screen.
    if (RunWatchRecordDialog && pGlimraWidgetM)
      result = RunWatchRecordDialog(Pool(), pVideoSessionM.get(), pGlimraWidgetM->GetChannel(), offered, 0, 1, 0);
    if (result.contextId != 0) {
      // Kept for GetFindActionsInfo and GetActionsTitle, which describe this showing and not the
      // one being played.
      pActionsShowingM = offered;
      return GotoContext(result.contextId, result.argument);
    }
    if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
    return;
  }
  if (task != GLIMRA_JUMP_TO_SHOWCASE_TASK) return;
  // Playback is stopped first, so that the replay control is shown and drawn with the new speed
  // before the transition begins.
  SetPlaySpeed(0);
  if (pReplayControlM) pReplayControlM->Show();
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  ShowPromoTransition();
  ExecutePromo(pGlimraWidgetM ? pGlimraWidgetM->GetShowcaseShowing() : DbNullObjId, nullptr);
}

ZelStatus WatchRecordingContext::GetFindActionsInfo(ref<ZelCore>* out) {
  return ActionsInfoFor(pActionsShowingM.get(), WatchActionsOrigin(), out);
}

ZelStatus WatchRecordingContext::GetActionsTitle(ref<ZelString>* out) {
  RmId id = kTitleLater;
  if (pActionsShowingM) {
    ZelTime start, end, now;
    pActionsShowingM->GetStartTime(&start);
    pActionsShowingM->GetEndTime(&end);
    now.SetNow();
    // The end time is not part of the showing. For one from 8:00 to 8:30, the on-now title applies
    // at 8:00 but no longer at 8:30. Without a showing the later title is used.
    if (start.Value() <= now.Value() && now.Value() < end.Value()) id = kTitleOnNow;
  }
  *out = RmGetString(id);
  return 0;
}

void WatchRecordingContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpBool("videoStarted", fVideoStartedM);
  dumper->DumpInt("fromContext", idFromContextM);
  dumper->DumpInt("entryValue", nEntryValueM);
  dumper->DumpInt("playedMs", nPlayedMsM);
  dumper->DumpBool("visitedActions", fVisitedActionsM);
}

void WatchRecordingContext::OpenSession() {
  pVideoSessionM = CreateWatchProxy(kSessionPlayRecording, 0, pContextsM);
}

ZelStatus WatchRecordingContext::StartPlayback(const DbObjId& recording, int64_t startNs) {
  if (!pVideoSessionM) return kErrorPlay;
  return pVideoSessionM->PlayRecording(recording, ZelTime(startNs), 0, 0);
}

int64_t WatchRecordingContext::BookmarkNs(DbRecording* recording) {
  ZelTime bookmark;
  MediaUtils::GetBookmarkTime(&bookmark, Pool(), recording);
  return bookmark.Value();
}

// The caller must pass a recording that is not null. On any failure the reference is cleared, so
// an outdated object cannot be played by mistake.
ZelStatus WatchRecordingContext::RefetchRecording(ref<DbRecording>* inOut) {
  DbObjId id = (*inOut)->GetObjectRef();
  ref<DbRecording> fresh;
  ZelStatus status = DbRetryJob(Pool(), [&] { return DbRecordingBase::Fetch(id, &fresh); });
  // A recording deleted meanwhile is gone for this screen too.
  if (status == 0 && fresh && (fresh->GetState() == 2 || fresh->GetState() == 5)) status = errDbNotFound;
  *inOut = status == 0 ? fresh : nullptr;
  return status;
}

int32_t WatchRecordingContext::IntegerResource(RmId id) { return RmGetInteger(id); }

// Without a session the answer is 100, which is not zero, so FPausedByViewer does not take a
// missing session for a pause.
int32_t WatchRecordingContext::PlaySpeed() { return pVideoSessionM ? pVideoSessionM->GetPlaySpeed() : 100; }

void WatchRecordingContext::SetPlaySpeed(int32_t speed) {
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(speed);
}

int32_t WatchRecordingContext::FPausedByKey() { return pReplayControlM ? pReplayControlM->FPausedByKey() : 0; }

// Returns 0 for delete and 1 for keep. Without a dialog manager the answer is keep, so nothing is
// deleted unasked.
int32_t WatchRecordingContext::RunDeleteDialog(DbRecording* recording) {
  if (!pDialogsM) return 1;
  ref<ZelString> title;
  RecordingTitleToString(&title, Pool(), recording, true, false);
  ref<ZelString> text;
  ZelString::Format(&text, Pool(), "%s\n\n%s", title ? title->Utf8() : "", RmGetString(kDeleteText)->Utf8());
  pDialogsM->PrepareDialog(RmGetString(kDeleteTitle).get(), text.get(), 2);
  pDialogsM->AddMenuItem(RmGetString(kDeleteChoice).get(), 0);
  pDialogsM->AddMenuItem(RmGetString(kKeepChoice).get(), 1);
  // Keep is both the selected choice and the default result, so deleting takes a deliberate move
  // by the viewer.
  pDialogsM->SetInitialSelection(1);
  pDialogsM->SetDefaultResult(1);
  return pDialogsM->RunDialog(IntegerResource(kDeleteTimeoutResource), 1, 0, nullptr);
}

ZelStatus WatchRecordingContext::DeleteRecordingNow(DbRecording* recording) {
  return TvDbUtil::MarkDeletedByViewer(Pool(), recording->GetObjectRef(), "End of program delete", kDeleteReason);
}

void WatchRecordingContext::AddWatchedSeconds(DbRecording* recording, int32_t seconds) {
  TvDbUtil::UpdateRecordingObjSecsWatched(Pool(), recording->GetObjectRef(), seconds);
}

const char* PlayErrorDetail(ZelStatus status) {
  // The upper 16 bits choose the text: 0x30005 gives 0x3. The unsigned cast stops a negative
  // status from filling the shifted value with sign bits.
  switch (static_cast<uint32_t>(status) >> 16) {
    case 0x1: return "The recording could not be read from the disk.";
    case 0x3: return "The recording's information could not be read.";
    default: return "The recorder could not start playing it. Please try again in a moment.";
  }
}

void WatchRecordingContext::ShowPlayError(ZelStatus status) {
  if (!pContextsM) return;
  ref<ZelString> detail = new (Pool()) ZelString(PlayErrorDetail(status));
  // The texts and the screen to go to afterwards must be set before the error screen is entered.
  pContextsM->SetErrorMessage(RmGetString(kPlayErrorTitle).get(), RmGetString(kPlayErrorText).get(), detail.get(),
                              kContextNowShowing);
  pContextsM->GotoContext(kContextError, 0, nullptr);
}

int32_t WatchRecordingContext::ConflictDecision(const EvtEvent& event) {
  // Without a conflict handler there is nothing to decide.
  if (!conflictHandlerM) return -1;
  // This second reference keeps the handler alive through the call, even if conflictHandlerM is
  // dropped on the way.
  ref<VideoConflictHandler> handler = conflictHandlerM;
  return handler->HandlePolicyEvent(event, 0, nullptr);
}

int32_t WatchRecordingContext::FNavigationScreen(int32_t id) {
  return pNavigationM && pNavigationM->FHasMenuContext(id);
}

void WatchRecordingContext::PopNavigation(int32_t go) {
  if (pNavigationM) pNavigationM->PopEntry(go);
}

void WatchRecordingContext::PostScreenEvent(const EvtEvent& event) {
  if (pContextsM) pContextsM->PostEvent(event);
}

int32_t WatchRecordingContext::FNeedsPhoneSetup() { return HasSatelliteTuner() && !FSetupCompleteBit2(1); }

int32_t WatchRecordingContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

int32_t WatchRecordingContext::FSessionHasInput() { return pVideoSessionM && pVideoSessionM->HasOutput(); }

// Nanoseconds from the time base, cut to microseconds. OnHeartbeat divides the difference by 1000
// again to get milliseconds.
int64_t WatchRecordingContext::HeartbeatNowUs() { return ZelTimeBaseInterval(ZelReadTimeBase()).Value() / 1000; }

void WatchRecordingContext::FillWidgets() {
  if (pReplayControlM) {
    pReplayControlM->SetCachedRecording(pCachedRecordingM.get());
    // A pause left over from earlier playback must not count for this one, or FPausedByViewer
    // could hold back the delete offer.
    pReplayControlM->SetPausedByKey(0);
  }
  if (pGlimraWidgetM) pGlimraWidgetM->SetCachedRecording(pCachedRecordingM.get());
  if (!pBannerM) return;
  pBannerM->SetFromShowing(pCachedShowingM.get(), pCachedRecordingM.get(), nullptr, DbThumbsRating{});
  // Only mode 0 is changed, so a banner already in another mode keeps it.
  if (pBannerM->GetMode() == 0) pBannerM->SetMode(1);
}

void WatchRecordingContext::ShowBannerFirstTime(int32_t withInfo) {
  if (pBannerM) {
    pBannerM->ResetIconWell();
    pBannerM->SetTimer(0);
  }
  // The widgets are ticked after the banner's reset in either case; withInfo decides only whether
  // the program information appears.
  if (pWidgetManagerM) pWidgetManagerM->TickWidgets();
  if (pBannerM && withInfo) pBannerM->ShowProgramInfo(nullptr, DbThumbsRating{}, 0, 1, nullptr);
}

ZelStatus MakeWatchRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) WatchRecordingContext(row);
  return 0;
}

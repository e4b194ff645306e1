// The live television screen: the session's set-up, tuning, the tuner
// switch, signal states and the way back.
#include "ui/watch/watchlive.h"

#include "db/cache/dbjob.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxchannelutil.h"
#include "db/config/dbvxstateutil.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/cache/lists/dbchannellist.h"
#include "graphics/resourcemanager.h"
#include "input/irdevice.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/fakechannel.h"
#include "ui/framework/recicons.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/satellite/tvapgutil.h"
#include "video/videomanager.h"
#include "ui/watch/watchrecorddialog.h"
#include "ui/watch/watchusage.h"
#include "video/videoproxy.h"

namespace {

// Three hours, 10800 s, after which ChooseGoBackTarget no longer returns to the screen live
// television was entered from.
constexpr int64_t kForgetFromSeconds = 3 * 3600;
constexpr int32_t kScreensaverContext = 50;
constexpr uint32_t kSurfWrap = kDbChanWrap;
// The surf set of the channel list until the banner reads the guide's.
constexpr uint32_t kSurfChannelSet = kDbChanSurf;

// Sub-codes of the session's events.
constexpr int32_t kSessionNewProgram = 9;
constexpr int32_t kSessionSettled = 10;
constexpr int32_t kSessionChangeEnded = 11;
constexpr int32_t kSessionTuneFailed = 14;
constexpr int32_t kSessionLiveReady = 16;
constexpr int32_t kSessionLiveFailed = 17;
constexpr int32_t kGuideContext = 116;
// A sub-code of the events OnEvent73 takes. It shares the value 11 with kSessionChangeEnded, but
// the two belong to different events and are not compared together.
constexpr int32_t kPolicyQuestion = 11;
constexpr int32_t kPurchasesContext = 86;
constexpr int32_t kPhoneSetupContext = 187;
constexpr int32_t kActionsContext = 107;
constexpr int32_t kActionsFromOffer = 12;
constexpr int32_t kPpvOfferSelected = 0;
constexpr int32_t kRecordActionsNow = 8;
constexpr int32_t kRecordActionsTag = 12;
constexpr RmId kAudioOnlyTitle = 0x20251;
constexpr RmId kAudioOnlyText = 0x20252;
// The recording screens' "cannot record" notice, for a channel with no
// showing on the air to record.
constexpr RmId kCannotRecordTitle = 0x110047;
constexpr RmId kCannotRecordText = 0x110048;
constexpr RmId kStopTitle = 0x20048;
constexpr RmId kStopText = 0x20049;
constexpr RmId kStopKeep = 0x2004A;
constexpr RmId kStopStop = 0x2004B;
constexpr RmId kStopTimeout = 0x18004F;
constexpr RmId kAudioOnlyNoTrickPlay = 0x2024B;
constexpr RmId kLiveFailedTitle = 0x20231;
constexpr RmId kLiveFailedText = 0x20232;
// The satellite no-signal message and the heartbeats it waits: a short
// drop-out locks again before the viewer is told.
constexpr int32_t kOsdMsgNoSignal = 50;
constexpr int32_t kNoSignalHeartbeats = 5;
// Kept longer than kNoSignalHeartbeats: each refresh restarts the satellite count, and a shorter
// interval would restart it before it ran out.
constexpr int32_t kSignalRefreshEvery = 10;

// The widgets' task callback: this screen's PostWidgetTask.
void PostTaskToScreen(int32_t task, intptr_t screen) {
  WatchVideoBaseContext::PostWidgetTask(task, reinterpret_cast<WatchVideoBaseContext*>(screen));
}

}  // namespace

// Picks the screen for LEFT from where the viewer came and how long ago. From 116 after two hours
// it gives 116 with argument 0; after exactly 10800 s it gives the main menu with argument 6.
// Screens 81, 118 and 121 lead to Now Showing, 107 and standby to the main menu, so the viewer
// does not land on those again.
GoBackTarget ChooseGoBackTarget(int32_t fromId, int64_t secondsSinceEntered) {
  if (secondsSinceEntered >= kForgetFromSeconds) fromId = 0;
  switch (fromId) {
    case 0: return {kContextMainMenu, 6};
    case 81: case 118: case 121: return {kContextNowShowing, 0};
    case 107: case kContextStandby: return {kContextMainMenu, 0};
    default: return {fromId, 0};
  }
}

// State 1 is a locked input; anything else counts as lost. Two inputs {0, 1} choose 0, {1, 0}
// choose 1, {0, 0} choose 2, and {1, 1} leave -1, for which 0 is returned and no message is shown.
// The choice is added to the first of three consecutive text ids, so those ids must stay in this
// order.
RmId ChooseNoSignalText(const std::vector<int32_t>& states, int32_t demoMode) {
  int32_t chosen = -1;  // 0 first, 1 later alone, 2 several
  for (size_t i = 0; i < states.size(); i++) {
    if (states[i] == 1) continue;
    chosen = i == 0 ? 0 : (chosen >= 0 ? 2 : 1);
  }
  if (chosen < 0) return 0;
  return (demoMode ? 0x1B0037 : 0x1B0034) + chosen;
}

WatchLiveContext::WatchLiveContext(const ContextRow* row)
    : WatchVideoBaseContext(row),
      nHeartbeatCountM(0),
      idFromContextM(0),
      nEntryValueM(0),
      fFromOfferM(0),
      fRecordedFromDialogM(0),
      fAudioOnlyChannelM(0),
      fResumeSpeedM(0),
      fVideoStartedM(0),
      fChannelChangePendingM(0),
      nReplayRefreshM(-1),
      cInputsM(0) {}

WatchLiveContext::~WatchLiveContext() {
  pActionsShowingM = nullptr;
  pEntryChannelM = nullptr;
  pSurfChannelM = nullptr;
  pBannerM = nullptr;
  pGlimraWidgetM = nullptr;
  pReplayControlM = nullptr;
  pLostSignalM = nullptr;
  pSongTitleM = nullptr;
  pMessageControlM = nullptr;
}

// Makes the widgets once and hands them to the widget manager; the session they work on comes with
// each Enter and is taken away in Exit. Without a widget manager they all stay null, hence the
// tests throughout.
ZelStatus WatchLiveContext::Initialize() {
  if (ZelStatus status = WatchVideoBaseContext::Initialize(); status != 0) return status;
  if (pWidgetManagerM) {
    VxOsdRegion* region = GetMainRegion();
    // PostTaskToScreen turns this number back into a WatchVideoBaseContext pointer, so it must be
    // made from a pointer of that very type.
    intptr_t self = reinterpret_cast<intptr_t>(static_cast<WatchVideoBaseContext*>(this));
    pBannerM = CreateBanner(region);
    pBannerM->SetTaskCallback(PostTaskToScreen, self);
    pGlimraWidgetM = new (Pool()) GlimraWidget(region);
    pGlimraWidgetM->SetTaskCallback(PostTaskToScreen, self);
    pReplayControlM = new (Pool()) ReplayControl(region, GetUserEventSource());
    pReplayControlM->SetDemoFlag(0);
    pLostSignalM = new (Pool()) LostSignalControl(region);
    // Made before the message box, which is given this widget.
    pSongTitleM = new (Pool()) SvxSongTitleWidget(region);
    pMessageControlM = CreateMessageBox(region, pSongTitleM.get());
    pMessageControlM->SetTaskCallback(PostTaskToScreen, self);
    pWidgetManagerM->AddWidget(pBannerM.get());
    pWidgetManagerM->AddWidget(pGlimraWidgetM.get());
    pWidgetManagerM->AddWidget(pReplayControlM.get());
    pWidgetManagerM->AddWidget(pMessageControlM.get());
    pWidgetManagerM->AddWidget(pLostSignalM.get());
    pWidgetManagerM->AddWidget(pSongTitleM.get());
  }
  nHeartbeatCountM = 0;
  idFromContextM = 0;
  tEnteredM = UiTime{};
  return 0;
}

// Resets what belongs to one visit, opens the session, gives it to the widgets and starts live
// play. The picture is not up when this returns: keys, heartbeat and idle handling stay off until
// the session's live-ready event calls ShowVideoFirstTime.
void WatchLiveContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  WatchVideoBaseContext::Enter(args, previousId, previous);
  nEntryValueM = args ? args->argument : 0;
  if (pBannerM) pBannerM->ReadGuideChannelSet();
  InstallConflictHandler(VideoConflictHandler::kModeWatching);
  cInputsM = CountInputs();
  // One entry for each input, all starting as locked, so an input that has sent no event is not
  // reported as lost. No inputs give an empty list, and OnSignal then ignores its events.
  signalStatesM.assign(cInputsM > 0 ? cInputsM : 0, 1);
  if (pGlimraWidgetM) pGlimraWidgetM->ClearTag(0);
  if (pReplayControlM) pReplayControlM->Reset();
  // An entry that keeps viewing leaves the earlier origin and time in place, so LEFT still leads
  // where the viewer first came from.
  if (nEntryValueM != kEntryKeepViewing) {
    idFromContextM = previousId;
    tEnteredM.Now();
  }
  nReplayRefreshM = -1;
  // After an idle time-out or the screensaver there is no screen to return to; 0 makes LEFT lead
  // to the main menu.
  if (nEntryValueM == kEntryIdleTimeout || idFromContextM == kScreensaverContext) idFromContextM = 0;
  pSurfChannelM = nullptr;
  pEntryChannelM = nullptr;
  fAudioOnlyChannelM = 0;
  fRecordedFromDialogM = 0;
  fFromOfferM = 0;
  // The session must exist before the widgets are given it, and they all hold it before PlayLive
  // below sets it going.
  OpenSession();
  if (pReplayControlM) pReplayControlM->SetVideoSession(pVideoSessionM.get());
  if (pBannerM) {
    pBannerM->SetVideoSession(pVideoSessionM.get());
    pBannerM->EndChannelEntry();
    pBannerM->SetDirty(1);
  }
  if (pGlimraWidgetM) pGlimraWidgetM->SetWatchProxy(pVideoSessionM.get());
  if (pMessageControlM) pMessageControlM->SetWatchProxy(pVideoSessionM.get());
  if (pSongTitleM) {
    pSongTitleM->SetVideoSession(pVideoSessionM.get());
    pSongTitleM->Clear();
  }
  if (pVideoSessionM) {
    pVideoSessionM->PlayLive(fResumeSpeedM);
    // The speed serves one entry: RunRecordDialogFor and JumpToShowcase set it before they leave,
    // and a later ordinary entry starts from 0.
    fResumeSpeedM = 0;
  }
  if (pBannerM) pBannerM->SetTimer(kBannerTimerShort);
  fVideoStartedM = 0;
  fChannelChangePendingM = 0;
}

// Undoes Enter for the next visit. Widgets are cleared first and then lose the session, all before
// the base's exit. The origin, the entry time, the actions showing and the resume speed stay,
// since the next screen or the next Enter reads them.
void WatchLiveContext::Exit(ContextArgs* args) {
  DropConflictHandler();
  pSurfChannelM = nullptr;
  pEntryChannelM = nullptr;
  signalStatesM.clear();
  if (pBannerM) {
    // The running query goes before the banner loses the session it was started for.
    pBannerM->CancelBannerQuery();
    pBannerM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pBannerM->SetVideoSession(nullptr);
  }
  if (pGlimraWidgetM) {
    pGlimraWidgetM->Reset(0);
    pGlimraWidgetM->SetWatchProxy(nullptr);
  }
  if (pMessageControlM) {
    pMessageControlM->DismissMessage(kOsdMsgAny);
    pMessageControlM->SetWatchProxy(nullptr);
  }
  if (pLostSignalM) pLostSignalM->Hide();
  if (pReplayControlM) {
    pReplayControlM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pReplayControlM->SetVideoSession(nullptr);
  }
  if (pSongTitleM) {
    pSongTitleM->HandleRemoteKeyEvent(TVKEY_CLEAR);
    pSongTitleM->SetVideoSession(nullptr);
  }
  WatchVideoBaseContext::Exit(args);
}

void WatchLiveContext::OnRemoteEvent(int32_t subCode, int32_t key, const RemoteInfo* info) {
  // Until the first picture is up, keys are dropped here and do not reach the base's handling.
  if (!fVideoStartedM) return;
  if ((key == TVKEY_THUMBSUP || key == TVKEY_THUMBSDOWN) && subCode != 1) {
    // A satellite unit rates only once its phone step is done.
    if (HasSatelliteTuner() && !FSetupPhoneDone()) {
      ZelLog(0, 6, "ContextMgr", "WatchLiveContext::OnThumbs: Entering phone setup mode");
      return GotoContext(kPhoneSetupContext, 0);
    }
    // While the locks message is up a rating is refused. Sub-code 1 skips both thumbs checks and
    // goes on to the base.
    if (pMessageControlM && pMessageControlM->FMessageShown(kOsdMsgLocks)) return PlayBonk();
  }
  WatchVideoBaseContext::OnRemoteEvent(subCode, key, info);
}

void WatchLiveContext::OnUpDown(int32_t down) {
  if (!down) return;
  // The full banner's icon well takes DOWN for itself.
  if (pBannerM && pBannerM->GetShown() && pBannerM->GetMode() == kBannerFull) return;
  SwitchTuner(0);
}

// fromTask marks a call from the banner's icon and changes nothing but the log line. On success
// the banner is emptied, and the session's change-ended event fills it from the newly tuned
// channel.
void WatchLiveContext::SwitchTuner(int32_t fromTask) {
  if (RotateInput() != 0) {
    if (fromTask) ZelLog(0, 4, "ContextMgr", "BANNER_TUNER_TOGGLE_TASK: RotateCurrentInput failed!");
    return PlayBonk();
  }
  // The other tuner sits on its own channel, so the next surf must start from the tuned one
  // instead of the last one requested.
  pSurfChannelM = nullptr;
  if (pBannerM) {
    pBannerM->SetFromShowing(nullptr, nullptr, nullptr, DbThumbsRating());
    pBannerM->ResetIconWell();
  }
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  // Holds back the heartbeat and the idle handling until ChannelSettled clears it.
  fChannelChangePendingM = 1;
}

void WatchLiveContext::OnLeftRight(int32_t right) {
  if (right) return;
  // LEFT reaches the banner after the screen: its flag is the one the
  // previous LEFT left.
  if (pBannerM && (pBannerM->GetShown() || pBannerM->GetLeftDismissed())) return;
  GoBackWhereYouCameFrom();
}

// Steps from the channel last asked for, not the one on screen. Two quick presses from channel 5,
// with 6 and 7 next in the list, ask for 6 and then 7 even if 6 has not been tuned yet. The tuned
// channel serves as the start when nothing has been requested since the screen or the tuner
// changed.
void WatchLiveContext::OnSurf(int32_t up) {
  if (pBannerM) pBannerM->EndChannelEntry();
  if (!pSurfChannelM) pSurfChannelM = TunedChannel();
  if (!pSurfChannelM) {
    ZelLog(0, 4, "ContextMgr", "WARNING: WatchLiveContext::OnSurf: NULL current channel!");
    return PlayBonk();
  }
  ref<DbChannelListItem> next = NeighbourChannel(pSurfChannelM.get(), up);
  if (!next) return PlayBonk();
  ChangeChannel(next.get());
}

// With digits typed, tunes to them at once; without, goes to the session's previous channel, so
// ENTER swaps between two channels.
void WatchLiveContext::OnEnter() {
  if (pBannerM) pBannerM->SetTimer(kBannerTimerLong);
  PlaySound(7);
  ref<ChannelTextControl> entry = pBannerM ? pBannerM->GetChannelNumControl() : nullptr;
  if (entry && entry->IsInEntryMode() && entry->GetEntryDigits() > 0) {
    // Read before EndEntry closes the entry. Digits that match no channel end the entry and leave
    // the channel as it is, without falling through to the previous one.
    ref<DbChannelListItem> typed = entry->GetChannel(1);
    entry->EndEntry();
    if (typed) ChangeChannel(typed.get());
    return;
  }
  ref<DbChannelListItem> previous = pVideoSessionM ? pVideoSessionM->GetPreviousChannel() : nullptr;
  if (!previous) return PlayBonk();
  if (pBannerM) pBannerM->SetTimer(kBannerTimerLong);
  ChangeChannel(previous.get());
}

void WatchLiveContext::StartBannerQuery(DbChannelListItem* channel) {
  // Without a session there is nothing on to ask about.
  if (pBannerM && pVideoSessionM) pBannerM->InitiateBannerQuery(0, channel);
}

// Called on each heartbeat to tune a typed number without ENTER. While LookupChannel returns 0 the
// entry stays open for more digits; once it returns non-zero the entry ends, whether or not a
// channel was found.
void WatchLiveContext::CheckTypedNumber() {
  ref<ChannelTextControl> entry = pBannerM ? pBannerM->GetChannelNumControl() : nullptr;
  if (!entry || !entry->IsActive()) return;
  ref<DbChannelListItem> typed;
  if (!entry->LookupChannel(&typed, 1)) return;
  entry->EndEntry();
  if (typed) ChangeChannel(typed.get());
}

void WatchLiveContext::OnRecord() {
  PlaySound(7);
  RecordCurrentProgram();
}

// Shared by the record key and the banner's record icon. The tests run in order: phone step,
// recording already under way, watch mode, audio-only channel, recordable input, tuned channel,
// showing on the air, already scheduled. The first that applies ends the call, and what passes
// them all opens the record dialog.
void WatchLiveContext::RecordCurrentProgram() {
  ZelPerfScope perf(0x50010);
  if (HasSatelliteTuner() && !FSetupPhoneDone()) {
    ZelLog(0, 6, "ContextMgr", "WatchLiveContext::RecordCurrentProgram: Entering phone setup mode");
    return GotoContext(kPhoneSetupContext, 0);
  }
  if (pBannerM) {
    ref<ChannelTextControl> entry = pBannerM->GetChannelNumControl();
    // Read before EndChannelEntry, which would change the answer. The banner is cleared only if a
    // number was being typed; otherwise it stays up.
    const int32_t wasActive = entry && entry->IsActive();
    pBannerM->EndChannelEntry();
    if (wasActive) pBannerM->HandleRemoteKeyEvent(TVKEY_CLEAR);
  }
  // Comes ahead of the mode and input tests, so a recording under way can be stopped even where a
  // new one would be refused.
  if (FShowsRecordingInProgress()) return RunStopRecordingDialog();
  if (GetWatchMode() != 0) return PlayBonk();
  if (fAudioOnlyChannelM) return ShowInfo(kAudioOnlyTitle, kAudioOnlyText);
  // Compared with 1 instead of tested for non-zero; a missing session gives 0 and is refused here
  // as well.
  if (FInputRecordable() != 1) {
    ZelLog(0, 6, "ContextMgr", "WatchLiveContext::RecordCurrentProgram: no valid video input!");
    return PlayBonk();
  }
  ref<DbChannelListItem> channel = TunedChannel();
  if (!channel) return PlayBonk();
  // The lookups that follow run database jobs, so the viewer is shown that the key was taken.
  ShowBusy();
  // A channel tuned off the lineup gets a placeholder entry to record on.
  if (!HasSatelliteTuner() && channel->indexM == -1) {
    ref<DbChannelListItem> fake;
    // A placeholder that cannot be made is logged, and the lookup goes on with the channel as
    // tuned.
    if (ZelStatus status = CreateFakeChannel(Pool(), channel.get(), &fake); status != kZelOk || !fake)
      ZelLog(0, 5, "ContextMgr", "WatchLiveContext::RecordCurrentProgram: Error creating fake channel: %s",
             ZelErrorName(status != kZelOk ? status : errDbNotFound));
    else
      channel = fake;
  }
  ref<DbShowing> showing;
  // A job that succeeds without finding a showing is handled like a failure and logged as
  // errDbNotFound.
  if (ZelStatus status = ShowingOnNow(channel.get(), &showing); status != 0 || !showing) {
    ZelLog(0, 5, "ContextMgr", "WatchLiveContext::RecordCurrentProgram: Error getting showing to record: %s",
           ZelErrorName(status != 0 ? status : errDbNotFound));
    // The sound alone leaves the viewer guessing why nothing records.
    PlayBonk();
    return ShowInfo(kCannotRecordTitle, kCannotRecordText);
  }
  if (FScheduledToRecord(showing.get())) return PlayBonk();
  RunRecordDialogFor(channel.get(), showing.get(), kRecordActionsNow, 1, 0);
}

// Runs the dialog for the record key and for a preview tag. A result that names a screen leads
// there with the showing kept; contextId 0 means the viewer stays, and the widgets are drawn
// again.
void WatchLiveContext::RunRecordDialogFor(DbChannelListItem* channel, DbShowing* showing, int32_t actionsContext,
                                          int32_t fOnNow, int32_t fPause) {
  ZelPerfScope perf(0x50011);
  // The dialog names its options screen itself.
  (void)actionsContext;
  WatchRecordDialogResult result;
  // The function may be null in a program that does not supply it, so it is tested first.
  if (RunWatchRecordDialog) {
    const int32_t offerShown = pMessageControlM && pMessageControlM->FMessageShown(kOsdMsgPpvOffer);
    result = RunWatchRecordDialog(Pool(), pVideoSessionM.get(), channel, showing, fOnNow, fPause, offerShown);
  }
  if (result.contextId != 0) {
    // If the dialog paused the picture, the next Enter hands speed 1 to PlayLive.
    if (result.paused) fResumeSpeedM = 1;
    // Held for GetActionsTitle and GetFindActionsInfo, which use it after this call has ended.
    pActionsShowingM = showing;
    return GotoContext(result.contextId, result.argument);
  }
  if (pWidgetManagerM) {
    pWidgetManagerM->MarkShownDirty(1);
    pWidgetManagerM->UpdateWidgets();
  }
}

void WatchLiveContext::RunStopRecordingDialog() {
  // An answer other than 1 keeps the recording. The banner is refreshed either way.
  if (AskStopRecording() == 1) {
    ShowBusy();
    StopRecording();
  }
  if (pBannerM) pBannerM->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, nullptr);
}

void WatchLiveContext::JumpToShowcase() {
  // Live TV comes back at the speed it had.
  if (PlaySpeed() != 0) {
    // Stopped for the detour. Any speed other than 0 is remembered as 1, which the next Enter
    // passes on; a picture already at 0 comes back at 0.
    ChangePlaySpeed(0);
    fResumeSpeedM = 1;
  }
  if (pReplayControlM) pReplayControlM->Show();
  if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  ShowPromoTransition();
  ExecutePromo(pGlimraWidgetM ? pGlimraWidgetM->GetShowcaseShowing() : DbNullObjId, nullptr);
}

ZelStatus WatchLiveContext::GetActionsTitle(ref<ZelString>* out) {
  *out = ActionsTitleFor(pActionsShowingM.get());
  return 0;
}

ZelStatus WatchLiveContext::GetFindActionsInfo(ref<ZelCore>* out) {
  WatchActionsOrigin origin;
  origin.fFromOffer = fFromOfferM;
  // The offer is passed on only when the viewer came through it; an offer merely held by the
  // message box does not count.
  origin.offer = fFromOfferM && pMessageControlM ? pMessageControlM->GetOffer() : nullptr;
  origin.fRecordedFromDialog = fRecordedFromDialogM;
  return ActionsInfoFor(pActionsShowingM.get(), origin, out);
}

void WatchLiveContext::PostScreenEvent(const EvtEvent& event) { PostUsageEvent(event); }

DbShowing* WatchLiveContext::PurchasedShowing() {
  return pMessageControlM ? dynamic_cast<DbShowing*>(pMessageControlM->GetPurchasedShowing()) : nullptr;
}

int32_t WatchLiveContext::PlaySpeed() { return pVideoSessionM ? pVideoSessionM->QueryPlaySpeed() : 0; }

void WatchLiveContext::ChangePlaySpeed(int32_t speed) {
  if (pVideoSessionM) pVideoSessionM->ChangePlaySpeed(speed);
}

// Handles tasks the widgets post to this screen. A half-typed channel number is dropped first
// whatever the task, so it cannot tune later under a dialog or another screen.
void WatchLiveContext::DoWidgetTask(int32_t task) {
  if (pBannerM) pBannerM->EndChannelEntry();
  WatchVideoBaseContext::DoWidgetTask(task);
  if (task == BANNER_RECORD_TASK) RecordCurrentProgram();
  if (task == GLIMRA_RECORD_TASK && pGlimraWidgetM)
    RunRecordDialogFor(pGlimraWidgetM->GetChannel(), pGlimraWidgetM->GetShowingToRecord(), kRecordActionsTag, 0, 1);
  if (task == GLIMRA_JUMP_TO_SHOWCASE_TASK) JumpToShowcase();
  if (task == OSD_GOTO_PPV_TASK) {
    pActionsShowingM = PurchasedShowing();
    // The usage event needs a showing and is skipped without one; the screen change below happens
    // in either case.
    if (pActionsShowingM) PostScreenEvent(MakePpvEvent(Pool(), kPpvOfferSelected, pActionsShowingM.get()));
    // Set before the screen change, because GetFindActionsInfo reads it to name the offer as the
    // origin. ChannelSettled and the next Enter clear it.
    fFromOfferM = 1;
    GotoContext(kActionsContext, kActionsFromOffer);
  }
  if (task == BANNER_TUNER_TOGGLE_TASK) {
    SwitchTuner(1);
    if (pBannerM) pBannerM->SetTimer(kBannerTimerIconWell);
  }
  // A hidden banner is left as it is; forcing a display would bring it up because a lock changed.
  if (task == OSD_LOCKS_CHANGED_TASK && pBannerM && pBannerM->GetShown()) {
    pBannerM->RebuildIconWell();
    pBannerM->ForceDisplay();
  }
}

// The one way in for surfing, typed numbers, the previous channel and the entry channel. It only
// makes the request: the session's later events report the outcome, and ChannelSettled ends the
// pending state set here.
void WatchLiveContext::ChangeChannel(DbChannelListItem* channel) {
  if (pBannerM) pBannerM->ResetIconWell();
  RequestChannel(channel);
  pSurfChannelM = channel;
  fChannelChangePendingM = 1;
}

void WatchLiveContext::ShowVideoFirstTime() {
  // A second live-ready event in the same visit does nothing here. Enter clears the flag for the
  // next visit.
  if (fVideoStartedM) return;
  fVideoStartedM = 1;
  if (pVideoSessionM) pVideoSessionM->ShowVideo(1);
  if (pBannerM) pBannerM->ResetIconWell();
  // Keys pressed while there was no picture are thrown away instead of acting on a program the
  // viewer had not seen.
  if (pContextsM) pContextsM->FlushInputEvents();
}

// Ends a channel change, with or without a picture, and resets what belonged to the last channel:
// messages, offer, trick play and song title. channel may be null when the event names none; the
// session's tuned channel is then asked for.
void WatchLiveContext::ChannelSettled(DbChannelListItem* channel) {
  fChannelChangePendingM = 0;
  // The heartbeat counts this down and acts at 0: the first takes it to 1, the second to 0, and
  // the third shows the recording progress and sets it to -1, which means nothing is due.
  nReplayRefreshM = 2;
  // Only satellite channels can be music channels; the record key asks.
  fAudioOnlyChannelM = 0;
  if (HasSatelliteTuner()) {
    ref<DbChannelListItem> tuned = channel ? ref<DbChannelListItem>(channel) : TunedChannel();
    if (tuned) {
      const DbObjId id = tuned->GetChannelRef();
      fAudioOnlyChannelM = FAudioOnlyChannel(Pool(), &id);
    }
  }
  if (pSongTitleM && HasSatelliteTuner()) {
    pSongTitleM->Clear();
    pSongTitleM->SetActive(1);
  }
  if (pMessageControlM) pMessageControlM->DismissMessage(kOsdMsgAny);
  // The recording's progress may have taken trick play away on the last channel.
  if (pReplayControlM) {
    pReplayControlM->SetTrickPlayEnabled(fAudioOnlyChannelM ? 0 : 1);
    if (fAudioOnlyChannelM) {
      ref<ZelString> text = RmGetString(kAudioOnlyNoTrickPlay);
      if (text) pReplayControlM->SetNotAvailableText(text->Utf8());
    }
  }
  // The offer and the two origin flags below describe the last channel's program, and would label
  // the wrong showing on the actions screen.
  if (pMessageControlM) pMessageControlM->DropOffer();
  fRecordedFromDialogM = 0;
  fFromOfferM = 0;
}

// Carries a tune from request to picture. New program refreshes the banner, settled and
// tune-failed end the change, and change-ended follows a switch whose channel must be read back
// from the session. Live-ready starts the screen, and live-failed leads to the error screen.
void WatchLiveContext::HandleVideoSessionEvent(const EvtEvent& event) {
  if (static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != SessionId()) return;
  int32_t status = static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordStatus));
  const int32_t subCode = event.SubCode();
  // These events name their channel: the one the picture is about to
  // show, which the output only knows once its picture comes from the new
  // tune (the first tune after a start has no picture before it).
  ref<DbChannelListItem> named;
  if (subCode == kSessionNewProgram || subCode == kSessionSettled || subCode == kSessionTuneFailed ||
      subCode == kSessionLiveReady)
    named = EventChannel(event);
  switch (subCode) {
    case kSessionNewProgram: {
      // A viewer well behind live is still watching the older program, so the new one is not
      // announced.
      if (!FNearLive()) break;
      ref<DbChannelListItem> tuned = named ? named : TunedChannel();
      StartBannerQuery(tuned.get());
      // After an entry from the guide the query is still started, but the banner is not shown and
      // the tags and messages stay as they are.
      if (idFromContextM == kGuideContext) break;
      if (pBannerM) pBannerM->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 0, tuned.get());
      ResetTags();
      if (pMessageControlM) pMessageControlM->DismissMessage(kOsdMsgAny);
      if (pLostSignalM) pLostSignalM->Hide();
      if (pGlimraWidgetM) pGlimraWidgetM->Reset(0);
      if (pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
      break;
    }
    case kSessionSettled:
      ChannelSettled(named.get());
      if (pReplayControlM && cInputsM > 1) pReplayControlM->Show();
      break;
    case kSessionTuneFailed:
      // The change is over, if without a picture: the screen takes keys,
      // typed numbers and its heartbeat again.
      ChannelSettled(named.get());
      break;
    case kSessionChangeEnded: {
      ref<DbChannelListItem> tuned = TunedChannel();
      if (pBannerM) pBannerM->SetFromShowing(nullptr, nullptr, tuned.get(), DbThumbsRating());
      // This event's channel is not read from it, so null makes ChannelSettled ask the session.
      ChannelSettled(nullptr);
      StartBannerQuery(tuned.get());
      break;
    }
    case kSessionLiveReady:
      ShowVideoFirstTime();
      if (pEntryChannelM) {
        ref<DbChannelListItem> entry = pEntryChannelM;
        // Cleared before the request so that a later live-ready event does not tune to it again;
        // the local reference keeps the channel alive meanwhile.
        pEntryChannelM = nullptr;
        ChangeChannel(entry.get());
      } else {
        ChannelSettled(named.get());
        ref<DbChannelListItem> tuned = named ? named : TunedChannel();
        StartBannerQuery(tuned.get());
      }
      // When viewing simply goes on, the banner and the replay bar are not brought up.
      if (nEntryValueM != kEntryKeepViewing) {
        ref<DbChannelListItem> tuned = named ? named : TunedChannel();
        if (pBannerM) pBannerM->ShowProgramInfo(nullptr, DbThumbsRating(), 0, 1, tuned.get());
        if (pReplayControlM) pReplayControlM->Show();
      }
      break;
    case kSessionLiveFailed:
      ZelLog(0, 4, "ContextMgr", "WARNING: WatchLiveContext::Enter: error '%s' from SetupWatchLive()!",
             ZelErrorName(status));
      ShowLiveFailed(status);
      break;
    default:
      break;
  }
}

void WatchLiveContext::ShowLiveFailed(ZelStatus status) {
  if (!pContextsM) return;
  // The error screen, whose SELECT and menu keys lead to the main menu: a
  // screen with no picture ignores every key.
  ref<ZelString> detail = status ? new (Pool()) ZelString(ZelErrorName(status)) : nullptr;
  // The texts are temporary references that last to the end of this statement.
  pContextsM->SetErrorMessage(RmGetString(kLiveFailedTitle).get(), RmGetString(kLiveFailedText).get(), detail.get(),
                              kContextMainMenu);
  pContextsM->GotoContext(kContextError, 0, nullptr);
}

// Sub-code 0 is a lost signal and 1 a lock. The state is recorded even when the viewer is behind
// live; just the display depends on that, and the heartbeat brings the message up once the viewer
// is near live again.
void WatchLiveContext::OnSignal(const EvtEvent& event) {
  int32_t input = event.Byte(4);
  int32_t subCode = event.SubCode();
  // The index comes from the event: one outside the inputs is no input.
  if (input >= static_cast<int32_t>(signalStatesM.size()) || subCode > 1) return;
  const int32_t nearLive = FNearLive();
  // A lost signal only matters while the viewer watches live.
  if (!nearLive && pLostSignalM) pLostSignalM->Hide();
  // Taken before the new state is stored, so the end of the last loss can be told. With two inputs
  // lost, the first lock still leaves one and nothing ends; the second lock finds none left and
  // ends the session's modal state.
  const int32_t lostBefore = FAnyInputLost();
  ZelLog(0, 5, "ContextMgr", subCode == 0 ? "WATCHTV::LOST (mode %s)" : "WATCHTV::LOCK (mode %s)",
         WatchModeName(GetWatchMode()));
  signalStatesM[input] = subCode;
  if (subCode == 0) {
    if (nearLive) {
      if (pLostSignalM) pLostSignalM->Show();
      RefreshSignalMessage();
    }
    return;
  }
  if (pLostSignalM) pLostSignalM->Hide();
  if (pMessageControlM) pMessageControlM->DismissMessage(kOsdMsgNoSignal);
  // The lock has just taken the notice down; if another input is still lost this brings it back.
  if (nearLive) RefreshSignalMessage();
  if (lostBefore && !FAnyInputLost()) EndInputModal();
}

int32_t WatchLiveContext::FAnyInputLost() const {
  for (int32_t state : signalStatesM)
    if (state != 1) return 1;
  return 0;
}

// Without a satellite tuner the lost-signal control appears at once. With one, only a count is
// started, and OnHeartbeat shows the message when it runs out.
void WatchLiveContext::RefreshSignalMessage() {
  if (!FAnyInputLost()) return;
  if (!HasSatelliteTuner()) {
    if (pLostSignalM) pLostSignalM->Show();
  } else if (pMessageControlM) {
    pMessageControlM->SetCountDown(kNoSignalHeartbeats);
  }
}

void WatchLiveContext::OnDialogOpening() {
  WatchVideoBaseContext::OnDialogOpening();
  if (pMessageControlM) pMessageControlM->DismissMessage(kOsdMsgAny);
}

void WatchLiveContext::OnDialogClosed() {
  WatchVideoBaseContext::OnDialogClosed();
  // Opening the dialog dismissed the messages. The signal notice is asked for again here, and the
  // recording progress returns on the second heartbeat from now.
  RefreshSignalMessage();
  nReplayRefreshM = 1;
}

// Does nothing, the base's part included, until the picture has started, while a change is
// pending, or while the session has no output. Typed numbers and the signal count wait with it.
void WatchLiveContext::OnHeartbeat() {
  if (!fVideoStartedM || fChannelChangePendingM || (pVideoSessionM && !pVideoSessionM->HasOutput())) return;
  if (ConflictHandlerHeartbeat() && pWidgetManagerM) pWidgetManagerM->UpdateWidgets();
  if (nReplayRefreshM == 0) {
    if (pMessageControlM) {
      pMessageControlM->ShowRecordingProgress(PlayingRecording());
      // No winding through a recording while its progress is up.
      if (pReplayControlM && pMessageControlM->GetCurrentMessage() == kOsdMsgRecordingProgress &&
          pMessageControlM->GetWantShown())
        pReplayControlM->SetTrickPlayEnabled(0);
    }
    nReplayRefreshM = -1;
  } else if (nReplayRefreshM > 0) {
    nReplayRefreshM--;
  }
  // The count starts at 0, so the first heartbeat that gets here refreshes the notice, then each
  // tenth after it.
  if (nHeartbeatCountM % kSignalRefreshEvery == 0) {
    if (FNearLive()) RefreshSignalMessage();
    else if (pLostSignalM) pLostSignalM->Hide();
  }
  nHeartbeatCountM++;
  CheckTypedNumber();
  // The count is taken down only on satellite units. The states are read again when it runs out,
  // so a signal that came back meanwhile gives text 0 and no message.
  if (HasSatelliteTuner() && pMessageControlM && pMessageControlM->CountDown() == 0) {
    if (RmId text = ChooseNoSignalText(signalStatesM, DemoMode()); text != 0)
      pMessageControlM->ShowMessage(kOsdMsgNoSignal, kOsdSelectNone, text, nullptr);
  }
  WatchVideoBaseContext::OnHeartbeat();
  // The base's heartbeat above may have led to another screen; the widgets are ticked only while
  // this one is still current.
  if (FIsCurrent() && pWidgetManagerM) pWidgetManagerM->TickWidgets();
}

void WatchLiveContext::OnEvent73(const EvtEvent& event) {
  if (!conflictHandlerM) return;
  // A local reference keeps the handler alive through the call, even if handling the event makes
  // the screen let go of its own.
  ref<VideoConflictHandler> handler = conflictHandlerM;
  if (event.SubCode() != kPolicyQuestion) return handler->HandleVideoSessionEvent(event, nullptr, nullptr);
  if (handler->HandlePolicyEvent(event, 0, nullptr) == VideoConflictHandler::kPolicyPurchases)
    GotoContext(kPurchasesContext, 0);
}

void WatchLiveContext::OnIdle() {
  // A tune under way does not count as idling.
  if (fChannelChangePendingM || !fVideoStartedM) return;
  WatchVideoBaseContext::OnIdle();
}

void WatchLiveContext::GoBackWhereYouCameFrom() {
  GoBackTo(ChooseGoBackTarget(idFromContextM, SecondsSinceEntered()));
}

void WatchLiveContext::DumpState(ZelDumper* dumper) {
  WatchVideoBaseContext::DumpState(dumper);
  dumper->DumpBool("videoStarted", fVideoStartedM);
  dumper->DumpBool("channelChangePending", fChannelChangePendingM);
  dumper->DumpInt("fromContext", idFromContextM);
  dumper->DumpInt("inputs", cInputsM);
}

ref<BannerControl> WatchLiveContext::CreateBanner(VxOsdRegion* region) { return new (Pool()) BannerControl(region); }

ref<OsdMessageControl> WatchLiveContext::CreateMessageBox(VxOsdRegion* region, SvxSongTitleWidget* songTitle) {
  return CreateOsdMessageControl(Pool(), region, songTitle);
}

DbObjId WatchLiveContext::PlayingRecording() {
  DbObjId id = DbNullObjId;
  if (pVideoSessionM) pVideoSessionM->GetPlayingRecording(&id);
  return id;
}

void WatchLiveContext::EndInputModal() {
  if (pVideoSessionM) pVideoSessionM->EndModal();
}

int32_t WatchLiveContext::DemoMode() { return GetDemoMode(Pool(), 1); }

void WatchLiveContext::OpenSession() {
  // The session's events come back through the context manager's queue.
  pVideoSessionM = CreateWatchProxy(kSessionWatchLive, 0, pContextsM);
}

int32_t WatchLiveContext::CountInputs() {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return 0;
  // Held until the return, so the count is read under the lock.
  TvVideoLocker hold(guts);
  return guts->GetInputCount();
}

int32_t WatchLiveContext::FNearLive() { return pVideoSessionM ? pVideoSessionM->FIsNearLive(kNearLiveMs) : 0; }

ref<DbChannelListItem> WatchLiveContext::TunedChannel() {
  return pVideoSessionM ? pVideoSessionM->GetTunedChannel() : nullptr;
}

// Reads the channel out of an event, either as a number with a source or as an object id; word 4
// is the number in one case and the id's second part in the other. Null means that none was named
// or found, and callers fall back to the tuned channel.
ref<DbChannelListItem> WatchLiveContext::EventChannel(const EvtEvent& event) {
  const int32_t byNumber = event.Byte(TvSessionEventLayout::kOffsetIsNumber);
  const DbObjId id{event.Word(3), static_cast<int32_t>(event.Word(4))};
  if (!byNumber && id.idFile == 0) return nullptr;
  // The source travels as a byte: 0xFF is "any source".
  const uint8_t source = event.Byte(TvSessionEventLayout::kOffsetSource);
  ref<DbChannelListItem> item;
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // The job may run more than once, so a result from an earlier attempt is dropped first.
    item = nullptr;
    ref<DbChannelList> list;
    if (ZelStatus s = DbGetChannelList(&list); s != kZelOk) return s;
    if (!list) return errDbNotFound;
    if (byNumber) {
      // A source byte of 0xFF becomes -1; for example, source 2 is passed as 2.
      item = list->GetBestChannelForNumber(event.Word(4), source == 0xFF ? -1 : source);
      return kZelOk;
    }
    return list->GetChannelById(id, &item);
  });
  if (status != kZelOk) {
    ZelLog(0, 4, "ContextMgr",
           "WARNING: WatchLiveContext::HandleVideoSessionEventerror '%s' when getting channel out of event",
           ZelErrorName(status));
    return nullptr;
  }
  return item;
}

ref<DbChannelListItem> WatchLiveContext::NeighbourChannel(DbChannelListItem* base, int32_t up) {
  ref<DbChannelListItem> next;
  if (up) GetNextChannel(&next, Pool(), base, kSurfChannelSet | kSurfWrap);
  else GetPrevChannel(&next, Pool(), base, kSurfChannelSet | kSurfWrap);
  return next;
}

void WatchLiveContext::RequestChannel(DbChannelListItem* channel) {
  if (pVideoSessionM) pVideoSessionM->RequestChannelChange(channel);
}

// The -1 for a missing session reads as a failure in SwitchTuner, which then sounds the refusal.
int32_t WatchLiveContext::RotateInput() { return pVideoSessionM ? pVideoSessionM->RotateCurrentInput() : -1; }

void WatchLiveContext::GoBackTo(const GoBackTarget& target) {
  if (pContextsM) pContextsM->GotoContext(target.id, target.value, nullptr);
}

int64_t WatchLiveContext::SecondsSinceEntered() {
  UiTime now;
  now.Now();
  // The time since the last entry that was not a keep-viewing one, since Enter leaves tEnteredM
  // alone for those.
  return static_cast<int64_t>(now.GetSeconds()) - tEnteredM.GetSeconds();
}

int32_t WatchLiveContext::SessionId() { return pVideoSessionM ? pVideoSessionM->GetSessionId() : -1; }

int32_t WatchLiveContext::FSetupPhoneDone() { return FSetupCompleteBit2(1); }

int32_t WatchLiveContext::FShowsRecordingInProgress() {
  return pVideoSessionM && pVideoSessionM->FIsRecording() ? 1 : 0;
}

int32_t WatchLiveContext::FInputRecordable() { return pVideoSessionM ? pVideoSessionM->FInputRecordable() : 0; }

ZelStatus WatchLiveContext::ShowingOnNow(DbChannelListItem* channel, ref<DbShowing>* out) {
  ZelTime now;
  // Read once outside the job, so a repeated attempt looks for the same moment.
  now.SetNow();
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbStationDay> day;
    int32_t index = 0;
    return DbFindShowingAtTime(channel->GetStationRef(), now, &day, &index, out);
  });
}

int32_t WatchLiveContext::FScheduledToRecord(DbShowing* showing) {
  return FShowingScheduledToRecord(Pool(), showing->GetObjectRef()) ? 1 : 0;
}

int32_t WatchLiveContext::AskStopRecording() {
  DialogManager* dialogs = GetDialogManager();
  // With no dialog to ask through, the answer is to keep recording.
  if (!dialogs) return 0;
  dialogs->PrepareDialog(RmGetString(kStopTitle).get(), RmGetString(kStopText).get(), 2);
  dialogs->AddMenuItem(RmGetString(kStopKeep).get(), 0);
  dialogs->AddMenuItem(RmGetString(kStopStop).get(), 1);
  // A time-out keeps the recording.
  dialogs->SetDefaultResult(0);
  return dialogs->RunDialog(RmGetInteger(kStopTimeout), 1, 0, nullptr) == 1 ? 1 : 0;
}

void WatchLiveContext::StopRecording() {
  if (pVideoSessionM) pVideoSessionM->StopRecordingFromWatchLive();
}

void WatchLiveContext::ShowInfo(RmId title, RmId text) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  dialogs->ShowOKDialog(RmGetString(title).get(), RmGetString(text).get(), 1, 0);
}

void WatchLiveContext::ShowBusy() {
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
}

void WatchLiveContext::GetViewingReport(int32_t* kind, int32_t* showing, int32_t* duration) {
  *kind = 3, showing[0] = 0, showing[1] = 0, *duration = 0;
  // The defaults above are the answer when nothing is on. Otherwise the last field is the
  // showing's start in seconds plus how far the picture is into it.
  ref<DbShowing> current = CurrentShowing();
  if (!current) return;
  const DbObjId id = current->GetObjectRef();
  ZelTime start;
  current->GetStartTime(&start);
  *kind = 1;
  showing[0] = static_cast<int32_t>(id.idFile);
  showing[1] = id.idSubobject;
  // The report keeps the offset in 16 bits.
  *duration = static_cast<int32_t>(start.Value() / ZelTime::kNsPerSec) +
              static_cast<int16_t>(ShowingOffsetSeconds(current.get()));
}

void WatchLiveContext::OnEvent82(const EvtEvent& event) {
  ref<DbShowing> current = CurrentShowing();
  // Without a showing the position event is still posted, with offset 0.
  const int32_t offset = current ? ShowingOffsetSeconds(current.get()) : 0;
  PostScreenEvent(MakePositionEvent(offset, static_cast<int32_t>(event.Word(1))));
}

void WatchLiveContext::OnLiveTvKey() {
  // Live television is on already; a remote without GUIDE reaches the
  // guide through this key.
  if (FRemoteHasGuideKey()) return PlayBonk();
  OnGuideKey();
}

// Measured from the picture's time, so a delayed viewer gets his own place: a start of 20:00:00
// and a picture of 20:12:30 give 750, whatever the clock says.
int32_t WatchLiveContext::ShowingOffsetSeconds(DbShowing* showing) {
  ZelTime start;
  showing->GetStartTime(&start);
  return static_cast<int32_t>((PictureTime().Value() - start.Value()) / ZelTime::kNsPerSec);
}

ref<DbShowing> WatchLiveContext::CurrentShowing() {
  return pVideoSessionM ? pVideoSessionM->GetInputSource() : nullptr;
}

ZelTime WatchLiveContext::PictureTime() {
  ZelTime shown = pVideoSessionM ? pVideoSessionM->GetShowingTime() : ZelTime(0);
  // 0 stands for no picture time, from the session or for want of one, and the clock is used
  // instead.
  if (shown.Value() == 0) shown.SetNow();
  return shown;
}

void WatchLiveContext::ResetTags() {
  if (pVideoSessionM) pVideoSessionM->ResetTags();
}

int32_t WatchLiveContext::FRemoteHasGuideKey() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  // With no remote device to ask, the key is taken to exist, so the live television key sounds the
  // refusal instead of opening the guide.
  return ir ? ir->HasKey(TVKEY_GUIDE) : 1;
}

ZelStatus MakeWatchLiveContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) WatchLiveContext(row);
  return 0;
}

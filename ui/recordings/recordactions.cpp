// The record key's road from the viewer's answer to a scheduled recording,
// the source cancel confirmation, the cancels other screens share, and the
// activity events of what the viewer chose.
#include "ui/recordings/recordactions.h"

#include <string>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "events/evtevent.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/recicons.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/manualrecordingcontext.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/satelliteservices.h"
#include "ui/recordings/showingrecordings.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"

namespace {

// Takes a request to record from the viewer's question through ratings and conflict checks to the
// scheduler, and handles confirmed cancels. RunRecordDialog tests the preconditions and leaves the
// question to AskAndAct, which calls DoRecordShowing when the viewer agrees; that in turn ends in
// DoCreateExplicitSelection. Outcomes travel back through the output pointers, where a filled
// RecordDialogResult names the screen to open next. Once the scheduler or a recording has changed,
// an event is posted through the context manager. The cancel functions follow the same order:
// confirm, act, post the event, then inform the viewer.
constexpr RmId kRmRecordTitle = 0x200C9;
constexpr RmId kRmScheduledTitle = 0x200CA;
constexpr RmId kRmSessionTitle = 0x200CB;
constexpr RmId kRmRecordIt = 0x20041;
constexpr RmId kRmRecordItSessionNote = 0x20042;
constexpr RmId kRmKeepSchedule = 0x2009D;
constexpr RmId kRmOptions = 0x2009E;
constexpr RmId kRmDontRecord = 0x2009F;
constexpr RmId kRmFixedQuality = 0x120015;
constexpr RmId kRmCancelSourceTitle = 0x11005F;
constexpr RmId kRmCancelSourceText = 0x110060;
constexpr RmId kRmCancelSourceYes = 0x110061;
constexpr RmId kRmCancelSourceNo = 0x110062;
constexpr RmId kRmCancelledTitle = 0x110044;
constexpr RmId kRmPassCancelled = 0x110045;
constexpr RmId kRmManualCancelled = 0x110073;
constexpr RmId kRmPpvNote = 0x110092;
constexpr RmId kRmRecordingCancelled = 0x110046;

constexpr int32_t kSetupContext = 14;
constexpr int32_t kSetupArgument = 68;
constexpr int32_t kActionsContext = 12;
constexpr int32_t kPpvActionsContext = 107;
constexpr int32_t kCancelReasonScreen = 24;
constexpr int32_t kCancelReasonSource = 16;
constexpr int32_t kScheduledState = 6;

const UiResourceText kTexts[] = {
    {kRmRecordTitle, "Record this program?"},
    {kRmScheduledTitle, "This program is already scheduled to record."},
    {kRmSessionTitle, "Record the rest of this program?"},
    {kRmRecordIt, "Record it"},
    {kRmRecordItSessionNote, " (from now on)"},
    {kRmKeepSchedule, "Keep it scheduled"},
    {kRmOptions, "Recording options"},
    {kRmDontRecord, "Don't record"},
    {kRmFixedQuality, "100"},  // choice 0's, the best: the qualities descend
    {kRmCancelSourceTitle, "Cancel Season Pass"},
    {kRmCancelSourceText, "Cancel \"%s\"? The recordings it made stay."},
    {kRmCancelSourceYes, "Cancel it"},
    {kRmCancelSourceNo, "Don't cancel"},
    {kRmCancelledTitle, "Cancelled"},
    {kRmPassCancelled, "The Season Pass was cancelled."},
    {kRmManualCancelled, "The repeating recording was cancelled."},
    {kRmPpvNote, "\nPurchases already made are not refunded."},
    {kRmRecordingCancelled, "The recording was cancelled."},
};
// The row count comes from the array, so a new text needs only its row in the table.
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

ref<ZelString> Res(RmId id) { return RmGetString(id); }

int32_t DialogSeconds() { return RmGetInteger(kRmDialogTimeout); }

int32_t CurrentContextId() {
  ContextManager* contexts = GetContextManager();
  return contexts ? contexts->GetCurrentContextId() : 0;
}

void PostWord(uint32_t word0) {
  if (ContextManager* contexts = GetContextManager()) contexts->PostEvent(EvtEvent(word0));
}

// The record dialog's part once its checks passed: the scheduled or the
// record question and what its answer does.
void AskAndAct(ZelMempool* pool, TvVideoWatchProxy* proxy, DbShowing* showing, int32_t fPpv, int32_t fSessionRequest,
               int32_t fNoAssumePurchase, int32_t flags, ref<DbShowing>* showingOut, RecordDialogResult* result,
               int32_t* purchased) {
  // Returning here leaves the outputs as RunRecordDialog reset them: no showing and no next
  // screen.
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  // Where the options answer leads: context 107 for pay-per-view and 12 otherwise, both with
  // argument 12.
  const RecordDialogResult options{fPpv ? kPpvActionsContext : kActionsContext, kActionsContext};
  // A session request skips this branch, since it asks for the rest of a program whether or not
  // the showing is scheduled. In the branch *showingOut is set before the question, so the caller
  // gets the showing with either answer.
  if (!fSessionRequest && FShowingScheduledToRecord(pool, showing->GetObjectRef())) {
    *showingOut = showing;
    dialogs->PrepareShowingDialog(Res(kRmScheduledTitle).get(), showing, 2);
    dialogs->AddMenuItem(Res(kRmKeepSchedule).get(), 0);
    dialogs->AddMenuItem(Res(kRmOptions).get(), 1);
    dialogs->SetInitialSelection(0);
    dialogs->SetDefaultResult(0);
    if (dialogs->RunDialog(DialogSeconds(), 1, flags, nullptr) == 0) {
      RecordActions::LogRecordChoice(pool, showing, kRecordChoiceKeep);
    } else {
      RecordActions::LogRecordChoice(pool, showing, kRecordChoiceScheduledOptions);
      *result = options;
    }
    return;
  }
  // An unpurchased pay-per-view showing gets no record question: the caller is sent to context 107
  // instead. *purchased is written only on this path, so for other showings it keeps the caller's
  // value.
  if (fPpv) {
    if (!FAssumePpvPurchased(proxy, showing, fNoAssumePurchase)) {
      *purchased = 0;
      *result = {kPpvActionsContext, kActionsContext};
      return;
    }
    *purchased = 1;
  }
  // Decides two things for a session request: without a satellite tuner the choice carries the
  // "from now on" note and the recording uses the fixed quality; with one, neither applies.
  const int32_t satellite = HasSatelliteTuner();
  dialogs->PrepareShowingDialog(Res(fSessionRequest ? kRmSessionTitle : kRmRecordTitle).get(), showing, 3);
  std::string recordIt = UiRes(kRmRecordIt);
  if (fSessionRequest && !satellite) recordIt += UiRes(kRmRecordItSessionNote);
  ref<ZelString> first;
  UiOut(&first, pool, recordIt);
  dialogs->AddMenuItem(first.get(), 0);
  dialogs->AddMenuItem(Res(kRmOptions).get(), 1);
  dialogs->AddMenuItem(Res(kRmDontRecord).get(), 2);
  dialogs->SetInitialSelection(0);
  // The highlight starts on recording but the default result is 2, so recording needs an actual
  // choice.
  dialogs->SetDefaultResult(2);
  int32_t answer = 2;
  {
    // The inner block ends this measurement when the dialog closes, which keeps the scheduling
    // work out of it.
    ZelPerfScope perf(0x50013);
    answer = dialogs->RunDialog(DialogSeconds(), 1, flags, nullptr);
  }
  if (answer == 0) {
    // The answer is logged before the attempt, so it is recorded even if a lock or a conflict then
    // stops the recording. In that case *showingOut is null.
    RecordActions::LogRecordChoice(pool, showing, kRecordChoiceRecord);
    *showingOut = RecordActions::DoRecordShowing(pool, showing, fSessionRequest && !satellite);
  } else if (answer == 1) {
    RecordActions::LogRecordChoice(pool, showing, kRecordChoiceOptions);
    *result = options;
  } else {
    RecordActions::LogRecordChoice(pool, showing, kRecordChoiceDontRecord);
  }
}

}  // namespace

// Tests run from the cheapest reason to stop to the dialog itself: bad arguments, unfinished setup
// on a satellite box, then an audio-only channel. *paused and *purchased are not reset here, so
// the caller must give them their starting values.
void RunRecordDialog(ZelMempool* pool, TvVideoWatchProxy* proxy, DbChannelListItem* channel, DbShowing* showing,
                     int32_t fPause, int32_t fSessionRequest, int32_t fNoAssumePurchase, ref<DbShowing>* showingOut,
                     RecordDialogResult* result, int32_t* purchased, int32_t* paused, int32_t nSound) {
  ZelPerfScope perf(0x50012);
  int32_t oldSpeed = 0;
  bool pausedHere = false;
  // A speed of 0 means the picture is already paused. It is then left alone, and the end of the
  // function does not start it playing.
  if (proxy && fPause && (oldSpeed = proxy->QueryPlaySpeed()) != 0) {
    proxy->ChangePlaySpeed(0);
    *paused = 1;
    pausedHere = true;
  }
  *showingOut = nullptr;
  *result = RecordDialogResult{};
  if (!channel || !showing) {
    ZelLog(0, 3, "RecordActions", "RunRecordDialog: Bad arguments!");
  } else if (HasSatelliteTuner() && !FSetupCompleteBit2(1)) {
    // The question is not asked at all here: the result sends the caller to context 14 with
    // argument 68.
    ZelLog(0, 6, "RecordActions", "RunRecordDialog: Entering phone setup mode");
    *result = {kSetupContext, kSetupArgument};
  } else {
    const int32_t fPpv = IsPayPerViewShowing(pool, showing);
    if (FAudioOnlyChannel(pool, channel)) {
      ShowAudioOnlyDialog();
    } else {
      // Cancels are cleared in both cases; nSound decides only whether the dialog is silent.
      const int32_t flags = nSound ? DialogManager::kClearCancels : DialogManager::kClearCancels | DialogManager::kNoSound;
      AskAndAct(pool, proxy, showing, fPpv, fSessionRequest, fNoAssumePurchase, flags, showingOut, result, purchased);
    }
  }
  // Whoever is shown next takes the paused picture over; else it plays on.
  if (pausedHere && result->contextId == 0 && result->argument == 0) {
    proxy->ChangePlaySpeed(oldSpeed);
    *paused = 0;
  }
}

// Returns the showing only once the scheduler has accepted it. Null covers a lock that was not
// lifted, a conflict the viewer did not accept and a scheduler error, so callers cannot tell these
// apart.
ref<DbShowing> RecordActions::DoRecordShowing(ZelMempool* pool, DbShowing* showing, int32_t fFixedQuality) {
  ZelPerfScope perf(0x80002);
  ContextManager* contexts = GetContextManager();
  if (contexts) contexts->ShowBusyIndicator(-1, -1);
  ref<RatingsLimits> lock;
  // The limits dialog runs only for a locked showing, and any answer other than 1 ends the request
  // before it is logged.
  if (FShowingLocked(pool, showing, 0, 0, 0, &lock) && RunLimitsDialog(pool, 4, lock.get()) != 1) return nullptr;
  // Logged before the conflict check, so a request the viewer then gives up leaves this event
  // without the one from DoCreateExplicitSelection.
  LogShowingAction(pool, kShowingActionRequested, CurrentContextId(), showing);
  TvExplicitSelectionInfo request(pool);
  request.pShowingM = showing;
  // The fixed quality is the resource value 100; otherwise the viewer's recording quality setting
  // is used.
  request.nQualityM = fFixedQuality ? RmGetInteger(kRmFixedQuality) : GetRecordQuality();
  ZelTime start;
  showing->GetStartTime(&start);
  // The keep time counts from the start of the showing, not from now: with a keep time of two
  // days, a showing that starts on Monday at 20:00 expires on Wednesday at 20:00.
  request.tExpireM = ZelTime(start.Value() + TvDefaultKeepTime().Value());
  const int32_t answer = ConflictManager::DoRecordShowing(pool, &request, 0, 0);
  // Both answers mean go on: either the viewer accepted the conflicts or there was nothing to ask.
  if (answer != ConflictManager::kAccept && answer != ConflictManager::kNothingToConfirm) return nullptr;
  if (contexts) contexts->ShowBusyIndicator(-1, -1);
  const ZelStatus s = DoCreateExplicitSelection(pool, &request);
  if (s != kZelOk) {
    ref<ZelString> text;
    ZelString::Format(&text, pool, "RecordActions DoRecordShowing: DoCreateExplicitSelection returned err %s.",
                      ZelErrorName(s));
    InternalErrorFromScheduler(pool, text->Utf8());
    return nullptr;
  }
  return showing;
}

ZelStatus RecordActions::DoCreateExplicitSelection(ZelMempool* pool, TvExplicitSelectionInfo* request) {
  ZelPerfScope perf(0x80003);
  // Logged ahead of the scheduler call, so the event marks the attempt and not its success.
  LogShowingAction(pool, kShowingActionCreated, CurrentContextId(), request->pShowingM.get());
  ref<TvScheduler> scheduler = TvScheduler::Get();
  // A missing scheduler becomes an ordinary error status, so it is reported and returned in the
  // same way as a refusal.
  const ZelStatus s =
      scheduler ? TvSchedulerProposals::CreateExplicit(scheduler.get(), request, nullptr) : errTvSchedMissing;
  if (s != kZelOk) {
    ref<ZelString> text;
    ZelString::Format(&text, pool, "RecordActions::DoCreateExplicitSelection: CreateExplicitSelection returned err %s.",
                      ZelErrorName(s));
    InternalErrorFromScheduler(pool, text->Utf8());
    return s;
  }
  // Sent only after success, so a failed request does not announce a schedule change.
  SendUiEvent(EvtEvent(kScheduleChangedEventWord));
  return kZelOk;
}

// Answers 1 only for an explicit yes. A missing dialog manager, a null source or a title that
// cannot be read gives 0, so callers treat failure as a refusal and cancel nothing.
int32_t RecordActions::ConfirmCancelSource(ZelMempool* pool, TvProgramSource* source, int32_t restore) {
  DialogManager* dialogs = GetDialogManager();
  ref<ZelString> title;
  if (!dialogs || !source ||
      DbRetryJob(pool, [&]() { return GetDisplayTitleNoRetry(pool, source, &title); }) != kZelOk)
    return 0;
  ref<ZelString> text;
  // The title fills the "%s": for "News" the text begins Cancel "News"?
  UiOut(&text, pool, UiFormatRes(kRmCancelSourceText, {UiText(title.get())}));
  dialogs->PrepareDialog(Res(kRmCancelSourceTitle).get(), text.get(), 2);
  dialogs->AddMenuItem(Res(kRmCancelSourceYes).get(), 0);
  dialogs->AddMenuItem(Res(kRmCancelSourceNo).get(), 1);
  // The default result is the refusal, so a dialog that falls back on it keeps the Season Pass.
  dialogs->SetDefaultResult(1);
  return dialogs->RunDialog(DialogSeconds(), restore, 0, nullptr) == 0 ? 1 : 0;
}

void RecordActions::LogRecordChoice(ZelMempool* pool, DbShowing* showing, int32_t choice) {
  const uint64_t program = GetShowingProgramId(pool, showing);
  EvtEvent event(kRecordChoiceEventWord);
  event.SetByte(4, static_cast<uint8_t>(choice));
  // The 64-bit program id is split over two words, high half first: 0x0000000100000002 gives 1 in
  // word 3 and 2 in word 4. A reader must join them in that order.
  event.SetWord(3, static_cast<uint32_t>(program >> 32));
  event.SetWord(4, static_cast<uint32_t>(program));
  SendUiEvent(event);
}

// A null showing is ignored, so callers need no test. The program id uses words 5 and 6 here, not
// 3 and 4 as in LogRecordChoice, because those hold other data.
void RecordActions::LogShowingAction(ZelMempool* pool, int32_t action, int32_t contextId, DbShowing* showing) {
  if (!showing) return;
  ZelTime start;
  showing->GetStartTime(&start);
  const uint64_t program = GetShowingProgramId(pool, showing);
  EvtEvent event(kShowingActionEventWord);
  event.SetByte(4, static_cast<uint8_t>(action));
  // Only the low 8 bits of the context id are kept: 107 fits, while 300 would be recorded as 44.
  event.SetByte(5, static_cast<uint8_t>(contextId));
  event.SetWord(2, showing->GetStation().idFile);
  // The start is converted to local time and cut from nanoseconds to whole seconds, so that it
  // fits a 32-bit word. Anything comparing it with GMT times has to allow for the offset.
  event.SetWord(3, static_cast<uint32_t>(TvToLocal(start).Value() / ZelTime::kNsPerSec));
  event.SetWord(5, static_cast<uint32_t>(program >> 32));
  event.SetWord(6, static_cast<uint32_t>(program));
  SendUiEvent(event);
}

void RecordActions::SendUiEvent(const EvtEvent& event) {
  if (ContextManager* contexts = GetContextManager()) contexts->PostEvent(event);
}

// Answers 1 only when the viewer confirmed and the recording was in a state that can be cancelled.
// The screen may be null; the pool then comes from info.
int32_t CancelRecordingWithConfirm(BaseContext* screen, FindActionsInfo* info) {
  if (!info || !info->pRecordingM) return 0;
  ZelMempool* pool = screen ? screen->Pool() : info->Pool();
  if (!ContextUtil::ConfirmCancelRecording(pool, info->pRecordingM.get(), 1)) return 0;
  // The id is copied out first, so the steps below do not depend on the recording object while it
  // is being stopped or deleted.
  const DbObjId recording = info->pRecordingM->GetObjectRef();
  // A running recording is stopped, and one still waiting to start is deleted from the schedule.
  // In any other state there is nothing to cancel, so the call refuses with a sound and posts no
  // event.
  if (info->FRecordingNow()) {
    if (ref<TvVideoManager> video = GetVideoManager()) video->StopRecordingById(recording);
  } else if (info->pRecordingM->GetState() == kScheduledState) {
    TvDbUtil::DeleteRecording(pool, recording, kCancelReasonScreen, GetContextManager(), "Cancelled by user");
  } else {
    Bonk();
    return 0;
  }
  PostWord(kScheduleChangedEventWord);
  // The viewer confirmed: only a satellite purchase needs a word after.
  if (HasSatelliteTuner() && info->FIsPayPerView()) {
    if (DialogManager* dialogs = GetDialogManager()) {
      ref<ZelString> text;
      UiOut(&text, pool, UiRes(kRmRecordingCancelled) + UiRes(kRmPpvNote));
      dialogs->ShowOKDialog(Res(kRmCancelledTitle).get(), text.get(), 1, 0);
    }
  }
  return 1;
}

int32_t CancelEpisodiaWithConfirm(BaseContext* screen, TvProgramSource* source) {
  if (!source) return 0;
  ZelMempool* pool = screen ? screen->Pool() : source->Pool();
  ZelPerfScope perf(0x5003F);
  // The 1 is the restore argument that ConfirmCancelSource passes on to the dialog.
  if (!RecordActions::ConfirmCancelSource(pool, source, 1)) return 0;
  ContextManager* contexts = GetContextManager();
  if (contexts) contexts->ShowBusyIndicator(-1, -1);
  ref<FindActionsInfo> info;
  // Read before the cancel, while the source is still in place. The status is ignored because the
  // result only chooses the wording: if the lookup leaves info null, the message speaks of a
  // Season Pass.
  DbRetryJob(pool, [&]() { return FindActionsInfo::CreateForProgramSource(pool, source, &info); });
  const bool manual = info && info->pManualSourceM;
  ref<TvScheduler> scheduler = TvScheduler::Get();
  const ZelStatus s = scheduler ? scheduler->CancelSourceRetried(source, kCancelReasonSource, "FindActions")
                                : errTvSchedMissing;
  // A missing scheduler or a failed cancel ends here, so no event is posted and the viewer is not
  // told that the source was cancelled.
  if (s != kZelOk) return 0;
  PostWord(kSourceCancelledEventWord);
  // As with a single recording, the closing dialog appears only with a satellite tuner. Here the
  // note on purchases is added without checking for pay-per-view.
  if (HasSatelliteTuner()) {
    if (DialogManager* dialogs = GetDialogManager()) {
      ref<ZelString> text;
      UiOut(&text, pool, UiRes(manual ? kRmManualCancelled : kRmPassCancelled) + UiRes(kRmPpvNote));
      dialogs->ShowOKDialog(Res(kRmCancelledTitle).get(), text.get(), 1, 0);
    }
  }
  return 1;
}

// The answers to the video manager's questions, by conflict code and kind of
// screen, and the dialog each kind of screen shows for them.
#include "ui/recordings/videoconflicthandler.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "events/evtpipe.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/recordings/recordingtexts.h"
#include "video/videomanager.h"

namespace {

constexpr RmId kRmRecordingFallback = 0x20099;
// Stands for a program that could not be read from the database, unlike the fallback ids handed to
// GetSessionShowingTitle, which stand for a program that was read but gave no title.
constexpr RmId kRmProgramFetchFailed = 0x2009A;
constexpr RmId kRmActionsNoTitle = 0x20124;
constexpr RmId kRmEmptyTitle = 0x110043;
constexpr RmId kRmLive = 0x300019;
constexpr RmId kRmRecorded = 0x30001B;
constexpr int32_t kTunerBehaviorOther = 4;

// A row's %s marks are filled in order from the list a dialog passes to UiFormatRes, so changing a
// text's marks means changing that call too. For instance 0x300014 takes five: other channel,
// other title, time, title and channel.
const UiResourceText kTexts[] = {
    {0x2009A, "Unknown program"},
    {0x20124, "this program"},
    {0x11002C, "Cancel"},
    {0x100246, "Setting up the box needs the tuner that is recording %s."},
    {0x100247, "Keep the recording"},
    {0x100248, "Stop the recording and go on"},
    {0x300011, "Recording Soon"},
    {0x300012, "Recording Soon"},
    {0x300013, "At %s the box records %s on %s."},
    {0x300014, "You are watching %s (%s). At %s the box records %s on %s."},
    {0x300015, "At %s the box will change the channel to record %s on %s."},
    {0x300016, "You are watching %s (%s). At %s the box changes channel to record %s on %s."},
    {0x300017, "At %s the box needs this tuner for %s."},
    {0x300018, "%s on %s needs this tuner at %s for %s."},
    {0x30001A, "a recording"},
    {0x30001B, "recorded television"},
    {0x30001E, "Record at %s"},
    {0x30001F, "Record it"},
    {0x300020, "Keep watching, don't record"},
    {0x300021, "Keep watching this channel"},
    {0x300022, "Keep watching"},
    {0x300023, "Keep watching live"},
    {0x300024, "Keep watching the recording"},
    {0x300025, "Keep watching recorded television"},
    {0x300019, "live television"},
    {0x300027, "Recording and Purchase"},
    {0x300028, "%s needs the tuner that is in use."},
    {0x300029, "%s is recording on the tuner."},
    {0x30002A, "Purchase and record"},
    {0x30002B, "Stop the recording and purchase"},
    {0x30002C, "Don't purchase"},
    {0x30002D, "Tuner In Use"},
    {0x30002E, "The tuner is in use."},
    {0x30002F, "Use the tuner"},
    {0x300030, "Leave it"},
    {0x300031, "%s is recording."},
    {0x300032, "Stop the recording"},
    {0x300033, "Keep the recording"},
    {0x300034, "The tuner shows %s. %s"},
    {0x300035, "Change anyway"},
    {0x300036, "The recording will stop."},
    {0x300037, "Live television will stop."},
    {0x300038, "Recording In Progress"},
    {0x300039, "Tuner In Use"},
    {0x30003A, "Keep watching"},
    {0x30003B, "Let the box change the channel"},
    {0x30003C, "%s is recording on channel %s.%s"},
    {0x30003D, "The tuner shows %s on channel %s. %s"},
    {0x30003E, "Watching it will stop."},
    {0x30003F, "Live television will change."},
    {0x300040, "Signal Strength"},
    {0x300041, "The tuner is needed for another purpose."},
    {0x300042, "Give up the tuner"},
    {0x300043, "Keep the tuner"},
    {0x300044, "%s is recording on this tuner."},
    {0x300045, "Stop the recording"},
    {0x300046, "Keep the recording"},
    {0x300047, "Recording Soon"},
    {0x300048, "A recording needs this tuner soon."},
    {0x300049, "Let it record"},
    {0x30004A, "Keep the tuner"},
};
// The row count comes from the array's size, so a new row needs no other change. kTexts must stay
// defined above this object.
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

// Both ends count, so InRange(6, 3, 6) holds.
bool InRange(int32_t code, int32_t low, int32_t high) { return code >= low && code <= high; }
// Codes 1 and 3 to 6: the tuner is taken from what the viewer is using now.
bool IsTakeCode(int32_t code) { return code == 1 || InRange(code, 3, 6); }
// Codes 9, 10 and 12 to 17: a recording is about to need the tuner.
bool IsSoonCode(int32_t code) { return code == 9 || code == 10 || InRange(code, 12, 17); }
// Splits the take codes 3 to 6 for the texts: 3 and 4 speak of live television, which leaves 5 and
// 6 for recorded television.
bool IsLiveCode(int32_t code) { return code == 3 || code == 4; }

// The value is the row's own answer number and need not match its position: one purchase menu
// lists its rows as 2, 1, 0. Callers compare the dialog's result with these values.
struct Choice {
  std::string text;
  int32_t value;
};

// A menu dialog of the dialog manager; its default when none can run.
int32_t RunMenu(const std::string& title, const std::string& text, const std::vector<Choice>& choices,
                int32_t initial, int32_t defaultResult, int32_t seconds, int32_t flags) {
  DialogManager* dialogs = GetDialogManager();
  // The caller then goes on as if the viewer had let the time run out, so an answer can still be
  // sent without a dialog manager.
  if (!dialogs) return defaultResult;
  ZelMempool* pool = dialogs->Pool();
  ref<ZelString> t, d;
  UiOut(&t, pool, title);
  UiOut(&d, pool, text);
  // The count given here must match the AddMenuItem calls below. The strings are held by t and d
  // until the dialog has returned.
  dialogs->PrepareDialog(t.get(), d.get(), static_cast<int32_t>(choices.size()));
  for (const Choice& c : choices) {
    ref<ZelString> s;
    UiOut(&s, pool, c.text);
    dialogs->AddMenuItem(s.get(), c.value);
  }
  dialogs->SetInitialSelection(initial);
  dialogs->SetDefaultResult(defaultResult);
  return dialogs->RunDialog(seconds, 1, flags, nullptr);
}

// Lets the titles and texts be built even when there is no dialog manager; RunMenu then falls back
// to its default result.
ZelMempool* WorkPool() {
  DialogManager* dialogs = GetDialogManager();
  return dialogs ? dialogs->Pool() : ZelThread::CurrentPool();
}

}  // namespace

VxVideoConflictHandlerUtil::VxVideoConflictHandlerUtil(int32_t mode)
    : tHeldM(0), fHoldingM(0), eModeM(mode), cEventsM(0) {
  // Reads the clock directly because a virtual call made in a constructor does not reach a
  // subclass's ReadTimeBase. The value has no effect until Hold sets fHoldingM, and Hold takes a
  // fresh time.
  tHeldM = ZelReadTimeBase();
}

VxVideoConflictHandlerUtil::~VxVideoConflictHandlerUtil() {
  // Releases the showing before the purchase object. Left to the member destructors, the order
  // would be the reverse, since pPurchaseObjectM is declared last.
  pShowingM = nullptr;
  pPurchaseObjectM = nullptr;
}

void VxVideoConflictHandlerUtil::SendAnswer(const EvtEvent& answer) {
  ref<TvVideoManager> manager = GetVideoManager();
  // Without a video manager the answer is dropped silently. The local reference keeps the manager
  // alive until SendTo returns.
  if (manager) EvtPipeGraph::SendTo(manager->Control(), manager.get(), answer);
}

uint64_t VxVideoConflictHandlerUtil::ReadTimeBase() { return ZelReadTimeBase(); }

void VxVideoConflictHandlerUtil::Answer(const EvtEvent& event, bool accept) {
  EvtEvent answer(accept ? kAnswerAccept : kAnswerRefuse);
  // The session id is copied from the question so that the answer names the session it belongs to.
  // Answering a held question therefore needs the stored event, not just its code.
  answer.SetWord(1, event.Word(kWordSession));
  SendAnswer(answer);
}

void VxVideoConflictHandlerUtil::AnswerUnexpected(const EvtEvent& event) {
  // Accepts and logs. Callers return straight after this, so the question does not get a second
  // answer.
  Answer(event, true);
  ZelLog(0, 3, kLogTag, "VxVideoConflictHandlerUtil unexpected conflict code %d", event.SubCode());
}

VxVideoConflictHandlerUtil::Session VxVideoConflictHandlerUtil::UnpackSessionEvent(const EvtEvent& event) const {
  Session s;
  s.id = static_cast<int32_t>(event.Word(kWordSession));
  const uint32_t object = event.Word(kWordChannel);
  // Both channel references share the object word and differ in their index word. When that word
  // is 0, the index of the first is a channel number, as FetchSessionObjects and ChannelNumberText
  // treat it.
  s.channel = DbObjId{object, static_cast<int32_t>(event.Word(kWordChannelIndex))};
  s.second = DbObjId{object, static_cast<int32_t>(event.Word(kWordSecondIndex))};
  s.recording = event.Word(kWordRecording);
  // Takes two seconds off for each event counted since the last reset, as each one held restarts
  // the two-second wait. With 20 in the byte and three events counted, 14 seconds are left; with 5
  // in the byte the result would be -1 and becomes 0.
  const int32_t left = event.Byte(kByteSeconds) - 2 * cEventsM;
  s.seconds = left > 0 ? left : 0;
  s.priority = event.Byte(kBytePriority) != 0;
  return s;
}

// --- arrival and heartbeat ---

void VxVideoConflictHandlerUtil::Hold(const EvtEvent& event) {
  // The first question stays held while others arrive, except that one with priority 1 replaces a
  // held one with priority 0. Two questions of equal priority leave the earlier in place.
  if (!fHoldingM || (heldEventM.Byte(kBytePriority) == 0 && event.Byte(kBytePriority) == 1)) heldEventM = event;
  // Restarts the wait even when the new event was not kept, so a burst of questions leads to one
  // dialog two seconds after the last of them.
  tHeldM = ReadTimeBase();
  fHoldingM = 1;
}

void VxVideoConflictHandlerUtil::HandleVideoSessionEvent(const EvtEvent& event, VideoConflictPurchaseMenu* purchase,
                                                         DbShowing* showing) {
  // Counted before the code is looked at, because UnpackSessionEvent turns the count into lost
  // seconds. Branches that deal with the matter at once set it back to 0.
  cEventsM++;
  // A null argument leaves the earlier object in place, so a later event without one does not wipe
  // what ModeTwoDialog needs.
  if (purchase) pPurchaseObjectM = purchase;
  if (showing) pShowingM = showing;
  const int32_t code = event.SubCode();
  const bool watching = eModeM == kModeWatching;
  if (code > kMaxCode) return AnswerUnexpected(event);
  if (code == 11) {
    // Code 11 asks nothing: it gets no answer and starts the count afresh. A question already held
    // stays held.
    cEventsM = 0;
  } else if (code == 0) {
    if (!watching) Hold(event);
  } else if (IsTakeCode(code) || code == 7 || code == 8) {
    if (!watching) return Hold(event);
    // Reset before HandleNow, so its dialog gets the full number of seconds in the event: nothing
    // was spent waiting here. Clearing fHoldingM afterwards drops any older question, so the
    // heartbeat won't bring it up.
    cEventsM = 0;
    HandleNow(event);
    fHoldingM = 0;
  } else if (code == 2) {
    if (eModeM == kModeWatching || eModeM == kModeSignal) AnswerUnexpected(event);
    else Hold(event);
  } else if (IsSoonCode(code)) {
    if (eModeM != kModeActions) Hold(event);
  }
}

int32_t VxVideoConflictHandlerUtil::OnHeartbeat(int32_t* answered) {
  *answered = 0;
  if (!fHoldingM) return 0;
  // The clock counts time-base ticks, so the difference is turned into nanoseconds before the
  // comparison. A question held for exactly two seconds is handled.
  const int64_t ns = ZelTimeBaseInterval(ReadTimeBase() - tHeldM).Value();
  if (ns < int64_t{kHoldSeconds} * ZelTime::kNsPerSec) return 0;
  // The dialogs work on a copy, so a change to heldEventM while one is open cannot alter the
  // question being answered.
  const EvtEvent held = heldEventM;
  const int32_t code = held.SubCode();
  if (code == 0 || IsTakeCode(code)) {
    if (eModeM == kModeSignal) {
      *answered = ModeOneDialog(held);
    } else if (eModeM == kModeActions) {
      *answered = ModeTwoDialog(held, pShowingM.get());
      // Let go only after the dialog, which uses the raw showing pointer. The branch for code 2
      // keeps both objects, so they are still there for a following question.
      pShowingM = nullptr;
      pPurchaseObjectM = nullptr;
    } else if (eModeM == kModeSetup) {
      *answered = ModeThreeDialog(held);
    }
  } else if (code == 2) {
    if (eModeM == kModeActions) *answered = ModeTwoDialog(held, pShowingM.get());
    else if (eModeM == kModeSetup) *answered = ModeThreeDialog(held);
  } else if (IsSoonCode(code)) {
    if (eModeM == kModeWatching) *answered = WatchingDialog(held);
    else if (eModeM == kModeSignal) *answered = ModeOneDialog(held);
  }
  // The held question is used up here. The count must not be cleared any earlier, since the
  // dialogs read it through UnpackSessionEvent and would otherwise offer more seconds than are
  // left.
  fHoldingM = 0;
  cEventsM = 0;
  return 1;
}

void VxVideoConflictHandlerUtil::AnswerAtOnce(const EvtEvent& event) {
  const int32_t code = event.SubCode();
  // An unexpected code gets the acceptance alone: a refusal after it
  // would contradict the answer already sent.
  if (code == 7 || code == 8 || code > kMaxCode) return AnswerUnexpected(event);
  // Here code 2 and the soon codes are accepted in modes from kModeWatching to kModeSetup. This is
  // a range test, so it depends on the numeric order of the mode constants. Codes such as 0, 1 and
  // 3 to 6 fall through to the refusal.
  if (code == 2 || IsSoonCode(code)) return Answer(event, InRange(eModeM, kModeWatching, kModeSetup));
  Answer(event, false);
}

int32_t VxVideoConflictHandlerUtil::HandlePolicyEvent(const EvtEvent& event, int32_t, DbRecordingListItem*) {
  cEventsM = 0;
  // Neither the flag nor the entry affects the result: the question is refused at once, and
  // kPolicyGoOn is returned to the screen.
  Answer(event, false);
  return kPolicyGoOn;
}

ZelStatus MakeVideoConflictHandler(ref<VideoConflictHandler>* out, ZelMempool* pool, int32_t mode) {
  *out = new (pool) VxVideoConflictHandlerUtil(mode);
  // The mode given here is fixed for the handler's life; it selects both which questions are held
  // and which dialog explains them.
  return kZelOk;
}

// --- the dialogs ---

void VxVideoConflictHandlerUtil::HandleNow(const EvtEvent& event) {
  ZelMempool* pool = WorkPool();
  const Session s = UnpackSessionEvent(event);
  const int32_t code = event.SubCode();
  std::string title, text;
  if (code == 1) {
    title = UiRes(0x300038);
    // The empty third argument fills the text's last %s, so code 1 gives a single sentence. Codes
    // 3 to 6 put a second sentence there that says what happens to the viewing.
    text = UiFormatRes(0x30003C, {RecordingTitle(pool, s.recording, kRmRecordingFallback), ChannelNumberText(pool, s), ""});
  } else if (InRange(code, 3, 6)) {
    title = UiRes(0x300039);
    text = UiFormatRes(0x30003D, {UiRes(IsLiveCode(code) ? kRmLive : kRmRecorded), ChannelNumberText(pool, s),
                                  UiRes(IsLiveCode(code) ? 0x30003F : 0x30003E)});
  }
  // Unanswered, the recording keeps its tuner: the video manager's own
  // default, so whichever of the two time-outs comes first, the answer is
  // the same.
  const int32_t result =
      RunMenu(title, text, {{UiRes(0x30003A), 0}, {UiRes(0x30003B), 1}}, 0, 0, s.seconds, DialogManager::kClearCancels);
  // Value 0 keeps watching and refuses; value 1 lets the box change the channel and accepts.
  Answer(event, result != 0);
}

int32_t VxVideoConflictHandlerUtil::ModeOneDialog(const EvtEvent& event) {
  const Session s = UnpackSessionEvent(event);
  const int32_t code = event.SubCode();
  std::string title, text;
  std::vector<Choice> choices;
  // acceptOn is the choice value that means yes, and it differs by code. For code 0 value 0 gives
  // the tuner up, while for the take codes value 0 keeps the recording and 1 accepts.
  int32_t defaultResult = 0, acceptOn = 0;
  if (code == 0) {
    title = UiRes(0x300040);
    text = UiRes(0x300041);
    choices = {{UiRes(0x300042), 0}, {UiRes(0x300043), 1}};
    defaultResult = 1;
  } else if (IsTakeCode(code)) {
    title = UiRes(0x300038);
    text = UiFormatRes(0x300044, {RecordingTitle(WorkPool(), s.recording, kRmRecordingFallback)});
    choices = {{UiRes(0x300046), 0}, {UiRes(0x300045), 1}};
    acceptOn = 1;
  } else if (code == 9 || code == 10 || InRange(code, 12, 15)) {
    title = UiRes(0x300047);
    text = UiRes(0x300048);
    // Both defaults stay 0 here, so an unanswered dialog accepts and the recording goes ahead. For
    // code 0 and the take codes, no answer means a refusal.
    choices = {{UiRes(0x300049), 0}, {UiRes(0x30004A), 1}};
  } else {
    Answer(event, false);
    return 0;
  }
  const bool early = code <= 6;
  // With 10 in the seconds byte and one event counted, 8 seconds are left and the dialog is shown.
  // With two counted, 6 are left and the default is answered unseen: code 9 is accepted, code 1
  // refused.
  const bool shown = s.seconds >= kMinDialogSeconds;
  const int32_t result = shown ? RunMenu(title, text, choices, 0, defaultResult, s.seconds,
                                         early ? DialogManager::kInfoDialog : 0)
                               : defaultResult;
  Answer(event, result == acceptOn);
  // Tells the screen whether a dialog for codes 0 to 6 was really shown, not what the viewer
  // chose.
  return early && shown ? 1 : 0;
}

int32_t VxVideoConflictHandlerUtil::ModeTwoDialog(const EvtEvent& event, DbShowing* showing) {
  if (!showing || !pPurchaseObjectM) return 0;
  ZelMempool* pool = WorkPool();
  const Session s = UnpackSessionEvent(event);
  const int32_t code = event.SubCode();
  std::string programTitle;
  // The title is assigned, not appended, so running the job again gives the same text. A failed
  // job leaves it empty, and the general wording below takes its place.
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbProgram> program;
    ZelStatus st = showing->GetProgramObject(&program);
    if (st) return st;
    ref<ZelString> t;
    ShowingTitleToString(&t, pool, program.get(), false, false, false);
    programTitle = UiText(t.get());
    return kZelOk;
  });
  if (programTitle.empty()) programTitle = UiRes(kRmActionsNoTitle);
  std::string title, text;
  std::vector<Choice> choices;
  int32_t initial = 0, defaultResult = 0, acceptOn = 1;
  // Codes 3 to 6 get their two-choice dialog even when a purchase is offered. In the purchase
  // dialogs 1 accepts, while 2 (don't purchase) and 0 (cancel) both refuse.
  if (pPurchaseObjectM->FOffersPurchase() && code <= 2) {
    title = UiRes(0x300027);
    initial = defaultResult = 2;
    if (code == 0) {
      text = UiFormatRes(0x300028, {programTitle});
      choices = {{UiRes(0x30002A), 1}, {UiRes(0x30002C), 2}, {UiRes(0x11002C), 0}};
    } else {
      text = UiFormatRes(0x300029, {RecordingTitle(pool, s.recording, kRmRecordingFallback)});
      choices = {{UiRes(0x30002C), 2}, {UiRes(0x30002B), 1}, {UiRes(0x11002C), 0}};
    }
  } else if (code == 0) {
    title = UiRes(0x30002D);
    text = UiFormatRes(0x30002E, {programTitle});
    choices = {{UiRes(0x30002F), 0}, {UiRes(0x300030), 1}};
    // The values are reversed in this dialog: 0 uses the tuner and 1 leaves it. The default must
    // therefore be 1 and acceptOn 0, so that silence refuses.
    defaultResult = 1;
    acceptOn = 0;
  } else if (code == 1 || code == 2) {
    title = UiRes(0x300038);
    text = UiFormatRes(0x300031, {RecordingTitle(pool, s.recording, kRmRecordingFallback)});
    choices = {{UiRes(0x300033), 0}, {UiRes(0x300032), 1}};
  } else if (InRange(code, 3, 6)) {
    title = UiRes(0x300039);
    text = UiFormatRes(0x300034, {UiRes(IsLiveCode(code) ? kRmLive : kRmRecorded),
                                  UiRes(IsLiveCode(code) ? 0x300037 : 0x300036)});
    choices = {{UiRes(0x300033), 0}, {UiRes(0x300035), 1}};
  } else {
    Answer(event, false);
    return 0;
  }
  // Too little time counts as answer 2, which accepts nothing.
  const int32_t result = s.seconds >= kMinDialogSeconds
                             ? RunMenu(title, text, choices, initial, defaultResult, s.seconds, 0)
                             : 2;
  Answer(event, result == acceptOn);
  // The screen gets the raw choice because the sent answer cannot tell cancel (0) from don't
  // purchase (2). Too little time also gives 2.
  return result;
}

int32_t VxVideoConflictHandlerUtil::ModeThreeDialog(const EvtEvent& event) {
  const int32_t code = event.SubCode();
  if (code == 0 || code == 2) {
    // Set-up accepts these two codes without asking, before anything is read from the database.
    Answer(event, true);
    return 0;
  }
  ZelMempool* pool = WorkPool();
  const Session s = UnpackSessionEvent(event);
  ref<DbRecordingListItem> item;
  ref<DbChannelListItem> channel;
  ref<DbShowing> showing;
  // Set-up goes on when the conflict cannot be explained.
  if (FetchSessionObjects(pool, s, &item, &channel, &showing) != kZelOk) {
    Answer(event, true);
    return 0;
  }
  if (s.seconds < kMinDialogSeconds) {
    // The objects were found, so there is a recording to protect; with no time to ask, it keeps
    // its tuner.
    Answer(event, false);
    return 0;
  }
  const std::string text = UiFormatRes(0x100246, {GetSessionShowingTitle(pool, showing.get(), kRmEmptyTitle)});
  const int32_t result =
      RunMenu(UiRes(0x300038), text, {{UiRes(0x100247), 0}, {UiRes(0x100248), 1}}, 0, 0, s.seconds, 0);
  Answer(event, result == 1);
  return result;
}

int32_t VxVideoConflictHandlerUtil::WatchingDialog(const EvtEvent& event) {
  ZelMempool* pool = WorkPool();
  const Session s = UnpackSessionEvent(event);
  const int32_t code = event.SubCode();
  ref<DbRecordingListItem> item;
  ref<DbChannelListItem> channel;
  ref<DbShowing> showing;
  if (FetchSessionObjects(pool, s, &item, &channel, &showing) != kZelOk) {
    // Here a conflict that cannot be explained is refused, the opposite of ModeThreeDialog, so the
    // viewing is left alone.
    Answer(event, false);
    return 0;
  }
  // Too little time: the video manager decides on its own deadline.
  if (s.seconds < kMinDialogSeconds) return 0;
  ref<ZelString> channelText, startText;
  GetChannelNumberAndCallSign(&channelText, pool, channel.get());
  UiTime start;
  // The padded start is the time the recording needs the tuner, which may differ from the
  // showing's own start. It must be made local before it is formatted.
  start.FromZelTime(item->GetPaddedStartTime());
  start.ToLocal();
  FormatTimeOfDay(&startText, start, pool, UiTwentyFourHourClock(), false, 0, false, false);
  const std::string title = GetSessionShowingTitle(pool, showing.get(), kRmEmptyTitle);
  const std::string at = UiText(startText.get()), on = UiText(channelText.get());
  std::string text;
  RmId second = 0;
  if (code == 9 || code == 10 || code == 16 || code == 17) {
    // With priority set, the text names only the coming recording. Otherwise it also names what
    // the viewer is watching, which needs the extra lookup in CompetingChannel.
    if (s.priority) {
      text = UiFormatRes(code == 10 ? 0x300015 : 0x300013, {at, title, on});
      second = 0x300020;
    } else {
      std::string otherChannel, otherTitle;
      CompetingChannel(pool, s, &otherChannel, &otherTitle);
      text = UiFormatRes(code == 10 ? 0x300016 : 0x300014, {otherChannel, otherTitle, at, title, on});
      second = 0x300021;
    }
  } else {
    const bool recorded = code == 14 || code == 15;
    const std::string heading = UiRes(recorded ? 0x30001B : 0x30001A);
    text = s.priority ? UiFormatRes(0x300017, {at, heading}) : UiFormatRes(0x300018, {title, on, at, heading});
    // Codes 12 to 15 each have their own wording for going on watching: 0x300022, 0x300023,
    // 0x300024 and 0x300025 in that order.
    second = recorded ? (code == 14 ? 0x300024 : 0x300025) : (code == 12 ? 0x300022 : 0x300023);
  }
  const std::string first = s.priority ? UiFormatRes(0x30001E, {at}) : UiRes(0x30001F);
  // Used both as the first selection and as the result when nobody answers. An entry with behavior
  // 4 gives 1, so silence keeps the viewer's channel; other behaviors give 0, and silence lets the
  // recording go ahead.
  const int32_t preferred = item->GetTunerBehavior() == kTunerBehaviorOther ? 1 : 0;
  const int32_t result = RunMenu(UiRes(code >= 12 && code <= 15 ? 0x300012 : 0x300011), text,
                                 {{first, 0}, {UiRes(second), 1}}, preferred, preferred, s.seconds,
                                 DialogManager::kClearCancels);
  Answer(event, result == 0);
  return result;
}

// --- the question's objects and texts ---

void VxVideoConflictHandlerUtil::CompetingChannel(ZelMempool* pool, const Session& session, std::string* channel,
                                                  std::string* title) {
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbChannelList> list;
    ref<DbChannelListItem> other;
    if (ZelStatus st = DbGetChannelList(&list)) return st;
    // A channel that isn't found is not an error: the job ends well and both strings stay as the
    // caller passed them, which in WatchingDialog is empty.
    if (!list || list->GetChannelById(session.second, &other) != kZelOk || !other) return kZelOk;
    ref<ZelString> t;
    GetChannelNumberAndCallSign(&t, pool, other.get());
    *channel = UiText(t.get());
    ZelTime now;
    now.SetNow();
    ref<DbStationDay> day;
    ref<DbShowing> onAir;
    int32_t index = 0;
    // The channel text is already set at this point, so a missing showing costs only the title.
    if (DbFindShowingAtTime(other->GetStationRef(), now, &day, &index, &onAir) == kZelOk && onAir)
      *title = GetSessionShowingTitle(pool, onAir.get(), kRmEmptyTitle);
    return kZelOk;
  });
}

ZelStatus VxVideoConflictHandlerUtil::FetchSessionObjects(ZelMempool* pool, const Session& session,
                                                          ref<DbRecordingListItem>* item,
                                                          ref<DbChannelListItem>* channel, ref<DbShowing>* showing) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    *item = nullptr;
    *channel = nullptr;
    *showing = nullptr;
    ref<DbRecordingList> recordings;
    if (ZelStatus st = TvGetRecordingList(&recordings)) return st;
    if (!recordings) return errDbNotFound;
    if (ZelStatus st = recordings->GetRecordingById(session.recording, item)) return st;
    ref<DbChannelList> channels;
    if (ZelStatus st = DbGetChannelList(&channels)) return st;
    if (!channels) return errDbNotFound;
    // With idFile 0 the question names a channel by number, so 7 in idSubobject means channel 7.
    // Otherwise the pair is an object id and is looked up as such.
    ZelStatus st = session.channel.idFile == 0
                       ? channels->GetChannelByNumber(static_cast<uint32_t>(session.channel.idSubobject), -1, channel)
                       : channels->GetChannelById(session.channel, channel);
    if (st) return st;
    ref<DbRecording> recording;
    if ((st = (*item)->FetchRecording(&recording))) return st;
    if ((st = recording->GetShowingObject(showing))) return st;
    // On kZelOk all three references are set, which WatchingDialog relies on when it reads the
    // entry without a check.
    if (!*item || !*channel || !*showing) return errDbNotFound;
    return kZelOk;
  });
}

std::string VxVideoConflictHandlerUtil::GetSessionShowingTitle(ZelMempool* pool, DbShowing* showing, RmId fallback) {
  if (!showing) return UiRes(fallback);
  std::string title;
  const ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbProgram> program;
    ZelStatus st = showing->GetProgramObject(&program);
    if (st) return st;
    if (!program) return errDbNotFound;
    // With either flag set the stored title is left unread and the caller's fallback is shown.
    // This counts as success, so the text for a failed fetch is not used.
    if (program->FBitsFlag1() || program->FBitsFlag0()) return kZelOk;
    ref<ZelString> stored, text;
    program->GetTitle(&stored);
    GetGuideText(&text, pool, stored.get(), false);
    title = UiText(text.get());
    return kZelOk;
  });
  if (s != kZelOk) return UiRes(kRmProgramFetchFailed);
  return title.empty() ? UiRes(fallback) : title;
}

std::string VxVideoConflictHandlerUtil::RecordingTitle(ZelMempool* pool, uint32_t recording, RmId fallback) {
  std::string title;
  // Id 0 means the question names no recording, so the database is not asked and the fallback is
  // used. A failed fetch ends the same way, because the title stays empty.
  if (recording != 0) {
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbRecording> r;
      ZelStatus st = DbRecording::Fetch(DbObjId{recording, -1}, &r);
      if (st) return st;
      ref<ZelString> t;
      // The variant without its own retry is used because this code already runs inside
      // DbRetryJob.
      if ((st = RecordingTitleToStringNoRetry(&t, pool, r.get(), false, false))) return st;
      title = UiText(t.get());
      return kZelOk;
    });
  }
  return title.empty() ? UiRes(fallback) : title;
}

std::string VxVideoConflictHandlerUtil::ChannelNumberText(ZelMempool* pool, const Session& session) {
  // A number carried in the question is used directly. For an object id, -1 stands until the
  // channel list supplies the number, and it is what gets formatted if the lookup fails.
  int32_t number = session.channel.idFile == 0 ? session.channel.idSubobject : -1;
  if (session.channel.idFile != 0) {
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbChannelList> list;
      ref<DbChannelListItem> item;
      if (ZelStatus st = DbGetChannelList(&list)) return st;
      if (list && list->GetChannelById(session.channel, &item) == kZelOk && item)
        number = static_cast<int32_t>(item->GetNumber());
      return kZelOk;
    });
  }
  return ChannelNumberToString(number);
}

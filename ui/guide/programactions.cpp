// The program-actions screen's actions: the record road through options,
// locks and conflicts to the scheduler, the series-pass and keep-longer
// changes, the delete and cancel choices, the moves to other screens and
// the pay-per-view purchases.
#include "ui/guide/programactions.h"

#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "runtime/perflog.h"
#include "runtime/zellog.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogcontrol.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/manualrecordingcontext.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/showingrecordings.h"
#include "ui/satellite/ppvutil.h"
#include "video/videomanager.h"
#include "video/videostate.h"

namespace {

// Screens.
constexpr int32_t kCentralMenuContext = 2;
constexpr int32_t kLiveTvContext = 6;
constexpr int32_t kRecordingsListContext = 7;
constexpr int32_t kEpisodePickerContext = 70;
constexpr int32_t kRecordingOptionsContext = 72;
constexpr int32_t kSaveToVcrContext = 81;
constexpr int32_t kClipContext = 113;
constexpr int32_t kPlaybackContext = 121;
constexpr int32_t kReturnArgument = 14;
constexpr int32_t kPpvOptionsArgument = 50;
// Navigation: the live-TV channel entry and the purchases menu items.
constexpr int32_t kLiveChannelEntry = 2;
constexpr int32_t kPurchasesItem = 142;
constexpr int32_t kPurchasesParentItem = 143;

// Recording states and the scheduler's words.
constexpr int32_t kStateRemoved = 2;
constexpr int32_t kStateComplete = 4;
constexpr int32_t kStateDeleted = 5;
constexpr int32_t kStateScheduled = 6;
constexpr int32_t kReasonViewer = 12;
constexpr int32_t kReasonScreen = 24;
constexpr int32_t kReasonSource = 16;
constexpr int32_t kReasonUndelete = 19;
constexpr int32_t kPresentationSpaceNeeded = 6;
constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kNewSourcePriority = 5000;
constexpr int32_t kNewSourceKeepSeconds = 172800;
constexpr int32_t kNewSourceMaxRecordings = 0;
constexpr int32_t kLockKindShowing = 4;
constexpr int32_t kLockKindSeveral = 5;
constexpr int32_t kLockKindSource = 10;
// The mode handed to DoProgramSource starts from this word and is lowered by the two constants
// below. An existing manual source sends 0x40012, an existing pass 0x40006, a new manual source
// 0x4012 and a new pass 0x4006. The three values belong together: changing one shifts the results
// SelectEpisodia computes.
constexpr int32_t kSourceModeWord = 0x40012;
constexpr int32_t kSourceModeNotManual = 12;
constexpr int32_t kSourceModeNew = 0x3C000;
// The options record's kinds beyond RecordingOptionsInfo's names.
constexpr int32_t kKindSingleWithPassDefaults = 3;

// Events (word 0).
constexpr uint32_t kRecordingDeletedEventWord = 0x00020017;
// The usage codes of a purchase made here and one found on tuning.
constexpr int32_t kPpvEventPurchased = 2;
constexpr int32_t kPpvEventFound = 1;
// The action event's codes (kShowingActionRequested and kShowingActionCreated
// are the record road's).
constexpr int32_t kActionSourceAsked = 1;
constexpr int32_t kActionSourceCreated = 3;

// Statuses.
constexpr ZelStatus kPpvCancelled = 0x150016;
constexpr ZelStatus kPpvNoPrice = 0x150008;
// The tune-away session's event kinds.
constexpr int32_t kSessionTuned = kCodeTuneawayGranted;
constexpr int32_t kSessionTuneEnded = 7;
constexpr int32_t kSessionTuneRefused = kCodeTuneawayRefused;

// Images, numbers and texts.
constexpr RmId kRmBusyImage = 0x2C0011;
constexpr RmId kRmDemoRefusalImage = 0xC002C;
constexpr RmId kRmDemoRefusalTicks = 0x23001F;
constexpr RmId kRmPpvLoopset = 0x60013;
constexpr RmId kRmFixedQuality = 0x120015;
constexpr RmId kRmPpvLeadSeconds = 0x180034;
constexpr RmId kRmWeekdayName = 0x50011;
constexpr RmId kRmUntitled = 0x20014;
constexpr RmId kRmOk = 0x2003B;

constexpr RmId kRmQualityTitle = 0x11009B;
constexpr RmId kRmQualityText = 0x11009C;
constexpr RmId kRmQualitySwitch = 0x11009D;
constexpr RmId kRmQualityKeep = 0x11009E;
constexpr RmId kRmQualityCancel = 0x11009F;
constexpr RmId kRmRecordConfTitle = 0x11004C;
constexpr RmId kRmRecordConfText = 0x11004D;
constexpr RmId kRmPassConfTitle = 0x11004E;
constexpr RmId kRmPassConfText = 0x11004F;
constexpr RmId kRmManualConfText = 0x110075;
constexpr RmId kRmKeptUntil = 0x110064;
constexpr RmId kRmKeptForever = 0x110065;
constexpr RmId kRmKeptUntilLate = 0x110066;
constexpr RmId kRmKeptUntilSoon = 0x110067;
constexpr RmId kRmKeptUntilSpaceNeeded = 0x110068;
constexpr RmId kRmNoTunerNote = 0x110093;
constexpr RmId kRmConfOk = 0x110026;
constexpr RmId kRmDaysTitle = 0x11006A;
constexpr RmId kRmDaysText = 0x11006E;
constexpr RmId kRmDaysWeekdays = 0x11006F;
constexpr RmId kRmDaysEvery = 0x110070;
constexpr RmId kRmDaysOne = 0x110071;
constexpr RmId kRmDaysCancel = 0x110072;
constexpr RmId kRmSourceChangedTitle = 0x210013;
constexpr RmId kRmChangedText = 0x210012;
constexpr RmId kRmRecordingChangedTitle = 0x210014;

constexpr RmId kRmVcrTitle = 0x20204;
constexpr RmId kRmVcrText = 0x20205;
constexpr RmId kRmVcrAgain = 0x20206;
constexpr RmId kRmVcrDont = 0x20207;
constexpr RmId kRmCancelledTitle = 0x110044;
constexpr RmId kRmPassCancelled = 0x110045;
constexpr RmId kRmRecordingCancelled = 0x110046;
constexpr RmId kRmManualCancelled = 0x110073;
constexpr RmId kRmStoppedSpaceNeeded = 0x110079;
constexpr RmId kRmStopped = 0x110077;
constexpr RmId kRmStoppedKept = 0x110078;
constexpr RmId kRmPpvNote = 0x110092;

constexpr RmId kRmPriceLine = 0x11007D;
constexpr RmId kRmBuyTitle = 0x11007B;
constexpr RmId kRmBuyText = 0x11007C;
constexpr RmId kRmBuyWord = 0x110080;
constexpr RmId kRmBuyAndRecordWord = 0x110081;
constexpr RmId kRmBuyNo = 0x11007E;
constexpr RmId kRmBuyYes = 0x11007F;
constexpr RmId kRmBoughtTitle = 0x110082;
constexpr RmId kRmBoughtText = 0x110083;
constexpr RmId kRmBoughtRecordWord = 0x110084;
constexpr RmId kRmBoughtNotRecorded = 0x110096;
constexpr RmId kRmNotBoughtTitle = 0x11008D;
constexpr RmId kRmNotBoughtText = 0x11008E;
constexpr RmId kRmRetryLine = 0x110094;
constexpr RmId kRmWatchNow = 0x11001E;
constexpr RmId kRmTuneToBuy = 0x110088;
constexpr RmId kRmBuyAndRecordChoice = 0x11008A;
constexpr RmId kRmBuyChoice = 0x11002B;
constexpr RmId kRmKeepNowChoice = 0x110021;
constexpr RmId kRmRecordChoice = 0x110011;
constexpr RmId kRmKeepChoice = 0x110012;
constexpr RmId kRmEpisodesWithPass = 0x110028;
constexpr RmId kRmEpisodes = 0x110025;
constexpr RmId kRmPurchasesChoice = 0x11002D;
constexpr RmId kRmCancelChoice = 0x110014;
constexpr RmId kRmLeaveChoice = 0x11002C;

// The choice texts the other lists share, and the days dialog's title
// (the repeating-recording choice), are registered with those lists.
const UiResourceText kTexts[] = {
    {kRmQualityTitle, "Recording Quality"},
    {kRmQualityText, "You are watching this channel now. Recording at %s quality changes the picture you see."},
    {kRmQualitySwitch, "Record at the live quality"},
    {kRmQualityKeep, "Record at %s quality"},
    {kRmQualityCancel, "Don't record"},
    {kRmRecordConfTitle, "Recording Scheduled"},
    {kRmRecordConfText, "will be recorded"},
    {kRmPassConfTitle, "Season Pass Created"},
    {kRmPassConfText, "Upcoming episodes will be recorded."},
    {kRmManualConfText, "The repeating recording will be made."},
    {kRmKeptForever, "It will be kept until you delete it"},
    {kRmKeptUntilLate, "It will be kept at least until %s"},
    {kRmKeptUntilSoon, "It may be kept only until %s"},
    {kRmNoTunerNote, "\nPurchase it before it starts."},
    {kRmConfOk, "OK"},
    {kRmDaysText, "Record this time slot on which days?"},
    {kRmDaysWeekdays, "Monday to Friday"},
    {kRmDaysEvery, "Every day"},
    {kRmDaysOne, "Every %s"},
    {kRmDaysCancel, "Don't record"},
    {kRmSourceChangedTitle, "Season Pass Changed"},
    {kRmChangedText, "Your changes were saved."},
    {kRmRecordingChangedTitle, "Recording Changed"},
    {kRmVcrTitle, "Save to VCR"},
    {kRmVcrText, "\"%s\" was already saved to tape."},
    {kRmVcrAgain, "Save it again"},
    {kRmVcrDont, "Don't save"},
    {kRmStoppedSpaceNeeded, "The recording was stopped. It will be kept until space is needed."},
    {kRmStopped, "The recording was stopped."},
    {kRmStoppedKept, "What was recorded is kept."},
    {kRmPriceLine, "Price: %s"},
    {kRmBuyTitle, "Confirm Purchase"},
    {kRmBuyText, "Do you want to %s this program?\n"},
    {kRmBuyWord, "purchase"},
    {kRmBuyAndRecordWord, "purchase and record"},
    {kRmBuyNo, "Don't %s"},
    {kRmBuyYes, "Yes, %s"},
    {kRmBoughtTitle, "Purchase Complete"},
    {kRmBoughtText, "Thank you.%s"},
    {kRmBoughtRecordWord, " It will be recorded."},
    {kRmBoughtNotRecorded, "It could not be scheduled to record: record it from the guide."},
    {kRmNotBoughtTitle, "Not Purchased"},
    {kRmNotBoughtText, "This program has not been purchased."},
    {kRmRetryLine, "Please try again."},
    {kRmTuneToBuy, "Tune to this channel to purchase"},
    {kRmBuyAndRecordChoice, "Purchase and record"},
    {kRmBuyChoice, "Purchase"},
    {kRmPurchasesChoice, "My purchases"},
    {kRmDemoRefusalTicks, "120"},
};
// The row count is derived from the array, so a new text needs just its row in kTexts. The object
// is built during static initialization, after the table above it.
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

constexpr const char* kLogTag = "FindActionsContext";

// --- small helpers ---

ZelMempool* PoolOf(ProgramActionsScreen* screen) { return screen->ActionsContext()->Pool(); }

ref<ZelString> Res(RmId id) { return RmGetString(id); }

int32_t DialogSeconds() { return RmGetInteger(kRmDialogTimeout); }

// Without a context manager the event is dropped silently; callers do not learn whether it was
// posted.
void PostWord(uint32_t word0) {
  if (ContextManager* contexts = GetContextManager()) contexts->PostEvent(EvtEvent(word0));
}

void Goto(int32_t id, int32_t argument, ZelCore* object) {
  if (ContextManager* contexts = GetContextManager()) contexts->GotoContext(id, argument, object);
}

// Tells whether one of the five action modes is the current context. CancelRecording asks this
// before it redraws or leaves, so that a cancel run while another screen is current does not
// navigate that screen away.
bool OnActionsScreen() {
  ContextManager* contexts = GetContextManager();
  if (!contexts) return false;
  switch (contexts->GetCurrentContextId()) {
    case kActionsRecordingMode:
    case kActionsShowingMode:
    case kActionsShowcaseMode:
    case kActionsSuggestionsMode:
    case kActionsWatchMode:
      return true;
    default:
      return false;
  }
}

bool SatellitePpv(FindActionsInfo* info) { return HasSatelliteTuner() && info->FIsPayPerView(); }

ref<ZelString> Text(ZelMempool* pool, const std::string& text) {
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

// Works on a value of its own, so the caller's time stays as it was. Weekday, date and clock texts
// must be built from the result: near midnight the local day differs from the day of the stored
// time.
UiTime LocalOf(const ZelTime& t) {
  UiTime u;
  u.FromZelTime(t);
  u.ToLocal();
  return u;
}

// "weekday date time" of a local time.
std::string WhenText(ZelMempool* pool, const UiTime& local) {
  // The three parts are formatted from the same local time, so they cannot disagree about the day.
  // The caller does the conversion, normally through LocalOf; a time that is not local would be
  // printed as it stands.
  ref<ZelString> weekday, date, clock;
  GetWeekdayName(&weekday, local, pool, false);
  FormatDateNumeric(&date, local, pool, false, false, false);
  FormatTimeOfDay(&clock, local, pool, UiTwentyFourHourClock(), false, 0, false, false);
  std::string out;
  UiAppendF(&out, "%s %s %s", UiText(weekday.get()).c_str(), UiText(date.get()).c_str(), UiText(clock.get()).c_str());
  return out;
}

// The one-button information dialog.
void ShowOk(ZelMempool* pool, RmId title, const std::string& text) {
  if (DialogManager* dialogs = GetDialogManager()) dialogs->ShowOKDialog(Res(title).get(), Text(pool, text).get(), 1, 0);
}

// The showing's lock check: true when the viewer may go on.
bool ShowingUnlocked(ZelMempool* pool, DbShowing* showing, int32_t startPad, int32_t endPad, int32_t price) {
  ref<RatingsLimits> lock;
  // An unlocked showing passes without a dialog. Otherwise the limits dialog decides, and 1 is the
  // one answer that lets the viewer go on; whatever else comes back counts as a refusal.
  if (!FShowingLocked(pool, showing, startPad, endPad, price, &lock)) return true;
  return RunLimitsDialog(pool, kLockKindShowing, lock.get()) == 1;
}

// The price a lock check weighs: none once bought or without a known price.
int32_t LockPrice(FindActionsInfo* info) {
  // The condition groups as (bought or price not positive). An unbought price of 499 gives 499,
  // the same price once bought gives 0, and a negative price, which stands for no known price,
  // gives 0 as well.
  const int32_t price = info->GetPpvPrice();
  return info->fPurchasedM || price <= 0 ? 0 : price;
}

// The recording's list item, in a retried job.
ZelStatus GetRecordingItem(ZelMempool* pool, DbRecording* recording, ref<DbRecordingListItem>* out) {
  // The job may run more than once, so the manager and the list are fetched inside it and each
  // attempt starts with fresh references. Without a cache manager the answer is errTvSchedMissing,
  // which callers treat like any other failure.
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    if (!manager) return errTvSchedMissing;
    ref<DbCacheList> list;
    if (ZelStatus s = manager->GetRecordingList(&list)) return s;
    return static_cast<DbRecordingList*>(list.get())->GetItemForRecording(recording, out);
  });
}

// what: the text before the status name ("... returned err ").
void SchedulerError(ZelMempool* pool, const char* what, ZelStatus status) {
  ref<ZelString> text;
  ZelString::Format(&text, pool, "%s%s.", what, ZelErrorName(status));
  InternalErrorFromScheduler(pool, text->Utf8());
}

// The viewer asked to record the series: the engine counts it as liked.
void NoteRecordedSeries(const DbObjId& showing, const DbObjId& series) {
  // The thumb is stored per profile, so the current profile's name is read at the time of the
  // request. Either id may be the null id: NoteSourceSeries passes one for a source without a
  // showing, DoProposeExplicitSelection for a showing without a series.
  ref<ZelString> profile;
  GetPvrProfileName(&profile);
  SetImplicitThumbs(UiText(profile.get()), showing, series);
}

// The argument tells what the options describe: SourceOptions passes 1 for a program source, the
// single-recording roads pass 0. The object is allocated in the given pool and held by reference.
ref<RecordingOptionsInfo> NewOptions(ZelMempool* pool, int32_t fSource) {
  return new (pool) RecordingOptionsInfo(fSource);
}

// The recording-options screen on options; true unless the viewer cancelled.
bool RunOptionsScreen(ProgramActionsScreen* screen, RecordingOptionsInfo* options) {
  // Without a context manager the screen cannot be shown, and the answer is the same as a cancel,
  // so no caller goes on with options the viewer has not seen.
  ContextManager* contexts = GetContextManager();
  if (!contexts) return false;
  const int32_t argument = screen->info->FIsPayPerView() ? kPpvOptionsArgument : 0;
  // The options object carries data both ways: the screen edits it in place, and fCancelledM on
  // the same object is the verdict read below. Callers must use this same object afterwards, not a
  // copy made before the call.
  contexts->GosubContext(kRecordingOptionsContext, argument, options, DialogSeconds());
  return options->fCancelledM == 0;
}

}  // namespace

// --- record, series pass and keep longer ---

namespace {

// Passes unless the showing is on now, on the channel being watched, and
// the request's quality is not the live picture's; then the viewer says.
bool QualityCheck(ProgramActionsScreen* screen) {
  // Reads the quality that ApplyToExplicitSelection put into the screen's request, so
  // FillAndPropose must call this after applying the options. A satellite box passes at once,
  // without a look at the channel being watched.
  if (HasSatelliteTuner()) return true;
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  TvExplicitSelectionInfo& request = screen->request;
  const int32_t live = RmGetInteger(kRmFixedQuality);
  // Each of these makes the question pointless: the showing is not on yet, the request already has
  // the live quality, or there is no showing to compare channels with.
  if (!info->fOnNowM || request.nQualityM == live || !request.pShowingM) return true;
  ref<TvVideoManager> video = GetVideoManager();
  ref<DbChannelListItem> watched = video ? video->GetCurrentChannelLocked() : nullptr;
  // Recording another station leaves the watched picture alone, so the question is asked only when
  // both station file ids match. No video manager or no current channel also passes.
  if (!watched || watched->GetStationRef().idFile != request.pShowingM->GetStation().idFile) return true;
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return true;
  const std::string quality = UiRes(ShortStringFromQualityChoice(QualityChoiceFromRecordQuality(request.nQualityM)));
  dialogs->PrepareDialog(Res(kRmQualityTitle).get(), Text(pool, UiFormatRes(kRmQualityText, {quality})).get(), 3);
  dialogs->AddMenuItem(Res(kRmQualitySwitch).get(), 0);
  dialogs->AddMenuItem(Text(pool, UiFormatRes(kRmQualityKeep, {quality})).get(), 1);
  dialogs->AddMenuItem(Res(kRmQualityCancel).get(), 2);
  // The default result is the cancel item, so a dialog that ends without a choice records nothing
  // instead of changing the picture the viewer is watching.
  dialogs->SetDefaultResult(2);
  const int32_t answer = dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
  // Answer 0 rewrites the quality in the request, not in the options object. Answer 1 keeps the
  // chosen quality, and every other answer returns false, which FillAndPropose turns into
  // kDecline.
  if (answer == 0) request.nQualityM = live;
  return answer == 0 || answer == 1;
}

// Steps 5.1 to 5.6 of the request once the options are settled.
int32_t FillAndPropose(ProgramActionsScreen* screen, RecordingOptionsInfo* options) {
  // Builds the request in a fixed order: showing, reset, flags, options, then the checks. The
  // quality check and the lock check read what the options wrote, and DoRecordShowing comes last
  // because it weighs the finished request against the schedule.
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  TvExplicitSelectionInfo& request = screen->request;
  request.pShowingM = info->pShowingM;
  // The request is a member of the screen and is used again by later actions. The reset must come
  // before the flags below are set, so that a flag from an earlier attempt does not stay and a new
  // one is not wiped.
  request.ResetOptions();
  const bool satellitePpv = SatellitePpv(info);
  if (satellitePpv) {
    // A satellite pay-per-view request gets exactly one of the two flags: fPpvM when the viewer
    // asked to purchase and record, fWtoM in the other case. The debug flag is considered just for
    // requests that are not satellite pay-per-view.
    if (info->fPurchaseAndRecordM == 1)
      request.fPpvM = 1;
    else
      request.fWtoM = 1;
  } else if (screen->fDebugM) {
    request.fBlzM = 1;
  }
  options->ApplyToExplicitSelection(&request);
  if (!QualityCheck(screen)) return ConflictManager::kDecline;
  if (!ShowingUnlocked(pool, request.pShowingM.get(), request.nStartPadM, request.nEndPadM, LockPrice(info)))
    return ConflictManager::kDecline;
  // The third argument is 1 just for a satellite pay-per-view showing that is not bought yet; a
  // bought one and every other program pass 0. The answer is one of ConflictManager's result codes
  // and is handed up unchanged.
  return ConflictManager::DoRecordShowing(pool, &request, satellitePpv && !info->fPurchasedM ? 1 : 0,
                                          info->fPurchaseAndRecordM);
}

// A series pass's keep time as the options screen shows it.
int32_t KeepDaysOfPass(int32_t seconds) {
  // Zero seconds means no limit. The rest is whole days by integer division: 432000 seconds give
  // 5, and 100000 seconds give 1 because the remainder is dropped. A pass at the default number of
  // days is shown as the default choice, not as a number.
  if (seconds == 0) return RecordingOptionsInfo::kKeepUntilDeleted;
  if (seconds / kSecondsPerDay == RecordingOptionsInfo::kDefaultKeepDays) return RecordingOptionsInfo::kKeepDefault;
  return seconds / kSecondsPerDay;
}

// The expiry line of a confirmation.
std::string ExpiryLine(ProgramActionsScreen* screen, DbRecording* recording) {
  ZelMempool* pool = PoolOf(screen);
  // The cases are tried from strongest to weakest: no expiry at all, then an expiry already past
  // or a space-needed behavior, and only then a date. A date in the past would tell the viewer
  // nothing useful.
  const ZelTime expiry = recording->GetExpirationTime();
  if (expiry == TvDbUtil::MaxTime()) return UiRes(kRmKeptForever);
  ref<DbRecordingBehavior> behavior;
  // The status is not looked at, because behavior stays null when the fetch fails and the test
  // below allows for that. The expiry time then decides alone.
  DbRetryJob(pool, [&]() { return recording->GetRecordingBehaviorObject(&behavior); });
  ZelTime now;
  now.SetNow();
  if (expiry < now || (behavior && behavior->GetPresentationBehavior() == kPresentationSpaceNeeded))
    return UiRes(kRmKeptUntilSpaceNeeded);
  UiTime local = LocalOf(expiry);
  local.RoundToMinute();
  const std::string when = WhenText(pool, local);
  // The result word of the request the recording was made from selects how firm the promise is: 0
  // names the date plainly, 1 says it may be kept only until then, 2 says at least until then.
  switch (screen->request.nResultM) {
    case 0: return UiFormatRes(kRmKeptUntil, {when});
    case 1: return UiFormatRes(kRmKeptUntilSoon, {when});
    case 2: return UiFormatRes(kRmKeptUntilLate, {when});
    default: return std::string();
  }
}

// The confirmation of a new recording.
void RecordConf(ProgramActionsScreen* screen, RmId title, RmId text, DbRecording* recording) {
  // The confirmation describes the recording that was really made, so the info is built again from
  // it before any text is formed. If that read fails, the old info stays and the dialog is built
  // from its showing.
  ZelMempool* pool = PoolOf(screen);
  if (!recording) return;
  ref<FindActionsInfo> fresh;
  if (DbRetryJob(pool, [&]() { return FindActionsInfo::CreateForRecording(pool, recording, &fresh); }) == kZelOk) {
    // CreateForRecording knows nothing of how the viewer got here. The neighbour flags and the two
    // purchase flags are carried over by hand, otherwise they would be lost when the info is
    // replaced.
    fresh->fNeighborUpM = screen->info->fNeighborUpM;
    fresh->fNeighborDownM = screen->info->fNeighborDownM;
    fresh->fPurchasedM = screen->info->fPurchasedM;
    fresh->fPurchaseAndRecordM = screen->info->fPurchaseAndRecordM;
    // The screen's info is replaced here, so a raw FindActionsInfo pointer a caller took earlier
    // may no longer be valid after RecordConf. DoProposeExplicitSelection uses its own pointer
    // only before this call.
    screen->info = fresh;
  }
  FindActionsInfo* info = screen->info.get();
  DbShowing* showing = info->pShowingM.get();
  if (!showing) return Bonk();
  ref<ZelString> number, callSign, name;
  GetStationChannelNumberText(&number, pool, showing->GetStation());
  GetStationCallSign(&callSign, pool, showing->GetStation());
  ZelTime start;
  showing->GetStartTime(&start);
  std::string channel, timeLine, body;
  UiAppendF(&channel, "%s %s", UiText(number.get()).c_str(), UiText(callSign.get()).c_str());
  UiAppendF(&timeLine, "(%s %s)", channel.c_str(), WhenText(pool, LocalOf(start)).c_str());
  RecordingTitleToString(&name, pool, recording, true, false);
  UiAppendF(&body, "%s\n%s\n%s\n\n%s.", UiText(name.get()).c_str(), timeLine.c_str(), UiRes(text).c_str(),
            ExpiryLine(screen, recording).c_str());
  // This note is meant for a box that cannot buy the program through a satellite tuner: the
  // recording is scheduled, and the viewer still has to purchase the program before it starts.
  if (info->FIsPayPerView() && !HasSatelliteTuner()) body += UiRes(kRmNoTunerNote);
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  dialogs->PrepareDialog(Res(title).get(), Text(pool, body).get(), 1);
  dialogs->AddMenuItem(Res(kRmConfOk).get(), 0);
  dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
}

// The series the viewer asked to record, with the info's showing (the
// series alone without one).
void NoteSourceSeries(FindActionsInfo* info) {
  // Without a series there is nothing to like, so the call ends without a thumb. A repeating
  // manual recording of a program without series information takes this way.
  if (!info->pSeriesM) return;
  const DbObjId showing = info->pShowingM ? info->pShowingM->GetObjectRef() : DbNullObjId;
  NoteRecordedSeries(showing, info->pSeriesM->GetObjectRef());
}

// The options record of a program source and whether it is manual.
ref<RecordingOptionsInfo> SourceOptions(ZelMempool* pool, TvProgramSource* existing, bool manual) {
  // For a new source the options hold their constructor's values plus the kind; for an existing
  // one they are filled from the source so that the screen opens with its present settings.
  ref<RecordingOptionsInfo> options = NewOptions(pool, 1);
  options->SetKind(manual ? RecordingOptionsInfo::kKindRepeatingManual : RecordingOptionsInfo::kKindSeriesPass);
  if (existing) {
    options->InitFromSource(existing);
    // For an existing source the default keep is turned into keep until deleted. This differs from
    // ApplyKeepLonger, where the default stands for a number of days, so the two conversions must
    // not be merged.
    if (options->nKeepDaysM == RecordingOptionsInfo::kKeepDefault)
      options->nKeepDaysM = RecordingOptionsInfo::kKeepUntilDeleted;
    // The kind is set once more after InitFromSource, so that for a manual recording it wins over
    // whatever kind the source's own settings may have given the options.
    if (manual) options->SetKind(RecordingOptionsInfo::kKindRepeatingManual);
  }
  return options;
}

// Creates the source once the proposal was accepted; the dialog, then
// leaves. Answers the scheduler's status.
ZelStatus CommitSource(ProgramActionsScreen* screen, TvProgramSourceInfo* request, RecordingOptionsInfo* options,
                       bool existing, bool manual) {
  // Runs after the conflicts are settled and does the steps in order: create, tell the suggestions
  // engine, post the event, show the dialog, leave. A failure ends before any of the later steps,
  // so no other screen hears of a source that was not made.
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  RecordActions::LogShowingAction(pool, kActionSourceCreated, screen->idThisContextM, info->pShowingM.get());
  screen->ShowBusy();
  ref<TvScheduler> scheduler = TvScheduler::Get();
  // The same call serves a new source and a changed one; the existing flag alters just the wording
  // of the dialog. A null scheduler becomes errTvSchedMissing and takes the ordinary error road.
  const ZelStatus s = scheduler ? TvSchedulerProposals::CreateSource(scheduler.get(), request) : errTvSchedMissing;
  // Nothing was made: saying it was would leave the viewer without the
  // recordings and without knowing.
  if (s != kZelOk) {
    SchedulerError(pool, "FA SelectEpisodia: CreateSource returned err ", s);
    screen->RedrawAll(0);
    return s;
  }
  NoteSourceSeries(info);
  RmId title = kRmSourceChangedTitle;
  ref<ZelString> text = Res(kRmChangedText);
  if (!existing) {
    title = manual ? kRmRecordConfTitle : kRmPassConfTitle;
    // For a new source the keep time is worked into the text by the options object, so the dialog
    // names the setting the viewer has just chosen. A changed source gets the plain text set
    // above.
    text = options->GetKeepText(pool, manual ? kRmManualConfText : kRmPassConfText);
  }
  // SelectCancelSource posts the same word. Here it announces that a source was made or changed,
  // so a handler must not take it as proof that a source has gone.
  PostWord(kSourceCancelledEventWord);
  if (DialogManager* dialogs = GetDialogManager()) dialogs->ShowOKDialog(Res(title).get(), text.get(), 1, 0);
  // The screen is left before purchases are offered, and the offer's answer is not used.
  // DoProposeExplicitSelection works the other way round and leaves only when the offer answers
  // false.
  LeaveActions(screen);
  ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext);
  return s;
}

// Whether the parental locks let the source be made: its showing here
// with the source's paddings.
bool SourceUnlocked(ZelMempool* pool, FindActionsInfo* info, TvProgramSource* source) {
  // A source shown on its own has no showing whose rating could be checked, so it passes. The
  // price is given as 0, because a source is not a purchase.
  if (!info->pShowingM) return true;
  ref<RatingsLimits> lock;
  if (!FShowingLocked(pool, info->pShowingM.get(), source->GetStartPadding(), source->GetEndPadding(), 0, &lock))
    return true;
  return RunLimitsDialog(pool, kLockKindSource, lock.get()) == 1;
}

// A new source of the item's kind; null when the item has none to make.
ref<TvProgramSource> NewSource(ProgramActionsScreen* screen, bool manual, int32_t days) {
  // The keep, priority and count constants are starting values: SelectEpisodia applies the
  // viewer's options to the new source straight after this call. Quality comes from the screen's
  // current choice.
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  DbShowing* showing = info->pShowingM.get();
  const DbObjId station = showing ? showing->GetStation() : DbNullObjId;
  if (manual) {
    // A repeating manual recording takes its channel, time of day and length from a showing, so
    // without one there is nothing to build from. The null makes SelectEpisodia answer
    // kActionNothingToDo.
    if (!showing) return nullptr;
    ZelTime start;
    showing->GetStartTime(&start);
    int32_t day = 0, second = 0;
    // The time slot is kept as seconds since local midnight. A showing at 20:30 local time gives
    // 20 * 3600 + 30 * 60 = 73800. The day number is not used, because the day mask says when to
    // repeat.
    TvToLocal(start).ToDaySeconds(&day, &second);
    ref<TvRepeatingManual> made;
    // The day mask is narrowed to eight bits. The largest value AskRepeatDays returns is 0x7F, so
    // nothing is cut off.
    TvRepeatingManual::Create(pool, RecordQualityFromQualityChoice(screen->iCurrentQualityChoiceM), kNewSourcePriority,
                              kNewSourceKeepSeconds, kNewSourceMaxRecordings, station, showing->GetDuration(), second,
                              static_cast<uint8_t>(days), &made);
    return made;
  }
  ref<TvEpisodia> made;
  // The series is used without a check: SelectEpisodia has already refused an item that has no
  // source, is not manual and has no series. The station may be the null id when the item has no
  // showing.
  TvEpisodia::Create(pool, RecordQualityFromQualityChoice(screen->iCurrentQualityChoiceM), kNewSourcePriority,
                     kNewSourceKeepSeconds, kNewSourceMaxRecordings, info->pSeriesM->GetObjectRef(), station, &made);
  return made;
}

// The local weekday of the info's showing (Sunday 0).
int32_t ShowingWeekday(FindActionsInfo* info) {
  // Falls back to Sunday without a showing. The weekday is taken after conversion to local time,
  // since a late evening showing can already fall on the next day in the stored time.
  if (!info->pShowingM) return 0;
  ZelTime start;
  info->pShowingM->GetStartTime(&start);
  int32_t month = 0, weekday = 0, day = 0, year = 0;
  UiTime::Breakdown(LocalOf(start), &month, &weekday, &day, &year);
  return weekday;
}

}  // namespace

// Settles options, quality, locks and conflicts, but schedules nothing. On kAccept or
// kNothingToConfirm the screen's request is ready for DoProposeExplicitSelection; on kDecline the
// screen has been redrawn here, and the caller just returns.
int32_t PrepareRecordRequest(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  RecordActions::LogShowingAction(pool, kShowingActionRequested, screen->idThisContextM, info->pShowingM.get());
  ref<RecordingOptionsInfo> options = NewOptions(pool, 0);
  // A program already on air has begun, so the options are told that the start is fixed.
  options->fStartFixedM = info->fOnNowM;
  if (TvProgramSource* pass = info->pEpisodiaSourceM.get()) {
    // When a pass covers the program, the single recording starts from the pass's quality,
    // paddings and keep time, and the kind records where those defaults came from. The viewer can
    // still change them on the options screen.
    options->SetKind(kKindSingleWithPassDefaults);
    options->nQualityChoiceM = QualityChoiceFromRecordQuality(pass->GetRecordQuality());
    options->nStartPaddingM = pass->GetStartPadding();
    options->nEndPaddingM = pass->GetEndPadding();
    options->nKeepDaysM = KeepDaysOfPass(pass->GetKeepTime());
  } else {
    options->SetKind(RecordingOptionsInfo::kKindRecording);
  }
  // Bought programs are kept until the viewer deletes them, whatever the
  // pass would keep.
  if (info->FIsPayPerView()) options->nKeepDaysM = RecordingOptionsInfo::kKeepUntilDeleted;
  // Starting from kDecline lets a cancelled options screen fall through as a refusal. When the
  // viewer did not ask for options the screen is skipped and the defaults set above are proposed
  // directly.
  int32_t result = ConflictManager::kDecline;
  if (!screen->bOptionsSelectM || RunOptionsScreen(screen, options.get())) result = FillAndPropose(screen, options.get());
  if (result == ConflictManager::kDecline) screen->RedrawAll(0);
  return result;
}

// Creates the recording from screen->request, which PrepareRecordRequest must have filled and
// settled first. fConfirm shows the confirmation, fLeave ends the screen, and fKeepInInfo stores
// the new recording in the current info. The purchase road passes 0, 0, 1 because it shows its own
// dialog and does its own leaving.
ZelStatus DoProposeExplicitSelection(ProgramActionsScreen* screen, int32_t fLeave, int32_t fConfirm,
                                     int32_t fKeepInInfo) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  RecordActions::LogShowingAction(pool, kShowingActionCreated, screen->idThisContextM, screen->request.pShowingM.get());
  screen->ShowBusy();
  ref<DbRecording> recording;
  // The status starts as an error and is overwritten by the scheduler's answer, so a null
  // scheduler is reported like a failed creation.
  ZelStatus s = errTvSchedMissing;
  {
    // The braces end the measurement right after the scheduler call; the error dialog and the
    // confirmation, which wait for the viewer, are not counted.
    ZelPerfScope perf(0x5001B);
    if (ref<TvScheduler> scheduler = TvScheduler::Get())
      s = TvSchedulerProposals::CreateExplicit(scheduler.get(), &screen->request, &recording);
  }
  if (s != kZelOk) {
    SchedulerError(pool, "FA DoProposeExplicitSelection: DoCreateExplicitSelection returned err ", s);
    screen->RedrawAll(0);
    return s;
  }
  // Posted before any dialog opens, so other parts of the program hear of the new recording
  // without waiting for the viewer to press a key.
  PostWord(kScheduleChangedEventWord);
  if (DbShowing* showing = screen->request.pShowingM.get())
    NoteRecordedSeries(showing->GetObjectRef(), info->pSeriesM ? info->pSeriesM->GetObjectRef() : DbNullObjId);
  if (fKeepInInfo && recording) info->SetRecording(recording.get());
  if (fConfirm && recording) RecordConf(screen, kRmRecordConfTitle, kRmRecordConfText, recording.get());
  // The purchases offer is made first, and the screen is left only when it answers false. Doing
  // both would navigate twice. With fLeave 0 neither happens.
  if (fLeave && !ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext)) LeaveActions(screen);
  return kZelOk;
}

ZelStatus SelectRecord(ProgramActionsScreen* screen) {
  if (!screen->info || !screen->info->pShowingM) return kActionNothingToDo;
  const int32_t result = PrepareRecordRequest(screen);
  // Two answers allow the recording: the viewer accepted a proposal, or there was nothing to ask.
  // Any other answer is the viewer's decision and not an error, so the action still reports
  // kZelOk.
  if (result != ConflictManager::kAccept && result != ConflictManager::kNothingToConfirm) return kZelOk;
  return DoProposeExplicitSelection(screen, 1, 1, 0);
}

// Answers a mask with one bit per weekday, Sunday in bit 0. Monday to Friday is 0x3E (bits 1 to
// 5), every day is 0x7F, and a single Wednesday (3) is 1 << 3 = 8. Zero means the viewer declined
// or no dialog could be shown.
int32_t AskRepeatDays(ZelMempool* pool, int32_t weekday) {
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return 0;
  // The weekday is used as a resource offset and as a shift count below, so a value outside 0 to 6
  // is replaced by Sunday.
  weekday = weekday < 0 || weekday > 6 ? 0 : weekday;
  dialogs->PrepareDialog(Res(kRmDaysTitle).get(), Res(kRmDaysText).get(), 4);
  dialogs->AddMenuItem(Res(kRmDaysWeekdays).get(), 0);
  dialogs->AddMenuItem(Res(kRmDaysEvery).get(), 1);
  // The weekday names are addressed by adding the day number to the first id, so the seven
  // resources must stay consecutive and begin with Sunday.
  dialogs->AddMenuItem(Text(pool, UiFormatRes(kRmDaysOne, {UiRes(kRmWeekdayName + weekday)})).get(), 2);
  dialogs->AddMenuItem(Res(kRmDaysCancel).get(), 3);
  dialogs->SetDefaultResult(3);
  switch (dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr)) {
    case 0: return 0x3E;
    case 1: return 0x7F;
    case 2: return 1 << weekday;
    default: return 0;
  }
}

// Makes a new season pass or repeating recording, or changes the one the item already has. The
// order is options, days, locks, conflicts, commit; a refusal at any step redraws the screen and
// returns kZelOk with nothing sent to the scheduler.
ZelStatus SelectEpisodia(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  RecordActions::LogShowingAction(pool, kActionSourceAsked, screen->idThisContextM, info->pShowingM.get());
  // The pass wins when the item has both a pass and a manual source. Whether the item is handled
  // as manual comes from the info's flag on the next line, not from which source was found.
  TvProgramSource* existing = info->pEpisodiaSourceM ? info->pEpisodiaSourceM.get() : info->pManualSourceM.get();
  const bool manual = info->fManualRecordingM != 0;
  ref<RecordingOptionsInfo> options = SourceOptions(pool, existing, manual);
  if (!existing && !manual) {
    DbProgram* program = info->pProgramM.get();
    // A new pass needs a series to follow, and two program flags also rule it out. The test
    // applies just to new passes; an existing source can be changed even when the program is not
    // known.
    if (!program || program->FBitsFlag0() || program->FBitsFlag1() || !info->pSeriesM) return kActionNothingToDo;
  }
  // An item that is nothing but a source has no recording or showing to act on, so changing its
  // settings is the whole purpose of the choice and the options screen opens even if the viewer
  // did not ask for it.
  const bool sourceOnly = !info->pRecordingM && !info->pShowingM;
  if ((screen->bOptionsSelectM || sourceOnly) && !RunOptionsScreen(screen, options.get())) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  // For an existing source this is the same object the info holds, not a copy, so the options
  // applied below are written into it directly.
  ref<TvProgramSource> source = existing;
  if (!existing) {
    int32_t days = 0;
    // The days are asked only for a new manual source, and the answer is assigned inside the
    // condition. Zero is the cancelled dialog and ends the action; a new pass keeps days at 0 and
    // NewSource does not use it.
    if (manual && (days = AskRepeatDays(pool, ShowingWeekday(info))) == 0) {
      screen->RedrawAll(0);
      return kZelOk;
    }
    source = NewSource(screen, manual, days);
    if (!source) return kActionNothingToDo;
  }
  options->ApplyToSource(source.get());
  // The lock check comes after the options are applied because it covers the showing with its
  // paddings, and the paddings are read from the source.
  if (!SourceUnlocked(pool, info, source.get())) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  TvProgramSourceInfo request(pool);
  request.pSourceM = source;
  // The word is built by subtraction, so each constant must be taken off at most once. A new pass
  // gives 0x40012 - 12 - 0x3C000 = 0x4006; an existing manual source keeps the full word.
  int32_t mode = kSourceModeWord;
  if (!manual) mode -= kSourceModeNotManual;
  if (!existing) mode -= kSourceModeNew;
  const int32_t answer = ConflictManager::DoProgramSource(pool, &request, mode);
  if (answer == ConflictManager::kAccept || answer == ConflictManager::kNothingToConfirm)
    return CommitSource(screen, &request, options.get(), existing != nullptr, manual);
  screen->RedrawAll(0);
  return kZelOk;
}

namespace {

// The change request of a recording's item and the options.
void FillChange(TvChangeRecordingInfo* change, DbRecordingListItem* item, const TvExplicitSelectionInfo& request) {
  // Copies the values the options wrote into the screen's request, so ApplyToExplicitSelection
  // must have run before. Keep longer does not come through here: it takes the paddings from the
  // item and works out the expiry itself.
  change->pRecordingItemM = item;
  change->nQualityM = request.nQualityM;
  change->tExpireM = request.tExpireM;
  change->nStartPadM = request.nStartPadM;
  change->nEndPadM = request.nEndPadM;
  change->fKfM = request.fKfM;
  change->fKlM = request.fKlM;
}

// Keep longer counts from today at the showing's time of day. The default
// keep (0) is two days, as everywhere else the options are read: today
// itself would expire the recording at once.
void ApplyKeepLonger(const RecordingOptionsInfo& options, TvChangeRecordingInfo* change) {
  change->nQualityM = RecordQualityFromQualityChoice(options.nQualityChoiceM);
  // Both flags are cleared first, and then exactly one is set: fKfM together with the maximum time
  // for keep until deleted, fKlM together with a dated expiry.
  change->fKfM = change->fKlM = 0;
  if (options.nKeepDaysM == RecordingOptionsInfo::kKeepUntilDeleted) {
    change->tExpireM = TvDbUtil::MaxTime();
    change->fKfM = 1;
    return;
  }
  const int32_t days =
      options.nKeepDaysM == RecordingOptionsInfo::kKeepDefault ? RecordingOptionsInfo::kDefaultKeepDays : options.nKeepDaysM;
  ZelTime now;
  now.SetNow();
  int32_t today = 0, unused = 0, startDay = 0, startSecond = 0;
  now.ToDaySeconds(&today, &unused);
  options.tStartM.ToDaySeconds(&startDay, &startSecond);
  // With today as day 12000, a choice of 5 days and a showing that began at second 73800 of its
  // day, the new expiry is day 12005 at second 73800. The showing's own day is not used, so an old
  // recording still gets the full number of days from now.
  change->tExpireM.FromDaySeconds(today + days, startSecond);
  change->fKlM = 1;
}

// The change went through: the info is made again for the changed
// recording, with the neighbour flags of the old one.
ZelStatus RefreshInfoForRecording(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  // The id is copied out before the work starts. The recording is fetched again by this id so that
  // the new info reflects the change just made, not the object read before it. The screen must
  // hold a recording when this is called.
  const DbObjId id = screen->info->pRecordingM->GetObjectRef();
  const int32_t up = screen->info->fNeighborUpM, down = screen->info->fNeighborDownM;
  ref<FindActionsInfo> fresh;
  const ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> recording;
    if (ZelStatus e = DbRecording::Fetch(id, &recording)) return e;
    return FindActionsInfo::CreateForRecording(pool, recording.get(), &fresh);
  });
  // On failure the screen keeps its old info, which is still whole; the new one is put in place
  // only after its flags are set.
  if (s != kZelOk) return s;
  fresh->fNeighborUpM = up;
  fresh->fNeighborDownM = down;
  screen->info = fresh;
  return kZelOk;
}

}  // namespace

// Changes a scheduled or running recording. Success shows a message and leaves at once. A
// cancelled options screen, a lock refusal, a declined conflict and a scheduler error all run down
// to the end, where purchases are offered or the screen is redrawn.
ZelStatus SelectChangeOptions(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kActionNothingToDo;
  ref<RecordingOptionsInfo> options = NewOptions(pool, 0);
  options->InitFromRecording(info->pRecordingM.get());
  // The start counts as fixed if the recording says so or if the program is on now; neither answer
  // may undo the other.
  options->fStartFixedM = options->fStartFixedM || info->fOnNowM;
  options->SetKind(info->pEpisodiaSourceM ? kKindSingleWithPassDefaults : RecordingOptionsInfo::kKindRecording);
  if (RunOptionsScreen(screen, options.get())) {
    TvExplicitSelectionInfo& request = screen->request;
    request.pShowingM = info->pShowingM;
    options->ApplyToExplicitSelection(&request);
    ref<DbRecordingListItem> item;
    // The change request names the recording by its list item. If the item cannot be read, the
    // status goes to the caller without a dialog or a redraw here.
    if (ZelStatus s = GetRecordingItem(pool, info->pRecordingM.get(), &item)) return s;
    TvChangeRecordingInfo change(pool);
    FillChange(&change, item.get(), request);
    // The locks are checked with the new paddings, because a longer recording can reach into a
    // neighbouring program. No price is weighed, since the recording already exists.
    if (ShowingUnlocked(pool, info->pShowingM.get(), change.nStartPadM, change.nEndPadM, 0)) {
      const int32_t answer = ConflictManager::DoChangeRecording(pool, &change);
      if (answer == ConflictManager::kAccept || answer == ConflictManager::kNothingToConfirm) {
        ref<TvScheduler> scheduler = TvScheduler::Get();
        const ZelStatus s = scheduler ? TvSchedulerProposals::ChangeRecording(scheduler.get(), &change) : errTvSchedMissing;
        if (s == kZelOk) {
          ShowOk(pool, kRmRecordingChangedTitle, UiRes(kRmChangedText));
          LeaveActions(screen);
          return kZelOk;
        }
        SchedulerError(pool, "FA SelectChangeOptions: ChangeRecording returned err ", s);
      }
    }
  }
  if (!ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext)) screen->RedrawAll(1);
  return kZelOk;
}

// One menu choice with two meanings: with the options request the settings are opened for change,
// without it keeping the recording as it is means simply leaving the screen.
ZelStatus SelectKeepOrChange(ProgramActionsScreen* screen) {
  if (screen->bOptionsSelectM) return SelectChangeOptions(screen);
  return LeaveActions(screen);
}

// Repeats the options screen until the change is accepted or the viewer cancels. A conflict the
// viewer declines brings the options back, so another keep time can be tried; an error or an
// accepted purchases offer ends the action at once.
ZelStatus SelectKeepLonger(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  if (!screen->info || !screen->info->pRecordingM) return kActionNothingToDo;
  ref<RecordingOptionsInfo> options = NewOptions(pool, 0);
  // The options are made once, outside the loop, so the viewer's last choices are still there when
  // the screen opens again after a declined proposal.
  options->InitFromRecording(screen->info->pRecordingM.get());
  while (RunOptionsScreen(screen, options.get())) {
    ref<DbRecordingListItem> item;
    if (ZelStatus s = GetRecordingItem(pool, screen->info->pRecordingM.get(), &item)) {
      SchedulerError(pool, "FA DoProposeKeepLonger: GetItemForRecording returned err ", s);
      screen->RedrawAll(0);
      return s;
    }
    TvChangeRecordingInfo change(pool);
    change.pRecordingItemM = item;
    // Keep longer changes the expiry and the quality. The paddings are copied from the recording's
    // item so that the change request does not alter them.
    change.nStartPadM = item->GetStartPadding();
    change.nEndPadM = item->GetEndPadding();
    ApplyKeepLonger(*options, &change);
    const int32_t answer = ConflictManager::DoChangeRecording(pool, &change);
    if (answer != ConflictManager::kAccept && answer != ConflictManager::kNothingToConfirm) {
      // The proposal was not accepted. If the purchases offer answers true, navigation is already
      // under way and the screen must not be drawn again; if not, the loop shows the options once
      // more.
      if (ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext)) return kZelOk;
      continue;
    }
    screen->ShowBusy();
    ref<TvScheduler> scheduler = TvScheduler::Get();
    ZelStatus s = scheduler ? TvSchedulerProposals::ChangeRecording(scheduler.get(), &change) : errTvSchedMissing;
    // The info is read again only after a successful change, and a failure of either step takes
    // the same error road. A failed refresh is therefore reported as an error although the
    // scheduler has already made the change.
    if (s == kZelOk) s = RefreshInfoForRecording(screen);
    if (s != kZelOk) {
      SchedulerError(pool, "FA DoProposeKeepLonger: DoReallyKeepLonger returned err ", s);
      screen->RedrawAll(0);
      return s;
    }
    screen->UpdateScreenInfo(0);
    break;
  }
  screen->fMoveWienerM = 0;
  if (screen->info) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  ZelLog(0, 3, kLogTag, "FindActionsContext::SelectSaveUntil: no info after save longer");
  screen->ShowInternalError("no info after save longer");
  return kActionNoInfoAfterKeep;
}

// --- play, delete, cancel and navigation ---

namespace {

// The recording's lock check (its showing's ratings); true when the
// viewer may go on. A recording whose showing cannot be read counts as
// blocked.
bool RecordingUnlocked(ZelMempool* pool, DbRecording* recording) {
  // Checks the recording's showing without paddings and without a price. Playing and saving to
  // tape both pass through here before they navigate.
  ref<DbShowing> showing;
  const ZelStatus s = DbRetryJob(pool, [&]() { return recording->GetShowingObject(&showing); });
  // The limits dialog is told whether the recording holds one showing or several, so the kind is
  // worked out even when the showing itself could not be read.
  const int32_t kind = recording->GetActualShowingCount() > 1 ? kLockKindSeveral : kLockKindShowing;
  ref<RatingsLimits> lock;
  // All three must hold to skip the dialog: the read succeeded, there is a showing, and it is not
  // locked. After a failed read the dialog runs with a null lock, so the recording is not let
  // through unasked.
  if (s == kZelOk && showing && !FShowingLocked(pool, showing.get(), 0, 0, 0, &lock)) return true;
  return RunLimitsDialog(pool, kind, lock.get()) == 1;
}

// The bookmarks go: the viewer asked to start from the beginning.
void ClearBookmarks(ZelMempool* pool, const DbObjId& recording) {
  // The bookmark is cleared on the updater's copy and written by Update, both within one job so
  // that a retry repeats the whole change. The result is not used: a bookmark that could not be
  // cleared does not keep the viewer from playing.
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecordingListUpdater> updater;
    if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
    updater->GetRecording()->ClearBookmark();
    return updater->Update();
  });
}

// The removal of a complete recording (State 5), unless it is gone.
void DeleteRecordingNow(ZelMempool* pool, DbRecording* recording, int32_t reason, const char* text) {
  // The state is read again, because the recording held by the screen may be old by the time the
  // viewer has answered the dialog. If it cannot be read or is already removed, nothing is marked
  // and no event is posted.
  ref<DbRecording> fresh;
  const DbObjId id = recording->GetObjectRef();
  if (DbRetryJob(pool, [&]() { return DbRecording::Fetch(id, &fresh); }) != kZelOk || !fresh) return;
  if (fresh->GetState() == kStateRemoved) return;
  TvDbUtil::MarkDeletedByViewer(pool, id, text ? text : "Deleted by user", reason);
  PostWord(kRecordingDeletedEventWord);
}

// The refusal of demonstration mode: the image for a while, then the
// screen again.
void ShowDemoRefusal(ProgramActionsScreen* screen) {
  BaseContext* context = screen->ActionsContext();
  Bonk();
  if (VxOsdRegion* region = context->GetMainRegion()) {
    const OsdRegion* osd = region->GetOsdRegion();
    // The image's corner is placed 95 to the left of and 164 above the region's centre. A region
    // of 640 by 480 gives x = 225 and y = 76; without a region object the image goes to the corner
    // 0, 0.
    const int32_t x = osd ? osd->GetWidth() / 2 - 95 : 0, y = osd ? osd->GetHeight() / 2 - 164 : 0;
    UiDrawResourceImage(region, kRmDemoRefusalImage, x, y, 1);
  }
  if (VxOsdScreen* drawing = context->GetDrawingScreen()) drawing->Update();
  // The wait blocks this thread, so keys pressed meanwhile pile up. They are flushed before the
  // redraw, otherwise they would act on the menu as soon as it is back.
  ZelSleepTicks(RmGetInteger(kRmDemoRefusalTicks));
  if (ContextManager* contexts = GetContextManager()) contexts->FlushInputEvents();
  screen->RedrawAll(0);
}

// The word after a cancel.
std::string CancelledText(ProgramActionsScreen* screen, FindActionsInfo* info, bool onThisScreen) {
  // The stopped wording is meant for a recording in progress, where something has already been
  // recorded and stays. If the cancel was started elsewhere or in another mode, the plain
  // cancelled text is used, with the pay-per-view note where it applies.
  if (onThisScreen && screen->idThisContextM == kActionsRecordingMode) {
    ref<DbRecordingBehavior> behavior;
    info->GetRecordingBehavior(&behavior);
    if (behavior && behavior->GetPresentationBehavior() == kPresentationSpaceNeeded)
      return UiRes(kRmStoppedSpaceNeeded) + "\n";
    return UiRes(kRmStopped) + "\n" + UiRes(kRmStoppedKept);
  }
  std::string text = UiRes(kRmRecordingCancelled);
  if (SatellitePpv(info)) text += UiRes(kRmPpvNote);
  return text;
}

// Cancel or stop the info's recording; 0 (the caller refreshes).
ZelStatus CancelRecording(ProgramActionsScreen* screen, int32_t reason, int32_t fConfirm, int32_t fShowResult,
                          const char* text) {
  // Shared by cancel and stop; the recording's own state decides which of the two happens. Every
  // path answers kZelOk, including a declined confirmation and a state that can be neither stopped
  // nor cancelled.
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kZelOk;
  // Asked once at the start, before any dialog runs, so that the redraw, the wording and the
  // leaving all follow the same answer.
  const bool here = OnActionsScreen();
  if (fConfirm && !ContextUtil::ConfirmCancelRecording(pool, info->pRecordingM.get(), 1)) {
    if (here) screen->RedrawAll(0);
    return kZelOk;
  }
  if (!text) text = "Cancelled by user";
  const DbObjId recording = info->pRecordingM->GetObjectRef();
  // A running recording is stopped through the video manager, and what was recorded is kept. A
  // scheduled one has no content yet and is deleted. Any other state has nothing to cancel: the
  // viewer hears the refusal and no event is posted.
  if (info->FRecordingNow()) {
    if (ref<TvVideoManager> video = GetVideoManager()) video->StopRecordingById(recording);
  } else if (info->pRecordingM->GetState() == kStateScheduled) {
    TvDbUtil::DeleteRecording(pool, recording, reason, GetContextManager(), text);
  } else {
    Bonk();
    return kZelOk;
  }
  // A viewer who has just confirmed needs no second dialog, so the result is shown when there was
  // no confirmation. Satellite pay-per-view is the exception: its text carries a note the viewer
  // must see either way.
  const bool message = fShowResult && (!fConfirm || SatellitePpv(info));
  PostWord(kScheduleChangedEventWord);
  if (message) ShowOk(pool, kRmCancelledTitle, CancelledText(screen, info, here));
  if (here) LeaveActions(screen);
  return kZelOk;
}

bool TopIsContext(NavigationMgr* navigation, int32_t id) {
  if (navigation->FIsTopNamedContext(id)) return true;
  // The top of the stack may be a menu row instead of a named context, so the row's own context id
  // is compared as well. A null row counts as no match.
  const MenuRow* row = navigation->ItemAt(navigation->GetEntryCount() - 1);
  return row && row->context == id;
}

// The screen's source to show: the manual one for a manual item or one
// without a pass.
TvProgramSource* SourceToView(FindActionsInfo* info) {
  if (info->pManualSourceM && (info->fManualRecordingM || !info->pEpisodiaSourceM)) return info->pManualSourceM.get();
  if (info->pEpisodiaSourceM) return info->pEpisodiaSourceM.get();
  // Both sources are null when this line is reached, since any manual source without a pass was
  // returned above. The null tells SelectViewSource that there is nothing to show.
  return info->pManualSourceM.get();
}

}  // namespace

// Goes back on the navigation stack when this screen is on top of it. Otherwise the target is
// worked out: the return id that came with an argument object, or else the context the viewer came
// from.
ZelStatus LeaveActions(ProgramActionsScreen* screen) {
  NavigationMgr* navigation = GetNavigationMgr();
  if (navigation && TopIsContext(navigation, screen->idThisContextM)) {
    navigation->GoBack();
    return kZelOk;
  }
  const int32_t target = screen->argumentObject ? screen->nArgReturnIdM : screen->idFromContextM;
  // Live TV and playback are entered with a special argument on return. The episode picker gets
  // its record back, because the record holds the state it continues from; other screens need
  // neither.
  if (target == kLiveTvContext || target == kPlaybackContext)
    Goto(target, kReturnArgument, nullptr);
  else if (target == kEpisodePickerContext)
    Goto(target, 0, screen->argumentObject.get());
  else
    Goto(target, 0, nullptr);
  return kZelOk;
}

ZelStatus SelectPlay(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kActionNothingToDo;
  // A refused lock is an answer from the viewer and not an error: the screen is drawn again over
  // the dialog and the action reports kZelOk.
  if (!RecordingUnlocked(pool, info->pRecordingM.get())) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  // The options request on the play choice means starting from the beginning. The bookmarks have
  // to be cleared before the playback screen is entered.
  if (screen->bOptionsSelectM) ClearBookmarks(pool, info->pRecordingM->GetObjectRef());
  Goto(kPlaybackContext, 0, nullptr);
  return kZelOk;
}

ZelStatus SelectRecordToVCR(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM || !RecordingUnlocked(pool, info->pRecordingM.get())) return kActionNothingToDo;
  DialogManager* dialogs = GetDialogManager();
  // The question is asked only for a recording already marked as saved. Without a dialog manager
  // the check is skipped and saving goes ahead.
  if (info->pRecordingM->GetSaveToTapeStatus() == 2 && dialogs) {
    ref<ZelString> name, number, callSign;
    RecordingTitleToString(&name, pool, info->pRecordingM.get(), false, false);
    std::string text = UiFormatRes(kRmVcrText, {UiText(name.get())});
    if (DbShowing* showing = info->pShowingM.get()) {
      ZelTime start;
      showing->GetStartTime(&start);
      GetStationChannelNumberText(&number, pool, showing->GetStation());
      GetStationCallSign(&callSign, pool, showing->GetStation());
      UiAppendF(&text, "\n%s %s %s", WhenText(pool, LocalOf(start)).c_str(), UiText(number.get()).c_str(),
                UiText(callSign.get()).c_str());
    }
    dialogs->PrepareDialog(Res(kRmVcrTitle).get(), Text(pool, text).get(), 2);
    dialogs->AddMenuItem(Res(kRmVcrAgain).get(), 0);
    dialogs->AddMenuItem(Res(kRmVcrDont).get(), 1);
    // Not saving is the default, and answer 1 is also the one that returns to the menu; every
    // other answer goes on to the save screen.
    dialogs->SetDefaultResult(1);
    if (dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr) == 1) {
      screen->RedrawAll(0);
      return kZelOk;
    }
  }
  Goto(kSaveToVcrContext, 0, nullptr);
  return kZelOk;
}

ZelStatus SelectDeleteNow(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kActionNothingToDo;
  // In demonstration mode recordings of this content type are protected: the refusal is shown
  // before any confirmation, and the recording is left untouched.
  if (GetDemoMode(pool, 1) && info->pRecordingM->GetContentType() == 6) {
    ShowDemoRefusal(screen);
    return kZelOk;
  }
  if (!ContextUtil::ConfirmDeleteRecording(pool, info->pRecordingM.get(), 1, screen->fClearM ? 0 : 1)) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  // The recording is marked as deleted, not removed, which is why SelectUndelete can bring it
  // back. The recordings list is opened even when the recording had already gone in the meantime.
  DeleteRecordingNow(pool, info->pRecordingM.get(), kReasonViewer, "Deleted by user");
  Goto(kRecordingsListContext, 0, nullptr);
  return kZelOk;
}

ZelStatus SelectUndelete(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kActionNothingToDo;
  // Sets the state straight back to complete. The list is opened only when the write succeeded; on
  // failure the viewer stays on this screen and the status goes to the caller.
  const ZelStatus s = TvDbUtil::SetRecordingState(PoolOf(screen), info->pRecordingM->GetObjectRef(), kStateComplete,
                                                  "Undeleted by user", kReasonUndelete);
  if (s == kZelOk) Goto(kRecordingsListContext, 0, nullptr);
  return s;
}

ZelStatus SelectExpunge(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pRecordingM) return kActionNothingToDo;
  // This goes through DeleteRecording, not the deleted mark SelectDeleteNow sets, and no
  // confirmation is asked here.
  const ZelStatus s = TvDbUtil::DeleteRecording(PoolOf(screen), info->pRecordingM->GetObjectRef(), kReasonViewer,
                                                GetContextManager(), "Expunged by user");
  if (s == kZelOk) Goto(kRecordingsListContext, 0, nullptr);
  return s;
}

ZelStatus SelectCancelRecording(ProgramActionsScreen* screen) {
  // The reason written with the cancel differs by screen: the recording screen uses the viewer's
  // code, the other modes the screen's code. fClearM decides whether CancelRecording asks for
  // confirmation first.
  const int32_t reason = screen->idThisContextM == kActionsRecordingMode ? kReasonViewer : kReasonScreen;
  return CancelRecording(screen, reason, screen->fClearM, 1, nullptr);
}

ZelStatus SelectStopRecording(ProgramActionsScreen* screen) { return SelectCancelRecording(screen); }

ZelStatus SelectCancelSource(ProgramActionsScreen* screen) {
  ZelPerfScope perf(0x50030);
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  TvProgramSource* source = info->pEpisodiaSourceM ? info->pEpisodiaSourceM.get() : info->pManualSourceM.get();
  if (!source) return kZelOk;
  if (screen->fClearM && !RecordActions::ConfirmCancelSource(pool, source, 1)) {
    screen->RedrawAll(0);
    return kZelOk;
  }
  // Keeps the source alive through the scheduler call even if the info that owns it is replaced
  // meanwhile; source itself is a raw pointer into that info.
  ref<TvProgramSource> held = source;
  ref<TvScheduler> scheduler = TvScheduler::Get();
  const ZelStatus s =
      scheduler ? scheduler->CancelSourceRetried(source, kReasonSource, "FindActions") : errTvSchedMissing;
  // Posted before the status is looked at, so after a failed cancel too. Handlers should read the
  // source's state again and not assume that it has gone.
  PostWord(kSourceCancelledEventWord);
  const bool ppv = SatellitePpv(info);
  if (s != kZelOk) {
    // The pass still records: it must not be reported cancelled.
    SchedulerError(pool, "FA SelectCancelSource: CancelSource returned err ", s);
  } else if (!screen->fClearM || ppv) {
    std::string text = UiRes(info->pManualSourceM ? kRmManualCancelled : kRmPassCancelled);
    if (ppv) text += UiRes(kRmPpvNote);
    ShowOk(pool, kRmCancelledTitle, text);
  }
  // The screen is left after a failure as well, once the error dialog has been shown, and the
  // scheduler's status is still returned to the caller.
  LeaveActions(screen);
  return s;
}

ZelStatus WatchNow(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  NavigationMgr* navigation = GetNavigationMgr();
  if (!info || !info->pShowingM || !navigation) return kActionNothingToDo;
  // Each mode has its own menu item to be put under live TV. The recording mode has none here and
  // goes to the central menu instead.
  int32_t item = 0;
  switch (screen->idThisContextM) {
    case kActionsShowingMode: item = 1; break;
    case kActionsShowcaseMode: item = 18; break;
    case kActionsSuggestionsMode: item = 17; break;
    case kActionsWatchMode: item = 16; break;
    default:
      Goto(kCentralMenuContext, 0, nullptr);
      return kZelOk;
  }
  // The item is pushed before the move to live TV, so that the navigation stack has the entry to
  // go back to.
  navigation->PushItem(item);
  const DbObjId station = info->pShowingM->GetStation();
  ref<NavDataObject> channel = new (PoolOf(screen)) NavDataObject("Channel");
  // The ids travel as decimal text. The longest 64-bit value takes 20 characters with its sign,
  // plus the terminator, so 24 bytes are enough, and the buffer can be used twice.
  char text[24];
  snprintf(text, sizeof text, "%ld", static_cast<long>(station.idFile));
  channel->SetValue("idFile", text);
  snprintf(text, sizeof text, "%ld", static_cast<long>(station.idSubobject));
  channel->SetValue("idSubobject", text);
  navigation->GotoNamed(kLiveChannelEntry, channel.get());
  return kZelOk;
}

ZelStatus SelectWatchClip(ProgramActionsScreen* screen) {
  if (!screen->info || !screen->info->pClipListM) return kActionNothingToDo;
  Goto(kClipContext, 0, screen->info->pClipListM.get());
  return kZelOk;
}

ZelStatus SelectViewSource(ProgramActionsScreen* screen) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  if (!info) return kActionNothingToDo;
  // Taken as a counted reference because the pointer comes out of the current info, which is
  // replaced further down. The new info is built from this source.
  ref<TvProgramSource> source = SourceToView(info);
  if (!source) return kZelOk;
  const int32_t up = info->fNeighborUpM, down = info->fNeighborDownM;
  ref<FindActionsInfo> fresh;
  const ZelStatus s =
      DbRetryJob(pool, [&]() { return FindActionsInfo::CreateForProgramSource(pool, source.get(), &fresh); });
  // The old info is still in place here, so a failed read leaves the screen as it was. The
  // neighbour flags were saved above because a freshly made info does not have them.
  if (s != kZelOk) return s;
  fresh->fNeighborUpM = up;
  fresh->fNeighborDownM = down;
  screen->info = fresh;
  screen->UpdateScreenInfo(0);
  screen->RedrawAll(0);
  return kZelOk;
}

ZelStatus SelectUpcomingEpisodes(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  if (!info || !info->pSeriesM) {
    Bonk();
    return kActionNothingToDo;
  }
  ZelMempool* pool = PoolOf(screen);
  // Makes a record for this item's series with its episode context as the filter. It is used up to
  // twice below: for the parent these actions return through, and for the picker's own record.
  auto makeRecord = [&] {
    ref<EpisodePickerData> record = new (pool) EpisodePickerData();
    record->idsM.Append(info->pSeriesM->GetObjectRef());
    record->pFilterObjectM = info->pEpisodeContextM;
    record->fOfferEpisodesM = 0;
    return record;
  };
  // The records chain, so the picker and these actions can stack and come back.
  ref<EpisodePickerData> parent = dynamic_cast<EpisodePickerData*>(screen->argumentObject.get());
  // There is no picker record when these actions were opened from some other screen. One is made
  // to remember where the viewer came from, and it becomes the screen's argument object so that
  // the chain has a beginning.
  if (!parent) {
    parent = makeRecord();
    parent->idBackContextM = screen->idFromContextM;
    parent->pOriginScreenM = screen->fromContext.get();
    screen->argumentObject = parent.get();
  }
  // A record the picker handed over keeps its opener: going back, the
  // picker reloads its list for these actions' origin.
  if (!parent->idOpenerContextM) parent->idOpenerContextM = screen->idThisContextM;
  // The picker gets a record of its own with the parent linked behind it, so its changes do not
  // touch the parent. The reload flag asks it to read its list afresh.
  ref<EpisodePickerData> record = makeRecord();
  record->pParentM = parent;
  record->fReloadM = 1;
  Goto(kEpisodePickerContext, 0, record.get());
  return kZelOk;
}

ZelStatus SelectInternalError(ProgramActionsScreen* screen) {
  screen->ShowInternalError(nullptr);
  return kZelOk;
}

// --- pay-per-view ---

namespace {

// Zero also stands for no showing. The purchase road and the menu take zero as nothing that could
// be recorded, so they then deal with the purchase alone.
int32_t ShowingDuration(FindActionsInfo* info) { return info->pShowingM ? info->pShowingM->GetDuration() : 0; }

ZelTime ShowingStart(FindActionsInfo* info) {
  ZelTime start;
  if (info->pShowingM) info->pShowingM->GetStartTime(&start);
  return start;
}

// The program line of the screen: the recording's title, else the
// showing's, else the series pass's, else the untitled text.
std::string ProgramName(ZelMempool* pool, FindActionsInfo* info) {
  ref<ZelString> name;
  if (info->pRecordingM) {
    RecordingTitleToString(&name, pool, info->pRecordingM.get(), true, false);
  } else if (info->pProgramM) {
    ShowingTitleToString(&name, pool, info->pProgramM.get(), true, false, false);
  } else if (info->pEpisodiaTitleM) {
    name = info->pEpisodiaTitleM;
  }
  // An empty title is treated like none at all, so the dialogs do not begin with a blank line.
  if (!name || name->Length() == 0) name = Res(kRmUntitled);
  return UiText(name.get());
}

std::string PpvDescription(ProgramActionsScreen* screen, bool forPurchase) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  std::string date, clock, number, callSign;
  // Without a showing the date, time and channel stay empty, but the lines of the description
  // remain, so the dialogs keep their layout.
  if (DbShowing* showing = info->pShowingM.get()) {
    const UiTime local = LocalOf(ShowingStart(info));
    ref<ZelString> d, c, n, s;
    FormatDateNumeric(&d, local, pool, false, false, false);
    FormatTimeOfDay(&c, local, pool, UiTwentyFourHourClock(), false, 0, false, false);
    GetStationChannelNumberText(&n, pool, showing->GetStation());
    GetStationCallSign(&s, pool, showing->GetStation());
    date = UiText(d.get()), clock = UiText(c.get()), number = UiText(n.get()), callSign = UiText(s.get());
  }
  std::string price;
  const int32_t cents = info->GetPpvPrice();
  // A negative price means none is known, and the line is left out. A description for a purchase
  // always includes it, since the viewer has to see what the purchase road knows about the cost.
  if (cents >= 0 || forPurchase) price = UiFormatRes(kRmPriceLine, {UiText(PpvPriceText(pool, cents).get())});
  std::string out;
  UiAppendF(&out, "%s\n%s %s %s %s\n%s", ProgramName(pool, info).c_str(), date.c_str(), clock.c_str(), number.c_str(),
            callSign.c_str(), price.c_str());
  return out;
}

// Pay-per-view dialogs play over their own loop set; the screen's comes
// back afterwards.
class LoopsetSwap {
 public:
  // The present loop set's id is saved before the new one is loaded. Clearing and updating the
  // drawing screen takes the old picture away, so that the dialog does not appear over leftovers
  // of the menu.
  explicit LoopsetSwap(BaseContext* context) : contextM(context), savedM(context->GetLoopsetId()) {
    Load(RmGetObjectRef(kRmPpvLoopset));
    if (VxOsdScreen* drawing = contextM->GetDrawingScreen()) {
      drawing->Clear();
      drawing->Update();
    }
  }
  // Restoring in the destructor covers every way out of the dialog functions. The object has to be
  // a named local that lives until the dialog has ended; the context it points to is not owned and
  // must outlive it.
  ~LoopsetSwap() { Load(savedM); }
  // A copy would restore the loop set a second time, possibly over one loaded since.
  LoopsetSwap(const LoopsetSwap&) = delete;
  LoopsetSwap& operator=(const LoopsetSwap&) = delete;

 private:
  void Load(DbObjId loopset) {
    if (ZelStatus s = contextM->LoadLoopset(loopset)) ZelLog(0, 3, kLogTag, "Failed to load loopset (%s)", ZelErrorName(s));
  }
  BaseContext* contextM;
  DbObjId savedM;
};

void PpvErrorDialog(ProgramActionsScreen* screen, ZelStatus status, const ZelString* errorText, const ZelTime& start) {
  ZelMempool* pool = PoolOf(screen);
  UiTime when;
  when.FromZelTime(start);
  ref<ZelString> title, message;
  PPVUtil::GetErrorTexts(pool, status, &title, &message, &when);
  std::string text = UiText(message.get());
  // For this one status the card's own words replace the general message, provided there are any.
  // The general message is fetched in any case, because the title comes with it.
  if (status == kPpvCardText && errorText) text = UiText(errorText);
  std::string extra;
  if (status == kPpvCardStatus5 || status == kPpvNoPrice) extra = UiRes(kRmRetryLine);
  std::string body;
  UiAppendF(&body, "%s\n%s\n%s", PpvDescription(screen, false).c_str(), text.c_str(), extra.c_str());
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  LoopsetSwap swap(screen->ActionsContext());
  dialogs->ShowOKDialog(title.get(), Text(pool, body).get(), 1, 0);
}

// Confirmed when the second item is chosen.
bool ConfirmPurchase(ProgramActionsScreen* screen, const std::string& description) {
  ZelMempool* pool = PoolOf(screen);
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return false;
  // The same word is put into the question and both answers, so they cannot differ. With the
  // record flag set the second item reads \"Yes, purchase and record\".
  const std::string word = UiRes(screen->info->fPurchaseAndRecordM == 1 ? kRmBuyAndRecordWord : kRmBuyWord);
  const std::string text = UiFormatRes(kRmBuyText, {word}) + description;
  dialogs->PrepareDialog(Res(kRmBuyTitle).get(), Text(pool, text).get(), 2);
  dialogs->AddMenuItem(Text(pool, UiFormatRes(kRmBuyNo, {word})).get(), 0);
  dialogs->AddMenuItem(Text(pool, UiFormatRes(kRmBuyYes, {word})).get(), 1);
  // Not buying is both the item selected at first and the default result, so a hasty key press or
  // an unanswered dialog does not spend money. Only an answer of 1 confirms.
  dialogs->SetInitialSelection(0);
  dialogs->SetDefaultResult(0);
  return dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr) == 1;
}

// After the card took the money. fRecordFailed: the viewer asked for the
// recording too and it could not be made; the dialog must not promise it.
void PurchaseDone(ProgramActionsScreen* screen, const std::string& description, const ZelString* errorText,
                  int32_t fRecordFailed) {
  ZelMempool* pool = PoolOf(screen);
  DialogManager* dialogs = GetDialogManager();
  if (!dialogs) return;
  // The promise to record is given only when recording was asked for and did not fail. The text
  // then reads \"Thank you. It will be recorded.\"; otherwise it ends after the thanks.
  const bool record = screen->info->fPurchaseAndRecordM == 1 && !fRecordFailed;
  std::string text;
  UiAppendF(&text, "%s\n\n%s", description.c_str(),
            UiFormatRes(kRmBoughtText, {record ? UiRes(kRmBoughtRecordWord) : std::string()}).c_str());
  if (fRecordFailed) text += "\n\n" + UiRes(kRmBoughtNotRecorded);
  if (errorText && errorText->Length() > 0) text += "\n\n" + UiText(errorText);
  LoopsetSwap swap(screen->ActionsContext());
  // The dialog is given the address of this style, so it stays a local of the function that also
  // runs the dialog to its end.
  const TextStyle style{Rect(75, 150, 600, 350), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr};
  dialogs->PrepareTitleDialog(Res(kRmBoughtTitle).get(), &style, 1);
  if (DialogControl* dialog = dialogs->GetDialog()) dialog->SetDescriptionText(Text(pool, text).get());
  dialogs->AddMenuItem(Res(kRmOk).get(), 0);
  dialogs->RunDialog(DialogSeconds(), 1, 0, nullptr);
}

// All purchases go through this pointer, which SetPpvPurchaseFn can redirect. It is shared by the
// whole program, so a replacement stays in force until it is set again.
PpvPurchaseFn gPurchase = PurchasePPV;

// The purchase road of both purchase choices.
ZelStatus VerifyPurchase(ProgramActionsScreen* screen) {
  // Runs in a strict order: record request, confirmation, payment, recording, dialogs, leaving.
  // Paying comes before scheduling, so a failed purchase leaves no recording behind. The caller
  // must have set fPurchaseAndRecordM, which the request, the questions and the final text all
  // read.
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  // Built once at the start and used in both the question and the receipt, so the viewer sees the
  // same program and price before and after paying.
  const std::string description = PpvDescription(screen, true);
  const int32_t duration = ShowingDuration(info);
  int32_t result = ConflictManager::kNothingToConfirm;
  // Without a length nothing can be recorded, so only the locks are checked. With one, the full
  // record request runs even for a plain purchase, and its lock check includes the price.
  if (duration == 0) {
    if (info->pShowingM && !ShowingUnlocked(pool, info->pShowingM.get(), 0, 0, LockPrice(info))) return kPpvCancelled;
  } else {
    result = PrepareRecordRequest(screen);
  }
  // Nothing to confirm means the viewer has not been asked anything yet, so the purchase question
  // must be put now. kAccept counts as consent already given and goes straight on to the payment.
  if (result == ConflictManager::kNothingToConfirm) {
    if (!ConfirmPurchase(screen, description)) {
      screen->RedrawAll(0);
      return kPpvCancelled;
    }
  } else if (result != ConflictManager::kAccept) {
    return kPpvCancelled;
  }
  if (!info->pPpvMessageM) return kPpvNoPrice;
  ref<ZelString> errorText;
  ZelStatus s = gPurchase(pool, info->pPpvMessageM.get(), info->nCardRefM, &errorText);
  int32_t recordFailed = 0;
  if (s != kZelOk) {
    ZelLog(0, 3, kLogTag, "FindActionsContext::VerifyPurchase() PurchasePPV failed (%s)", ZelErrorName(s));
  } else if (duration != 0) {
    // The flags 0, 0, 1 suppress the leaving and the confirmation and keep the new recording in
    // the info. Because RecordConf does not run, the info is not replaced and the local pointer
    // stays valid for the steps below.
    if (ZelStatus r = DoProposeExplicitSelection(screen, 0, 0, 1)) {
      ZelLog(0, 3, kLogTag, "FindActionsContext::VerifyPurchase() DoCreateExplicitSelection failed (%s)",
             ZelErrorName(r));
      // The money is already spent at this point, so the failure does not change the result. It is
      // passed to the receipt only if the viewer asked for a recording; after a plain purchase it
      // is just logged.
      recordFailed = info->fPurchaseAndRecordM == 1;
    }
  }
  bool watched = false;
  if (s != kZelOk) {
    PpvErrorDialog(screen, s, errorText.get(), ShowingStart(info));
  } else {
    ContextUtil::LogShowingEvent(kPpvEventPurchased, info->pShowingM.get(), screen->ActionsContext());
    info->fPurchasedM = 1;
    PurchaseDone(screen, description, errorText.get(), recordFailed);
    if (info->fOnNowM) {
      watched = true;
      if (ZelStatus w = WatchNow(screen)) ZelLog(0, 3, kLogTag, "WatchNow returned (%s)", ZelErrorName(w));
    }
  }
  if (VxOsdRegion* region = screen->ActionsContext()->GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillClip(0);
  // The offer stands first so that it is made in every case. The screen is left only if neither
  // the purchases screen nor the move to live TV has taken over.
  if (!ConflictManager::OfferPurchasesScreen(ConflictManager::kPurchasesContext) && !watched) LeaveActions(screen);
  return s;
}

// Tunes the tune-away proxy to the showing's channel; its session events
// end the wait. Without a session or a channel nothing would end it: the
// keys stay free and the viewer hears the refusal.
void StartTuneAway(ProgramActionsScreen* screen, int32_t mode) {
  ZelMempool* pool = PoolOf(screen);
  FindActionsInfo* info = screen->info.get();
  ref<DbChannelListItem> channel;
  // The list lookup needs both a session and a showing. In every other case, and when the lookup
  // fails, channel stays null and the test below is the single way out.
  if (screen->tuneAway && info->pShowingM) {
    const DbObjId station = info->pShowingM->GetStation();
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbChannelList> list;
      if (ZelStatus s = DbGetChannelList(&list)) return s;
      return list->GetChannelForStation(station, false, 0, nullptr, &channel);
    });
  }
  if (!channel) return Bonk();
  // The mode is remembered on the screen, because the answer arrives later as an event and
  // HandleTuneAwayEvent must know whether the viewer wanted to buy or to record.
  screen->nTuneAwayModeM = mode;
  screen->tuneAway->nPolicyValueM = mode;
  screen->tuneAway->RequestChannelChange(channel.get());
  screen->ShowBusy();
  // The keys stay locked while the tuner moves. HandleTuneAwayEvent releases them on each of the
  // three codes it knows, so a new code that ends the session must release them too.
  screen->fKeyLockM = 1;
}

ProgramActionChoice Choice(RmId id, ZelStatus (*action)(ProgramActionsScreen*)) {
  ProgramActionChoice c;
  c.textId = id;
  c.action = action;
  return c;
}

// A choice whose text is read now (the list reports it under id 0).
ProgramActionChoice ReadyChoice(RmId id, ZelStatus (*action)(ProgramActionsScreen*)) {
  ProgramActionChoice c;
  c.text = Res(id);
  c.action = action;
  return c;
}

}  // namespace

// A null argument puts the standard purchase function back, so the pointer is never null when
// VerifyPurchase calls it.
void SetPpvPurchaseFn(PpvPurchaseFn fn) { gPurchase = fn ? fn : PurchasePPV; }

ref<ZelString> PpvPriceText(ZelMempool* pool, int32_t cents) {
  ref<ZelString> out;
  PPVUtil::FormatCost(&out, pool, cents);
  return out;
}

// Fills the list from the purchase state, the recording and the time. An unbought future showing
// with a price of 399, a length, setup complete and no recording gets purchase and record,
// purchase, the episodes where they apply, and the leaving choice.
void BuyActionsMenu(ProgramActionsScreen* screen, std::vector<ProgramActionChoice>* out) {
  FindActionsInfo* info = screen->info.get();
  out->clear();
  // A recording is taken as a sign that the program was bought. This does not hold for a manual
  // recording, nor once HandleTuneAwayEvent has had the real answer and set fSkipPpvQueryM. The
  // info itself is changed, so purchased must be read after this block.
  if (info->pRecordingM && !info->fManualRecordingM && !info->fSkipPpvQueryM) {
    ZelLog(0, 6, kLogTag, "FindActionsContext::BuyActionsMenu Assuming PPV purchased - Showing has a Recording");
    info->fPurchasedM = 1;
  }
  const bool purchased = info->fPurchasedM != 0;
  const bool priceRecord = info->pPpvMessageM != nullptr;
  const bool hasRecording = info->pRecordingM && !info->FContentTypeFive();
  const bool onNow = info->fOnNowM != 0;
  const int32_t duration = ShowingDuration(info);
  // Watching is held back only when a price record exists and the program is not bought. With no
  // price record the viewer may tune to the channel, and the choice to tune for purchase follows.
  if (onNow && !(priceRecord && !purchased)) out->push_back(Choice(kRmWatchNow, WatchNow));
  if (!priceRecord && !purchased) {
    out->push_back(ReadyChoice(kRmTuneToBuy, SelectTuneToBuy));
  } else {
    if (!purchased && info->GetPpvPrice() >= 0) {
      if (duration != 0 && !hasRecording && FSetupCompleteBit2(1)) {
        ProgramActionChoice c = ReadyChoice(kRmBuyAndRecordChoice, SelectPurchaseAndRecord);
        c.fOptions = 1;
        out->push_back(c);
      }
      out->push_back(ReadyChoice(kRmBuyChoice, SelectPurchase));
    }
    // The choice starts without an action and is added only if one of the cases below fills it in.
    // A recording that is neither on now nor scheduled or running adds nothing.
    ProgramActionChoice c;
    if (hasRecording) {
      if (onNow && info->FRecordingNow()) {
        c = Choice(kRmKeepNowChoice, SelectKeepOrChange);
        c.fBack = 1;
      } else if (onNow) {
        // The showing is on and has a recording that is not running, so recording is offered
        // again. SelectRecordPurchased asks the card first if the program is not known to be
        // bought.
        c = Choice(kRmRecordChoice, SelectRecordPurchased);
      } else if (info->FScheduledOrRecording()) {
        c = Choice(kRmKeepChoice, SelectKeepOrChange);
        c.fBack = 1;
      }
    } else if (duration != 0 && purchased) {
      c = Choice(kRmRecordChoice, SelectRecordPurchased);
    }
    if (c.action) {
      c.fOptions = 1;
      out->push_back(c);
    }
  }
  const bool offersEpisodes = !screen->argumentObject || screen->fArgOfferEpisodesM;
  if (info->pShowingM && !info->pShowingM->FIsNew() && offersEpisodes && info->pSeriesM)
    out->push_back(Choice(info->fEpisodiaAvailableM ? kRmEpisodesWithPass : kRmEpisodes, SelectUpcomingEpisodes));
  if (purchased) out->push_back(Choice(kRmPurchasesChoice, SelectPurchases));
  // Exactly one of cancel and leave closes the list, so it is never empty and the first entry can
  // be marked as the initial one.
  if (info->pRecordingM && info->FScheduledOrRecording() && !info->FContentTypeFive()) {
    ProgramActionChoice c = Choice(kRmCancelChoice, SelectCancelRecording);
    c.fClear = 1;
    out->push_back(c);
  } else {
    ProgramActionChoice c = Choice(kRmLeaveChoice, LeaveActions);
    c.fBack = 1;
    out->push_back(c);
  }
  if (!out->empty()) out->front().fInit = 1;
}

ZelStatus SelectTuneToBuy(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  const ZelTime start = ShowingStart(info);
  ZelTime now;
  now.SetNow();
  // The difference is in nanoseconds and is brought to seconds first. A start 30 minutes away
  // counts as 1800; a program already on gives a negative number and passes. Beyond the lead time
  // the viewer gets the too-early text and no tuning begins.
  if ((start - now).Value() / ZelTime::kNsPerSec > RmGetInteger(kRmPpvLeadSeconds)) {
    PpvErrorDialog(screen, kPpvTooEarly, nullptr, start);
    screen->UpdateScreenInfo(0);
    screen->RedrawAll(1);
    return kZelOk;
  }
  StartTuneAway(screen, kTuneToBuy);
  return kZelOk;
}

ZelStatus SelectRecordPurchased(ProgramActionsScreen* screen) {
  FindActionsInfo* info = screen->info.get();
  // It is not known that the program was bought, so the channel is tuned first and
  // HandleTuneAwayEvent carries on with the recording if the card confirms the purchase.
  if (!info->fPurchasedM) {
    StartTuneAway(screen, kTuneToRecord);
    return kZelOk;
  }
  // The flag makes FillAndPropose mark a satellite request as pay-per-view, so it must be set
  // before PrepareRecordRequest runs.
  info->fPurchaseAndRecordM = 1;
  info->fPurchasedM = 1;
  const int32_t result = PrepareRecordRequest(screen);
  if (result != ConflictManager::kAccept && result != ConflictManager::kNothingToConfirm) return kZelOk;
  return DoProposeExplicitSelection(screen, 1, 1, 0);
}

ZelStatus SelectPurchase(ProgramActionsScreen* screen) {
  // The flag is cleared explicitly, because an earlier purchase-and-record attempt on the same
  // info may have left it set.
  screen->info->fPurchaseAndRecordM = 0;
  const ZelStatus s = VerifyPurchase(screen);
  // A cancelled purchase is the viewer's own decision, so it is reported as success; real failures
  // pass through. SelectPurchaseAndRecord does the same.
  return s == kPpvCancelled ? kZelOk : s;
}

ZelStatus SelectPurchaseAndRecord(ProgramActionsScreen* screen) {
  screen->info->fPurchaseAndRecordM = 1;
  const ZelStatus s = VerifyPurchase(screen);
  return s == kPpvCancelled ? kZelOk : s;
}

ZelStatus SelectPurchases(ProgramActionsScreen* screen) {
  (void)screen;
  NavigationMgr* navigation = GetNavigationMgr();
  if (!navigation) return kActionNothingToDo;
  // If the parent item is already on the stack, the stack is cut back to it; if not, it is pushed.
  // Either way the purchases screen has its parent beneath it and repeated visits do not pile up
  // entries.
  if (!navigation->PopToItem(kPurchasesParentItem)) navigation->PushItem(kPurchasesParentItem);
  navigation->GotoMenuItem(kPurchasesItem, nullptr);
  return kZelOk;
}

void HandleTuneAwayEvent(ProgramActionsScreen* screen, const EvtEvent& event) {
  // Session events of other owners arrive here too, so the session id must match this screen's
  // proxy. Anything else is ignored without touching the key lock.
  if (!screen->tuneAway || event.Type() != kEvtVideoSession ||
      static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordSession)) != screen->tuneAway->GetSessionId())
    return;
  // The code is in the upper 16 bits of the word. A word of 0x00070003 gives 7, which is
  // kSessionTuneEnded.
  const int32_t code = static_cast<int32_t>(event.Word(TvSessionEventLayout::kWordCodeType) >> 16);
  if (code == kSessionTuneEnded || code == kSessionTuneRefused) {
    screen->fKeyLockM = 0;
    return;
  }
  if (code != kSessionTuned) return;
  screen->fKeyLockM = 0;
  screen->ShowBusy();
  FindActionsInfo* info = screen->info.get();
  if (!info) return;
  int32_t purchased = 0, extra = 0;
  // Now that the tuner is on the channel, the purchase state can be asked for. A failure shows its
  // dialog and then falls to the refresh at the end.
  const ZelStatus s = info->GetPpvInfo(info->pShowingM.get(), screen->tuneAway.get(), &purchased, &extra);
  if (s != kZelOk) {
    PpvErrorDialog(screen, s, nullptr, ShowingStart(info));
  } else {
    // From here on the real answer is known. The flag stops BuyActionsMenu from inferring a
    // purchase merely because a recording exists.
    info->fSkipPpvQueryM = 1;
    ContextUtil::LogShowingEvent(kPpvEventFound, info->pShowingM.get(), screen->ActionsContext());
    // Only the record mode goes further by itself. After tuning to buy, the screen is just
    // refreshed below, and the viewer chooses the purchase from the menu.
    if (screen->nTuneAwayModeM == kTuneToRecord) {
      if (purchased) {
        info->fPurchaseAndRecordM = 1;
        info->fPurchasedM = 1;
        const int32_t result = PrepareRecordRequest(screen);
        if (result == ConflictManager::kAccept || result == ConflictManager::kNothingToConfirm) {
          DoProposeExplicitSelection(screen, 1, 1, 0);
          // DoProposeExplicitSelection has already shown its result and left the screen or drawn
          // the error, so the refresh below must not run after it.
          return;
        }
      } else {
        ShowOk(PoolOf(screen), kRmNotBoughtTitle, PpvDescription(screen, false) + "\n\n" + UiRes(kRmNotBoughtText));
      }
    }
  }
  screen->UpdateScreenInfo(0);
  screen->RedrawAll(1);
}

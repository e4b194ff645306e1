// The program actions screen: the item from the screen it was entered
// from, its texts and status lines, the bottom-aligned choice list with the
// options field, and the keys that run, step and leave.
#include "ui/guide/findactionscontext.h"

#include <algorithm>
#include <string>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/query/dbseriesstation.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/seriespass.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingicon.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/findactionslists.h"
#include "ui/guide/programdetails.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/slidein.h"
#include "ui/recordings/videoconflicthandler.h"

namespace {

// Shows the actions for one program, recording or recording source and runs the one picked. Enter
// settles which screen the item came from and calls UpdateData, which fetches info through
// fromContext, fills the text controls and rebuilds the choice list; DisplayEverything then draws
// what those steps prepared. info is null when the fetch finds nothing, and the text setters use
// it unchecked, so UpdateScreenInfo tests it first. Choices count from zero in choicesM, but blank
// rows stand above them in the list control, so the selection is set through SelectChoice. The
// keys move that selection or run the action a choice holds, and Exit drops the tune-away helpers
// Enter made.
constexpr char kTag[] = "FindActions";

// Texts with placeholders depend on their callers: SetExtraLeft fills 0x20032 with weekday, date
// and time in that order, so a reworded text has to keep that order.
const UiResourceText kTexts[] = {
    {0x110085, "Options"},
    {0x110069, "This recording was deleted. It can be recovered until the space is needed."},
    {0x20030, "This recording may be deleted when space is needed."},
    {0x20032, "Kept until %s %s %s"},
    {0x110076, "Repeating recording: %s"},
    {0x11003A, "Manual recording"},
    {0x200D9, "Series Pass"},
    {0x110034, "You have a Series Pass for this program."},
    {0x110035, "You have a Series Pass for this program."},
    {0x110036, "This episode will be recorded by your Series Pass."},
    {0x110037, "This showing will be recorded."},
    {0x110038, "This episode is being recorded by your Series Pass."},
    {0x110039, "This showing is being recorded."},
    {0x11003E, "You have purchased this showing."},
    {0x11003F, "This pay-per-view showing is on now."},
    {0x110040, "You have purchased this showing, which is on now."},
    {0x110041, "This pay-per-view showing will be purchased and recorded."},
    {0x110042, "This pay-per-view showing is being recorded."},
    {0x200C6, "%s is not one of your channels."},
    {0x200C7, "%s is not one of your channels. It cannot be purchased here."},
    {0x200C8, "Pay-Per-View"},
    {0x20092, "There is no showing of this program in the guide."},
    {0x20093, "This program is not in the guide."},
    {0x11007A, "There is no upcoming showing of this program."},
    {0x11003B, "%s upcoming showings"},
    {0x11003C, "One upcoming showing"},
    {0x11003D, "No upcoming showings"},
    {0x11002E, "(part of the showing)"},
    {0x11002F, "Duration: %s"},
    {0x110030, "Duration: %s %s"},
    {0x11008C, "Duration: not set"},
    {0x110031, "Kept until %s %s %s"},
    {0x110032, "Kept until you delete it"},
    {0x110033, "Quality: %s"},
};
// A constant at namespace scope, so the table is handed over during static initialization. The
// count comes from the array itself, and a new row needs no other edit.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr RmId kPayPerViewTitle = 0x200C8;
constexpr RmId kPassTitle = 0x200D9;
constexpr RmId kNoTitle = 0x20014;
constexpr RmId kNoDescription = 0x20012;
constexpr RmId kSourceIcon = 0xC0011;
constexpr RmId kMoreBelow = 0xC001E;
constexpr RmId kMoreAbove = 0xC001F;
// Coming back from one of these screens, with neither an object nor argument 12, makes Enter keep
// the earlier origin instead of taking the watch screen as the new one.
constexpr int32_t kWatchContexts[] = {6, 113, 121};
// Enter pops the current navigation item only when it is one of these, so an unrelated menu
// position is left alone.
constexpr int32_t kNavWatchItems[] = {1, 16, 17, 18};
constexpr int32_t kListX = 95, kArrowX = 51, kArrowWidth = 359, kSlideFromX = 640;
// kArrowTop works out to 170 - 31 = 139. The options' value text gets the 31 back in Initialize,
// for an offset of -8 + 31 = 23.
constexpr int32_t kArtDrop = 31, kArrowTop = 170 - kArtDrop, kValueY = -8;  // -8: the arrow control's own

// Rect takes edges rather than a size: XYWH(95, 28, 552, 38) becomes Rect(95, 28, 647, 66).
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) { return Rect(x, y, x + w, y + h); }

// Decides only the log level and the wording when the origin's look-up fails; the screen handles
// both kinds of failure alike.
bool FTransient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}

bool FWatchContext(int32_t id) { return std::find(std::begin(kWatchContexts), std::end(kWatchContexts), id) != std::end(kWatchContexts); }

std::string Text(const ref<ZelString>& s) { return UiText(s.get()); }

// Puts the line break between lines and not after them, and drops an empty line, so callers can
// append optional texts without leaving blank rows.
void AppendLine(std::string* text, const std::string& line) {
  if (line.empty()) return;
  if (!text->empty()) *text += "\n";
  *text += line;
}

// Weekday, date and time of a local time.
std::string WhenText(ZelMempool* pool, UiTime when) {
  ref<ZelString> weekday, date, time;
  GetWeekdayName(&weekday, when, pool, false);
  FormatDate(&date, when, pool, true, false);
  FormatTimeOfDay(&time, when, pool, UiTwentyFourHourClock(), false, 0, false, false);
  return Text(weekday) + " " + Text(date) + " " + Text(time);
}

// "%d:%02d", or "%d day%s, %d:%02d" from a day on.
std::string LengthText(int32_t seconds) {
  // A recording under half a minute still has a length: it is not 0:00.
  const int32_t minutes = seconds > 0 ? std::max((seconds + 30) / 60, 1) : 0;
  // For 90000 seconds, minutes is 1500, which splits into 1 day and a rest of 60 and reads "1 day,
  // 1:00". For 20 seconds the rounding gives 0, which the lower bound lifts to "0:01".
  const int32_t days = minutes / 1440, rest = minutes % 1440;
  std::string out;
  if (days > 0)
    UiAppendF(&out, "%d day%s, %d:%02d", days, days == 1 ? "" : "s", rest / 60, rest % 60);
  else
    UiAppendF(&out, "%d:%02d", rest / 60, rest % 60);
  return out;
}

// Conversion comes before rounding and works on day and second together, because the shift to
// local time can move the result to another day. WhereLines passes day 0 for a repeating manual
// recording, where only the time of day is printed.
UiTime LocalOf(int32_t day, int32_t second) {
  UiTime t;
  t.SetDaysSeconds(static_cast<uint32_t>(day), static_cast<uint32_t>(second));
  t.ToLocal();
  t.RoundToMinute();
  return t;
}

// An empty result matters to WhereLines: it then leaves out the channel line of a pass or a manual
// recording.
std::string ChannelNumber(ZelMempool* pool, const DbObjId& station) {
  ref<ZelString> number;
  GetStationChannelNumberText(&number, pool, station);
  return Text(number);
}

std::string CallSign(ZelMempool* pool, const DbObjId& station) {
  ref<ZelString> sign;
  GetStationCallSign(&sign, pool, station);
  return Text(sign);
}

}  // namespace

// A non-zero textId wins and readyText is ignored; a ready text is used only with id 0. The id is
// kept beside the text because PostChoiceEvent reports it.
FindActionsChoice::FindActionsChoice(RmId textId, ZelString* readyText) : ZelCore(kOwnerOsd), resourceId(textId) {
  text = textId ? RmGetString(textId) : ref<ZelString>(readyText);
}

FindActionsChoice::~FindActionsChoice() = default;

// The base class sees the blank rows above a short list as ordinary rows, so on the choice arrow
// "up" is cleared once the first real choice is reached. The options arrow never points up or
// down, and shows left and right together only while it is the current row.
void FindActionsScrollBehavior::GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down,
                                              int32_t* left, int32_t* right) {
  ScrollListBehavior::GetArrowState(arrowRow, currentArrowRow, up, down, left, right);
  if (arrowRow == 0) {
    if (iCurrent <= iFirstChoiceM) *up = 0;
    return;
  }
  *up = *down = 0;
  *left = *right = arrowRow == currentArrowRow;
}

// Reads the state back from the choice arrow, so it is as fresh as the last arrow update. Before
// Initialize, or with no arrow, both values are 0.
std::pair<int32_t, int32_t> FindActionsContext::ChoiceUpDown() const {
  int32_t up = 0, down = 0, left = 0, right = 0;
  if (ArrowControl* a = behaviorM ? behaviorM->GetArrow(0) : nullptr) a->GetArrows(&up, &down, &left, &right);
  return {up, down};
}

// LayoutArrows sets fNoOptionsM from the highlighted choice, so it has to run before the rows are
// drawn for this answer to fit the selection.
int32_t FindActionsScrollBehavior::GetRowDrawType(int32_t arrowRow) {
  if (arrowRow == 1 && fNoOptionsM) return 0;
  return ScrollListBehavior::GetRowDrawType(arrowRow);
}

FindActionsContext::FindActionsContext(const ContextRow* row)
    : VxContext(row), ProgramActionsScreen(Pool()), choicesM(Pool(), kOwnerOsd) {}

FindActionsContext::~FindActionsContext() = default;

// Any index outside the list gives null, which Current passes on to its callers for an empty list.
// The cast holds because BuildChoices appends only FindActionsChoice objects.
FindActionsChoice* FindActionsContext::Choice(int32_t i) const {
  if (i < 0 || i >= choicesM.Count()) return nullptr;
  return static_cast<FindActionsChoice*>(choicesM.Get(i).get());
}

// A non-zero status from the base class is returned before any control exists. Apart from the
// options label, the controls are made without text; the Set methods fill them for each item.
ZelStatus FindActionsContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  fromContext = nullptr;
  info = nullptr;
  VxOsdRegion* back = GetBackgroundRegion();
  VxOsdRegion* fore = GetMainRegion();
  // The title belongs to the background region and the other controls to the main one.
  // SlideForeground moves only the main region, so the title stands still while the rest slides.
  pTitleTextM = new (Pool()) TextControl(
      back, TextStyle{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr},
      nullptr);
  pTitleTextM->SetShadow(2, 5);
  pPrognameTextM = new (Pool()) TextControl(
      fore, TextStyle{XYWH(95, 28, 552, 38), kTextFontFranklin, 28, 0, 0, kTextAlignLeft, kTextVAlignTop, nullptr},
      nullptr);
  pDetailsTextM = new (Pool()) TextControl(
      fore, TextStyle{XYWH(95, 66, 552, 84), kTextFontFranklin, 20, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr},
      nullptr);
  // The rectangles of this control and pExtraRightM are only starting values: Enter sets both
  // again to suit the screen's mode.
  pExtraLeftM = new (Pool()) TextControl(
      fore, TextStyle{XYWH(95, 150, 331, 112), kTextFontFranklin, 16, 1, 0, kTextAlignLeft, kTextVAlignTop, nullptr},
      nullptr);
  pExtraRightM = new (Pool()) TextControl(
      fore, TextStyle{XYWH(426, 150, 221, 112), kTextFontFranklin, 16, 1, 0, kTextAlignRight, kTextVAlignTop, nullptr},
      nullptr);
  pChoicesListM = new (Pool()) ListControl(fore, ListLayout{XYWH(kListX, 171, 281, 155), 22, kRows, 9});
  pChoicesListM->SetFont(kTextFontFranklin);
  // The arrows' pictures stand 31 pixels into their rows' pitch, as a menu's
  // over its list: the controls start that far above the panel, and the
  // options' value text is moved back down to its row.
  arrowM = new (Pool()) ArrowControl(XYWH(kArrowX, kArrowTop, 369, 155), fore, kRows, 1);
  arrowM->SetRowHeight(kRowPitch);
  arrowM->SetWidth(kArrowWidth);
  behaviorM = new (Pool()) FindActionsScrollBehavior(0, kRows);
  behaviorM->SetControls(this, arrowM.get(), GetDrawingScreen());
  behaviorM->AddRow(pChoicesListM.get());
  optionsTextM = new (Pool()) TextControl(XYWH(0, 0, 200, 22), fore, RmGetString(kOptionsText).get(),
                                          kTextFontFranklin, 22);
  // Position and width given here are provisional. LayoutArrows places this arrow after the
  // highlighted choice's text whenever that choice has an options field.
  optionsArrowM = new (Pool()) ArrowControl(XYWH(kArrowX, kArrowTop, 369, 155), fore, kRows, 1);
  optionsArrowM->SetRowHeight(kRowPitch);
  optionsArrowM->SetValueOffsets(0, kValueY + kArtDrop);
  optionsArrowM->SetValueText(optionsTextM.get());
  behaviorM->AddArrow(optionsArrowM.get());
  listBehaviorM = behaviorM.get();
  // Maintenance, on digits (which do nothing here): the debug flag
  // (recordings carry BLZ), and a plain check.
  AddKeySequence(std::u16string{kKeyNum0 + 9, kKeyNum0 + 9, kKeyNum0 + 7}, 0);
  AddKeySequence(std::u16string{kKeyNum0 + 9, kKeyNum0 + 8}, 1);
  return 0;
}

namespace {

// The screen's purchase menu as the conflict handler reads it: a tune away
// that records the showing it buys offers the purchase.
class ActionsPurchaseMenu : public VideoConflictPurchaseMenu {
 public:
  explicit ActionsPurchaseMenu(const ProgramActionsScreen* screen) : screenM(screen) {}
  int32_t FOffersPurchase() const override { return screenM->nTuneAwayModeM == kTuneToRecord; }

 private:
  const ProgramActionsScreen* screenM;  // the screen outlives it: dropped at Exit
};

}  // namespace

// Tests the stored origin and not the screen just left; the two differ when Enter keeps an earlier
// origin.
bool FindActionsContext::FWatchOrigin() const { return FWatchContext(idFromContextM); }

// Runs in a fixed order: per-visit flags are reset, the argument object and mode are settled, the
// origin is chosen, and only then is data fetched, because the look-up asks fromContext and the
// choice list depends on the mode. Missing args count as argument -1, an ordinary entry without an
// object.
void FindActionsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ZelPerfScope perf(kPerfEnter);
  VxContext::Enter(args, previousId, previous);
  const int32_t intArg = args ? args->argument : -1;
  behaviorM->SetCurrentRow(0);
  bOptionsSelectM = 0;
  request.Clear();
  fClearM = fKeyLockM = fDebugM = 0;
  // Arguments 25 and -2 mark a return to this screen. The argument object, idThisContextM and the
  // origin of the earlier entry then stay in force.
  const bool reentry = intArg == 25 || intArg == -2;
  // A return from a sub-screen keeps the record it was opened with.
  if (!reentry) argumentObject = nullptr;
  if (intArg != -1 && !reentry && args && args->object) {
    argumentObject = args->object;
    // The record's way back: where it was handed over.
    nArgReturnIdM = previousId;
    // A record that names no opener yet was opened by the previous screen.
    if (auto* record = dynamic_cast<EpisodePickerData*>(argumentObject.get())) {
      if (!record->idOpenerContextM) record->idOpenerContextM = previousId;
      if (!record->pOriginScreenM) record->pOriginScreenM = previous;
    }
  }
  tuneAway = CreateTuneawayProxy(6, 0, pContextsM);
  handlerM = new (Pool()) VxVideoConflictHandlerUtil(VxVideoConflictHandlerUtil::kModeActions);
  conflictHandlerM = handlerM.get();
  purchaseMenuM = new (Pool()) ActionsPurchaseMenu(this);
  // Not refreshed on a return, so the actions keep the mode the screen was first opened in.
  if (!reentry) idThisContextM = GetContextId();
  const bool recordingMode = idThisContextM == kActionsRecordingMode;
  // An id outside the five modes leads to the error screen before any data is fetched, since the
  // texts and choices all branch on this value.
  if (!recordingMode && idThisContextM != kActionsShowingMode && idThisContextM != kActionsShowcaseMode &&
      idThisContextM != kActionsSuggestionsMode && idThisContextM != kActionsWatchMode)
    return ShowInternalError("Enter: bogus idThisContextM");
  // In recording mode the status text is a single line across the full 552 pixels, so the
  // right-hand column starts 21 pixels lower, at 171 instead of 150.
  pExtraLeftM->SetRect(recordingMode ? XYWH(95, 150, 552, 22) : XYWH(95, 150, 331, 112));
  pExtraRightM->SetRect(recordingMode ? XYWH(426, 171, 221, 112) : XYWH(426, 150, 221, 112));
  auto* record = reentry ? nullptr : dynamic_cast<EpisodePickerData*>(argumentObject.get());
  auto* named = record ? dynamic_cast<BaseContext*>(record->pOriginScreenM.get()) : nullptr;
  // Coming from screen 6 with argument -1 and no object keeps the previous origin. With argument
  // 12 the same screen becomes the new origin and fWatchTVFindActionsM is set. An origin named by
  // the record takes precedence over both.
  const bool keep = reentry || (FWatchContext(previousId) && intArg != 12 && !argumentObject);
  if (named) {
    // The record names the screen whose selection these actions are for.
    idFromContextM = record->idOpenerContextM;
    fromContext = named;
    fWatchTVFindActionsM = intArg == 12;
  } else if (!keep) {
    idFromContextM = previousId;
    fromContext = previous;
    fWatchTVFindActionsM = intArg == 12;
  } else if (pNavigationM) {
    // Back from watching: the menu item the watch-now action pushed goes.
    const int32_t item = pNavigationM->GetCurrentItem();
    if (std::find(std::begin(kNavWatchItems), std::end(kNavWatchItems), item) != std::end(kNavWatchItems))
      pNavigationM->Pop();
  }
  if (idThisContextM == kActionsShowcaseMode && FWatchOrigin() && pContextsM) pContextsM->ShowBusyIndicator(296, 65);
  UpdateData();
  // The fetch can fail or find nothing. Everything below needs an item, so the user goes to the
  // main menu instead.
  if (!info) {
    if (pContextsM) pContextsM->GotoContext(kContextMainMenu, 0, nullptr);
    return;
  }
  // A pending showcase interstitial plays instead; the screen draws when it ends.
  const bool interstitial = fHaveInterstitialM && iInterstitialTypeM == 4 && (idFromContextM == 4 || idFromContextM == 5);
  PlayLeadIn(args, interstitial ? iInterstitialIdM : kLeadInShort);
  if (!interstitial) {
    DisplayEverything(1, 0, 1);
    fDisplayedM = 1;
  }
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// conflictHandlerM refers to the same object as handlerM, so the two are cleared together;
// OnHeartbeat and OnEvent73 test handlerM and skip their handler work from here on.
// argumentObject, fromContext and info are left in place because a return with 25 or -2 builds on
// them.
void FindActionsContext::Exit(ContextArgs* args) {
  tuneAway = nullptr;
  handlerM = nullptr;
  conflictHandlerM = nullptr;
  purchaseMenuM = nullptr;
  FillSegmentList(args);
  VxContext::Exit(args);
}

// For a new item: fMoveWienerM makes BuildChoices highlight the item's initial choice. Calling
// UpdateScreenInfo directly refreshes the same item and leaves the highlight on its row.
void FindActionsContext::UpdateData() {
  request.Clear();
  fMoveWienerM = 1;
  fHaveInterstitialM = 0;
  UpdateScreenInfo(1);
}

// Asks the origin for the item inside a database job and repeats the job while DbJobFRetryWithin
// allows it. On return info is either the new item or null; an older item survives only through
// the early return.
void FindActionsContext::GetInfoFromOtherContexts() {
  // With a watch screen as origin and no argument 12, the item already held is reused instead of
  // asking the watch screen for another.
  if (FWatchOrigin() && !fWatchTVFindActionsM && info) return;
  ref<FindActionsInfo> found;
  ref<ZelString> title;
  ZelTime start;
  // Taken once, before the loop, so all attempts share the kInfoSeconds budget instead of each
  // getting its own.
  start.SetNow();
  ZelStatus status = kZelOk;
  // The origin's look-up is bounded: a busy database must not hold the
  // screen for longer than a minute.
  for (;;) {
    DbJobEndGuard guard;
    DbJobBegin(Pool(), 1);
    // Cleared on each attempt so that nothing from a failed one is mistaken for the final result.
    found = nullptr;
    title = nullptr;
    ref<ZelCore> made;
    status = fromContext ? fromContext->GetFindActionsInfo(&made) : static_cast<ZelStatus>(0x30001);
    found = static_cast<FindActionsInfo*>(made.get());
    DbJobEnd();
    // The job has just been ended by hand; this tells the guard so.
    guard.doneM = 1;
    if (!DbJobFRetryWithin(start, kInfoSeconds, &status)) break;
  }
  // 0x30001, which also stands for a missing origin above, is not treated as a failure. info then
  // takes whatever was found, possibly null, and nothing is logged.
  if (status == 0x30001) status = kZelOk;
  if (status) {
    ZelLog(0, FTransient(status) ? 6 : 3, kTag, "FindActionsContext::GetInfoFromOtherContexts() %s (%s)",
           FTransient(status) ? "timed out" : "failed", ZelErrorName(status));
    info = nullptr;
    return;
  }
  info = found;
  if (!info) return;
  if (FSatelliteUnit() && info->FIsPayPerView())
    title = RmGetString(kPayPerViewTitle);
  else if (fromContext)
    fromContext->GetActionsTitle(&title);
  // An origin that supplies no title gives an empty one, so the previous item's title cannot
  // linger. StatusLines may still replace it later in the same update.
  pTitleTextM->SetText(title ? title.get() : new (Pool()) ZelString(""));
}

// The order matters: the fetch sets the title, and SetExtraLeft, through StatusLines, may
// overwrite it for a bare source. With fRefetch 0 everything is rebuilt from the info already
// held.
void FindActionsContext::UpdateScreenInfo(int32_t fRefetch) {
  if (fRefetch) GetInfoFromOtherContexts();
  if (!info) return;
  SetProgramName();
  SetDetails();
  BuildChoices();
  SetExtraLeft();
  SetExtraRight();
}

// A recording's title comes first, then the showing's, then the source's own. A showing without a
// program, or a title that turns out empty, ends up as the no-title text.
void FindActionsContext::SetProgramName() {
  ref<ZelString> name;
  if (info->pRecordingM) {
    RecordingTitleToString(&name, Pool(), info->pRecordingM.get(), true, true);
  } else if (info->pShowingM) {
    ref<DbProgram> program = info->pProgramM;
    if (program) ShowingTitleToString(&name, Pool(), program.get(), info->pShowingM->FIsNew(), false, false);
  } else if (info->pEpisodiaTitleM) {
    name = info->pEpisodiaTitleM;
  }
  if (!name || UiText(name.get()).empty()) name = RmGetString(kNoTitle);
  pPrognameTextM->SetText(name.get());
}

void FindActionsContext::SetDetails() {
  std::string details;
  // Neither a recording nor a showing: the item is at most a pass or manual source, which has no
  // program description, so a count of upcoming showings takes its place.
  const bool sourceOnly = !info->pRecordingM && !info->pShowingM;
  if (!sourceOnly) {
    ref<ZelString> text;
    GetFullProgramDescription(&text, Pool(), info->pProgramM.get(), info->pShowingM.get(), true, true, false, false,
                              0, nullptr);
    details = Text(text);
  } else if (info->pEpisodiaSourceM || info->pManualSourceM) {
    const int32_t count = CountUpcomingShowings();
    details = count == 0 ? UiRes(0x11003D) : count == 1 ? UiRes(0x11003C) : UiFormatRes(0x11003B, {std::to_string(count)});
  } else {
    details = UiRes(kNoDescription);
  }
  // A negative price means there is none to show. The price goes in front of the description only
  // until the showing is purchased; after that SetExtraRight lists it.
  const int32_t price = info->GetPpvPrice();
  if (price >= 0 && !info->fPurchasedM && info->FIsPayPerView())
    details = Text(PpvPriceText(Pool(), price)) + " - " + details;
  pDetailsTextM->SetTextCStr(details.c_str());
}

// Steps through the guide one showing at a time, from now on, for the pass's series on its
// station. Without a TvEpisodia source or a series the answer is 0 and no query is made.
int32_t FindActionsContext::CountUpcomingShowings() {
  auto* pass = dynamic_cast<TvEpisodia*>(info->pEpisodiaSourceM.get());
  if (!pass || !info->pSeriesM) return 0;
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  const DbObjId series = info->pSeriesM->GetObjectRef(), station = pass->GetStation();
  int32_t count = 0;
  DbRetryJob(Pool(), [&]() -> ZelStatus {
    // The job may be run again from the top, so the count starts over and showings from an
    // abandoned attempt are not counted twice.
    count = 0;
    ref<DbSeriesStation> row = new (Pool()) DbSeriesStation(series, station, 0);
    ZelTime from;
    from.SetNow();
    // The guide holds two weeks: the cap only guards a looping index.
    while (count < kMaxUpcomingCount) {
      ref<DbShowing> next;
      const ZelStatus s = DbGetNextSeriesShowing(row.get(), from, 1, &next);
      if (s == errDbNotFound || !next) return kZelOk;
      if (s) return s;
      ZelTime start;
      next->GetStartTime(&start);
      // A start before the search time ends the count, so the search can only move forward.
      if (start.Value() < from.Value()) return kZelOk;
      // One second past the start found, so the same showing is not returned again: after one at
      // 20:00:00 the next search begins at 20:00:01.
      from = ZelTime(start.Value() + ZelTime::kNsPerSec);
      count++;
    }
    return kZelOk;
  });
  return count;
}

// Rebuilds choicesM from the item's facts, then mirrors it into the list control with blank rows
// on top so that a short list sits at the bottom. Pay-per-view items take their choices from
// BuyActionsMenu, which may bring ready-made texts; the others come from BuildFindActionsRows,
// which can also change the options label.
void FindActionsContext::BuildChoices() {
  choicesM.Remove(0, choicesM.Count());
  optionsTextIdM = kOptionsText;
  // An argument object that does not offer episodes is passed on as a refusal, so the row rules
  // can take it into account.
  const bool refuses = argumentObject && !fArgOfferEpisodesM;
  const FindActionsFacts facts = FindActionsFactsOf(info.get(), idThisContextM, FSatelliteUnit(), FBackdoors(), refuses);
  if (ChooseFindActionsList(facts) == FindActionsList::kPayPerView) {
    std::vector<ProgramActionChoice> buy;
    BuyActionsMenu(this, &buy);
    for (const ProgramActionChoice& c : buy) {
      ref<FindActionsChoice> choice = new (Pool()) FindActionsChoice(c.textId, c.text.get());
      choice->action = c.action;
      choice->fBack = c.fBack, choice->fInit = c.fInit, choice->fOptions = c.fOptions, choice->fClear = c.fClear;
      choicesM.Append(choice.get());
    }
  } else {
    std::vector<FindActionsRow> rows;
    BuildFindActionsRows(facts, &rows, &optionsTextIdM);
    for (const FindActionsRow& r : rows) {
      ref<FindActionsChoice> choice = new (Pool()) FindActionsChoice(r.textId, nullptr);
      choice->action = r.action;
      choice->fBack = r.fBack, choice->fInit = r.fInit, choice->fOptions = r.fOptions, choice->fClear = r.fClear;
      choice->icon = r.icon, choice->iconFlag = r.iconFlag;
      choicesM.Append(choice.get());
    }
  }
  optionsTextM->SetText(RmGetString(optionsTextIdM).get());
  const int32_t n = choicesM.Count();
  const int32_t empty = std::max(kRows - n, 0);
  // Read before the list is emptied and refilled, because the row is needed again below.
  const int32_t oldSelection = behaviorM->GetSelection();
  // Unlike the blank-row count, this may go negative. If kRows were 7, three choices would give 4
  // for both, while nine would give -2 here and 0 blank rows.
  iTopChoiceM = kRows - n;
  behaviorM->iFirstChoiceM = empty;
  pChoicesListM->RemoveAll();
  behaviorM->SetItemCount(empty + n);
  for (int32_t i = 0; i < empty; i++) pChoicesListM->AddTextItemCStr("", nullptr, -1, 22);
  int32_t init = -1;
  for (int32_t j = 0; j < n; j++) {
    FindActionsChoice* c = Choice(j);
    pChoicesListM->AddTextItem(c->text.get(), c, -1, 22, c->icon, 0, 0);
    // If several choices are marked as initial, the last one wins; with none marked, the first
    // choice is highlighted.
    if (c->fInit) init = j;
  }
  if (fMoveWienerM)
    SelectChoice(init < 0 ? 0 : init);
  else
    SelectChoice(std::clamp(oldSelection - empty, 0, std::max(n - 1, 0)));
  fMoveWienerM = 0;
}

// j counts from the first choice, so the blank rows are added to get the list row. The top index
// moves only when the row would fall outside the visible part. If kRows were 7, choice 8 of a
// nine-choice list would need top index 8 - 6 = 2.
void FindActionsContext::SelectChoice(int32_t j) {
  const int32_t empty = std::max(kRows - ChoiceCount(), 0);
  behaviorM->SetSelection(empty + j);
  const int32_t top = std::max(0, empty + j - (kRows - 1));
  if (behaviorM->GetTopIndex() > empty + j || top > behaviorM->GetTopIndex()) behaviorM->SetTopIndex(top);
}

// kHighlightBaseY is the position one row below the last visible row: the bottom row, kRows - 1,
// comes out one pitch above it. Scrolled lists are handled by subtracting the top index.
int32_t FindActionsContext::HighlightY(int32_t j) const {
  const int32_t row = std::max(kRows - ChoiceCount(), 0) + j - (behaviorM ? behaviorM->GetTopIndex() : 0);
  return kHighlightBaseY + (row - kRows) * kRowPitch;
}

FindActionsChoice* FindActionsContext::Current() const { return Choice(Highlighted()); }

// Recording mode shows how long the recording will be kept; the other modes show the status lines.
// The tests run from strongest to weakest: deleted, then past its expiration, then no expiry date,
// and only then a date. MaxTime marks a recording without an expiry date, so it must be caught
// before the date is formatted.
void FindActionsContext::SetExtraLeft() {
  std::string text;
  DbRecording* recording = info->pRecordingM.get();
  if (idThisContextM == kActionsRecordingMode) {
    // Sets an empty text instead of just returning, so the previous item's line does not stay on
    // screen.
    if (!recording) return pExtraLeftM->SetTextCStr("");
    ref<DbRecordingBehavior> behavior;
    info->GetRecordingBehavior(&behavior);
    const int32_t presentation = behavior ? behavior->GetPresentationBehavior() : 0;
    const ZelTime expiry = recording->GetExpirationTime();
    if (recording->GetState() == 5) {
      text = UiRes(0x110069);
    } else if (FRecordingPastExpiration(recording, presentation) || presentation == 6) {
      text = UiRes(0x20030);
    } else if (expiry.Value() == TvDbUtil::MaxTime().Value()) {
      text = UiRes(0x20031);
    } else {
      UiTime at;
      at.FromZelTime(expiry);
      at.ToLocal();
      at.RoundToMinute();
      ref<ZelString> weekday, date, time;
      GetWeekdayName(&weekday, at, Pool(), false);
      FormatDate(&date, at, Pool(), true, false);
      FormatTimeOfDay(&time, at, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
      text = UiFormatRes(0x20032, {Text(weekday), Text(date), Text(time)});
    }
    return pExtraLeftM->SetTextCStr(text.c_str());
  }
  AppendLine(&text, StatusLines());
  pExtraLeftM->SetTextCStr(text.c_str());
}

// Collects lines that can appear together: the manual recording's days, what is scheduled or
// recording, pay-per-view state, an unavailable channel and a missing showing.
std::string FindActionsContext::StatusLines() {
  std::string text;
  DbRecording* recording = info->pRecordingM.get();
  auto* manual = dynamic_cast<TvRepeatingManual*>(info->pManualSourceM.get());
  if (manual) {
    ref<ZelString> days;
    FormatWeekdays(&days, Pool(), manual->GetDays(), false);
    AppendLine(&text, UiFormatRes(0x110076, {Text(days)}));
  } else if (recording && info->fManualRecordingM) {
    AppendLine(&text, UiRes(0x11003A));
  }
  const bool pass = info->pEpisodiaSourceM != nullptr;
  // A bare source has no showing to report on, so the remaining tests are skipped. This also
  // replaces the title set during the fetch, which is why that has to happen earlier.
  if (!recording && !info->pShowingM && (pass || info->pManualSourceM)) {
    pTitleTextM->SetText(RmGetString(kPassTitle).get());
    if (pass) AppendLine(&text, UiRes(0x110034));
    return text;
  }
  const bool ppv = info->FIsPayPerView();
  const bool satPpv = FSatelliteUnit() && ppv;
  const bool manualRecording = info->fManualRecordingM != 0;
  // Within this branch purchase wording comes first, then the pass, then the plain texts. A manual
  // recording of a satellite pay-per-view showing skips the purchase wording and takes one of the
  // other two.
  if (recording && info->FScheduledOrRecording() && !info->FContentTypeFive()) {
    const bool now = info->FRecordingNow();
    if (satPpv && !manualRecording) AppendLine(&text, UiRes(now ? 0x110042 : 0x110041));
    else if (pass) AppendLine(&text, UiRes(now ? 0x110038 : 0x110036));
    else AppendLine(&text, UiRes(now ? 0x110039 : 0x110037));
  } else if (pass) {
    AppendLine(&text, UiRes(0x110035));
  } else if (satPpv && info->fPurchasedM && !info->fOnNowM) {
    AppendLine(&text, UiRes(0x11003E));
  }
  // Separate from the chain above because it adds a line. A purchased satellite showing on now,
  // with no pass and no recording, skips the "purchased" text above for being on now and gets only
  // 0x110040 here.
  if (info->fOnNowM && !info->FRecordingNow() && ppv)
    AppendLine(&text, UiRes(info->fPurchasedM && !manualRecording ? 0x110040 : 0x11003F));
  if (info->pShowingM && !info->fRecordingAvailableM && !recording)
    AppendLine(&text, UiFormatRes(satPpv ? 0x200C7 : 0x200C6, {CallSign(Pool(), info->pShowingM->GetStation())}));
  if (!info->pShowingM) {
    const bool showcase = idThisContextM == kActionsShowcaseMode;
    AppendLine(&text, UiRes(showcase ? (FSatelliteUnit() ? 0x20092 : 0x20093) : 0x11007A));
  }
  return text;
}

// Says where the item airs, taking the showing first, then the pass, then the manual source. Each
// line ends in a line break, so SetExtraRight can append straight after the result.
std::string FindActionsContext::WhereLines() {
  std::string text;
  if (DbShowing* showing = info->pShowingM.get()) {
    const DbObjId station = showing->GetStation();
    text += WhenText(Pool(), LocalOf(showing->GetDate(), showing->GetTime())) + " " + ChannelNumber(Pool(), station) +
            " " + CallSign(Pool(), station) + "\n";
  } else if (auto* pass = dynamic_cast<TvEpisodia*>(info->pEpisodiaSourceM.get())) {
    const std::string number = ChannelNumber(Pool(), pass->GetStation());
    if (!number.empty()) text += number + " " + CallSign(Pool(), pass->GetStation()) + "\n";
  } else if (auto* manual = dynamic_cast<TvRepeatingManual*>(info->pManualSourceM.get())) {
    const std::string number = ChannelNumber(Pool(), manual->GetStation());
    if (!number.empty()) {
      ref<ZelString> days, start;
      FormatWeekdays(&days, Pool(), manual->GetDays(), false);
      UiTime at = LocalOf(0, manual->GetStartTime());
      FormatTimeOfDay(&start, at, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
      text += Text(days) + " at " + Text(start) + " " + number + " " + CallSign(Pool(), manual->GetStation()) + "\n";
    }
    // Anything under a minute counts as not set: 59 / 60 is 0, while 60 seconds reads as "0:01".
    const int32_t length = manual->GetDuration();
    text += (length / 60 == 0 ? UiRes(0x11008C) : UiFormatRes(0x11002F, {LengthText(length)})) + "\n";
  }
  return text;
}

// Builds the right-hand column from top to bottom, each part ending its own line, so an absent
// part leaves no gap. It also resets the quality choices for the item.
void FindActionsContext::SetExtraRight() {
  std::string text;
  DbRecording* recording = info->pRecordingM.get();
  DbShowing* showing = info->pShowingM.get();
  if (info->FIsPayPerView()) {
    if (!info->fPurchasedM && recording) text += UiRes(kPayPerViewTitle) + "\n";
    if (info->fPurchasedM && info->GetPpvPrice() >= 0) text += Text(PpvPriceText(Pool(), info->GetPpvPrice())) + "\n";
  }
  text += WhereLines();
  if (idThisContextM == kActionsRecordingMode && recording) {
    const int32_t length = recording->GetDurationSeconds();
    // A recording shorter than its showing is flagged: 1800 seconds of a 3600-second showing reads
    // "Duration: 0:30 (part of the showing)".
    const bool partial = showing && length < showing->GetDuration();
    text += (partial ? UiFormatRes(0x110030, {LengthText(length), UiRes(0x11002E)})
                     : UiFormatRes(0x11002F, {LengthText(length)})) + "\n";
  } else if (idThisContextM != kActionsRecordingMode && showing) {
    const int32_t length = showing->GetDuration();
    text += (length / 60 == 0 ? UiRes(0x11008C) : UiFormatRes(0x11002F, {LengthText(length)})) + "\n";
  }
  if (info->pProgramM && showing) {
    ref<ZelString> rating;
    GetRatingText(&rating, Pool(), info->pProgramM.get(), showing, false, true, false);
    if (!Text(rating).empty()) text += Text(rating) + "\n";
  }
  // Only showing mode needs the expiry here; in recording mode SetExtraLeft already gives it.
  if (idThisContextM == kActionsShowingMode && recording) {
    const ZelTime expiry = recording->GetExpirationTime();
    UiTime at;
    at.FromZelTime(expiry);
    at.ToLocal();
    at.RoundToMinute();
    text += (expiry.Value() == TvDbUtil::MaxTime().Value() ? UiRes(0x110032) : UiFormatRes(0x110031, {WhenText(Pool(), at)})) + "\n";
  }
  // Stays 0 on a satellite unit or without a recording. Otherwise the recording's quality is
  // clamped to a valid choice before its name is looked up, and iOriginalQualityChoiceM below
  // starts out equal to it.
  iCurrentQualityChoiceM = 0;
  if (!FSatelliteUnit() && recording) {
    iCurrentQualityChoiceM = std::clamp(QualityChoiceFromRecordQuality(recording->GetRecordQuality()), 0,
                                        kNumQualityChoices - 1);
    text += UiFormatRes(0x110033, {UiRes(LongStringFromQualityChoice(iCurrentQualityChoiceM))}) + "\n";
  }
  iOriginalQualityChoiceM = iCurrentQualityChoiceM;
  if (info->pProgramM) {
    ref<ZelString> genres;
    GetGenreListText(Pool(), info->pProgramM.get(), FSatelliteUnit() != 0, 0, &genres);
    if (!Text(genres).empty()) text += Text(genres) + "\n";
  }
  pExtraRightM->SetTextCStr(text.c_str());
}

// Measures through a temporary control that is never drawn, so the width follows the same font
// handling as the visible text.
int32_t FindActionsContext::TextWidth(ZelString* text, int32_t size) {
  ref<TextControl> measure = new (Pool()) TextControl(XYWH(0, 0, 640, size), GetMainRegion(), text, kTextFontFranklin, size);
  return measure->MeasureText();
}

// Fits both arrows to the highlighted choice. With options and a choice text 100 pixels wide, the
// main arrow is 198 wide and the options arrow starts at 51 + 64 + 100 = 215. Without options the
// focus is forced back to the choice list, since the options field it might be on has gone.
void FindActionsContext::LayoutArrows() {
  FindActionsChoice* c = Current();
  if (c && c->fOptions) {
    const int32_t width = TextWidth(c->text.get(), 22);
    arrowM->SetWidth(width + 98);
    const int32_t optionsWidth = TextWidth(RmGetString(optionsTextIdM).get(), 22) + 88;
    optionsArrowM->SetRectAndCount(XYWH(kArrowX + 64 + width, kArrowTop, optionsWidth, 155), kRows);
    optionsArrowM->SetWidth(optionsWidth);
    behaviorM->fNoOptionsM = 0;
  } else {
    bOptionsSelectM = 0;
    behaviorM->SetCurrentRow(0);
    arrowM->SetWidth(kArrowWidth);
    behaviorM->fNoOptionsM = 1;
  }
  behaviorM->UpdateArrowStates(0);
}

// A rating icon takes the first 64 pixels: the name moves from 95 to 159 and narrows from 552 to
// 488, so its right edge stays at 647. The rectangle is set on each draw because the rating can
// change while the screen is up.
void FindActionsContext::DrawProgramName() {
  const DbThumbsRating thumbs = info ? info->GetThumbs() : DbThumbsRating();
  fThumbsShownM = thumbs.GetLevel() != 0 && (thumbs.FKind2() || thumbs.FKind3());
  pPrognameTextM->SetRect(fThumbsShownM ? XYWH(159, 28, 488, 38) : XYWH(95, 28, 552, 38));
  if (fThumbsShownM)
    DrawImageResource(GetThumbsIconId(thumbs.GetLevel(), thumbs.FKind1() ? 2 : 0, !FSatelliteUnit()), GetMainRegion(),
                      95, 23);
  pPrognameTextM->Draw();
}

// Lock states 1 and 2 each have their own icon and other states draw none. With a showing, the
// icon also requires that showing to be locked; a recording without one goes by the state alone.
void FindActionsContext::DrawLock() {
  if (idThisContextM != kActionsRecordingMode || !info) return;
  const int32_t state = GetLocksState();
  if (state != 1 && state != 2) return;
  ref<RatingsLimits> result;
  if (info->pShowingM && !FShowingLocked(Pool(), info->pShowingM.get(), 0, 0, 0, &result)) return;
  DrawImageResource(state == 1 ? 0x1A0025 : 0x1A0026, GetMainRegion(), 619, 286);
}

// Recording mode shows the expiry icon, a bare source its own icon, and another item with a
// recording the showing icon. A showing without a recording leaves the icon at 0.
void FindActionsContext::DrawItemIcon() {
  if (!info) return;
  RmId icon = 0;
  if (idThisContextM == kActionsRecordingMode && info->pRecordingM) {
    ref<DbRecordingBehavior> behavior;
    info->GetRecordingBehavior(&behavior);
    icon = GetRecordingExpiryIcon(Pool(), info->pRecordingM.get(), behavior.get());
  } else if (!info->pRecordingM && !info->pShowingM) {
    icon = kSourceIcon;
  } else if (info->pRecordingM) {
    DbRetryJob(Pool(), [&]() { return GetShowingIcon(info->pRecordingM.get(), 0x78, &icon); });
  }
  // The old icon's area is cleared first, because the new one may cover less of it or not be drawn
  // at all.
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(XYWH(56, 140, 34, 28), 0);
  DrawImageResource(icon, GetMainRegion(), 56, 140);
}

// Arrows are laid out before anything is drawn, since their sizes depend on the highlighted
// choice. layoutOnly stops after the layout and the optional clearing; slideIn brings the main
// region in from the side.
void FindActionsContext::DisplayEverything(int32_t clear, int32_t layoutOnly, int32_t slideIn) {
  LayoutArrows();
  if (clear)
    for (VxOsdRegion* region : {GetBackgroundRegion(), GetMainRegion()})
      if (OsdRegion* osd = region ? region->GetOsdRegion() : nullptr) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  if (layoutOnly || !info) return;
  fHaveBannerImageM = info->pBannerImageM != nullptr;
  auto* banner = dynamic_cast<ImageCacheItem*>(info->pBannerImageM.get());
  // A cached banner picture takes the place of the title text.
  if (banner && GetBackgroundRegion())
    GetBackgroundRegion()->DrawImage(135, 0, banner, false, false, false);
  else
    pTitleTextM->Draw();
  pDetailsTextM->Draw();
  DrawProgramName();
  behaviorM->DrawRows(0);
  DrawLock();
  if (info->fNeighborDownM) DrawImageResource(kMoreBelow, GetMainRegion(), 623, 324);
  if (info->fNeighborUpM) DrawImageResource(kMoreAbove, GetMainRegion(), 623, 0);
  VxOsdRegion* fore = GetMainRegion();
  // The side texts are drawn before the slide so that they travel with the region; the arrows and
  // the item icon follow once it has stopped. The region's own x is saved first, as it is where
  // the slide must end.
  if (slideIn && fore && fore->GetOsdRegion()) {
    pExtraLeftM->Draw();
    pExtraRightM->Draw();
    OsdRegion* osd = fore->GetOsdRegion();
    const int32_t x = osd->GetX();
    osd->SetPosition(kSlideFromX, osd->GetY());
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    SlideForeground(kSlideFromX, x);
  }
  behaviorM->DrawArrows();
  pExtraLeftM->Draw();
  pExtraRightM->Draw();
  DrawItemIcon();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// The highlight stops at both ends of the list instead of wrapping round. The old arrows are
// erased before the selection moves, because LayoutArrows then gives them new sizes. All rows are
// asked to redraw only if the list scrolled.
void FindActionsContext::OnUpDown(int32_t down) {
  if (fKeyLockM) return PlayBonk();
  const int32_t j = Highlighted(), n = ChoiceCount();
  if ((down && j >= n - 1) || (!down && j <= 0)) {
    PlayBonk();
    DrawItemIcon();
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    return;
  }
  const int32_t top = behaviorM->GetTopIndex();
  behaviorM->EraseArrows();
  SelectChoice(j + (down ? 1 : -1));
  LayoutArrows();
  behaviorM->DrawRows(behaviorM->GetTopIndex() != top);
  behaviorM->DrawArrows();
  pExtraLeftM->Draw();
  DrawItemIcon();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// RIGHT on a choice with options moves into the options field, and a second RIGHT selects there.
// LEFT goes back from the options field to the choice, and from the choice leaves the screen. A
// choice without options treats RIGHT as SELECT.
void FindActionsContext::OnLeftRight(int32_t right) {
  FindActionsChoice* c = Current();
  if (bOptionsSelectM) {
    if (right) return OnSelect();
    bOptionsSelectM = 0;
    behaviorM->SetCurrentRow(0);
    return DisplayEverything(1, 0, 0);
  }
  if (!right) return RunBack();
  if (c && c->fOptions) {
    bOptionsSelectM = 1;
    behaviorM->SetCurrentRow(1);
    return DisplayEverything(1, 0, 0);
  }
  OnSelect();
}

// With no choice highlighted, or one without an action, SELECT behaves like going back. The mark
// is shown and held for a moment before the busy picture appears, so the user sees which row was
// taken.
void FindActionsContext::OnSelect() {
  if (fKeyLockM) return PlayBonk();
  FindActionsChoice* c = Current();
  if (!c || !c->action) return RunBack();
  DrawMark(HighlightY(Highlighted()));
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  DelayForMark();
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  PostChoiceEvent(c);
  // The action may rebuild the choice list, which drops the list's reference; this one keeps the
  // choice alive until the call returns.
  ref<FindActionsChoice> hold = c;
  if (ZelStatus status = c->action(this))
    ZelLog(0, 3, kTag, "OnSelect choice function returned (%s)", ZelErrorName(status));
}

// Runs the first choice marked as the way back, highlighting it as though it had been selected;
// without an action it simply leaves. If no choice carries the mark, the screen slides out and
// leaves.
void FindActionsContext::RunBack() {
  for (int32_t j = 0; j < ChoiceCount(); j++) {
    ref<FindActionsChoice> c = Choice(j);
    if (!c->fBack) continue;
    SelectChoice(j);
    DrawMark(HighlightY(j));
    pExtraLeftM->Draw();
    DrawItemIcon();
    if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
    DelayForMark();
    if (ZelStatus status = c->action ? c->action(this) : LeaveActions(this))
      ZelLog(0, 3, kTag, "DoNoop choice function returned (%s)", ZelErrorName(status));
    return;
  }
  SlideOutAndLeave();
}

void FindActionsContext::SlideOutAndLeave() {
  if (VxOsdRegion* fore = GetMainRegion())
    if (OsdRegion* osd = fore->GetOsdRegion()) SlideForeground(osd->GetX(), kSlideFromX);
  LeaveActions(this);
}

// Moves to the first choice marked for CLEAR and runs it through OnSelect. fClearM is set only
// during that call, so an action can tell CLEAR from SELECT.
void FindActionsContext::OnClear() {
  PlaySound(7);
  for (int32_t j = 0; j < ChoiceCount(); j++) {
    if (!Choice(j)->fClear) continue;
    SelectChoice(j);
    DisplayEverything(0, 0, 0);
    fClearM = 1;
    OnSelect();
    fClearM = 0;
    return;
  }
  PlayBonk();
}

// Ratings belong to a series, so an item without one refuses the key. When the step leaves the
// rating as it was, nothing is stored or redrawn.
void FindActionsContext::OnThumbs(int32_t up) {
  if (!info || !info->pSeriesM) return PlayBonk();
  const DbThumbsRating current = info->GetThumbs();
  DbThumbsRating next;
  StepThumbsRating(&next, current, up != 0);
  if (next.Word() == current.Word()) return;
  if (ZelStatus status = info->SetThumbs(next)) ZelLog(0, 3, kTag, "SetThumbs returned (%s)", ZelErrorName(status));
  DisplayEverything(1, 0, 0);
}

// The origin moves its own selection to the neighbour, and UpdateData then asks it for the item
// now selected. Up passes 0 and down passes 1. Unlike Enter, a missing item here goes to the error
// screen and not to the main menu.
void FindActionsContext::OnSurf(int32_t up) {
  if (fKeyLockM) return PlayBonk();
  PlaySound(up ? 3 : 4);
  if (!fromContext || !fromContext->MoveToNeighbor(up ? 0 : 1, GetMainRegion())) return PlayBonk();
  fMoveWienerM = 1;
  UpdateData();
  if (!info) {
    ZelLog(0, 6, kTag, "FindActionsContext::OnSurf: UpdateData failed after surf");
    return ShowInternalError("UpdateData failed after surf");
  }
  DisplayEverything(1, 0, 0);
}

void FindActionsContext::OnPlay() {
  PlaySound(7);
  if (idThisContextM == kActionsRecordingMode) {
    SelectPlay(this);
  } else if (info && info->pClipListM) {
    SelectWatchClip(this);
  } else {
    PlayBonk();
  }
}

void FindActionsContext::OnDisplay() {
  PlaySound(7);
  if (!DisplayFullProgramInfo(Pool(), info.get(), FBackdoors() != 0)) PlayBonk();
}

// ENTER stands in for the display key on remotes that lack one; on the others it does nothing.
void FindActionsContext::OnEnter() {
  if (!FRemoteHasDisplayKey()) OnDisplay();
}

// Three beeps acknowledge a sequence. Action 0 flips the debug flag and other actions only sound.
// The result is 1 even when backdoors are off and the key is refused.
int32_t FindActionsContext::OnBackDoor(int32_t action) {
  if (!FBackdoors()) {
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(5);
    Pause(25);
  }
  if (action == 0) fDebugM = !fDebugM;
  return 1;
}

// There is no handler between Exit and the next Enter. The handler reports when the screen has to
// change: busy while it is holding, otherwise a full redraw with the slide.
void FindActionsContext::OnHeartbeat() {
  VxContext::OnHeartbeat();
  if (!handlerM) return;
  int32_t answered = 0;
  if (!handlerM->OnHeartbeat(&answered)) return;
  if (handlerM->FHolding()) {
    if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  } else {
    DisplayEverything(1, 0, 1);
  }
}

void FindActionsContext::HandleVideoSessionEvent(const EvtEvent& event) { HandleTuneAwayEvent(this, event); }

void FindActionsContext::OnEvent73(const EvtEvent& event) {
  if (handlerM) handlerM->HandleVideoSessionEvent(event, purchaseMenuM.get(), info ? info->pShowingM.get() : nullptr);
}

// Reports the choice only for an item whose showing has a readable program; otherwise no event
// goes out and the action still runs. The packed program id is split into high and low words. Day
// and minute go high byte first: 20:30 is minute 1230, stored as 0x04 and 0xCE.
void FindActionsContext::PostChoiceEvent(const FindActionsChoice* choice) {
  if (!info || !info->pShowingM || !pContextsM) return;
  DbShowing* showing = info->pShowingM.get();
  ref<DbProgram> program;
  if (DbRetryJob(Pool(), [&]() { return showing->GetProgramObject(&program); }) || !program) return;
  EvtEvent event(kChoiceEventWord);
  event.SetWord(1, choice->resourceId);
  const uint64_t packed = TvDbUtil::GetPackedProgramId(program.get());
  event.SetWord(3, static_cast<uint32_t>(packed >> 32));
  event.SetWord(4, static_cast<uint32_t>(packed));
  const int32_t day = showing->GetDate(), minute = showing->GetTime() / 60;
  event.SetByte(20, static_cast<uint8_t>(day >> 8));
  event.SetByte(21, static_cast<uint8_t>(day));
  event.SetByte(22, static_cast<uint8_t>(minute >> 8));
  event.SetByte(23, static_cast<uint8_t>(minute));
  pContextsM->PostEvent(event);
}

// Wipes the whole main region, so the screen needs a DisplayEverything afterwards to bring its
// contents back.
void FindActionsContext::ShowBusy() {
  if (VxOsdRegion* region = GetMainRegion())
    if (OsdRegion* osd = region->GetOsdRegion()) osd->FillRect(Rect(0, 0, osd->GetWidth(), osd->GetHeight()), 0);
  DrawImageResource(kBusyImage, GetMainRegion(), -1, -1);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// The message is stored before the switch because the error screen draws from that record on
// entry. The main menu is given as the place its SELECT key returns to.
void FindActionsContext::ShowInternalError(const char* text) {
  if (!pContextsM) return;
  std::string detail = "The error occurred in the FindActions context.\nError code: ";
  detail += text ? text : "UNKNOWN ERROR";
  pContextsM->SetErrorMessage(nullptr, new (Pool()) ZelString("An internal error occurred."),
                              new (Pool()) ZelString(detail.c_str()), kContextMainMenu);
  pContextsM->GotoContext(kContextError, 0, nullptr);
}

void FindActionsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  dumper->DumpInt("idFromContextM", idFromContextM);
  dumper->DumpInt("idThisContextM", idThisContextM);
  dumper->DumpBool("fWatchTVFindActionsM", fWatchTVFindActionsM);
  // Begin and End are written even when there is no item, so the dump keeps the same structure.
  dumper->Begin("info");
  if (info) info->DumpState(dumper);
  dumper->End();
  dumper->DumpBool("fMoveWienerM", fMoveWienerM);
  dumper->DumpBool("fHaveInterstitialM", fHaveInterstitialM);
  dumper->DumpBool("fHaveBannerImageM", fHaveBannerImageM);
  dumper->DumpInt("iInterstitialTypeM", iInterstitialTypeM);
  dumper->DumpInt("iInterstitialIdM", iInterstitialIdM);
  dumper->DumpInt("iTopChoiceM", iTopChoiceM);
  dumper->DumpInt("iCurrentQualityChoiceM", iCurrentQualityChoiceM);
  dumper->DumpInt("iOriginalQualityChoiceM", iOriginalQualityChoiceM);
  dumper->DumpBool("bOptionsSelectM", bOptionsSelectM);
  BaseControl::DumpNamedControl(dumper, "pTitleTextM", pTitleTextM.get());
  BaseControl::DumpNamedControl(dumper, "pPrognameTextM", pPrognameTextM.get());
  BaseControl::DumpNamedControl(dumper, "pDetailsTextM", pDetailsTextM.get());
  BaseControl::DumpNamedControl(dumper, "pExtraLeftM", pExtraLeftM.get());
  BaseControl::DumpNamedControl(dumper, "pExtraRightM", pExtraRightM.get());
  BaseControl::DumpNamedControl(dumper, "pChoicesListM", pChoicesListM.get());
  // Two actions screens can be each other's origin: nest one level only.
  static int32_t nesting = 0;
  dumper->Begin("fromContext");
  if (fromContext && nesting == 0) {
    nesting++;
    fromContext->DumpState(dumper);
    nesting--;
  }
  dumper->End();
}

int32_t FindActionsContext::FBackdoors() { return AreBackdoorsEnabled(); }

// Without an input device the display key is assumed to exist, so ENTER stays inactive.
int32_t FindActionsContext::FRemoteHasDisplayKey() {
  ref<ZelCore> device = GetIrDevice();
  return device ? static_cast<IrDevice*>(device.get())->HasKey(static_cast<TvKeyCode>(kKeyDisplay)) : 1;
}

void FindActionsContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

void FindActionsContext::SlideForeground(int32_t fromX, int32_t toX) {
  // Through the recording screens' replaceable mover (benchmarks time it).
  if (VxOsdRegion* fore = GetMainRegion()) SlideRegion(fore, fromX, toX);
}

void FindActionsContext::DelayForMark() { UiDelay(false); }

void FindActionsContext::DrawMark(int32_t y) { DrawImageResource(kMarkImage, GetMainRegion(), 53, y); }

// Only constructs the screen. Initialize has to succeed before Enter, which uses the controls and
// behaviorM without checking them.
ZelStatus MakeFindActionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) FindActionsContext(row);
  return 0;
}

// The manual recording screen: fields, steps and the checks of SELECT, the
// confirmation, the one-time and repeating proposals, and the unlock dialog
// of a parental-limits result that other screens share.
#include "ui/recordings/manualrecordingcontext.h"

#include <algorithm>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/core/dbstatus.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/channeltextcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/dialogmanager.h"
#include "ui/framework/fakechannel.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/recicons.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitext.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/tvlockslimits.h"
#include "ui/framework/userbroker.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/satelliteservices.h"
#include "video/videomanager.h"

namespace {

constexpr char kIdent[] = "ManualRecording";
constexpr RmId kTitle = 0x20073, kRecordTypeLabel = 0x2007f, kRecordOnLabel = 0x20080, kChannelLabel = 0x20035;
constexpr RmId kInstructions = 0x20087, kOnce = 0x20081, kRepeating = 0x20082;
// kWeekdayNames is the first of seven consecutive ids, not a single text. The code adds a weekday
// number from 0 to 6 to it, so weekday 3 reads resource 0x80014. The day masks of RepeatTypeToDays
// use the same numbering, bit 0 being weekday 0.
constexpr RmId kMonToFri = 0x20083, kEveryDay = 0x20084, kEveryWeekday = 0x20085, kWeekdayNames = 0x80011;
constexpr RmId kStartLabel = 0x20036, kStopLabel = 0x20037, kColon = 0x20038, kAm = 0x20054, kPm = 0x20055;
constexpr RmId kSameTimeTitle = 0x2008f, kSameTimeText = 0x20090, kAudioTitle = 0x20251, kAudioText = 0x20252;
constexpr RmId kLongTitle = 0x20088, kLongText = 0x20089, kStartedTitle = 0x20039, kStartedText = 0x2003a;
constexpr RmId kOverTitle = 0x2008c, kOverText = 0x2008d;
constexpr RmId kRecordRepeating = 0x200a3, kRecordOnce = 0x20041, kDoNotRecord = 0x20043, kOptions = 0x11001c;
constexpr RmId kConfirmTitle = 0x2003e, kManualTitle = 0x2008a, kRepeatText = 0x200a4, kNoCallSign = 0x2003d;
constexpr RmId kConfirmBody = 0x2003f, kConfirmBodySatellite = 0x20040;
constexpr RmId kScheduledTitle = 0x20044, kScheduledOnce = 0x20045, kScheduledRepeating = 0x20046;
constexpr RmId kDialogTimeout = 0x18004f;
constexpr RmId kBusyImage = 0x2c0011;
constexpr RmId kRowMarker = 0x2a0024;
// The time boxes: the same bar in both sets but for its normal images.
constexpr SelectorImages kTimeBoxImages = {0x1c0011, 0x1c0014, 0x1c0012, 0x1c0015, 0x1c0013, 0x1c0016, 0};
constexpr SelectorImages kFocusedTimeBoxImages = {0x1c0011, 0x1c0017, 0x1c0012, 0x1c0018, 0x1c0013, 0x1c0019, 0};
// The boxes' pictures are the menus' highlight bar, which a menu draws 34
// pixels above the top of its row's text: drawn the same way, a box stands
// behind its time.
constexpr int32_t kTimeBoxRise = 34;
// The times' base line 5 above their boxes' bottom row, the digits centred
// on the bar.
constexpr int32_t kTimeTextRise = 5;
// From a list's left edge to where its up and down arrows start (the arrow
// control draws them 4 pixels in): room for their 20-pixel pictures.
constexpr int32_t kListArrowReach = 28;
constexpr int32_t kExplicitKind = 5, kSourceKind = 1;
constexpr int32_t kManualOrdering = 5000, kManualKeep = 172800;

// Indexed by field number, so the order must match the field constants, from the record type at 0
// to the quality at 9. DumpState checks the number against kQuality before it reads a name here.
const char* const kFieldNames[] = {"Record Type", "Record On", "DbChannelListItem", "Start Hour", "Start Min",
                                   "Start AM/PM", "Stop Hour",   "Stop Min",          "Stop AM/PM", "Quality"};

// The %s marks are filled by position, so a changed text must keep the order of the values its
// caller passes. ConfirmRecording gives eight values to kConfirmBody and seven to
// kConfirmBodySatellite, which has no place for the quality.
const UiResourceText kTexts[] = {
    {kTitle, "Record by Time or Channel"},
    {kRecordTypeLabel, "Record:"},
    {kRecordOnLabel, "Date:"},
    {kChannelLabel, "Channel:"},
    {kInstructions, "Use the arrows to set each field, then press SELECT."},
    {kOnce, "Once"},
    {kRepeating, "Repeating"},
    {kMonToFri, "Mon-Fri"},
    {kEveryDay, "Every day"},
    {kEveryWeekday, "Every"},
    {kStartLabel, "Start:"},
    {kStopLabel, "Stop:"},
    {kColon, ":"},
    {kSameTimeTitle, "Same Start and Stop"},
    {kSameTimeText, "The start and stop times are the same. Please change one of them."},
    {kAudioTitle, "Audio Channel"},
    {kAudioText, "This channel carries no video and cannot be recorded."},
    {kLongTitle, "Long Recording"},
    {kLongText, "This recording will last %s."},
    {kStartedTitle, "Already Started"},
    {kStartedText, "This recording started at %s on %s."},
    {kOverTitle, "Already Over"},
    {kOverText, "This recording ended at %s on %s."},
    {kRecordRepeating, "Record repeating"},
    {kRecordOnce, "Record"},
    {kDoNotRecord, "Don't record"},
    {kOptions, "Recording options"},
    {kConfirmTitle, "Confirm Recording"},
    {kRepeatText, "Repeats %s"},
    {kConfirmBody, "%s to %s %s (%s)\nChannel %s %s\n%s\n%s"},
    {kConfirmBodySatellite, "%s to %s %s (%s)\nChannel %s %s\n%s"},
    {kScheduledTitle, "Recording Scheduled"},
    {kScheduledOnce, "The recording is scheduled."},
    {kScheduledRepeating, "The repeating recording is scheduled."},
};
// A namespace-scope object, so its constructor receives the table during static initialization,
// before a context of this kind is made. It must stand below kTexts, whose size it takes.
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// Its left edge, 440, is also where DrawTimeRow stops clearing the stop time's row. Moving the
// instructions therefore changes how much of that row is wiped.
const Rect kInstructionsRect = XYWH(440, 210, 232, 100);

// Twelve-hour form of a twenty-four-hour hour.
void ToTwelve(int32_t hour24, int32_t* hours, int32_t* pm) {
  *pm = hour24 >= 12;
  *hours = hour24 % 12 == 0 ? 12 : hour24 % 12;
}

// A zero or negative resource value becomes 0, so a negative time never reaches RunDialog or
// GosubContext. The resource is read again at each call.
int32_t DialogSeconds() {
  int32_t seconds = RmGetInteger(kDialogTimeout);
  return seconds > 0 ? seconds : 0;
}

ref<ZelString> Out(ZelMempool* pool, const std::string& text) {
  ref<ZelString> out;
  UiOut(&out, pool, text);
  return out;
}

}  // namespace

// The order of the tests decides which reason wins. No result at all gives 3, and a station in the
// result gives 6 whatever else is exceeded. After that a rating or content excess gives the
// caller's own kind, or 7 when the spending limit is exceeded too. Spending alone gives 1, and a
// result with none of these gives 8.
int32_t ChooseLimitsLockKind(int32_t callerKind, const RatingsLimits* result) {
  if (!result) return 3;
  if (result->stationM != DbNullObjId) return 6;
  if (result->fMpaaExceededM || result->fTvRatingExceededM || result->nExceededBitsM)
    return result->fSpendingLimitExceededM ? 7 : callerKind;
  return result->fSpendingLimitExceededM ? 1 : 8;
}

// The answer of the unlock dialog goes back unchanged. Callers here take non-zero as leave to go
// on and zero as a reason to stop. A null result is accepted: it selects kind 3 and is handed on
// as null.
int32_t RunLimitsDialog(ZelMempool* pool, int32_t callerKind, const RatingsLimits* result) {
  return ContextUtil::UnlockForLock(pool, ChooseLimitsLockKind(callerKind, result), result);
}

// The controls are not made here but in Initialize, which is why DisplayEverything tests for the
// title first. The times are mere placeholders until Reset runs on entry. nLastFieldM is the stop
// time's half of day, so LEFT and RIGHT never reach the quality field. nConfirmResultM starts at
// 1, the answer that means do not record.
ManualRecordingContext::ManualRecordingContext(const ContextRow* row)
    : VxContext(row),
      nFirstFieldM(0),
      nLastFieldM(kStopAmPm),
      mDirtyBitsM(0),
      tyPrevUIStateM(0),
      tyUIStateM(0),
      startHoursM(12), startMinutesM(0), startPmM(0),
      stopHoursM(12), stopMinutesM(0), stopPmM(0),
      fStopChangedM(0),
      fAtStartOfChannelsM(0), fAtEndOfChannelsM(0),
      fHiddenRequestM(0),
      explicitRequestM(Pool()),
      sourceRequestM(Pool()),
      nQualityChoiceM(0),
      nConfirmResultM(1) {}

ManualRecordingContext::~ManualRecordingContext() = default;

// Twelve is the special hour: 12 AM is hour 0 and 12 PM is hour 12, while other PM hours gain 12.
// So 12:30 AM gives 1800 and 1:05 PM gives 13 * 3600 + 300 = 47100. Hours outside 1 to 12 or
// minutes outside 0 to 59 break the assertion.
int32_t ManualRecordingContext::HoursMinutesPmToSeconds(int32_t hours, int32_t minutes, int32_t pm) {
  ZelRtAssert(hours >= 1 && hours <= 12 && minutes >= 0 && minutes <= 59, "HoursMinutesPmToSeconds");
  int32_t hour24 = pm ? (hours == 12 ? 12 : hours + 12) : (hours == 12 ? 0 : hours);
  return minutes * 60 + hour24 * 3600;
}

// Gives a mask with one bit per weekday, bit 0 for weekday 0. Type 1 is 0x3e, bits 1 to 5, for
// Monday to Friday; type 2 is 0x7f, the whole week; types 3 to 9 are single days, so type 4 gives
// 1 << 1 = 0x02. Type 0, a one-time recording, and unknown types give an empty mask.
uint32_t ManualRecordingContext::RepeatTypeToDays(int32_t repeatType) {
  if (repeatType == 1) return 0x3e;
  if (repeatType == 2) return 0x7f;
  if (repeatType >= 3 && repeatType <= 9) return 1u << (repeatType - 3);
  return 0;
}

// Builds the controls in an order that matters: the lists come before the arrows, because the
// arrows are placed from the lists' left edges. A failure of the base class returns before a
// control exists. No values are shown yet; Reset fills them in on entry.
ZelStatus ManualRecordingContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  VxOsdRegion* region = GetMainRegion();
  ZelMempool* pool = Pool();
  auto text = [&](const Rect& rect, RmId id, int32_t size) {
    // Id 0 makes a control with no text, used for the digits that UpdateData fills in later. The
    // string fetched for another id is a temporary that lives until the constructor has returned.
    return ref<TextControl>(new (pool) TextControl(rect, region, id ? RmGetString(id).get() : nullptr, nullptr, size));
  };
  const ManualRecordingLayout& at = ManualRecordingConstants;
  pTitleTextCtrlM = new (pool) TextControl(ScreenTitleRect, TitleRegion(), RmGetString(kTitle).get(), nullptr, 48);
  pRecordTypeLabelCtrlM = text(at.rects[0], kRecordTypeLabel, 28);
  pRecordOnLabelCtrlM = text(at.rects[1], kRecordOnLabel, 28);
  pChannelLabelCtrlM = text(at.rects[2], kChannelLabel, 28);
  // The instructions need more than one line at 22 points: they take the free
  // space under the channel column, clear of the stop time's half of day.
  pInstructionsLabelCtrlM = text(kInstructionsRect, kInstructions, 22);
  pInstructionsLabelCtrlM->SetWordWrap(1);
  pStartLabelCtrlM = text(at.rects[10], kStartLabel, 28);
  pStopLabelCtrlM = text(at.rects[11], kStopLabel, 28);
  // The times stand in the middle of their boxes' bars: set on the boxes'
  // tops they sat on the bars' bottom edge, the letters under the line
  // below it, and the hours on the left cap.
  auto timeText = [&](Rect rect, RmId id) {
    // The rectangle is passed by value, so this shift leaves the shared layout table as it was.
    rect.Offset(0, -kTimeTextRise);
    ref<TextControl> made = text(rect, id, 24);
    made->SetAlignment(kTextAlignCenter, kTextVAlignTop);
    return made;
  };
  pStartHoursCtrlM = timeText(at.boxes[0], 0);
  pStartColonCtrlM = timeText(at.narrowBoxes[0], kColon);
  pStartMinutesCtrlM = timeText(at.boxes[1], 0);
  pStartAmPmCtrlM = timeText(at.boxes[2], 0);
  pStopHoursCtrlM = timeText(at.boxes[3], 0);
  pStopColonCtrlM = timeText(at.narrowBoxes[1], kColon);
  pStopMinutesCtrlM = timeText(at.boxes[4], 0);
  pStopAmPmCtrlM = timeText(at.boxes[5], 0);
  // 24-point rows whose text stands on the row's bottom edge: the gap lets
  // the letters that hang below the line show, and three rows still fill
  // the list's rectangle.
  auto list = [&](const Rect& rect) {
    // The space left after three rows of 24 is shared out as the gap. A rectangle 102 high would
    // give (102 - 72) / 3 = 10, and three rows of 24 + 10 fill it again.
    ref<ListControl> made = new (pool) ListControl(region, ListLayout{rect, 24, 3, (rect.Height() - 3 * 24) / 3});
    return made;
  };
  pRecordTypeListCtrlM = list(at.rects[3]);
  pRecordDayListCtrlM = list(at.rects[4]);
  // The repeat list takes the same rectangle as the date list. DisplayEverything draws one or the
  // other, depending on the record type.
  pRecordRepeatListCtrlM = list(at.rects[4]);
  pChannelListCtrlM = list(at.rects[5]);
  pChannelTextCtrlM = new (pool) ChannelTextControl(at.rects[9], region, nullptr, nullptr, 24);
  // Each row's arrows stand above and below its value, placed as the menus
  // place theirs (they share the pictures); UpdateArrows alone decides
  // which show: a list's arrow control would hide both on a one-row list.
  // A list's arrows stand left of its rows, clear of the neighbours' texts
  // above and below the choice.
  auto arrow = [&](const Rect& rect, const ListControl* beside) {
    ref<ArrowControl> made = new (pool) ArrowControl(rect, region, 1, 1);
    made->SetHideAtListEnds(0);
    // The offset is counted from the arrow control's own left edge, hence the subtraction of
    // rect.left. With a reach of 28, pictures drawn 4 pixels in and 20 wide end 4 pixels before
    // the list's rows.
    if (beside) made->SetUpDownX(beside->GetRect().left - kListArrowReach - rect.left);
    return made;
  };
  pRecordTypeArrowCtrlM = arrow(at.rects[6], pRecordTypeListCtrlM.get());
  pRecordOnArrowCtrlM = arrow(at.rects[7], pRecordDayListCtrlM.get());
  pChannelArrowCtrlM = arrow(at.rects[8], pChannelListCtrlM.get());
  pStartArrowCtrlM = arrow(at.rects[12], nullptr);
  pStopArrowCtrlM = arrow(at.rects[13], nullptr);
  // Boxes 0 to 2 belong to the start time and 3 to 5 to the stop time, in the order hours,
  // minutes, half of day. SetTimeBoxImages and DrawTimeRow rely on this split.
  for (int32_t i = 0; i < 6; i++) {
    Rect box = at.boxes[i];
    box.Offset(0, -kTimeBoxRise);
    timeBoxesM[i] = new (pool) SelectorControl(box, region);
    timeBoxesM[i]->SetImages(kTimeBoxImages);
  }

  // These references must stay in scope until the list is filled, since the array passed to
  // FillTripletList holds bare pointers to the same strings. The repeat texts below are kept the
  // same way.
  ref<ZelString> types[2] = {RmGetString(kOnce), RmGetString(kRepeating)};
  const ZelString* typeTexts[2] = {types[0].get(), types[1].get()};
  FillTripletList(pRecordTypeListCtrlM.get(), typeTexts, 2);
  // The position in this array is the repeat type less one, so the order must follow
  // RepeatTypeToDays. Monday to Friday at 0 is type 1, every day at 1 is type 2, and weekday d at
  // 2 + d is type 3 + d.
  ref<ZelString> repeats[9] = {RmGetString(kMonToFri), RmGetString(kEveryDay)};
  for (int32_t d = 0; d < 7; d++) repeats[2 + d] = Out(pool, UiRes(kEveryWeekday) + " " + UiRes(kWeekdayNames + d));
  const ZelString* repeatTexts[9];
  for (int32_t i = 0; i < 9; i++) repeatTexts[i] = repeats[i].get();
  FillTripletList(pRecordRepeatListCtrlM.get(), repeatTexts, 9);
  // The hidden request sequence: 0, 1, ENTER.
  AddKeySequence(std::u16string{kKeyNum0, kKeyNum0 + 1, kKeyEnter}, 0);
  return 0;
}

// A triplet list shows three rows with the choice in the middle. The blank row added at each end
// lets the first and the last choice stand there as well. The list therefore holds n + 2 rows, and
// choice i sits in row i + 1; the three helpers below hide that shift from other code.
void ManualRecordingContext::FillTripletList(ListControl* list, const ZelString* const* texts, int32_t n) {
  list->RemoveAll();
  list->AddTextItemCStr("", nullptr, -1, 24);
  for (int32_t i = 0; i < n; i++) list->AddTextItem(const_cast<ZelString*>(texts[i]), nullptr, -1, 24, 0, 0, 0);
  list->AddTextItemCStr("", nullptr, -1, 24);
  list->GetBehavior()->SetItemCount(n + 2);
}

// Selects row n + 1 and scrolls row n to the top, which puts the choice in the middle. For the
// last of nine repeat choices, n = 8 selects row 9 and shows rows 8 to 10, row 10 being the blank
// one. The caller must pass n within range, as nothing is clamped here.
void ManualRecordingContext::SetTripletListCurSel(ListControl* list, int32_t n) {
  list->SetSelection(n + 1);
  list->SetTopIndex(n);
}

int32_t ManualRecordingContext::GetTripletListCurSel(const ListControl* list) { return list->GetSelection() - 1; }

// Leaves out the two blank rows, so valid choices run from 0 to this value less one.
int32_t ManualRecordingContext::GetTripletListMaxItems(const ListControl* list) {
  return list->GetBehavior()->GetItemCount() - 2;
}

int32_t ManualRecordingContext::GetRecordType() const {
  return GetTripletListCurSel(pRecordTypeListCtrlM.get()) == 0 ? 0 : 1;
}

// Returns 0 for a one-time recording, whatever the hidden repeat list has selected. Otherwise the
// row number plus one gives a type from 1 to 9, the range that RepeatTypeToDays expects.
int32_t ManualRecordingContext::GetRepeatType() const {
  return GetRecordType() ? GetTripletListCurSel(pRecordRepeatListCtrlM.get()) + 1 : 0;
}

void ManualRecordingContext::SetRecordType(int32_t repeating) { SetTripletListCurSel(pRecordTypeListCtrlM.get(), repeating ? 1 : 0); }
// Out-of-range types are clamped, so 0 selects type 1 rather than a blank row. The record type
// itself is not changed.
void ManualRecordingContext::SetRepeatType(int32_t repeatType) {
  SetTripletListCurSel(pRecordRepeatListCtrlM.get(), std::clamp(repeatType, 1, 9) - 1);
}

void ManualRecordingContext::GetStart(int32_t* hours, int32_t* minutes, int32_t* pm) const {
  *hours = startHoursM, *minutes = startMinutesM, *pm = startPmM;
}
void ManualRecordingContext::GetStop(int32_t* hours, int32_t* minutes, int32_t* pm) const {
  *hours = stopHoursM, *minutes = stopMinutesM, *pm = stopPmM;
}

// Offers the half-hour slot that holds the time half an hour from now, and a stop half an hour
// later. At 10:10 the sums are 10:40 and 11:10, which round down to 10:30 and 11:00. The date
// comes from the start sum, so at 23:45 the offer is 12:00 AM to 12:30 AM on the next day.
// nowLocalM must be set before.
void ManualRecordingContext::SetDefaultTimes() {
  UiTime half, hour;
  half.SetDaysSeconds(0, 1800);
  hour.SetDaysSeconds(0, 3600);
  UiTime t1 = UiTime::Add(nowLocalM, half), t2 = UiTime::Add(nowLocalM, hour);
  recordDateM.SetDaysSeconds(t1.GetDay(), 0);
  ToTwelve(static_cast<int32_t>(t1.GetHour()), &startHoursM, &startPmM);
  startMinutesM = t1.GetMinute() < 30 ? 0 : 30;
  ToTwelve(static_cast<int32_t>(t2.GetHour()), &stopHoursM, &stopPmM);
  stopMinutesM = t2.GetMinute() < 30 ? 0 : 30;
}

// Keeps the stop half an hour after the start until the viewer edits the stop time. A start of
// 11:45 PM is 85500 seconds; adding 1800 gives 87300, whose hour 24 wraps to 0 and whose remainder
// of 900 seconds is 15 minutes, so the stop reads 12:15 AM. No date is touched here: OnSelect
// moves a stop that lies before the start to the next day.
void ManualRecordingContext::StopFollowsStart() {
  if (fStopChangedM) return;
  int32_t seconds = HoursMinutesPmToSeconds(startHoursM, startMinutesM, startPmM) + 1800;
  int32_t hour24 = (seconds / 3600) % 24;
  ToTwelve(hour24, &stopHoursM, &stopPmM);
  stopMinutesM = (seconds % 3600) / 60;
  mDirtyBitsM |= 0x1c0;
}

// Hours 1..12 wrap and flip the half of day at 12 going forwards and at 11
// going backwards; minutes move by five; the half of day toggles.
void ManualRecordingContext::StepTime(int32_t field, int32_t down) {
  bool stop = field >= kStopHour;
  int32_t* hours = stop ? &stopHoursM : &startHoursM;
  int32_t* minutes = stop ? &stopMinutesM : &startMinutesM;
  int32_t* pm = stop ? &stopPmM : &startPmM;
  // Taking 3 from a stop field gives the matching start field, so one switch serves both rows.
  // This needs the three stop fields to follow the three start fields in the same order.
  switch (stop ? field - 3 : field) {
    case kStartHour:
      *hours += down ? 1 : -1;
      if (*hours == 0) *hours = 12;
      if (*hours == 13) *hours = 1;
      if ((down && *hours == 12) || (!down && *hours == 11)) *pm = !*pm;
      break;
    case kStartMin:
      *minutes += down ? 5 : -5;
      // One step back from 0 gives -5, which becomes 55; one step on from 55 gives 60, which
      // becomes 0. The hour stays as it is in both cases.
      if (*minutes < 0) *minutes = 55;
      if (*minutes > 59) *minutes = 0;
      break;
    default:
      *pm = !*pm;
      break;
  }
  // An edit of the stop time ends its link to the start for good, until Reset clears the flag. An
  // edit of the start marks its own three fields, bits 3 to 5, and then pulls the stop along if
  // the link still holds.
  if (stop) {
    fStopChangedM = 1;
    mDirtyBitsM |= 0x1c0;
  } else {
    mDirtyBitsM |= 0x38;
    StopFollowsStart();
  }
}

// Moves the date but keeps it between today and today + kLastDay. The answer is 0 when the step
// was cut short, and the date may still have moved: seven days back from three days ahead lands on
// today and returns 0. The sum is done in 64 bits so that a step back cannot wrap below zero.
int32_t ManualRecordingContext::StepRecordDate(int32_t days) {
  if (days == 0) return 0;
  int64_t day = static_cast<int64_t>(recordDateM.GetDay()) + days;
  int64_t today = nowLocalM.GetDay();
  int32_t inside = 1;
  if (day < today) day = today, inside = 0;
  if (day > today + kLastDay) day = today + kLastDay, inside = 0;
  recordDateM.SetDaysSeconds(static_cast<uint32_t>(day), 0);
  return inside;
}

// Writes the day before, the chosen day and the day after, so the choice is in row 1 after each
// rebuild and the list itself never scrolls. It must be called after a change of recordDateM,
// since the rows are texts and do not follow the date by themselves.
void ManualRecordingContext::RebuildDateRows() {
  pRecordDayListCtrlM->RemoveAll();
  uint32_t today = nowLocalM.GetDay();
  for (int32_t offset = -1; offset <= 1; offset++) {
    int64_t day = static_cast<int64_t>(recordDateM.GetDay()) + offset;
    // A neighbour outside the allowed days gets a blank row instead of being left out, so that the
    // chosen day keeps the middle place.
    if ((offset < 0 && day < today) || (offset > 0 && day > today + kLastDay)) {
      pRecordDayListCtrlM->AddTextItemCStr("", nullptr, -1, 24);
      continue;
    }
    UiTime t;
    t.SetDaysSeconds(static_cast<uint32_t>(day), 0);
    int32_t month, weekday, dayOfMonth, year, nowMonth, nowWeekday, nowDay, nowYear;
    UiTime::Breakdown(t, &month, &weekday, &dayOfMonth, &year);
    UiTime::Breakdown(nowLocalM, &nowMonth, &nowWeekday, &nowDay, &nowYear);
    // Breakdown counts months from 0, hence the + 1. Region settings decide whether the day or the
    // month comes first, so 4 July shows as 7/4 or 4/7.
    int32_t first = UiDayFirst() ? dayOfMonth : month + 1, second = UiDayFirst() ? month + 1 : dayOfMonth;
    std::string row = UiRes(kWeekdayNames + weekday);
    UiAppendF(&row, " %d/%d", first, second);
    if (year != nowYear) UiAppendF(&row, "/%02d", year % 100);
    pRecordDayListCtrlM->AddTextItem(Out(Pool(), row).get(), nullptr, -1, 24, 0, 0, 0);
  }
  pRecordDayListCtrlM->GetBehavior()->SetItemCount(3);
  pRecordDayListCtrlM->SetSelection(1);
  mDirtyBitsM |= 0x2;
}

// A step past either end sounds the error tone but still goes as far as it can. With nine choices,
// a step of 2 from choice 7 asks for 9 and settles on 8.
void ManualRecordingContext::DoTripletListUpDown(ListControl* list, int32_t forward, int32_t step) {
  int32_t n = GetTripletListCurSel(list) + (forward ? step : -step);
  int32_t last = GetTripletListMaxItems(list) - 1;
  if (n < 0 || n > last) {
    PlayBonk();
    n = std::clamp(n, 0, last);
  }
  SetTripletListCurSel(list, n);
}

// The cast relies on the video manager being a TvVideoGuts object. The answer is null when there
// is no manager, and the callers must allow for that.
ref<DbChannelListItem> ManualRecordingContext::WatchedChannel() {
  // The video manager's guts keep the channel it shows.
  ref<TvVideoManager> video = GetVideoManager();
  return video ? static_cast<TvVideoGuts*>(video.get())->GetCurrentChannel() : nullptr;
}

// Starts the form on the channel being watched. On a satellite unit that channel is replaced by
// the nearest one in the channel list, when one is found. With no channel at all pRecordChannelM
// stays null, and the key handlers that need a channel then leave the screen.
void ManualRecordingContext::UseCurrentChannel() {
  pRecordChannelM = WatchedChannel();
  if (!pRecordChannelM) return;
  if (HasSatelliteTuner()) {
    ref<DbChannelList> list;
    ref<DbChannelListItem> nearest;
    if (DbGetChannelList(&list) == kZelOk && list &&
        list->GetNearestChannel(pRecordChannelM->GetNumber(), -1, &nearest) == kZelOk && nearest)
      pRecordChannelM = nearest;
  }
  pChannelTextCtrlM->PrimeChannelNum(static_cast<int32_t>(pRecordChannelM->GetNumber()));
  RefreshChannelRows();
}

// Rebuilds the channel row after pRecordChannelM has changed. It shows either three list rows or
// the bare number: a satellite unit shows the list only for a channel that has both flags below,
// other units for whatever channel is set.
void ManualRecordingContext::RefreshChannelRows() {
  fAtStartOfChannelsM = 0;
  fAtEndOfChannelsM = 0;
  mDirtyBitsM |= 0x4;
  uint32_t both = kDbEntryInGuide | 0x800000;
  bool threeRows = !HasSatelliteTuner() || (pRecordChannelM && (pRecordChannelM->GetFlags() & both) == both);
  if (!threeRows || !pRecordChannelM) {
    if (pRecordChannelM) pChannelTextCtrlM->PrimeChannelNum(static_cast<int32_t>(pRecordChannelM->GetNumber()));
    return;
  }
  // DisplayEverything draws the typed number for as long as its control is active, so the control
  // must be switched off here for the list to appear.
  pChannelTextCtrlM->EndEntry();
  pChannelTextCtrlM->Deactivate();
  ref<DbChannelList> list;
  DbGetChannelList(&list);
  ref<DbChannelListItem> previous = list ? list->GetPrevChannel(pRecordChannelM.get(), kChannelFilter) : nullptr;
  ref<DbChannelListItem> next = list ? list->GetNextChannel(pRecordChannelM.get(), kChannelFilter) : nullptr;
  pChannelListCtrlM->RemoveAll();
  // At either end of the channels, or without a channel list, the missing neighbour is filled with
  // the current channel. The list thus has three rows each time and the choice stays in row 1.
  for (DbChannelListItem* item : {previous ? previous.get() : pRecordChannelM.get(), pRecordChannelM.get(),
                                  next ? next.get() : pRecordChannelM.get()}) {
    ref<ZelString> label;
    GetChannelNumberAndCallSign(&label, Pool(), item);
    pChannelListCtrlM->AddTextItem(label.get(), nullptr, -1, 24, 0, 0, 0);
  }
  pChannelListCtrlM->GetBehavior()->SetItemCount(3);
  pChannelListCtrlM->SetSelection(1);
}

// Takes up to count steps and keeps those that succeeded. The answer is 1 only if none was
// missing: a surf step of 2 with one channel left moves by one, redraws the rows and returns 0,
// which the callers turn into the error tone.
int32_t ManualRecordingContext::StepChannel(int32_t backward, int32_t count) {
  ref<DbChannelList> list;
  if (DbGetChannelList(&list) || !list || !pRecordChannelM) return 0;
  int32_t moved = 0, all = 1;
  for (int32_t i = 0; i < count; i++) {
    ref<DbChannelListItem> next = backward ? list->GetPrevChannel(pRecordChannelM.get(), kChannelFilter)
                                           : list->GetNextChannel(pRecordChannelM.get(), kChannelFilter);
    if (!next) {
      all = 0;
      break;
    }
    pRecordChannelM = next;
    moved = 1;
  }
  if (moved) RefreshChannelRows();
  return all;
}

// With makeRecordable set, a channel with index -1, such as a typed number outside the list, is
// swapped for a fake channel that a recording can refer to. pRecordChannelM keeps the original. If
// the fake cannot be made the original is returned, so callers that record must test the answer
// with FRecordableChannel.
ref<DbChannelListItem> ManualRecordingContext::GetCurrentChannel(int32_t makeRecordable) {
  ref<DbChannelListItem> channel = pRecordChannelM;
  if (channel && makeRecordable && channel->indexM == -1) {
    ref<DbChannelListItem> fake;
    ZelStatus status = CreateFakeChannel(Pool(), channel.get(), &fake);
    if (status == kZelOk && fake)
      channel = fake;
    else
      ZelLog(0, 3, kIdent, "GetCurrentChannel: Could not create fake channel! (%s)",
             ZelErrorName(status != kZelOk ? status : errDbNotFound));
  }
  if (!channel) ZelLog(0, 3, kIdent, "GetCurrentChannel: returning a NULL channel!");
  return channel;
}

// A typed number whose fake channel could not be made has no station to
// record on.
bool ManualRecordingContext::FRecordableChannel(const DbChannelListItem* channel) {
  // An index of -1 alone does not rule a channel out; it must also lack a station file. A fake
  // channel that has a station passes.
  return channel && !(channel->indexM == -1 && channel->GetStationRef().idFile == 0);
}

// Ends number entry by taking the channel the digits name. If they name none, the former channel
// stays and the refreshed rows show it again. Outside entry mode nothing happens, so callers need
// not check first.
void ManualRecordingContext::TakeTypedChannel() {
  if (!pChannelTextCtrlM->IsInEntryMode()) return;
  if (ref<DbChannelListItem> typed = pChannelTextCtrlM->GetChannel(HasSatelliteTuner())) pRecordChannelM = typed;
  RefreshChannelRows();
}

// Puts the form back to its defaults, with 1 on entry and 0 for CLEAR. The order matters: the
// default times need nowLocalM, the date rows need the date those times set, and the box images
// and arrows need the field already moved to the first one. CLEAR keeps the clock reading and the
// hidden request from entry.
void ManualRecordingContext::Reset(int32_t fromEntry) {
  if (fromEntry) {
    tyUIStateM = 0;
    tyPrevUIStateM = 0;
    nowLocalM.NowLocal();
    mDirtyBitsM = 0;
    fAtStartOfChannelsM = fAtEndOfChannelsM = 0;
    fHiddenRequestM = 0;
    explicitRequestM.ResetOptions();
    explicitRequestM.pShowingM = nullptr;
    pChannelTextCtrlM->ClearEntry();
  } else {
    tyPrevUIStateM = tyUIStateM;
    tyUIStateM = 0;
  }
  SetDefaultTimes();
  // Cleared so that the stop time follows the start again after a reset.
  fStopChangedM = 0;
  RebuildDateRows();
  SetTripletListCurSel(pRecordTypeListCtrlM.get(), 0);
  SetTripletListCurSel(pRecordRepeatListCtrlM.get(), 1);
  UseCurrentChannel();
  nQualityChoiceM = QualityChoiceFromRecordQuality(GetRecordQuality());
  SetTimeBoxImages();
  UpdateData();
  // After entry the caller paints the whole screen anyway. The CLEAR path paints only dirty rows,
  // so they must be marked here.
  if (!fromEntry) mDirtyBitsM = kAllDirty;
}

// The three boxes of a time light up together: focus on the start minutes gives the focused images
// to boxes 0 to 2 and the plain ones to 3 to 5.
void ManualRecordingContext::SetTimeBoxImages() {
  const bool start = tyUIStateM >= kStartHour && tyUIStateM <= kStartAmPm;
  const bool stop = tyUIStateM >= kStopHour && tyUIStateM <= kStopAmPm;
  for (int32_t i = 0; i < 6; i++)
    timeBoxesM[i]->SetImages((i < 3 ? start : stop) ? kFocusedTimeBoxImages : kTimeBoxImages);
}

// Reset must come before the drawing, since it supplies the texts, the dates and the channel. The
// draw call passes 0 for onlyDirty, the one way to get the title and the labels painted as well.
void ManualRecordingContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  if (pContextsM) pContextsM->ShowBusyIndicator(kBusyX, kBusyY);
  Reset(1);
  DisplayEverything(1, 0, 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ManualRecordingContext::LeaveScreen() {
  if (pNavigationM) pNavigationM->GoBack();
}

void ManualRecordingContext::OnUpDown(int32_t down) {
  if (!GetCurrentChannel(0)) return LeaveScreen();
  switch (tyUIStateM) {
    case kRecordType:
      DoTripletListUpDown(pRecordTypeListCtrlM.get(), down, 1);
      // The record type decides whether the second row shows dates or repeat days, so that row is
      // marked along with the first.
      mDirtyBitsM |= 0x3;
      break;
    case kRecordOn:
      if (GetRecordType()) {
        DoTripletListUpDown(pRecordRepeatListCtrlM.get(), down, 1);
      } else {
        if (!StepRecordDate(down ? 1 : -1)) PlayBonk();
        RebuildDateRows();
      }
      mDirtyBitsM |= 0x2;
      break;
    case kChannel:
      // StepChannel takes a backward flag, so DOWN goes on to the next channel and UP to the one
      // before.
      if (!StepChannel(!down, 1)) PlayBonk();
      mDirtyBitsM |= 0x4;
      break;
    case kStartHour: case kStartMin: case kStartAmPm: case kStopHour: case kStopMin: case kStopAmPm:
      StepTime(tyUIStateM, down);
      break;
    default:
      return;
  }
  UpdateData();
  DisplayEverything(1, 1, 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// Moves faster than the arrows: a week in the date list, two rows in the repeat list, two channels
// in the channel row. UP goes backwards in all three. The other fields have no such step and
// answer with the error tone.
void ManualRecordingContext::OnSurf(int32_t up) {
  PlaySound(up ? 3 : 4);
  if (!GetCurrentChannel(0)) return LeaveScreen();
  if (tyUIStateM == kRecordOn) {
    if (GetRecordType()) {
      DoTripletListUpDown(pRecordRepeatListCtrlM.get(), !up, 2);
    } else {
      if (!StepRecordDate(up ? -7 : 7)) PlayBonk();
      RebuildDateRows();
    }
    mDirtyBitsM |= 0x2;
  } else if (tyUIStateM == kChannel) {
    if (!StepChannel(up, 2)) PlayBonk();
    mDirtyBitsM |= 0x4;
  } else {
    PlayBonk();
  }
  UpdateData();
  DisplayEverything(1, 1, 0);
}

// Moves the focus along the fields, with the two ends doing something else: LEFT on the first
// field leaves the screen and RIGHT on the last acts as SELECT. Leaving the channel field takes
// over a number still being typed, so the digits are not lost.
void ManualRecordingContext::OnLeftRight(int32_t right) {
  if (!GetCurrentChannel(0)) return LeaveScreen();
  tyPrevUIStateM = tyUIStateM;
  if (!right && tyUIStateM == nFirstFieldM) return LeaveScreen();
  if (right && tyUIStateM == nLastFieldM) return OnSelect();
  PlaySound(2);
  int32_t left = tyUIStateM;
  tyUIStateM += right ? 1 : -1;
  if (left == kChannel) TakeTypedChannel();
  SetTimeBoxImages();
  // Both the field left and the field entered must be redrawn, as the arrows move from one to the
  // other. Going from the channel, field 2, to the start hour, field 3, marks 0x4 | 0x8 = 0xc.
  mDirtyBitsM |= static_cast<uint16_t>(1u << left | 1u << tyUIStateM);
  UpdateData();
  DisplayEverything(1, 1, 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ManualRecordingContext::OnNumber(int32_t digit) {
  if (!GetCurrentChannel(0)) return LeaveScreen();
  if (tyUIStateM != kChannel) return PlayBonk();
  if (!pChannelTextCtrlM->IsActive()) pRecordChannelM = GetCurrentChannel(0);
  ref<DbChannelList> list;
  int32_t items = 0, changes = 0;
  if (DbGetChannelList(&list) == kZelOk && list) list->GetCounts(&items, &changes);
  // Without channels to match against, a typed number could not be looked up, so the digit is
  // refused.
  if (items == 0) return PlayBonk();
  PlaySound(2);
  pChannelTextCtrlM->AddDigit(digit);
  mDirtyBitsM |= 0x4;
  DisplayEverything(1, 1, 0);
}

void ManualRecordingContext::OnEnter() {
  if (tyUIStateM != kChannel || !pChannelTextCtrlM->IsActive()) return PlayBonk();
  PlaySound(7);
  TakeTypedChannel();
  DisplayEverything(1, 1, 0);
}

// Finishes number entry without a key press. LookupChannel is asked at each beat, and until it
// answers non-zero nothing changes. Then the channel found is taken, or the former one kept if
// none was found, and the rows are drawn.
void ManualRecordingContext::OnHeartbeat() {
  VxContext::OnHeartbeat();
  if (tyUIStateM != kChannel || !pChannelTextCtrlM->IsActive()) return;
  ref<DbChannelListItem> typed;
  if (!pChannelTextCtrlM->LookupChannel(&typed, HasSatelliteTuner())) return;
  if (typed) pRecordChannelM = typed;
  RefreshChannelRows();
  DisplayEverything(1, 1, 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

void ManualRecordingContext::OnDelimiter() {
  if (tyUIStateM != kChannel || !pChannelTextCtrlM) return PlayBonk();
  PlaySound(2);
  pChannelTextCtrlM->OnDelimiter();
  DisplayEverything(1, 0, 0);
}

// On a remote that has a delimiter key of its own, this key does nothing here. On others, or when
// no device is known, it stands in for the delimiter.
void ManualRecordingContext::OnCatchup() {
  ref<ZelCore> device = GetIrDevice();
  if (device && static_cast<IrDevice*>(device.get())->HasKey(TVKEY_DELIMITER)) return;
  OnDelimiter();
}

// Works in two stages: while a number is being typed it drops only that number and keeps the
// channel; otherwise it resets the whole form.
void ManualRecordingContext::OnClear() {
  if (tyUIStateM == kChannel && pChannelTextCtrlM->IsInEntryMode()) {
    pChannelTextCtrlM->EndEntry();
    mDirtyBitsM |= 0x4;
  } else {
    Reset(0);
  }
  PlaySound(12);
  DisplayEverything(1, 1, 0);
}

int32_t ManualRecordingContext::FBackdoorsEnabled() { return AreBackdoorsEnabled(); }
void ManualRecordingContext::Pause(int32_t ticks) { ZelSleepTicks(ticks); }

// Answers 1 whether or not back doors are enabled. Action 0 flips the hidden request, so doing it
// twice turns it off again. The flag reaches the scheduler only through ProposeSpecifiedShowing,
// so it has no effect on a repeating recording.
int32_t ManualRecordingContext::OnBackDoor(int32_t action) {
  if (!FBackdoorsEnabled()) {
    PlayBonk();
    return 1;
  }
  for (int32_t i = 0; i < 3; i++) {
    PlaySound(5);
    Pause(25);
  }
  if (action == 0) fHiddenRequestM = !fHiddenRequestM;
  return 1;
}

void ManualRecordingContext::ShowOk(RmId title, ZelString* text) {
  if (pDialogsM) pDialogsM->ShowOKDialog(RmGetString(title).get(), text, 1, 0);
}

// Only the answer 0, the record choice, counts as yes. The default result is the refusal, and a
// missing dialog manager counts as a refusal too, so a doubtful recording never goes on unasked.
int32_t ManualRecordingContext::AskGoOn(RmId title, ZelString* text) {
  if (!pDialogsM) return 0;
  pDialogsM->PrepareDialog(RmGetString(title).get(), text, 2);
  pDialogsM->AddMenuItem(RmGetString(GetRecordType() ? kRecordRepeating : kRecordOnce).get(), 0);
  pDialogsM->AddMenuItem(RmGetString(kDoNotRecord).get(), 1);
  pDialogsM->SetDefaultResult(1);
  return pDialogsM->RunDialog(DialogSeconds(), 1, 0, nullptr) == 0;
}

void ManualRecordingContext::FinishSelect() {
  DisplayEverything(1, 1, 0);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

// Turns the fields into a recording in stages: typed channel, day, times, checks, channel limits,
// a search for the guide's showing, and then the proposal. Each stage that stops goes through
// FinishSelect, which redraws what the dialogs and the busy sign covered. startTimeM,
// realStopTimeM, durationM and foundShowingM are left set for the proposal methods.
void ManualRecordingContext::OnSelect() {
  if (!GetCurrentChannel(0)) return LeaveScreen();
  if (pChannelTextCtrlM->IsInEntryMode()) {
    TakeTypedChannel();
    DisplayEverything(1, 1, 0);
  }
  if (pContextsM) pContextsM->ShowBusyIndicator(kBusyX, kBusyY);
  ref<DbChannelListItem> channel = GetCurrentChannel(0);
  // The day: the chosen date, or the first repeat day from today on.
  uint32_t day = recordDateM.GetDay();
  if (GetRecordType()) {
    uint32_t mask = RepeatTypeToDays(GetRepeatType());
    day = nowLocalM.GetDay();
    // Seven days hold each weekday once, so a mask with at least one bit finds its day. If today
    // is weekday 3 and the mask is 0x02, the sixth pass, i = 5, reaches weekday 1. Today itself
    // counts, even if the start time has gone by.
    for (uint32_t i = 0; i < 7; i++) {
      UiTime t;
      t.SetDaysSeconds(nowLocalM.GetDay() + i, 0);
      int32_t month, weekday, dayOfMonth, year;
      UiTime::Breakdown(t, &month, &weekday, &dayOfMonth, &year);
      if (mask & (1u << weekday)) {
        day = t.GetDay();
        break;
      }
    }
  }
  startTimeM.SetDaysSeconds(day, HoursMinutesPmToSeconds(startHoursM, startMinutesM, startPmM));
  realStopTimeM.SetDaysSeconds(day, HoursMinutesPmToSeconds(stopHoursM, stopMinutesM, stopPmM));
  // The members stay in local time for the texts and the repeating source. These copies go to GMT
  // for the comparisons, the duration, the limits and the search of the guide.
  UiTime start = startTimeM, stop = realStopTimeM;
  start.ToGmt();
  stop.ToGmt();
  // Must be tested before the stop is moved to the next day: equal times are refused, not read as
  // a recording of 24 hours.
  if (UiTime::Equal(start, stop)) {
    ShowOk(kSameTimeTitle, RmGetString(kSameTimeText).get());
    return FinishSelect();
  }
  // Only a satellite unit's channel can carry sound alone.
  if (channel && FAudioOnlyChannel(Pool(), channel.get())) {
    ShowOk(kAudioTitle, RmGetString(kAudioText).get());
    return FinishSelect();
  }
  // A stop before the start means the next day. For 11:30 PM to 12:30 AM the stop first falls 23
  // hours before the start; one day is added to the local value, the GMT copy is made again, and
  // the duration comes to one hour.
  if (UiTime::Greater(start, stop)) {
    realStopTimeM.AddFields(1, 0, 0, 0, 0);
    stop = realStopTimeM;
    stop.ToGmt();
  }
  durationM = UiTime::Subtract(stop, start);
  ZelMempool* pool = Pool();
  if (durationM.GetSeconds() > static_cast<uint32_t>(kLongRecordingSeconds)) {
    ref<ZelString> length;
    FormatDuration(&length, durationM, pool, false, false, false);
    if (!AskGoOn(kLongTitle, Out(pool, UiFormatRes(kLongText, {UiText(length.get())})).get())) return FinishSelect();
  }
  UiTime now;
  // Read afresh, because nowLocalM dates from the entry to the screen, which may have stood open
  // for a while.
  now.NowLocal();
  // These two checks are for a single date only. A repeating recording whose time has passed today
  // still has later days to come.
  if (!GetRecordType()) {
    auto when = [&](const UiTime& t, RmId id) {
      ref<ZelString> time, date;
      FormatTimeOfDay(&time, t, pool, UiTwentyFourHourClock(), false, 0, false, false);
      FormatDateLong(&date, t, pool, false, false);
      return Out(pool, UiFormatRes(id, {UiText(time.get()), UiText(date.get())}));
    };
    // A recording under way can still be made if the viewer agrees, but one whose stop time has
    // come is refused outright below. At the exact start second neither case applies.
    if (UiTime::Greater(now, startTimeM) && UiTime::Less(now, realStopTimeM) &&
        !AskGoOn(kStartedTitle, when(startTimeM, kStartedText).get()))
      return FinishSelect();
    if (UiTime::GreaterEqual(now, realStopTimeM)) {
      ShowOk(kOverTitle, when(realStopTimeM, kOverText).get());
      return FinishSelect();
    }
  }
  if (!CheckChannelLimits(channel.get(), start, stop)) return FinishSelect();
  foundShowingM = nullptr;
  if (channel) {
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbStationDay> stationDay;
      int32_t index = 0;
      // Cleared at the start of each attempt, so a retry cannot keep a showing from the attempt
      // before.
      foundShowingM = nullptr;
      ZelStatus s = DbFindShowingAtTime(channel->GetStationRef(), start.ToZelTime(), &stationDay, &index, &foundShowingM);
      if (s) foundShowingM = nullptr;
      // Transient errors are passed on so that the job is tried again. Other failures count as no
      // showing found, and the recording goes on without a guide entry, under the general manual
      // title.
      return UiFTransientStatus(s) ? s : kZelOk;
    });
  }
  // The proposals answer 0 when the viewer or a check stopped them, and the form must then be
  // redrawn. After 1 the commit step has already drawn the form again or moved on from it.
  int32_t made = GetRecordType() ? ProposeManualEpisodia() : ProposeSpecifiedShowing();
  if (!made) FinishSelect();
}

// Checks the channel over the whole span of time, given in GMT, and returns non-zero when the
// recording may go on. Nothing locked, or no result to show, means yes at once; otherwise the
// unlock dialog decides.
int32_t ManualRecordingContext::CheckChannelLimits(DbChannelListItem* channel, const UiTime& start,
                                                   const UiTime& stop) {
  ZelMempool* pool = Pool();
  ref<DbChannel> fetched;
  ZelStatus status = channel ? DbRetryJob(pool, [&]() -> ZelStatus {
    fetched = nullptr;
    return channel->FetchChannel(&fetched);
  })
                             : errDbNotFound;
  if (status) {
    ZelLog(0, 3, kIdent, "ERROR: Channel item could not get channel\n");
    // A channel the limits cannot be checked on asks for the code while
    // locks are on, rather than recording it unchecked.
    return FLocksOff() ? 1 : RunLimitsDialog(pool, 4, nullptr);
  }
  int32_t count = 0;
  ref<RatingsLimits> result;
  if (!FChannelTimeRangeLocked(pool, channel, start.ToZelTime(), stop.ToZelTime(), &count, &result) || !result)
    return 1;
  // With a count above 1 the dialog kind is 5 instead of the one chosen from the exceeded limits.
  // A result that names a station is left to ChooseLimitsLockKind, which gives kind 6 for it.
  if (count > 1 && result->stationM == DbNullObjId) return ContextUtil::UnlockForLock(pool, 5, result.get());
  return RunLimitsDialog(pool, 4, result.get());
}

// Shows the summary and returns the choice: 0 to record, 1 not to, 2 to see the options first. The
// value is kept in nConfirmResultM as well. It reads the times and the showing that OnSelect
// stored, so it must run after those are set.
int32_t ManualRecordingContext::ConfirmRecording() {
  ZelMempool* pool = Pool();
  ref<ZelString> title;
  if (foundShowingM) {
    DbRetryJob(pool, [&]() -> ZelStatus {
      ref<DbProgram> program;
      title = nullptr;
      if (ZelStatus s = foundShowingM->GetProgramObject(&program)) return s;
      return GetProgramTitleTextNoRetry(&title, pool, program.get(), foundShowingM.get(), 0, pRecordChannelM.get());
    });
  }
  // Used when the guide had no showing at that time, and also when its title could not be read.
  if (!title) title = RmGetString(kManualTitle);
  bool repeating = GetRecordType();
  bool twentyFour = UiTwentyFourHourClock();
  std::string startText, stopText, third;
  auto timeOf = [&](const UiTime& t) {
    ref<ZelString> time;
    FormatTimeOfDay(&time, t, pool, twentyFour, false, 0, false, false);
    return UiText(time.get());
  };
  // A repeating recording has no single date, so it shows bare times and the weekdays. A one-time
  // recording puts the date before each time, and the third text stays empty.
  if (repeating) {
    startText = timeOf(startTimeM);
    stopText = timeOf(realStopTimeM);
    ref<ZelString> days;
    FormatWeekdays(&days, pool, RepeatTypeToDays(GetRepeatType()), true);
    third = UiFormatRes(kRepeatText, {UiText(days.get())});
  } else {
    auto full = [&](const UiTime& t) {
      ref<ZelString> date;
      FormatDateLong(&date, t, pool, true, true);
      return UiText(date.get()) + " " + timeOf(t);
    };
    startText = full(startTimeM);
    stopText = full(realStopTimeM);
  }
  ref<ZelString> length;
  FormatDuration(&length, durationM, pool, true, false, false);
  std::string callSign = pRecordChannelM ? pRecordChannelM->GetCallsign() : UiRes(kNoCallSign);
  std::string number = pRecordChannelM ? ChannelNumberToString(static_cast<int32_t>(pRecordChannelM->GetNumber())) : "";
  std::string body;
  // The satellite text has no quality line, so its list is one value shorter. Each list must
  // follow the order of the %s marks in its text.
  if (HasSatelliteTuner()) {
    body = UiFormatRes(kConfirmBodySatellite, {startText, stopText, third, UiText(length.get()), number, callSign,
                                               UiText(title.get())});
  } else {
    body = UiFormatRes(kConfirmBody, {startText, stopText, third, UiText(length.get()), number, callSign,
                                      UiRes(LongStringFromQualityChoice(nQualityChoiceM)), UiText(title.get())});
  }
  if (!pDialogsM) return nConfirmResultM = 1;
  pDialogsM->PrepareDialog(RmGetString(kConfirmTitle).get(), Out(pool, body).get(), 3);
  pDialogsM->AddMenuItem(RmGetString(repeating ? kRecordRepeating : kRecordOnce).get(), 0);
  pDialogsM->AddMenuItem(RmGetString(kOptions).get(), 2);
  pDialogsM->AddMenuItem(RmGetString(kDoNotRecord).get(), 1);
  pDialogsM->SetDefaultResult(2);
  return nConfirmResultM = pDialogsM->RunDialog(DialogSeconds(), 1, 0, nullptr);
}

// The info object is shared with the options screen, and the callers read it, with its cancelled
// flag, as soon as this returns. Without a context manager it simply keeps its defaults.
void ManualRecordingContext::RunOptionsScreen(ZelCore* info) {
  if (pContextsM) pContextsM->GosubContext(kOptionsContext, 0, info, DialogSeconds());
}

// Builds a one-time request and takes it through options, limits and conflicts to the commit. The
// order matters: the options set the padding, the limits are checked with that padding, and the
// conflicts are worked out on the request with the options applied. It returns 0 if stopped on the
// way, and 1 once the commit was tried, even if that failed.
int32_t ManualRecordingContext::ProposeSpecifiedShowing() {
  int32_t confirm = ConfirmRecording();
  if (confirm == 1) return 0;
  ZelMempool* pool = Pool();
  UiTime start = startTimeM;
  start.ToGmt();
  ref<DbChannelListItem> channel = GetCurrentChannel(1);
  if (!FRecordableChannel(channel.get())) {
    ZelLog(0, 3, kIdent, "Error in ProposeSpecifiedShowing: Could not create a fake channel!");
    PlayBonk();
    return 0;
  }
  ref<DbProgram> program;
  if (foundShowingM)
    DbRetryJob(pool, [&]() -> ZelStatus {
      program = nullptr;
      return foundShowingM->GetProgramObject(&program);
    });
  ref<DbShowing> showing;
  // The showing is made up from the typed times rather than taken from the guide. Its day and
  // second of day must come from the GMT copy of the start, not from startTimeM.
  DbShowingBase::NewDetached(&showing, pool, static_cast<int32_t>(start.GetDay()),
                             static_cast<int32_t>(durationM.GetSeconds()), static_cast<int32_t>(start.GetSecondOfDay()));
  showing->SetStationRef(channel->GetStationRef());
  showing->SetReason(4);
  // Links the guide's program when one was found, while the typed start and length stay in force.
  if (program) showing->SetProgramRef(program->GetObjectRef());
  explicitRequestM.pShowingM = showing;
  explicitRequestM.fManM = 1;
  explicitRequestM.fAstM = fHiddenRequestM;
  explicitRequestM.nQualityM = RecordQualityFromQualityChoice(nQualityChoiceM);
  ref<RecordingOptionsInfo> info = new (pool) RecordingOptionsInfo(0);
  info->nKeepDaysM = RecordingOptionsInfo::kKeepDefault;
  info->SetKind(kExplicitKind);
  if (confirm == 2) RunOptionsScreen(info.get());
  if (info->fCancelledM) return 0;
  info->ApplyToExplicitSelection(&explicitRequestM);
  ref<RatingsLimits> limits;
  if (FShowingLocked(pool, showing.get(), info->nStartPaddingM, info->nEndPaddingM, 0, &limits) &&
      !RunLimitsDialog(pool, 4, limits.get()))
    return 0;
  // Two answers let the request through: the viewer accepted the outcome, or there was nothing to
  // confirm. Others end the proposal with nothing committed.
  int32_t answer = ConflictManager::DoRecordShowing(pool, &explicitRequestM, 0, 0);
  if (answer != ConflictManager::kAccept && answer != ConflictManager::kNothingToConfirm) return 0;
  if (pContextsM) pContextsM->ShowBusyIndicator(kBusyX, kBusyY);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  CommitExplicitSelection();
  return 1;
}

// The repeating counterpart of ProposeSpecifiedShowing, with the same order of steps and the same
// return values. It makes a source that describes weekday, time and length, instead of one
// showing.
int32_t ManualRecordingContext::ProposeManualEpisodia() {
  int32_t confirm = ConfirmRecording();
  if (confirm == 1) return 0;
  ZelMempool* pool = Pool();
  ref<DbChannelListItem> channel = GetCurrentChannel(1);
  if (!FRecordableChannel(channel.get())) {
    ZelLog(0, 3, kIdent, "Error in ProposeManualEpisodia: Could not create a fake channel!");
    PlayBonk();
    return 0;
  }
  manualSourceM = nullptr;
  // The second of day comes from startTimeM in local time, unlike the GMT start of a one-time
  // showing. The weekday mask is at most 0x7f, so the cast to eight bits loses nothing.
  TvRepeatingManual::Create(pool, RecordQualityFromQualityChoice(nQualityChoiceM), kManualOrdering, kManualKeep, 0,
                            channel->GetStationRef(), static_cast<int32_t>(durationM.GetSeconds()),
                            static_cast<int32_t>(startTimeM.GetSecondOfDay()),
                            static_cast<uint8_t>(RepeatTypeToDays(GetRepeatType())), &manualSourceM);
  ref<RecordingOptionsInfo> info = new (pool) RecordingOptionsInfo(1);
  info->SetKind(kSourceKind);
  if (confirm == 2) RunOptionsScreen(info.get());
  if (info->fCancelledM) return 0;
  info->ApplyToSource(manualSourceM.get());
  ref<RatingsLimits> limits;
  // A source uses dialog kind 5 where a single showing uses 4. That kind applies when a rating or
  // content limit is exceeded without the spending limit.
  if (FProgramSourceLocked(pool, manualSourceM.get(), &limits) && !RunLimitsDialog(pool, 5, limits.get())) return 0;
  sourceRequestM.Reset();
  sourceRequestM.pSourceM = manualSourceM.get();
  int32_t mode = manualSourceM->GetId() == DbNullObjId ? 0x4012 : 0x40012;
  int32_t answer = ConflictManager::DoProgramSource(pool, &sourceRequestM, mode);
  if (answer != ConflictManager::kAccept && answer != ConflictManager::kNothingToConfirm) return 0;
  if (pContextsM) pContextsM->ShowBusyIndicator(kBusyX, kBusyY);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  CommitProgramSource();
  return 1;
}

// A missing scheduler is reported as errDbNotFound, so CommitExplicitSelection handles it like
// other failures.
ZelStatus ManualRecordingContext::CreateExplicitSelection() {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return errDbNotFound;
  return TvSchedulerProposals::CreateExplicit(scheduler.get(), &explicitRequestM, nullptr);
}

ZelStatus ManualRecordingContext::CreateProgramSource() {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  if (!scheduler) return errDbNotFound;
  return TvSchedulerProposals::CreateSource(scheduler.get(), &sourceRequestM);
}

// The end shared by both kinds of recording. The event goes out before the dialog, so the news of
// the change does not wait for the viewer to close it. The form is left here only if the purchases
// screen was not opened instead.
void ManualRecordingContext::Committed(int32_t subCode, RmId scheduledText) {
  EvtEvent changed = EvtEvent::Make(23, static_cast<uint16_t>(subCode));
  if (pContextsM) pContextsM->PostEvent(changed);
  ShowOk(kScheduledTitle, RmGetString(scheduledText).get());
  if (!ConflictManager::OfferPurchasesScreen(kPurchasesContext)) LeaveScreen();
}

// On failure the error is logged and shown, and the viewer stays on the form with the fields as
// they were. Only a success reaches Committed, with sub-code 1 for a one-time recording; the
// repeating form uses 4.
void ManualRecordingContext::CommitExplicitSelection() {
  if (ZelStatus status = CreateExplicitSelection()) {
    std::string text;
    UiAppendF(&text, "ByTime: Error from CreateExplicitSelection: %s", ZelErrorName(status));
    ZelLog(0, 3, kIdent, "%s", text.c_str());
    InternalErrorFromScheduler(Pool(), text.c_str());
    return FinishSelect();
  }
  Committed(1, kScheduledOnce);
}

void ManualRecordingContext::CommitProgramSource() {
  if (ZelStatus status = CreateProgramSource()) {
    std::string text;
    UiAppendF(&text, "ByTime: Error from CreateProgramSource: %s", ZelErrorName(status));
    ZelLog(0, 3, kIdent, "%s", text.c_str());
    InternalErrorFromScheduler(Pool(), text.c_str());
    return FinishSelect();
  }
  Committed(4, kScheduledRepeating);
}

// The up arrow shows if there is a choice before the current one, the down arrow if there is one
// after. With triplet set, the two blank rows are left out of the count, so nine repeat choices
// run from 0 to 8.
void ManualRecordingContext::UpdateArrows(ArrowControl* arrow, ListControl* list, int32_t triplet) {
  int32_t selection = triplet ? GetTripletListCurSel(list) : list->GetSelection();
  int32_t last = triplet ? GetTripletListMaxItems(list) - 1 : list->GetBehavior()->GetItemCount() - 1;
  arrow->SetArrowState(0, selection > 0, selection < last, 0, 0, 1);
}

// Copies the form's values into the time texts and sets the arrows of the focused field. It draws
// nothing, so a DisplayEverything call must follow. Arrows of other fields keep their old state.
void ManualRecordingContext::UpdateData() {
  ZelMempool* pool = Pool();
  auto number = [&](TextControl* control, int32_t value, int32_t twoDigits) {
    std::string text;
    // The width is 2 for minutes and 1 for hours, so 5 minutes reads 05 and 9 hours reads 9.
    UiAppendF(&text, "%0*d", twoDigits ? 2 : 1, value);
    control->SetText(Out(pool, text).get());
  };
  number(pStartHoursCtrlM.get(), startHoursM, 0);
  number(pStartMinutesCtrlM.get(), startMinutesM, 1);
  pStartAmPmCtrlM->SetText(RmGetString(startPmM ? kPm : kAm).get());
  number(pStopHoursCtrlM.get(), stopHoursM, 0);
  number(pStopMinutesCtrlM.get(), stopMinutesM, 1);
  pStopAmPmCtrlM->SetText(RmGetString(stopPmM ? kPm : kAm).get());
  static const int32_t kStartOffsets[] = {50, 98, 147}, kStopOffsets[] = {44, 86, 137};
  switch (tyUIStateM) {
    case kRecordType: UpdateArrows(pRecordTypeArrowCtrlM.get(), pRecordTypeListCtrlM.get(), 1); break;
    case kRecordOn:
      if (GetRecordType()) {
        UpdateArrows(pRecordOnArrowCtrlM.get(), pRecordRepeatListCtrlM.get(), 1);
      } else {
        // The date list has three rows whatever the date, so its arrows depend on the ends of the
        // allowed days and not on the selected row.
        uint32_t today = nowLocalM.GetDay();
        pRecordOnArrowCtrlM->SetArrowState(0, recordDateM.GetDay() != today,
                                           recordDateM.GetDay() != today + kLastDay, 0, 0, 1);
      }
      break;
    case kChannel: pChannelArrowCtrlM->SetArrowState(0, 1, 1, 0, 0, 1); break;
    case kStartHour: case kStartMin: case kStartAmPm: {
      // Over the hours, the minutes or the half of day of the start row.
      const Rect& row = ManualRecordingConstants.rects[12];
      Rect r = pStartArrowCtrlM->GetRect();
      // One arrow control serves the three fields of the row and is moved sideways to the focused
      // one. The offset counts from the layout's left edge, not from the present place, so
      // repeated calls do not add up.
      pStartArrowCtrlM->SetRect(XYWH(row.left + kStartOffsets[tyUIStateM - kStartHour], r.top, r.Width(), r.Height()));
      pStartArrowCtrlM->SetArrowState(0, 1, 1, 0, 0, 1);
      break;
    }
    case kStopHour: case kStopMin: case kStopAmPm: {
      const Rect& row = ManualRecordingConstants.rects[13];
      Rect r = pStopArrowCtrlM->GetRect();
      pStopArrowCtrlM->SetRect(XYWH(row.left + kStopOffsets[tyUIStateM - kStopHour], r.top, r.Width(), r.Height()));
      pStopArrowCtrlM->SetArrowState(0, 1, 1, 0, 0, 1);
      break;
    }
    default: break;
  }
}

// With onlyDirty 0 it paints the title, the labels and the rows; with onlyDirty 1 it paints only
// the rows whose bits are set. The bits follow the field numbers: 0x1, 0x2 and 0x4 for the first
// three rows, 0x38 for the start time, 0x1c0 for the stop time. They are cleared at the end, so a
// change must be marked before this call.
void ManualRecordingContext::DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t) {
  if (!pTitleTextCtrlM) return;
  bool all = draw && !onlyDirty;
  if (all) {
    for (TextControl* c : {pTitleTextCtrlM.get(), pRecordTypeLabelCtrlM.get(), pRecordOnLabelCtrlM.get(),
                           pChannelLabelCtrlM.get(), pStartLabelCtrlM.get(), pStopLabelCtrlM.get(),
                           pInstructionsLabelCtrlM.get()})
      c->Draw();
  }
  auto row = [&](uint16_t bits) { return all || (mDirtyBitsM & bits); };
  // Draw state 1 is for arrows whose row has the focus, 2 for the others.
  auto arrowState = [&](int32_t first, int32_t last) { return tyUIStateM >= first && tyUIStateM <= last ? 1 : 2; };
  // A list paints only its rows' texts: what a row showed before is cleared
  // first, or the old day and the new one overprint. The three lists'
  // rectangles overlap; each clears only up to the next one's left edge.
  auto clear = [](ListControl* list, const ListControl* next) {
    OsdRegion* osd = list->GetOsdRegion();
    if (!osd) return;
    Rect r = list->GetRect();
    if (next) r.right = std::min(r.right, next->GetRect().left);
    osd->FillRect(r, 0);
  };
  // A row's arrows reach above it, over its label: they go first, and the
  // label is drawn again.
  auto eraseArrows = [](ArrowControl* arrow, TextControl* label) {
    arrow->EraseArrows(1, 1);
    label->Draw();
  };
  // Within a row the order counts: old arrows are erased, the label they reached over is restored,
  // the list area is cleared, and then the list, the new arrows and the marker are painted.
  if (row(0x1)) {
    eraseArrows(pRecordTypeArrowCtrlM.get(), pRecordTypeLabelCtrlM.get());
    clear(pRecordTypeListCtrlM.get(), pRecordDayListCtrlM.get());
    pRecordTypeListCtrlM->Draw();
    pRecordTypeArrowCtrlM->Draw(arrowState(kRecordType, kRecordType));
    DrawRowMarker(0);
  }
  if (row(0x2)) {
    ListControl* shown = (GetRecordType() ? pRecordRepeatListCtrlM : pRecordDayListCtrlM).get();
    eraseArrows(pRecordOnArrowCtrlM.get(), pRecordOnLabelCtrlM.get());
    clear(shown, pChannelListCtrlM.get());
    shown->Draw();
    pRecordOnArrowCtrlM->Draw(arrowState(kRecordOn, kRecordOn));
    DrawRowMarker(1);
  }
  if (row(0x4)) {
    eraseArrows(pChannelArrowCtrlM.get(), pChannelLabelCtrlM.get());
    // The list's rectangle holds the typed number's too.
    clear(pChannelListCtrlM.get(), nullptr);
    if (pChannelTextCtrlM->IsActive()) {
      pChannelTextCtrlM->Draw();
    } else {
      pChannelListCtrlM->Draw();
    }
    pChannelArrowCtrlM->Draw(arrowState(kChannel, kChannel));
    DrawRowMarker(2);
  }
  if (row(0x38)) DrawTimeRow(0);
  if (row(0x1c0)) DrawTimeRow(1);
  if (row(0x400)) pInstructionsLabelCtrlM->Draw();
  mDirtyBitsM = 0;
}

void ManualRecordingContext::DrawTimeRow(int32_t stop) {
  const ManualRecordingLayout& at = ManualRecordingConstants;
  ArrowControl* arrow = (stop ? pStopArrowCtrlM : pStartArrowCtrlM).get();
  // The old digits, boxes and arrows go first: the arrows move with the
  // focus and the texts paint only their letters. The area runs from under
  // the row's label to the next column (the stop's, the instructions'); the
  // arrows reach over the label, which is drawn again.
  arrow->EraseArrows(1, 1);
  (stop ? pStopLabelCtrlM : pStartLabelCtrlM)->Draw();
  if (OsdRegion* osd = arrow->GetOsdRegion()) {
    const Rect& row = at.rects[stop ? 13 : 12];
    // The start row may clear only as far as the stop row's left edge, or a change of the start
    // alone would wipe stop digits that are not drawn again.
    const int32_t right = stop ? kInstructionsRect.left : at.rects[13].left;
    osd->FillRect(Rect(row.left, at.rects[stop ? 11 : 10].bottom, right, row.bottom), 0);
  }
  // The boxes go first because the digits stand on top of them; drawn later they would cover the
  // texts.
  for (int32_t i = 0; i < 3; i++) timeBoxesM[stop * 3 + i]->DrawHighlightBar(2, 1, 1, 0, 1);
  if (stop) {
    for (TextControl* c : {pStopHoursCtrlM.get(), pStopColonCtrlM.get(), pStopMinutesCtrlM.get(), pStopAmPmCtrlM.get()})
      c->Draw();
    arrow->Draw(tyUIStateM >= kStopHour && tyUIStateM <= kStopAmPm ? 1 : 2);
  } else {
    for (TextControl* c : {pStartHoursCtrlM.get(), pStartColonCtrlM.get(), pStartMinutesCtrlM.get(), pStartAmPmCtrlM.get()})
      c->Draw();
    arrow->Draw(tyUIStateM >= kStartHour && tyUIStateM <= kStartAmPm ? 1 : 2);
  }
}

void ManualRecordingContext::DrawRowMarker(int32_t row) {
  const Point& at = ManualRecordingConstants.points[row];
  UiDrawResourceImage(GetMainRegion(), kRowMarker, at.x, at.y, 1);
}

// Writes the form's state for diagnosis and changes nothing. The names must match the members, and
// a field number outside the table is written as a bad value instead of being used as an index.
void ManualRecordingContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  auto time = [&](const char* name, const UiTime& t) { dumper->DumpField(name, "%u.%06u", t.seconds, t.microseconds); };
  dumper->DumpInt("nQualityChoiceM", nQualityChoiceM);
  dumper->DumpHex("mDirtyBitsM", mDirtyBitsM);
  auto field = [&](const char* name, int32_t f) {
    dumper->DumpCString(name, f >= 0 && f <= kQuality ? kFieldNames[f] : "**BAD**");
  };
  field("tyPrevUIStateM", tyPrevUIStateM);
  field("tyUIStateM", tyUIStateM);
  time("recordDateM", recordDateM);
  time("nowLocalM", nowLocalM);
  dumper->DumpInt("startHoursM", startHoursM);
  dumper->DumpInt("startMinutesM", startMinutesM);
  dumper->DumpBool("startPmM", startPmM);
  dumper->DumpInt("stopHoursM", stopHoursM);
  dumper->DumpInt("stopMinutesM", stopMinutesM);
  dumper->DumpBool("stopPmM", stopPmM);
  dumper->DumpBool("fStopChangedM", fStopChangedM);
  dumper->DumpChannel("pRecordChannelM", pRecordChannelM.get());
  dumper->DumpBool("fAtStartOfChannelsM", fAtStartOfChannelsM);
  dumper->DumpBool("fAtEndOfChannelsM", fAtEndOfChannelsM);
  time("startTimeM", startTimeM);
  time("realStopTimeM", realStopTimeM);
  time("durationM", durationM);
  dumper->DumpInt("RecordType", GetRecordType());
  dumper->DumpInt("RepeatType", GetRepeatType());
  const std::pair<const char*, BaseControl*> controls[] = {
      {"pTitleTextCtrlM", pTitleTextCtrlM.get()}, {"pRecordTypeLabelCtrlM", pRecordTypeLabelCtrlM.get()},
      {"pRecordOnLabelCtrlM", pRecordOnLabelCtrlM.get()}, {"pChannelLabelCtrlM", pChannelLabelCtrlM.get()},
      {"pInstructionsLabelCtrlM", pInstructionsLabelCtrlM.get()}, {"pRecordTypeListCtrlM", pRecordTypeListCtrlM.get()},
      {"pRecordDayListCtrlM", pRecordDayListCtrlM.get()}, {"pRecordRepeatListCtrlM", pRecordRepeatListCtrlM.get()},
      {"pChannelListCtrlM", pChannelListCtrlM.get()}, {"pChannelTextCtrlM", pChannelTextCtrlM.get()},
      {"pStartLabelCtrlM", pStartLabelCtrlM.get()}, {"pStopLabelCtrlM", pStopLabelCtrlM.get()},
      {"pStartHoursCtrlM", pStartHoursCtrlM.get()}, {"pStartColonCtrlM", pStartColonCtrlM.get()},
      {"pStartMinutesCtrlM", pStartMinutesCtrlM.get()}, {"pStartAmPmCtrlM", pStartAmPmCtrlM.get()},
      {"pStopHoursCtrlM", pStopHoursCtrlM.get()}, {"pStopColonCtrlM", pStopColonCtrlM.get()},
      {"pStopMinutesCtrlM", pStopMinutesCtrlM.get()}, {"pStopAmPmCtrlM", pStopAmPmCtrlM.get()},
      {"pRecordTypeArrowCtrlM", pRecordTypeArrowCtrlM.get()}, {"pRecordOnArrowCtrlM", pRecordOnArrowCtrlM.get()},
      {"pChannelArrowCtrlM", pChannelArrowCtrlM.get()}, {"pStartArrowCtrlM", pStartArrowCtrlM.get()},
      {"pStopArrowCtrlM", pStopArrowCtrlM.get()},
  };
  // The second row shows the date list or the repeat list, the channel row
  // its list or the typed number: the one not on screen keeps its name with
  // nothing in it, so the dump holds what a person sees.
  const bool repeating = GetRecordType() != 0, typing = pChannelTextCtrlM && pChannelTextCtrlM->IsActive();
  // Holds the two controls that are not on screen at the moment. The loop below compares pointers
  // against it and writes an empty entry for a match.
  const BaseControl* hidden[] = {repeating ? pRecordDayListCtrlM.get() : pRecordRepeatListCtrlM.get(),
                                 typing ? static_cast<BaseControl*>(pChannelListCtrlM.get()) : pChannelTextCtrlM.get()};
  for (const auto& [name, control] : controls) {
    if (control && std::find(std::begin(hidden), std::end(hidden), control) != std::end(hidden)) {
      dumper->Begin(name);
      dumper->End();
      continue;
    }
    BaseControl::DumpNamedControl(dumper, name, control);
  }
}

// Only constructs the context. Its controls do not exist until Initialize has been called.
ZelStatus MakeManualRecordingContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ManualRecordingContext(row);
  return 0;
}

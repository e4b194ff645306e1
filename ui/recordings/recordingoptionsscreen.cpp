// The recording options sub-screen: the options form's rows by the
// request's kind, the keep-until form's day list, reading the rows back and
// the keys that accept, cancel or step a choice.
#include "ui/recordings/recordingoptionsscreen.h"

#include <string>

#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "graphics/vxosdscreen.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/listitem.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/uitime.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/optionlists.h"
#include "ui/recordings/recordingoptions.h"
#include "ui/recordings/recordingtexts.h"

namespace {

// Builds and runs a form of rows over one RecordingOptionsInfo, which the handlers change in
// place. Enter takes the record and, by its fCompleteM, builds either the keep-until rows or the
// option rows in a new OptionsControl. Stepping a choice changes only the control; the record gets
// the values in ReadRows, when OnSelect accepts. Choice lists are strings of label and value
// pairs, and the string that fills a row must also be the one that reads it back. A key that
// closes the screen goes through MarkChoice and then EndWith, while the time-out goes straight to
// EndWith.
constexpr RmId kRmAcceptRow = 0x210011;
constexpr RmId kRmQualityRow = 0x21001A;
constexpr RmId kRmMaxRow = 0x21001B;
constexpr RmId kRmMaxChoices = 0x21001C;
constexpr RmId kRmKeepRow = 0x21001D;
constexpr RmId kRmKeepChoices = 0x21001E;
constexpr RmId kRmSourceKeepRow = 0x21001F;
constexpr RmId kRmSourceKeepChoices = 0x210020;
constexpr RmId kRmShowStatusRow = 0x210021;
constexpr RmId kRmShowStatusChoices = 0x210022;
constexpr RmId kRmStartPaddingRow = 0x210023;
constexpr RmId kRmStartPaddingChoices = 0x210024;
constexpr RmId kRmEndPaddingRow = 0x210025;
constexpr RmId kRmEndPaddingChoices = 0x210026;
constexpr RmId kRmKeepUntilDayRow = 0x210027;
constexpr RmId kRmKeepUntilDeletedRow = 0x210028;
constexpr RmId kRmKeepUntilCancelRow = 0x210029;
constexpr RmId kRmCancelRow = 0x21002A;
constexpr RmId kRmDescription = 0x110063;
constexpr RmId kRmKeptUntilDeleted = 0x20031;
constexpr RmId kRmKeptUntilSpaceNeeded = 0x110068;
constexpr RmId kRmKeptUntil = 0x110064;
constexpr RmId kRmChoiceMarker = 0xC0012;

constexpr int32_t kTitleSize = 48;
constexpr int32_t kRowSize = 24;
constexpr int32_t kLabelColumn = 230;
constexpr int32_t kRowPitch = 37;
constexpr int32_t kOptionRows = 8;
constexpr int32_t kKeepUntilRows = 4;
constexpr int32_t kMarkerX = 85;
constexpr int32_t kDayChoices = 30;
constexpr int32_t kPresentationKeepUntilSpaceNeeded = 6;

// The rows' place: the menu list, 8 rows of 37 pixels. Read when used: the
// shared rectangles are another file's statics.
ListLayout OptionsListLayout() { return ListLayout{MenuListRect, 24, kOptionRows, 13}; }

// A choice list repeats label, bar, value, bar: choosing "3 minutes early" puts 180, its seconds,
// into the record. Labels can be reworded, but the values are what the record receives. The two
// keep lists feed the same field yet give "Space needed" different values, 0 for a single
// recording and 2 for a source, so they cannot be swapped.
const UiResourceText kTexts[] = {
    {kRmAcceptRow, "Use these options for this %s"},
    {0x210015, "program"},
    {0x210016, "series pass"},
    {0x210017, "standing search"},
    {0x210018, "recording"},
    {0x210019, "manual recording"},
    {kRmQualityRow, "Recording quality"},
    {kRmMaxRow, "Keep at most"},
    {kRmMaxChoices, "1 episode|1|2 episodes|2|3 episodes|3|4 episodes|4|5 episodes|5|10 episodes|10|All episodes|0|"},
    {kRmKeepRow, "Keep until"},
    {kRmKeepChoices, "Space needed|0|I delete|-1|"},
    {kRmSourceKeepRow, "Keep each until"},
    {kRmSourceKeepChoices, "Space needed|2|I delete|-1|"},
    {kRmShowStatusRow, "Record"},
    {kRmShowStatusChoices, "Repeats & first run|0|First run only|1|"},
    {kRmStartPaddingRow, "Start recording"},
    {kRmStartPaddingChoices,
     "On time|0|1 minute early|60|2 minutes early|120|3 minutes early|180|5 minutes early|300|10 minutes early|600|"},
    {kRmEndPaddingRow, "Stop recording"},
    {kRmEndPaddingChoices,
     "On time|0|1 minute late|60|2 minutes late|120|3 minutes late|180|5 minutes late|300|10 minutes late|600|"
     "15 minutes late|900|30 minutes late|1800|60 minutes late|3600|"},
    {kRmKeepUntilDayRow, "Keep until"},
    {kRmKeepUntilDeletedRow, "Keep until I delete"},
    {kRmKeepUntilCancelRow, "Don't change"},
    {kRmCancelRow, "Cancel"},
    // Whole sentences: the program actions' confirmation shows them alone.
    {kRmDescription, "%s\n\n%s."},
    {kRmKeptUntilDeleted, "It will be kept until you delete it"},
    {kRmKeptUntilSpaceNeeded, "It will be kept until space is needed"},
    {kRmKeptUntil, "It will be kept until %s"},
    {RecordingOptionsInfo::kRmKeepAllText, "Once the limit is reached, no more episodes are recorded until you delete some."},
    {kRmQualityChoiceText + 0, "Best"},
    {kRmQualityChoiceText + 1, "High"},
    {kRmQualityChoiceText + 2, "Medium"},
    {kRmQualityChoiceText + 3, "Basic"},
};
// The constructor links the table into the shared chain during static initialization; the object
// is not used by name afterwards. The chain's head is a function-local static, so the order in
// which the files' statics are built does not matter.
const RecordingTexts gTexts(kTexts, static_cast<int32_t>(sizeof kTexts / sizeof kTexts[0]));

// The accept row's kind text; 0 for a kind without one.
RmId KindText(int32_t kind) {
  switch (kind) {
    case 0: return 0x210016;
    case 1: return 0x210019;
    case 2: return 0x210017;
    case 3: return 0x210015;
    case 4: return 0x210018;
    case 5: return 0x210019;
    default: return 0;
  }
}

// Kinds 0 to 2 get the episode limit and the keep list worded for each episode. Any other value,
// negative ones included, is treated as a single recording.
bool SourceKind(int32_t kind) { return kind >= 0 && kind <= 2; }

// "weekday date time" of a GMT time in local time, to the minute.
std::string WhenText(ZelMempool* pool, const ZelTime& gmt) {
  // The conversion to local time comes before the formatting so that weekday and date are the
  // viewer's: a time shortly after midnight GMT can fall on the previous local day.
  UiTime t;
  t.FromZelTime(gmt);
  t.ToLocal();
  t.RoundToMinute();
  ref<ZelString> weekday, date, clock;
  GetWeekdayName(&weekday, t, pool, true);
  FormatDate(&date, t, pool, true, false);
  FormatTimeOfDay(&clock, t, pool, UiTwentyFourHourClock(), false, 0, false, false);
  return UiText(weekday.get()) + " " + UiText(date.get()) + " " + UiText(clock.get());
}

ref<ZelString> Text(ZelMempool* pool, const std::string& text) {
  ref<ZelString> s;
  UiOut(&s, pool, text);
  return s;
}

}  // namespace

// The choice lists are read from the resources once, so filling a row and reading it back use the
// same string for the screen's whole life. The row indexes are -1 until a form has been built.
RecordingOptionsContext::RecordingOptionsContext(const ContextRow* row)
    : VxContext(row),
      nEntryValueM(0),
      maxChoicesM(RmGetString(kRmMaxChoices)),
      keepChoicesM(RmGetString(kRmKeepChoices)),
      showStatusChoicesM(RmGetString(kRmShowStatusChoices)),
      startPaddingChoicesM(RmGetString(kRmStartPaddingChoices)),
      endPaddingChoicesM(RmGetString(kRmEndPaddingChoices)),
      sourceKeepChoicesM(RmGetString(kRmSourceKeepChoices)),
      nAcceptRowM(-1),
      nLastRowM(-1) {}

RecordingOptionsContext::~RecordingOptionsContext() = default;

ZelStatus RecordingOptionsContext::Initialize() {
  if (ZelStatus s = VxContext::Initialize()) return s;
  // The title goes on the background region when there is one, otherwise on the main region. With
  // neither, the screen still initializes and pTextCtrlM stays null, which is why its users test
  // it.
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : GetMainRegion();
  if (!title) return 0;
  pTextCtrlM = new (Pool()) TextControl(ScreenTitleRect, title, nullptr, kTextFontFranklin, kTitleSize);
  pTextCtrlM->SetTransparent(1);
  descriptionM = nullptr;
  return 0;
}

// The record comes first because it decides the title, the layout and the rows; the control must
// exist before its rows are added, and drawing comes last. The control is made anew on each entry
// that has a main region, so no rows of the previous form are left in it.
void RecordingOptionsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  nEntryValueM = args ? args->argument : 0;
  // An object of another class fails the cast and is treated like no object: the record of an
  // earlier visit, if there is one, stays.
  if (args && args->object)
    if (auto* record = dynamic_cast<RecordingOptionsInfo*>(args->object.get())) optionsM = record;
  // Without any record there is nothing to edit: a default one keeps the
  // screen drawable, and the caller sees its own (absent) record unchanged.
  if (!optionsM) optionsM = new (Pool()) RecordingOptionsInfo(0);
  nAcceptRowM = -1;
  // The record is already in place here, so GetOptions has an answer even when no form can be
  // built.
  if (!GetMainRegion()) return;

  ListLayout layout = OptionsListLayout();
  descriptionM = nullptr;
  if (optionsM->fCompleteM) {
    if (pTextCtrlM) pTextCtrlM->SetTextCStr("Save Until");
    // The description gets the rectangle before it is moved. The rows then start four pitches
    // lower, 4 * 37 = 148 pixels, in a box of the same height, which is enough for this form's
    // three rows.
    descriptionM = new (Pool()) TextControl(layout.rect, GetMainRegion(), nullptr, kTextFontFranklin, kRowSize);
    descriptionM->SetWordWrap(1);
    descriptionM->SetText(BuildDescription().get());
    layout.rect.Offset(0, kKeepUntilRows * kRowPitch);
    layout.rect.bottom = layout.rect.top + kKeepUntilRows * kRowPitch;
    layout.visibleRows = kKeepUntilRows;
  } else if (pTextCtrlM) {
    pTextCtrlM->SetTextCStr("Recording Options");
  }
  controlM = new (Pool()) OptionsControl(GetDrawingScreen(), GetMainRegion(), layout, kLabelColumn, kRowSize,
                                         kTextFontFranklin);
  controlM->SetKeySounds(fKeySoundsM);
  // Choices stop at either end: the key is refused there.
  controlM->SetWrap(0, -1);
  // This inherited pointer must follow controlM, because assigning the new control lets go of the
  // one from the last visit.
  listBehaviorM = controlM.get();
  if (optionsM->fCompleteM)
    BuildKeepUntilRows();
  else
    BuildOptionRows();
  DisplayEverything(0, 0, 0);
  fDisplayedM = 1;
}

// Rows are placed by a running counter, so a row that is left out leaves no gap. Positions
// therefore differ from form to form, and the handlers recognize a row by its id.
int32_t RecordingOptionsContext::AddRow(int32_t* n, RmId label, int32_t id, const ZelString* choices, int32_t value) {
  int32_t row = (*n)++;
  controlM->SetRowLabel(row, RmGetString(label).get(), id);
  if (choices) controlM->FillOptions(row, choices, value);
  return row;
}

void RecordingOptionsContext::BuildKeepUntilRows() {
  int32_t n = 0, initial = 0;
  dayListM = BuildDayList(&initial);
  AddRow(&n, kRmKeepUntilDeletedRow, kRowKeepUntilDeleted, nullptr, 0);
  AddRow(&n, kRmKeepUntilDayRow, kRowKeepUntilDay, dayListM.get(), initial);
  nLastRowM = AddRow(&n, kRmKeepUntilCancelRow, kRowCancel, nullptr, 0);
  // An accept row other than 0 turns off the detour in OnSelect, so selecting the day row here
  // ends the screen at once.
  nAcceptRowM = nLastRowM;
}

// Lists up to 30 days from today, each at the recording's start time of day. The value beside a
// label is the offset from today, not the position in the list, because the first day may be
// missing.
ref<ZelString> RecordingOptionsContext::BuildDayList(int32_t* initialValue) const {
  ZelTime now;
  now.SetNow();
  int32_t today = 0, unused = 0, startDay = 0, startSecond = 0;
  now.ToDaySeconds(&today, &unused);
  optionsM->tStartM.ToDaySeconds(&startDay, &startSecond);
  std::string list;
  int32_t listed = 0, matched = -1;
  // The first three offsets listed, kept for the initial choice. When they are 1, 2 and 3, a
  // recording kept until deleted starts on 3, or on 1 when the entry value says pay-per-view.
  int32_t listedValues[3] = {-1, -1, -1};
  for (int32_t i = 0; i < kDayChoices; i++) {
    ZelTime t;
    t.FromDaySeconds(today + i, startSecond);
    // Today's entry is dropped once the start's time of day has passed. With a start at 20:00 and
    // a current time of 21:00 on the same clock, offset 0 is skipped and the list begins with
    // value 1.
    if (t < now) continue;
    list += WhenText(Pool(), t) + "|" + std::to_string(i) + "|";
    if (listed < 3) listedValues[listed] = i;
    listed++;
    // Only an expiration exactly equal to a listed time matches; one at another time of day falls
    // through to the defaults below.
    if (matched < 0 && t == optionsM->tExpirationM) matched = i;
  }
  // Kept until deleted: pay-per-view starts on the first day, the rest on
  // the third; an expiration that is no listed day starts on the first.
  if (matched >= 0)
    *initialValue = matched;
  else if (optionsM->tExpirationM == TvDbUtil::MaxTime() && nEntryValueM != kEntryPayPerView && listed >= 3)
    *initialValue = listedValues[2];
  else
    *initialValue = listedValues[0];
  return Text(Pool(), list);
}

// Adds the rows that apply to the record. Kind 0 without a satellite tuner and with nothing fixed
// gets all eight, just what the layout shows at once; kind 3 under the same conditions gets six,
// without the episode limit and the first-run choice.
void RecordingOptionsContext::BuildOptionRows() {
  const int32_t kind = optionsM->eKindM;
  int32_t n = 0;
  RmId kindText = KindText(kind);
  // Kind 3 gives "Use these options for this program". An unknown kind still passes an empty
  // string, since the format has a placeholder to fill.
  controlM->SetRowLabel(n++, Text(Pool(), UiFormatRes(kRmAcceptRow, {kindText ? UiRes(kindText) : ""})).get(),
                        kRowAccept);
  if (!FHasSatelliteTuner() && !optionsM->fQualityFixedM) {
    int32_t row = AddRow(&n, kRmQualityRow, kRowQuality, nullptr, 0);
    // Options are added from the highest choice down, so option index and quality choice run in
    // opposite directions. With four choices, choice 3 is option 0 and choice 0 is option 3;
    // ReadRows applies the same subtraction to get back.
    for (int32_t choice = kNumQualityChoices - 1; choice >= 0; choice--)
      controlM->AddOption(row, RmGetString(ShortStringFromQualityChoice(choice)).get());
    controlM->SetCurrentOption(row, kNumQualityChoices - 1 - optionsM->nQualityChoiceM);
  }
  if (SourceKind(kind)) AddRow(&n, kRmMaxRow, kRowMaxRecordings, maxChoicesM.get(), optionsM->nMaxRecordingsM);
  if (kind == 0 || kind == 2)
    AddRow(&n, kRmShowStatusRow, kRowShowStatus, showStatusChoicesM.get(), optionsM->nShowStatusM);
  AddRow(&n, SourceKind(kind) ? kRmSourceKeepRow : kRmKeepRow, kRowKeep, KeepChoices(), optionsM->nKeepDaysM);
  // A fixed start gets no row, and ReadRows then leaves nStartPaddingM as it came in.
  if (!optionsM->fStartFixedM)
    AddRow(&n, kRmStartPaddingRow, kRowStartPadding, startPaddingChoicesM.get(), optionsM->nStartPaddingM);
  AddRow(&n, kRmEndPaddingRow, kRowEndPadding, endPaddingChoicesM.get(), optionsM->nEndPaddingM);
  nLastRowM = AddRow(&n, kRmCancelRow, kRowCancel, nullptr, 0);
  nAcceptRowM = 0;
  controlM->EnsureVisible(0);
}

// Serves both the filling and the reading of the keep row. The record's kind must not change in
// between, or the chosen index would be looked up in the other list.
const ZelString* RecordingOptionsContext::KeepChoices() const {
  return SourceKind(optionsM->eKindM) ? sourceKeepChoicesM.get() : keepChoicesM.get();
}

ref<ZelString> RecordingOptionsContext::BuildDescription() const {
  ref<ZelString> title;
  DbRecording* recording = optionsM->pRecordingM.get();
  RecordingTitleToString(&title, Pool(), recording, true, false);
  std::string keep;
  // The recording's own expiration is preferred; the record's copy serves only when no recording
  // is attached.
  ZelTime expiration = recording ? recording->GetExpirationTime() : optionsM->tExpirationM;
  ZelTime now;
  now.SetNow();
  int32_t presentation =
      optionsM->pRecordingBehaviorM ? optionsM->pRecordingBehaviorM->GetPresentationBehavior() : 0;
  // The "until deleted" time is tested first, so it wins over the presentation behavior. After it,
  // an expiration already past or the space-needed behavior gives the second sentence, and only a
  // time still ahead is spelled out.
  if (expiration == TvDbUtil::MaxTime())
    keep = UiRes(kRmKeptUntilDeleted);
  else if (expiration < now || presentation == kPresentationKeepUntilSpaceNeeded)
    keep = UiRes(kRmKeptUntilSpaceNeeded);
  else
    keep = UiFormatRes(kRmKeptUntil, {WhenText(Pool(), expiration)});
  return Text(Pool(), UiFormatRes(kRmDescription, {UiText(title.get()), keep}));
}

// Goes by row id and visits only the rows that were built, so a field whose row was left out keeps
// the value the caller put there.
void RecordingOptionsContext::ReadRows() {
  RecordingOptionsInfo* o = optionsM.get();
  for (int32_t row = 0; row < controlM->GetRowCount(); row++) {
    int32_t index = controlM->GetCurrentOption(row);
    const ZelString* choices = nullptr;
    int32_t* field = nullptr;
    switch (controlM->GetRowId(row)) {
      case kRowQuality:
        if (index >= 0 && index < kNumQualityChoices) o->nQualityChoiceM = kNumQualityChoices - 1 - index;
        continue;
      case kRowMaxRecordings: choices = maxChoicesM.get(), field = &o->nMaxRecordingsM; break;
      case kRowShowStatus: choices = showStatusChoicesM.get(), field = &o->nShowStatusM; break;
      case kRowKeep: choices = KeepChoices(), field = &o->nKeepDaysM; break;
      case kRowStartPadding: choices = startPaddingChoicesM.get(), field = &o->nStartPaddingM; break;
      case kRowEndPadding: choices = endPaddingChoicesM.get(), field = &o->nEndPaddingM; break;
      // The day list's values are day offsets, so choosing the entry five days after the list's
      // first day of counting stores 5 in nKeepDaysM.
      case kRowKeepUntilDay: choices = dayListM.get(), field = &o->nKeepDaysM; break;
      default: continue;
    }
    // A row without choices leaves its field alone.
    GetOptionValue(choices, index, field);
  }
}

void RecordingOptionsContext::Exit(ContextArgs* args) { VxContext::Exit(args); }

void RecordingOptionsContext::OnUpDown(int32_t down) {
  if (!controlM) return PlayBonk();
  controlM->MoveLine(down);
}

void RecordingOptionsContext::OnSelect() {
  if (!controlM || !optionsM) return PlayBonk();
  int32_t id = controlM->GetRowId(-1);
  // In the options form only the accept and cancel rows end the screen. Selecting a choice row
  // just brings up the accept row, and the record is not touched yet.
  if (nAcceptRowM == 0 && id != kRowAccept && id != kRowCancel) {
    controlM->EnsureVisible(nAcceptRowM);
    Redraw();
    return;
  }
  // Cancelling flags the record without reading the rows, so its options stay as they were. The
  // deleted row writes its own value, because reading the rows would store the day row's choice
  // instead.
  if (id == kRowCancel)
    optionsM->fCancelledM = 1;
  else if (id == kRowKeepUntilDeleted)
    optionsM->nKeepDaysM = RecordingOptionsInfo::kKeepUntilDeleted;
  else
    ReadRows();
  MarkChoice();
  EndWith(optionsM.get());
}

void RecordingOptionsContext::OnLeftRight(int32_t right) {
  if (!controlM || !optionsM) return PlayBonk();
  int32_t id = controlM->GetRowId(-1);
  const bool action = id == kRowCancel || id == kRowAccept || id == kRowKeepUntilDeleted;
  // LEFT on a row without choices backs out: the last row, Cancel in both forms, is brought up
  // before the marker is drawn. Unlike selecting Cancel, this ends with a null result.
  if (action && !right) {
    controlM->EnsureVisible(nLastRowM);
    if (pTextCtrlM) pTextCtrlM->Draw();
    MarkChoice();
    optionsM->fCancelledM = 1;
    EndWith(nullptr);
    return;
  }
  if (action) return OnSelect();
  // Only the control moves here. The new choice reaches the record when the form is accepted, so
  // backing out later loses nothing but the step.
  controlM->StepOption(right);
  controlM->RedrawAll();
  if (drawingM) drawingM->Update();
}

// The marker is drawn after the redraw, which could otherwise paint over it, and the screen is
// updated before the pause so that the viewer sees it. The busy picture needs an update of its
// own.
void RecordingOptionsContext::MarkChoice() {
  if (controlM && GetMainRegion()) {
    Redraw();
    // The marker's height follows the selected row: row 3 lies 3 * 37 = 111 pixels below the
    // list's top.
    int32_t y = controlM->GetList()->GetRect().top + controlM->GetSelectedRow() * kRowPitch;
    UiDrawResourceImage(GetMainRegion(), kRmChoiceMarker, kMarkerX, y, 1);
  }
  if (drawingM) drawingM->Update();
  Pause();
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  if (drawingM) drawingM->Update();
}

void RecordingOptionsContext::Redraw() {
  if (controlM) controlM->RedrawAll();
  if (drawingM) drawingM->Update();
}

void RecordingOptionsContext::DisplayEverything(int32_t, int32_t, int32_t) {
  if (descriptionM) descriptionM->Draw();
  if (controlM) controlM->RedrawAll();
  if (pTextCtrlM) pTextCtrlM->Draw();
  if (drawingM) drawingM->Update();
}

int32_t RecordingOptionsContext::OnTimeout() {
  if (optionsM) optionsM->fCancelledM = 1;
  EndWith(nullptr);
  return FInGosub();
}

void RecordingOptionsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTextCtrlM", pTextCtrlM.get());
}

void RecordingOptionsContext::Pause() { UiDelay(false); }

int32_t RecordingOptionsContext::FHasSatelliteTuner() { return HasSatelliteTuner(); }

void RecordingOptionsContext::EndWith(ZelCore* result) { SetGosubResult(result); }

ZelStatus MakeRecordingOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) RecordingOptionsContext(row);
  return 0;
}

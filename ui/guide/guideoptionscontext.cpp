// The guide options page: its rows built from the guide's record, the
// choices copied back by row id on accept, and the filter choice run from
// the category row.
#include "ui/guide/guideoptionscontext.h"

#include <string>

#include "graphics/vxosdscreen.h"
#include "input/irdevice.h"
#include "pvr/recorder/genremapper.h"
#include "runtime/zeldumper.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/recicons.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/textcontrol.h"
#include "ui/framework/uitextbuild.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/choosefiltercontext.h"
#include "ui/recordings/optionlists.h"
#include "ui/recordings/recordingtexts.h"

namespace {

using Ctx = GuideOptionsContext;

// Turns a GuideOptionsInfo into rows of an options control, and turns the chosen options back into
// the record when the viewer accepts. Enter must store the record before UpdateData builds the
// rows from it. From then on left and right change only the control, and Apply copies its state
// over just before the record is handed back. The category is the exception: ChooseFilter writes
// its path into the record at once. Rows are recognized by id, because their positions shift when
// the style row is left out.
const UiResourceText kTexts[] = {
    {Ctx::kTitle, "Guide Options"},
    {Ctx::kAcceptLabel, "Done with guide options"},
    {Ctx::kChannelsLabel, "Channels:"},
    {Ctx::kChannelChoices, "All channels"},
    {Ctx::kChannelChoices + 1, "Channels you receive"},
    {Ctx::kChannelChoices + 2, "Favorite channels"},
    {Ctx::kDayLabel, "Day:"},
    {Ctx::kTimeLabel, "Time:"},
    {Ctx::kStyleLabel, "Guide style:"},
    {Ctx::kStyleGrid, "Grid"},
    {Ctx::kStyleList, "List"},
    {Ctx::kFilterLabel, "Filter:"},
    {Ctx::kFilterOff, "Off"},
    {Ctx::kFilterOn, "On"},
    {Ctx::kCategoryLabel, "Category:"},
    {Ctx::kNoCategory, "none"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

constexpr int32_t kChoiceColumn = 230;
constexpr int32_t kRowSize = 24;
constexpr int32_t kRowPitch = 37;
constexpr int32_t kMarkX = 85;
constexpr int32_t kChooseSound = 7;

Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

// An index outside the path gives null, which CategoryText relies on: with a path of one entry it
// asks for the parent at 1 - 2 = -1. An entry of another type gives null too.
ref<UniversalGenre> PathGenre(const ZelCoreArray& path, int32_t i) {
  if (i < 0 || i >= path.Count()) return nullptr;
  return ref<UniversalGenre>(dynamic_cast<UniversalGenre*>(path.Get(i).get()));
}

}  // namespace

GuideOptionsInfo::GuideOptionsInfo(ZelMempool* pool)
    : ZelCore(kOwnerExecutive),
      nChannelSet(2),
      nStyle(1),
      fFilterOn(0),
      aFilter(pool, kOwnerZel),
      fGotoLiveTv(0),
      fCancelled(0) {}

GuideOptionsInfo::~GuideOptionsInfo() { aFilter.Remove(0, aFilter.Count()); }

GuideOptionsContext::GuideOptionsContext(const ContextRow* row)
    : VxContext(row), nArgumentM(0), nAcceptRowM(-1) {}

GuideOptionsContext::~GuideOptionsContext() {
  pInfoM = nullptr;
  listBehaviorM = nullptr;
}

ZelStatus GuideOptionsContext::Initialize() {
  if (ZelStatus status = VxContext::Initialize()) return status;
  // The title prefers the background region and falls back to the main one. Without either no
  // title control is made, so Redraw checks for it.
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : GetMainRegion();
  if (title) {
    title->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 1);
    TextStyle style{XYWH(35, 0, 685, 60), kTextFontFranklin, 48, 0, 0, kTextAlignCenter, kTextVAlignTop, nullptr};
    pTitleTextCtrlM = new (Pool()) TextControl(title, style, RmGetString(kTitle).get());
    pTitleTextCtrlM->SetShadow(2, 5);
  }
  pInfoM = nullptr;
  nAcceptRowM = -1;
  return 0;
}

void GuideOptionsContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  VxContext::Enter(args, previousId, previous);
  nArgumentM = args ? args->argument : 0;
  // An object of another type is ignored. The page holds a reference to the caller's own record,
  // so edits reach the guide without copying.
  if (args && args->object)
    if (auto* info = dynamic_cast<GuideOptionsInfo*>(args->object.get())) pInfoM = info;
  // Without a record there is nothing to edit; a default one keeps the page whole.
  if (!pInfoM) pInfoM = new (Pool()) GuideOptionsInfo(Pool());
  UpdateData();
  if (pOptionsM) {
    pOptionsM->SetSelection(0);
    pOptionsM->EnsureVisible(0);
  }
  DisplayEverything(0, 0, 0);
  fDisplayedM = 1;
}

void GuideOptionsContext::Exit(ContextArgs* args) {
  // Dropping the record here keeps a later Enter that brings none from editing the old one.
  pInfoM = nullptr;
  VxContext::Exit(args);
}

ref<ZelString> GuideOptionsContext::CategoryText() {
  const ZelCoreArray& path = pInfoM->aFilter;
  std::string category;
  if (path.Count() == 0) {
    category = UiRes(kNoCategory);
  } else {
    // Only the last entry of the path is named, unless its parent is special; then the parent's
    // name and the separator go in front. A path of special A and then B reads "(A", separator,
    // "B)".
    ref<UniversalGenre> parent = PathGenre(path, path.Count() - 2);
    if (parent && parent->FIsSpecial())
      category = UiText(GenreName(parent.get(), Pool()).get()) + UiRes(kSeparator);
    category += UiText(GenreName(PathGenre(path, path.Count() - 1).get(), Pool()).get());
  }
  std::string text = UiRes(kCategoryLabel);
  // The same column, 230, is handed to the options control in UpdateData, so this text and the
  // other rows' choices share one number.
  UiAppendF(&text, "\t<%d>", kChoiceColumn);
  text += "(" + category + ")";
  ref<ZelString> out;
  UiOut(&out, Pool(), text);
  return out;
}

// Builds a new control each time. The counter n gives rows their positions: with the style row the
// filter is row 5 and the category row 6, without it they are rows 4 and 5.
void GuideOptionsContext::UpdateData() {
  VxOsdRegion* region = GetMainRegion();
  if (!region || !pInfoM) return;
  GuideOptionsInfo* info = pInfoM.get();
  ListLayout layout{XYWH(125, 31, 489, 292), kRowSize, kVisibleRows, 13};
  pOptionsM = new (Pool()) OptionsControl(GetDrawingScreen(), region, layout, kChoiceColumn, kRowSize,
                                          kTextFontFranklin);
  pOptionsM->SetKeySounds(fKeySoundsM);
  pOptionsM->SetWrap(0, -1);
  // Must follow every replacement of pOptionsM, or it would still refer to the previous control.
  listBehaviorM = pOptionsM.get();
  int32_t n = 0;
  pOptionsM->SetRowLabel(n++, RmGetString(kAcceptLabel).get(), kRowAccept);
  nAcceptRowM = 0;

  int32_t row = n++;
  pOptionsM->SetRowLabel(row, RmGetString(kChannelsLabel).get(), kRowChannels);
  for (int32_t i = 0; i < 3; i++) pOptionsM->AddOption(row, RmGetString(kChannelChoices + i).get());
  // The options run all, received, favorites, while the record holds 4, 2 and 1 for them. Set 1
  // therefore selects option 2, set 2 selects option 1, and other values select option 0. Apply
  // holds the reverse mapping, and the two must change together.
  pOptionsM->SetCurrentOption(row, info->nChannelSet == 1 ? 2 : info->nChannelSet == 2 ? 1 : 0);

  row = n++;
  pOptionsM->SetRowLabel(row, RmGetString(kDayLabel).get(), kRowDay);
  for (int32_t i = 0; i < kDayChoices; i++) {
    UiTime day;
    day.SetDaysSeconds(info->tToday.GetDay() + i, 0);
    ref<ZelString> weekday, date, text;
    GetWeekdayName(&weekday, day, Pool(), false);
    FormatDate(&date, day, Pool(), true, false);
    std::string line;
    UiAppendF(&line, "%s %s", UiText(weekday.get()).c_str(), UiText(date.get()).c_str());
    UiOut(&text, Pool(), line);
    pOptionsM->AddOption(row, text.get());
  }
  // Signed subtraction lets a guide day before today come out negative, and that shows as the
  // first choice. With today 100, day 103 gives choice 3, and day 99 gives -1 and so choice 0.
  int32_t dayChoice = static_cast<int32_t>(info->tGuideTime.GetDay()) - static_cast<int32_t>(info->tToday.GetDay());
  pOptionsM->SetCurrentOption(row, dayChoice < 0 ? 0 : dayChoice);

  row = n++;
  pOptionsM->SetRowLabel(row, RmGetString(kTimeLabel).get(), kRowTime);
  for (int32_t i = 0; i < kTimeChoices; i++) {
    UiTime half;
    half.SetDaysSeconds(0, i * 1800);
    ref<ZelString> text;
    FormatTimeOfDay(&text, half, Pool(), UiTwentyFourHourClock(), false, 0, false, false);
    pOptionsM->AddOption(row, text.get());
  }
  // The division rounds down to the half hour: 18:45 is second 67500, which gives choice 37, or
  // 18:30. The last second of a day gives 47, the last choice.
  pOptionsM->SetCurrentOption(row, static_cast<int32_t>(info->tGuideTime.GetSecondOfDay() / 1800));
  // The half hours go round; every other row stops at its ends.
  pOptionsM->SetWrap(1, row);

  if (FHasSatelliteTuner()) {
    row = n++;
    pOptionsM->SetRowLabel(row, RmGetString(kStyleLabel).get(), kRowStyle);
    pOptionsM->AddOption(row, RmGetString(kStyleGrid).get());
    pOptionsM->AddOption(row, RmGetString(kStyleList).get());
    // Grid is option 0 and list option 1, the opposite order of the record's numbers 2 and 1.
    pOptionsM->SetCurrentOption(row, info->nStyle == 2 ? 0 : 1);
  }

  row = n++;
  pOptionsM->SetRowLabel(row, RmGetString(kFilterLabel).get(), kRowFilter);
  pOptionsM->AddOption(row, RmGetString(kFilterOff).get());
  pOptionsM->AddOption(row, RmGetString(kFilterOn).get());
  pOptionsM->SetCurrentOption(row, info->fFilterOn ? 1 : 0);

  pOptionsM->SetRowLabel(n++, CategoryText().get(), kRowCategory);
}

int32_t GuideOptionsContext::RowOf(int32_t id) const {
  if (!pOptionsM) return -1;
  for (int32_t i = 0; i < pOptionsM->GetRowCount(); i++)
    if (pOptionsM->GetRowId(i) == id) return i;
  return -1;
}

// Copies the choices into the record row by row. Day and time each replace their own half of
// tGuideTime and keep the other: with today 100, day choice 3 sets day 103, then time choice 37
// sets second 66600. Without a style row nStyle keeps the value the guide passed in.
void GuideOptionsContext::Apply() {
  GuideOptionsInfo* info = pInfoM.get();
  for (int32_t row = 0; row < pOptionsM->GetRowCount(); row++) {
    const int32_t choice = pOptionsM->GetCurrentOption(row);
    switch (pOptionsM->GetRowId(row)) {
      case kRowChannels: info->nChannelSet = choice == 1 ? 2 : choice == 2 ? 1 : 4; break;
      case kRowDay:
        info->tGuideTime.SetDaysSeconds(info->tToday.GetDay() + choice, info->tGuideTime.GetSecondOfDay());
        break;
      case kRowTime: info->tGuideTime.SetDaysSeconds(info->tGuideTime.GetDay(), choice * 1800); break;
      case kRowStyle: info->nStyle = choice == 1 ? 1 : 2; break;
      case kRowFilter: info->fFilterOn = choice == 1 ? 1 : 0; break;
      default: break;
    }
  }
}

void GuideOptionsContext::DrawMark() {
  VxOsdRegion* region = GetMainRegion();
  if (region && pOptionsM) {
    // Uses the row number as the position on screen, which holds while all rows fit: at most seven
    // are built and kVisibleRows is 7. Row 2 puts the mark 2 * 37 - 5 = 69 below the top of the
    // list.
    const int32_t y = pOptionsM->GetSelectedRow() * kRowPitch + pOptionsM->GetList()->GetRect().top - 5;
    UiDrawResourceImage(region, kMark, kMarkX, y, 1);
  }
  // The update comes before the pause so that the mark is on screen while the page waits.
  if (drawingM) drawingM->Update();
  Pause();
}

void GuideOptionsContext::Accept() {
  if (!pInfoM || !pOptionsM) return PlayBonk();
  Apply();
  DrawMark();
  EndWith(pInfoM.get());
}

void GuideOptionsContext::SelectAcceptRow() {
  if (!pOptionsM || nAcceptRowM < 0) return;
  pOptionsM->SetSelection(nAcceptRowM);
  pOptionsM->EnsureVisible(nAcceptRowM);
  Redraw();
}

// Moves the selection first, so that the mark Accept draws lands on the accept row whichever row
// was selected.
void GuideOptionsContext::AcceptFromKey() {
  PlaySound(kChooseSound);
  SelectAcceptRow();
  Accept();
}

void GuideOptionsContext::OnUpDown(int32_t down) {
  if (!pOptionsM) return PlayBonk();
  pOptionsM->MoveLine(down);
}

void GuideOptionsContext::OnSelect() {
  if (!pOptionsM) return PlayBonk();
  // Row -1 stands for the selected row. On an ordinary row SELECT only jumps to the accept row,
  // and a second SELECT accepts.
  switch (pOptionsM->GetRowId(-1)) {
    case kRowAccept: return Accept();
    case kRowCategory: return ChooseFilter();
    default: return SelectAcceptRow();
  }
}

void GuideOptionsContext::OnLeftRight(int32_t right) {
  if (!pOptionsM) return PlayBonk();
  if (!right && pOptionsM->GetRowId(-1) == kRowCategory) SelectAcceptRow();
  // The id is read again because the line above may have moved the selection. Left on the category
  // row thus accepts the page, while right opens the filter choice.
  const int32_t id = pOptionsM->GetRowId(-1);
  if (id == kRowAccept || id == kRowCategory) return OnSelect();
  // StepOption refuses at an end that does not wrap.
  pOptionsM->StepOption(right);
  Redraw();
}

void GuideOptionsContext::OnEnter() {
  // ENTER accepts only on remotes without a DISPLAY key; on the others it does nothing here.
  if (FRemoteHasDisplayKey()) return;
  AcceptFromKey();
}

void GuideOptionsContext::OnClear() {
  // The flag goes into the record the guide still holds. A path picked in ChooseFilter stays in
  // that record after CLEAR, so fCancelled and the missing result are what mark it as not
  // accepted.
  if (pInfoM) pInfoM->fCancelled = 1;
  EndWith(nullptr);
}

int32_t GuideOptionsContext::OnTimeout() {
  // Apply is not called, so choices made in the rows are dropped.
  if (pInfoM) pInfoM->fCancelled = 1;
  DrawMark();
  EndWith(nullptr);
  return FInGosub();
}

void GuideOptionsContext::ChooseFilter() {
  ref<ChooseFilterInfo> choice = new (Pool()) ChooseFilterInfo(Pool());
  // The sub-screen edits a copy of the path, so leaving it without a choice keeps the record's own
  // path.
  choice->genrePathM.Assign(pInfoM->aFilter);
  // Only a record handed back counts: a time-out or STANDBY leaves none.
  ref<ZelCore> result = RunFilterChoice(choice.get());
  if (result.get() == choice.get() && choice->fCancelledM != 1) {
    pInfoM->aFilter.Assign(choice->genrePathM);
    pInfoM->fFilterOn = 1;
    const int32_t filterRow = RowOf(kRowFilter);
    // The row has to be switched on as well as the record, since Apply later overwrites fFilterOn
    // from this row.
    if (filterRow >= 0) pOptionsM->SetCurrentOption(filterRow, 1);
    const int32_t categoryRow = RowOf(kRowCategory);
    if (categoryRow >= 0) pOptionsM->SetRowLabel(categoryRow, CategoryText().get(), kRowCategory);
    pOptionsM->SetSelection(nAcceptRowM);
    pOptionsM->EnsureVisible(nAcceptRowM);
  }
  // Redrawn whether or not a filter was chosen, as another screen has run in between.
  DisplayEverything(0, 0, 0);
}

ref<ZelCore> GuideOptionsContext::RunFilterChoice(ZelCore* info) {
  // Without a context manager the null result counts as no choice made.
  if (!pContextsM) return nullptr;
  return pContextsM->GosubContext(kFilterContextId, 0, info, RmGetInteger(kDialogTimeout));
}

void GuideOptionsContext::Redraw() {
  if (pTitleTextCtrlM) pTitleTextCtrlM->Draw();
  if (pOptionsM) pOptionsM->RedrawAll();
  if (drawingM) drawingM->Update();
}

void GuideOptionsContext::DisplayEverything(int32_t, int32_t, int32_t) { Redraw(); }

void GuideOptionsContext::DumpState(ZelDumper* dumper) {
  VxContext::DumpState(dumper);
  BaseControl::DumpNamedControl(dumper, "pTitleTextCtrlM", pTitleTextCtrlM.get());
}

int32_t GuideOptionsContext::FHasSatelliteTuner() { return HasSatelliteTuner(); }

int32_t GuideOptionsContext::FRemoteHasDisplayKey() {
  ref<ZelCore> device = GetIrDevice();
  auto* ir = dynamic_cast<IrDevice*>(device.get());
  // Without an infrared device the answer is 0, so ENTER accepts.
  return ir ? ir->HasKey(TVKEY_DISPLAY) : 0;
}

void GuideOptionsContext::Pause() { UiDelay(false); }

void GuideOptionsContext::EndWith(ZelCore* result) { SetGosubResult(result); }

ZelStatus MakeGuideOptionsContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) GuideOptionsContext(row);
  return 0;
}

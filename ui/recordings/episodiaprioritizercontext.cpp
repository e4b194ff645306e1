// The series-pass prioritizer: the rows, browse and move modes, and the
// save of the order as dense priorities followed by one re-planning.
#include "ui/recordings/episodiaprioritizercontext.h"

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbtheme.h"
#include "graphics/vxosdscreen.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/themepass.h"
#include "runtime/perflog.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/layout.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/textcontrol.h"
#include "ui/recordings/contextutil.h"
#include "ui/recordings/findactionsinfo.h"
#include "ui/recordings/recordactions.h"
#include "ui/recordings/recordingtexts.h"
#include "ui/recordings/themeactionscontext.h"
#include "ui/recordings/themestate.h"
#include "ui/recordings/slidein.h"

namespace {

constexpr char kIdent[] = "ContextMgr";
constexpr char kFont[] = "file:///tvlib/font/FranklinGothicLight.ttf";

const UiResourceText kTexts[] = {
    {EpisodiaPrioritizerContext::kTitleText, "Season Pass Manager"},
    {EpisodiaPrioritizerContext::kEmptyRowText, "You have no Season Passes."},
    {EpisodiaPrioritizerContext::kCountNoneText, "No Season Passes"},
    {EpisodiaPrioritizerContext::kCountOneText, "One Season Pass"},
    {EpisodiaPrioritizerContext::kCountManyText, "Season Passes in order of priority"},
    {EpisodiaPrioritizerContext::kActionsTitleText, "Season Pass Manager"},
};
const RecordingTexts kRegisterTexts(kTexts, sizeof kTexts / sizeof kTexts[0]);

// Rect takes edges, not sizes, so the name column below runs from x 95 to 600 and the icon column
// from 620 to 660.
Rect XYWH(int32_t x, int32_t y, int32_t width, int32_t height) { return Rect(x, y, x + width, y + height); }

const Rect kCountRect = PrioritizerRect;
// The height is written as five row pitches, while Enter hands kVisibleRows to the lists and the
// slider separately. Changing one means checking the other.
const Rect kNameRect = XYWH(95, 160, 505, 5 * EpisodiaPrioritizerContext::kRowPitch);
const Rect kIconRect = XYWH(620, 160, 40, 5 * EpisodiaPrioritizerContext::kRowPitch);
const Rect kArrowRect = XYWH(83, 160, 600, 5 * EpisodiaPrioritizerContext::kRowPitch);

// position counts from 1, so callers pass the row index plus one. A null title leaves just the
// number, such as "3. ".
ref<ZelString> RowText(ZelMempool* pool, int32_t position, ZelString* title) {
  ref<ZelString> out;
  ZelString::Format(&out, pool, "%d. %s", position, title ? title->Utf8() : "");
  return out;
}

}  // namespace

EpisodiaData::EpisodiaData(const DbObjId& source, ZelString* title, uint32_t icon)
    : ZelCore(kOwnerOsd), idSourceM(source), pTitleM(title), nIconM(icon) {}
EpisodiaData::~EpisodiaData() = default;

EpisodiaSlider::~EpisodiaSlider() = default;

// Paging works only in the name column. In move mode a page jump would carry the selection away
// without its entry, because OnUpDown swaps neighbours one step at a time.
void EpisodiaSlider::MovePage(int32_t up) {
  if (GetCurrentRow() != 0) return Refuse();
  ScrollListBehavior::MovePage(up);
}

void EpisodiaSlider::GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down,
                                   int32_t* left, int32_t* right) {
  // The base class is asked as though the name column were current, whichever column really is.
  // The lines below then adjust the answer for move mode.
  ScrollListBehavior::GetArrowState(arrowRow, 0, up, down, left, right);
  if (arrowRow == 0 && currentArrowRow == 1) *right = 0;
  // For the second arrow control, the up and down answers move into the left and right slots. With
  // a row above and none below, up 1 and down 0 become left 1 and right 0, and the vertical slots
  // are cleared.
  if (arrowRow == 1) {
    // The icon column's arrow pictures are the up and down ones.
    *left = *up;
    *right = *down;
    *up = 0;
    *down = 0;
  }
}

// Row 0 of the slider is the name column, for browsing, and row 1 the icon column, for moving the
// selected entry. Enter rebuilds the lists from the database, OnUpDown swaps entries in memory and
// sets fChangedM, and SaveOrder writes the result when the viewer leaves or presses Clear. Until
// then the new order exists only in the list controls.
EpisodiaPrioritizerContext::EpisodiaPrioritizerContext(const ContextRow* row)
    : VxContext(row), fChangedM(0), nEntriesM(0) {}

EpisodiaPrioritizerContext::~EpisodiaPrioritizerContext() = default;

ZelStatus EpisodiaPrioritizerContext::Initialize() {
  // With no slider, the first Enter finds no remembered selection and starts at row 0. Later
  // visits still have the previous slider to ask.
  listBehaviorM = nullptr;
  sliderM = nullptr;
  nEntriesM = 0;
  if (ZelStatus status = VxContext::Initialize()) return status;
  pTitleTextM = new (Pool()) TextControl(ScreenTitleRect, TitleRegion(), RmGetString(kTitleText).get(), kFont, 48);
  return 0;
}

// These three answer 0 before Enter has made the slider. For an empty list the row count is 1,
// because the "no Season Passes" line counts as a row; nEntriesM holds the real number.
int32_t EpisodiaPrioritizerContext::GetRowCount() const { return sliderM ? sliderM->GetItemCount() : 0; }
int32_t EpisodiaPrioritizerContext::GetSelection() const { return sliderM ? sliderM->GetSelection() : 0; }
int32_t EpisodiaPrioritizerContext::GetArrowRow() const { return sliderM ? sliderM->GetCurrentRow() : 0; }

// Null means no list yet, a row out of range, or the placeholder row, which carries no data. The
// pointer is borrowed from the list, so a caller about to replace rows must hold its own ref, as
// OnUpDown does.
EpisodiaData* EpisodiaPrioritizerContext::GetEntry(int32_t row) const {
  if (!pNameListM || row < 0 || row >= pNameListM->GetItemCount()) return nullptr;
  return static_cast<EpisodiaData*>(pNameListM->GetItemData(row).get());
}

ZelStatus EpisodiaPrioritizerContext::FillLists() {
  // The job may run this again after a failure, so each attempt starts from empty lists. Otherwise
  // rows from a broken attempt would appear twice.
  pNameListM->RemoveAll();
  pIconListM->RemoveAll();
  nEntriesM = 0;
  ref<TvProgramSourceList::Iterator> it;
  if (ZelStatus s = OpenProgramSourceList(&it, Pool())) return s;
  int32_t n = 0;
  for (; it->FMore(); it->Next(), n++) {
    ref<TvProgramSource> source;
    it->GetSource(&source);
    ref<ZelString> title;
    if (ZelStatus s = GetDisplayTitleNoRetry(Pool(), source.get(), &title)) return s;
    if (!title) title = new (Pool()) ZelString("Unknown Episodia");
    ref<EpisodiaData> data = new (Pool()) EpisodiaData(source->GetId(), title.get(), 0);
    pNameListM->AddTextItem(RowText(Pool(), n + 1, title.get()).get(), data.get(), -1, 22, 0, 0, 0);
    // A source of another type still gets a text row but no icon, so the icon list can be shorter
    // than the name list. SetRow checks for that.
    uint8_t kind = source->GetSourceType();
    if (kind == kSourceSeriesPass || kind == kSourceRepeatingManual || kind == kSourceThemePass) {
      data->nIconM = kind == kSourceThemePass ? kSearchIcon : kPassIcon;
      pIconListM->AddImageItem(data->nIconM);
    }
  }
  // A failed read can end the loop just as the end of the list does. Returning the error here lets
  // the job retry instead of accepting a short list.
  if (ZelStatus s = it->GetError()) return s;
  // Counted before the placeholder is added, so an empty list gives 0 and Enter picks the right
  // heading.
  nEntriesM = pNameListM->GetItemCount();
  if (nEntriesM == 0) pNameListM->AddTextItem(RmGetString(kEmptyRowText).get(), nullptr, -1, 22, 0, 0, 0);
  return kZelOk;
}

void EpisodiaPrioritizerContext::UpdateData() {
  if (pContextsM) pContextsM->ShowBusyIndicator(-1, -1);
  // A failure that outlasts the retries keeps the rows filled so far.
  DbRetryJob(Pool(), [&]() -> ZelStatus { return FillLists(); });
  // Stays 0 until Enter has drawn the new rows.
  fDisplayedM = 0;
}

void EpisodiaPrioritizerContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  (void)previousId, (void)previous;
  VxOsdRegion* region = GetMainRegion();
  ListLayout names{kNameRect, kRowPitch, kVisibleRows, 0};
  ListLayout icons{kIconRect, kRowPitch, kVisibleRows, 0};
  pNameListM = new (Pool()) ListControl(region, names);
  pNameListM->SetFont(kFont);
  pIconListM = new (Pool()) ListControl(region, icons);
  UpdateData();
  RmId count = nEntriesM == 0 ? kCountNoneText : nEntriesM == 1 ? kCountOneText : kCountManyText;
  pCountTextM = new (Pool()) TextControl(kCountRect, region, RmGetString(count).get(), kFont, 22);

  // Read before the slider is replaced below, since the selection lives in the old one.
  int32_t remembered = sliderM ? sliderM->GetSelection() : 0;
  int32_t rows = pNameListM->GetItemCount();
  sliderM = new (Pool()) EpisodiaSlider(0, kVisibleRows);
  Rect first = kArrowRect;
  // With two or more rows the first arrow control ends at 83 + 505 = 588, leaving room for the
  // move arrows from 608 to 683. A single row has nothing to swap with, so its control takes the
  // full 600.
  first.right = first.left + (rows >= 2 ? 505 : 600);
  arrowM = new (Pool()) ArrowControl(first, region, 1, 1);
  arrowM->SetRowHeight(kRowPitch);
  sliderM->SetControls(this, arrowM.get(), GetDrawingScreen());
  moveArrowM = nullptr;
  if (rows >= 2) {
    Rect second = XYWH(first.left + 525, first.top, 75, first.bottom - first.top);
    moveArrowM = new (Pool()) ArrowControl(second, region, 1, 1);
    moveArrowM->SetRowHeight(kRowPitch);
    sliderM->AddArrow(moveArrowM.get());
  }
  sliderM->SetArrows(1, rows >= 2, 1, rows >= 2);
  sliderM->SetKeySounds(fKeySoundsM);
  listBehaviorM = sliderM.get();
  sliderM->SetCurrentRow(0);
  sliderM->AddRow(pNameListM.get());
  sliderM->AddRow(pIconListM.get());
  sliderM->SetItemCount(rows);
  // After a deletion the remembered row may be gone. With row 3 remembered and three rows left, 3
  // < 3 fails and row 2 is selected.
  sliderM->EnsureVisible(remembered < rows ? remembered : rows - 1);
  // The rows have just been read from the database, so there are no moves to save.
  fChangedM = 0;
  // args is null when OnClear rebuilds the screen in place, and then no lead-in plays.
  if (args) PlayLeadIn(args);
  DisplayEverything(1, 0, 1);
  fDisplayedM = 1;
}

void EpisodiaPrioritizerContext::Exit(ContextArgs* args) {
  ZelPerfScope perf(kPerfExit);
  // Saving reads the entries from the list controls, so it comes before the base class's Exit.
  SaveOrder();
  FillSegmentList(args);
  VxContext::Exit(args);
}

// Each entry's row index becomes its priority, and only objects whose stored value differs are
// written. If A, B, C, D hold 0 to 3 and B and C were swapped, C is saved as 1 and B as 2, A and D
// are left alone, and re-planning starts from 1.
void EpisodiaPrioritizerContext::SaveOrder() {
  if (!fChangedM) return;
  ZelPerfScope perf(kPerfSave);
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  int32_t firstChanged = -1;
  int32_t count = GetRowCount();
  ZelStatus status = DbRetryJob(Pool(), [&]() -> ZelStatus {
    // Reset inside the job because a retry runs the whole loop again and must not keep the row
    // found by an earlier attempt.
    firstChanged = -1;
    for (int32_t i = 0; i < count; i++) {
      EpisodiaData* data = GetEntry(i);
      if (!data) continue;
      ref<TvProgramSource> source;
      if (ZelStatus s = TvProgramSource::Open(data->idSourceM, Pool(), &source)) return s;
      ref<DbEpisodia> object;
      if (ZelStatus s = DbEpisodia::Fetch(source->GetId(), &object)) return s;
      if (object->GetPriority() == i) continue;
      object->SetPriority(i);
      if (ZelStatus s = DbJobSaveObject(object.get())) return s;
      // Rows are visited in ascending order, so the first one saved is also the lowest changed
      // priority.
      if (firstChanged < 0) firstChanged = i;
    }
    return kZelOk;
  });
  if (status) {
    ZelLog(0, 3, kIdent, "EpisodiaPrioritizerContext::Exit returned (%s)", ZelErrorName(status));
    // The viewer's order is lost: say so rather than only log it.
    ShowSaveError(status);
  }
  if (ZelStatus s = Replan(firstChanged))
    ZelLog(0, 3, kIdent, "ProcessProgramSources returned (%s)", ZelErrorName(s));
  // Keeps Exit from saving and re-planning again after OnClear has already done so.
  fChangedM = 0;
}

ZelStatus EpisodiaPrioritizerContext::Replan(int32_t firstChanged) {
  ref<TvScheduler> scheduler = TvScheduler::Get();
  // Having no scheduler counts as success, so SaveOrder logs nothing in that case.
  return scheduler ? scheduler->ProcessProgramSources(firstChanged) : kZelOk;
}

void EpisodiaPrioritizerContext::ShowSaveError(ZelStatus status) {
  RunInternalErrorDialog(Pool(), "The order of your Season Passes could not be saved.", status);
}

int32_t EpisodiaPrioritizerContext::CancelSource(TvProgramSource* source) {
  return CancelEpisodiaWithConfirm(this, source);
}

void EpisodiaPrioritizerContext::GoBack() {
  if (pNavigationM) pNavigationM->GoBack();
}

void EpisodiaPrioritizerContext::SetRow(int32_t row, EpisodiaData* data) {
  // The number comes from the row, not the entry, so "3. X" moved up one row reads "2. X".
  pNameListM->InsertTextItem(row, RowText(Pool(), row + 1, data->pTitleM.get()).get(), -1);
  // The data must move with the text, since GetEntry, and through it SaveOrder, identifies a row
  // by its data alone.
  pNameListM->SetItemDataAt(row, data);
  if (data->nIconM && row < pIconListM->GetItemCount()) pIconListM->InsertImageItem(row, data->nIconM);
}

void EpisodiaPrioritizerContext::OnUpDown(int32_t down) {
  if (!sliderM) return;
  int32_t rows = GetRowCount();
  if (rows >= 1 && sliderM->GetCurrentRow() == 1) {
    int32_t s = GetSelection();
    // At either end there is no neighbour to swap with, so the key is refused before anything
    // changes.
    if ((!down && s == 0) || (down && s == rows - 1)) return PlayBonk();
    int32_t t = down ? s + 1 : s - 1;
    // The refs keep both entries alive while SetRow replaces the rows that held them.
    ref<EpisodiaData> a = GetEntry(s), b = GetEntry(t);
    if (a && b) {
      SetRow(s, b.get());
      SetRow(t, a.get());
      fChangedM = 1;
    }
  }
  // Runs in both modes. After a swap it moves the selection to row t, so the viewer keeps hold of
  // the same entry and can go on moving it.
  sliderM->MoveLine(down);
}

void EpisodiaPrioritizerContext::OnLeftRight(int32_t right) {
  if (!sliderM) return;
  if (right) {
    if (sliderM->GetCurrentRow() != 0) return OnSelect();
    sliderM->SetCurrentRow(1);
    sliderM->Update(1);
    // If the slider is still on the name column, it did not take the move to the icon column, and
    // Right acts as Select.
    if (sliderM->GetCurrentRow() == 0) OnSelect();
    return;
  }
  if (sliderM->GetCurrentRow() != 0) {
    sliderM->SetCurrentRow(0);
    sliderM->Update(1);
    return;
  }
  // Left in the name column leaves the screen. The arrows are erased and the screen updated before
  // the navigation starts.
  sliderM->EraseArrows();
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
  GoBack();
}

void EpisodiaPrioritizerContext::OnSelect() {
  EpisodiaData* data = GetEntry(GetSelection());
  // The placeholder row has nothing to open, so Select acts as Left, which from the name column
  // goes back.
  if (!data) return OnLeftRight(0);
  ref<TvProgramSource> source;
  if (TvProgramSource::OpenRetried(data->idSourceM, Pool(), &source) || !source) return;
  uint8_t kind = source->GetSourceType();
  if (!pContextsM) return;
  if (kind == kSourceSeriesPass || kind == kSourceRepeatingManual)
    pContextsM->GotoContext(kProgramActionsContext, 0, nullptr);
  else if (kind == kSourceThemePass)
    if (ref<DbTheme> theme = FetchTheme(source.get())) {
      ref<ThemeState> state = new (Pool()) ThemeState(theme.get());
      state->nThemeOriginM = ThemeState::kOriginList;
      pContextsM->GotoContext(kThemeActionsContext, 0, state.get());
    }
}

ref<DbTheme> EpisodiaPrioritizerContext::FetchTheme(TvProgramSource* source) {
  ref<DbTheme> theme;
  auto* pass = dynamic_cast<TvThemePass*>(source);
  if (!pass) return theme;
  DbObjId id = pass->GetTheme();
  // Themes are fetched by {id, -1}, so the subobject part of the pass's reference is overwritten.
  id.idSubobject = -1;
  // A failed fetch clears the ref, so callers need only test for null.
  if (DbRetryJob(Pool(), [&]() { return DbTheme::Fetch(id, &theme); }) != kZelOk) theme = nullptr;
  return theme;
}

int32_t EpisodiaPrioritizerContext::CancelTheme(DbTheme* theme) { return DeleteTheme(this, theme) ? 1 : 0; }

void EpisodiaPrioritizerContext::OnClear() {
  EpisodiaData* data = GetEntry(GetSelection());
  if (!data) return PlayBonk();
  ref<TvProgramSource> source;
  ZelStatus status = TvProgramSource::OpenRetried(data->idSourceM, Pool(), &source);
  if (fKeySoundsM) PlaySound(7);
  if (status || !source) return;
  uint8_t kind = source->GetSourceType();
  if (kind != kSourceSeriesPass && kind != kSourceRepeatingManual && kind != kSourceThemePass) return;
  ref<DbTheme> theme;
  // A theme pass is cancelled through its theme, so nothing is asked when the theme cannot be
  // read.
  if (kind == kSourceThemePass && !(theme = FetchTheme(source.get()))) return;
  // The moves so far are kept whatever the viewer answers.
  SaveOrder();
  // Enter refills the lists from the database and clears fChangedM, so moves not saved by this
  // point would be lost. It also renumbers the rows and keeps the selection as near as it can.
  if (theme ? CancelTheme(theme.get()) : CancelSource(source.get()))
    Enter(nullptr, GetContextId(), this);
  else
    DisplayEverything(1, 0, 1);
}

void EpisodiaPrioritizerContext::DisplayEverything(int32_t draw, int32_t onlyDirty, int32_t slideIn) {
  (void)draw;
  // The title and the count are skipped when only dirty rows are wanted.
  if (pTitleTextM && !onlyDirty) pTitleTextM->Draw();
  if (pCountTextM && !onlyDirty) pCountTextM->Draw();
  if (!sliderM) return;
  // The arrow states depend on the selection and the current column, so they are worked out before
  // the arrows are drawn.
  sliderM->UpdateArrowStates(0);
  sliderM->DrawRows(!onlyDirty);
  sliderM->DrawArrows();
  if (slideIn) SlideIn(GetMainRegion(), GetDrawingScreen());
  if (VxOsdScreen* screen = GetDrawingScreen()) screen->Update();
}

ZelStatus EpisodiaPrioritizerContext::GetActionsTitle(ref<ZelString>* out) {
  *out = RmGetString(kActionsTitleText);
  return 0;
}

ZelStatus EpisodiaPrioritizerContext::GetFindActionsInfo(ref<ZelCore>* out) {
  *out = nullptr;
  EpisodiaData* data = GetEntry(GetSelection());
  // The placeholder row gives errDbNotFound and leaves *out null.
  if (!data) return errDbNotFound;
  ref<FindActionsInfo> info;
  auto make = [&]() -> ZelStatus {
    ref<TvProgramSource> source;
    // Cleared on each attempt so that a retry cannot return the info of a failed one.
    info = nullptr;
    if (ZelStatus s = TvProgramSource::Open(data->idSourceM, Pool(), &source)) return s;
    return FindActionsInfo::CreateForProgramSource(Pool(), source.get(), &info);
  };
  // The caller's job retries; a caller outside one gets a retried job here.
  if (ZelStatus s = DbFInJob() ? make() : DbRetryJob(Pool(), make)) return s;
  info->fNeighborUpM = 0;
  info->fNeighborDownM = 0;
  *out = info.get();
  return kZelOk;
}

ZelStatus MakeEpisodiaPrioritizerContext(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) EpisodiaPrioritizerContext(row);
  return 0;
}

/*
 * Drives a screen where a letter grid, a line of typed text and a list share the remote's keys.
 * eActiveUiElementM says which of grid and list has the highlight, and the key handlers branch on
 * it. Typed characters pass through AddChar into vEntryStringM, then UpdateEntry shows the text
 * and redraws through DisplayEverything, which paints from that state; handlers therefore set
 * eActiveUiElementM before calling it. Initialize has to run first, as it allocates the buffer and
 * builds the controls; without a main region the controls stay null, which is why so many methods
 * test their pointers.
 */
#include "ui/recordings/gridtextentrycontext.h"

#include <cstring>

#include "graphics/osdregion.h"
#include "graphics/vxosdscreen.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/gridcontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/textcontrol.h"

// Ten grid rows stand beside eight list rows, so neighbouring grid rows can share a list row: 4
// and 5 both lead to 3. The values are visible rows, to be added to the list's top index, and none
// of them reaches list row 7.
const int32_t GridTextEntryContext::kGridRowToListRow[kGridRows] = {0, 0, 1, 2, 3, 3, 4, 5, 6, 6};
// Not an exact inverse of the table above: going right from grid row 5 reaches list row 3, and
// going left from there lands on grid row 4. List row 7 needs an entry because moving inside the
// list can reach it.
const int32_t GridTextEntryContext::kListRowToGridRow[kVisibleRows] = {1, 1, 3, 4, 6, 7, 8, 9};

namespace {

constexpr int32_t kBufferSize = GridTextEntryContext::kTextMax + 1;
constexpr uint32_t kShadowColour = 5;
constexpr uint32_t kHighlightColour = 4;
// Used for the grid's arrows and for the list's rows. 22 plus the gap of 9 gives 31, which
// CreateList hands to the list arrows as a literal, so these values have to change together.
constexpr int32_t kRowHeight = 22;
// List rows 31 pixels apart, the step of the list's arrows.
constexpr int32_t kListRowGap = 9;
const Rect kTitleRect(35, 0, 35 + 685, 60);
const Rect kEntryRect(100, 32, 100 + 400, 32 + 36);
const Rect kHelpRect(318, 76, 318 + 360, 76 + 248);
const Rect kGridRect(103, 79, 103 + 130, 79 + 228);
const Rect kGridArrowRect(76, 45, 76 + 205, 45 + 228);
// The same rectangle as kHelpRect, because the help text stands where the list would be while
// there are no items. Its height is eight rows of 31, or 248.
const Rect kListRect(318, 76, 318 + 360, 76 + 248);
const Rect kListArrowRect(281, 43, 281 + 364, 43 + 283);

// A null region, or one without a surface, is skipped, so DisplayEverything can pass
// GetBackgroundRegion() unchecked.
void ClearRegion(VxOsdRegion* region) {
  if (!region || !region->GetOsdRegion()) return;
  OsdRegion* r = region->GetOsdRegion();
  r->FillRect(Rect(0, 0, r->GetWidth(), r->GetHeight()), 0);
}

// Turns the behaviour's plain function callback into the virtual OnListPage. The cast from void*
// adjusts nothing, so the owner must have been stored as a GridTextEntryContext pointer.
int32_t PageThunk(void* owner, int32_t direction) {
  return static_cast<GridTextEntryContext*>(owner)->OnListPage(direction);
}

}  // namespace

// No buffer exists until Initialize, and GetEntryText gives "" until then. The count of -1 stands
// for no visit seen yet, so that the first Enter starts with UpdateData.
GridTextEntryContext::GridTextEntryContext(const ContextRow* row)
    : ThemeBaseContext(row),
      fBackdoormode(0),
      eActiveUiElementM(kActiveGrid),
      iLastGridXM(0),
      iLastGridYM(0),
      vEntryStringM(nullptr),
      nLastKeluCentralEntryCountM(-1),
      iKeywordListOffsetM(0) {}

GridTextEntryContext::~GridTextEntryContext() {
  if (vEntryStringM) Pool()->Free(vEntryStringM);
}

ScrollListBehavior* GridTextEntryContext::GetListBehavior() const { return behaviorM.get(); }

ZelStatus GridTextEntryContext::Initialize() {
  if (ZelStatus s = ThemeBaseContext::Initialize()) return s;
  eActiveUiElementM = kActiveGrid;
  iLastGridXM = iLastGridYM = 0;
  // Allocated once and kept if Initialize runs again; the zeroed memory already reads as an empty
  // string.
  if (!vEntryStringM) vEntryStringM = static_cast<char*>(Pool()->AllocZero(kBufferSize, kOwnerExecutive));
  nLastKeluCentralEntryCountM = -1;
  pTitleStringM = nullptr;
  VxOsdRegion* body = GetMainRegion();
  VxOsdRegion* title = GetBackgroundRegion() ? GetBackgroundRegion() : body;
  // Still reports success without a main region, leaving every control null.
  if (!body) return 0;
  pTitleTextCtrlM = new (Pool()) TextControl(kTitleRect, title, GetTitleString().get(), kTextFontFranklin, 48);
  pTitleTextCtrlM->SetAlignment(kTextAlignCenter, kTextVAlignTop);
  pTitleTextCtrlM->SetShadow(2, kShadowColour);
  pEntryTextCtrlM = new (Pool()) TextControl(kEntryRect, body, nullptr, kTextFontFranklin, 24);
  pHelpTextCtrlM = new (Pool()) TextControl(kHelpRect, body, GetHelpString().get(), kTextFontFranklin, 22);
  pHelpTextCtrlM->SetWordWrap(1);
  pGridCtrlM = new (Pool()) TextGridControl(kGridRect, body);
  pGridCtrlM->SetColors(1, kHighlightColour);
  pGridArrowCtrlM = new (Pool()) ArrowControl(kGridArrowRect, body, kGridRows, 1);
  pGridArrowCtrlM->SetRowHeight(kRowHeight);
  pGridArrowCtrlM->SetWidth(205);
  // The order matters from here: SetControls takes the arrows CreateList makes, and AttachList
  // needs both the list and the behaviour.
  CreateList(kListArrowRect);
  behaviorM = new (Pool()) ScrollListBehavior(0, kVisibleRows, 0);
  behaviorM->SetControls(this, listArrowM.get(), GetDrawingScreen());
  behaviorM->SetPageCallback(PageThunk);
  behaviorM->SetKeySounds(fKeySoundsM);
  listBehaviorM = behaviorM.get();
  AttachList();
  return 0;
}

void GridTextEntryContext::CreateList(const Rect& arrowRect) {
  VxOsdRegion* body = GetMainRegion();
  if (!body) return;
  pListCtrlM = new (Pool()) ListControl(body, ListLayout{kListRect, kRowHeight, kVisibleRows, kListRowGap});
  pListCtrlM->SetArrowOffsets(326, 0, -4);
  listArrowM = new (Pool()) ArrowControl(arrowRect, body, kVisibleRows, 1);
  listArrowM->SetRowHeight(31);
  listArrowM->SetWidth(423);
}

void GridTextEntryContext::AttachList() {
  if (behaviorM && pListCtrlM) behaviorM->AddRow(pListCtrlM.get());
}

void GridTextEntryContext::Enter(ContextArgs* args, int32_t previousId, BaseContext* previous) {
  ThemeBaseContext::Enter(args, previousId, previous);
  // The grid gets the focus on each entry, whichever side was active before; only the text depends
  // on the visit count below.
  eActiveUiElementM = kActiveGrid;
  PlaceGrid(1, 0, "Enter");
  // A main-menu visit since the last time starts the word afresh; coming
  // back from a later screen keeps it.
  const int32_t visits = GetKeluCentralEntryCount();
  if (visits != nLastKeluCentralEntryCountM) {
    nLastKeluCentralEntryCountM = visits;
    UpdateData();
  }
  pTitleStringM = GetTitleString();
  if (pTitleTextCtrlM) pTitleTextCtrlM->SetText(pTitleStringM.get());
  PlayLeadIn(args);
  // UpdateData may just have drawn through UpdateEntry, but that keeps the background. This pass
  // clears the background region too and shows the title set above.
  DisplayEverything(1, 0, 0);
  fDisplayedM = 1;
  UpdateScreen();
}

void GridTextEntryContext::Exit(ContextArgs* args) { ThemeBaseContext::Exit(args); }

void GridTextEntryContext::UpdateScreen() {
  if (drawingM) drawingM->Update();
}

// Once this holds, callers use behaviorM without a null test and can count on GetItemCount() - 1
// being at least 0.
int32_t GridTextEntryContext::FListEnterable() const {
  return pListCtrlM && pListCtrlM->GetItemCount() > 0 && behaviorM && behaviorM->GetItemCount() > 0;
}

void GridTextEntryContext::PlaceGrid(int32_t row, int32_t column, const char* caller) {
  if (!pGridCtrlM) return;
  pGridCtrlM->SetRowColumn(row, column, true);
  ZelRtAssert(pGridCtrlM->GetSelection() >= 0, caller);
}

// A negative row means that no cell is highlighted, as after SetSelection(-1), and the arrows keep
// their state. Otherwise up is off in row 0, down is off in row 9, and the way to the list shows
// only when it can be entered.
void GridTextEntryContext::UpdateGridArrows() {
  if (!pGridArrowCtrlM || !pGridCtrlM) return;
  int32_t row = 0, column = 0;
  pGridCtrlM->GetRowColumn(&row, &column);
  if (row < 0) return;
  pGridArrowCtrlM->SetArrowState(row, row > 0, row < kGridRows - 1, 1, FListEnterable(), 1);
}

// Only the low byte of character counts. Delete and clear are tested before the length, so they
// still work on a full buffer. At length 254 one more character goes to index 254 and the
// terminator to 255, the buffer's last byte; at 255 the next one is refused.
void GridTextEntryContext::AddChar(int32_t character) {
  const uint8_t c = static_cast<uint8_t>(character & 0xff);
  if (!vEntryStringM) return PlayBonk();
  const size_t length = strlen(vEntryStringM);
  if (c == 0) {
    PlayBonk();
  } else if (c == kCharDelete) {
    // Without this test an empty text would make length - 1 wrap round to a huge index.
    if (length == 0) return PlayBonk();
    vEntryStringM[length - 1] = '\0';
    UpdateEntry(1);
  } else if (c == kCharClear) {
    return OnClear();
  } else if (length >= static_cast<size_t>(kTextMax) || (c == ' ' && length == 0)) {
    return PlayBonk();
  } else {
    vEntryStringM[length] = static_cast<char>(c);
    vEntryStringM[length + 1] = '\0';
    UpdateEntry(0);
  }
  UpdateScreen();
}

void GridTextEntryContext::UpdateEntry(int32_t) {
  const char* text = GetEntryText();
  ZelRtAssert(strlen(text) < static_cast<size_t>(kBufferSize), "UpdateEntry");
  if (pEntryTextCtrlM) {
    // Built outside the buffer: 255 characters, the mark and the terminator need 257 bytes, one
    // more than vEntryStringM has.
    std::string shown(text);
    shown += "_";
    pEntryTextCtrlM->SetTextCStr(shown.c_str());
  }
  UpdateGridArrows();
  DisplayEverything(1, 1, 0);
}

void GridTextEntryContext::SelectInGrid() {
  if (pGridCtrlM) AddChar(pGridCtrlM->GetChar());
}

void GridTextEntryContext::OnLeftRightInGrid(int32_t right) {
  if (!pGridCtrlM) return PlayBonk();
  // Saved before the move, because a move off the edge drops the highlight and the old cell could
  // no longer be read.
  pGridCtrlM->GetRowColumn(&iLastGridYM, &iLastGridXM);
  PlaySound(2);
  // A move off the edge leaves the grid without a highlight.
  if ((right ? pGridCtrlM->MoveRight(true) : pGridCtrlM->MoveLeft(true)) >= 0) return UpdateScreen();
  if (!right) {
    PlaySound(10);
    // The highlight goes back before the hook runs, so a subclass that stays on this screen still
    // has a valid cell.
    PlaceGrid(iLastGridYM, iLastGridXM, "OnLeftRightInGrid");
    return OnLeftOfGrid();
  }
  if (!FListEnterable()) {
    PlayBonk();
    return PlaceGrid(iLastGridYM, iLastGridXM, "OnLeftRightInGrid");
  }
  PlaySound(9);
  // With top index 10, grid row 7 maps to list row 5 and so to item 15; in a list of 12 items the
  // next line brings that down to 11.
  int32_t item = behaviorM->GetTopIndex() + kGridRowToListRow[iLastGridYM];
  if (item > behaviorM->GetItemCount() - 1) item = behaviorM->GetItemCount() - 1;
  behaviorM->SetSelection(item);
  eActiveUiElementM = kActiveList;
  DisplayEverything(0, 0, 0);
  UpdateScreen();
}

void GridTextEntryContext::OnUpDownInGrid(int32_t down) {
  if (!pGridCtrlM) return PlayBonk();
  pGridCtrlM->GetRowColumn(&iLastGridYM, &iLastGridXM);
  if ((down ? pGridCtrlM->MoveDown(true) : pGridCtrlM->MoveUp(true)) < 0) {
    PlayBonk();
    return PlaceGrid(iLastGridYM, iLastGridXM, "OnUpDownInGrid");
  }
  UpdateGridArrows();
  if (pGridArrowCtrlM) pGridArrowCtrlM->Draw(1);
  UpdateScreen();
}

void GridTextEntryContext::OnLeftRightInList(int32_t right) {
  if (right) return OnSelectInList();
  // Selection 15 with top index 10 is visible row 5, which leads back to grid row 7. The clamps
  // keep the index inside the eight-entry table, and the highlight lands in the last column, the
  // one next to the list.
  int32_t row = behaviorM ? behaviorM->GetSelection() - behaviorM->GetTopIndex() : 0;
  if (row < 0) row = 0;
  if (row > kVisibleRows - 1) row = kVisibleRows - 1;
  PlaceGrid(kListRowToGridRow[row], kGridColumns - 1, "OnLeftRightInList");
  eActiveUiElementM = kActiveGrid;
  UpdateGridArrows();
  DisplayEverything(0, 0, 0);
  UpdateScreen();
}

void GridTextEntryContext::EnterListFromGrid(int32_t up) {
  if (!FListEnterable()) return PlayBonk();
  eActiveUiElementM = kActiveList;
  if (pGridCtrlM) {
    pGridCtrlM->DrawHighlight(0);
    pGridCtrlM->SetSelection(-1);
  }
  // The page moves first, so the selection lands on the top row of the new page.
  behaviorM->StepPage(up);
  behaviorM->SetSelection(behaviorM->GetTopIndex());
  DisplayEverything(1, 1, 0);
  UpdateScreen();
}

// Unlike EnterListFromGrid it makes no sound when the list cannot be entered. A negative
// visibleRow counts as 0.
void GridTextEntryContext::FocusList(int32_t visibleRow) {
  if (!FListEnterable()) return;
  int32_t item = behaviorM->GetTopIndex() + (visibleRow < 0 ? 0 : visibleRow);
  if (item > behaviorM->GetItemCount() - 1) item = behaviorM->GetItemCount() - 1;
  behaviorM->SetSelection(item);
  eActiveUiElementM = kActiveList;
  if (pGridCtrlM) {
    pGridCtrlM->DrawHighlight(0);
    pGridCtrlM->SetSelection(-1);
  }
  DisplayEverything(1, 0, 0);
  UpdateScreen();
}

void GridTextEntryContext::OnUpDown(int32_t down) {
  if (eActiveUiElementM == kActiveGrid) return OnUpDownInGrid(down);
  if (!behaviorM || behaviorM->GetItemCount() <= 1) return PlayBonk();
  behaviorM->MoveLine(down);
  UpdateScreen();
}

void GridTextEntryContext::OnLeftRight(int32_t right) {
  if (eActiveUiElementM == kActiveGrid) return OnLeftRightInGrid(right);
  if (eActiveUiElementM == kActiveList) return OnLeftRightInList(right);
  PlayBonk();
}

void GridTextEntryContext::OnSelect() {
  if (eActiveUiElementM == kActiveGrid) return SelectInGrid();
  OnSelectInList();
}

void GridTextEntryContext::OnThumbs(int32_t) { PlayBonk(); }

void GridTextEntryContext::OnSurf(int32_t up) {
  PlaySound(up ? 3 : 4);
  if (eActiveUiElementM == kActiveGrid) return EnterListFromGrid(up);
  if (eActiveUiElementM != kActiveList || !behaviorM) return PlayBonk();
  behaviorM->MovePage(up);
  UpdateScreen();
}

void GridTextEntryContext::OnNumber(int32_t digit) {
  if (eActiveUiElementM != kActiveGrid) return PlayBonk();
  PlaySound(2);
  // digit has to be 0 to 9; any other value would type a different character.
  AddChar('0' + digit);
}

void GridTextEntryContext::OnClear() {
  // Focus returns to the grid before UpdateEntry redraws, or the list would be painted as active.
  // If the grid already has the focus, its highlight stays where it is.
  if (eActiveUiElementM == kActiveList) {
    PlaceGrid(1, 0, "OnClear");
    eActiveUiElementM = kActiveGrid;
  }
  if (vEntryStringM) vEntryStringM[0] = '\0';
  UpdateEntry(0);
  UpdateScreen();
}

void GridTextEntryContext::OnPlayDirection(int32_t forward) {
  if (eActiveUiElementM != kActiveGrid) return;
  PlaySound(2);
  AddChar(forward ? ' ' : kCharDelete);
}

int32_t GridTextEntryContext::OnBackDoor(int32_t) { return 1; }

// Leaves eActiveUiElementM alone; Enter has already set it to the grid.
void GridTextEntryContext::UpdateData() {
  PlaceGrid(1, 0, "UpdateData");
  UpdateGridArrows();
  if (vEntryStringM) vEntryStringM[0] = '\0';
  UpdateEntry(0);
}

// keepBackground counts only together with full. A partial redraw clears nothing, so whatever
// should vanish has to be drawn in its inactive form.
void GridTextEntryContext::DisplayEverything(int32_t full, int32_t keepBackground, int32_t) {
  if (full && !keepBackground) ClearRegion(GetBackgroundRegion());
  if (full) ClearRegion(GetMainRegion());
  // The title in the band's amber on every visit: the guide status notice
  // drawn in the band leaves it on the notice's grey ramp, a dialog over the
  // screen leaves the band's ramp grey.
  if (VxOsdRegion* band = TitleRegion(); band && band != GetMainRegion())
    band->SetColorRamp(OsdColor(218, 149, 73, 255), OsdColor(218, 149, 73, 255), 0, 0);
  if (pTitleTextCtrlM) pTitleTextCtrlM->Draw();
  if (pGridCtrlM) pGridCtrlM->Draw();
  const int32_t listShown = pListCtrlM && pListCtrlM->GetItemCount() > 0;
  if (eActiveUiElementM == kActiveList) {
    // After a full clear the grid's arrows are already gone; only a partial redraw has to switch
    // them off.
    if (!full && pGridArrowCtrlM) pGridArrowCtrlM->Draw(0);
    if (pListCtrlM) {
      pListCtrlM->SetHighlight(1, kHighlightColour);
      pListCtrlM->Draw();
    }
    if (behaviorM) behaviorM->DrawArrows();
  } else {
    // A full redraw cleared the body: the list (or the help in its place)
    // comes back inactive.
    if (pListCtrlM && (listShown || !full)) {
      pListCtrlM->SetHighlight(0, 0);
      pListCtrlM->Draw();
    }
    if (full && !listShown && pHelpTextCtrlM) pHelpTextCtrlM->Draw();
    if (pGridArrowCtrlM) pGridArrowCtrlM->Draw(1);
  }
  // Drawn last because its rectangle, y 32 to 68, overlaps the grid arrows', which starts at y 45.
  if (pEntryTextCtrlM) pEntryTextCtrlM->Draw();
}

void GridTextEntryContext::DumpState(ZelDumper* dumper) {
  ThemeBaseContext::DumpState(dumper);
  dumper->DumpInt("fBackdoormode", fBackdoormode);
  dumper->DumpInt("iLastGridXM", iLastGridXM);
  dumper->DumpInt("iLastGridYM", iLastGridYM);
  // Records only whether the buffer exists, not what was typed.
  dumper->DumpBool("vEntryStringM", vEntryStringM != nullptr);
  dumper->DumpInt("nLastKeluCentralEntryCountM", nLastKeluCentralEntryCountM);
  dumper->DumpString("pTitleStringM", pTitleStringM.get());
  dumper->DumpInt("iKeywordListOffsetM", iKeywordListOffsetM);
  BaseControl::DumpNamedControl(dumper, "pTitleTextCtrlM", pTitleTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pEntryTextCtrlM", pEntryTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pHelpTextCtrlM", pHelpTextCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pGridCtrlM", pGridCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pListCtrlM", pListCtrlM.get());
  BaseControl::DumpNamedControl(dumper, "pGridArrowCtrlM", pGridArrowCtrlM.get());
}

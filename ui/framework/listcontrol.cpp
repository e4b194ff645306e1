// Lists: the model's setters and moves, the screen list's paging and
// arrows, and the drawn columns of items.
#include "ui/framework/listcontrol.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/osdregion.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"
#include "ui/framework/arrowcontrol.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/textcontrol.h"

namespace {

// Keeps a list's position apart from its drawing. ListBehavior holds the item count, top row and
// selection, and several ScrollListControl columns can share one so that they scroll together.
// ScrollListBehavior adds paging, optionally through an owner's callback that fetches rows, and
// redraws columns and arrows after a move. Columns hold the items and read the position from the
// model whenever they draw. In the moves a result of 0 or more is an index still to be brought
// into view, and -1 means there is none.
constexpr int32_t kArrowAreaWidth = 24;
constexpr int32_t kArrowAreaHeight = 33;
constexpr int32_t kHighlightLineWidth = 4;
constexpr uint32_t kSeparatorColour = 3;

}  // namespace

// --- ListBehavior ---

ListBehavior::ListBehavior(int32_t itemCount, int32_t visibleRows)
    : ZelCore(kOwnerOsd),
      aRowsM{},
      nRowsM(0),
      nItemMax(itemCount),
      iTop(0),
      iCurrent(0),
      nVisible(visibleRows),
      fPage(0),
      fMoreIconM(1),
      fWrapM(0) {}

ListBehavior::~ListBehavior() = default;

// Accepts 0 to nItemMax - 1, and 0 for an empty list; otherwise it returns -1 and changes nothing.
// The selection is not adjusted, so the caller keeps it on the page.
int32_t ListBehavior::SetTopIndex(int32_t index) {
  if (!((index >= 0 && index < nItemMax) || (index == 0 && nItemMax == 0))) return -1;
  iTop = index;
  return index;
}

int32_t ListBehavior::SetSelection(int32_t index) {
  if (!((index >= 0 && index < nItemMax) || (index == 0 && nItemMax == 0))) return -1;
  iCurrent = index;
  return index;
}

int32_t ListBehavior::SetVisibleRows(int32_t n) {
  if (n < 0) return -1;
  nVisible = n;
  return n;
}

// Shrinking moves top and selection back by the number of items lost, stopping at 0. Going from 20
// to 15 items turns top 8 and selection 10 into 3 and 5, and selection 19 into 14, so the
// selection stays in range. Growing leaves both alone.
int32_t ListBehavior::SetItemCount(int32_t n) {
  if (n < 0) return -1;
  int32_t d = nItemMax - n;
  if (d >= 1) {
    iTop = d < iTop ? iTop - d : 0;
    iCurrent = d < iCurrent ? iCurrent - d : 0;
  }
  nItemMax = n;
  return n;
}

int32_t ListBehavior::SelectPrevious() {
  if (iCurrent == 0) {
    // A wrapping list goes on from its last item.
    if (fWrapM && nItemMax > 1) {
      iCurrent = nItemMax - 1;
      // Shows the last full page: 10 items with 4 visible give top 6.
      iTop = std::max(0, nItemMax - nVisible);
    }
    return -1;
  }
  iCurrent--;
  if (iCurrent < iTop) {
    // Moving by one row less than a page keeps the old top row in view. With 8 visible and top 10,
    // selection 9 gives top 3, and the old top row becomes the last one shown.
    if (fPage) return ScrollUp(1, nVisible - 1);
    iTop = iCurrent;
  }
  return -1;
}

int32_t ListBehavior::SelectNext() {
  // An empty list gives 0 here rather than -1, so the test below stops the move.
  int32_t last = std::max(0, nItemMax - 1);
  if (iCurrent >= last) {
    if (fWrapM && nItemMax > 1) {
      iCurrent = 0;
      iTop = 0;
    }
    return -1;
  }
  iCurrent++;
  int32_t lastVisible = iTop + nVisible - 1;
  // A page that is not full ends at the last item, not at its last row.
  if (lastVisible >= nItemMax) lastVisible = last;
  if (iCurrent > lastVisible) {
    if (fPage) return ScrollDown(1, nVisible - 1);
    iTop++;
  }
  return -1;
}

int32_t ListBehavior::ScrollDown(int32_t moveSelection, int32_t rows) {
  // The top stops where the last page is full: with 20 items and 8 visible it is at most 12, so 7
  // rows down from 10 gives 12. A list shorter than the page stays at 0.
  int32_t maxTop = std::max(0, nItemMax - nVisible);
  iTop = std::min(iTop + rows, maxTop);
  if (moveSelection && iCurrent > maxTop + nVisible) SetSelection(maxTop + nVisible);
  return -1;
}

int32_t ListBehavior::ScrollUp(int32_t moveSelection, int32_t rows) {
  iTop = std::max(iTop - rows, 0);
  if (moveSelection && iCurrent < iTop) iCurrent = iTop;
  return -1;
}

// Returns the column's index, or -1 when the table is full, in which case the column keeps the
// model it had. Joining makes it give up its own model.
int32_t ListBehavior::AddRow(ScrollListControl* row) {
  if (nRowsM >= kMaxRows) return -1;
  aRowsM[nRowsM] = row;
  row->UseBehavior(this);
  return nRowsM++;
}

int32_t ListBehavior::RemoveRow(ScrollListControl* row) {
  for (int32_t i = 0; i < nRowsM; i++) {
    if (aRowsM[i] != row) continue;
    // Closes the gap in order, so the columns after the removed one each drop by one index.
    for (int32_t j = i; j + 1 < nRowsM; j++) aRowsM[j] = aRowsM[j + 1];
    nRowsM--;
    return i;
  }
  return -1;
}

ScrollListControl* ListBehavior::GetRow(int32_t index) const {
  return index >= 0 && index < nRowsM ? aRowsM[index] : nullptr;
}

void ListBehavior::ClearRows(int32_t keepPosition) {
  // The columns' RemoveAll resets the position of the model they share, so the values are saved
  // before the loop.
  int32_t count = nItemMax, top = iTop, current = iCurrent;
  for (int32_t i = 0; i < nRowsM; i++) aRowsM[i]->RemoveAll();
  if (!keepPosition) return;
  // The count goes first because the two setters below check their index against it.
  SetItemCount(count);
  SetTopIndex(top);
  SetSelection(current);
}

int32_t ListBehavior::AtLimit(int32_t up) const {
  // When all items fit on the page, both directions are at their limit.
  if (nItemMax <= nVisible) return 1;
  if (up) return iTop < 1;
  return nItemMax <= iCurrent + nVisible;
}

// True when the selection stands on the page's edge in that direction and an item lies beyond it.
// With top 4 and 8 visible, down needs selection 11 and at least 13 items.
int32_t ListBehavior::CanScroll(int32_t down) const {
  if (nItemMax <= 1) return 0;
  // Downwards only while an item follows the selection: on the last item
  // there is nothing to scroll to.
  if (down) return iCurrent == iTop + nVisible - 1 && iCurrent < nItemMax - 1;
  return iCurrent == iTop && iCurrent > 0;
}

void ListBehavior::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("iTop", iTop);
  dumper->DumpInt("iCurrent", iCurrent);
  dumper->DumpInt("nVisible", nVisible);
  dumper->DumpInt("nItemMax", nItemMax);
  dumper->DumpBool("fPage", fPage);
  dumper->DumpBool("fMoreIconM", fMoreIconM);
}

// --- ScrollListBehavior ---

ScrollListBehavior::ScrollListBehavior(int32_t itemCount, int32_t visibleRows, int32_t arrowRowOffset)
    : ListBehavior(itemCount, visibleRows),
      arrowsM(Pool(), kOwnerOsd),
      pOwnerM(nullptr),
      pPageM(nullptr),
      pBeforeM(nullptr),
      pAfterM(nullptr),
      fUpM(1),
      fDownM(1),
      fLeftM(1),
      fRightM(1),
      nArrowRowOffsetM(arrowRowOffset),
      nItemOffsetM(0),
      nCurrentRowM(0),
      nHighlightedColumnM(0),
      fKeepRampM(0),
      fKeySoundsM(1) {
  // The base constructor leaves paging off; with it on, crossing the page edge scrolls by nearly a
  // page instead of one row.
  fPage = 1;
}

ScrollListBehavior::~ScrollListBehavior() = default;

int32_t ScrollListBehavior::LineUp() {
  int32_t oldTop = iTop;
  int32_t r = ListBehavior::SelectPrevious();
  // After a fetch the selection goes to the last row but one, where a plain page up would leave
  // it: with 8 visible and top 0 that is item 6. The minimum guards against a short page.
  if (pPageM && iCurrent < oldTop) EnsureVisible(std::min(iTop + nVisible - 2, nItemMax - 1));
  if (r >= 0) EnsureVisible(r);
  return r;
}

int32_t ScrollListBehavior::LineDown() {
  // Both values are read before the move, since an owner's fetch may change top and count.
  int32_t oldLastVisible = iTop + nVisible - 1;
  int32_t oldCount = nItemMax;
  int32_t r = ListBehavior::SelectNext();
  // Crossing the page edge or a shrunken count means new rows came in, so the selection goes to
  // the second row; the first repeats the last row already seen.
  if (pPageM && (iCurrent > oldLastVisible || nItemMax < oldCount))
    EnsureVisible(std::min(iTop + 1, nItemMax - 1));
  if (r >= 0) EnsureVisible(r);
  return r;
}

void ScrollListBehavior::FlushPendingInput() {
  // A page the owner fetched took long enough for the viewer to press
  // again; those queued keys would page on past what they saw.
  if (ContextManager* contexts = GetContextManager()) contexts->FlushInputEvents();
}

// Fetches or scrolls while rows remain below. On the last page it moves the selection to the last
// item instead, and once there it does nothing, which StepPage can then refuse.
int32_t ScrollListBehavior::PageDown(int32_t moveSelection, int32_t rows) {
  int32_t r = -1;
  if (iTop < nItemMax - nVisible) {
    if (pPageM) {
      // The second argument is the direction, 0 for down and 1 for up. A result of 0 or more is
      // the index to select, applied at the end.
      r = pPageM(pOwnerM, 0);
      FlushPendingInput();
    } else
      ListBehavior::ScrollDown(moveSelection, rows);
  } else if (iCurrent != nItemMax - 1) {
    // For an empty list the index is -1, which SetSelection rejects, so nothing changes.
    EnsureVisible(nItemMax - 1);
  }
  if (r >= 0) EnsureVisible(r);
  return r;
}

int32_t ScrollListBehavior::PageUp(int32_t moveSelection, int32_t rows) {
  int32_t r = -1;
  // On the first page there is nothing to fetch, so the owner is not called; the selection just
  // goes to the first item.
  if (iTop == 0) {
    if (iCurrent > 0) EnsureVisible(0);
  } else if (pPageM) {
    r = pPageM(pOwnerM, 1);
    FlushPendingInput();
  } else {
    ListBehavior::ScrollUp(moveSelection, rows);
  }
  if (r >= 0) EnsureVisible(r);
  return r;
}

// Scrolls as little as possible: with 8 visible and top 0, index 10 gives top 3 and becomes the
// last row. A list that fits keeps its top. The index should be valid, because the top moves
// before SetSelection checks it.
void ScrollListBehavior::EnsureVisible(int32_t index) {
  if (nVisible < nItemMax) {
    if (index - iTop > nVisible - 1)
      iTop = index - nVisible + 1;
    else if (index < iTop)
      iTop = index;
  }
  SetSelection(index);
}

// Without a fetching owner, an unchanged selection means the move failed. With one, the same index
// may now name a new item, so it counts as the end only on the last item or at the very top.
int32_t ScrollListBehavior::AtEnd(int32_t oldSelection, int32_t newSelection) const {
  if (newSelection != oldSelection) return 0;
  return !pPageM || newSelection == nItemMax - 1 || (newSelection == 0 && iTop == 0);
}

void ScrollListBehavior::Refuse() const {
  if (fKeySoundsM) Bonk();
}

// Returns -1 when the move is refused, 1 when the page changed and 0 when only the selection
// moved.
int32_t ScrollListBehavior::StepLine(int32_t down) {
  int32_t s = iCurrent, t = iTop;
  if (down)
    SelectNext();
  else
    SelectPrevious();
  if (AtEnd(s, iCurrent)) {
    Refuse();
    return -1;
  }
  // A fetch can replace the rows without changing the top, so a jump of more than one item also
  // counts as a new page.
  int32_t moved = iCurrent > s ? iCurrent - s : s - iCurrent;
  return iTop != t || (pPageM && moved > 1) ? 1 : 0;
}

// The step's answer is not used: a line move redraws the rows even when refused, unlike MovePage,
// which then leaves the screen alone.
void ScrollListBehavior::MoveLine(int32_t down) {
  StepLine(down);
  Update(1);
}

int32_t ScrollListBehavior::StepPage(int32_t up) {
  // The state before the scroll is needed to place the selection and to tell whether anything
  // moved.
  int32_t s = iCurrent, t = iTop, c = nItemMax;
  if (up)
    ScrollUp(1, nVisible - 1);
  else
    ScrollDown(1, nVisible - 1);
  int32_t n = nItemMax;
  int32_t p;
  if (up) {
    // Without a fetching owner, a selection left below the new page goes to its last row,
    // otherwise to its first. With 8 visible and the top going from 7 to 0, selection 10 becomes
    // 7, and selection 7 becomes 0.
    bool bottom = (!pPageM && iTop + nVisible - 1 < s) || (pPageM && n >= nVisible + 2);
    p = bottom ? iTop + nVisible - 1 : iTop;
  } else if (!pPageM) {
    // The selection goes to the new top, or to the last row if it is already there. With 8 visible
    // and the top going from 0 to 7, selection 3 becomes 7, and selection 7 becomes 14.
    p = iTop > s ? iTop : iTop + nVisible - 1;
  } else {
    p = n >= nVisible + 2 ? iTop : iTop + n - 2;
  }
  // A page that is not full has no item on its last row: with 5 items and 8 visible, 7 becomes 4.
  if (p >= c) p = n - 1;
  if (p < t) p = iTop;
  if (AtEnd(s, p)) {
    Refuse();
    return -1;
  }
  EnsureVisible(p);
  // With a fetching owner the rows may have changed even if the top did not, so they are redrawn.
  return iTop != t || pPageM ? 1 : 0;
}

void ScrollListBehavior::MovePage(int32_t up) {
  int32_t r = StepPage(up);
  if (r >= 0) Update(r != 0);
}

// Order matters: the owner's first callback, arrow states, rows, the second callback, then the
// arrows so that rows do not cover them, and last the screen update. If the first callback ran,
// the rows are drawn without being invalidated.
void ScrollListBehavior::Update(int32_t redrawRows) {
  bool ran = false;
  if (pBeforeM && pOwnerM) {
    pBeforeM(pOwnerM);
    ran = true;
  }
  if (arrowsM.Count() > 0) UpdateArrowStates(1);
  if (ran)
    DrawRows(0);
  else if (redrawRows)
    DrawRows(1);
  if (pAfterM && pOwnerM) pAfterM(pOwnerM);
  DrawArrows();
  if (screenM) screenM->Update();
}

void ScrollListBehavior::UpdateArrowStates(int32_t eraseFirst) {
  if (arrowsM.Count() == 0) return;
  // The old arrows are erased before their state changes, while they still know the row they were
  // drawn on. With a first callback set, this step is left out.
  if (eraseFirst && !pBeforeM) EraseArrows();
  for (int32_t i = 0; i < arrowsM.Count(); i++) {
    int32_t up, down, left, right;
    GetArrowState(i, nCurrentRowM, &up, &down, &left, &right);
    // Arrows count rows on the page, not items: selection 10 with top 7 and offset 0 is row 3.
    GetArrow(i)->SetArrowState(iCurrent - iTop + nArrowRowOffsetM, up, down, left, right, 1);
  }
}

void ScrollListBehavior::EraseArrows() {
  bool value = false;
  for (int32_t i = 0; i < arrowsM.Count(); i++) {
    ArrowControl* a = GetArrow(i);
    a->EraseArrows(1, 1);
    if (a->GetVisible() && a->HasValueBackground()) value = true;
  }
  // Erasing a value background also wipes the item under it, so the item on the arrow's previous
  // row is drawn again. Row 3 with top 7 and no offsets is item 10.
  if (value) DrawItem(GetArrow(0)->GetSelectedRow() - nArrowRowOffsetM + nItemOffsetM + iTop, 0);
}

void ScrollListBehavior::DrawArrows() {
  bool value = false;
  for (int32_t i = 0; i < arrowsM.Count(); i++) {
    ArrowControl* a = GetArrow(i);
    a->Draw(GetRowDrawType(i));
    if (a->GetVisible() && a->HasValueBackground()) value = true;
  }
  // The value background was painted over the selected item, so its text is drawn again on top.
  if (value) DrawItem(iCurrent + nItemOffsetM, 1);
}

void ScrollListBehavior::DrawRows(int32_t eraseFirst) {
  // Only the highlighted column shows the "more" images; otherwise each column sharing the model
  // could draw its own.
  for (int32_t i = 0; i < nRowsM; i++) aRowsM[i]->SetArrowsFlag(i == nHighlightedColumnM ? fMoreIconM : 0);
  // All columns are invalidated before the first is drawn.
  if (eraseFirst)
    for (int32_t i = 0; i < nRowsM; i++) aRowsM[i]->Invalidate();
  for (int32_t i = 0; i < nRowsM; i++) aRowsM[i]->Draw();
}

void ScrollListBehavior::DrawItem(int32_t index, int32_t holdRamp) {
  OsdRegion* first = nRowsM > 0 ? aRowsM[0]->GetOsdRegion() : nullptr;
  // Ramp 1 is held on the first column's region only for this drawing and set back to 0
  // afterwards. fKeepRampM turns the switching off.
  bool hold = !fKeepRampM && holdRamp && first;
  if (hold) first->SetCurrentRamp(1);
  // Columns may hold different numbers of items, so those too short for this index are skipped.
  for (int32_t i = 0; i < nRowsM; i++)
    if (aRowsM[i]->GetItemCount() > index) aRowsM[i]->DrawItem(index, index - iTop);
  if (hold) first->SetCurrentRamp(0);
}

void ScrollListBehavior::GetArrowState(int32_t arrowRow, int32_t currentArrowRow, int32_t* up, int32_t* down,
                                       int32_t* left, int32_t* right) {
  (void)arrowRow;
  (void)currentArrowRow;
  // In an empty list only the left arrow can stay on. Otherwise up and down also depend on an item
  // existing in that direction.
  if (nItemMax == 0) {
    *up = *down = *right = 0;
    *left = fLeftM;
    return;
  }
  *up = iCurrent >= 1 && fUpM;
  *down = iCurrent < nItemMax - 1 && fDownM;
  *left = fLeftM;
  *right = fRightM;
}

// 0 for an empty list, 1 for the current arrow row and 2 for the other rows; DrawArrows hands it
// to each arrow.
int32_t ScrollListBehavior::GetRowDrawType(int32_t arrowRow) {
  if (nItemMax == 0) return 0;
  return arrowRow == nCurrentRowM ? 1 : 2;
}

// Replaces all earlier arrows, so extra ones must be added with AddArrow afterwards. A null arrow
// leaves none, and without an owner Update skips both callbacks.
void ScrollListBehavior::SetControls(void* owner, ArrowControl* arrow, VxOsdScreen* screen) {
  pOwnerM = owner;
  arrowsM.Remove(0, arrowsM.Count());
  if (arrow) arrowsM.Append(arrow);
  screenM = screen;
}

void ScrollListBehavior::AddArrow(ArrowControl* arrow) { arrowsM.Append(arrow); }

ArrowControl* ScrollListBehavior::GetArrow(int32_t i) const {
  if (i < 0 || i >= arrowsM.Count()) return nullptr;
  return static_cast<ArrowControl*>(arrowsM.Get(i).get());
}

void ScrollListBehavior::SetArrows(int32_t up, int32_t down, int32_t left, int32_t right) {
  fUpM = up;
  fDownM = down;
  fLeftM = left;
  fRightM = right;
}

// Ignores a row that has no arrow and returns the row in force, so the caller can see whether the
// change was taken.
int32_t ScrollListBehavior::SetCurrentRow(int32_t row) {
  if (row != nCurrentRowM && row >= 0 && row < arrowsM.Count()) nCurrentRowM = row;
  return nCurrentRowM;
}

// --- ScrollListControl ---

ScrollListControl::ScrollListControl(VxOsdRegion* region, const ListLayout& layout)
    : BaseControl(layout.rect, region),
      pBehaviorM(nullptr),
      nRowHeightM(layout.rowHeight),
      nRowGapM(layout.rowGap),
      nHighlightColorM(-1),
      fHighlightM(0),
      fArrowsM(0),
      nArrowXM(0),
      nArrowTopM(0),
      nArrowBottomM(0),
      itemsM(Pool(), kOwnerOsd),
      dataM(Pool(), kOwnerOsd),
      separatorsM(Pool(), kOwnerOsd),
      nShiftBelowM(0),
      nShiftAboveM(0),
      nDrawArgM(0),
      fUpArrowDrawnM(0) {
  // A column starts with a model of its own whose count equals the visible rows, so positions on
  // the first page are accepted before a count is set.
  ownBehaviorM = new (Pool()) ListBehavior(layout.visibleRows, layout.visibleRows);
  ownBehaviorM->SetMoreIcon(0);
  pBehaviorM = ownBehaviorM.get();
}

ScrollListControl::~ScrollListControl() = default;

// The model must not be null, since drawing uses it unchecked. The column's own model is released
// only after the pointer has moved to the new one.
void ScrollListControl::UseBehavior(ListBehavior* behavior) {
  pBehaviorM = behavior;
  if (behavior != ownBehaviorM.get()) ownBehaviorM = nullptr;
}

void ScrollListControl::SetLayout(const ListLayout& layout) {
  rectM = layout.rect;
  nRowHeightM = layout.rowHeight;
  nRowGapM = layout.rowGap;
  // With a shared model this changes the page size of all its columns.
  pBehaviorM->SetVisibleRows(layout.visibleRows);
}

void ScrollListControl::Draw() {
  ZelRtAssert(regionM.get() != nullptr, "Draw");
  OsdRegion* r = GetOsdRegion();
  const int32_t top = pBehaviorM->GetTopIndex();
  const int32_t visible = pBehaviorM->GetVisibleRows();
  const int32_t selection = pBehaviorM->GetSelection();
  // This is the column's own number of items, which can differ from the model's count.
  const int32_t count = GetItemCount();
  const int32_t pitch = GetPitch();
  for (int32_t i = 0; i < visible && top + i < count; i++) DrawItem(top + i, i);

  // Selection 0 of an empty list counts as visible: the frame marks row 0.
  if (fHighlightM && selection >= top && selection < top + visible) {
    int32_t oldWidth = r->GetLineWidth();
    r->SetLineWidth(kHighlightLineWidth);
    // The frame is placed by page row: selection 10 with top 7 and pitch 37 lies 111 below the
    // top. The width is reduced by the line width.
    r->DrawRectOutline(rectM.left, rectM.top + (selection - top) * pitch, rectM.Width() - kHighlightLineWidth,
                       nRowHeightM + 1, static_cast<uint32_t>(nHighlightColorM));
    r->SetLineWidth(oldWidth);
  }

  if (fArrowsM) {
    int32_t x = rectM.left + nArrowXM;
    int32_t below = rectM.bottom + nArrowBottomM;
    if (top + visible < count)
      UiDrawResourceImage(regionM.get(), kImageMoreBelow, x, below, 1);
    else if (!fTransparentM)
      r->FillRect(Rect(x, below, x + kArrowAreaWidth, below + kArrowAreaHeight), nBackgroundM);
    // The upper image area ends at the list's top edge when its offset is 0.
    int32_t above = rectM.top + nArrowTopM - kArrowAreaHeight;
    if (top > 0) {
      UiDrawResourceImage(regionM.get(), kImageMoreAbove, x, above, 1);
      // Remembered so that the area above is cleared once after the image goes away, not on each
      // draw.
      fUpArrowDrawnM = 1;
    } else if (fUpArrowDrawnM && !fTransparentM) {
      r->FillRect(Rect(x, above, x + kArrowAreaWidth, above + kArrowAreaHeight), nBackgroundM);
      fUpArrowDrawnM = 0;
    }
  }

  // Separators come last, so items drawn in this pass cannot cover them.
  for (int32_t i = 0; i < visible && top + i < count; i++)
    if (HasSeparator(top + i)) DrawSeparator(top + i, i);
}

// index picks the item and row the place on the page; the caller keeps them in step. The rectangle
// covers the full pitch, so it includes the gap below the row.
void ScrollListControl::DrawItem(int32_t index, int32_t row) {
  ref<ListItem> item = GetItem(index);
  // Empty slots, which InsertItem can leave, are skipped.
  if (!item || !regionM) return;
  int32_t pitch = GetPitch();
  Rect rect(rectM.left, rectM.top + row * pitch, rectM.right, rectM.top + row * pitch + pitch);
  int32_t selected = index == pBehaviorM->GetSelection();
  if (item->GetPreDraw()) item->PreDraw(regionM.get(), rect, nDrawArgM, selected);
  item->Draw(regionM.get(), rect, nDrawArgM, selected);
}

void ScrollListControl::DrawSeparator(int32_t index, int32_t row) {
  OsdRegion* r = GetOsdRegion();
  if (!r) return;
  int32_t selection = pBehaviorM->GetSelection();
  // The line under the selected item moves down and the one above it moves up, making room around
  // the selection. Other lines stay in place.
  int32_t shift = index == selection ? nShiftBelowM : index + 1 == selection ? -nShiftAboveM : 0;
  int32_t y = (row + 1) * GetPitch() + rectM.top + shift;
  // The separator is two pixels high, so y + 1 must also lie above the bottom edge.
  if (y >= rectM.bottom - 1) return;
  int32_t oldWidth = r->GetLineWidth();
  r->SetLineWidth(1);
  // The line covers only the left half of the column.
  int32_t middle = rectM.left + rectM.Width() / 2;
  r->DrawLine(rectM.left, y, middle, y, kSeparatorColour);
  r->DrawLine(rectM.left, y + 1, middle, y + 1, kSeparatorColour);
  r->SetLineWidth(oldWidth);
}

void ScrollListControl::DumpState(ZelDumper* dumper) {
  pBehaviorM->DumpState(dumper);
  int32_t count = GetItemCount();
  dumper->DumpInt("nItem", count);
  for (int32_t i = 0; i < count; i++) {
    // Wide enough for any 32-bit index: 11 characters with the sign, and the terminator.
    char name[16];
    snprintf(name, sizeof name, "%d", i);
    dumper->Begin(name);
    DumpItem(dumper, i);
    dumper->End();
  }
}

void ScrollListControl::DumpItem(ZelDumper* dumper, int32_t index) {
  if (ref<ListItem> item = GetItem(index)) item->DumpState(dumper);
}

// Only stores the item; the model's count is not changed here, so it has to be set separately.
void ScrollListControl::AddItem(ListItem* item) { itemsM.Append(item); }

// Sets a slot and moves nothing: an item already at that index is replaced. Index 5 in a list of 3
// grows it to 6 and leaves 3 and 4 empty.
void ScrollListControl::InsertItem(int32_t index, ListItem* item) {
  if (index < 0) return;
  if (itemsM.Count() < index + 1) itemsM.SetCount(index + 1);
  itemsM.Set(index, item);
}

// Data is matched to items by index alone, so appending keeps them paired only if each earlier
// item added data too.
void ScrollListControl::SetItemData(ZelCore* data) { dataM.Append(data); }

void ScrollListControl::SetItemDataAt(int32_t index, ZelCore* data) {
  if (index < 0) return;
  if (dataM.Count() < index + 1) dataM.SetCount(index + 1);
  dataM.Set(index, data);
}

void ScrollListControl::RemoveAll() {
  itemsM.Remove(0, itemsM.Count());
  dataM.Remove(0, dataM.Count());
  separatorsM.Remove(0, separatorsM.Count());
  // Columns sharing the model lose their position as well, which is why ClearRows saves it.
  pBehaviorM->ResetPosition();
}

void ScrollListControl::RemoveLast() {
  if (itemsM.Count() > 0) itemsM.Remove(itemsM.Count() - 1, 1);
  if (dataM.Count() > 0) dataM.Remove(dataM.Count() - 1, 1);
}

// Cuts the range to what exists: 10 from index 4 in a list of 6 removes 2. Items and data are cut
// separately because their lengths can differ. Separators keep their indexes.
void ScrollListControl::RemoveRange(int32_t first, int32_t count) {
  if (first < 0 || count <= 0) return;
  if (first < itemsM.Count()) itemsM.Remove(first, std::min(count, itemsM.Count() - first));
  if (first < dataM.Count()) dataM.Remove(first, std::min(count, dataM.Count() - first));
}

int32_t ScrollListControl::GetItemCount() const { return itemsM.Count(); }

ref<ListItem> ScrollListControl::GetItem(int32_t index) const {
  if (index < 0 || index >= itemsM.Count()) return nullptr;
  return ref<ListItem>(static_cast<ListItem*>(itemsM.Get(index).get()));
}

ref<ZelCore> ScrollListControl::GetItemData(int32_t index) const {
  if (index < 0 || index >= dataM.Count()) return nullptr;
  return dataM.Get(index);
}

const ZelString* ScrollListControl::GetString(int32_t index) const {
  // Unlike GetItem, a bad index is an assertion here. A slot without a text item gives null.
  ZelRtAssert(index >= 0 && index < itemsM.Count(), "GetString");
  auto* text = dynamic_cast<TextListItem*>(itemsM.Get(index).get());
  return text ? text->GetText() : nullptr;
}

// -1 means the last item, and fails with 0 on an empty list. Other indexes are not checked against
// the count, so a separator can be set before its item. Adding one twice stores it once and still
// returns 1.
int32_t ScrollListControl::AddSeparator(int32_t index) {
  if (index == -1) {
    if (GetItemCount() == 0) return 0;
    index = GetItemCount() - 1;
  }
  if (index < 0) return 0;
  if (!separatorsM.Contains(static_cast<uint32_t>(index))) separatorsM.Append(static_cast<uint32_t>(index));
  return 1;
}

void ScrollListControl::RemoveSeparator(int32_t index) { separatorsM.RemoveValue(static_cast<uint32_t>(index)); }

int32_t ScrollListControl::HasSeparator(int32_t index) const {
  // The sign is tested first, because -1 would be converted to 4294967295.
  return index >= 0 && separatorsM.Contains(static_cast<uint32_t>(index));
}

// --- ListControl ---

ListControl::ListControl(VxOsdRegion* region, const ListLayout& layout)
    : ScrollListControl(region, layout), nHAlignM(kTextAlignLeft), nVAlignM(kTextVAlignTop), fColumnModeM(0) {
  SetFont(kTextFontFranklin);
  nDrawArgM = 1;
}

ListControl::~ListControl() = default;

// Null selects the default font, and a name too long for the buffer is cut. Items take the font
// when they are made, so call this before adding them.
void ListControl::SetFont(const char* font) { snprintf(aFontM, sizeof aFontM, "%s", font ? font : kTextFontFranklin); }

void ListControl::AddTextItem(ZelString* text, ZelCore* data, int32_t rampType, int32_t size, uint32_t iconId,
                              int32_t xOffset, int32_t yOffset) {
  // No size: the row's height, as an inserted row has; a size of 0 draws nothing.
  ref<TextListItem> item = new (Pool())
      TextListItem(text, size ? size : nRowHeightM & 0xff, aFontM, nHAlignM, nVAlignM, fColumnModeM, rampType, iconId);
  item->SetOffsets(xOffset, yOffset);
  AddItem(item.get());
  // Appended even when null, so that data and text items keep the same index.
  SetItemData(data);
}

void ListControl::AddTextItemCStr(const char* text, ZelCore* data, int32_t rampType, int32_t size) {
  ref<ZelString> s = new (Pool()) ZelString(text ? text : "");
  AddTextItem(s.get(), data, rampType, size, 0, 0, 0);
}

// The text size is the low byte of the row height, 37 for a 37-high row. No data is stored with
// the item.
void ListControl::InsertTextItem(int32_t index, ZelString* text, int32_t rampType) {
  ref<TextListItem> item =
      new (Pool()) TextListItem(text, nRowHeightM & 0xff, aFontM, nHAlignM, nVAlignM, fColumnModeM, rampType, 0);
  InsertItem(index, item.get());
}

// Adds no data entry, so in a list that mixes images and text, appended data no longer has its
// item's index.
void ListControl::AddImageItem(uint32_t imageId) {
  ref<ImageListItem> item = new (Pool()) ImageListItem(imageId);
  AddItem(item.get());
}

void ListControl::InsertImageItem(int32_t index, uint32_t imageId) {
  ref<ImageListItem> item = new (Pool()) ImageListItem(imageId);
  InsertItem(index, item.get());
}

// The item is made with image id 0 and then given its file, before the list receives it.
void AddImageFileItem(ScrollListControl* list, uint32_t fileId, int32_t format) {
  ref<ImageListItem> item = new (list->Pool()) ImageListItem(0);
  item->SetImageFile(fileId, format);
  list->AddItem(item.get());
}

void AddImageObjectItem(ScrollListControl* list, ImageCacheItem* image) {
  ref<ImageListItem> item = new (list->Pool()) ImageListItem(0);
  item->SetImageObject(image);
  list->AddItem(item.get());
}

// Follows InsertItem, so an item already at the index is replaced.
void InsertImageResourceItem(ScrollListControl* list, int32_t index, uint32_t resourceId, int32_t value,
                             int32_t word) {
  ref<ImageListItem> item = new (list->Pool()) ImageListItem(resourceId);
  item->SetValue(value, word);
  list->InsertItem(index, item.get());
}

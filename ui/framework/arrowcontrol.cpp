// Arrows beside the selected row, and the value between them.
#include "ui/framework/arrowcontrol.h"

#include "graphics/osdregion.h"
#include "runtime/zeldumper.h"

namespace {

// Draws a value and up to four direction arrows beside a selected row. The setters mostly store
// state, and Draw turns it into positions from the rectangle, the row and the row height. Draw
// also records what it painted in drawnM, which EraseArrows later fills with the background. Since
// Draw starts by emptying that record, an owner that moves the arrows has to erase before it draws
// again.
constexpr int32_t kDefaultRowHeight = 40;
constexpr int32_t kDefaultRightX = 578;
constexpr int32_t kRightArrowInset = 34;
constexpr int32_t kDefaultValueY = -8;
constexpr int32_t kDefaultValueHeight = 57;
constexpr int32_t kValueLeftIndent = 23;
constexpr int32_t kValueRightReach = 35;
constexpr int32_t kValueTextMargin = 10;

}  // namespace

ArrowControl::ArrowControl(const Rect& rect, VxOsdRegion* region, int32_t count, int32_t listMode)
    : BaseControl(rect, region),
      nUpImageM(kImageArrowUp),
      nLeftImageM(kImageArrowLeft),
      nRightImageM(kImageArrowRight),
      nDownImageM(kImageArrowDown),
      nValueImageM(0),
      nValueHighlightM(0),
      fOpaqueValueM(0),
      iSelected(0),
      nRowHeightM(kDefaultRowHeight),
      nRightXM(kDefaultRightX),
      nLeftXM(0),
      nUpDownXM(0),
      nValueXM(0),
      nValueYM(kDefaultValueY),
      nValueLeftModeM(0),
      nValueRightModeM(0),
      fUp(1),
      fDown(1),
      fLeft(1),
      fRight(1),
      fVisibleM(1),
      fListModeM(listMode),
      nCountM(count),
      fHideAtListEndsM(1),
      nValueHeightM(kDefaultValueHeight),
      fRedrawArrowsM(0) {
  // The region is used here without a check, so this class can't take the null that BaseControl
  // accepts.
  region->SetColorRamp(OsdColor(175, 175, 175, 255), OsdColor(59, 75, 145, 255), 0, 0);
  region->GetOsdRegion()->SetCurrentRamp(0);
}

ArrowControl::~ArrowControl() = default;

void ArrowControl::SetSelector(const SelectorImages& images, int32_t fullWidth) {
  // The bar is created once; later calls only give the existing one new images and width mode.
  if (!selectorM) selectorM = new (Pool()) SelectorControl(rectM, regionM.get());
  selectorM->SetImages(images);
  selectorM->SetFullWidth(fullWidth);
}

void ArrowControl::SetArrowState(int32_t row, int32_t up, int32_t down, int32_t left, int32_t right,
                                 int32_t visible) {
  iSelected = row;
  fUp = up;
  fDown = down;
  fLeft = left;
  fRight = right;
  fVisibleM = visible;
}

// A width of 612 gives 578, the same as the default.
void ArrowControl::SetWidth(int32_t width) { nRightXM = width - kRightArrowInset; }

void ArrowControl::SetValueText(TextControl* text) {
  valueTextM = text;
  if (text) text->SetAlignment(kTextAlignCenter, kTextVAlignCenter);
}

void ArrowControl::SetValueIcon(uint32_t id) {
  // Without a selector the id is dropped, so SetSelector has to come first.
  if (selectorM) selectorM->SetExtraImage(id);
}

void ArrowControl::SetRectAndCount(const Rect& rect, int32_t count) {
  rectM = rect;
  nCountM = count;
}

Rect ArrowControl::DrawArrowImage(uint32_t id, int32_t x, int32_t y) {
  return UiDrawResourceImage(regionM.get(), id, x, y, 1);
}

void ArrowControl::Draw(int32_t type) {
  const int32_t y0 = rectM.top + iSelected * nRowHeightM;
  const int32_t x0 = rectM.left;
  // Emptied even when the control is hidden, so after a hidden Draw, EraseArrows finds nothing to
  // fill.
  for (Rect& r : drawnM) r = Rect();
  int32_t upY, downY, sideY;
  bool showUp = true, showDown = true;
  if (fListModeM) {
    // With top 100, row 2 and row height 40, y0 is 180: up at 152, down at 218, sides at 185.
    // Outside list mode with value height 57 they are 187, 244 and 216.
    upY = y0 - 28;
    downY = y0 + 38;
    sideY = y0 + 5;
    showUp = !fHideAtListEndsM || iSelected > 0;
    // With 5 rows, row 0 hides up and row 4 hides down; a count of 0 hides both at row 0.
    showDown = !fHideAtListEndsM || iSelected < nCountM - 1;
  } else {
    upY = y0 + 7;
    downY = y0 + nValueHeightM + 7;
    sideY = y0 + nValueHeightM / 2 + 8;
  }
  if (!fVisibleM) return;
  OsdRegion* r = GetOsdRegion();
  // A value image takes precedence over the selector bar and is painted for type 1 alone, the
  // highlight first so that it lies beneath.
  if (nValueImageM) {
    if (type == 1) {
      int32_t x = x0 + nValueXM, y = sideY + nValueYM;
      if (nValueHighlightM) UiDrawResourceImage(regionM.get(), nValueHighlightM, x, y, !fOpaqueValueM);
      drawnM[4] = UiDrawResourceImage(regionM.get(), nValueImageM, x, y, !fOpaqueValueM);
    }
  } else if (selectorM) {
    // Modes 1 and 2 are relative to the control, while any other mode uses the region's own edges.
    // With x0 50 and right arrow x 578, the right end is 663 in mode 1 and 628 in mode 2.
    int32_t left = nValueLeftModeM == 1 ? x0 : nValueLeftModeM == 2 ? x0 + kValueLeftIndent : 0;
    int32_t right = nValueRightModeM == 1   ? x0 + nRightXM + kValueRightReach
                    : nValueRightModeM == 2 ? x0 + nRightXM
                                            : r->GetWidth();
    Rect value(left, sideY, right, rectM.bottom);
    value.Offset(nValueXM, nValueYM);
    selectorM->SetRect(value);
    drawnM[4] = selectorM->DrawHighlightBar(type, nValueLeftModeM != 0, nValueRightModeM != 0, 1, 1);
    if (valueTextM) {
      Rect text = value;
      text.bottom -= kValueTextMargin;
      valueTextM->SetRect(text);
      // Ramp 1 is for the value text only; the previous ramp is put back so later drawing in this
      // region keeps its colours.
      int32_t oldRamp = r->GetCurrentRamp();
      r->SetCurrentRamp(1);
      valueTextM->Draw();
      r->SetCurrentRamp(oldRamp);
    }
  }
  // Type 2 normally stops after the value, leaving the four arrow rectangles empty.
  if (type == 2 && !fRedrawArrowsM) return;
  if (fUp && showUp) drawnM[0] = DrawArrowImage(nUpImageM, x0 + nUpDownXM + 4, upY);
  if (fDown && showDown) drawnM[1] = DrawArrowImage(nDownImageM, x0 + nUpDownXM + 4, downY);
  if (fLeft) drawnM[2] = DrawArrowImage(nLeftImageM, x0 + nLeftXM, sideY);
  if (fRight) drawnM[3] = DrawArrowImage(nRightImageM, x0 + nRightXM, sideY);
}

void ArrowControl::EraseArrows(int32_t arrows, int32_t all) {
  OsdRegion* r = GetOsdRegion();
  if (!r) return;
  if (!drawnM[4].IsEmpty()) r->FillRect(drawnM[4], nBackgroundM);
  if (!arrows) return;
  // These are the current flags, while the rectangles date from the last Draw. After SetArrowState
  // turns a direction off, only a nonzero all still erases its old arrow.
  const int32_t allowed[4] = {fUp, fDown, fLeft, fRight};
  for (int32_t i = 0; i < 4; i++)
    if (!drawnM[i].IsEmpty() && (all || allowed[i])) r->FillRect(drawnM[i], nBackgroundM);
}

void ArrowControl::DumpState(ZelDumper* dumper) {
  dumper->DumpInt("iSelected", iSelected);
  dumper->DumpBool("fUp", fUp);
  dumper->DumpBool("fDown", fDown);
  dumper->DumpBool("fLeft", fLeft);
  dumper->DumpBool("fRight", fRight);
}

// The selection bar drawn from its caps and a stretched middle.
#include "ui/framework/selectorcontrol.h"

#include <vector>

#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"

namespace {

// Id 0 stands for no picture and gives a null reference, which DrawHighlightBar tests for before
// it draws a part.
ref<ImageCacheItem> Load(uint32_t id) { return id ? RmGetImage(id) : ref<ImageCacheItem>(); }

}  // namespace

SelectorControl::SelectorControl(const Rect& rect, VxOsdRegion* region)
    : BaseControl(rect, region), nExtraXM(kDefaultExtraX), fFullWidthM(0) {}

SelectorControl::~SelectorControl() = default;

// Index 0 of each pair holds the selected picture and index 1 the normal one. This also resets the
// extra picture's x and the full-width flag, so set those afterwards.
void SelectorControl::SetImages(const SelectorImages& images) {
  leftM[0] = Load(images.leftSelected);
  leftM[1] = Load(images.leftNormal);
  rightM[0] = Load(images.rightSelected);
  rightM[1] = Load(images.rightNormal);
  middleM[0] = Load(images.middleSelected);
  middleM[1] = Load(images.middleNormal);
  extraM = Load(images.extra);
  nExtraXM = kDefaultExtraX;
  fFullWidthM = 0;
  for (int32_t i = 0; i < 2; i++) {
    // capRectsM holds the left caps at 0 and 1, the right caps at 2 and 3.
    capRectsM[i] = UiDrawImage(regionM.get(), leftM[i].get(), 0, 0, 1, 1);
    capRectsM[2 + i] = UiDrawImage(regionM.get(), rightM[i].get(), 0, 0, 1, 1);
  }
}

// Id 0 removes the extra picture; its x position stays as it was.
void SelectorControl::SetExtraImage(uint32_t id) { extraM = Load(id); }

void SelectorControl::Draw() { DrawHighlightBar(1, 0, 1, 0, 1); }

// Type 1 draws the selected pictures and type 2 the normal ones; other types draw nothing. Returns
// the area covered. For a rect from 40 to 600 with caps 12 and 10 wide, the middle runs from 52 to
// 590.
Rect SelectorControl::DrawHighlightBar(int32_t type, int32_t leftCap, int32_t rightCap, int32_t extra,
                                       int32_t blend) {
  Rect covered;
  OsdRegion* r = GetOsdRegion();
  if ((type != 1 && type != 2) || !r) return covered;
  const int32_t i = type - 1;
  VxOsdRegion* region = regionM.get();
  int32_t x0 = rectM.left;
  if (leftCap && leftM[i]) {
    Rect drawn = UiDrawImage(region, leftM[i].get(), rectM.left, rectM.top, blend);
    covered.Include(drawn);
    x0 = rectM.left + drawn.Width();
    // Once a left cap is drawn, the remaining parts go down unblended, which also turns keepClear
    // off below.
    blend = 0;
  } else {
    // At full width, a side without a cap runs to the region's edge instead of the rect's.
    x0 = fFullWidthM ? 0 : rectM.left;
  }
  int32_t x1 = rectM.right;
  if (rightCap && rightM[i]) {
    int32_t width = UiDrawImage(region, rightM[i].get(), 0, 0, 1, 1).Width();
    covered.Include(UiDrawImage(region, rightM[i].get(), rectM.right - width, rectM.top, blend));
    x1 = rectM.right - width;
  } else if (fFullWidthM) {
    x1 = r->GetWidth();
  }
  if (x0 < x1 && middleM[i]) {
    Rect drawn = UiDrawImage(region, middleM[i].get(), x0, rectM.top, blend);
    // The middle's first column stretched to the right end. Blended, a
    // clear pixel of the picture (palette index 0) leaves what is under it,
    // stretched as drawn: the rows above a bar that sits low in its picture
    // keep their text.
    const bool keepClear = blend && r->GetFormat() <= 2;
    if (OsdDrawShortcuts()) {
      std::vector<uint32_t> column;
      // The column is read back from the region, so the middle must already be drawn at x0.
      for (int32_t y = drawn.top; y < drawn.bottom; y++) column.push_back(r->GetPixel(x0, y));
      r->FillRows(x0 + 1, x1, drawn.top, column.data(), static_cast<int32_t>(column.size()), keepClear);
    } else {
      for (int32_t y = drawn.top; y < drawn.bottom; y++) {
        const uint32_t pixel = r->GetPixel(x0, y);
        if (keepClear && pixel == 0) continue;
        r->FillRect(Rect(x0 + 1, y, x1, y + 1), pixel);
      }
    }
    covered.Include(Rect(x0, drawn.top, x1, drawn.bottom));
  }
  // An extra picture that would start left of the bar is left out: with the bar at 40, x 30 is
  // skipped and x 40 drawn.
  if (extra && extraM && (covered.IsEmpty() || nExtraXM >= covered.left))
    covered.Include(UiDrawImage(region, extraM.get(), nExtraXM, rectM.top, blend));
  return covered;
}

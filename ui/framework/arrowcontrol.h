#pragma once
// A value with up, down, left and right arrows beside the selected row of
// a list or menu; the value on a selection bar, an image or a text.
#include <cstdint>

#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"

constexpr uint32_t kImageArrowUp = 0x2c0015;
constexpr uint32_t kImageArrowLeft = 0x2c0013;
constexpr uint32_t kImageArrowRight = 0x2c0014;
constexpr uint32_t kImageArrowDown = 0x2c0012;

class ArrowControl : public BaseControl {
 public:
  // REQUIRES: made by operator new (size, pool); region not null. Sets the
  // region's ramp from grey 175 to (59, 75, 145), ramp type 0.
  ArrowControl(const Rect& rect, VxOsdRegion* region, int32_t count, int32_t listMode);
  ~ArrowControl() override;
  // Draw(1).
  void Draw() override { Draw(1); }
  // 0 nothing highlighted, 1 selected, 2 normal.
  void Draw(int32_t type);
  // "iSelected", "fUp", "fDown", "fLeft", "fRight".
  void DumpState(ZelDumper* dumper) override;

  // The bar behind the value; fullWidth: without caps it runs from the
  // region's left edge to its right, else between the value's ends.
  void SetSelector(const SelectorImages& images, int32_t fullWidth = 1);
  void SetArrowState(int32_t row, int32_t up, int32_t down, int32_t left, int32_t right, int32_t visible);
  // Right arrow x = width - 34.
  void SetWidth(int32_t width);
  // Centred both ways on the value.
  void SetValueText(TextControl* text);
  void SetValueIcon(uint32_t id);
  void SetValueImages(uint32_t image, uint32_t highlight) {
    nValueImageM = image;
    nValueHighlightM = highlight;
  }
  void SetRectAndCount(const Rect& rect, int32_t count);
  void SetRowHeight(int32_t height) { nRowHeightM = height; }
  void SetValueHeight(int32_t height) { nValueHeightM = height; }
  void SetValueOffsets(int32_t x, int32_t y) {
    nValueXM = x;
    nValueYM = y;
  }
  void SetValueModes(int32_t left, int32_t right) {
    nValueLeftModeM = left;
    nValueRightModeM = right;
  }
  void SetArrowXs(int32_t left, int32_t right, int32_t upDown) {
    nLeftXM = left;
    nRightXM = right;
    nUpDownXM = upDown;
  }
  void SetUpDownX(int32_t x) { nUpDownXM = x; }
  void SetRedrawArrows(int32_t flag) { fRedrawArrowsM = flag; }
  // In list mode: whether the first and last of the count rows hide the up
  // and down arrows (1, the default). An owner whose rows scroll, and whose
  // flags already say what lies beyond, keeps both arrows with 0.
  void SetHideAtListEnds(int32_t flag) { fHideAtListEndsM = flag; }
  void SetOpaqueValue(int32_t flag) { fOpaqueValueM = flag; }
  int32_t GetSelectedRow() const { return iSelected; }
  int32_t GetVisible() const { return fVisibleM; }
  void SetVisible(int32_t flag) { fVisibleM = flag; }
  // A selection bar or a value image stands behind the value.
  int32_t HasValueBackground() const { return selectorM.get() != nullptr || nValueImageM != 0; }
  void GetArrows(int32_t* up, int32_t* down, int32_t* left, int32_t* right) const {
    *up = fUp;
    *down = fDown;
    *left = fLeft;
    *right = fRight;
  }
  // Fills the value and (with arrows) the arrows' rectangles, all or only
  // those allowed now, with the background colour.
  void EraseArrows(int32_t arrows, int32_t all);
  const Rect& GetArrowRect(int32_t which) const { return drawnM[which]; }  // 0 up 1 down 2 left 3 right 4 value

 private:
  Rect DrawArrowImage(uint32_t id, int32_t x, int32_t y);

  uint32_t nUpImageM, nLeftImageM, nRightImageM, nDownImageM;
  ref<SelectorControl> selectorM;
  uint32_t nValueImageM;
  uint32_t nValueHighlightM;
  int32_t fOpaqueValueM;
  int32_t iSelected;
  int32_t nRowHeightM;
  int32_t nRightXM;
  int32_t nLeftXM;
  int32_t nUpDownXM;
  int32_t nValueXM;
  int32_t nValueYM;
  int32_t nValueLeftModeM;
  int32_t nValueRightModeM;
  int32_t fUp, fDown, fLeft, fRight;
  int32_t fVisibleM;
  int32_t fListModeM;
  int32_t nCountM;
  int32_t fHideAtListEndsM;
  Rect drawnM[5];
  int32_t nValueHeightM;
  int32_t fRedrawArrowsM;
  ref<TextControl> valueTextM;
};

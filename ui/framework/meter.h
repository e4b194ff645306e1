#pragma once
// Controls that show a quantity: a segmented meter that follows a value
// (with a tone rising with it), a progress bar split at a percentage, and
// a framed thermometer of text rows filled up to a row.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellist.h"
#include "ui/framework/basecontrol.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/selectorcontrol.h"
#include "ui/framework/textcontrol.h"

class MeterControl : public BaseControl {
 public:
  static constexpr int32_t kTones = 10;

  // REQUIRES: made by operator new (size, pool); maximum >= n (the value
  // per segment is at least 1).
  MeterControl(VxOsdRegion* region, const Rect& rect, int32_t n, int32_t halfGap, uint32_t minimum,
               uint32_t maximum, int32_t tone, int32_t smoothing);
  // Update, then the tone.
  void Draw() override;
  void DumpState(ZelDumper*) override {}

  void Reset();
  // The new target (see the smoothing steps); unsigned arithmetic.
  uint32_t SetValue(uint32_t value);
  uint32_t GetTarget() const { return nTargetM; }
  uint32_t GetShown() const { return nShownM; }
  int32_t GetSegmentsDrawn() const { return nDrawnM; }
  void SetImage(uint32_t id);
  void SetImages4(const uint32_t ids[4]);
  void SetImages3(const uint32_t ids[3]);
  void SetTone(int32_t flag) { fToneM = flag; }
  // Adds or removes segments until the shown value is the target.
  void Update();
  void PlayTone();
  // The tone step for a shown value: entry value / 10, the last (650) for
  // 100 and more.
  static int32_t ToneStep(uint32_t shown);

 private:
  int32_t SegmentX(int32_t i) const { return rectM.left + (nSegmentWidthM + 2 * nHalfGapM) * i; }
  void DrawSegment(int32_t i);

  ref<VxOsdRegion> regionCopyM;
  int32_t nSegmentsM;
  int32_t nHalfGapM;
  uint32_t nMinimumM;
  uint32_t nMaximumM;
  int32_t nSegmentWidthM;
  uint32_t nPerSegmentM;
  int32_t nDrawnM;
  uint32_t nShownM;
  uint32_t nTargetM;
  int32_t fToneM;
  int32_t fSmoothingM;
  int32_t nImageModeM;
  uint32_t aImagesM[4];
};

class ProgressControl : public BaseControl {
 public:
  // REQUIRES: made by operator new (size, pool); region not null.
  ProgressControl(const Rect& rect, VxOsdRegion* region);
  ProgressControl(const Rect& rect, VxOsdRegion* region, const SelectorImages& filled, const SelectorImages& empty);
  void Draw() override;
  void DumpState(ZelDumper*) override {}
  // Below 1 as 0, above 99 as 100.
  void SetPercent(int32_t percent);
  // The union of the two drawn bars.
  Rect DrawBars();
  const Rect& GetFilledRect() const { return filledM->GetRect(); }
  const Rect& GetEmptyRect() const { return emptyM->GetRect(); }
  int32_t GetFilledStyle() const { return nFilledStyleM; }
  int32_t GetEmptyStyle() const { return nEmptyStyleM; }

 private:
  ref<SelectorControl> filledM;
  ref<SelectorControl> emptyM;
  int32_t nFilledStyleM, fFilledLeftM, fFilledRightM;
  int32_t nEmptyStyleM, fEmptyLeftM, fEmptyRightM;
  int32_t nLeftCapM;   // width of the filled bar's left end
  int32_t nRightCapM;  // width of the empty bar's right end
};

// One thermometer row: its text control.
class ThermometerItem : public ZelCore {
 public:
  explicit ThermometerItem(TextControl* text) : ZelCore(kOwnerOsd), textM(text) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
  ref<TextControl> textM;
};

class ThermometerControl : public BaseControl {
 public:
  static constexpr uint32_t kColourFilled = 103;
  static constexpr uint32_t kColourEmpty = 156;
  static constexpr uint32_t kColourRange = 182;

  // REQUIRES: made by operator new (size, pool); region not null.
  ThermometerControl(VxOsdRegion* region, const ListLayout& layout, int32_t rows, int32_t value,
                     int32_t topMargin, int32_t gap);
  ~ThermometerControl() override;
  void Draw() override;
  void DumpState(ZelDumper*) override {}

  // 0, or -1 without a text.
  int32_t AddRow(ZelString* text);
  void Clear();
  int32_t Step(bool up);
  int32_t ClampToRange(bool up);
  void SetRange(int32_t maximum, int32_t minimum);
  void SetCount(int32_t n);
  void SetTopMargin(int32_t margin);
  void SetGap(int32_t gap);
  void SetRangeMode(int32_t flag);
  // The top of that row's text, 0 without that row.
  int32_t GetRowTop(int32_t index);
  int32_t GetCount() const { return nRowsM; }
  int32_t GetValue() const { return nValueM; }
  void SetValue(int32_t value) { nValueM = value; }
  int32_t GetMaximum() const { return nRangeMaxM; }
  int32_t GetMinimum() const { return nRangeMinM; }
  int32_t GetRowHeight() const { return nRowHeightM; }
  int32_t GetTopMargin() const { return nTopMarginM; }

 private:
  void Resize();
  void LoadCorners();

  int32_t nRowsM;
  int32_t nValueM;
  ZelList rowsM;
  int32_t nRowHeightM;
  int32_t nTopMarginM;
  int32_t nGapM;
  int32_t nRangeMinM;
  int32_t nRangeMaxM;
  int32_t fRangeModeM;
  int32_t nImageOffsetM;
  int32_t nEffectiveRowHeightM;
  ref<ImageCacheItem> cornersM[4];
};

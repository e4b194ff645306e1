// Meter, progress bar and thermometer.
#include "ui/framework/meter.h"

#include "graphics/osdregion.h"
#include "graphics/resourcemanager.h"
#include "media/sound/tvsoundplayer.h"
#include "runtime/zelthread.h"

namespace {

// One tone for each ten units of the shown value; ToneStep does the lookup.
constexpr int32_t kTone[MeterControl::kTones] = {200, 250, 300, 350, 400, 450, 500, 550, 600, 650};
constexpr uint32_t kMeterErase = 13;
constexpr uint32_t kFrameOuter = 27;
constexpr uint32_t kFrameInner = 15;

// Measured on the region, drawing nothing.
int32_t ImageWidth(VxOsdRegion* region, RmId id) {
  // A missing image measures 0, so ProgressControl reserves no room for a cap it does not have.
  if (!id || !region) return 0;
  ref<ImageCacheItem> image = RmGetImage(id);
  if (!image) return 0;
  Rect r = UiDrawImage(region, image.get(), 0, 0, 0, 1);
  return r.Width();
}

}  // namespace

// ---- MeterControl ----

MeterControl::MeterControl(VxOsdRegion* region, const Rect& rect, int32_t n, int32_t halfGap, uint32_t minimum,
                           uint32_t maximum, int32_t tone, int32_t smoothing)
    : BaseControl(rect, region),
      regionCopyM(region),
      nSegmentsM(n),
      nHalfGapM(halfGap),
      nMinimumM(minimum),
      nMaximumM(maximum),
      nSegmentWidthM(n > 0 ? rect.Width() / n - 2 * halfGap : 0),
      nPerSegmentM(n > 0 ? maximum / static_cast<uint32_t>(n) : 0),
      nDrawnM(0),
      nShownM(0),
      nTargetM(0),
      fToneM(tone),
      fSmoothingM(smoothing),
      nImageModeM(0),
      aImagesM{0, 0, 0, 0} {
  // A width of 200 in 10 segments with a half gap of 2 gives segments 16 wide, and a maximum of
  // 100 gives 10 units per segment. With n at 0 both are 0, and Update then draws nothing.
  Reset();
}

// Only the counters go back to 0; segments already on the region are not erased here.
void MeterControl::Reset() {
  nDrawnM = 0;
  nShownM = 0;
  nTargetM = 0;
  if (fToneM) PlayTone();
}

// Sets the target only; Draw brings the segments to it. With smoothing and 40 shown, asking for 90
// gives 60, asking for 55 gives 50, and 47 is taken as it is. The distance is measured from what
// was last drawn, so repeated calls without a Draw do not add up.
uint32_t MeterControl::SetValue(uint32_t value) {
  uint32_t limited = value < nMinimumM ? nMinimumM : value > nMaximumM ? nMaximumM : value;
  uint32_t target = limited;
  if (fSmoothingM) {
    // Unsigned on purpose: below 20, s - 20 wraps and the target falls back
    // to the limited value.
    uint32_t s = nShownM;
    if (target > s + 20)
      target = s + 20;
    else if (target < s - 20)
      target = s - 20;
    else if (target > s + 10)
      target = s + 10;
    else if (target < s - 10)
      target = s - 10;
    // With 5 shown and 3 asked, 5 - 20 wraps to a huge number above the maximum, and 3 is used.
    // This also catches a step that lands below the minimum, as when 0 is shown after Reset and
    // the minimum is 40.
    if (target < nMinimumM || target > nMaximumM) target = limited;
  }
  nTargetM = target;
  return target;
}

// The three setters choose how DrawSegment picks its image. Segments already drawn keep their old
// image until they are erased and drawn again.
void MeterControl::SetImage(uint32_t id) {
  nImageModeM = 0;
  aImagesM[0] = id;
}

void MeterControl::SetImages4(const uint32_t ids[4]) {
  nImageModeM = 1;
  for (int32_t i = 0; i < 4; i++) aImagesM[i] = ids[i];
}

void MeterControl::SetImages3(const uint32_t ids[3]) {
  nImageModeM = 2;
  for (int32_t i = 0; i < 3; i++) aImagesM[i] = ids[i];
}

void MeterControl::Draw() {
  Update();
  // Played after Update, so the tone follows the value now shown.
  if (fToneM) PlayTone();
}

void MeterControl::DrawSegment(int32_t i) {
  int32_t x = SegmentX(i);
  switch (nImageModeM) {
    case 0:
      UiDrawResourceImage(regionM.get(), aImagesM[0], x, rectM.top, 1);
      break;
    case 1:
      UiDrawResourceImage(regionM.get(), aImagesM[i % 4], x, rectM.top, 1);
      break;
    default:
      UiDrawResourceImage(regionM.get(), aImagesM[0], x, rectM.top, 1);
      // The third image is laid over the first at offsets 3, 6 and 9 within the segment.
      for (int32_t dx = 3; dx <= 9; dx += 3) UiDrawResourceImage(regionM.get(), aImagesM[2], x + dx, rectM.top, 1);
      break;
  }
}

void MeterControl::Update() {
  // A per-segment value of 0 must stop here, as the next line divides by it.
  if (nShownM == nTargetM || nPerSegmentM == 0) return;
  // Rounds up, so a segment begun is drawn whole: at 10 units per segment, 41 needs 5 segments and
  // 40 needs 4.
  int32_t wanted = static_cast<int32_t>(nTargetM / nPerSegmentM + (nTargetM % nPerSegmentM ? 1 : 0));
  OsdRegion* r = GetOsdRegion();
  // Draws or erases only the difference from what is on screen, one segment at a time from the
  // right-hand end of the drawn part.
  while (nDrawnM != wanted) {
    int32_t i = nDrawnM > wanted ? nDrawnM - 1 : nDrawnM;
    int32_t x = SegmentX(i);
    // A position left of the control abandons the update. Reset clears the target as well, so the
    // next Update has nothing to do until SetValue is called.
    if (x < rectM.left) {
      Reset();
      return;
    }
    if (nDrawnM > wanted) {
      // Erases a little more than the segment: for x 100 and width 16 the strip runs from 99 to
      // 120.
      if (r) r->FillRect(Rect(x - 1, rectM.top, x - 1 + nSegmentWidthM + 5, rectM.bottom), kMeterErase);
      nDrawnM--;
    } else {
      DrawSegment(i);
      nDrawnM++;
    }
  }
  nShownM = nTargetM;
}

int32_t MeterControl::ToneStep(uint32_t shown) {
  // The table covers 0 to 99; anything above plays its last tone rather
  // than reading past it.
  uint32_t index = shown / 10;
  // 47 gives index 4 and tone 400; 137 gives index 13, which is held at 9, tone 650.
  return kTone[index < kTones ? index : kTones - 1];
}

void MeterControl::PlayTone() {
  ref<TvSoundPlayer> player;
  GetSoundPlayer(&player);
  if (player) player->SetToneStep(ToneStep(nShownM));
}

// ---- ProgressControl ----

ProgressControl::ProgressControl(const Rect& rect, VxOsdRegion* region)
    : BaseControl(rect, region),
      filledM(new (ZelThread::CurrentPool()) SelectorControl(rect, region)),
      emptyM(new (ZelThread::CurrentPool()) SelectorControl(rect, region)),
      nFilledStyleM(0), fFilledLeftM(0), fFilledRightM(0),
      nEmptyStyleM(0), fEmptyLeftM(0), fEmptyRightM(0),
      nLeftCapM(0), nRightCapM(0) {}

ProgressControl::ProgressControl(const Rect& rect, VxOsdRegion* region, const SelectorImages& filled,
                                 const SelectorImages& empty)
    : ProgressControl(rect, region) {
  filledM->SetImages(filled);
  emptyM->SetImages(empty);
  // The cap widths must be known before SetPercent, which places the dividing line between them.
  nLeftCapM = ImageWidth(region, filled.leftSelected);
  nRightCapM = ImageWidth(region, empty.rightNormal);
  SetPercent(0);
}

// From 100 up there is no dividing line: emptyM covers the whole control with both ends on, in
// style 1, which filledM has at lower values, and filledM gets style 0.
void ProgressControl::SetPercent(int32_t percent) {
  if (percent >= 100) {
    nFilledStyleM = 0;
    fFilledLeftM = fFilledRightM = 0;
    nEmptyStyleM = 1;
    fEmptyLeftM = fEmptyRightM = 1;
    filledM->SetRect(rectM);
    emptyM->SetRect(rectM);
    return;
  }
  int32_t left = rectM.left + nLeftCapM;
  int32_t x = left;
  // The line moves only between the caps. For a control from 0 to 220 with caps of 10, 25 percent
  // gives 10 + 200 * 25 / 100 = 60. Zero or less leaves it at the left cap's edge.
  if (percent > 0) x = left + (rectM.right - nRightCapM - left) * percent / 100;
  nFilledStyleM = 1;
  fFilledLeftM = 1;
  fFilledRightM = percent > 0 ? 1 : 0;
  nEmptyStyleM = 2;
  fEmptyLeftM = 0;
  fEmptyRightM = 1;
  filledM->SetRect(Rect(rectM.left, rectM.top, x, rectM.bottom));
  emptyM->SetRect(Rect(x, rectM.top, rectM.right, rectM.bottom));
}

Rect ProgressControl::DrawBars() {
  Rect a = filledM->DrawHighlightBar(nFilledStyleM, fFilledLeftM, fFilledRightM, 0, 1);
  Rect b = emptyM->DrawHighlightBar(nEmptyStyleM, fEmptyLeftM, fEmptyRightM, 0, 1);
  // An empty rectangle is left out of the union, since its coordinates would otherwise stretch the
  // result.
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return Rect(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
              a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom);
}

void ProgressControl::Draw() {
  if (regionM) DrawBars();
}

// ---- ThermometerControl ----

ThermometerControl::ThermometerControl(VxOsdRegion* region, const ListLayout& layout, int32_t rows, int32_t value,
                                       int32_t topMargin, int32_t gap)
    : BaseControl(layout.rect, region),
      nRowsM(rows),
      nValueM(value),
      rowsM(kOwnerOsd),
      nRowHeightM(layout.rowHeight < 20 ? 20 : layout.rowHeight > 30 ? 30 : layout.rowHeight),
      nTopMarginM(topMargin <= 12 ? 13 : topMargin),
      nGapM(gap),
      nRangeMinM(0),
      nRangeMaxM(rows),
      fRangeModeM(0),
      nImageOffsetM(0),
      nEffectiveRowHeightM(0) {
  // The layout's bottom edge does not last: Resize works it out again from the rows, margins and
  // gaps.
  LoadCorners();
  Resize();
}

ThermometerControl::~ThermometerControl() { rowsM.RemoveAll(); }

void ThermometerControl::LoadCorners() {
  // Corner ids go in pairs, plain then range mode: corner 2 is 0x1A0015, or 0x1A0016 in range
  // mode.
  for (int32_t i = 0; i < 4; i++) cornersM[i] = RmGetImage(0x1A0011 + 2 * i + (fRangeModeM ? 1 : 0));
}

// The top stays put and the bottom moves. Five rows of 20 with a margin of 13 and a gap of 4 give
// 100 + 26 + 16 = 142. Whatever changes one of these numbers has to call this.
void ThermometerControl::Resize() {
  nEffectiveRowHeightM = nRowHeightM + nGapM;
  int32_t height = nRowsM * nRowHeightM + 2 * nTopMarginM + nGapM * (nRowsM - 1);
  rectM.bottom = rectM.top + height;
}

int32_t ThermometerControl::AddRow(ZelString* text) {
  if (!text) return -1;
  // nRowsM is still the old count here and serves as the new row's index. With top 100, margin 13,
  // height 20 and gap 4, the third row lies at 100 + 13 + 48 - 2 = 159. The position is fixed now,
  // so set margin and gap before adding rows.
  int32_t y = rectM.top + nTopMarginM + nRowsM * (nRowHeightM + nGapM) - 2;
  ref<TextControl> control = new (ZelThread::CurrentPool())
      TextControl(Rect(rectM.left, y, rectM.right, y + nRowHeightM), regionM.get(), text, kTextFontFranklin, nRowHeightM);
  control->SetAlignment(2, 5);
  ref<ThermometerItem> item = new (ZelThread::CurrentPool()) ThermometerItem(control.get());
  rowsM.Append(item.get());
  // Also puts the range back to 0 up to the new count, so a range of one's own has to be set after
  // the last row.
  SetCount(nRowsM + 1);
  return 0;
}

void ThermometerControl::Clear() {
  rowsM.RemoveAll();
  nRowsM = 0;
  nValueM = 0;
}

// Returns 1 when the value moved and 0 at the end of the range, so a caller can tell whether to
// redraw.
int32_t ThermometerControl::Step(bool up) {
  if (up && nValueM < nRangeMaxM) {
    nValueM++;
    return 1;
  }
  if (!up && nValueM > nRangeMinM) {
    nValueM--;
    return 1;
  }
  return 0;
}

// Corrects only in the direction of travel: up lifts a value below the minimum, down lowers one
// above the maximum. The other two cases return 0 unchanged.
int32_t ThermometerControl::ClampToRange(bool up) {
  if (up && nValueM < nRangeMinM) {
    nValueM = nRangeMinM;
    return 1;
  }
  if (!up && nValueM > nRangeMaxM) {
    nValueM = nRangeMaxM;
    return 1;
  }
  return 0;
}

// The maximum comes first in the arguments, and the value starts there.
void ThermometerControl::SetRange(int32_t maximum, int32_t minimum) {
  nRangeMaxM = maximum;
  nRangeMinM = minimum;
  nValueM = maximum;
}

void ThermometerControl::SetCount(int32_t n) {
  nRowsM = n;
  nRangeMaxM = n;
  nRangeMinM = 0;
  Resize();
}

void ThermometerControl::SetTopMargin(int32_t margin) {
  nTopMarginM = margin < 13 ? 13 : margin;
  Resize();
}

void ThermometerControl::SetGap(int32_t gap) {
  nGapM = gap;
  Resize();
}

void ThermometerControl::SetRangeMode(int32_t flag) {
  // The extra margin is added only on the change from off to on, so repeated calls with the flag
  // set do not make it grow.
  bool on = flag && !fRangeModeM;
  fRangeModeM = flag;
  nImageOffsetM = flag ? 4 : 0;
  if (on) {
    nTopMarginM += 7;
    Resize();
  }
  // Has to follow the new flag, which decides which image of each pair is loaded.
  LoadCorners();
}

int32_t ThermometerControl::GetRowTop(int32_t index) {
  int32_t i = 0;
  // Moves the list's own cursor, so it must not be called from inside another loop over rowsM. An
  // index with no row gives 0.
  for (rowsM.First(); rowsM.IsValid(); rowsM.Next(), i++) {
    if (i != index) continue;
    ref<ZelCore> c = rowsM.Current();
    return static_cast<ThermometerItem*>(c.get())->textM->GetRect().top;
  }
  return 0;
}

void ThermometerControl::Draw() {
  OsdRegion* r = GetOsdRegion();
  if (!r) return;
  const int32_t left = rectM.left, top = rectM.top, right = rectM.right, bottom = rectM.bottom;
  const int32_t pitch = nRowHeightM + nGapM, m = nTopMarginM, g = nGapM;
  if (!fRangeModeM) {
    // At either end one margin keeps the other colour, so both colours show even at 0 or at the
    // full count. In between, top 100, value 2, pitch 24 and margin 13 split the control at 161.
    if (nValueM == 0) {
      r->FillRect(rectM, kColourEmpty);
      r->FillRect(Rect(left, top, right, top + m), kColourFilled);
    } else if (nValueM == nRowsM) {
      r->FillRect(rectM, kColourFilled);
      r->FillRect(Rect(left, bottom - m, right, bottom), kColourEmpty);
    } else {
      int32_t split = top + nValueM * pitch + m;
      r->FillRect(Rect(left, top, right, split), kColourFilled);
      r->FillRect(Rect(left, split, right, bottom), kColourEmpty);
    }
  } else {
    r->FillRect(rectM, kColourRange);
    // The bar starts half a gap above the first row of the range. With top 100, margin 20, pitch
    // 24, gap 4, range 1 to 4 and value 3, filled runs from 142 to 190 and the rest to 216.
    int32_t y = top + m + nRangeMinM * pitch - g / 2;
    int32_t filled = nValueM == nRangeMinM ? g / 2 : (nValueM - nRangeMinM) * pitch;
    r->FillRect(Rect(left, y, right, y + filled), kColourFilled);
    // The half gap goes to whichever part did not already get it, so the bar ends at the same
    // place for each value in the range.
    int32_t rest = (nRangeMaxM - nValueM) * pitch + (nValueM != nRangeMinM ? g / 2 : 0);
    r->FillRect(Rect(left, y + filled, right, y + filled + rest), kColourEmpty);
  }
  // Corners and frame go over the fills, and the row texts come last so that nothing covers them.
  UiDrawImage(regionM.get(), cornersM[0].get(), left, top, 1);
  UiDrawImage(regionM.get(), cornersM[1].get(), right - 14, top, 1);
  UiDrawImage(regionM.get(), cornersM[2].get(), left, bottom - 13, 1);
  UiDrawImage(regionM.get(), cornersM[3].get(), right - 14, bottom - 13, 1);
  r->SetLineWidth(6);
  r->DrawLine(left + 14, top, right - 14, top, kFrameOuter);
  r->DrawLine(left, top + 13, left, bottom - 13, kFrameOuter);
  r->DrawLine(left + 14, bottom - 6, right - 14, bottom - 6, kFrameOuter);
  r->DrawLine(right - 5, top + 13, right - 5, bottom - 13, kFrameOuter);
  // The width set on the region stays in force, so it must go back to 1 before the inner frame is
  // drawn.
  r->SetLineWidth(1);
  r->DrawLine(left + 6, top + 6, right - 6, top + 6, kFrameInner);
  r->DrawLine(left + 6, top + 6, left + 6, bottom - 7, kFrameInner);
  r->DrawLine(left + 6, bottom - 7, right - 6, bottom - 7, kFrameInner);
  r->DrawLine(right - 6, top + 6, right - 6, bottom - 7, kFrameInner);
  for (rowsM.First(); rowsM.IsValid(); rowsM.Next()) {
    ref<ZelCore> c = rowsM.Current();
    static_cast<ThermometerItem*>(c.get())->textM->Draw();
  }
}

// Colour ramps of a region and the glyph bitmaps drawn through them.
#include <cstring>

#include "graphics/osdcolormap.h"
#include "graphics/osdpixelops.h"
#include "graphics/osdpixmap.h"
#include "graphics/osdregion.h"
#include "runtime/mempool.h"

// Direct formats keep five ready pixel values here, one for each coverage level 0 to 4. A palette
// ramp leaves pValuesM null, since its colours live in the region's colour map from nFirstM on.
OsdRegion::OsdColorRamp::OsdColorRamp(int32_t format, int32_t first)
    : ZelCore(kOwnerOsd), nFormatM(format), nFirstM(first), pValuesM(nullptr) {
  if (!IsPalette()) pValuesM = static_cast<uint32_t*>(Pool()->AllocZero(5 * sizeof(uint32_t), kOwnerOsd));
}

OsdRegion::OsdColorRamp::~OsdColorRamp() {
  if (pValuesM) Pool()->Free(pValuesM);
}

// Each ramp takes four entries, so these starts give 1-4, 6-9, 11-14, 16-19 and 20-23 without
// overlap. Any other number falls back to 1 and shares entries 1-4.
int32_t OsdRegion::RampFirstEntry(int32_t type) {
  switch (type) {
    case 1: return 6;
    case 2: return 16;
    case 3: return 20;
    case 4: return 11;
    default: return 1;
  }
}

ref<OsdRegion::OsdColorRamp> OsdRegion::GetColorRamp(int32_t number) const {
  if (number < 0 || number >= rampsM.Count()) return nullptr;
  ref<ZelCore> slot = rampsM[number];
  return ref<OsdColorRamp>(static_cast<OsdColorRamp*>(slot.get()));
}

// Returns the number of steps in the new ramp, or 0 when nothing was made: a negative number, a
// direct ramp already in the slot, or a palette ramp already starting at first.
int32_t OsdRegion::CreateColorRamp(int32_t number, int32_t first) {
  if (number < 0) return 0;
  if (rampsM.Count() < number + 1) rampsM.SetCount(number + 1);
  if (ref<OsdColorRamp> old = GetColorRamp(number)) {
    if (!old->IsPalette() || old->nFirstM == first) return 0;
    // The old ramp's four entries must be unreserved while the slot still knows where they start.
    FreeColorRamp(number);
  }
  ref<OsdColorRamp> ramp(new (Pool()) OsdColorRamp(nFormatM, first));
  if (ramp->IsPalette() && colorMapM)
    for (int32_t i = first; i < first + 4; i++) colorMapM->Reserve(i);
  rampsM.Set(number, ramp);
  return ramp->IsPalette() ? 4 : 5;
}

void OsdRegion::SetColorRamp(int32_t number, OsdColor foreground, OsdColor background) {
  AboutToDraw();
  // An empty slot gets its ramp at the type's first entry: entry 0 is the
  // transparent index of pictures and must keep its colour.
  if (!GetColorRamp(number)) CreateColorRamp(number, RampFirstEntry(number));
  ref<OsdColorRamp> ramp = GetColorRamp(number);
  if (!ramp) return;
  OsdColor c25 = OsdColor::BlendPercent(background, foreground, 25);
  OsdColor c50 = OsdColor::BlendPercent(background, foreground, 50);
  OsdColor c75 = OsdColor::BlendPercent(background, foreground, 75);
  // A direct ramp is indexed by coverage level, so the background takes slot 0 and the foreground
  // slot 4.
  if (!ramp->IsPalette()) {
    const OsdColor steps[5] = {background, c25, c50, c75, foreground};
    for (int i = 0; i < 5; i++) ramp->pValuesM[i] = OsdColorMap::ColorToValue(steps[i], nFormatM);
    return;
  }
  // The background has no palette entry: level 0 is not stored, and level n from 1 to 4 lies at
  // nFirstM + n - 1. GlyphThroughRamp relies on this layout.
  const OsdColor steps[4] = {c25, c50, c75, foreground};
  for (int i = 0; i < 4; i++) colorMapM->SetColor(ramp->nFirstM + i, steps[i]);
}

void OsdRegion::FreeColorRamp(int32_t number) {
  ref<OsdColorRamp> ramp = GetColorRamp(number);
  if (!ramp) return;
  if (ramp->IsPalette() && colorMapM)
    for (int32_t i = ramp->nFirstM; i < ramp->nFirstM + 4; i++) colorMapM->Unreserve(i);
  rampsM.Set(number, nullptr);
}

namespace {

// Coverage beyond 4 counts as full, which keeps lookups inside the ramp.
uint8_t Level(uint8_t coverage) { return coverage > 4 ? 4 : coverage; }

bool AnyAboveFour(const uint8_t* coverage, int32_t stride, int32_t n, int32_t h) {
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < n; x++)
      if (coverage[static_cast<size_t>(y) * stride + x] > 4) return true;
  return false;
}

// Stores a value of `bytes` bytes big-endian, as the pixmaps hold them.
void PutValue(uint8_t* at, int32_t bytes, uint32_t v) {
  // The highest byte goes first: with bytes 2, the value 0x1234 is stored as 0x12, 0x34.
  for (int32_t i = 0; i < bytes; i++) at[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

}  // namespace

void OsdRegion::DrawGlyphBitmap(const Rect& rect, const uint8_t* coverage, int32_t stride) {
  // Returns before the helpers compute a buffer size from the width and height.
  if (rect.Width() <= 0 || rect.Height() <= 0) return;
  if (nUseRampM)
    GlyphThroughRamp(rect, coverage, stride);
  else
    GlyphWithoutRamp(rect, coverage, stride);
}

void OsdRegion::GlyphThroughRamp(const Rect& rect, const uint8_t* coverage, int32_t stride) {
  ref<OsdColorRamp> ramp = GetColorRamp(nCurrentRampM);
  if (!ramp) return;
  int32_t n = rect.Width(), h = rect.Height();
  if (ramp->IsPalette()) {
    int32_t s = ramp->nFirstM;
    // With the ramp at entry 1, coverage 0 to 4 already equals the palette index, so the coverage
    // serves as the source without a copy. One value above 4 would name an entry past the ramp,
    // hence the scan first.
    if (s == 1 && !AnyAboveFour(coverage, stride, n, h)) {
      Blit(coverage, stride, 2, rect, false, true, 0);
      return;
    }
    auto* buffer = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(n * h), kOwnerOsd));
    // With the ramp at 6, coverage 3 becomes 3 + 6 - 1 = 8, the entry that SetColorRamp gave the
    // 75 percent blend.
    for (int32_t y = 0; y < h; y++)
      for (int32_t x = 0; x < n; x++)
        buffer[y * n + x] = static_cast<uint8_t>(Level(coverage[static_cast<size_t>(y) * stride + x]) + s - 1);
    // Coverage 0 became s - 1 in the buffer, and Blit gets that same value as its last argument;
    // the two must change together.
    Blit(buffer, n, 2, rect, false, true, static_cast<uint8_t>(s - 1));
    Pool()->Free(buffer);
    return;
  }
  int32_t bytes = osdpixel::BitsOf(nFormatM) / 8;
  auto* buffer = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(n * h * bytes), kOwnerOsd));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < n; x++)
      PutValue(buffer + (y * n + x) * bytes, bytes,
               ramp->pValuesM[Level(coverage[static_cast<size_t>(y) * stride + x])]);
  // Level 0 was written as pValuesM[0], the background's value, so that is the value passed here.
  Blit(buffer, n * bytes, nFormatM, rect, nRampBlendM != 0, true, ramp->pValuesM[0]);
  Pool()->Free(buffer);
}

// Draws without smoothing: any coverage other than 0 becomes the full text value, and the rest
// becomes 0, the value handed to Blit last. Palette regions use one byte per pixel, passed as
// format 2, even when their own format is 0 or 1.
void OsdRegion::GlyphWithoutRamp(const Rect& rect, const uint8_t* coverage, int32_t stride) {
  int32_t n = rect.Width(), h = rect.Height();
  bool palette = nFormatM <= 2;
  int32_t bytes = palette ? 1 : osdpixel::BitsOf(nFormatM) / 8;
  uint32_t value = palette ? (nTextValueM & 0xff) : nTextValueM;
  auto* buffer = static_cast<uint8_t*>(Pool()->Alloc(static_cast<uint32_t>(n * h * bytes), kOwnerOsd));
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < n; x++)
      PutValue(buffer + (y * n + x) * bytes, bytes,
               coverage[static_cast<size_t>(y) * stride + x] ? value : 0);
  Blit(buffer, n * bytes, palette ? 2 : nFormatM, rect, false, true, 0);
  Pool()->Free(buffer);
}

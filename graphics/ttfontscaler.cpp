// Scaling outlines to 26.6 pixels without hinting, composites component by
// component, then the scan converter.
#include "graphics/ttfontscaler.h"

#include <algorithm>
#include <cstring>

#include "graphics/ttfontfixed.h"
#include "graphics/ttfontraster.h"

// Turns font units into pixels at one size. SetTransform splits the caller's matrix into a pixel
// size per axis and a matrix with unit-length columns, and later calls work from what it stores.
// RenderGlyph gets its outline from RenderOutline, which scales and then transforms the points, or
// for a composite recurses through RenderComponent and merges the pieces; only the finished
// outline is moved to the origin and scan converted. Outlines use the pixel size rounded to a
// whole number, advances and line metrics the unrounded one. The matrix fields are shared state
// that RenderComponent swaps and puts back.
TtScaleMode TtScaleMode::Make(int32_t pixelsPerEm, int32_t unitsPerEm) {
  TtScaleMode m{};
  m.a = pixelsPerEm << 6;
  m.b = unitsPerEm;
  // Dividing out common factors of two keeps the product in Apply small and can bring a large a
  // back under the limit below: 12 pixels at 2048 units turn 768/2048 into 3/8, and 512 pixels
  // turn 32768/2048 into 16/1.
  while (m.b > 1 && !(m.a & 1) && !(m.b & 1)) {
    m.a >>= 1;
    m.b >>= 1;
  }
  m.half = m.b >> 1;
  m.multiplier = TtFixDiv(m.a, m.b);
  // With a in this range and v a signed 16-bit value, a * v plus half stays within 32 bits. A
  // larger a goes through the 16.16 multiplier instead.
  if (m.a >= -0x7FFF && m.a <= 0x7FFF) {
    bool power = (m.b & (m.b - 1)) == 0;
    m.kind = power ? 0 : 1;
    if (power)
      while ((1 << m.shift) < m.b) m.shift++;
  } else {
    m.kind = 2;
  }
  return m;
}

int32_t TtScaleMode::Apply(int32_t v) const {
  switch (kind) {
    case 0:
      // Adding half before the shift rounds to nearest: with 3/8, v = 100 gives (4 + 300) >> 3 =
      // 38 for an exact 37.5.
      return (half + a * v) >> shift;
    case 1:
      // Integer division truncates toward zero, so a negative product is rounded by its magnitude
      // and mirrored points stay symmetric: with 96/125, 100 and -100 give 77 and -77.
      return a * v >= 0 ? (half + a * v) / b : -((half - a * v) / b);
    default:
      return TtFixMul(multiplier, v);
  }
}

TtScaler* TtScaler::Create(TtMemory* memory, TtFile* file, ZelStatus* status) {
  if (!memory) {
    if (status) *status = kTtErrNoScaler;
    return nullptr;
  }
  auto* s = static_cast<TtScaler*>(memory->AllocZero(sizeof(TtScaler)));
  if (!s) {
    if (status) *status = kTtErrNoMemory;
    return nullptr;
  }
  // No constructor runs. The fields not set here depend on the zeroed block, above all the null
  // bitmap bits and outline that the first ReleaseGlyph tests.
  s->nMagic1M = kMagic1;
  s->nMagic2M = kMagic2;
  s->pMemoryM = memory;
  s->pFileM = file;
  s->nUnitsPerEmM = file ? file->UnitsPerEm() : 2048;
  if (file) file->SetPreference(kTtAnyId, kTtAnyId);
  if (status) *status = kZelOk;
  return s;
}

void TtScaler::Destroy(TtScaler* s) {
  if (!s) return;
  // Must come before the block is freed, since it works through pMemoryM and pFileM. A file must
  // therefore outlive a scaler that still holds an outline.
  s->ReleaseGlyph();
  TtMemory* m = s->pMemoryM;
  s->nMagic1M = 0;
  m->Free(s);
}

void TtScaler::SetTransform(int32_t xRes, int32_t yRes, int32_t xx, int32_t xy, int32_t yx, int32_t yy) {
  // The length of each matrix column is the size along that font axis, whatever its direction;
  // dividing by it below leaves only slant and rotation in the matrix.
  int32_t lengthX = TtLength(xx, yx), lengthY = TtLength(xy, yy);
  // Size 12 at 81 dots per inch is 12 * 1.125 = 13.5 pixels. That value feeds nScaleXM for
  // advances, while nPpemXM rounds it to 14 for the outline.
  nPpemXFixM = TtFixMul(lengthX, (xRes << 16) / 72);
  nPpemYFixM = TtFixMul(lengthY, (yRes << 16) / 72);
  nScaleXM = TtFixDiv(nPpemXFixM, nUnitsPerEmM << 16);
  nScaleYM = TtFixDiv(nPpemYFixM, nUnitsPerEmM << 16);
  nPpemXM = (nPpemXFixM + 0x8000) >> 16;
  nPpemYM = (nPpemYFixM + 0x8000) >> 16;
  // A size that rounds to zero pixels gets a zero matrix, which also avoids dividing by a zero
  // length.
  if (nPpemXM > 0 && nPpemYM > 0) {
    nXXM = TtFixDiv(xx, lengthX);
    nYXM = TtFixDiv(yx, lengthX);
    nXYM = TtFixDiv(xy, lengthY);
    nYYM = TtFixDiv(yy, lengthY);
  } else {
    nXXM = nXYM = nYXM = nYYM = 0;
  }
  // An upright matrix has become exactly 1.0 on the diagonal by now, whatever the size, so the
  // common case can skip the matrix products.
  bIdentityM = nXXM == 0x10000 && nXYM == 0 && nYXM == 0 && nYYM == nXXM;
  xModeM = TtScaleMode::Make(nPpemXM, nUnitsPerEmM);
  yModeM = TtScaleMode::Make(nPpemYM, nUnitsPerEmM);
  int32_t least = nPpemXM < nPpemYM ? nPpemXM : nPpemYM;
  // Half a font unit in 26.6 pixels. At 2048 units this is 0 for 12 pixels and first passes the
  // converter's lower clamp of 4 at 320 pixels.
  nToleranceM = (least << 6) / (2 * nUnitsPerEmM);
  LineMetrics();
}

// A distance along the font's vertical axis as a 16.16 pixel vector; with a slant it also gets an
// x part. The shift needs v to fit in a signed 16-bit value.
TtVector TtScaler::AlongY(int32_t v) const {
  int32_t p = TtFixMul(v << 16, nScaleYM);
  if (bIdentityM) return {0, p};
  return {TtFixMul(nXYM, p), TtFixMul(nYYM, p)};
}

TtVector TtScaler::AlongX(int32_t v) const {
  int32_t p = TtFixMul(v << 16, nScaleXM);
  if (bIdentityM) return {p, 0};
  return {TtFixMul(nXXM, p), TtFixMul(nYXM, p)};
}

void TtScaler::LineMetrics() {
  const TtHheaTable* h = pFileM ? pFileM->Hhea() : nullptr;
  if (!h) {
    ascenderM = descenderM = lineGapM = advanceMaxM = caretM = {0, 0};
    return;
  }
  ascenderM = AlongY(h->ascender);
  descenderM = AlongY(h->descender);
  lineGapM = AlongY(h->lineGap);
  advanceMaxM = AlongX(h->advanceMax);
  underlinePosM = AlongY(pFileM->UnderlinePosition());
  underlineThickM = AlongY(pFileM->UnderlineThickness());
  int32_t run = h->caretSlopeRun, rise = h->caretSlopeRise;
  // Doubling both parts keeps the caret's slope while gaining precision for the matrix: run 0 and
  // rise 1 end at 0 and 32768. The limit of 16 rounds is what ends the loop when both are zero.
  for (int32_t i = 0; i < 16 && run * 2 >= -0xFFFF && run * 2 <= 0xFFFF && rise * 2 >= -0xFFFF &&
                      rise * 2 <= 0xFFFF;
       i++) {
    run *= 2;
    rise *= 2;
  }
  caretM = {run, rise};
  if (!bIdentityM)
    caretM = {TtFixMul(nXXM, run) + TtFixMul(nXYM, rise), TtFixMul(nYXM, run) + TtFixMul(nYYM, rise)};
}

int32_t TtScaler::ToPixels26(int32_t v, int32_t ppem) const {
  // Widened to 64 bits because v * 64 * ppem can pass 32 bits at large sizes. An offset of 100
  // units at 12 pixels and 2048 units gives (76800 + 1024) / 2048 = 38, the same as a point at
  // 100.
  return static_cast<int32_t>((static_cast<int64_t>(v) * 64 * ppem + nUnitsPerEmM / 2) / nUnitsPerEmM);
}

void TtScaler::ScalePoints(TtOutline* o) {
  // The metric points are stored right after the outline's own, so they are scaled in the same
  // pass. The font units in pX and pY stay unchanged.
  for (int32_t i = 0; i < o->nPoints + TtOutline::kMetricPoints; i++) {
    o->pX32[i] = xModeM.Apply(o->pX[i]);
    o->pY32[i] = yModeM.Apply(o->pY[i]);
  }
}

void TtScaler::TransformPoints(TtOutline* o) {
  int32_t n = o->nPoints, total = n + TtOutline::kMetricPoints;
  // The metric points go through the matrix in 16.16 for precision. A
  // damaged face can put them far off any screen: held within 16,383
  // pixels, neither the product nor the matrix's sums leave 32 bits.
  constexpr int32_t kMetricLimit = (1 << 20) - 1;
  // Times 1024 turns 26.6 into 16.16; the shift by 10 at the end undoes it. This runs for the
  // identity matrix too, so the clamp holds there as well.
  for (int32_t i = n; i < total; i++) {
    o->pX32[i] = std::clamp(o->pX32[i], -kMetricLimit, kMetricLimit) * 1024;
    o->pY32[i] = std::clamp(o->pY32[i], -kMetricLimit, kMetricLimit) * 1024;
  }
  if (!bIdentityM) {
    bool diagonal = nXYM == 0 && nYXM == 0;
    for (int32_t i = 0; i < total; i++) {
      // Both coordinates are read before either is written, because the new y also depends on the
      // old x.
      int32_t x = o->pX32[i], y = o->pY32[i];
      o->pX32[i] = diagonal ? TtFixMul(nXXM, x) : TtFixMul(nXXM, x) + TtFixMul(nXYM, y);
      o->pY32[i] = diagonal ? TtFixMul(nYYM, y) : TtFixMul(nYXM, x) + TtFixMul(nYYM, y);
    }
  }
  for (int32_t i = n; i < total; i++) {
    o->pX32[i] >>= 10;
    o->pY32[i] >>= 10;
  }
}

void TtScaler::PlaceAtOrigin(TtOutline* o, int32_t flags) {
  int32_t n = o->nPoints, total = n + TtOutline::kMetricPoints;
  // Metric point n is the glyph's origin and n + 1 its advance point. The origin is copied first
  // because the loop moves that point to zero as well.
  int32_t ox = o->pX32[n], oy = o->pY32[n];
  for (int32_t i = 0; i < total; i++) {
    o->pX32[i] -= ox;
    o->pY32[i] -= oy;
  }
  if (flags & kTtRenderFractional) return;
  int32_t advance = o->pX32[n + 1];
  // Rounds to whole pixels, 64 units each: an advance of 500 becomes 532 & ~63 = 512, or 8 pixels.
  int32_t rounded = (advance + 32) & ~63;
  o->pX32[n + 1] = rounded;
  if ((flags & (kTtRenderCentre | kTtRenderCentreAlt)) && n > 0) {
    // Half of what rounding added goes to the left of the glyph: 500 to 512 shifts the points by
    // 6. The metric points stay, so the advance remains whole.
    int32_t shift = (rounded - advance) >> 1;
    for (int32_t i = 0; i < n; i++) o->pX32[i] += shift;
  }
}

namespace {

// The next component record of a composite's raw words.
struct Component {
  uint16_t flags, glyph;
  int32_t arg1, arg2;
  bool scaled;
  int32_t xx, xy, yx, yy;  // 16.16
};

bool NextComponent(const uint16_t* w, int32_t count, int32_t* at, Component* c) {
  int32_t i = *at;
  // The shortest record is three words: flags, glyph and one word with both arguments. The walk
  // ends by word count, not by a flag in the record.
  if (i + 3 > count) return false;
  c->flags = w[i++];
  c->glyph = w[i++];
  if (c->flags & 1) {
    c->arg1 = static_cast<int16_t>(w[i++]);
    c->arg2 = static_cast<int16_t>(w[i++]);
  } else {
    uint16_t both = w[i++];
    // Offsets are signed bytes, point numbers unsigned: 0xFE03 reads as -2 and 3 with flag 2, as
    // 254 and 3 without it.
    c->arg1 = (c->flags & 2) ? static_cast<int8_t>(both >> 8) : both >> 8;
    c->arg2 = (c->flags & 2) ? static_cast<int8_t>(both & 0xFF) : both & 0xFF;
  }
  // Scales are stored as 2.14, so times 4 gives 16.16: 0x4000 becomes 0x10000, which is 1.0.
  auto f214 = [&](int32_t k) { return static_cast<int32_t>(static_cast<int16_t>(w[k])) * 4; };
  c->scaled = true;
  c->xx = c->yy = 0x10000;
  c->xy = c->yx = 0;
  if (c->flags & 8) {
    c->xx = c->yy = f214(i);
    c->xy = c->yx = 0;
    i += 1;
  } else if (c->flags & 0x40) {
    c->xx = f214(i);
    c->yy = f214(i + 1);
    c->xy = c->yx = 0;
    i += 2;
  } else if (c->flags & 0x80) {
    c->xx = f214(i);
    c->xy = f214(i + 1);
    c->yx = f214(i + 2);
    c->yy = f214(i + 3);
    i += 4;
  } else {
    // Without a scale of its own, the component is rendered with whatever matrix the scaler holds
    // at the time.
    c->scaled = false;
  }
  if (i > count) return false;
  *at = i;
  return true;
}

// Only the scaled coordinates take the offset; the font units are copied as they are.
void CopyPoint(TtOutline* to, int32_t j, const TtOutline* from, int32_t i, int32_t dx, int32_t dy) {
  to->pX32[j] = from->pX32[i] + dx;
  to->pY32[j] = from->pY32[i] + dy;
  to->pX[j] = from->pX[i];
  to->pY[j] = from->pY[i];
  to->pOnCurve[j] = from->pOnCurve[i];
}

}  // namespace

// Appends the component's points and contours after the composite's; the
// metric points come from the component with use-my-metrics, else stay.
static TtOutline* Merge(TtFile* file, TtOutline* merged, TtOutline* comp, const Component& c, int32_t dx,
                        int32_t dy) {
  int32_t n1 = merged->nPoints, n2 = comp->nPoints;
  // A negative contour count marks a composite, so it adds no contours here.
  int32_t c1 = merged->nContours, c2 = comp->nContours > 0 ? comp->nContours : 0;
  // The result is a new outline and neither input is released, also when this fails.
  // RenderComposite gives both back.
  TtOutline* out = file->NewOutline(n1 + n2, c1 + c2);
  if (!out) return nullptr;
  out->nContours = c1 + c2;
  if (!(c.flags & 2)) {
    // Point matching: the composite's point arg1 meets the component's arg2.
    bool inRange = c.arg1 >= 0 && c.arg1 < n1 && c.arg2 >= 0 && c.arg2 < n2;
    // A point number outside either outline leaves the component unshifted instead of reading past
    // the arrays.
    dx = inRange ? merged->pX32[c.arg1] - comp->pX32[c.arg2] : 0;
    dy = inRange ? merged->pY32[c.arg1] - comp->pY32[c.arg2] : 0;
  }
  for (int32_t i = 0; i < n1; i++) CopyPoint(out, i, merged, i, 0, 0);
  for (int32_t i = 0; i < n2; i++) CopyPoint(out, n1 + i, comp, i, dx, dy);
  const TtOutline* metrics = (c.flags & 0x200) ? comp : merged;
  int32_t mn = (c.flags & 0x200) ? n2 : n1;
  for (int32_t k = 0; k < TtOutline::kMetricPoints; k++) CopyPoint(out, n1 + n2 + k, metrics, mn + k, 0, 0);
  for (int32_t k = 0; k < c1; k++) {
    out->pFirst[k] = merged->pFirst[k];
    out->pLast[k] = merged->pLast[k];
  }
  for (int32_t k = 0; k < c2; k++) {
    // Contour ends are point indices, so they move up by the points already there: after 10
    // points, a contour 0 to 3 becomes 10 to 13.
    out->pFirst[c1 + k] = comp->pFirst[k] + n1;
    out->pLast[c1 + k] = comp->pLast[k] + n1;
  }
  out->nGlyphIndex = merged->nGlyphIndex;
  return out;
}

TtOutline* TtScaler::RenderComponent(uint16_t glyph, const int32_t* matrix, int32_t depth, int32_t flags,
                                     int32_t* aw, int32_t* ah) {
  // Deeper nesting than any font needs is a loop in a damaged file.
  if (depth + 1 > kMaxDepth) return nullptr;
  // The component's matrix takes the place of the fields that TransformPoints reads, and nested
  // components inherit it the same way. It must be put back on success and failure alike, because
  // sibling components and RenderGlyph's advance vectors use the same fields.
  int32_t saved[4] = {nXXM, nXYM, nYXM, nYYM};
  int32_t savedIdentity = bIdentityM;
  if (matrix) {
    nXXM = matrix[0]; nXYM = matrix[1]; nYXM = matrix[2]; nYYM = matrix[3];
    bIdentityM = nXXM == 0x10000 && nXYM == 0 && nYXM == 0 && nYYM == nXXM;
  }
  int32_t sub = (flags & (0x01 | kTtRenderFractional | 0x80)) | kTtRenderGlyphIndex | kTtRenderKeepOutline;
  TtOutline* comp = RenderOutline(glyph, depth + 1, sub, aw, ah);
  nXXM = saved[0]; nXYM = saved[1]; nYXM = saved[2]; nYYM = saved[3];
  bIdentityM = savedIdentity;
  return comp;
}

TtOutline* TtScaler::RenderComposite(TtOutline* composite, int32_t depth, int32_t flags, int32_t* aw,
                                     int32_t* ah) {
  TtOutline* merged = nullptr;
  bool useMy = false, failed = false;
  Component c;
  for (int32_t at = 0; !failed && NextComponent(composite->pComponents, composite->nComponentWords, &at, &c);) {
    int32_t caw = 0, cah = 0;
    const int32_t matrix[4] = {c.xx, c.xy, c.yx, c.yy};
    TtOutline* comp = RenderComponent(c.glyph, c.scaled ? matrix : nullptr, depth, flags, &caw, &cah);
    if (!comp) {
      // A null from the nesting limit only drops that component. At any shallower depth it means
      // the component could not be loaded or rendered, and the whole composite fails.
      failed = depth + 1 <= kMaxDepth;
      continue;
    }
    int32_t dx = 0, dy = 0;
    if (c.flags & 2) {
      dx = ToPixels26(c.arg1, nPpemXM);
      dy = ToPixels26(c.arg2, nPpemYM);
      // Snaps the offset to whole pixels: 38 becomes 64, and 31 becomes 0.
      if (c.flags & 4) {
        dx = (dx + 32) & ~63;
        dy = (dy + 32) & ~63;
      }
    }
    if (c.flags & 0x200) {
      useMy = true;
      *aw = caw;
      *ah = cah;
    }
    // The first component's outline becomes the merge base without a copy. Its own points are
    // shifted, but its metric points are not.
    if (!merged) {
      for (int32_t i = 0; i < comp->nPoints; i++) {
        comp->pX32[i] += dx;
        comp->pY32[i] += dy;
      }
      merged = comp;
      continue;
    }
    TtOutline* next = Merge(pFileM, merged, comp, c, dx, dy);
    pFileM->ReleaseOutline(comp);
    pFileM->ReleaseOutline(merged);
    merged = next;
    failed = !next;
  }
  if (failed) {
    pFileM->ReleaseOutline(merged);
    pFileM->ReleaseOutline(composite);
    return nullptr;
  }
  if (!merged) {
    // No component could be drawn: the composite's own metric points stay.
    composite->nContours = 0;
    ScalePoints(composite);
    TransformPoints(composite);
    return composite;
  }
  // Held until now because the loop reads the component records from it.
  pFileM->ReleaseOutline(composite);
  // The metric points so far are the first component's. Unless a component supplied the metrics,
  // the origin and advance are reset from the composite's own width.
  if (!useMy) {
    int32_t n = merged->nPoints;
    merged->pX32[n] = 0;
    merged->pX32[n + 1] = ToPixels26(*aw, nPpemXM);
  }
  return merged;
}

TtOutline* TtScaler::RenderOutline(uint32_t glyph, int32_t depth, int32_t flags, int32_t* aw, int32_t* ah) {
  TtOutline* o = pFileM->LoadGlyph(glyph, 0, aw, ah);
  if (!o) return nullptr;
  if (o->nContours < 0) {
    o = RenderComposite(o, depth, flags, aw, ah);
    if (!o) return nullptr;
  } else {
    ScalePoints(o);
    TransformPoints(o);
  }
  // Components keep their place relative to the composite, so only the outermost outline is moved
  // and has its advance rounded.
  if (depth == 0) PlaceAtOrigin(o, flags);
  return o;
}

void TtScaler::ReleaseGlyph() {
  if (bitmapM.bits) pMemoryM->ReleaseScratch(bitmapM.bits, kTtScratchBitmap);
  bitmapM = {};
  if (pOutlineM) pFileM->ReleaseOutline(pOutlineM);
  pOutlineM = nullptr;
}

void TtScaler::RenderGlyph(uint32_t code, int32_t, int32_t, int32_t, int32_t flags, ZelStatus* status) {
  if (status) *status = kZelOk;
  // The old bitmap's scratch block goes back before a new one is asked for, so a caller must be
  // done with Bitmap() by the next call.
  ReleaseGlyph();
  advanceM = vAdvanceM = {0, 0};
  if (!pFileM) return;
  uint32_t glyph = (flags & kTtRenderGlyphIndex) ? code : pFileM->GlyphIndex(code);
  nGlyphIndexM = glyph;
  int32_t aw = 0, ah = 0;
  TtOutline* o = RenderOutline(glyph, 0, flags, &aw, &ah);
  if (!o) {
    if (status) *status = kTtErrNoMemory;
    return;
  }
  // Keeps the shift by 16 below within a signed 32-bit value.
  if (aw > 0x7FFF) aw = 0x7FFF;
  if (ah > 0x7FFF) ah = 0x7FFF;
  int32_t a = TtFixMul(aw << 16, nScaleXM), v = TtFixMul(ah << 16, nScaleYM);
  advanceM = bIdentityM ? TtVector{a, 0} : TtVector{TtFixMul(nXXM, a), TtFixMul(nYXM, a)};
  vAdvanceM = bIdentityM ? TtVector{0, v} : TtVector{TtFixMul(nXYM, v), TtFixMul(nYYM, v)};
  int32_t n = o->nPoints;
  // A glyph without contours, such as a space, skips this and returns an advance, no bitmap and a
  // good status.
  if ((flags & kTtRenderScan) && n > 0 && o->nContours > 0) {
    TtRasterInput in{o->nContours, o->pFirst, o->pLast, o->pX32, o->pY32, o->pOnCurve, nToleranceM};
    TtRasterResult r;
    if (!TtScanConvert(pMemoryM, in, &r)) {
      if (status) *status = kTtErrNoMemory;
    } else if (r.bits) {
      // Clearing the low six bits rounds down to a whole pixel, also for negatives: -10 becomes
      // -64.
      bitmapM.left = (r.leftEdge - o->pX32[n]) & ~63;
      bitmapM.top = (r.topEdge - o->pY32[n]) & ~63;
      bitmapM.width = r.width;
      bitmapM.height = r.height;
      bitmapM.rowBytes = r.width;
      bitmapM.bits = r.bits;
    }
  }
  if (flags & kTtRenderKeepOutline)
    pOutlineM = o;
  else
    pFileM->ReleaseOutline(o);
}

// Works from the unrounded size and ignores the matrix: 1139 units at 13.5 pixels and 2048 units
// are 7.5 pixels, counted as 7.
int32_t TtScaler::AdvanceOf(uint16_t code) {
  if (!pFileM) return 0;
  int32_t aw = pFileM->Advance(pFileM->GlyphIndex(code));
  if (aw > 0x7FFF) aw = 0x7FFF;
  return TtFixMul(aw << 16, nScaleXM) >> 16;
}

int32_t TtScaler::AdvanceSum(const uint16_t* text, int32_t count) {
  int32_t sum = 0;
  // Each advance is truncated before it is added, so the width of a text is the sum of its parts'
  // widths. TvFont::LineNoLock depends on that when it adds up characters one at a time.
  for (int32_t i = 0; i < count; i++) sum += AdvanceOf(text[i]);
  return sum;
}

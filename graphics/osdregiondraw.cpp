// Drawing into a region: clipped to the clip rectangle, kept out of the
// exclusion rectangles (spans excepted), and recorded as changed.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/osdcolormap.h"
#include "graphics/osdpixelops.h"
#include "graphics/osdpixmap.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "runtime/mempool.h"

void OsdRegion::FillRect(const Rect& rect, uint32_t value) {
  // AboutToDraw comes first because it makes the pixmap that the loop writes through when there is
  // none yet.
  AboutToDraw();
  Rect r = rect;
  r.ClampInto(clipM);
  for (int32_t i = 0; i < nVisibleM; i++) {
    Rect piece = r;
    piece.ClampInto(pVisibleM[i]);
    if (piece.Area() > 0) pixmapM->FillRect(piece.left, piece.top, piece.Width(), piece.Height(), value);
  }
  // The whole clipped rectangle is recorded, including what lies under exclusions and was not
  // written. Blit differs: it records just the pieces it draws.
  AddDirtyRect(r);
  osddraws::Cover(this, r);
}

void OsdRegion::FillRows(int32_t left, int32_t right, int32_t top, const uint32_t* values, int32_t rows,
                         bool skipZero) {
  AboutToDraw();
  for (int32_t i = 0; i < rows;) {
    if (skipZero && values[i] == 0) {
      i++;
      continue;
    }
    // Neighbouring rows that are to be filled become one run. With skipZero, top 10 and values 5,
    // 5, 0, 7, the runs are rows 10 to 11 and row 13, each clipped and recorded once.
    int32_t end = i + 1;
    while (end < rows && !(skipZero && values[end] == 0)) end++;
    Rect r(left, top + i, right, top + end);
    r.ClampInto(clipM);
    for (int32_t v = 0; v < nVisibleM; v++) {
      Rect piece = r;
      piece.ClampInto(pVisibleM[v]);
      if (piece.Area() <= 0) continue;
      // The value is looked up from the unclipped top, so rows cut off by the clip do not shift
      // the values of the rows below them.
      for (int32_t y = piece.top; y < piece.bottom; y++)
        pixmapM->FillRect(piece.left, y, piece.Width(), 1, values[y - top]);
    }
    AddDirtyRect(r);
    // Listed as row fills: a picture under the rows is not taken as
    // covered by them all at once.
    osddraws::CoverRows(this, r);
    i = end;
  }
}

void OsdRegion::SetPixel(int32_t x, int32_t y, uint32_t value) {
  // Rejected before AboutToDraw, so a point that draws nothing does not cause a pixmap to be made.
  if (!clipM.ContainsPoint(x, y) || InExclusion(x, y)) return;
  AboutToDraw();
  pixmapM->SetPixel(x, y, value);
  AddDirtyPoint(x, y);
}

uint32_t OsdRegion::GetPixel(int32_t x, int32_t y) {
  // A caller cannot tell this 0 from a pixel whose value is 0.
  if (!clipM.ContainsPoint(x, y) || InExclusion(x, y)) return 0;
  AboutToDraw();
  return pixmapM->GetPixel(x, y);
}

void OsdRegion::DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  DrawSegment(x0, y0, x1, y1, value);
  // The comparison is strict, so an exact diagonal counts as steep and thickens rightward. A
  // horizontal line at y 10 with line width 3 covers rows 10, 11 and 12; a width of 1 or less
  // draws the first segment alone.
  bool flat = std::abs(y1 - y0) < std::abs(x1 - x0);
  for (int32_t i = 1; i < nLineWidthM; i++) {
    if (flat)
      DrawSegment(x0, y0 + i, x1, y1 + i, value);
    else
      DrawSegment(x0 + i, y0, x1 + i, y1, value);
  }
}

void OsdRegion::DrawSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value) {
  AboutToDraw();
  if (clipM.ClipSegment(&x0, &y0, &x1, &y1, Rect::kClipInside) == 0) return;
  if (nExclusionsM == 0) {
    pixmapM->DrawLine(x0, y0, x1, y1, value);
    // The dirty area is a single rectangle, so including both ends takes in the straight line
    // between them.
    AddDirtyPoint(x0, y0);
    AddDirtyPoint(x1, y1);
    return;
  }
  // The sweep begins at the event that sorts first, so the ends are put in the order ComparePoints
  // uses: smaller x first, then smaller y for a vertical line.
  if (x0 > x1 || (x0 == x1 && y0 > y1)) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  DrawSegmentAroundExclusions(x0, y0, x1, y1, value);
}

namespace {

int ComparePoints(const void* a, const void* b) {
  auto* p = static_cast<PointWrap*>(*static_cast<ZelCore* const*>(a));
  auto* q = static_cast<PointWrap*>(*static_cast<ZelCore* const*>(b));
  if (p->point.x != q->point.x) return p->point.x < q->point.x ? -1 : 1;
  if (p->point.y != q->point.y) return p->point.y < q->point.y ? -1 : 1;
  // At one point, entries sort before exits. Where one exclusion ends and another begins, the
  // depth goes 1, 2, 1; the other order would touch 0 and draw a dot between them.
  if (p->nWeight != q->nWeight) return p->nWeight > q->nWeight ? -1 : 1;
  return 0;
}

}  // namespace

// Every point where the line enters (+1) or leaves (-1) an exclusion, plus
// its ends weighted by the exclusions holding them; the sweep draws where
// the depth is 0.
void OsdRegion::DrawSegmentAroundExclusions(int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                            uint32_t value) {
  ZelCoreArray events(Pool(), kOwnerOsd);
  int32_t holdStart = 0, holdEnd = 0;
  for (int32_t i = 0; i < nExclusionsM; i++) {
    int32_t a = x0, b = y0, c = x1, d = y1;
    int32_t flags = pExclusionsM[i].ClipSegment(&a, &b, &c, &d, Rect::kClipOutside);
    if (flags == 0) continue;
    // A set bit means that end was moved to the exclusion's border, which gives a crossing. A
    // clear bit means the end itself lies inside, so it is counted in holdStart or holdEnd
    // instead.
    if (flags & 1)
      events.Append(new (Pool()) PointWrap(Point(a, b), 1));
    else
      holdStart++;
    if (flags & 2)
      events.Append(new (Pool()) PointWrap(Point(c, d), -1));
    else
      holdEnd++;
  }
  // Each exclusion met adds +1 and -1 in total, through a crossing or through an end, so the depth
  // finishes at 0. A line starting inside two exclusions begins at depth 2 and stays undrawn until
  // it has left both.
  events.Append(new (Pool()) PointWrap(Point(x0, y0), holdStart));
  events.Append(new (Pool()) PointWrap(Point(x1, y1), -holdEnd));
  events.Sort(ComparePoints);
  ref<ZelCore> first = events[0];
  auto* e = static_cast<PointWrap*>(first.get());
  int32_t depth = e->nWeight;
  Point pen = e->point;
  for (int32_t i = 1; i < events.Count(); i++) {
    ref<ZelCore> held = events[i];
    e = static_cast<PointWrap*>(held.get());
    // The depth still describes the stretch before this event, so the test must precede the
    // addition below. For a line from x 0 to 100 with crossings at 40 and 60, 0 to 40 is drawn,
    // the depth is 1 until 60, then 60 to 100 is drawn.
    if (depth == 0) {
      pixmapM->DrawLine(pen.x, pen.y, e->point.x, e->point.y, value);
      AddDirtyPoint(pen.x, pen.y);
      AddDirtyPoint(e->point.x, e->point.y);
    }
    depth += e->nWeight;
    if (depth == 0) pen = e->point;
  }
}

void OsdRegion::DrawLineWithEdges(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value,
                                  uint32_t edgeValue) {
  // The middle goes first, so edgeValue wins wherever the lines overlap.
  DrawLine(x0, y0, x1, y1, value);
  DrawLine(x0, y0 - 1, x1, y1 - 1, edgeValue);
  DrawLine(x0, y0 + 1, x1, y1 + 1, edgeValue);
}

void OsdRegion::DrawRectOutline(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value) {
  // The corners are inclusive: x 5 and width 10 give r 14. Thick top and left sides grow into the
  // rectangle, bottom and right sides out of it.
  int32_t r = x + width - 1, b = y + height - 1;
  // The right side thickens past r, so the bottom line is lengthened to run beneath it: line width
  // 4 adds 2 pixels.
  int32_t e = nLineWidthM >= 3 ? nLineWidthM - 2 : 0;
  DrawLine(x, y, r, y, value);
  DrawLine(x, y, x, b, value);
  DrawLine(x, b, r + e, b, value);
  DrawLine(r, y, r, b, value);
}

void OsdRegion::DrawSpan(const uint8_t* source, int32_t x, int32_t y, int32_t count, bool keyed,
                         uint32_t key) {
  AboutToDraw();
  Rect r;
  r.SetXYWH(x, y, count, 1);
  r.ClampInto(clipM);
  if (r.Area() <= 0) return;
  // Skips the source bytes of pixels clipped off the left: x -3 against a clip edge at 0 skips 3.
  source += r.left - x;
  if (keyed)
    pixmapM->CopySpanKeyed(source, r.left, r.top, r.Width(), key);
  else
    pixmapM->CopySpan(source, r.left, r.top, r.Width());
  AddDirtyRect(r);
}

void OsdRegion::DrawSpans(const uint8_t* source, int32_t stride, int32_t x, int32_t y, int32_t count,
                          int32_t rows, bool keyed, uint32_t key) {
  AboutToDraw();
  Rect r;
  r.SetXYWH(x, y, count, rows);
  r.ClampInto(clipM);
  if (r.Area() <= 0) return;
  // Skips whole rows clipped off the top, then the pixels clipped off the left.
  source += static_cast<ptrdiff_t>(stride) * (r.top - y) + (r.left - x);
  for (int32_t row = r.top; row < r.bottom; row++, source += stride) {
    if (keyed)
      pixmapM->CopySpanKeyed(source, r.left, row, r.Width(), key);
    else
      pixmapM->CopySpan(source, r.left, row, r.Width());
  }
  AddDirtyRect(r);
}

void OsdRegion::Blit(const uint8_t* source, int32_t stride, int32_t sourceFormat, const Rect& rect,
                     bool blend, bool keyed, uint32_t key) {
  AboutToDraw();
  Rect r = rect;
  r.ClampInto(clipM);
  if (r.Area() <= 0) return;
  bool overlaps = false;
  for (int32_t i = 0; i < nExclusionsM; i++) {
    Rect inside = r;
    inside.ClampInto(pExclusionsM[i]);
    // Wholly inside one exclusion: nothing is drawn and nothing is recorded as changed.
    if (inside == r) return;
    if (inside.Area() > 0) overlaps = true;
  }
  int32_t bits = osdpixel::BitsOf(sourceFormat);
  auto draw = [&](const Rect& piece) {
    // Offsets are measured from rect, not from the clipped r, so each piece shows its own part of
    // the picture. At 16 bits a pixel, a piece 6 pixels in starts 12 bytes into the row.
    const uint8_t* at = source + static_cast<ptrdiff_t>(stride) * (piece.top - rect.top) +
                        (static_cast<ptrdiff_t>(bits) * (piece.left - rect.left)) / 8;
    pixmapM->Blit(at, stride, sourceFormat, piece, blend, keyed, key);
    AddDirtyRect(piece);
  };
  // When no exclusion is touched, one blit does the work, without splitting along the visible
  // rectangles.
  if (!overlaps) {
    draw(r);
    return;
  }
  for (int32_t i = 0; i < nVisibleM; i++) {
    Rect piece = r;
    piece.ClampInto(pVisibleM[i]);
    if (piece.Area() > 0) draw(piece);
  }
}

void OsdRegion::CopyTo(OsdRegion* destination, int32_t x, int32_t y, int32_t sourceX,
                       int32_t sourceY, int32_t width, int32_t height, bool blend, bool keyed,
                       uint32_t key) {
  AboutToDraw();
  Rect r;
  r.SetXYWH(sourceX, sourceY, width, height);
  r.ClampInto(clipM);
  Rect to;
  // The size is taken after clipping the source, while (x, y) stays as given. Blit then applies
  // the destination's own clip and exclusions and prepares its pixmap.
  to.SetXYWH(x, y, r.Width(), r.Height());
  destination->Blit(pixmapM->PixelAddress(r.left, r.top), pixmapM->GetStride(), nFormatM, to,
                    blend, keyed, key);
  osddraws::Copy(this, r, destination, x, y, !blend && !keyed);
}

bool OsdRegion::SetColor(int32_t index, OsdColor color) {
  AboutToDraw();
  return colorMapM->SetColor(index, color);
}

uint32_t OsdRegion::ColorToIndex(OsdColor color) {
  // Direct formats are converted by arithmetic on the format alone, so neither a colour map nor a
  // pixmap has to exist.
  if (nFormatM > 2) return OsdColorMap::ColorToValue(color, nFormatM);
  AboutToDraw();
  return static_cast<uint32_t>(colorMapM->FindNearest(color));
}

OsdColor OsdRegion::GetColor(uint32_t value) {
  if (nFormatM > 2) return OsdColorMap::ValueToColor(value, nFormatM);
  AboutToDraw();
  OsdColor c(0u);
  if (!colorMapM->GetColor(value, &c)) return OsdColor(0u);
  return c;
}

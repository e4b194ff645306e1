// Crossings: every row centre an edge passes gets 2x + direction, every
// column centre 2y + direction, kept in sorted lists. Endpoints are made odd
// first, so no edge ever ends on a pixel centre.
#include "graphics/ttfontraster.h"

#include <cstring>

#include "graphics/ttfontfixed.h"

namespace {

// Wider than any glyph the font layer can draw (8-bit fields).
constexpr int32_t kMaxLines = 2048;
// 46340 squared is 2147395600, just under 2^31, while 46341 squared is over it.
constexpr int32_t kSafeExtent = 46339;
constexpr int32_t kFirstCrossings = 1024;

// value is twice a 26.6 position plus the direction bit, so value >> 1 is the position and value
// >> 7 the pixel. next is an index, not a pointer, so the array can move when it grows.
struct Crossing {
  int32_t value;
  int32_t next;
};

// The first crossings of every glyph a thread converts: reused from glyph
// to glyph without a pool block (and its fill pattern) each time, and kept
// out of the font pool, where every font's context would hold its own.
thread_local Crossing tFirstCrossings[kFirstCrossings];

// Holds one conversion: Setup sizes the lists, Walk fills them with crossings and Fill turns them
// into coverage. The order is fixed, and two converters must not be in use on one thread because
// they would share tFirstCrossings.
class Converter {
 public:
  Converter(TtMemory* m) : memory(m) {}
  ~Converter() {
    memory->ReleaseScratch(heads, kTtScratchConverter);
    // The thread's array is not a block of memory and must not be freed; a null left by a failed
    // Setup is harmless.
    if (crossings != tFirstCrossings) memory->Free(crossings);
  }
  bool Setup(const TtRasterInput& in);
  void Walk(const TtRasterInput& in);
  bool Fill(TtRasterResult* out);

  // Insert returns nothing, so running out of room is noted here and tested by Walk between
  // contours and by TtScanConvert afterwards.
  bool failed = false;

 private:
  void Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  void Quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void Split(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t level);
  void Insert(int32_t* head, int32_t value);
  int32_t Interpolate(int32_t a0, int32_t a1, int32_t c, int32_t b0, int32_t b1) const;
  void Box(int32_t* left, int32_t* right, int32_t* low, int32_t* high) const;
  void FillRows(uint8_t* bits, int32_t left, int32_t top, int32_t width, int32_t height) const;
  void FillColumns(uint8_t* bits, int32_t left, int32_t top, int32_t width, int32_t height) const;

  TtMemory* memory;
  int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  bool safe = false;
  int32_t tolerance = 4;
  int32_t rowMin = 0, rows = 0, colMin = 0, cols = 0;
  int32_t* heads = nullptr;  // rows, then columns; -1 ends a list
  Crossing* crossings = nullptr;
  int32_t used = 0, room = 0, growth = 256;
};

// The bounds include off-curve points. A quadratic curve stays within the hull of its three
// points, so the lists cover the curves as well.
bool Converter::Setup(const TtRasterInput& in) {
  int32_t points = in.contours > 0 ? in.last[in.contours - 1] + 1 : 0;
  for (int32_t i = 0; i < points; i++) {
    if (i == 0 || in.x[i] < xMin) xMin = in.x[i];
    if (i == 0 || in.x[i] > xMax) xMax = in.x[i];
    if (i == 0 || in.y[i] < yMin) yMin = in.y[i];
    if (i == 0 || in.y[i] > yMax) yMax = in.y[i];
  }
  // Widened first, because the difference of two int32 values may not fit 32 bits.
  int64_t w = static_cast<int64_t>(xMax) - xMin, h = static_cast<int64_t>(yMax) - yMin;
  if (w > kMaxLines * 64ll || h > kMaxLines * 64ll) return false;
  safe = w > kSafeExtent || h > kSafeExtent;
  tolerance = in.tolerance < 4 ? 4 : in.tolerance > 16 ? 16 : in.tolerance;
  // One spare row lies on either side: yMin 10 and yMax 700 give rowMin -1 and 13 rows, -1 to 11.
  rowMin = (yMin - 64) >> 6;
  rows = ((yMax + 64) >> 6) - rowMin + 1;
  colMin = (xMin - 64) >> 6;
  cols = ((xMax + 64) >> 6) - colMin + 1;
  // Larger outlines grow in larger steps: 640 by 640 units gives 20 + 256 = 276 crossings a step.
  growth = static_cast<int32_t>((w + h) >> 6) + 256;
  heads = static_cast<int32_t*>(memory->GetScratch((rows + cols) * 4, kTtScratchConverter));
  if (!heads) return false;
  crossings = tFirstCrossings;
  room = kFirstCrossings;
  // Bytes of 0xff make each head -1, an empty list.
  memset(heads, 0xff, (rows + cols) * 4);
  return true;
}

void Converter::Insert(int32_t* head, int32_t value) {
  if (used == room) {
    uint32_t bytes = (room + growth) * sizeof(Crossing);
    Crossing* more;
    // The first growth leaves the thread's array, which Resize cannot take, so the crossings are
    // copied by hand.
    if (crossings == tFirstCrossings) {
      more = static_cast<Crossing*>(memory->Alloc(bytes));
      if (more) memcpy(more, crossings, used * sizeof(Crossing));
    } else {
      more = static_cast<Crossing*>(memory->Resize(crossings, bytes));
    }
    if (!more) {
      failed = true;
      return;
    }
    crossings = more;
    room += growth;
  }
  // After any crossing of equal value.
  int32_t* link = head;
  while (*link >= 0 && crossings[*link].value <= value) link = &crossings[*link].next;
  crossings[used] = {value, *link};
  *link = used++;
}

// a0 + (a1 - a0) * (c - b0) / (b1 - b0), in the overflow-safe form for large
// outlines.
int32_t Converter::Interpolate(int32_t a0, int32_t a1, int32_t c, int32_t b0, int32_t b1) const {
  // c lies between b0 and b1, so the ratio is at most 1 and the product no larger than a1 - a0.
  // For a from 1 to 65, b from 1 to 65 and c = 32, the ratio is 31744 and the result 1 + 31 = 32.
  if (safe) return a0 + TtFixMul(a1 - a0, TtFixDiv(c - b0, b1 - b0));
  // Within the safe extent (the odd ends add at most 1) the product stays
  // below 46340 squared, inside 32 bits: the shorter division gives the same.
  return a0 + (a1 - a0) * (c - b0) / (b1 - b0);
}

// Centres are at 64k + 32, an even number, so an odd end lies strictly on one side of each.
void Converter::Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  x0 |= 1; y0 |= 1; x1 |= 1; y1 |= 1;
  // A level edge crosses no row centre, and its zero height would be Interpolate's divisor.
  if (y0 != y1) {
    int32_t dir = y0 < y1;
    // Ordering the ends from low to high gives an edge the same crossings whichever way it is
    // drawn; only dir differs.
    int32_t xl = dir ? x0 : x1, yl = dir ? y0 : y1, xu = dir ? x1 : x0, yu = dir ? y1 : y0;
    // Visits the centres strictly between the ends: y from 1 to 129 gives k = 0 and 1, centres 32
    // and 96. The shift must round down for negative positions.
    for (int32_t k = ((yl - 32) >> 6) + 1; k <= (yu - 32) >> 6; k++) {
      int32_t r = k - rowMin;
      if (r < 0 || r >= rows) continue;
      Insert(&heads[r], 2 * Interpolate(xl, xu, 64 * k + 32, yl, yu) + dir);
    }
  }
  if (x0 != x1) {
    int32_t dir = x0 < x1;
    int32_t xl = dir ? x0 : x1, yl = dir ? y0 : y1, xr = dir ? x1 : x0, yr = dir ? y1 : y0;
    for (int32_t k = ((xl - 32) >> 6) + 1; k <= (xr - 32) >> 6; k++) {
      int32_t c = k - colMin;
      if (c < 0 || c >= cols) continue;
      Insert(&heads[rows + c], 2 * Interpolate(yl, yr, 64 * k + 32, xl, xr) + dir);
    }
  }
}

void Converter::Split(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t level) {
  if (level == 0) {
    Line(x0, y0, x2, y2);
    return;
  }
  // Both halves use this rounded midpoint, so the pieces join without a gap. Ends 0 and 128 with
  // control 64 give the midpoint 64 and the new controls 32 and 96.
  int32_t mx = (x0 + 2 * x1 + x2 + 2) >> 2, my = (y0 + 2 * y1 + y2 + 2) >> 2;
  Split(x0, y0, (x0 + x1 + 1) >> 1, (y0 + y1 + 1) >> 1, mx, my, level - 1);
  Split(mx, my, (x1 + x2 + 1) >> 1, (y1 + y2 + 1) >> 1, x2, y2, level - 1);
}

// A quarter of the second difference is how far the curve strays from its chord. Halving the curve
// divides that by four, so with tolerance 4 a distance of 100 falls to 25, 6 and 1: three levels,
// eight lines.
void Converter::Quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto dev = [](int32_t d) { return d >= 0 ? d >> 2 : -(d >> 2); };
  int32_t dx = dev(x0 + x2 - 2 * x1), dy = dev(y0 + y2 - 2 * y1);
  int32_t d = dx > dy ? dx : dy;
  int32_t levels = 0;
  while (d > tolerance) {
    d >>= 2;
    levels++;
  }
  Split(x0, y0, x1, y1, x2, y2, levels);
}

void Converter::Walk(const TtRasterInput& in) {
  auto mid = [](int32_t a, int32_t b) { return (a + b + 1) >> 1; };
  for (int32_t c = 0; c < in.contours && !failed; c++) {
    int32_t first = in.first[c], last = in.last[c];
    int32_t sx, sy, from, to;
    // The walk must start on the curve: at the first point, else at the last, else halfway between
    // the two. A point used as the start is left out of the range from..to.
    if (in.onCurve[first]) {
      sx = in.x[first]; sy = in.y[first]; from = first + 1; to = last;
    } else if (in.onCurve[last]) {
      sx = in.x[last]; sy = in.y[last]; from = first; to = last - 1;
    } else {
      sx = mid(in.x[last], in.x[first]); sy = mid(in.y[last], in.y[first]); from = first; to = last;
    }
    int32_t cx = sx, cy = sy, qx = 0, qy = 0;
    bool pending = false;
    for (int32_t i = from; i <= to; i++) {
      int32_t px = in.x[i], py = in.y[i];
      if (in.onCurve[i]) {
        if (pending) Quad(cx, cy, qx, qy, px, py);
        else Line(cx, cy, px, py);
        cx = px; cy = py; pending = false;
      } else if (pending) {
        // Two off-curve points in a row imply an on-curve point midway, which ends this curve and
        // starts the next. Off points at 10 and 21 meet at 16.
        int32_t mx = mid(qx, px), my = mid(qy, py);
        Quad(cx, cy, qx, qy, mx, my);
        cx = mx; cy = my; qx = px; qy = py;
      } else {
        qx = px; qy = py; pending = true;
      }
    }
    // Closes the contour back to its start, so that the crossings along a row or column come in
    // pairs.
    if (pending) Quad(cx, cy, qx, qy, sx, sy);
    else Line(cx, cy, sx, sy);
  }
}

}  // namespace

namespace {

void Converter::Box(int32_t* left, int32_t* right, int32_t* low, int32_t* high) const {
  // The box starts as one point and widens to the crossings. An outline that passes no centre
  // keeps the point, and Fill makes a blank 1 by 1 bitmap of it.
  int32_t midX = (xMin + xMax) / 2, midY = (yMin + yMax) / 2;
  *left = *right = midX;
  *low = *high = midY;
  int32_t firstRow = -1, lastRow = -1;
  for (int32_t r = 0; r < rows; r++) {
    int32_t h = heads[r];
    if (h < 0) continue;
    if (firstRow < 0) firstRow = r;
    lastRow = r;
    // The list is sorted, so its head is the leftmost crossing and its tail the rightmost.
    int32_t last = h;
    while (crossings[last].next >= 0) last = crossings[last].next;
    if ((crossings[h].value >> 1) < *left) *left = crossings[h].value >> 1;
    if ((crossings[last].value >> 1) > *right) *right = crossings[last].value >> 1;
  }
  if (firstRow >= 0) {
    int32_t c0 = 64 * (rowMin + firstRow) + 32, c1 = 64 * (rowMin + lastRow) + 32;
    if (c0 < *low) *low = c0;
    if (c1 > *high) *high = c1;
  }
  // The columns mirror the rows: the centre bounds x and the crossing values bound y.
  for (int32_t c = 0; c < cols; c++) {
    int32_t h = heads[rows + c];
    if (h < 0) continue;
    int32_t centre = 64 * (colMin + c) + 32;
    if (centre < *left) *left = centre;
    if (centre > *right) *right = centre;
    int32_t last = h;
    while (crossings[last].next >= 0) last = crossings[last].next;
    if ((crossings[h].value >> 1) < *low) *low = crossings[h].value >> 1;
    if ((crossings[last].value >> 1) > *high) *high = crossings[last].value >> 1;
  }
}

// Even-odd pairs along each row: partial pixels at the ends, full between.
void Converter::FillRows(uint8_t* bits, int32_t left, int32_t top, int32_t width, int32_t height) const {
  for (int32_t r = 0; r < rows; r++) {
    // Bitmap lines run downward from the top while pixel rows count upward.
    int32_t line = top - 1 - (rowMin + r);
    if (line < 0 || line >= height) continue;
    uint8_t* row = bits + line * width;
    for (int32_t u = heads[r]; u >= 0 && crossings[u].next >= 0; u = crossings[crossings[u].next].next) {
      // With left 0, crossings at x 40 and 200 give pixels 0 and 3, with fu = 40 and fv = 8. Pixel
      // 0 gets 2 * 23 = 46, pixels 1 and 2 get 126, pixel 3 gets 16.
      int32_t uv = crossings[u].value, vv = crossings[crossings[u].next].value;
      int32_t a = (uv >> 7) - left, b = (vv >> 7) - left;
      int32_t fu = (uv >> 1) & 63, fv = (vv >> 1) & 63;
      if (a < 0 || b >= width || a > b) continue;
      if (a == b) {
        // Added, not stored, because several narrow spans can share a pixel.
        row[a] = static_cast<uint8_t>(row[a] + 2 * (fv - fu));
        continue;
      }
      row[a] = static_cast<uint8_t>(row[a] + 2 * (63 - fu));
      for (int32_t j = a + 1; j < b; j++) row[j] = 126;
      row[b] = static_cast<uint8_t>(2 * fv);
    }
  }
}

// Coverage near half counts most, near 0 or 126 little.
void Blend(uint8_t* pixel, int32_t c) {
  auto weight = [](int32_t x) { return 3970 - (63 - x) * (63 - x); };
  int32_t o = *pixel;
  // The weight is 1 at 0 and 126 and 3970 at 63. A column value of 63 over an empty pixel gives
  // 3970 * 63 / 3971 = 62.
  int32_t den = weight(c) + weight(o);
  // Values far above 126 have negative weights; the pixel then keeps its value and a zero divisor
  // is avoided.
  if (den <= 0) return;
  *pixel = static_cast<uint8_t>((weight(c) * c + weight(o) * o) / den);
}

// Blends the column view into what FillRows left. Pixels strictly inside a span are not touched;
// only those holding span ends are blended.
void Converter::FillColumns(uint8_t* bits, int32_t left, int32_t top, int32_t width, int32_t height) const {
  for (int32_t c = 0; c < cols; c++) {
    int32_t x = colMin + c - left;
    if (x < 0 || x >= width) continue;
    auto at = [&](int32_t pixelRow) -> uint8_t* {
      int32_t line = top - 1 - pixelRow;
      return line >= 0 && line < height ? bits + line * width + x : nullptr;
    };
    // Coverage waits here until the spans leave its pixel, so the pixel is blended once. Spans 10
    // to 30 and 40 to 100 carry 40, blend 40 + 46 = 86 into row 0, then carry 72 to row 1.
    int32_t carried = 0;
    int32_t remembered = 0;
    bool have = false;
    for (int32_t u = heads[rows + c]; u >= 0 && crossings[u].next >= 0;
         u = crossings[crossings[u].next].next) {
      int32_t uv = crossings[u].value, vv = crossings[crossings[u].next].value;
      int32_t ra = uv >> 7, rb = vv >> 7;
      int32_t fu = (uv >> 1) & 63, fv = (vv >> 1) & 63;
      // The next span starts in another pixel, so the waiting one is finished.
      if (have && remembered != ra) {
        if (uint8_t* p = at(remembered)) Blend(p, carried);
        carried = 0;
      }
      if (ra == rb) {
        carried = (carried + 2 * (fv - fu)) & 0xff;
      } else {
        if (uint8_t* p = at(ra)) Blend(p, (carried + 2 * (63 - fu)) & 0xff);
        carried = (2 * fv) & 0xff;
      }
      remembered = ra == rb ? ra : rb;
      have = true;
    }
    if (have)
      if (uint8_t* p = at(remembered)) Blend(p, carried);
  }
}

bool Converter::Fill(TtRasterResult* out) {
  int32_t left, right, low, high;
  Box(&left, &right, &low, &high);
  // The right and top pixels are exclusive: edges at 40 and 200 give pixels 0 and 4, a width of 4.
  int32_t leftPixel = left >> 6, rightPixel = (right + 64) >> 6;
  int32_t bottomPixel = low >> 6, topPixel = (high + 64) >> 6;
  out->leftEdge = left;
  out->topEdge = high + 64;
  out->leftPixel = leftPixel;
  out->bottomPixel = bottomPixel;
  out->width = rightPixel - leftPixel;
  out->height = topPixel - bottomPixel;
  if (out->width <= 0 || out->height <= 0) {
    out->width = out->height = 0;
    return true;
  }
  uint32_t bytes = static_cast<uint32_t>(out->width) * out->height;
  out->bits = static_cast<uint8_t*>(memory->GetScratch(bytes, kTtScratchBitmap));
  if (!out->bits) return false;
  // The scratch block may hold the last glyph's bitmap, and FillRows adds to what it finds.
  memset(out->bits, 0, bytes);
  FillRows(out->bits, leftPixel, topPixel, out->width, out->height);
  // Must follow FillRows, whose result Blend reads as the old pixel value.
  FillColumns(out->bits, leftPixel, topPixel, out->width, out->height);
  return true;
}

}  // namespace

// False means the outline is too large or memory ran out; no contours is a success with an empty
// result. The converter gives back its lists on return, but out->bits stays taken until the caller
// releases it under kTtScratchBitmap.
bool TtScanConvert(TtMemory* memory, const TtRasterInput& in, TtRasterResult* out) {
  *out = {};
  if (in.contours <= 0) return true;
  Converter c(memory);
  if (!c.Setup(in)) return false;
  c.Walk(in);
  if (c.failed) return false;
  return c.Fill(out);
}

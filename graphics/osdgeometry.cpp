/*
 * Does the integer arithmetic behind drawing rectangles: moving and scaling edges, testing and
 * clamping points, joining and subtracting areas, and cutting line segments to the visible pixels.
 * The right and bottom edges lie outside the area, so most operations come in a half-open and an
 * inclusive form, and picking the wrong one shifts a result by a pixel. The extending operations
 * treat a rectangle of four zeros as not yet started and replace it with their first input.
 * ClipSegment works on its own inclusive limits and changes the caller's end points in place.
 */
#include "graphics/osdgeometry.h"

#include "runtime/zelassert.h"

Rect::Rect(Point topLeft, Point bottomRight)
    : left(topLeft.x), top(topLeft.y), right(bottomRight.x), bottom(bottomRight.y) {
  // Equal coordinates pass, so a rectangle of zero width or height is accepted.
  if (bottomRight.x < topLeft.x) ZelAssertionFailure("", "", 162, "Rect");
  if (bottomRight.y < topLeft.y) ZelAssertionFailure("", "", 163, "Rect");
}

void Rect::SetXYWH(int32_t x, int32_t y, int32_t width, int32_t height) {
  *this = Rect(x, y, x + width, y + height);
}

void Rect::SetTopLeft(int32_t x, int32_t y) {
  left = x;
  top = y;
}

void Rect::SetBottomRight(int32_t x, int32_t y) {
  right = x;
  bottom = y;
}

void Rect::SetSize(int32_t width, int32_t height) {
  if (width < 0 || height < 0) return;
  right = left + width;
  bottom = top + height;
}

void Rect::MoveTo(int32_t x, int32_t y) {
  int32_t w = Width(), h = Height();
  *this = Rect(x, y, x + w, y + h);
}

void Rect::Offset(int32_t dx, int32_t dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void Rect::Grow(int32_t dx, int32_t dy) {
  right += dx;
  bottom += dy;
}

// The percentage is a change, not a factor, and is applied to the edges rather than the size, so
// the position moves too: left 50 and right 150 with 10 percent become 55 and 165. The 64-bit
// product keeps large coordinates from overflowing before the division.
void Rect::Scale(int32_t xPercent, int32_t yPercent) {
  auto scale = [](int32_t v, int32_t pct) {
    return static_cast<int32_t>(static_cast<int64_t>(v) * (100 + pct) / 100);
  };
  left = scale(left, xPercent);
  right = scale(right, xPercent);
  top = scale(top, yPercent);
  bottom = scale(bottom, yPercent);
}

bool Rect::ContainsPoint(int32_t x, int32_t y) const {
  return left <= x && x < right && top <= y && y < bottom;
}

bool Rect::ContainsPointInclusive(int32_t x, int32_t y) const {
  return left <= x && x <= right && top <= y && y <= bottom;
}

bool Rect::ContainsRect(const Rect& o) const {
  // The inclusive test is needed for the far corner: a rectangle sharing this one's right or
  // bottom edge still fits.
  return ContainsPointInclusive(o.left, o.top) && ContainsPointInclusive(o.right, o.bottom);
}

void Rect::ClampPoint(Point* p) const {
  p->x = p->x < left ? left : (p->x < right ? p->x : right);
  p->y = p->y < top ? top : (p->y < bottom ? p->y : bottom);
}

void Rect::ClampPointExclusive(Point* p) const {
  p->x = p->x < left ? left : (p->x < right ? p->x : right - 1);
  p->y = p->y < top ? top : (p->y < bottom ? p->y : bottom - 1);
}

// Both corners are clamped separately: 0 to 10 clamped into 20 to 30 gives 20 to 20, which has no
// width.
void Rect::ClampInto(const Rect& other) {
  Point br(right, bottom), tl(left, top);
  other.ClampPoint(&br);
  other.ClampPoint(&tl);
  *this = Rect(tl.x, tl.y, br.x, br.y);
}

void Rect::ExtendToPoint(int32_t x, int32_t y) {
  // The first point becomes a rectangle of one pixel, because the right and bottom edges must lie
  // one past it.
  if (IsEmpty()) {
    *this = Rect(x, y, x + 1, y + 1);
    return;
  }
  if (ContainsPoint(x, y)) return;
  if (x < left) left = x;
  if (y < top) top = y;
  if (x >= right) right = x + 1;
  if (y >= bottom) bottom = y + 1;
}

void Rect::ExtendToPointInclusive(int32_t x, int32_t y) {
  if (IsEmpty()) {
    *this = Rect(x, y, x, y);
    return;
  }
  if (ContainsPointInclusive(x, y)) return;
  if (x < left) left = x;
  if (y < top) top = y;
  if (right < x) right = x;
  if (bottom < y) bottom = y;
}

void Rect::Include(const Rect& o) {
  if (IsEmpty()) {
    *this = o;
    return;
  }
  if (ContainsRect(o)) return;
  if (o.left < left) left = o.left;
  if (o.top < top) top = o.top;
  if (o.right > right) right = o.right;
  if (o.bottom > bottom) bottom = o.bottom;
}

// Only a cut across the full height or full width leaves a rectangle: 0 to 100 wide less 0 to 30
// at full height leaves 30 to 100. A hole, a corner or a middle strip changes nothing.
void Rect::Subtract(const Rect& o) {
  bool fullHeight = o.top <= top && bottom <= o.bottom;
  bool fullWidth = o.left <= left && right <= o.right;
  if (fullHeight) {
    if (fullWidth) {
      // Collapses to zero area at the top-left corner; unless that is the origin, IsEmpty stays
      // false.
      right = left;
      bottom = top;
      return;
    }
    if (o.left <= left && left < o.right) {
      left = o.right;
      return;
    }
    if (o.left < right && right <= o.right) {
      right = o.left;
      return;
    }
  }
  if (fullWidth) {
    if (o.top <= top && top < o.bottom)
      top = o.bottom;
    else if (o.top < bottom && bottom <= o.bottom)
      bottom = o.top;
  }
}

namespace {

// a + d × n / m with the product in 64 bits, truncated toward zero.
int32_t Step(int32_t a, int32_t d, int32_t n, int32_t m) {
  // The divisor m is not 0 in ClipSegment: an end moves only when the two ends lie on different
  // sides of a limit, so they differ on that axis.
  return static_cast<int32_t>(a + static_cast<int64_t>(d) * n / m);
}

}  // namespace

int32_t Rect::ClipSegment(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1, int32_t mode) const {
  // Limits are the outermost pixels allowed, both included: for 0 to 10 they are 0 and 9 inside,
  // or -1 and 10 outside.
  int32_t l = left, t = top, r = right - 1, b = bottom - 1;
  if (mode == kClipOutside) {
    l = left - 1;
    t = top - 1;
    r = right;
    b = bottom;
  }
  // Taken once from the unclipped ends, so the slope stays the same as the points move.
  int32_t dx = *x1 - *x0, dy = *y1 - *y0;
  int32_t flags = 4;
  // For top limit 0, a segment from (0, -10) to (20, 10) gets x0 = 0 + 20 × 10 / 20 = 10 and y0 =
  // 0, with flags 5.
  if (*y0 < t) {
    if (*y1 < t) return 0;
    *x0 = Step(*x0, dx, t - *y0, dy);
    *y0 = t;
    flags = 5;
  } else if (*y1 < t) {
    *x1 = Step(*x0, dx, t - *y0, dy);
    *y1 = t;
    flags = 6;
  }
  // Tested separately from the top, since a long segment can cross both limits and have both ends
  // moved.
  if (b < *y0) {
    if (b < *y1) return 0;
    *x0 = Step(*x0, dx, b - *y0, dy);
    *y0 = b;
    flags |= 1;
  } else if (b < *y1) {
    *x1 = Step(*x0, dx, b - *y0, dy);
    *y1 = b;
    flags |= 2;
  }
  // These tests use the x values left by the vertical cuts, which is how a segment passing a
  // corner is rejected. The points may then have moved although 0 is returned, so callers must not
  // use them after a miss.
  if (*x0 < l) {
    if (*x1 < l) return 0;
    *y0 = Step(*y0, dy, l - *x0, dx);
    *x0 = l;
    flags |= 1;
  } else if (*x1 < l) {
    *y1 = Step(*y0, dy, l - *x0, dx);
    *x1 = l;
    flags |= 2;
  }
  if (r < *x0) {
    if (r < *x1) return 0;
    *y0 = Step(*y0, dy, r - *x0, dx);
    *x0 = r;
    flags |= 1;
  } else if (r < *x1) {
    *y1 = Step(*y0, dy, r - *x0, dx);
    *x1 = r;
    flags |= 2;
  }
  return flags;
}

#pragma once
// The value types every drawing call passes: points, half-open rectangles
// with the clamping, union and subtraction the regions rely on, and the
// counted point the line sweep sorts.
#include <cstdint>

#include "runtime/zelcore.h"

struct Point {
  int32_t x = 0;
  int32_t y = 0;

  Point() = default;
  Point(int32_t px, int32_t py) : x(px), y(py) {}
  void Offset(int32_t dx, int32_t dy) {
    x += dx;
    y += dy;
  }
  bool operator==(const Point& o) const { return x == o.x && y == o.y; }
  bool operator!=(const Point& o) const { return !(*this == o); }
};

// Left and top inside, right and bottom outside. All four 0 is "empty" for
// the extending operations.
struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  // Segment clipping modes.
  enum ClipMode : int32_t { kClipInside = 0, kClipOutside = 1 };

  Rect() = default;
  Rect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}
  // REQUIRES: bottomRight not left of or above topLeft (assertion "Rect",
  // lines 162 and 163).
  Rect(Point topLeft, Point bottomRight);

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  // Width × height in 64 bits; 0 or less draws nothing.
  int64_t Area() const { return static_cast<int64_t>(Width()) * Height(); }
  bool IsEmpty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool operator==(const Rect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }

  void SetXYWH(int32_t x, int32_t y, int32_t width, int32_t height);
  void Assign(const Rect& other) { *this = other; }
  void SetTopLeft(int32_t x, int32_t y);
  void SetBottomRight(int32_t x, int32_t y);
  // Nothing when either is negative.
  void SetSize(int32_t width, int32_t height);
  void MoveTo(int32_t x, int32_t y);
  void Offset(int32_t dx, int32_t dy);
  void Grow(int32_t dx, int32_t dy);
  // Edges multiplied by (100 + percent) / 100, truncated.
  void Scale(int32_t xPercent, int32_t yPercent);

  bool ContainsPoint(int32_t x, int32_t y) const;
  bool ContainsPointInclusive(int32_t x, int32_t y) const;
  // Both corners of other inside, edges included.
  bool ContainsRect(const Rect& other) const;
  // Right and bottom reachable.
  void ClampPoint(Point* p) const;
  // Right - 1 and bottom - 1 at most.
  void ClampPointExclusive(Point* p) const;
  // This rectangle's corners clamped into other: the intersection, or an
  // area-0 rectangle on other's border when they do not meet.
  void ClampInto(const Rect& other);
  void ExtendToPoint(int32_t x, int32_t y);
  void ExtendToPointInclusive(int32_t x, int32_t y);
  void Include(const Rect& other);
  // Takes other off when the rest is still a rectangle; else unchanged.
  void Subtract(const Rect& other);
  // Clips the segment to the rectangle's pixels (inside mode) or to the
  // rectangle grown by one on its left and top (outside mode). 0 when the
  // segment misses; else 4 | 1 when the first point moved | 2 the second.
  int32_t ClipSegment(int32_t* x0, int32_t* y0, int32_t* x1, int32_t* y1, int32_t mode) const;
};

// A counted point with a weight, for the sorted event lists of line drawing.
class PointWrap : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  PointWrap(Point p, int32_t weight) : ZelCore(kOwnerOsd), point(p), nWeight(weight) {}
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  Point point;
  int32_t nWeight;
};

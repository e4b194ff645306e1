// Rectangle arithmetic and colour arithmetic the regions rely on.
#include "graphics/osdcolor.h"
#include "graphics/osdgeometry.h"

#include <gtest/gtest.h>

#include "runtime/tests/logcapture.h"

namespace {

TEST(Rect, ClampExtendIncludeAndSubtract) {
  Rect r(50, 50, 60, 60);
  // A rectangle wholly outside shrinks to an empty one at the nearest corner, and its edges never
  // end up crossed.
  r.ClampInto(Rect(0, 0, 40, 30));
  EXPECT_EQ(Rect(40, 30, 40, 30), r);
  EXPECT_EQ(0, r.Area());

  Rect overlap(30, 20, 50, 40);
  overlap.ClampInto(Rect(0, 0, 40, 30));
  EXPECT_EQ(Rect(30, 20, 40, 30), overlap);

  Rect e;
  e.ExtendToPoint(3, 4);
  // Right and bottom are exclusive, so one point makes a rectangle of one pixel.
  EXPECT_EQ(Rect(3, 4, 4, 5), e);
  e.ExtendToPoint(5, 4);
  EXPECT_EQ(Rect(3, 4, 6, 5), e);
  e.ExtendToPoint(4, 4);  // already held
  EXPECT_EQ(Rect(3, 4, 6, 5), e);

  Rect inc;
  inc.ExtendToPointInclusive(3, 4);
  // The inclusive form treats both corners as held pixels, so a single point leaves left equal to
  // right.
  EXPECT_EQ(Rect(3, 4, 3, 4), inc);
  inc.Include(Rect(0, 10, 2, 12));
  EXPECT_EQ(Rect(0, 4, 3, 12), inc);

  // Subtract trims only when the cut spans a whole side, because what remains must be one
  // rectangle. When everything goes, it is left empty at its old top left corner.
  struct Case {
    Rect from, cut, want;
  } cases[] = {
      {{0, 0, 40, 30}, {0, 0, 10, 30}, {10, 0, 40, 30}},   // left edge
      {{0, 0, 40, 30}, {30, -5, 45, 35}, {0, 0, 30, 30}},  // right edge
      {{0, 0, 40, 30}, {-1, 0, 41, 12}, {0, 12, 40, 30}},  // top edge
      {{0, 0, 40, 30}, {0, 20, 40, 30}, {0, 0, 40, 20}},   // bottom edge
      {{0, 0, 40, 30}, {10, 10, 20, 20}, {0, 0, 40, 30}},  // a hole: unchanged
      {{5, 5, 40, 30}, {0, 0, 50, 50}, {5, 5, 5, 5}},      // everything
  };
  for (const Case& c : cases) {
    Rect got = c.from;
    got.Subtract(c.cut);
    EXPECT_EQ(c.want, got) << c.cut.left << "," << c.cut.top << "," << c.cut.right << "," << c.cut.bottom;
  }
}

// The result is 0 for a miss, 4 for a segment lying inside unmoved, and 7 where both ends were
// moved. Outside mode gives the last pixel before the box and the first one after it, 9 and 20 for
// a box from 10 to 20.
TEST(Rect, ClipSegment) {
  struct Case {
    int32_t x0, y0, x1, y1, mode;
    int32_t flags, wx0, wy0, wx1, wy1;
  } cases[] = {
      {0, 15, 30, 15, Rect::kClipOutside, 7, 9, 15, 20, 15},
      {0, 15, 30, 15, Rect::kClipInside, 7, 10, 15, 19, 15},
      {12, 12, 15, 15, Rect::kClipInside, 4, 12, 12, 15, 15},
      {0, 0, 30, 5, Rect::kClipInside, 0, 0, 0, 30, 5},       // passes above
      {15, 0, 15, 30, Rect::kClipInside, 7, 15, 10, 15, 19},  // vertical, no division by 0
      {0, 10, 30, 25, Rect::kClipInside, 7, 10, 15, 18, 19},
  };
  Rect box(10, 10, 20, 20);
  for (const Case& c : cases) {
    int32_t x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
    int32_t flags = box.ClipSegment(&x0, &y0, &x1, &y1, c.mode);
    EXPECT_EQ(c.flags, flags) << c.x0 << "," << c.y0 << "-" << c.x1 << "," << c.y1;
    // On a miss the end points carry no result and are not compared.
    if (flags) {
      EXPECT_EQ(c.wx0, x0);
      EXPECT_EQ(c.wy0, y0);
      EXPECT_EQ(c.wx1, x1);
      EXPECT_EQ(c.wy1, y1);
    }
  }
}

TEST(Rect, CornersOutOfOrderAreAnAssertion) {
  // Equal corners are allowed and give an empty rectangle; each axis is checked separately.
  Rect zero(Point(10, 5), Point(10, 5));
  EXPECT_EQ(0, zero.Area());
  auto r = logtest::RunChild([] { Rect bad(Point(10, 5), Point(9, 5)); });
  EXPECT_NE(std::string::npos, r.err.find("Rect, line 162")) << r.err;
  r = logtest::RunChild([] { Rect bad(Point(10, 5), Point(10, 4)); });
  EXPECT_NE(std::string::npos, r.err.find("Rect, line 163")) << r.err;
}

TEST(OsdColor, CompositeAndBlend) {
  OsdColor white(255, 255, 255, 255), black(0, 0, 0, 255), clear(0u);
  EXPECT_EQ(white, OsdColor::Composite(black, white));
  EXPECT_EQ(OsdColor(0x40ff0000u), OsdColor::Composite(clear, OsdColor(0x40ff0000u)));
  // With both alphas 0 the result is 0 and leftover channel values are dropped.
  EXPECT_EQ(OsdColor(0u), OsdColor::Composite(OsdColor(0x00123456u), OsdColor(0x00654321u)));
  // 50 percent of white over black: alpha 128, each channel 128.
  EXPECT_EQ(OsdColor(128, 128, 128, 255), OsdColor::BlendPercent(black, white, 50));
  EXPECT_EQ(OsdColor(64, 64, 64, 255), OsdColor::BlendPercent(black, white, 25));
  // Mix averages alpha along with the colours, and the transparent side's white still counts in
  // full.
  EXPECT_EQ(OsdColor(128, 128, 128, 128), OsdColor::Mix(black, OsdColor(255, 255, 255, 0), 50));
  // Two transparent colours have no weight to divide by, and give 0.
  EXPECT_EQ(OsdColor(0u), OsdColor::MixWeighted(clear, clear, 30));
  // Packed values keep alpha in the top byte, while ToRgba puts red there.
  EXPECT_EQ(OsdColor(0x12, 0x34, 0x56, 0x78).ToRgba(), 0x12345678u);
  EXPECT_EQ(OsdColor(255, 0, 0, 128), OsdColor::Over(OsdColor(255, 0, 0, 0), OsdColor(255, 0, 0, 128)));
}

}  // namespace

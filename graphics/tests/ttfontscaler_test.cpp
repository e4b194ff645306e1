// Scaling, emboldening, composites and the grey scan converter, with
// FreeType's grey rendering of the same faces as a loose oracle.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/tests/fontfixture.h"
#include "graphics/tests/ttfontbuilder.h"
#include "graphics/ttfontraster.h"

using namespace fonttest;

namespace {

// A rectangle (26.6) as the converter takes it.
struct Rects {
  std::vector<int32_t> x, y, first, last;
  std::vector<uint8_t> on;
  void Add(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t base = static_cast<int32_t>(x.size());
    for (auto [px, py] : {std::pair{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}) {
      x.push_back(px);
      y.push_back(py);
      on.push_back(1);
    }
    first.push_back(base);
    last.push_back(base + 3);
  }
  TtRasterInput Input() const {
    return {static_cast<int32_t>(first.size()), first.data(), last.data(), x.data(), y.data(), on.data(), 4};
  }
};

TEST(TtRasterTest, RectangleEdgesCoverPartialPixels) {
  Engine e(Build(Font{}));
  Rects r;
  r.Add(128, 0, 384, 640);
  TtRasterResult out;
  ASSERT_TRUE(TtScanConvert(e.Memory(), r.Input(), &out));
  ASSERT_NE(out.bits, nullptr);
  // A row away from the top and bottom edges.
  int32_t row = out.height / 2;
  auto at = [&](int px) { return out.bits[row * out.width + (px - out.leftPixel)]; };
  EXPECT_EQ(at(2), 124);
  for (int px = 3; px <= 5; px++) EXPECT_EQ(at(px), 126) << px;
  EXPECT_EQ(at(6), 2);
  e.Memory()->ReleaseScratch(out.bits, kTtScratchBitmap);
}

TEST(TtRasterTest, OverlapOfTheSameDirectionCancels) {
  Engine e(Build(Font{}));
  Rects r;
  r.Add(0, 0, 640, 640);
  r.Add(320, 0, 960, 640);
  TtRasterResult out;
  ASSERT_TRUE(TtScanConvert(e.Memory(), r.Input(), &out));
  int32_t row = out.height / 2;
  auto at = [&](int px) { return out.bits[row * out.width + (px - out.leftPixel)]; };
  EXPECT_GT(at(2), 100);  // only the first
  EXPECT_EQ(at(7), 0);    // both: even-odd
  EXPECT_GT(at(12), 100);  // only the second
  e.Memory()->ReleaseScratch(out.bits, kTtScratchBitmap);
}

Font OneGlyph(fonttest::Glyph g) {
  Font f;
  f.glyphs.resize(1);
  f.glyphs.push_back(std::move(g));
  f.cmaps = {{3, 1, 4, {{'A', 1}}}};
  return f;
}

TEST(TtScalerTest, AdvanceAt72And81DotsPerInch) {
  fonttest::Glyph g;
  g.contours = {Box(0, 0, 1024, 1024)};
  g.advance = 1024;
  Engine e(Build(OneGlyph(g)));
  struct { bool square; int advance; int ppem; } cases[] = {{true, 10, 20}, {false, 11, 23}};
  for (auto& c : cases) {
    TtScaler* s = e.Scaler(20, c.square);
    s->RenderGlyph('A', 0, 0, 3, 0x42, nullptr);
    EXPECT_EQ(s->Advance().x >> 16, c.advance);
    EXPECT_EQ(s->RoundedPpemX(), c.ppem);
    uint16_t text[] = {'A', 'A'};
    EXPECT_EQ(s->AdvanceSum(text, 2), 2 * c.advance);
    s->ReleaseGlyph();
  }
  // At 81 dpi the outline is scaled with 23 pixels per em.
  EXPECT_EQ(e.Scaler(20, false)->XMode().Apply(1024), 736);
}

// A damaged face (found by the font engine's fuzz target): at 16 units per
// em a side bearing of -32000 units puts the origin 62,000 pixels right of
// the outline, whose 16.16 form overflowed 32 bits: the glyph came out to
// the right of the pen instead of far to its left.
TEST(TtScalerTest, MetricsFarBeyondTheScreenKeepTheirSide) {
  fonttest::Glyph g;
  g.contours = {Box(0, 0, 8, 8)};
  g.lsb = -32000;
  Font f = OneGlyph(g);
  f.unitsPerEm = 16;
  Engine e(Build(f));
  for (bool italic : {false, true}) {
    TtScaler* s = e.Scaler(31, true, italic);
    s->RenderGlyph('A', 0, 0, 3, 0x42, nullptr);
    EXPECT_LT(s->Bitmap().left, 0) << italic;
    s->ReleaseGlyph();
  }
}

TEST(TtScalerTest, SpaceHasNoBitmapButAnAdvance) {
  fonttest::Glyph space;
  space.advance = 1300;
  Engine e(Build(OneGlyph(space)));
  TtScaler* s = e.Scaler(20);
  s->RenderGlyph('A', 0, 0, 3, 0x42, nullptr);
  EXPECT_EQ(s->Bitmap().width, 0);
  EXPECT_EQ(s->Bitmap().bits, nullptr);
  EXPECT_EQ(s->Advance().x >> 16, 12);
}

TEST(TtScalerTest, BoldMovesEdgesOutwardByTheOffset) {
  fonttest::Glyph g;
  g.contours = {Box(0, 0, 1000, 1000)};
  Engine e(Build(OneGlyph(g)));
  e.File()->SetEmbolden(1, 0x16000);
  int32_t aw, ah;
  TtOutline* o = e.File()->LoadGlyph(1, 0, &aw, &ah);
  // unitsPerEm 2048: d = 233 - 170 = 63.
  int xmin = 1 << 30, xmax = -(1 << 30), ymin = 1 << 30, ymax = -(1 << 30);
  for (int i = 0; i < o->nPoints; i++) {
    xmin = std::min<int>(xmin, o->pX[i]);
    xmax = std::max<int>(xmax, o->pX[i]);
    ymin = std::min<int>(ymin, o->pY[i]);
    ymax = std::max<int>(ymax, o->pY[i]);
  }
  // The corners meet through truncating fixed point (63 less a fraction);
  // the left pair shares the mean, the right pair's group is still open
  // when the scan ends and keeps its values.
  EXPECT_EQ(xmin, -62);
  EXPECT_EQ(xmax, 1063);
  EXPECT_EQ(ymin, 0);
  EXPECT_EQ(ymax, 1000);
  EXPECT_EQ(aw, 1024);  // advances are not widened
  e.File()->ReleaseOutline(o);
}

TEST(TtScalerTest, CompositesPlaceComponentsAndTakeMetrics) {
  Font f;
  f.glyphs.resize(5);
  f.glyphs[1].contours = {Box(0, 0, 512, 512)};
  f.glyphs[1].advance = 700;
  f.glyphs[2].contours = {Box(0, 0, 256, 256)};
  f.glyphs[2].advance = 300;
  // Glyph 1, then glyph 2 moved 1024 units right (xy values, word args).
  f.glyphs[3].components = {0x0001 | 0x0002 | 0x0020, 1, 0, 0, 0x0001 | 0x0002, 2, 1024, 0};
  f.glyphs[3].advance = 2000;
  // The same, the first with use-my-metrics.
  f.glyphs[4].components = {0x0001 | 0x0002 | 0x0020 | 0x0200, 1, 0, 0, 0x0001 | 0x0002, 2, 1024, 0};
  f.glyphs[4].advance = 2000;
  f.cmaps = {{3, 1, 4, {{'C', 3}, {'M', 4}}}};
  Engine e(Build(f));
  TtScaler* s = e.Scaler(20);
  s->RenderGlyph('C', 0, 0, 3, 0x42, nullptr);
  // 2000 units at 20 pixels per 2048: 19.53.
  EXPECT_EQ(s->Advance().x >> 16, 19);
  // Boxes at pixels 0-5 and 10-12.5: the bitmap spans both.
  EXPECT_GE(s->Bitmap().width, 12);
  EXPECT_LE(s->Bitmap().width, 14);
  s->RenderGlyph('M', 0, 0, 3, 0x42, nullptr);
  EXPECT_EQ(s->Advance().x >> 16, 6);  // 700 units: the first component's
  s->ReleaseGlyph();
}

TEST(TtScalerTest, SelfNestedCompositeStops) {
  Font f;
  f.glyphs.resize(3);
  f.glyphs[1].components = {0x0002, 1, 0};  // itself, for ever
  f.glyphs[2].components = {0x0002 | 0x0020, 2, 0, 0x0002, 1, 0};
  f.cmaps = {{3, 1, 4, {{'A', 1}, {'B', 2}}}};
  Engine e(Build(f));
  TtScaler* s = e.Scaler(20);
  s->RenderGlyph('A', 0, 0, 3, 0x42, nullptr);
  s->ReleaseGlyph();
  // From here on only the scratch blocks and the map copy stay.
  int32_t live = e.Memory()->LiveBlocks();
  for (uint16_t c : {'A', 'B'}) {
    // Stopped by the depth limit, not by running out of slots.
    ZelStatus status = -1;
    s->RenderGlyph(c, 0, 0, 3, 0x42, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s->Bitmap().bits, nullptr);
    s->ReleaseGlyph();
  }
  EXPECT_EQ(e.Memory()->LiveBlocks(), live);
}

// Our grey glyphs against FreeType's unhinted grey rendering of the same
// face: the same advance, nearly the same box and ink.
TEST(TtScalerTest, GlyphsLookLikeFreeTypes) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  std::vector<uint8_t> bytes = ToBytes(BuiltInFace("Verdana"));
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  ASSERT_EQ(FT_Set_Char_Size(face, 20 * 64, 20 * 64, 72, 72), 0);
  Engine e(bytes);
  TtScaler* s = e.Scaler(20);
  e.File()->SetPreference(3, 1);
  for (uint16_t code = '!'; code < 0x100; code++) {
    if (code >= 0x7F && code < 0xA1) continue;
    ASSERT_EQ(FT_Load_Char(face, code, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
    const FT_Bitmap& fb = face->glyph->bitmap;
    s->RenderGlyph(code, 0, 0, 3, 0x42, nullptr);
    const TtBitmap& b = s->Bitmap();
    EXPECT_EQ(s->Advance().x >> 16, face->glyph->linearHoriAdvance >> 16) << code;
    EXPECT_NEAR(b.width, static_cast<int>(fb.width), 2) << code;
    EXPECT_NEAR(b.height, static_cast<int>(fb.rows), 2) << code;
    EXPECT_NEAR(b.top >> 6, face->glyph->bitmap_top, 1) << code;
    double ours = 0, theirs = 0;
    for (int i = 0; i < b.width * b.height; i++) ours += b.bits[i] / 126.0;
    for (unsigned r = 0; r < fb.rows; r++)
      for (unsigned c = 0; c < fb.width; c++) theirs += fb.buffer[r * fb.pitch + c] / 255.0;
    EXPECT_NEAR(ours, theirs, 1.5 + theirs * 0.08) << code;
    s->ReleaseGlyph();
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace

// The engine's file side: memory context, character maps, tables, the glyf
// and compressed layouts, and damaged files. FreeType reads the same DejaVu
// subsets as the oracle for glyph indexes, advances and outline points.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <vector>

#include <gtest/gtest.h>

#include "graphics/tests/fontfixture.h"
#include "graphics/tests/ttfontbuilder.h"
#include "graphics/ttfontfixed.h"

using namespace fonttest;

namespace {

// Glyph 0 stays empty, glyph 1 is one box whose side bearing equals its left edge, and glyph 2 has
// two boxes. The tests below damage or trim this font, so a change to its three glyphs shifts
// their expected counts.
Font TwoBoxFont() {
  Font f;
  f.glyphs.resize(3);
  f.glyphs[1].contours = {Box(100, 0, 900, 1400)};
  f.glyphs[1].lsb = 100;
  f.glyphs[2].contours = {Box(0, 0, 500, 500), Box(600, 600, 1000, 1000)};
  f.cmaps = {{3, 1, 4, {{'A', 1}, {'B', 2}}}};
  return f;
}

TEST(TtFixedTest, ArithmeticTruncatesTowardZero) {
  // Values are 16.16 fixed point: 1.5 times 2 is 3 and 1.5 over 2 is 0.75. In the fourth row -1
  // times a half gives 0, where a plain arithmetic shift would round down to -1. In the last row
  // 32767 times 2 is 65534, whose 16.16 form 0xFFFE0000 reads as -0x20000 in 32 signed bits.
  struct { int32_t a, b, mul, div; } cases[] = {
      {0x18000, 0x20000, 0x30000, 0xC000},
      {-0x18000, 0x20000, -0x30000, -0xC000},
      {0x10000, 0x30000, 0x10000 * 3, 21845},
      {-1, 0x8000, 0, -2},
      {0x7FFF0000, 0x20000, -0x20000, 0x3FFF8000},  // the product wraps as on the board
  };
  for (auto& c : cases) {
    EXPECT_EQ(TtFixMul(c.a, c.b), c.mul) << c.a << " * " << c.b;
    EXPECT_EQ(TtFixDiv(c.a, c.b), c.div) << c.a << " / " << c.b;
  }
  // A 3-4-5 triangle may be off by two units of 1/65536, but a vector along one axis must come out
  // exact, and positive for a negative component.
  EXPECT_NEAR(TtLength(3 << 16, 4 << 16), 5 << 16, 2);
  EXPECT_EQ(TtLength(0, -7 << 16), 7 << 16);
}

TEST(TtFixedTest, ScaleModes) {
  // 22.5 pixels per em rounded to 23 over 2048 units: a shift by 5.
  TtScaleMode m = TtScaleMode::Make(23, 2048);
  EXPECT_EQ(m.kind, 0);
  EXPECT_EQ(m.a, 23);
  EXPECT_EQ(m.half, 16);
  EXPECT_EQ(m.shift, 5);
  // Results are in 1/64 pixel: (1024 * 23 + 16) >> 5 = 736, which is 11.5 pixels.
  EXPECT_EQ(m.Apply(1024), 736);
  // 1000 units is no power of two, so a shift cannot do the division and another kind is chosen:
  // 500 * 20 * 64 / 1000 = 640.
  TtScaleMode d = TtScaleMode::Make(20, 1000);
  EXPECT_EQ(d.kind, 1);
  EXPECT_EQ(d.Apply(500), 640);
  // The negative input must mirror the positive one, or shapes would differ on the two sides of
  // the origin.
  EXPECT_EQ(d.Apply(-500), -640);
  EXPECT_EQ(TtScaleMode::Make(1000, 3).kind, 2);
}

TEST(TtMemoryTest, FullSlotTableFailsInsteadOfLooping) {
  Engine e(Build(TwoBoxFont()));
  TtMemory* m = TtMemory::Create(e.Pool(), nullptr);
  std::vector<void*> blocks;
  // Starts at 0 so that the error checked after the loop must have been written by the failing
  // Alloc.
  ZelStatus status = 0;
  while (void* b = m->Alloc(8, &status)) blocks.push_back(b);
  EXPECT_EQ(blocks.size(), static_cast<size_t>(TtMemory::kSlots));
  EXPECT_EQ(status, kTtErrNoMemory);
  // One slot freed in the middle of a full table must be found again, and the successful Alloc
  // must also set the old error back to 0.
  m->Free(blocks[17]);
  void* again = m->Alloc(8, &status);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(status, 0);
  // The new block takes the freed one's place, so the loop below frees each live block exactly
  // once.
  blocks[17] = again;
  for (void* b : blocks) m->Free(b);
  EXPECT_EQ(m->LiveBlocks(), 0);
  // A scratch block is kept for the next glyph; a second user gets its own.
  void* s1 = m->GetScratch(100, kTtScratchBitmap);
  void* s2 = m->GetScratch(50, kTtScratchBitmap);
  EXPECT_NE(s1, s2);
  m->ReleaseScratch(s2, kTtScratchBitmap);
  m->ReleaseScratch(s1, kTtScratchBitmap);
  // 80 bytes fit the kept 100-byte block but not the 50-byte one, so s1 must come back.
  EXPECT_EQ(m->GetScratch(80, kTtScratchBitmap), s1);
  m->ReleaseScratch(s1, kTtScratchBitmap);
  TtMemory::Destroy(m);
}

TEST(TtFileTest, CharacterMapChoice) {
  Font f;
  f.glyphs.resize(4);
  f.cmaps = {{1, 0, 0, {{'A', 1}}}, {3, 1, 4, {{'A', 2}, {0x100, 3}}}};
  Engine e(Build(f));
  ASSERT_NE(e.File(), nullptr);
  // Any platform: the 8-bit subtable wins, and it has nothing above 255.
  EXPECT_EQ(e.File()->GlyphIndex('A'), 1);
  EXPECT_EQ(e.File()->GlyphIndex(0x100), 0);
  // The preference takes effect on a file that is already open and already used for lookups; the
  // same 'A' now gives glyph 2.
  e.File()->SetPreference(3, 1);
  EXPECT_EQ(e.File()->GlyphIndex('A'), 2);
  EXPECT_EQ(e.File()->GlyphIndex(0x100), 3);
  EXPECT_EQ(e.File()->GlyphIndex('Z'), 0);

  Font six;
  six.glyphs.resize(3);
  // Format 6 covers one dense range of codes. 0x42 is a hole inside it, while 0x40 and 0x44 lie
  // just outside each end; all three must give glyph 0.
  six.cmaps = {{3, 1, 6, {{0x41, 1}, {0x43, 2}}}};
  Engine e6(Build(six));
  struct { uint32_t code; int glyph; } cases[] = {{0x41, 1}, {0x42, 0}, {0x43, 2}, {0x40, 0}, {0x44, 0}};
  for (auto& c : cases) EXPECT_EQ(e6.File()->GlyphIndex(c.code), c.glyph) << c.code;
}

TEST(TtFileTest, TablesLimitTheGlyphCount) {
  Font f = TwoBoxFont();
  // maxp claims nine glyphs, but loca has three entries. A glyph's data runs from its own entry to
  // the next, so three entries describe only two glyphs.
  f.numGlyphs = 9;
  f.locaEntries = 3;
  Engine e(Build(f));
  ASSERT_NE(e.File(), nullptr);
  EXPECT_EQ(e.File()->GlyphCount(), 2u);
  int32_t aw, ah;
  // Index 2 is the first one past the reduced count. The load still returns an outline, empty and
  // with zero advance, which has to be released like any other.
  TtOutline* o = e.File()->LoadGlyph(2, 0, &aw, &ah);
  EXPECT_EQ(o->nContours, 0);
  EXPECT_EQ(aw, 0);
  e.File()->ReleaseOutline(o);

  Font none = TwoBoxFont();
  // Without maxp the open itself fails: there is no file object, and the reason is read from
  // Status.
  none.maxp = false;
  Engine refused(Build(none));
  EXPECT_EQ(refused.File(), nullptr);
  EXPECT_EQ(refused.Status(), kTtErrBadFile);
}

TEST(TtFileTest, SpaceHasOnlyMetricPoints) {
  Font f = TwoBoxFont();
  f.glyphs[0].advance = 569;
  Engine e(Build(f));
  int32_t aw, ah;
  TtOutline* o = e.File()->LoadGlyph(0, 0, &aw, &ah);
  EXPECT_EQ(o->nContours, 0);
  EXPECT_EQ(o->nPoints, 0);
  EXPECT_EQ(aw, 569);
  // The two metric points are stored after the outline's own points and are not counted in
  // nPoints. With no outline points they sit at indexes 0 and 1, and their distance is the
  // advance.
  EXPECT_EQ(o->pX[1] - o->pX[0], 569);
  e.File()->ReleaseOutline(o);
}

TEST(TtFileTest, CompressedLayoutDecodesItsForms) {
  // Two point forms: an on-curve (16, -16) in six bytes, an
  // off-curve (0, 1) in two.
  Font f;
  f.compressed = true;
  f.glyphs.resize(2);
  f.glyphs[1].raw = {0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0xFF, 0xF0, 0x08, 0x98};
  Engine e(Build(f));
  int32_t aw, ah;
  TtOutline* o = e.File()->LoadGlyph(1, 0, &aw, &ah);
  ASSERT_EQ(o->nPoints, 2);
  EXPECT_EQ(o->pX[0], 16);
  EXPECT_EQ(o->pY[0], -16);
  EXPECT_TRUE(o->pOnCurve[0]);
  // Points are stored as steps from the previous one: (16, -16) plus (0, 1) gives (16, -15).
  EXPECT_EQ(o->pX[1], 16);
  EXPECT_EQ(o->pY[1], -15);
  EXPECT_FALSE(o->pOnCurve[1]);
  // The box has to enclose the decoded points: both have x 16, and the higher y is -15.
  EXPECT_EQ(o->xMin, 16);
  EXPECT_EQ(o->yMax, -15);
  e.File()->ReleaseOutline(o);
}

TEST(TtFileTest, CompressedAndGlyfLayoutsAgree) {
  // Deltas that need every packed form, in every quadrant, on and off.
  std::vector<Point> pts;
  int x = 0, y = 0;
  int deltas[][2] = {{0, 0}, {5, 0}, {0, 7}, {-3, 0}, {0, -1000}, {40, 50}, {-51, 30}, {-20, -20}, {33, -44},
                     {300, 200}, {-700, 2}, {5, -600}, {4000, 3000}, {-3000, 100}, {-9000, -5000}, {32000, 1},
                     {-30000, -32000}};
  bool on = true;
  for (auto& d : deltas) {
    x += d[0];
    y += d[1];
    pts.push_back({x, y, on});
    // Points alternate between on and off the curve, so neighbouring steps never share the same
    // flag.
    on = !on;
  }
  Font g;
  g.glyphs.resize(2);
  g.glyphs[1].contours = {pts, Box(1, 2, 3, 4)};
  // Copied before the layout is switched, so both fonts hold the same glyphs and differ only in
  // how these are stored.
  Font c = g;
  c.compressed = true;
  Engine eg(Build(g)), ec(Build(c));
  int32_t aw, ah;
  TtOutline* og = eg.File()->LoadGlyph(1, 0, &aw, &ah);
  TtOutline* oc = ec.File()->LoadGlyph(1, 0, &aw, &ah);
  // Fatal on purpose of the loop below, which indexes both outlines by one count.
  ASSERT_EQ(og->nPoints, oc->nPoints);
  ASSERT_EQ(oc->nContours, 2);
  // pLast holds the index of a contour's last point, not a count: 17 points end at 16.
  EXPECT_EQ(oc->pLast[0], static_cast<int32_t>(pts.size()) - 1);
  for (int i = 0; i < og->nPoints; i++) {
    EXPECT_EQ(og->pX[i], oc->pX[i]) << i;
    EXPECT_EQ(og->pY[i], oc->pY[i]) << i;
    EXPECT_EQ(og->pOnCurve[i], oc->pOnCurve[i]) << i;
  }
  eg.File()->ReleaseOutline(og);
  ec.File()->ReleaseOutline(oc);
}

TEST(TtFileTest, FlagRepeatStopsAtTheLastPoint) {
  Font f;
  f.glyphs.resize(2);
  Bytes b;
  b.U16(1);
  // The four words of the glyph's bounding box.
  for (int i = 0; i < 4; i++) b.U16(0);
  b.U16(2);     // three points
  b.U16(0);     // no instructions
  // Bit 0 marks the point as on the curve and bit 3 says a repeat count follows. The short and
  // same-value bits are clear, so each delta below is a full 16-bit word.
  b.U8(0x09);   // on the curve, repeated ...
  b.U8(5);      // ... five more times: two fit
  for (int d : {10, 20, 30}) b.U16(d);  // x deltas
  for (int d : {1, 2, 3}) b.U16(d);     // y deltas
  f.glyphs[1].raw = b.v;
  Engine e(Build(f));
  int32_t aw, ah;
  TtOutline* o = e.File()->LoadGlyph(1, 0, &aw, &ah);
  ASSERT_EQ(o->nPoints, 3);
  // Running sums of the deltas: 10, 10 + 20, 30 + 30 and 1, 1 + 2, 3 + 3. A repeat that ran on
  // past the third point would misplace the data that follows the flags.
  std::vector<Point> want = {{10, 1}, {30, 3}, {60, 6}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(o->pX[i], want[i].x);
    EXPECT_EQ(o->pY[i], want[i].y);
  }
  e.File()->ReleaseOutline(o);
}

TEST(TtFileTest, DamagedGlyphsAreEmpty) {
  Font f = TwoBoxFont();
  f.glyphs.resize(6);
  // Fifty contour ends would need 100 bytes, but only twelve follow the count.
  Bytes many;  // fifty contours in a few bytes
  many.U16(50);
  for (int i = 0; i < 6; i++) many.U16(0);
  f.glyphs[3].raw = many.v;
  Bytes falling;  // contour ends that fall back
  falling.U16(2);
  for (int i = 0; i < 4; i++) falling.U16(0);
  falling.U16(5);
  falling.U16(2);
  falling.U16(0);
  f.glyphs[4].raw = falling.v;
  f.glyphs[5].raw = {0x00, 0x01};  // a header cut short
  Engine e(Build(f));
  int32_t aw0, ah0;
  // The scratch blocks stay from the first glyph on.
  e.File()->ReleaseOutline(e.File()->LoadGlyph(1, 0, &aw0, &ah0));
  int32_t live = e.Memory()->LiveBlocks();
  for (uint32_t g = 3; g <= 5; g++) {
    // Set to -1 so that the zero advance checked below must come from LoadGlyph.
    int32_t aw = -1, ah = -1;
    TtOutline* o = e.File()->LoadGlyph(g, 0, &aw, &ah);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->nContours, 0) << g;
    EXPECT_EQ(aw, 0) << g;
    e.File()->ReleaseOutline(o);
  }
  // Equal counts show that the failed loads gave back every block they took.
  EXPECT_EQ(e.Memory()->LiveBlocks(), live);
}

// Every cut of a real font either refuses to open or loads and renders
// every glyph without reading past the bytes it was given (the sanitizers
// see any read past the copy).
TEST(TtFileTest, TruncatedFilesNeverReadPastTheirEnd) {
  std::vector<uint8_t> whole = ToBytes(BuiltInFace("Verdana"));
  ASSERT_GT(whole.size(), 1000u);
  // The step is larger than a 97th of the file, so there are at most 97 cuts, the first of them an
  // empty file.
  for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 97 + 1) {
    Engine e(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    if (!e.File()) continue;
    TtScaler* s = e.Scaler(20);
    // Every seventh code from 0x20 to 0xF9, 32 in all for each cut that opens.
    for (uint32_t code = 0x20; code < 0x100; code += 7) {
      s->RenderGlyph(code, 0, 0, 3, 0x42, nullptr);
      s->ReleaseGlyph();
    }
  }
}

class FreeTypeOracle : public ::testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so no test runs with a null
  // library.
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
  void TearDown() override { FT_Done_FreeType(library); }
  FT_Library library = nullptr;
};

TEST_F(FreeTypeOracle, IndexesAdvancesAndOutlinesMatch) {
  for (const char* name : {"Verdana", "ArialBlack", "Monaco"}) {
    // FreeType reads a memory face in place without copying it, so these bytes must outlive the
    // face; FT_Done_Face runs before they go out of scope.
    std::vector<uint8_t> bytes = ToBytes(BuiltInFace(name));
    FT_Face face;
    ASSERT_EQ(FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
    Engine e(bytes);
    ASSERT_NE(e.File(), nullptr) << name;
    // FreeType picks a Unicode map by default, so the engine is told to prefer its Unicode
    // subtable; otherwise the indexes could differ.
    e.File()->SetPreference(3, 1);
    int simple = 0;
    for (uint32_t code = 0x20; code < 0x100; code++) {
      // Skips the control codes 0x7F to 0x9F, which leaves 191 codes per face.
      if (code >= 0x7F && code < 0xA0) continue;
      uint32_t gi = FT_Get_Char_Index(face, code);
      ASSERT_EQ(e.File()->GlyphIndex(code), gi) << name << " " << code;
      // These flags keep FreeType's points in font units and leave composites unresolved, the form
      // in which LoadGlyph returns them.
      ASSERT_EQ(FT_Load_Glyph(face, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_RECURSE), 0);
      int32_t aw, ah;
      TtOutline* o = e.File()->LoadGlyph(gi, 0, &aw, &ah);
      EXPECT_EQ(aw, face->glyph->metrics.horiAdvance) << name << " " << code;
      // A positive count is a simple glyph and is compared point by point, a negative one marks a
      // composite, and zero is an empty glyph with only its advance to check.
      if (o->nContours > 0) {
        simple++;
        FT_Outline& ol = face->glyph->outline;
        ASSERT_EQ(o->nPoints, ol.n_points) << code;
        ASSERT_EQ(o->nContours, ol.n_contours) << code;
        for (int k = 0; k < ol.n_contours; k++) EXPECT_EQ(o->pLast[k], ol.contours[k]);
        for (int i = 0; i < ol.n_points; i++) {
          EXPECT_EQ(o->pX[i], ol.points[i].x) << code << " point " << i;
          EXPECT_EQ(o->pY[i], ol.points[i].y) << code << " point " << i;
          // Bit 0 of a FreeType tag marks an on-curve point; the other bits do not matter here.
          EXPECT_EQ(o->pOnCurve[i] != 0, (ol.tags[i] & 1) != 0) << code << " point " << i;
        }
      } else if (o->nContours < 0) {
        EXPECT_EQ(face->glyph->format, FT_GLYPH_FORMAT_COMPOSITE) << code;
      }
      e.File()->ReleaseOutline(o);
    }
    // Keeps the test from passing without comparing outlines: more than 90 of the 191 codes must
    // have had contours.
    EXPECT_GT(simple, 90) << name;
    FT_Done_Face(face);
  }
}

}  // namespace

// Regions: exclusions and the visible rectangles, change tracking and what
// an update sends, fades, sub-regions, and the drawing operations.
#include "graphics/tests/osdfixture.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

using RegionTest = OsdFixture;

// The region hands out a pointer to its own list. Copying it lets a test keep the result while the
// exclusions change.
std::vector<Rect> Visible(OsdRegion* r) {
  const Rect* rects = nullptr;
  int32_t n = 0;
  r->GetVisibleRects(&rects, &n);
  return std::vector<Rect>(rects, rects + n);
}

TEST_F(RegionTest, ExclusionsLeaveVisibleRectangles) {
  ref<OsdRegion> r = MemoryRegion(40, 30, 2);
  Rect hole(10, 10, 20, 20);
  r->SetExclusionRects(&hole, 1);
  // The hole splits the region into four pieces of 400, 100, 400 and 200 pixels, together the 1200
  // of the region less the 100 of the hole. The comparison fixes their order too.
  EXPECT_EQ((std::vector<Rect>{{0, 0, 40, 10}, {0, 10, 10, 20}, {20, 10, 40, 30}, {0, 20, 20, 30}}),
            Visible(r));

  testing::internal::CaptureStderr();
  Rect outside(30, 0, 50, 10);
  r->SetExclusionRects(&outside, 1);
  // The warning prints left, top, width and height, so the rectangle from 30 to 50 appears as
  // width 20.
  EXPECT_EQ("OsdRegion WARNING: exclusion rect [30 0 20 10] out of bounds [ 0 0 40 30 ].  Clipping...\n",
            testing::internal::GetCapturedStderr());
  const Rect* kept = nullptr;
  int32_t n = 0;
  r->GetExclusionRects(&kept, &n);
  ASSERT_EQ(1, n);
  EXPECT_EQ(Rect(30, 0, 40, 10), kept[0]);

  Rect all(0, 0, 40, 30);
  r->SetExclusionRects(&all, 1);
  EXPECT_TRUE(Visible(r).empty());
  r->FillClip(5);
  uint8_t row[40] = {};
  r->Blit(row, 40, 2, Rect(0, 0, 40, 1), false, false, 0);
  // The exclusion is lifted before reading, because a pixel inside one reads as 0 and would hide a
  // stray write.
  r->SetExclusionRects(nullptr, 0);
  EXPECT_EQ(0u, r->GetPixel(3, 3));
  EXPECT_EQ((std::vector<Rect>{{0, 0, 40, 30}}), Visible(r));
}

// Whatever the exclusions, the visible rectangles are disjoint and cover
// exactly the pixels outside every exclusion.
TEST_F(RegionTest, VisibleRectanglesTileTheRestExactly) {
  // A fixed seed makes every run try the same rectangles.
  std::mt19937 random(7);
  ref<OsdRegion> r = MemoryRegion(24, 20, 2);
  for (int trial = 0; trial < 200; trial++) {
    Rect holes[4];
    int32_t count = static_cast<int32_t>(random() % 5);
    for (int32_t i = 0; i < count; i++) {
      int32_t x = static_cast<int32_t>(random() % 24), y = static_cast<int32_t>(random() % 20);
      // Sizes from 0 to 11 at any start give empty rectangles, overlapping ones and ones that
      // reach past the edge, up to 34 in a region 24 wide.
      holes[i] = Rect(x, y, x + static_cast<int32_t>(random() % 12), y + static_cast<int32_t>(random() % 12));
    }
    // Clipping warnings are expected here and are captured just to keep them out of the output.
    testing::internal::CaptureStderr();
    r->SetExclusionRects(holes, count);
    testing::internal::GetCapturedStderr();
    const Rect* kept = nullptr;
    int32_t n = 0;
    // The check uses the exclusions as the region kept them, after clipping.
    r->GetExclusionRects(&kept, &n);
    for (int32_t y = 0; y < 20; y++) {
      for (int32_t x = 0; x < 24; x++) {
        bool excluded = false;
        for (int32_t i = 0; i < n; i++) excluded |= kept[i].ContainsPoint(x, y);
        int32_t covering = 0;
        for (const Rect& v : Visible(r)) covering += v.ContainsPoint(x, y);
        // Exactly one covering rectangle is required. A count of 0 would be a gap, and 2 an
        // overlap that gets drawn twice.
        ASSERT_EQ(excluded ? 0 : 1, covering) << "trial " << trial << " at " << x << "," << y;
      }
    }
  }
}

TEST_F(RegionTest, FillsAndPixelsStayInsideAndOutOfExclusions) {
  ref<OsdRegion> r = MemoryRegion(40, 30, 2);
  // Dirty marks are cleared first, so the area read next comes from this fill alone.
  r->ClearDirty();
  r->FillRect(Rect(30, 20, 60, 50), 4);
  EXPECT_EQ(Rect(30, 20, 40, 30), r->GetDirtyRect());
  EXPECT_EQ(4u, r->GetPixel(39, 29));
  EXPECT_EQ(0u, r->GetPixel(29, 29));

  Rect hole(10, 10, 20, 20);
  r->SetExclusionRects(&hole, 1);
  r->FillClip(6);
  r->SetExclusionRects(nullptr, 0);
  EXPECT_EQ(0u, r->GetPixel(15, 15));
  EXPECT_EQ(6u, r->GetPixel(9, 15));
  r->SetExclusionRects(&hole, 1);
  // Writing through the pixmap goes past the region's exclusions and plants a value that the
  // region itself must not show.
  r->GetPixmap()->SetPixel(15, 15, 9);
  EXPECT_EQ(0u, r->GetPixel(15, 15));  // inside an exclusion reads 0
  r->SetPixel(12, 12, 3);
  EXPECT_EQ(9u, r->GetPixmap()->GetPixel(15, 15));
  // The region's own SetPixel inside the exclusion was dropped.
  EXPECT_EQ(0u, r->GetPixmap()->GetPixel(12, 12));

  // The clip is given as position and size, so x runs from 0 to 4 and the write at 6 leaves the
  // earlier fill value.
  r->SetClipRect(0, 0, 5, 5);
  r->SetPixel(6, 1, 2);
  EXPECT_EQ(6u, r->GetPixmap()->GetPixel(6, 1));
}

// The pixels a line drew, as "x,y" of every pixel with the value.
std::vector<std::pair<int, int>> Pixels(OsdRegion* r, uint32_t value) {
  // Reading from the pixmap shows what was really stored, even under an exclusion. Pixels come row
  // by row, so two lists can be compared directly.
  std::vector<std::pair<int, int>> out;
  for (int32_t y = 0; y < r->GetHeight(); y++)
    for (int32_t x = 0; x < r->GetWidth(); x++)
      if (r->GetPixmap()->GetPixel(x, y) == value) out.emplace_back(x, y);
  return out;
}

TEST_F(RegionTest, LinesClipThickenAndBreakAroundExclusions) {
  ref<OsdRegion> a = MemoryRegion(60, 30, 2), b = MemoryRegion(60, 30, 2);
  a->DrawLine(50, 10, 10, 10, 1);
  b->DrawLine(10, 10, 50, 10, 1);
  EXPECT_EQ(Pixels(a, 1), Pixels(b, 1));
  // Both end points are drawn: 10 to 50 makes 41 pixels.
  EXPECT_EQ(41u, Pixels(a, 1).size());

  ref<OsdRegion> thick = MemoryRegion(20, 10, 2);
  thick->SetLineWidth(3);
  thick->DrawLine(0, 0, 10, 2, 1);
  // A flat line is thickened downwards from its own row, not centred on it: width 3 fills rows 0
  // to 2 in the first column.
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(1u, thick->GetPixmap()->GetPixel(0, i)) << i;
  EXPECT_EQ(0u, thick->GetPixmap()->GetPixel(0, 3));
  EXPECT_EQ(33u, Pixels(thick, 1).size());  // three copies of 11 pixels

  ref<OsdRegion> holed = MemoryRegion(40, 30, 2);
  Rect hole(10, 10, 20, 20);
  holed->SetExclusionRects(&hole, 1);
  holed->DrawLine(0, 15, 30, 15, 1);
  for (int32_t x = 0; x <= 30; x++)
    EXPECT_EQ(x < 10 || x >= 20 ? 1u : 0u, holed->GetPixmap()->GetPixel(x, 15)) << x;
  // From inside the exclusion: drawn only from where it leaves.
  holed->DrawLine(15, 12, 35, 12, 2);
  for (int32_t x = 0; x <= 36; x++)
    EXPECT_EQ(x >= 20 && x <= 35 ? 2u : 0u, holed->GetPixmap()->GetPixel(x, 12)) << x;
  // Clipped to the region: no pixel outside it is touched.
  holed->DrawLine(-10, 2, 100, 2, 3);
  // Only x from 0 to 39 exists, and row 2 passes above the hole, so the whole width is drawn.
  EXPECT_EQ(40u, Pixels(holed, 3).size());
}

TEST_F(RegionTest, BlitsKeepTheSourceAlignedAcrossPieces) {
  ref<OsdRegion> r = MemoryRegion(40, 30, 2);
  Rect hole(10, 10, 20, 20);
  r->SetExclusionRects(&hole, 1);
  std::vector<uint8_t> image(30 * 30);
  // Values run from 1 to 200 and never 0, so an undrawn pixel stands out from any image pixel.
  for (int32_t y = 0; y < 30; y++)
    for (int32_t x = 0; x < 30; x++) image[y * 30 + x] = static_cast<uint8_t>(1 + (y * 7 + x) % 200);
  r->ClearDirty();
  r->Blit(image.data(), 30, 2, Rect(5, 5, 35, 35), false, false, 0);
  r->SetExclusionRects(nullptr, 0);
  for (int32_t y = 5; y < 30; y++)
    for (int32_t x = 5; x < 35; x++) {
      // Each visible piece must take its pixels from its own place in the image. Screen pixel (25,
      // 12) comes from column 20 of row 7 whichever piece it falls in.
      uint32_t want = hole.ContainsPoint(x, y) ? 0u : image[(y - 5) * 30 + (x - 5)];
      ASSERT_EQ(want, r->GetPixel(x, y)) << x << "," << y;
    }
  // The dirty area is the blit cut to the region, 35 reduced to 30 at the bottom, as one rectangle
  // with the hole inside it.
  EXPECT_EQ(Rect(5, 5, 35, 30), r->GetDirtyRect());
  // Wholly inside an exclusion: nothing at all.
  r->SetExclusionRects(&hole, 1);
  r->ClearDirty();
  r->Blit(image.data(), 30, 2, Rect(12, 12, 18, 18), false, false, 0);
  EXPECT_FALSE(r->IsDirty());
}

TEST_F(RegionTest, UpdatesSendOnlyWhatChanged) {
  Device();
  ref<OsdRegion> r = ScreenRegion(Rect(0, 0, 64, 16));
  // The first update places the block and sends everything, which leaves the region clean for the
  // checks below.
  r->UpdateAll();
  EXPECT_FALSE(r->IsDirty());
  KeluOsdClearTrace();
  r->UpdateAll();  // clean: header and palette only
  EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 8}, {8, 512}}), Writes(State()));

  ref<OsdRegion> sub;
  Device()->CreateSubRegion(&sub, r, Rect(8, 4, 24, 12));
  // Making a sub-region turns off the parent's own change tracking, since drawing now also reaches
  // its pixels from elsewhere.
  EXPECT_FALSE(r->GetTrackDirty());
  KeluOsdClearTrace();
  sub->UpdateAll();  // clean sub-region: nothing
  // Unlike a clean parent, which still sends header and palette, a clean sub-region writes
  // nothing.
  EXPECT_TRUE(Writes(State()).empty());
  sub->FillClip(3);
  EXPECT_EQ(3u, r->GetPixel(8, 4));  // drawn into the parent's pixels
  EXPECT_EQ(0u, r->GetPixel(7, 4));
  KeluOsdClearTrace();
  sub->UpdateAll();
  auto writes = Writes(State());
  ASSERT_EQ(3u, writes.size());
  // Although the sub-region is 16 pixels wide, whole parent rows of 64 bytes are sent: 8 rows
  // starting 4 × 64 bytes into the pixels.
  EXPECT_EQ(std::make_pair(8u + 512 + 4 * 64, 8u * 64), writes[2]);  // rows 4-11 of the parent

  r->Hide();
  // Hiding gives up the block's place in OSD memory, so everything counts as changed and must be
  // sent again.
  EXPECT_TRUE(r->IsDirty());
  EXPECT_EQ(r->GetBounds(), r->GetDirtyRect());
  KeluOsdClearTrace();
  r->UpdateAll();  // everything again
  writes = Writes(State());
  ASSERT_EQ(3u, writes.size());
  EXPECT_EQ(std::make_pair(8u + 512, 64u * 16), writes[2]);
  r->Hide();
}

TEST_F(RegionTest, FadeStepsTheGlobalAlpha) {
  Device();
  ref<OsdRegion> r = ScreenRegion(Rect(0, 0, 16, 4));
  r->SetColor(1, OsdColor(255, 255, 255, 255));
  r->UpdateAll();
  KeluOsdClearTrace();
  r->Fade(0, 4, 20);
  KeluOsdState s = State();
  std::vector<int64_t> headers;
  for (const KeluOsdTraceEntry& e : s.trace)
    if (e.request == kOsdIoWrite && e.offset == 0) headers.push_back(e.timeNs);
  ASSERT_EQ(4u, headers.size());
  // The gap of 20 milliseconds is checked in nanoseconds as a lower bound only.
  for (size_t i = 1; i < headers.size(); i++) EXPECT_GE(headers[i] - headers[i - 1], 20000000);
  EXPECT_EQ(255, r->GetColorMap()->GetGlobalAlpha());
  // Entry 1 lies after the 8-byte header and the 2 bytes of entry 0.
  EXPECT_EQ(0xFE, s.memory[8 + 2]);
  EXPECT_EQ(0x20, s.memory[8 + 3]);  // opaque at the end

  r->Fade(1, 3, 0);
  EXPECT_EQ(0, r->GetColorMap()->GetGlobalAlpha());
  s = State();
  // Joining both bytes with OR proves in one comparison that each is 0, the entry for a fully
  // transparent colour.
  EXPECT_EQ(0, s.memory[8 + 2] | s.memory[8 + 3]);  // faded out: transparent
  EXPECT_TRUE(r->SupportsFade(1));
  EXPECT_FALSE(r->SupportsFade(2));
  KeluOsdClearTrace();
  r->Fade(2, 4, 20);  // any other direction: one update
  int32_t headerWrites = 0;
  for (auto& w : Writes(State())) headerWrites += w.first == 0;
  EXPECT_EQ(1, headerWrites);
  r->Hide();
}

TEST_F(RegionTest, SubRegionKeepsItsPixelsWhenTheParentReleasesItsOwn) {
  ref<OsdRegion> parent = MemoryRegion(32, 32, 2);
  ref<OsdRegion> sub;
  Device()->CreateSubRegion(&sub, parent, Rect(8, 8, 16, 16));
  // The sub-region draws into the same pixmap as its parent and holds on to it, so the parent
  // letting go must not free the pixels under it.
  parent->ReleasePixmap();
  parent->AboutToDraw();  // a fresh pixmap, cleared
  sub->FillClip(7);
  // Pixel (10, 10) lies inside the sub-region's area. It stays 0 because the fill went to the old
  // pixmap and not to the parent's fresh one.
  EXPECT_EQ(0u, parent->GetPixel(10, 10));
}

// A memory region asked for when the pool may not have its pixels: none,
// where drawing into it would be an assertion; one that fits is cleared.
TEST_F(RegionTest, AMemoryRegionsPixelsOnlyWhenThePoolHasTheRoom) {
  ref<OsdRegion> huge;
  // One byte per pixel makes 256 million bytes, far above the pool's 15 MB, and the reference
  // stays null.
  Device()->CreateMemoryRegionIfRoom(&huge, manager, 16000, 16000, 2);
  EXPECT_FALSE(huge);
  ref<OsdRegion> fits;
  Device()->CreateMemoryRegionIfRoom(&fits, manager, 64, 16, 2);
  ASSERT_TRUE(fits && fits->GetPixmap());
  EXPECT_TRUE(fits->AllocatePixmapIfRoom()) << "already made";
  EXPECT_EQ(0u, fits->GetPixel(63, 15));
  fits->FillClip(3);
  EXPECT_EQ(3u, fits->GetPixel(63, 15));
}

TEST_F(RegionTest, GlyphsDrawThroughTheRamp) {
  const uint8_t coverage[2 * 4] = {0, 1, 2, 3, 4, 7, 0, 4};  // 7 is beyond the ramp
  OsdColor white(255, 255, 255, 255), black(0, 0, 0, 255);
  struct Case {
    int32_t first;
    // Coverage 0 leaves the background 9, and 1 to 4 choose the ramp entries from the first on. In
    // the second row entry 9 is also the background value, so full coverage cannot be told from it
    // there.
    uint8_t want[8];
  } cases[] = {
      {1, {9, 1, 2, 3, 4, 4, 9, 4}},
      {6, {9, 6, 7, 8, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    ref<OsdRegion> r = MemoryRegion(8, 4, 2);
    r->FillClip(9);
    r->CreateColorRamp(0, c.first);
    r->SetColorRamp(0, white, black);
    r->DrawGlyphBitmap(Rect(2, 1, 6, 3), coverage, 4);
    for (int32_t i = 0; i < 8; i++)
      EXPECT_EQ(c.want[i], r->GetPixel(2 + i % 4, 1 + i / 4)) << "first " << c.first << " pixel " << i;
  }

  ref<OsdRegion> direct = MemoryRegion(4, 2, 5);
  direct->FillClip(0xFF0000FF);
  // No ramp was created for this region, so setting the colours also makes it.
  direct->SetColorRamp(0, white, black);
  direct->DrawGlyphBitmap(Rect(0, 0, 4, 2), coverage, 4);
  EXPECT_EQ(0xFF0000FFu, direct->GetPixel(0, 0));  // coverage 0 keeps the pixel
  // Coverage 1 gives a quarter of white over the ramp's black, not over the blue pixel underneath.
  EXPECT_EQ(0xFF404040u, direct->GetPixel(1, 0));
  EXPECT_EQ(white.value, direct->GetPixel(1, 1));    // 7 counts as 4

  ref<OsdRegion> noRamp = MemoryRegion(4, 2, 2);
  noRamp->SetUseRamp(0);
  // Without a ramp covered pixels take the text value, of which an 8-bit region stores the low
  // byte: 0x105 becomes 5.
  noRamp->SetTextValue(0x105);
  noRamp->DrawGlyphBitmap(Rect(0, 0, 4, 2), coverage, 4);
  EXPECT_EQ(0u, noRamp->GetPixel(0, 0));
  EXPECT_EQ(5u, noRamp->GetPixel(1, 0));

  // 4-bit regions have no operation from 8-bit buffers: no pixel, but dirty.
  ref<OsdRegion> nibbles = MemoryRegion(4, 2, 1);
  nibbles->SetColorRamp(0, white, black);
  // Cleared first, so the dirty mark at the end can come only from the glyph call that changed no
  // pixel.
  nibbles->ClearDirty();
  nibbles->DrawGlyphBitmap(Rect(0, 0, 4, 2), coverage, 4);
  EXPECT_EQ(0u, nibbles->GetPixel(2, 0));
  EXPECT_TRUE(nibbles->IsDirty());
}

TEST_F(RegionTest, SpansCopiesAndColours) {
  ref<OsdRegion> r = MemoryRegion(10, 4, 2);
  const uint8_t span[6] = {1, 0, 2, 0, 3, 4};
  r->SetClipRect(2, 0, 8, 4);
  // The clip runs from x 2 to 7, so the first two source bytes are skipped along with their
  // pixels. Byte 3 equals the key 0 and is left out, and byte 5 lands at x 5.
  r->DrawSpan(span, 0, 1, 6, true, 0);  // clipped left: starts at source byte 2
  EXPECT_EQ(0u, r->GetPixmap()->GetPixel(0, 1));
  EXPECT_EQ(2u, r->GetPixel(2, 1));
  EXPECT_EQ(0u, r->GetPixel(3, 1));
  EXPECT_EQ(4u, r->GetPixel(5, 1));
  r->ResetClipRect();
  r->DrawSpan(span, 0, 9, 6, false, 0);  // below the region: nothing

  ref<OsdRegion> to = MemoryRegion(10, 4, 2);
  // Four pixels from (2, 1) go to (0, 0), so the source's x 5 arrives at x 3.
  r->CopyTo(to, 0, 0, 2, 1, 4, 1, false, false, 0);
  EXPECT_EQ(2u, to->GetPixel(0, 0));
  EXPECT_EQ(4u, to->GetPixel(3, 0));

  EXPECT_TRUE(r->SetColor(5, OsdColor(10, 20, 30, 255)));
  // A palette region answers with the nearest entry in use, here off by 1 in red, and an unused
  // entry reads as colour 0. A direct format computes the value and needs no entry.
  EXPECT_EQ(5u, r->ColorToIndex(OsdColor(11, 20, 30, 255)));
  EXPECT_EQ(0u, r->GetColor(6).value);
  ref<OsdRegion> d = MemoryRegion(2, 2, 4);
  EXPECT_EQ(0x1357u, d->ColorToIndex(OsdColor(0x10, 0x30, 0x50, 0x70)));
}

// The block calls draw what their one-row calls draw, and change the same
// area: rows of spans, clipped on every side, keyed or not; row fills,
// clipped, around an exclusion, skipping clear rows or not.
TEST_F(RegionTest, BlockCallsDrawWhatTheirRowsDraw) {
  struct Case {
    int32_t x, y;
    bool keyed;
    Rect clip;
  } cases[] = {{1, 1, false, Rect(0, 0, 12, 8)}, {-2, -1, true, Rect(0, 0, 12, 8)}, {6, 5, true, Rect(2, 1, 9, 7)},
               {3, 9, false, Rect(0, 0, 12, 8)}};
  uint8_t source[5 * 7];
  // Zeros at every fourth byte shift from row to row, as rows are 7 long, so keyed pixels fall in
  // different columns.
  for (int32_t i = 0; i < 35; i++) source[i] = static_cast<uint8_t>(i % 4 == 0 ? 0 : i);
  const uint32_t values[5] = {3, 0, 0, 7, 9};
  const Rect hole(5, 2, 7, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.keyed ? " keyed" : ""));
    ref<OsdRegion> block = MemoryRegion(12, 8, 2), rows = MemoryRegion(12, 8, 2);
    for (OsdRegion* r : {block.get(), rows.get()}) {
      // A background of 1 makes a written 0 visible, which a cleared region could not show.
      r->FillRect(Rect(0, 0, 12, 8), 1);
      r->SetClipRect(c.clip.left, c.clip.top, c.clip.Width(), c.clip.Height());
      r->ClearDirty();
    }
    block->DrawSpans(source, 7, c.x, c.y, 7, 5, c.keyed, 0);
    // The row-by-row version is the reference: each call takes the next 7 source bytes and draws
    // one line further down.
    for (int32_t i = 0; i < 5; i++) rows->DrawSpan(source + 7 * i, c.x, c.y + i, 7, c.keyed, 0);
    EXPECT_EQ(Pixels(block.get(), 1), Pixels(rows.get(), 1));
    EXPECT_EQ(block->GetDirtyRect(), rows->GetDirtyRect());
    for (bool skipZero : {false, true}) {
      for (OsdRegion* r : {block.get(), rows.get()}) {
        r->SetExclusionRects(&hole, 1);
        // Clearing after the exclusion is set leaves the dirty area to the fills alone.
        r->ClearDirty();
      }
      block->FillRows(c.x, c.x + 6, c.y, values, 5, skipZero);
      // The reference leaves out rows with value 0 when asked to. With these values rows 1 and 2
      // then keep what the spans drew.
      for (int32_t i = 0; i < 5; i++)
        if (!(skipZero && values[i] == 0)) rows->FillRect(Rect(c.x, c.y + i, c.x + 6, c.y + i + 1), values[i]);
      // Value 0 is compared as well, so a clear row filled by mistake, or one left out, shows up.
      for (uint32_t v : {0u, 3u, 7u, 9u}) EXPECT_EQ(Pixels(block.get(), v), Pixels(rows.get(), v)) << v;
      EXPECT_EQ(block->GetDirtyRect(), rows->GetDirtyRect()) << skipZero;
    }
  }
}

}  // namespace

// Pixel formats, fills, conversions between formats, back buffers, and the
// rows a CS22 pixmap writes.
#include "graphics/tests/osdfixture.h"

#include <cstring>

namespace {

using PixmapTest = OsdFixture;

ref<OsdPixmap> Generic(ZelMempool* pool, int32_t format, int32_t width, int32_t height) {
  // The pixmap gets its format from the colour map, so direct formats need a map too.
  ref<OsdColorMap> map(new (pool) OsdColorMap(format));
  return ref<OsdPixmap>(new (pool) OsdPixmapGeneric(Rect(0, 0, width, height), map));
}

TEST_F(PixmapTest, SubBytePixelLayouts) {
  ref<OsdPixmap> p = Generic(pool, 0, 16, 1);
  const uint32_t values[] = {1, 2, 3, 0};
  for (int32_t x = 0; x < 4; x++) p->SetPixel(x, 0, values[x]);
  // Pixels are not in simple bit order within a byte. Pixel 0 is in bits 0-1, pixel 1 in bits 6-7,
  // pixel 2 in bits 4-5 and pixel 3 in bits 2-3, so 1, 2, 3, 0 gives 10 11 00 01, or 0xB1.
  EXPECT_EQ(0xB1, p->GetPixels()[0]);
  for (int32_t x = 0; x < 4; x++) EXPECT_EQ(values[x], p->GetPixel(x, 0));

  ref<OsdPixmap> q = Generic(pool, 1, 4, 1);
  q->SetPixel(0, 0, 0x5);
  q->SetPixel(1, 0, 0xA);
  // With 4 bits the even pixel is the low half of the byte.
  EXPECT_EQ(0xA5, q->GetPixels()[0]);

  ref<OsdPixmap> w = Generic(pool, 5, 2, 1);
  w->SetPixel(1, 0, 0x11223344);
  EXPECT_EQ(0, memcmp(w->GetPixels() + 4, "\x11\x22\x33\x44", 4));  // big-endian
}

TEST_F(PixmapTest, TwoBitFillsChangeExactlyTheirPixels) {
  ref<OsdPixmap> p = Generic(pool, 0, 32, 1);
  p->FillSpan(0, 1, 1, 3);
  EXPECT_EQ(0xC0, p->GetPixels()[0]);  // pixel 1 is bits 6-7
  memset(p->GetPixels(), 0, 8);
  p->FillSpan(0, 3, 10, 3);
  // Ten pixels from 3 to 12: pixel 3 alone in bits 2-3 of the first byte, two whole bytes, then
  // pixel 12 alone in bits 0-1 of the fourth.
  const uint8_t want[] = {0x0C, 0xFF, 0xFF, 0x03, 0x00};
  EXPECT_EQ(0, memcmp(want, p->GetPixels(), sizeof want));
  for (int32_t x = 0; x < 32; x++) EXPECT_EQ(x >= 3 && x < 13 ? 3u : 0u, p->GetPixel(x, 0)) << x;

  ref<OsdPixmap> q = Generic(pool, 1, 16, 1);
  // The span starts in the high half of one byte and ends in the low half of another, so both
  // partial ends are tried.
  q->FillSpan(0, 1, 6, 0x7);
  for (int32_t x = 0; x < 16; x++) EXPECT_EQ(x >= 1 && x < 7 ? 7u : 0u, q->GetPixel(x, 0)) << x;
}

TEST_F(PixmapTest, BlitsConvertBlendAndKey) {
  // Each case is one row of raw bytes: the source, the target before and the target after.
  // Widening 4 bits to 8 repeats the digit (8 becomes 0x88), and narrowing drops the low digit
  // (0x12 becomes 1). In the 4-bit keyed case 0x43 over 0x11 gives 0x41, as the low pixel equals
  // the key 3 and stays.
  struct Case {
    int32_t from, to;
    bool blend, keyed;
    uint32_t key;
    std::vector<uint8_t> source, before, after;
  } cases[] = {
      {4, 5, false, false, 0, {0x8F, 0x00}, {0, 0, 0, 0}, {0x88, 0xFF, 0x00, 0x00}},
      {5, 4, false, false, 0, {0x12, 0x34, 0x56, 0x78}, {0, 0}, {0x13, 0x57}},
      {5, 5, true, false, 0, {0xFF, 0x10, 0x20, 0x30}, {0x80, 0xFF, 0xFF, 0xFF}, {0xFF, 0x10, 0x20, 0x30}},
      {5, 5, true, false, 0, {0x80, 0xFF, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0xFF}, {0xFF, 0x80, 0x00, 0x7F}},
      {5, 5, false, true, 0x01020304, {1, 2, 3, 4, 9, 9, 9, 9}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 9, 9, 9, 9}},
      // Into a palette, blending becomes keying on index 0.
      {2, 2, true, false, 0, {0, 5}, {9, 9}, {9, 5}},
      {1, 1, false, true, 3, {0x43}, {0x11}, {0x41}},
      // Pairs without an operation draw nothing.
      {2, 5, false, false, 0, {7, 7, 7, 7}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {3, 4, false, false, 0, {7, 7}, {1, 2}, {1, 2}},
  };
  for (const Case& c : cases) {
    // The last choice, 4 bits, is right for format 1 only; a case drawing into format 0 would need
    // 2 here.
    int32_t bits = c.to == 5 ? 32 : c.to >= 3 ? 16 : c.to == 2 ? 8 : 4;
    int32_t width = static_cast<int32_t>(c.before.size() * 8) / bits;
    ref<OsdPixmap> p = Generic(pool, c.to, width, 1);
    memcpy(p->GetPixels(), c.before.data(), c.before.size());
    p->Blit(c.source.data(), static_cast<int32_t>(c.source.size()), c.from, Rect(0, 0, width, 1),
            c.blend, c.keyed, c.key);
    EXPECT_EQ(c.after, std::vector<uint8_t>(p->GetPixels(), p->GetPixels() + c.after.size()))
        << c.from << " -> " << c.to << (c.blend ? " blend" : "") << (c.keyed ? " key" : "");
  }
}

TEST_F(PixmapTest, RowCopiesOfUnalignedTwoBitRows) {
  // Same place in the byte (whole bytes copied) and different places.
  for (int32_t left : {1, 2}) {
    ref<OsdPixmap> p = Generic(pool, 0, 32, 1);
    uint8_t source[4];
    ref<OsdPixmap> s = Generic(pool, 0, 16, 1);
    // Values run from 1 to 3 and never 0, so an untouched pixel cannot pass for a copied one.
    for (int32_t x = 0; x < 16; x++) s->SetPixel(x, 0, static_cast<uint32_t>(x % 3 + 1));
    memcpy(source, s->GetPixels(), 4);
    p->Blit(source, 4, 0, Rect(left, 0, left + 13, 1), false, false, 0);
    for (int32_t x = 0; x < 32; x++) {
      // The copy is 13 pixels wide and ends inside a byte, whose other pixels must stay 0.
      uint32_t want = x >= left && x < left + 13 ? static_cast<uint32_t>((x - left) % 3 + 1) : 0u;
      EXPECT_EQ(want, p->GetPixel(x, 0)) << "left " << left << " x " << x;
    }
  }
}

TEST_F(PixmapTest, LinesBackBuffersAndCopies) {
  ref<OsdPixmap> p = Generic(pool, 2, 12, 12);
  p->DrawLine(0, 0, 10, 4, 1);
  int32_t drawn = 0;
  for (int32_t y = 0; y < 12; y++)
    for (int32_t x = 0; x < 12; x++) drawn += p->GetPixel(x, y) == 1;
  EXPECT_EQ(11, drawn);  // one pixel per column
  EXPECT_EQ(1u, p->GetPixel(0, 0));
  EXPECT_EQ(1u, p->GetPixel(10, 4));

  p->SaveBackBuffer();
  p->FillRect(0, 0, 12, 12, 9);
  p->RestoreBackBuffer();
  EXPECT_EQ(1u, p->GetPixel(10, 4));
  EXPECT_EQ(0u, p->GetPixel(11, 11));

  ref<OsdPixmap> copy = Generic(pool, 2, 12, 12);
  // This colour must be gone after the copy, which shows that the palette is replaced and not
  // merged.
  copy->GetColorMap()->SetColor(3, OsdColor(1, 2, 3, 255));
  p->GetColorMap()->SetColor(5, OsdColor(4, 5, 6, 255));
  copy->CopyFrom(p);
  EXPECT_EQ(1u, copy->GetPixel(10, 4));
  OsdColor c;
  EXPECT_TRUE(copy->GetColorMap()->GetColor(5, &c));
  EXPECT_FALSE(copy->GetColorMap()->GetColor(3, &c));
  EXPECT_NE(p->GetColorMap().get(), copy->GetColorMap().get());  // a clone
}

TEST_F(PixmapTest, CS22StridesAndTheRowsOfAPiece) {
  struct Case {
    int32_t format, stride;
  } cases[] = {{2, 100}, {1, 52}, {0, 28}};
  for (const Case& c : cases) {
    ref<OsdColorMap> map(new (pool) OsdColorMapCS22(c.format));
    ref<OsdPixmapCS22> p(new (pool) OsdPixmapCS22(Rect(0, 0, 100, 5), map, 1, 0));
    // Rows are rounded up to 4 bytes: 100 pixels take 50 bytes at 4 bits and 25 at 2 bits, giving
    // 52 and 28. The whole buffer is rounded up to 8, so 500 becomes 504.
    EXPECT_EQ(c.stride, p->GetStride()) << c.format;
    EXPECT_EQ(0u, p->GetBufferSize() % 8);
  }

  Device();
  ref<OsdRegion> region = ScreenRegion(Rect(0, 0, 100, 10));
  region->FillClip(7);
  region->UpdateAll();  // places the block
  // The first update sends everything; clearing the trace leaves only the writes of the second.
  KeluOsdClearTrace();
  region->FillRect(Rect(0, 3, 100, 5), 8);
  region->UpdateAll();
  uint32_t pixels = 8 + 512;
  auto writes = Writes(State());
  ASSERT_EQ(3u, writes.size());
  EXPECT_EQ(std::make_pair(0u, 8u), writes[0]);         // header
  EXPECT_EQ(std::make_pair(8u, 512u), writes[1]);       // palette
  // Rows 3 and 4 are bytes 300 to 499. Widened to multiples of 8, the piece runs from 296 to 504,
  // which is 208 bytes.
  EXPECT_EQ(std::make_pair(pixels + 296, 208u), writes[2]);  // rows 3-4, 8-aligned
  KeluOsdState s = State();
  EXPECT_EQ(8, s.memory[pixels + 300]);
  // Byte 299 belongs to row 2 and is sent along by the widening, so it must still carry its old
  // value.
  EXPECT_EQ(7, s.memory[pixels + 299]);
  region->Hide();
}

}  // namespace

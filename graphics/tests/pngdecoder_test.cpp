// The system's own PNG reader, checked against libpng's decode of the same
// files, and against damaged files.
#include "graphics/pngdecoder.h"

#include <random>

#include "graphics/osdpixelops.h"
#include "graphics/tests/osdfixture.h"
#include "graphics/tests/pngfiles.h"
#include "runtime/zelfile.h"
#include "testing/kelutest.h"

namespace {

using pngfiles::Builder;
using pngfiles::Image;

// Fixture for decoding PNG files into memory regions. A test writes a file under the test root,
// opens a PngDecoder on it through Decoder or DrawFile, then compares the region's pixels and the
// decoder's error reports with what the file holds. File names are reused from case to case, so a
// case has to save its file before opening it.
class PngTest : public OsdFixture {
 protected:
  std::string Path(const char* name) { return kelutest::Root() + "/" + name; }
  // A decoder over the file, drawing into target.
  ref<PngDecoder> Decoder(const std::string& path, OsdRegion* target, int32_t* opened) {
    // The target is set before Open, and Open's result goes out through opened, so a caller can
    // still ask a decoder whose Open returned 0 for its errors.
    ref<PngDecoder> d(new (pool) PngDecoder());
    d->SetTarget(target);
    ref<ZelFile> file(new (pool) UnixFile(path.c_str()));
    *opened = d->Open(file);
    return d;
  }
  // Opens and draws in one step. Open's result is dropped here, so a test using this learns of a
  // failure from the decoder's error reports or from the pixels.
  ref<PngDecoder> DrawFile(const std::string& path, OsdRegion* target, int32_t x = 0, int32_t y = 0,
                           bool apply = false, bool opaque = true, bool headerOnly = false) {
    int32_t opened = 0;
    ref<PngDecoder> d = Decoder(path, target, &opened);
    // Only Draw runs under the capture, so anything Open prints is not in printed. Google Test
    // allows one stdout capture at a time, so a caller must not hold one of its own around this
    // call.
    testing::internal::CaptureStdout();
    d->Draw(x, y, apply, opaque, headerOnly);
    printed = testing::internal::GetCapturedStdout();
    return d;
  }
  // Builds the same image for the same arguments. The seed takes size and depth but not colour
  // type, interlace or filters, so cases differing only in those share their samples: 37x23 at
  // depth 8 seeds with 37 * 31 + 23 + 8 = 1178.
  static Image Random(uint32_t w, uint32_t h, int colorType, int depth, int interlace, int filters) {
    Image im;
    im.width = w;
    im.height = h;
    im.colorType = colorType;
    im.depth = depth;
    im.interlace = interlace;
    im.filters = filters;
    std::mt19937 random(w * 31 + h + depth);
    int channels = pngfiles::Channels(colorType);
    im.samples.resize(static_cast<size_t>(w) * h * channels);
    // Runs of equal samples, so the 2- and 4-bit run drawing is exercised.
    uint8_t v = 0;
    // One byte holds one sample at any depth. A new value is drawn about one time in four, and
    // otherwise the last one repeats; at depth 2 the values stay within 0 to 3.
    for (size_t i = 0; i < im.samples.size(); i++) {
      if (random() % 4 == 0) v = static_cast<uint8_t>(random() % (1u << depth));
      im.samples[i] = v;
    }
    // A palette image gets a full palette with a different colour in every entry, for example
    // entry 5 is (5, 250, 7), so a wrong index shows up as a wrong colour.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
      for (int i = 0; i < (1 << depth); i++)
        im.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7});
    return im;
  }
  // What the last DrawFile's Draw wrote to stdout; the next DrawFile replaces it.
  std::string printed;
};

TEST_F(PngTest, DrawsWhatLibpngDecodes) {
  struct Case {
    int colorType, depth, interlace, filters;
  } cases[] = {
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_NONE},
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_ALL_FILTERS},
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_UP},
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_PAETH},
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_AVG},
      {PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, PNG_ALL_FILTERS},
      {PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, PNG_FILTER_SUB},
      {PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, PNG_ALL_FILTERS},
      {PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, PNG_FILTER_NONE},
      {PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_ADAM7, PNG_ALL_FILTERS},
      {PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7, PNG_FILTER_PAETH},
      {PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_ADAM7, PNG_FILTER_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.colorType << " depth " << c.depth << " interlace "
                                    << c.interlace << " filters " << c.filters);
    // An odd width makes packed rows end inside a byte: 37 pixels take 18.5 bytes at 4 bits and
    // 9.25 bytes at 2 bits.
    Image im = Random(37, 23, c.colorType, c.depth, c.interlace, c.filters);
    std::string path = Path("oracle.png");
    ASSERT_TRUE(pngfiles::Write(path, im));
    uint32_t w = 0, h = 0;
    // The expected indices come from reading the file back, not from im.samples. The size check
    // after it ends the test before a short result could be indexed past its end.
    std::vector<uint8_t> want = pngfiles::ReadIndices(path, &w, &h);
    ASSERT_EQ(37u * 23, want.size());
    ref<OsdRegion> region = MemoryRegion(64, 32, 2);
    region->FillClip(0xEE);
    ref<PngDecoder> d = DrawFile(path, region, 3, 2);
    EXPECT_EQ(37u, d->Width());
    EXPECT_EQ(23u, d->Height());
    EXPECT_EQ(0, d->ErrorCount()) << d->LastError();
    for (int32_t y = 0; y < 32; y++)
      for (int32_t x = 0; x < 64; x++) {
        // Drawn at (3, 2), the 37x23 image covers x 3 to 39 and y 2 to 24. The loops visit the
        // whole region, so a pixel written outside that area fails as well.
        bool inside = x >= 3 && x < 40 && y >= 2 && y < 25;
        uint32_t expect = inside ? want[(y - 2) * 37 + (x - 3)] : 0xEE;
        ASSERT_EQ(expect, region->GetPixel(x, y)) << x << "," << y;
      }
  }
}

// 2- and 4-bit rows against libpng's indices in every indexed format,
// placed off a byte boundary, with index 0 drawn or left; around an
// exclusion their runs of lines keep out of it (the lines' own rules decide
// the pixels next to it, so only the inside is checked there).
TEST_F(PngTest, SmallDepthRowsMatchLibpngInEveryIndexedFormat) {
  // x and y place the image and may be negative, which cuts off its left columns or top rows. With
  // opaque false, index 0 leaves the region's pixel as it was.
  struct Case {
    int depth, format, x, y;
    bool opaque, exclusion;
  } cases[] = {
      {2, 2, 3, 2, true, false},   {2, 2, -3, -1, false, false}, {4, 2, -5, 1, false, false},
      {4, 2, 3, 2, true, false},   {4, 1, -3, 0, true, false},   {4, 1, 1, 2, false, false},
      {2, 0, -1, 1, false, false}, {2, 0, 2, 0, true, false},    {4, 0, 3, 2, true, false},
      {4, 2, 3, 2, false, true},   {2, 1, -3, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " format " << c.format << " at " << c.x << ","
                                    << c.y << (c.opaque ? " opaque" : " keyed") << (c.exclusion ? " excluded" : ""));
    Image im = Random(41, 19, PNG_COLOR_TYPE_PALETTE, c.depth, PNG_INTERLACE_NONE, PNG_ALL_FILTERS);
    std::string path = Path("small.png");
    ASSERT_TRUE(pngfiles::Write(path, im));
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> want = pngfiles::ReadIndices(path, &w, &h);
    ASSERT_EQ(41u * 19, want.size());
    constexpr int32_t kW = 48, kH = 24;
    ref<OsdRegion> region = MemoryRegion(kW, kH, c.format);
    // The fill is cut to the region's pixel size, as GetPixel returns no more than that: 4 bits
    // give mask 15 and fill 14, 2 bits give mask 3 and fill 2. Both fills differ from 0, so a
    // skipped index 0 can be told from a drawn one.
    uint32_t mask = (1u << osdpixel::BitsOf(c.format)) - 1, fill = 0xEE & mask;
    region->FillClip(fill);
    const Rect hole(10, 4, 17, 9);
    // The exclusion is set after the fill, so the hole already holds the fill value and must still
    // hold it after the draw.
    if (c.exclusion) region->SetExclusionRects(&hole, 1);
    DrawFile(path, region, c.x, c.y, false, c.opaque);
    ref<OsdPixmap> pixels = region->GetPixmap();
    for (int32_t y = 0; y < kH; y++)
      for (int32_t x = 0; x < kW; x++) {
        // Region coordinates turned into image coordinates: with the image at x = -5, region
        // column 0 shows image column 5. Pixels outside the image keep the fill.
        int32_t ix = x - c.x, iy = y - c.y;
        uint32_t expect = fill;
        bool excluded = c.exclusion && hole.ContainsPoint(x, y);
        if (c.exclusion && !excluded) continue;
        if (!excluded && ix >= 0 && ix < 41 && iy >= 0 && iy < 19) {
          uint32_t index = want[iy * 41 + ix];
          // An index too wide for the region is expected cut to its low bits, so 13 in a 2-bit
          // pixel reads 1. The test for 0 looks at the whole index, before the cut.
          if (index != 0 || c.opaque) expect = index & mask;
        }
        ASSERT_EQ(expect, pixels->GetPixel(x, y)) << x << "," << y;
      }
  }
}

TEST_F(PngTest, PlacementClippingAndTransparency) {
  Image im = Random(20, 6, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_NONE);
  // Columns 10 and 11 of row 0 are set by hand, because the second draw below needs a known
  // transparent pixel beside a known visible one.
  im.samples[0 * 20 + 10] = 0;
  im.samples[0 * 20 + 11] = 5;
  std::string path = Path("clip.png");
  ASSERT_TRUE(pngfiles::Write(path, im));
  ref<OsdRegion> region = MemoryRegion(16, 4, 2);
  region->FillClip(0xEE);
  // Without this the changed area checked below could include what the fill marked, not just what
  // the draw did.
  region->ClearDirty();
  ref<PngDecoder> d = DrawFile(path, region, -10, -1, false, false);
  // Image column 10, row 1 lands at the region's (0, 0); index 0 stays transparent.
  EXPECT_EQ(im.samples[1 * 20 + 10] ? im.samples[1 * 20 + 10] : 0xEEu, region->GetPixel(0, 0));
  EXPECT_EQ(im.samples[2 * 20 + 15] ? im.samples[2 * 20 + 15] : 0xEEu, region->GetPixel(5, 1));
  // At (-10, -1) the 20x6 image has 10 columns and 5 rows left inside; the region's height of 4
  // cuts the rows again.
  EXPECT_EQ(Rect(0, 0, 10, 4), region->GetDirtyRect());

  // Row 0 of the image at the top: index 0 keeps the destination, 5 is drawn.
  region->FillClip(0xEE);
  d = DrawFile(path, region, -10, 0, false, false);
  EXPECT_EQ(0xEEu, region->GetPixel(0, 0));
  EXPECT_EQ(5u, region->GetPixel(1, 0));

  // Wholly outside: nothing, and the report says so.
  ref<OsdRegion> other = MemoryRegion(16, 4, 2);
  // The region is 16 wide, so an image at x = 40 misses it. The file itself is sound, yet the
  // decoder still reports an error for it.
  d = DrawFile(path, other, 40, 0);
  EXPECT_STREQ("Image Contains no Pixel Data", d->LastError());
  EXPECT_EQ(0u, other->GetPixel(0, 0));
}

TEST_F(PngTest, PalettesAndHeaderOnly) {
  Image im = Random(4, 2, PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, PNG_FILTER_NONE);
  // Two channels are above 249 and one is far below, so the check further down shows that high
  // values are lowered while 10 passes unchanged.
  im.palette[1] = png_color{255, 250, 10};
  // Alpha for entries 0 to 2 only, although the palette has 16 entries: entry 1 gets 20, and entry
  // 3 has no byte and must come out opaque.
  im.trns = {10, 20, 30};
  std::string path = Path("palette.png");
  ASSERT_TRUE(pngfiles::Write(path, im));
  ref<OsdRegion> region = MemoryRegion(8, 8, 2);
  // Applies the palette but asks for the header only: the region's colour map fills while its 64
  // pixels stay 0.
  ref<PngDecoder> d = DrawFile(path, region, 0, 0, true, true, true);
  EXPECT_EQ(4u, d->Width());
  EXPECT_EQ(2u, d->Height());
  for (int32_t i = 0; i < 64; i++) EXPECT_EQ(0u, region->GetPixel(i % 8, i / 8));
  ref<OsdColorMap> map = region->GetColorMap();
  OsdColor c;
  ASSERT_TRUE(map->GetColor(1, &c));
  EXPECT_EQ(OsdColor(249, 249, 10, 20), c);  // lowered; alpha from tRNS
  ASSERT_TRUE(map->GetColor(3, &c));
  EXPECT_EQ(255u, c.Alpha());  // beyond the tRNS bytes
  EXPECT_EQ(16, d->PaletteCount());
  // The same decoder again, drawing this time: it starts over from the file's beginning.
  d->Draw(0, 0, false, true, false);
  EXPECT_EQ(im.samples[1], region->GetPixel(1, 0));
  EXPECT_EQ(im.samples[4 + 3], region->GetPixel(3, 1));

  // A 4-bit image whose first byte is 0x12: index 1, then 2.
  Builder b;
  // The 48 palette bytes are 16 entries of three. In the image data the leading 0 is the row's
  // filter type, and 0x12 packs both pixels.
  b.Header(2, 1, 4, 3).Chunk("PLTE", std::vector<uint8_t>(48, 0)).Chunk("IDAT", Builder::Deflate({0, 0x12}));
  b.Chunk("IEND", {});
  ASSERT_TRUE(b.Save(Path("nibbles.png")));
  d = DrawFile(Path("nibbles.png"), region);
  EXPECT_EQ(1u, region->GetPixel(0, 0));
  EXPECT_EQ(2u, region->GetPixel(1, 0));

  // Into a 32-bit region each pixel of an 8-bit image takes its palette colour.
  Image wide = Random(4, 2, PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, PNG_FILTER_NONE);
  ASSERT_TRUE(pngfiles::Write(Path("wide.png"), wide));
  ref<OsdRegion> direct = MemoryRegion(4, 2, 5);
  d = DrawFile(Path("wide.png"), direct, 0, 0, true);
  uint32_t index = wide.samples[0];
  // The whole pixel word is compared with the decoder's own palette entry, not with the colour in
  // the file.
  EXPECT_EQ(d->Palette()[index].value, direct->GetPixel(0, 0));
}

TEST_F(PngTest, ErrorsAndWhatTheyEnd) {
  ref<OsdRegion> region = MemoryRegion(8, 8, 2);
  // A filter byte of 0 and then four 8-bit indices, one row of a 4-pixel-wide image.
  std::vector<uint8_t> row = {0, 1, 2, 3, 4};
  struct Case {
    const char* name;
    Builder file;
    int32_t opens;
    const char* first;
  };
  std::vector<Case> cases;
  cases.push_back({"no chunks", Builder(), 0, "Early EOF reading chunk length"});
  {
    Builder b;
    // Colour type 2 has three bytes a pixel, so the row is a filter byte and 12 more. Open still
    // returns 1 for it; the refusal shows only in the error report.
    b.Header(4, 1, 8, 2).Chunk("IDAT", Builder::Deflate({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})).Chunk("IEND", {});
    cases.push_back({"truecolour", b, 1, "Invalid Color Type"});
  }
  {
    // Image data split over two chunks with a text chunk between them.
    std::vector<uint8_t> z = Builder::Deflate({0, 1, 2, 3, 4, 0, 1, 2, 3, 4});
    // PNG requires a file's IDAT chunks to follow one another directly, so the text chunk ends the
    // image data after its first 4 bytes.
    Builder b;
    b.Header(4, 2, 8, 3)
        .Chunk("IDAT", std::vector<uint8_t>(z.begin(), z.begin() + 4))
        .Chunk("tEXt", {'a', 0, 'b'})
        .Chunk("IDAT", std::vector<uint8_t>(z.begin() + 4, z.end()))
        .Chunk("IEND", {});
    cases.push_back({"interrupted", b, 1, "IDAT Block Expected"});
  }
  {
    Builder b;
    b.Header(4, 1, 8, 3).Chunk("abCD", {1, 2}).Chunk("IDAT", Builder::Deflate(row)).Chunk("IEND", {});
    cases.push_back({"unknown chunk", b, 1, "Unknown critical chunk"});
  }
  {
    Builder b;
    // PNG defines interlace methods 0 and 1, so 2 is the first value out of range.
    b.Header(4, 1, 8, 3, 2);
    cases.push_back({"interlace 2", b, 1, "Invalid Interlace Method"});
  }
  for (Case& c : cases) {
    ASSERT_TRUE(c.file.Save(Path("case.png")));
    // Starts at -1, which is neither of the expected results, so an Open result that was not
    // stored would fail the check.
    int32_t opened = -1;
    ref<PngDecoder> d = Decoder(Path("case.png"), region, &opened);
    EXPECT_EQ(c.opens, opened) << c.name;
    testing::internal::CaptureStdout();
    d->Draw(0, 0, false, true, false);
    testing::internal::GetCapturedStdout();
    // The first report names the cause; one fault can lead to further reports, which would replace
    // it in LastError.
    EXPECT_STREQ(c.first, d->FirstError()) << c.name;
  }
  kelutest::WriteFile(Path("picture.gif"), "GIF89a\x01\x00\x01\x00\x00\x00\x00;");
  int32_t opened = -1;
  ref<PngDecoder> d = Decoder(Path("picture.gif"), region, &opened);
  EXPECT_EQ(0, opened);
  // Draw has not run yet, so both reports come from Open: first the wrong signature, then the
  // header it did not find.
  EXPECT_STREQ("Not a PNG file", d->FirstError());
  EXPECT_STREQ("Missing IHDR block", d->LastError());
  d->Draw(0, 0, false, true, false);  // no file: nothing
  EXPECT_EQ(0u, d->Width());
  d = Decoder(Path("missing.png"), region, &opened);
  EXPECT_EQ(0, opened);
  EXPECT_STREQ("File open failed", d->LastError());
}

// Lengths, sizes and counts from the file are checked before they size or
// index anything.
TEST_F(PngTest, DamagedLengthsEndTheDecode) {
  ref<OsdRegion> region = MemoryRegion(8, 8, 2);
  struct Case {
    const char* name;
    Builder file;
    const char* first;  // a report the case must have made
  };
  std::vector<Case> cases;
  {
    Builder b;
    // Raw takes the declared length apart from the data, so the chunk claims 0x7fffffff bytes
    // while three follow.
    b.Header(4, 1, 8, 3).Raw(0x7fffffff, "IDAT", {1, 2, 3});
    cases.push_back({"huge chunk", b, "Block length too large"});
  }
  {
    Builder b;
    b.Header(4, 1, 8, 3).Raw(4000, "tEXt", {1, 2, 3});
    cases.push_back({"chunk past the end", b, "Block length too large"});
  }
  {
    Builder b;
    // Five bytes, where an IHDR chunk holds 13.
    b.Chunk("IHDR", {0, 0, 0, 4, 0});
    cases.push_back({"short header", b, "Invalid Header Length"});
  }
  {
    Builder b;
    // 771 bytes are 257 entries of three, one more than the 256 an 8-bit index can reach.
    b.Header(4, 1, 8, 3).Chunk("PLTE", std::vector<uint8_t>(771, 9)).Chunk("IEND", {});
    cases.push_back({"long palette", b, "PLTE chunk length too large"});
  }
  {
    Builder b;
    // Each side fits in a signed 32-bit integer, but their product, about 4.6e18 pixels, does not.
    b.Header(0x7fffffff, 0x7fffffff, 8, 3).Chunk("IDAT", Builder::Deflate({0, 1})).Chunk("IEND", {});
    cases.push_back({"huge image", b, "Image too large"});
  }
  for (Case& c : cases) {
    ASSERT_TRUE(c.file.Save(Path("damaged.png")));
    int32_t opened = -1;
    ref<PngDecoder> d = Decoder(Path("damaged.png"), region, &opened);
    testing::internal::CaptureStdout();
    // The palette is applied here, so that a palette wrongly accepted would reach the region's
    // colour map.
    d->Draw(0, 0, true, true, false);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(c.first, d->FirstError()) << c.name;
    EXPECT_EQ(0u, region->GetPixel(0, 0)) << c.name;
    // The region is shared by the cases, but this is the only one with a PLTE chunk, so entry 0 of
    // the map must still be unset.
    if (std::string(c.name) == "long palette") {
      OsdColor color;
      EXPECT_FALSE(region->GetColorMap()->GetColor(0, &color)) << "nothing loaded from it";
    }
  }
}

// The first header fixes the geometry: a second one ends the decode before
// its wider rows meet the first one's row buffers.
TEST_F(PngTest, ASecondHeaderEndsTheDecode) {
  Builder b = pngfiles::SecondWiderHeader();
  ASSERT_LT(b.Bytes().size(), 200u);
  ASSERT_TRUE(b.Save(Path("twoheaders.png")));
  ref<OsdRegion> region = MemoryRegion(64, 4, 2);
  region->FillClip(0xEE);
  ref<PngDecoder> d = DrawFile(Path("twoheaders.png"), region, 0, 0, true);
  EXPECT_STREQ("Duplicate IHDR Block", d->FirstError());
  EXPECT_STREQ("Image Contains no Pixel Data", d->LastError());
  // Exactly two reports: the duplicate header, then the missing pixel data that follows from
  // stopping there. The width stays 1, from the first header.
  EXPECT_EQ(2, d->ErrorCount());
  EXPECT_EQ(1u, d->Width());
  for (int32_t x = 0; x < 64; x++) ASSERT_EQ(0xEEu, region->GetPixel(x, 0)) << x;
}

TEST_F(PngTest, TrailingImageDataIsNotASecondImage) {
  // A zlib stream ends with a 4-byte checksum. Split off below, it leaves the first IDAT with the
  // complete row, while the second holds the checksum alone and the third is empty.
  std::vector<uint8_t> z = Builder::Deflate({0, 1, 2, 3, 4});
  Builder b;
  b.Header(4, 1, 8, 3)
      .Chunk("IDAT", std::vector<uint8_t>(z.begin(), z.end() - 4))
      .Chunk("IDAT", std::vector<uint8_t>(z.end() - 4, z.end()))  // the check bytes alone
      .Chunk("IDAT", {})
      .Chunk("IEND", {});
  ASSERT_TRUE(b.Save(Path("trailing.png")));
  ref<OsdRegion> region = MemoryRegion(8, 8, 2);
  ref<PngDecoder> d = DrawFile(Path("trailing.png"), region);
  EXPECT_EQ(0, d->ErrorCount()) << d->LastError();
  // Nothing may be printed either, so the extra chunks must pass without any message, and the
  // row's last pixel must still be drawn.
  EXPECT_EQ("", printed);
  EXPECT_EQ(4u, region->GetPixel(3, 0));
}

}  // namespace

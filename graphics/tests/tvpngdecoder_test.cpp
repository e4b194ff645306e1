// The push decoders over libpng: pieces of input, header queries, the
// transformations into 32-bit and 8-bit targets, and failure.
#include "graphics/tvpngdecoder.h"

#include "graphics/tests/osdfixture.h"
#include "graphics/tests/pngfiles.h"
#include "testing/kelutest.h"

namespace {

using pngfiles::Builder;
using pngfiles::Image;

// Test images go through a real PNG file and come back as bytes, so a test can cut them, splice
// chunks into them or feed them in pieces. Decoders live in the fixture's pool.
class TvPngTest : public OsdFixture {
 protected:
  // Each call overwrites the same tv.png. The returned vector is a copy, so bytes from an earlier
  // call stay valid.
  std::vector<uint8_t> File(const Image& im) {
    std::string path = kelutest::Root() + "/tv.png";
    EXPECT_TRUE(pngfiles::Write(path, im));
    std::string s = kelutest::ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
  }
  // Samples wrap modulo 256 and the four channels run at different rates, so a swapped channel
  // shows. Pixel 1, for example, is r 7, g 13, b 254, a 3.
  static Image Rgba(uint32_t w, uint32_t h, int interlace) {
    Image im;
    im.width = w;
    im.height = h;
    im.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    im.interlace = interlace;
    for (uint32_t i = 0; i < w * h; i++)
      im.samples.insert(im.samples.end(), {static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13),
                                           static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)});
    return im;
  }
  // Format 5 gives four bytes a pixel, format 2 one index byte a pixel.
  ref<TvPngDecoderBuffer> Buffer(int32_t format, OsdColorMap* map = nullptr, bool apply = true) {
    return ref<TvPngDecoderBuffer>(new (pool) TvPngDecoderBuffer(format, map, apply, nullptr, nullptr));
  }
};

TEST_F(TvPngTest, PiecesGiveTheSameImageAsTheWhole) {
  // Adam7 spreads the rows over several passes, so bytewise input also has to resume in the middle
  // of a pass.
  for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
    std::vector<uint8_t> file = File(Rgba(13, 9, interlace));
    ref<TvPngDecoderBuffer> whole = Buffer(5), bytewise = Buffer(5);
    int32_t state = -1;
    ASSERT_EQ(0, whole->Decode(file.data(), static_cast<int32_t>(file.size()), &state));
    EXPECT_EQ(TvPngDecoder::kComplete, state);
    int32_t w = 0, h = 0, bpp = 0;
    for (size_t i = 0; i < file.size(); i++) {
      ASSERT_EQ(0, bytewise->Decode(&file[i], 1, &state));
      // 21 bytes are in by now: 8 of signature, 8 of chunk length and type, and 5 of the 13 header
      // bytes. The width has arrived but the header is incomplete, so the query must still be
      // refused.
      if (i == 20) {
        EXPECT_EQ(kPngNotReady, bytewise->GetInfo(&w, &h, &bpp));
      }
    }
    ASSERT_EQ(0, bytewise->GetInfo(&w, &h, &bpp));
    EXPECT_EQ(13, w);
    EXPECT_EQ(9, h);
    EXPECT_EQ(32, bpp);
    uint8_t *a = nullptr, *b = nullptr;
    uint32_t na = 0, nb = 0;
    ASSERT_EQ(0, whole->GetBuffer(&a, &na));
    ASSERT_EQ(0, bytewise->GetBuffer(&b, &nb));
    // 468 bytes: rows follow each other without padding.
    ASSERT_EQ(13u * 9 * 4, na);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(0, memcmp(a, b, na));
    // Every pixel is 0xAARRGGBB: alpha first.
    EXPECT_EQ((std::vector<uint8_t>{3, 7, 13, 254}), std::vector<uint8_t>(a + 4, a + 8)) << interlace;

    // Taking the buffer hands its ownership to the caller, which is why the test frees it. It
    // comes last because the decoder gives out no buffer afterwards.
    ASSERT_EQ(0, whole->TakeBuffer(&a, &na));
    EXPECT_EQ(TvPngDecoder::kBufferTaken, whole->GetState());
    EXPECT_EQ(kPngNotReady, whole->GetBuffer(&a, &na));
    pool->Free(a);
  }
}

TEST_F(TvPngTest, GreyTransparencyAndPalettes) {
  Image grey;
  grey.width = 4;
  grey.height = 1;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.samples = {10, 20, 10, 30};
  std::vector<uint8_t> file = File(grey);
  // A grey tRNS of value 10, spliced in after the header.
  Builder trns;
  // A grey tRNS holds one 16-bit big-endian sample, so 0, 10 means the value 10.
  trns.Chunk("tRNS", {0, 10});
  std::vector<uint8_t> chunk(trns.Bytes().begin() + 8, trns.Bytes().end());
  // The offset is the 8-byte signature plus the 25-byte IHDR chunk (length 4, type 4, data 13, CRC
  // 4). tRNS has to stand before the image data to take effect.
  file.insert(file.begin() + 8 + 25, chunk.begin(), chunk.end());
  ref<TvPngDecoderBuffer> d = Buffer(5);
  ASSERT_EQ(0, d->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  uint8_t* px = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(0, d->GetBuffer(&px, &n));
  // Bytes run alpha, red, green, blue. Both pixels of value 10 get alpha 0 but keep their grey.
  EXPECT_EQ((std::vector<uint8_t>{0, 10, 10, 10, 255, 20, 20, 20, 0, 10, 10, 10, 255, 30, 30, 30}),
            std::vector<uint8_t>(px, px + n));
  OsdColor c;
  EXPECT_EQ(kPngNotReady, d->GetPaletteColor(0, &c));  // no palette

  Image pal;
  pal.width = 2;
  pal.height = 1;
  // Two 4-bit indexes share one byte in the file; the decoder still delivers one byte for each
  // pixel.
  pal.depth = 4;
  pal.samples = {1, 2};
  pal.palette = {{0, 0, 0}, {255, 250, 10}, {1, 2, 3}};
  // Shorter than the palette: entry 1 gets alpha 77, while entry 2 has no tRNS value and must come
  // out opaque.
  pal.trns = {0, 77};
  ref<OsdColorMap> map(new (pool) OsdColorMap(2));
  ref<TvPngDecoderBuffer> p = Buffer(2, map);
  EXPECT_EQ(kPngNotReady, p->GetPaletteColor(1, &c));
  file = File(pal);
  ASSERT_EQ(0, p->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  ASSERT_EQ(0, p->GetPaletteColor(1, &c));
  EXPECT_EQ(OsdColor(255, 250, 10, 77), c);  // not lowered here
  EXPECT_EQ(0, p->GetPaletteColor(2, &c));
  EXPECT_EQ(255u, c.Alpha());
  EXPECT_EQ(kPngNotReady, p->GetPaletteColor(3, &c));
  // The decoder also loads the palette into the map it was given.
  ASSERT_TRUE(map->GetColor(1, &c));
  EXPECT_EQ(OsdColor(255, 250, 10, 77), c);
  ASSERT_EQ(0, p->GetBuffer(&px, &n));
  EXPECT_EQ((std::vector<uint8_t>{1, 2}), std::vector<uint8_t>(px, px + n));
}

TEST_F(TvPngTest, TruecolourIsDitheredToTheColourCube) {
  Device();
  Image im;
  im.width = 3;
  im.height = 1;
  im.colorType = PNG_COLOR_TYPE_RGB;
  im.samples = {255, 0, 0, 0, 85, 255, 128, 128, 128};
  std::vector<uint8_t> file = File(im);
  ref<TvPngDecoderBuffer> d = Buffer(2);
  ASSERT_EQ(0, d->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  uint8_t* px = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(0, d->GetBuffer(&px, &n));
  ASSERT_EQ(3u, n);
  // The index is r + 6g + 36b with six levels a channel, 51 apart: 85 / 51 = 1.67 gives level 2,
  // and 128 / 51 = 2.51 gives level 3. The three pixels come to 5, 192 and 129.
  EXPECT_EQ(5, px[0]);                // r 5, g 0, b 0
  EXPECT_EQ(0 + 6 * 2 + 36 * 5, px[1]);  // r 0, g 2 (85), b 5
  EXPECT_EQ(3 + 6 * 3 + 36 * 3, px[2]);  // 128 is r, g, b 3
}

TEST_F(TvPngTest, FailureIsFinal) {
  ref<TvPngDecoderBuffer> d = Buffer(5);
  const uint8_t junk[16] = {'G', 'I', 'F', '8', '9', 'a'};
  int32_t state = -1;
  EXPECT_EQ(kPngDecodeFailed, d->Decode(junk, 16, &state));
  EXPECT_EQ(TvPngDecoder::kFailed, state);
  std::vector<uint8_t> file = File(Rgba(2, 2, PNG_INTERLACE_NONE));
  // A valid file does not revive a failed decoder; a new image needs a new one.
  EXPECT_EQ(kPngDecodeFailed, d->Decode(file.data(), static_cast<int32_t>(file.size()), &state));
  int32_t w, h, bpp;
  EXPECT_EQ(kPngNotReady, d->GetInfo(&w, &h, &bpp));

  // An image above the size limit fails before anything is allocated for it.
  Builder big;
  // 8-bit RGBA at this size would take 40,000,000,000 bytes, more than 32 bits can count. No image
  // data follows, so the header alone must cause the failure.
  big.Header(100000, 100000, 8, 6);
  ref<TvPngDecoderBuffer> e = Buffer(5);
  EXPECT_EQ(kPngDecodeFailed, e->Decode(big.Bytes().data(), static_cast<int32_t>(big.Bytes().size()), &state));

  // A second, wider header after the rows were sized fails both kinds of
  // target, and the region keeps what it had.
  std::vector<uint8_t> twice = pngfiles::SecondWiderHeader().Bytes();
  ref<TvPngDecoderBuffer> buffer = Buffer(2);
  EXPECT_EQ(kPngDecodeFailed, buffer->Decode(twice.data(), static_cast<int32_t>(twice.size()), &state));
  ref<OsdRegion> target = MemoryRegion(64, 2, 2);
  // The fill is a marker: a pixel written by the failing decode would no longer read 0xEE.
  target->FillClip(0xEE);
  ref<TvPngDecoderOsd> into(new (pool) TvPngDecoderOsd(target, 0, 0, false));
  EXPECT_EQ(kPngDecodeFailed, into->Decode(twice.data(), static_cast<int32_t>(twice.size()), &state));
  for (int32_t x = 0; x < 64; x++) ASSERT_EQ(0xEEu, target->GetPixel(x, 0)) << x;
  // A write outside the pixel rows would not show in the region, so the pool is checked as well.
  pool->CheckConsistency();
}

TEST_F(TvPngTest, RegionTargets) {
  Device();
  Image im;
  im.width = 6;
  im.height = 6;
  // Pixel (x, y) holds y * 6 + x + 1, so values run from 1 to 36: each is unique, within the 40
  // palette entries, and different from the 0xEE fill.
  for (int i = 0; i < 36; i++) im.samples.push_back(static_cast<uint8_t>(i + 1));
  for (int i = 0; i < 40; i++) im.palette.push_back(png_color{static_cast<png_byte>(i), 0, 0});
  std::vector<uint8_t> file = File(im);

  // Given the manager instead of a region, the decoder makes its own, sized from the image header.
  ref<TvPngDecoderOsd> made(new (pool) TvPngDecoderOsd(manager, 2, nullptr, true));
  ASSERT_EQ(0, made->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  ref<OsdRegion> region;
  ASSERT_EQ(0, made->GetPixmap(&region));
  EXPECT_TRUE(region->IsInMemory());
  EXPECT_EQ(6, region->GetWidth());
  EXPECT_EQ(8u, region->GetPixel(1, 1));

  // Into an existing region, partly outside it: only what fits is written.
  ref<OsdRegion> target = MemoryRegion(8, 4, 2);
  target->FillClip(0xEE);
  // At offset (5, -2) image columns 0 to 2 land on x 5 to 7, and image rows 2 to 5 on y 0 to 3.
  // Target (5, 0) thus shows image pixel (0, 2), which is 13.
  ref<TvPngDecoderOsd> into(new (pool) TvPngDecoderOsd(target, 5, -2, false));
  ASSERT_EQ(0, into->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  for (int32_t y = 0; y < 4; y++)
    for (int32_t x = 0; x < 8; x++) {
      uint32_t want = x >= 5 ? static_cast<uint32_t>((y + 2) * 6 + (x - 5) + 1) : 0xEEu;
      EXPECT_EQ(want, target->GetPixel(x, y)) << x << "," << y;
    }
  // With x offset -4 only image columns 4 and 5 fit, at x 0 and 1. The target is reused, and x 2
  // still has its fill because the decode before wrote from x 5 on.
  ref<TvPngDecoderOsd> left(new (pool) TvPngDecoderOsd(target, -4, 0, false));
  ASSERT_EQ(0, left->Decode(file.data(), static_cast<int32_t>(file.size()), nullptr));
  EXPECT_EQ(5u, target->GetPixel(0, 0));
  EXPECT_EQ(6u, target->GetPixel(1, 0));
  EXPECT_EQ(0xEEu, target->GetPixel(2, 0));
  pool->CheckConsistency();
}

}  // namespace

// Image files from outside through the push decoders over libpng: fed
// whole and in uneven pieces, into a 32-bit buffer, an 8-bit buffer and a
// region of the image's own size. The input's length picks one of the
// three: libpng's quantizing into 8 bits costs milliseconds per image.
#include <algorithm>

#include "graphics/fuzz/osdfuzz.h"
#include "graphics/tvpngdecoder.h"

void KeluFuzzSetUp() { osdfuzz::SetUp(); }

std::vector<kelufuzz::Seed> KeluFuzzSeeds() { return osdfuzz::Seeds(); }

namespace {

void Feed(TvPngDecoder* d, const uint8_t* data, size_t size, size_t piece) {
  int32_t state = 0;
  for (size_t at = 0; at < size; at += piece)
    if (d->Decode(data + at, static_cast<int32_t>(std::min(piece, size - at)), &state) != 0) break;
  int32_t w, h, bpp;
  d->GetInfo(&w, &h, &bpp);
  OsdColor c;
  d->GetPaletteColor(1, &c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 16) return 0;
  int mode = static_cast<int>(size % 4);
  if (mode <= 1) {
    ref<TvPngDecoderBuffer> d(new (osdfuzz::pool) TvPngDecoderBuffer(5, nullptr, true, nullptr, nullptr));
    Feed(d.get(), data, size, mode ? 5 : size ? size : 1);
    uint8_t* buffer = nullptr;
    uint32_t n = 0;
    if (d->TakeBuffer(&buffer, &n) == 0) osdfuzz::pool->Free(buffer);
  }
  if (mode == 2) {
    ref<TvPngDecoderBuffer> d(new (osdfuzz::pool) TvPngDecoderBuffer(2, nullptr, false, nullptr, nullptr));
    Feed(d.get(), data, size, 7);
  }
  if (mode == 3) {
    ref<TvPngDecoderOsd> d(new (osdfuzz::pool) TvPngDecoderOsd(osdfuzz::manager.get(), 2, nullptr, true));
    Feed(d.get(), data, size, 64);
    ref<OsdRegion> region;
    d->GetPixmap(&region);
  }
  return 0;
}

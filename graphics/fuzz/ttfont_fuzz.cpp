// Font files from outside (a fetched face) through the engine: the table
// directory, the character maps, both glyph layouts, composites, bold and
// the grey scan converter, at two sizes, upright and slanted.
#include <cstdlib>

#include "graphics/tests/ttfontbuilder.h"
#include "graphics/ttfontfile.h"
#include "graphics/ttfontmemory.h"
#include "graphics/ttfontscaler.h"
#include "runtime/mempool.h"
#include "testing/fuzz/kelufuzz.h"

using namespace fonttest;

namespace {

// Made once by KeluFuzzSetUp and shared by all inputs; each run destroys the TtMemory objects it
// creates here before it returns.
ZelMempool* poolG = nullptr;

Font Faces(bool compressed) {
  Font f;
  f.compressed = compressed;
  f.glyphs.resize(5);
  f.glyphs[1].contours = {Box(100, 0, 900, 1400)};
  f.glyphs[1].lsb = 100;
  f.glyphs[2].contours = {Box(0, 0, 500, 500), Box(600, 600, 1000, 1000, true)};
  f.glyphs[2].contours[1][1].on = false;
  // Each record is flags, glyph, x, y. 0x0001 makes the arguments words, 0x0002 makes them offsets
  // and 0x0020 says another record follows: glyph 1 at the origin, then glyph 2 moved 1024 units
  // right, whose missing 0x0020 ends the list.
  f.glyphs[3].components = {0x0001 | 0x0002 | 0x0020, 1, 0, 0, 0x0001 | 0x0002, 2, 1024, 0};
  // As glyph 3, but 0x0200 takes the composite's metrics from glyph 1.
  f.glyphs[4].components = {0x0001 | 0x0002 | 0x0020 | 0x0200, 1, 0, 0, 0x0001 | 0x0002, 2, 1024, 0};
  // Platform, encoding, subtable format, then the mapping: formats 4, 0 and 6 each get a seed.
  f.cmaps = {{3, 1, 4, {{'A', 1}, {'B', 2}, {'C', 3}, {'M', 4}}}, {1, 0, 0, {{'A', 1}}}, {0, 3, 6, {{'B', 2}}}};
  return f;
}

}  // namespace

void KeluFuzzSetUp() {
  if (ZelMempool::CreatePrivate("fontfuzz", 24u << 20, nullptr, &poolG) != 0) abort();
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() { return {{"glyf", Build(Faces(false))}, {"compressed", Build(Faces(true))}}; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1u << 20) return 0;
  ZelStatus status = 0;
  TtMemory* memory = TtMemory::Create(poolG, &status);
  if (!memory) abort();
  TtStream* stream = TtStream::Create(memory, data, static_cast<uint32_t>(size));
  TtFile* file = stream ? TtFile::Create(memory, 0, stream, &status) : nullptr;
  if (file) {
    TtMemory* scalerMemory = TtMemory::Create(poolG, &status);
    TtScaler* scaler = TtScaler::Create(scalerMemory, file, &status);
    static const uint16_t kText[] = {'A', 'B', 'C', 'M', ' ', 0xE9};
    // Pass 0 is 12 pixels, upright; pass 1 is 31 pixels, emboldened, with a shear of 13626 /
    // 65536, about 0.21.
    for (int pass = 0; scaler && pass < 2; pass++) {
      int32_t px = pass ? 31 : 12;
      file->SetEmbolden(pass, 0x8000);
      scaler->SetTransform(72, 72, px << 16, pass ? px * 13626 : 0, 0, px << 16);
      // The seeds map neither the space nor 0xE9, so these codes exercise the unmapped case.
      for (uint16_t code : kText) scaler->RenderGlyph(code, 0, 0, 3, 0x42, &status);
      // The count comes from the input, so at most eight glyphs are drawn by index, which also
      // reaches glyphs that no character maps to.
      uint32_t glyphs = file->GlyphCount() < 8 ? file->GlyphCount() : 8;
      for (uint32_t g = 0; g < glyphs; g++) scaler->RenderGlyph(g, 16, 0, 3, 0x42 | kTtRenderGlyphIndex, &status);
      scaler->AdvanceSum(kText, 6);
    }
    // The scaler was created over the file and the file over the stream, so they go in reverse
    // order.
    TtScaler::Destroy(scaler);
    TtFile::Destroy(file);
    if (scalerMemory) TtMemory::Destroy(scalerMemory);
  }
  memory->Free(stream);
  TtMemory::Destroy(memory);
  return 0;
}

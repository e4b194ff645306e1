#pragma once
// Rendered glyphs, kept per font in the shared pool as maps of five coverage
// levels (0 empty to 4 full), and the sink text is drawn through.
#include <cstdint>

#include "graphics/tvfont.h"
#include "graphics/tvfonthash.h"
#include "runtime/zelcore.h"

// A glyph's level map is followed by this many zero bytes, so that a row
// of it can be read a whole vector at a time.
constexpr int32_t kTvGlyphSlack = 16;

class TvGlyph : public ZelSeed, public TvHashKey {
 public:
  enum : uint8_t { kStateNone = 0, kStateDoubled = 1, kStateLevels = 2 };

  // REQUIRES: made by operator new (size, pool); not rendered yet.
  TvGlyph(TvFont* font, uint16_t code) : ZelSeed(kOwnerFont), pFontM(font), nCodeM(code) {}
  ~TvGlyph() override;

  bool Equal(const TvHashKey* entry) const override;
  uint32_t Hash() const override { return nCodeM; }
  // Frees the level map and the glyph itself.
  bool Release() override;

  int8_t nTopM = 0;      // rows above the baseline
  int8_t nLeftM = 0;     // columns from the pen to the first column
  int32_t nAdvanceM = 0;
  uint8_t* pMapM = nullptr;
  uint8_t nStateM = kStateNone;
  uint8_t nWidthM = 0, nHeightM = 0, nRowBytesM = 0;
  TvFont* pFontM;
  uint16_t nCodeM;
};

// Softens doubled grey values with a 1-4-1 filter along rows, then columns:
// buf holds height rows of rowBytes and has room for (rowBytes + 2) x
// (height + 2), which it then holds, one pixel wider on every side. Its work
// rows are on the stack: the pool is not used. REQUIRES: rowBytes <= 254
// (wider buffers are left as they are).
void TvGlyphSoften(uint8_t* buf, int32_t rowBytes, int32_t height, ZelMempool* pool);

// What text is drawn through: one call per glyph with its level map.
class TvFontGraphics : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit TvFontGraphics(int32_t owner) : ZelCore(owner) {}
  // levels: height rows of width bytes (0 to 4), rowBytes apart, borrowed
  // for the call and readable kTvGlyphSlack bytes past the last row's
  // width; depth is 8.
  virtual void DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels,
                         int32_t rowBytes, int32_t depth) = 0;
};

// A glyph sink over a caller's 8-bit buffer (palette indexes or coverage,
// stride bytes a row): level 0 keeps the pixel, levels 1 to 4 write
// base + level - 1, clipped to the buffer. This is what a region with its
// ramp at entry `base` does; a region adopts it by passing its pixmap.
class GlyphCanvas : public TvFontGraphics {
 public:
  // REQUIRES: made by operator new (size, pool); pixels stay the caller's
  // and outlive the canvas.
  GlyphCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t base);
  void DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels, int32_t rowBytes,
                 int32_t depth) override;

 private:
  uint8_t* pPixelsM;
  int32_t nWidthM, nHeightM, nStrideM, nBaseM;
};

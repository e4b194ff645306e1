#pragma once
// The glyph scaler: an outline of a TrueType file scaled without hinting at
// a size, resolution and matrix into a grey bitmap (0 to 126 per pixel), with
// the glyph's advance and its box relative to the pen; also the scaled line
// metrics and advance sums the font layer measures text with.
#include <cstdint>

#include "graphics/ttfontfile.h"
#include "graphics/ttfontmemory.h"

// Render flags.
enum : int32_t {
  kTtRenderScan = 0x02,        // scan convert
  kTtRenderKeepOutline = 0x04,  // leave the outline for the caller
  kTtRenderGlyphIndex = 0x08,  // the code is a glyph index
  kTtRenderFractional = 0x10,  // fractional pen positions: no rounding
  kTtRenderCentre = 0x40,      // centre in the rounded advance
  kTtRenderCentreAlt = 0x100,
};

// A font unit -> 26.6 conversion: shift, divide or fixed multiply.
struct TtScaleMode {
  int32_t kind;  // 0 shift, 1 divide, 2 fixed multiply
  int32_t a, b, half, shift, multiplier;
  static TtScaleMode Make(int32_t pixelsPerEm, int32_t unitsPerEm);
  int32_t Apply(int32_t v) const;
};

struct TtVector {
  int32_t x, y;
};

struct TtBitmap {
  int32_t left, top;  // 26.6, whole pixels, relative to the pen
  int32_t width, height, rowBytes;
  uint8_t* bits;      // top row first, 0 to 126; scratch, until ReleaseGlyph
};

class TtScaler {
 public:
  static constexpr uint32_t kMagic1 = 0x5A1234A5;
  static constexpr uint32_t kMagic2 = 0xA5FEDC5A;
  static constexpr int32_t kMaxDepth = 8;

  // A scaler over the file in the memory context, or null with *status
  // 10000 (no context) or 10008. Sets the file's map preference to any.
  static TtScaler* Create(TtMemory* memory, TtFile* file, ZelStatus* status);
  // Releases the glyph and the context's scratch blocks and frees the scaler.
  // The file and the context stay the caller's.
  static void Destroy(TtScaler* scaler);

  // Size and slant: resolutions in dots per inch, matrix in 16.16 with the
  // size folded in (size << 16 on the diagonal).
  void SetTransform(int32_t xResolution, int32_t yResolution, int32_t xx, int32_t xy, int32_t yx, int32_t yy);
  // Renders a character (or, with kTtRenderGlyphIndex, a glyph) into
  // Bitmap(); the previous glyph is given back first. A glyph that cannot be
  // loaded or rendered comes back empty with *status 10008 (may be null).
  void RenderGlyph(uint32_t code, int32_t xFraction, int32_t yFraction, int32_t greyLevel, int32_t flags,
                   ZelStatus* status);
  // Gives the bitmap and outline back to their scratch blocks.
  void ReleaseGlyph();
  // Sum of the characters' advances, each truncated to whole pixels.
  int32_t AdvanceSum(const uint16_t* text, int32_t count);
  // One glyph's advance in whole pixels, as AdvanceSum counts it.
  int32_t AdvanceOf(uint16_t code);

  const TtBitmap& Bitmap() const { return bitmapM; }
  // 16.16 pixels.
  TtVector Advance() const { return advanceM; }
  TtVector Ascender() const { return ascenderM; }
  TtVector Descender() const { return descenderM; }
  TtVector LineGap() const { return lineGapM; }
  TtVector AdvanceMax() const { return advanceMaxM; }
  const TtScaleMode& XMode() const { return xModeM; }
  int32_t RoundedPpemX() const { return nPpemXM; }
  int32_t RoundedPpemY() const { return nPpemYM; }
  TtFile* File() const { return pFileM; }

 private:
  struct Saved;
  TtOutline* RenderOutline(uint32_t glyph, int32_t depth, int32_t flags, int32_t* aw, int32_t* ah);
  // A component in the component's matrix (null: the scaler's); null past
  // the nesting limit or without room.
  TtOutline* RenderComponent(uint16_t glyph, const int32_t* matrix, int32_t depth, int32_t flags, int32_t* aw,
                             int32_t* ah);
  TtOutline* RenderComposite(TtOutline* composite, int32_t depth, int32_t flags, int32_t* aw, int32_t* ah);
  void ScalePoints(TtOutline* o);
  void TransformPoints(TtOutline* o);
  void PlaceAtOrigin(TtOutline* o, int32_t flags);
  int32_t ToPixels26(int32_t v, int32_t ppem) const;
  void LineMetrics();
  TtVector AlongY(int32_t v) const;
  TtVector AlongX(int32_t v) const;

  uint32_t nMagic1M;
  TtMemory* pMemoryM;
  TtFile* pFileM;
  int32_t nXXM, nXYM, nYXM, nYYM;
  int32_t bIdentityM;
  TtVector caretM, ascenderM, descenderM, lineGapM, advanceMaxM, underlinePosM, underlineThickM;
  TtVector advanceM, vAdvanceM;
  TtBitmap bitmapM;
  int32_t nPpemXFixM, nPpemYFixM;
  int32_t nPpemXM, nPpemYM;
  int32_t nScaleXM, nScaleYM;
  TtScaleMode xModeM, yModeM;
  int32_t nUnitsPerEmM;
  int32_t nToleranceM;
  TtOutline* pOutlineM;
  uint32_t nGlyphIndexM;
  uint32_t nMagic2M;
};

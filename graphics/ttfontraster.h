#pragma once
// The grey scan converter: a glyph's contours (26.6 points, quadratic
// splines) to a coverage bitmap of 0 (empty) to 126 (covered), filled
// even-odd along rows and blended along columns.
#include <cstdint>

#include "graphics/ttfontmemory.h"

struct TtRasterInput {
  int32_t contours;
  const int32_t* first;
  const int32_t* last;
  const int32_t* x;  // 26.6
  const int32_t* y;
  const uint8_t* onCurve;
  int32_t tolerance;  // clamped to 4-16
};

struct TtRasterResult {
  int32_t leftEdge, topEdge;           // 26.6: the box's left x and its top y + 64
  int32_t leftPixel, bottomPixel;      // the bitmap's first column and lowest row
  int32_t width, height;
  uint8_t* bits;                       // role-5 scratch, top row first; null when empty
};

// Converts the outline; the bitmap comes from the context's role-5 scratch
// block (give it back with ReleaseScratch). False when there is no room or
// the outline spans more pixels than any glyph can (the result then empty).
bool TtScanConvert(TtMemory* memory, const TtRasterInput& in, TtRasterResult* out);

#pragma once
// The colour word: alpha << 24 | red << 16 | green << 8 | blue. Alpha 255 is
// opaque. All channel arithmetic is unsigned integer arithmetic.
#include <cstdint>

struct OsdColor {
  uint32_t value = 0xff000000u;  // opaque black

  OsdColor() = default;
  explicit OsdColor(uint32_t word) : value(word) {}
  // Red, green and blue cut to 8 bits; alpha shifted into the top byte.
  OsdColor(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
      : value(alpha << 24 | (red & 0xff) << 16 | (green & 0xff) << 8 | (blue & 0xff)) {}

  uint32_t Alpha() const { return value >> 24; }
  uint32_t Red() const { return (value >> 16) & 0xff; }
  uint32_t Green() const { return (value >> 8) & 0xff; }
  uint32_t Blue() const { return value & 0xff; }
  bool operator==(const OsdColor& o) const { return value == o.value; }

  // Each channel (a × (100 - t) + b × t + 50) / 100.
  static OsdColor Mix(OsdColor a, OsdColor b, uint32_t percent);
  // Source over destination, divided by 255.
  static OsdColor Over(OsdColor destination, OsdColor source);
  // Channels weighted by percent and by each colour's alpha; 0 when both weigh 0.
  static OsdColor MixWeighted(OsdColor a, OsdColor b, uint32_t percent);
  // Both alphas honoured; 0 when both are transparent.
  static OsdColor Composite(OsdColor destination, OsdColor source);
  // The source with its alpha scaled to percent, composited over destination.
  static OsdColor BlendPercent(OsdColor destination, OsdColor source, uint32_t percent);
  // The word rotated left by 8: red, green, blue, alpha from the top byte.
  uint32_t ToRgba() const { return value << 8 | value >> 24; }
};

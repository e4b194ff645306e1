#pragma once
// The screens' artwork palette. Pictures are drawn into 8-bit regions by
// index, without their own palette, so every region holds these entries
// from its start and the artwork tool paints with the same indexes.
//
//   0..23    the region's own: transparent 0, the text ramps, the shadows
//   32..95   eight ramps of eight shades, dark to light (ArtIndex)
//   the rest the fixed fills the screens name by index (kArtFixed)
#include <cstdint>

struct ArtColour {
  uint8_t red, green, blue, alpha;
};

enum ArtRamp : int32_t {
  kArtBlue = 0,
  kArtGold = 1,
  kArtGrey = 2,
  kArtGreen = 3,
  kArtRed = 4,
  kArtTeal = 5,
  kArtPurple = 6,
  kArtSand = 7,
};

constexpr int32_t kArtFirstIndex = 32;
constexpr int32_t kArtShades = 8;
constexpr int32_t kArtRamps = 8;

// REQUIRES: shade in 0..7 (clamped).
constexpr int32_t ArtIndex(int32_t ramp, int32_t shade) {
  return kArtFirstIndex + kArtShades * ramp + (shade < 0 ? 0 : shade > 7 ? 7 : shade);
}

namespace artpalette_detail {
struct RampEnds {
  ArtColour dark, light;
};
constexpr RampEnds kRampEnds[kArtRamps] = {
    {{12, 22, 64, 255}, {118, 156, 226, 255}},  {{96, 62, 4, 255}, {249, 222, 96, 255}},
    {{28, 28, 34, 255}, {228, 228, 232, 255}},  {{8, 58, 16, 255}, {124, 226, 120, 255}},
    {{72, 6, 6, 255}, {242, 112, 92, 255}},     {{4, 58, 66, 255}, {104, 214, 222, 255}},
    {{40, 14, 66, 255}, {190, 140, 232, 255}},  {{72, 62, 40, 255}, {244, 234, 204, 255}},
};
constexpr uint8_t Mix(uint8_t a, uint8_t b, int32_t k) {
  return static_cast<uint8_t>((a * (kArtShades - 1 - k) + b * k) / (kArtShades - 1));
}
}  // namespace artpalette_detail

struct ArtFixed {
  int32_t index;
  ArtColour colour;
};
// Fills the screens ask for by number: a meter's filled, empty and range
// parts, the trick-play bar's range and marks, the guide's and banner's
// backgrounds, cell boxes and the signal screen's clear colour.
constexpr ArtFixed kArtFixed[] = {
    {103, {64, 178, 72, 255}},  {118, {14, 24, 62, 255}},   {126, {72, 112, 204, 255}},
    {156, {48, 50, 62, 255}},   {182, {92, 94, 108, 255}},  {192, {244, 232, 168, 255}},
    {197, {30, 46, 104, 255}},  {214, {14, 24, 62, 230}},   {215, {16, 16, 16, 191}},
    {217, {42, 62, 132, 255}},
};

// The colour of an artwork index; {0, 0, 0, 0} for one the palette leaves
// to the region.
constexpr ArtColour ArtPaletteColour(int32_t index) {
  using namespace artpalette_detail;
  if (index >= kArtFirstIndex && index < kArtFirstIndex + kArtRamps * kArtShades) {
    const RampEnds& e = kRampEnds[(index - kArtFirstIndex) / kArtShades];
    int32_t k = (index - kArtFirstIndex) % kArtShades;
    return ArtColour{Mix(e.dark.red, e.light.red, k), Mix(e.dark.green, e.light.green, k),
                     Mix(e.dark.blue, e.light.blue, k), 255};
  }
  for (const ArtFixed& f : kArtFixed)
    if (f.index == index) return f.colour;
  return ArtColour{0, 0, 0, 0};
}

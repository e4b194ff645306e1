#pragma once
// The toolkit's own resource source: an English text for every string id
// the toolkit reads (formats with exactly the placeholders passed to them),
// its integers, and its images, each a small PNG of one colour of its own
// (made at build time by mkuiimages) so a pixel tells which icon was drawn:
// its palette index is the image's own.
#include <cstdint>

#include "src/data/resource/resources.h"

struct UiResourceText {
  RmId id;
  const char* text;  // integers are stored as their decimal text
};

// The table and its length.
const UiResourceText* UiResourceTexts(int32_t* count);
// The image ids, ascending.
const RmId* UiResourceImages(int32_t* count);
// The one colour (0xRRGGBB) of an image id's picture.
uint32_t UiImageColour(RmId id);
// The palette index every pixel of that picture holds (1 + its place in
// the list; 0 for an id not listed). A palette region shows this index.
int32_t UiImagePaletteIndex(RmId id);
// Side of every generated picture, in pixels.
constexpr int32_t kUiImageSide = 16;

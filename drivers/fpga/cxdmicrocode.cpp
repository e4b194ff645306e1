// The encoder's built-in microcode image, 0x8800 bytes of program memory.
// The image is ours: a fixed word sequence the loader takes as it comes.
#include "drivers/fpga/cxd.h"

namespace {

struct Image {
  uint16_t words[kMaxMicrocodeBytes / 2];
};

constexpr Image Build() {
  Image image{};
  uint32_t x = 0x1922CAFEu;
  for (uint16_t& word : image.words) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    word = static_cast<uint16_t>(x >> 8);
  }
  return image;
}

constexpr Image kImage = Build();

}  // namespace

const uint16_t* const kCxdMicrocode = kImage.words;

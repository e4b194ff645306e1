// Sound files as the volume holds them (downloaded resources) into a
// slot's samples, then read back as the mixer thread reads a slot: every
// format and volume, any length, the slot buffer exactly its size so that
// a write or read past it is caught. Byte 0 is the volume, byte 1 the
// format, the rest the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "media/sound/imaadpcm.h"
#include "media/sound/mixsoundfile.h"
#include "testing/fuzz/kelufuzz.h"

void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  std::vector<uint8_t> frames;
  for (int i = 0; i < 301; i++)
    for (int v : {(i * 997) % 65536, 0x1111}) {
      frames.push_back(static_cast<uint8_t>(v >> 8));
      frames.push_back(static_cast<uint8_t>(v));
    }
  std::vector<kelufuzz::Seed> seeds;
  for (uint8_t format : {0, 1, 2}) {
    std::vector<uint8_t> in = {100, format};
    in.insert(in.end(), frames.begin(), frames.end());
    seeds.push_back({"frames" + std::to_string(format), in});
    in.push_back(0x7f);  // a part frame
    seeds.push_back({"partframe" + std::to_string(format), in});
  }
  seeds.push_back({"loud", {250, 1, 0x7f, 0xff, 0, 0, 0x80, 0, 0, 0, 0x7f, 0xff, 0, 0}});
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t volume = data[0];
  const int32_t format = data[1] % 3;
  const uint8_t* file = data + 2;
  const uint32_t fileSize = static_cast<uint32_t>(size - 2);
  const int32_t frames = MixSoundFrames(fileSize);
  const int32_t length = MixSoundSlotBytes(frames, format);
  // Exactly sized heap blocks, so the sanitizer sees one byte too many.
  uint8_t* slot = static_cast<uint8_t*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
  int16_t* scratch = static_cast<int16_t*>(malloc(frames > 0 ? 2 * static_cast<size_t>(frames) : 1));
  MixSoundConvert(file, fileSize, volume, format, slot, scratch);
  // The mixer plays an ADPCM slot as 2 samples a byte of its length.
  if (format == 1 && length > 0) {
    std::vector<uint8_t> out(4 * static_cast<size_t>(length));
    ImaAdpcmState state{0, 0};
    ImaAdpcmDecode(&state, slot, 2 * length, out.data());
  }
  free(scratch);
  free(slot);
  return 0;
}

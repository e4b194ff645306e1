// Sound file frames into a slot's samples.
#include "media/sound/mixsoundfile.h"

#include <algorithm>

#include "media/sound/imaadpcm.h"

// A caller sizes the slot with MixSoundSlotBytes and fills it with MixSoundConvert; both branch on
// format 1, so the size and the contents agree.
int32_t MixSoundSlotBytes(int32_t frames, int32_t format) {
  return format == 1 ? ImaAdpcmBytes(frames) : 2 * frames;
}

void MixSoundConvert(const uint8_t* file, uint32_t size, int32_t volume, int32_t format, uint8_t* out,
                     int16_t* scratch) {
  const int32_t frames = MixSoundFrames(size);
  for (int32_t j = 0; j < frames; j++) {
    const uint8_t* p = file + kMixFrameBytes * static_cast<uint32_t>(j);
    // The cast to 16 bits restores the sign: bytes FF 38 make 0xFF38, which becomes -200.
    const int64_t sample = static_cast<int16_t>(p[0] << 8 | p[1]);
    // Above 100 percent a sample saturates instead of wrapping into noise.
    const int64_t scaled = std::min<int64_t>(32767, std::max<int64_t>(-32768, volume * sample / 100));
    if (format == 1) {
      scratch[j] = static_cast<int16_t>(scaled);
    } else {
      out[2 * j] = static_cast<uint8_t>(static_cast<uint64_t>(scaled) >> 8);
      out[2 * j + 1] = static_cast<uint8_t>(scaled);
    }
  }
  // The encoder reads native samples, so the loop has left them in scratch; other formats do not
  // touch scratch.
  if (format == 1) {
    ImaAdpcmState state{0, 0};
    ImaAdpcmEncode(&state, scratch, frames, out);
  }
}

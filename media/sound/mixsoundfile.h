#pragma once
// The sound files the mixing sink loads: no header, signed 16-bit
// big-endian samples of two interleaved channels, 4 bytes a frame. Only the
// first sample of each frame is kept; bytes past the last whole frame are
// ignored. A slot keeps the kept samples at the load's volume, as 16-bit
// big-endian samples or as IMA ADPCM.
#include <cstdint>

constexpr uint32_t kMixFrameBytes = 4;

inline int32_t MixSoundFrames(uint32_t fileSize) { return static_cast<int32_t>(fileSize / kMixFrameBytes); }

// Bytes a slot needs for `frames` samples: 4 bits each in ADPCM (format
// 1; an odd last sample takes a whole byte), else 2 each.
int32_t MixSoundSlotBytes(int32_t frames, int32_t format);

// The file's kept samples, each volume * sample / 100 (truncated, then
// held to 16 bits), into out: ADPCM for format 1, encoded from a zero
// state through `scratch` (2 bytes a frame), big-endian samples otherwise.
// REQUIRES: out holds MixSoundSlotBytes(MixSoundFrames(size), format).
void MixSoundConvert(const uint8_t* file, uint32_t size, int32_t volume, int32_t format, uint8_t* out,
                     int16_t* scratch);

#pragma once
// IMA ADPCM as the sound mixer stores its compressed sounds: four bits a
// sample, two codes a byte with the first sample in the high nibble. The
// reconstruction is the product form ((magnitude * step) >> 2) + (step >> 3)
// on both sides, so our encoder and decoder agree exactly; it is not the
// shift-sum of other decoders, which drift from it by a few steps.
#include <cstdint>

// The coder's running state. All zero at the start of every sound.
struct ImaAdpcmState {
  int16_t predictedM;
  uint8_t indexM;  // 0 to 88
};

// Bytes that n samples pack into: an odd last sample takes a byte whose low
// nibble is 0.
constexpr int32_t ImaAdpcmBytes(int32_t samples) { return (samples + 1) / 2; }

// Encodes n native samples into ImaAdpcmBytes(n) bytes at out, continuing
// from *state and storing the state reached back into it.
void ImaAdpcmEncode(ImaAdpcmState* state, const int16_t* in, int32_t n, uint8_t* out);
// Decodes n samples from the codes at in (high nibble first) into n
// big-endian 16-bit samples (2n bytes) at out, the device's order;
// continues from *state and stores it back.
void ImaAdpcmDecode(ImaAdpcmState* state, const uint8_t* in, int32_t n, uint8_t* out);

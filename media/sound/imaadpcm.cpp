// The mixer's ADPCM coder. Encoder and decoder share one reconstruction
// step, so a sound decodes to exactly the predictions its encoder made.
#include "media/sound/imaadpcm.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int16_t kStepTable[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static_assert(sizeof kStepTable / sizeof kStepTable[0] == 89, "step table");

constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One code applied to the state: prediction (clamped), then the index.
inline void Apply(int32_t* predicted, int32_t* index, uint32_t code) {
  const int32_t step = kStepTable[*index];
  const int32_t difference = ((static_cast<int32_t>(code & 7) * step) >> 2) + (step >> 3);
  int32_t p = (code & 8) ? *predicted - difference : *predicted + difference;
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  *predicted = p;
  int32_t i = *index + kIndexTable[code];
  if (i < 0) i = 0;
  if (i > 88) i = 88;
  *index = i;
}

inline uint32_t Quantise(int32_t predicted, int32_t index, int32_t sample) {
  int32_t difference = sample - predicted;
  uint32_t code = 0;
  if (difference < 0) {
    code = 8;
    difference = -difference;
  }
  int32_t magnitude = 4 * difference / kStepTable[index];
  if (magnitude > 7) magnitude = 7;
  return code | static_cast<uint32_t>(magnitude);
}

// The decoder's table: the signed difference of the product form for each
// index (row) and code (column).
struct DecodeTable {
  int32_t difference[89 * 16];
};

constexpr DecodeTable MakeDecodeTable() {
  DecodeTable t{};
  for (int32_t index = 0; index < 89; index++) {
    for (int32_t code = 0; code < 16; code++) {
      const int32_t step = kStepTable[index];
      const int32_t difference = ((code & 7) * step >> 2) + (step >> 3);
      t.difference[index * 16 + code] = (code & 8) ? -difference : difference;
    }
  }
  return t;
}

constexpr DecodeTable kDecodeTable = MakeDecodeTable();

constexpr int32_t NextIndex(int32_t index, uint32_t code) {
  const int32_t next = index + kIndexTable[code];
  return next < 0 ? 0 : next > 88 ? 88 : next;
}

// The index after a whole code byte, by index (row) and byte: one load a
// byte on the index's chain instead of two adds and four compares.
struct ByteIndexTable {
  uint8_t next[89 * 256];
};

constexpr ByteIndexTable MakeByteIndexTable() {
  ByteIndexTable t{};
  for (int32_t index = 0; index < 89; index++)
    for (uint32_t byte = 0; byte < 256; byte++)
      t.next[index * 256 + static_cast<int32_t>(byte)] =
          static_cast<uint8_t>(NextIndex(NextIndex(index, byte >> 4), byte & 15));
  return t;
}

constexpr ByteIndexTable kByteIndexTable = MakeByteIndexTable();

// A sample's two bytes in the device's order, as a little-endian host
// lays a 16-bit word in memory.
static_assert(std::endian::native == std::endian::little, "byte order");
inline uint16_t BigEndian16(uint32_t sample) { return __builtin_bswap16(static_cast<uint16_t>(sample)); }

inline void PutBigEndian(uint8_t* out, int32_t sample) {
  out[0] = static_cast<uint8_t>(static_cast<uint32_t>(sample) >> 8);
  out[1] = static_cast<uint8_t>(sample);
}

}  // namespace

void ImaAdpcmEncode(ImaAdpcmState* state, const int16_t* in, int32_t n, uint8_t* out) {
  int32_t predicted = state->predictedM;
  int32_t index = state->indexM > 88 ? 88 : state->indexM;
  for (int32_t k = 0; k < n; k += 2) {
    uint32_t high = Quantise(predicted, index, in[k]);
    Apply(&predicted, &index, high);
    uint32_t low = 0;
    if (k + 1 < n) {
      low = Quantise(predicted, index, in[k + 1]);
      Apply(&predicted, &index, low);
    }
    out[k / 2] = static_cast<uint8_t>(high << 4 | low);
  }
  state->predictedM = static_cast<int16_t>(predicted);
  state->indexM = static_cast<uint8_t>(index);
}

void ImaAdpcmDecode(ImaAdpcmState* state, const uint8_t* in, int32_t n, uint8_t* out) {
  int32_t predicted = state->predictedM;
  int32_t index = state->indexM > 88 ? 88 : state->indexM;
  // One code with both limits, for a group that reached a rail and for the
  // last bytes; nothing in it branches on the code.
  auto step = [&index, &predicted](uint32_t code) {
    const int32_t difference = kDecodeTable.difference[index * 16 + static_cast<int32_t>(code)];
    index = std::clamp(index + kIndexTable[code], 0, 88);
    predicted = std::clamp(predicted + difference, -32768, 32767);
    return static_cast<uint32_t>(predicted) & 0xffff;
  };
  // Whole groups of four code bytes, eight samples, then the rest. A group
  // is first decoded without limiting the prediction, which then costs one
  // add a sample, and its index moves a byte at a time by table (the index
  // follows from the codes alone); only a group that went past a rail
  // somewhere (one test for the eight) is decoded again with the limits.
  const int32_t pairs = n / 2;
  int32_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    uint32_t codes;
    std::memcpy(&codes, in + k, 4);
    const int32_t startPredicted = predicted, startIndex = index;
    uint32_t outside = 0;
    uint16_t samples[8];
#pragma GCC unroll 4
    for (int32_t b = 0; b < 4; b++) {
      const uint32_t byte = codes >> (8 * b) & 0xff;
      const uint32_t high = byte >> 4, low = byte & 15;
      const auto row = static_cast<uint32_t>(index);
      // The index between the byte's two codes is off the chain.
      const auto middle = static_cast<uint32_t>(NextIndex(index, high));
      predicted += kDecodeTable.difference[row * 16 + high];
      outside |= static_cast<uint32_t>(predicted + 32768);
      samples[2 * b] = BigEndian16(static_cast<uint32_t>(predicted));
      predicted += kDecodeTable.difference[middle * 16 + low];
      outside |= static_cast<uint32_t>(predicted + 32768);
      samples[2 * b + 1] = BigEndian16(static_cast<uint32_t>(predicted));
      index = kByteIndexTable.next[row * 256 + byte];
    }
    if (outside >> 16) {
      predicted = startPredicted;
      index = startIndex;
      for (int32_t b = 0; b < 4; b++) {
        const uint32_t byte = codes >> (8 * b) & 0xff;
        samples[2 * b] = BigEndian16(step(byte >> 4));
        samples[2 * b + 1] = BigEndian16(step(byte & 15));
      }
    }
    std::memcpy(out + 4 * k, samples, sizeof samples);
  }
  for (; k < pairs; k++) {
    const uint32_t byte = in[k];
    PutBigEndian(out + 4 * k, static_cast<int32_t>(step(byte >> 4)));
    PutBigEndian(out + 4 * k + 2, static_cast<int32_t>(step(byte & 15)));
  }
  if (n & 1) PutBigEndian(out + 4 * pairs, static_cast<int32_t>(step(static_cast<uint32_t>(in[pairs]) >> 4)));
  state->predictedM = static_cast<int16_t>(predicted);
  state->indexM = static_cast<uint8_t>(index);
}

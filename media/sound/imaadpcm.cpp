// The mixer's ADPCM coder. Encoder and decoder share one reconstruction
// step, so a sound decodes to exactly the predictions its encoder made.
#include "media/sound/imaadpcm.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

const int16_t kStepTable[] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

static_assert(sizeof kStepTable / sizeof kStepTable[0] == 89, "step table");

const int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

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
  // The index follows from the codes alone, so its chain (an add and two
  // compares) runs beside the prediction's; the table load between them is
  // off both chains, and nothing branches on a code.
  auto step = [&index, &predicted](uint32_t code) {
    const int32_t difference = kDecodeTable.difference[index * 16 + static_cast<int32_t>(code)];
    index = std::clamp(index + kIndexTable[code], 0, 88);
    predicted = std::clamp(predicted + difference, -32768, 32767);
    return static_cast<uint32_t>(predicted) & 0xffff;
  };
  // Whole groups of four code bytes, eight samples, then the rest.
  const int32_t pairs = n / 2;
  int32_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    uint32_t codes;
    std::memcpy(&codes, in + k, 4);
    uint16_t samples[8];
    samples[0] = BigEndian16(step(codes >> 4 & 15));
    samples[1] = BigEndian16(step(codes & 15));
    samples[2] = BigEndian16(step(codes >> 12 & 15));
    samples[3] = BigEndian16(step(codes >> 8 & 15));
    samples[4] = BigEndian16(step(codes >> 20 & 15));
    samples[5] = BigEndian16(step(codes >> 16 & 15));
    samples[6] = BigEndian16(step(codes >> 28));
    samples[7] = BigEndian16(step(codes >> 24 & 15));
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

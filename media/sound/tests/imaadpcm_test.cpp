// The ADPCM coder against values worked by hand, the product form that
// sets it apart from other decoders, packing, clamping and the state
// carried between calls.
#include "media/sound/imaadpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

std::vector<int16_t> Decode(ImaAdpcmState* state, const std::vector<uint8_t>& codes, int32_t n) {
  std::vector<uint8_t> be(static_cast<size_t>(2 * n));
  ImaAdpcmDecode(state, codes.data(), n, be.data());
  std::vector<int16_t> out(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; i++) out[i] = static_cast<int16_t>(be[2 * i] << 8 | be[2 * i + 1]);
  return out;
}

std::vector<uint8_t> Encode(ImaAdpcmState* state, const std::vector<int16_t>& in) {
  std::vector<uint8_t> out(static_cast<size_t>(ImaAdpcmBytes(static_cast<int32_t>(in.size()))), 0xee);
  ImaAdpcmEncode(state, in.data(), static_cast<int32_t>(in.size()), out.data());
  return out;
}

TEST(ImaAdpcm, CodesAndPredictionsAsWorkedByHand) {
  // From zero: 100 - 0 quantises to 7 (400 / 7 = 57, limited), difference
  // (7*7 >> 2) + (7 >> 3) = 12, index 8 (step 16); then 88 -> 7, difference
  // 28 + 2 = 30, prediction 42, index 16 (step 34); then -50: 92 -> 8|7 ...
  ImaAdpcmState s{0, 0};
  std::vector<uint8_t> codes = Encode(&s, {100, 100, -50, -50});
  ASSERT_EQ(2u, codes.size());
  EXPECT_EQ(0x77, codes[0]);
  // -50 - 42 = -92: 368 / 34 = 10 -> 7, difference (7*34 >> 2) + 4 = 63,
  // prediction -21, index 24 (step 73); -50 + 21 = -29: 116 / 73 = 1,
  // difference 18 + 9 = 27, prediction -48, index 23.
  EXPECT_EQ(0xF9, codes[1]);
  EXPECT_EQ(-48, s.predictedM);
  EXPECT_EQ(23, s.indexM);
  ImaAdpcmState d{0, 0};
  EXPECT_EQ((std::vector<int16_t>{12, 42, -21, -48}), Decode(&d, codes, 4));
  EXPECT_EQ(-48, d.predictedM);
  EXPECT_EQ(23, d.indexM);
}

TEST(ImaAdpcm, ReconstructionIsTheProductFormNotTheShiftSum) {
  // Code 3 at step 7: (3*7 >> 2) + (7 >> 3) = 5; a shift-sum decoder gives
  // (7 >> 1) + (7 >> 2) + (7 >> 3) = 4. Code 5 at step 7: 8 against 7.
  ImaAdpcmState s{0, 0};
  EXPECT_EQ((std::vector<int16_t>{5}), Decode(&s, {0x30}, 1));
  s = ImaAdpcmState{0, 0};
  // Then code 9 (-1) at index 4, step 11: 8 - ((11 >> 2) + (11 >> 3)) = 5.
  EXPECT_EQ((std::vector<int16_t>{8, 5}), Decode(&s, {0x59}, 2));
}

TEST(ImaAdpcm, OddCountsPackTheLastCodeHighWithAZeroLowNibble) {
  for (int32_t n : {1, 3, 7}) {
    std::vector<int16_t> in(static_cast<size_t>(n), 3000);
    ImaAdpcmState s{0, 0};
    std::vector<uint8_t> codes = Encode(&s, in);
    ASSERT_EQ(static_cast<size_t>((n + 1) / 2), codes.size()) << n;
    EXPECT_EQ(0, codes.back() & 0x0f) << n;
    EXPECT_NE(0, codes.back() & 0xf0) << n;
    // The flushed nibble is not decoded: n samples come back, no more.
    ImaAdpcmState d{0, 0};
    EXPECT_EQ(static_cast<size_t>(n), Decode(&d, codes, n).size());
    EXPECT_EQ(s.predictedM, d.predictedM) << n;
  }
}

TEST(ImaAdpcm, DecoderFollowsTheEncoderAndStateCarriesAcrossCalls) {
  std::vector<int16_t> in(1000);
  for (size_t i = 0; i < in.size(); i++) in[i] = static_cast<int16_t>(20000 * std::sin(i * 0.07));
  ImaAdpcmState whole{0, 0};
  std::vector<uint8_t> codes = Encode(&whole, in);
  // In two calls with the state handed on: the same codes.
  ImaAdpcmState part{0, 0};
  std::vector<int16_t> a(in.begin(), in.begin() + 400), b(in.begin() + 400, in.end());
  std::vector<uint8_t> split = Encode(&part, a), rest = Encode(&part, b);
  split.insert(split.end(), rest.begin(), rest.end());
  EXPECT_EQ(codes, split);
  EXPECT_EQ(whole.predictedM, part.predictedM);
  EXPECT_EQ(whole.indexM, part.indexM);
  // Decoded in pieces, the signal comes back close (the coder has settled
  // after a few dozen samples).
  ImaAdpcmState d{0, 0};
  std::vector<int16_t> out = Decode(&d, std::vector<uint8_t>(codes.begin(), codes.begin() + 100), 200);
  std::vector<int16_t> more = Decode(&d, std::vector<uint8_t>(codes.begin() + 100, codes.end()), 800);
  out.insert(out.end(), more.begin(), more.end());
  for (size_t i = 100; i < in.size(); i++) EXPECT_NEAR(in[i], out[i], 1200) << i;
  EXPECT_EQ(whole.predictedM, d.predictedM);
}

TEST(ImaAdpcm, FullScaleSwingsClampPredictionAndIndex) {
  std::vector<int16_t> in;
  for (int i = 0; i < 200; i++) in.push_back(i % 40 < 20 ? 32767 : -32768);
  ImaAdpcmState s{0, 0};
  std::vector<uint8_t> codes = Encode(&s, in);
  EXPECT_LE(s.indexM, 88);
  ImaAdpcmState d{0, 0};
  std::vector<int16_t> out = Decode(&d, codes, 200);
  EXPECT_EQ(32767, out[19]);
  // Near either rail, the largest code stops at the rail.
  ImaAdpcmState up{32000, 60}, down{-32000, 60};
  EXPECT_EQ((std::vector<int16_t>{32767}), Decode(&up, {0x70}, 1));
  EXPECT_EQ((std::vector<int16_t>{-32768}), Decode(&down, {0xf0}, 1));
  // All 7s from the top index keep it at 88.
  ImaAdpcmState top{0, 88};
  Decode(&top, std::vector<uint8_t>(8, 0x77), 16);
  EXPECT_EQ(88, top.indexM);
  EXPECT_EQ(32767, top.predictedM);
}

}  // namespace

namespace {

// FNV-1a over the decoded bytes and the state reached: a change anywhere in
// the output shows as a different value.
uint32_t Fnv(const std::vector<uint8_t>& bytes, const ImaAdpcmState& s) {
  uint32_t h = 2166136261u;
  auto mix = [&h](uint8_t b) { h = (h ^ b) * 16777619u; };
  for (uint8_t b : bytes) mix(b);
  mix(static_cast<uint8_t>(static_cast<uint16_t>(s.predictedM) >> 8));
  mix(static_cast<uint8_t>(s.predictedM));
  mix(s.indexM);
  return h;
}

// Codes from a fixed generator; `loud` favours large magnitudes so the
// prediction reaches both rails and the index the top of the table.
std::vector<uint8_t> Codes(uint32_t seed, size_t n, bool loud) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
    if (loud) b |= 0x66;
  }
  return v;
}

TEST(ImaAdpcm, DecodedOutputOnFixedInputsStaysByteForByte) {
  struct Case {
    ImaAdpcmState start;
    uint32_t seed;
    int32_t samples;
    bool loud;
    uint32_t hash;
  };
  // Values taken from the decoder as first written; any faster form must
  // reproduce them exactly.
  const Case cases[] = {
      {{0, 0}, 1, 20000, false, 1220088956u},      {{0, 0}, 2, 20001, true, 4091636209u},
      {{32000, 60}, 3, 4097, true, 2065813614u},   {{-32768, 88}, 4, 1, false, 3204397386u},
      {{1234, 200}, 5, 333, false, 2396527303u},   {{-5, 17}, 6, 0, false, 2104292826u},
      {{0, 0}, 7, 2, true, 2628576919u},           {{100, 44}, 8, 65535, false, 3570228113u},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> codes = Codes(c.seed, static_cast<size_t>(ImaAdpcmBytes(c.samples)) + 1, c.loud);
    std::vector<uint8_t> out(static_cast<size_t>(2 * c.samples) + 2, 0xa5);
    ImaAdpcmState s = c.start;
    ImaAdpcmDecode(&s, codes.data(), c.samples, out.data());
    // Nothing past the n samples is written.
    EXPECT_EQ(0xa5, out[out.size() - 1]) << c.seed;
    EXPECT_EQ(0xa5, out[out.size() - 2]) << c.seed;
    out.resize(out.size() - 2);
    EXPECT_EQ(c.hash, Fnv(out, s)) << c.seed;
  }
  // Every code from every index, from a middle prediction: the whole
  // step and index tables through one call each.
  uint32_t all = 2166136261u;
  for (int index = 0; index <= 88; index++) {
    for (uint32_t code = 0; code < 16; code++) {
      ImaAdpcmState s{static_cast<int16_t>(index * 300 - 13000), static_cast<uint8_t>(index)};
      const uint8_t byte = static_cast<uint8_t>(code << 4 | (15 - code));
      std::vector<uint8_t> out(4);
      ImaAdpcmDecode(&s, &byte, 2, out.data());
      all = (all ^ Fnv(out, s)) * 16777619u;
    }
  }
  EXPECT_EQ(1757096419u, all);
}

}  // namespace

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

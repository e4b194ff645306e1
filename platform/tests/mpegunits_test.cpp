/*
 * Holds the fast cut of an MPEG stream into units against a slow reference written here, first on
 * hand-made edge cases and then on random bytes. The start code search is checked separately by
 * exact offsets.
 */
#include "platform/mpegunits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The plain byte-by-byte cut, which the fast scan must agree with.
std::vector<MpegUnit> PlainCut(const std::string& v) {
  // A prefix counts only with its code byte present. Adding to k, rather than subtracting from the
  // size, keeps strings shorter than four bytes from wrapping around.
  auto at = [&](size_t k) { return k + 3 < v.size() && v[k] == 0 && v[k + 1] == 0 && v[k + 2] == 1; };
  std::vector<size_t> starts;
  for (size_t k = 0; k + 3 < v.size(); k++)
    if (at(k)) {
      uint8_t code = static_cast<uint8_t>(v[k + 3]);
      // Only these four codes open a unit; another, such as 0xB5, stays inside the unit before it.
      if (code == 0x00 || code == 0xB3 || code == 0xB8 || code == 0xB7) starts.push_back(k);
      // With the loop's own step this passes the code byte, which must not serve as a zero of the
      // next prefix: 0 0 1 0 0 1 0xB3 holds one start code, not two.
      k += 3;
    }
  // The first unit starts at 0 whatever the bytes are, so even empty input yields one unit, 0 to 0
  // with code 0xFF.
  if (starts.empty() || starts[0] != 0) starts.insert(starts.begin(), 0);
  std::vector<MpegUnit> units;
  for (size_t i = 0; i < starts.size(); i++) {
    MpegUnit u{starts[i], i + 1 < starts.size() ? starts[i + 1] : v.size(), 0xFF, 0};
    if (at(u.start)) u.code = static_cast<uint8_t>(v[u.start + 3]);
    // The type is three bits of the second byte after the code: 0x18 gives 3, 0x10 gives 2. A
    // picture cut before that byte keeps 0.
    if (u.code == 0x00 && u.start + 5 < v.size()) u.pictureType = (static_cast<uint8_t>(v[u.start + 5]) >> 3) & 7;
    units.push_back(u);
  }
  return units;
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

void ExpectSame(const std::string& v, const char* what) {
  std::vector<MpegUnit> want = PlainCut(v), got = MpegCutUnits(v);
  // Stops here on a mismatch, since the loop indexes both lists by the wanted length.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].start, want[i].start) << what << " unit " << i;
    EXPECT_EQ(got[i].end, want[i].end) << what << " unit " << i;
    EXPECT_EQ(got[i].code, want[i].code) << what << " unit " << i;
    EXPECT_EQ(got[i].pictureType, want[i].pictureType) << what << " unit " << i;
  }
}

TEST(MpegUnits, TheCutAgreesWithAPlainScanAtEveryEdge) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"a start code with no code byte", Bytes({0, 0, 1})},
      {"a start code at the very end", Bytes({7, 0, 0, 1, 0xB3})},
      {"bytes before the first unit", Bytes({9, 9, 0, 0, 1, 0xB3, 0, 0, 1, 0x00, 0, 0x18})},
      {"a unit of another kind first", Bytes({0, 0, 1, 0xB5, 1, 0, 0, 1, 0xB8, 5})},
      {"four zeros before a 01", Bytes({0, 0, 0, 0, 1, 0x00, 0, 0x10, 0, 0, 1, 0xB7})},
      {"a 01 right after a start code's prefix", Bytes({0, 0, 1, 1, 0, 0, 1, 0xB8})},
      {"a picture cut before its type", Bytes({0, 0, 1, 0x00, 0})},
      {"no start code", Bytes({1, 1, 0, 1, 0, 0, 2, 1})},
  };
  for (const Case& c : cases) ExpectSame(c.bytes, c.what);
  // Random bytes rich in zeros and ones, so prefixes overlap and straddle.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; round++) {
    std::string v(rng() % 300, '\0');
    for (char& c : v) {
      uint32_t r = rng() % 8;
      c = static_cast<char>(r < 4 ? 0 : r < 6 ? 1 : r == 6 ? 0xB3 : rng() % 256);
    }
    ExpectSame(v, "random");
  }
}

TEST(MpegUnits, FindStartCodeStopsAtTheFirstOfItsCodeInsideTheRange) {
  // Start codes lie at 0, 5 and 9, and the last code byte is at 12. A range ending at 12 therefore
  // excludes it, and the search returns the range's end for not found.
  std::string v = Bytes({0, 0, 1, 0xB5, 7, 0, 0, 1, 0x00, 0, 0, 1, 0xB5});
  EXPECT_EQ(MpegFindStartCode(v, 0, v.size()), 0u);
  EXPECT_EQ(MpegFindStartCode(v, 1, v.size()), 5u);
  EXPECT_EQ(MpegFindStartCode(v, 1, v.size(), 0xB5), 9u);
  // The code byte must lie inside the range.
  EXPECT_EQ(MpegFindStartCode(v, 1, 12, 0xB5), 12u);
  EXPECT_EQ(MpegFindStartCode(v, 6, v.size(), 0x00), v.size());
}

}  // namespace

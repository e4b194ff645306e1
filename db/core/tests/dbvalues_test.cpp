// Small value types: packed ratings, guide index keys, card time zones.
#include <gtest/gtest.h>

#include <cstring>

#include "db/core/dbthumbsrating.h"
#include "db/core/dbtimezone.h"
#include "db/core/dbtmskey.h"

namespace {

// The expected words show the packing: the kind from bit 16 up, the level as a signed byte in bits
// 8 to 15, the value in the low byte. Set clamps the level to -3..3 and the value to 0..255, so
// {-5, 2, 7} becomes level -3, stored as 0xFD, and the word 0x1002FD07.
TEST(DbThumbsRating, SettersClampAndForceValues) {
  struct Case {
    int32_t level, kind, value;
    uint32_t word;
  } cases[] = {
      {-5, 2, 7, 0x1002FD07},  // kind 2 forces 0x80, which SetValue replaces
      {9, 3, 300, 0x100303FF},
      {1, 0, -4, 0x10000100},
      {0, 1, 128, 0x10010080},
  };
  for (const Case& c : cases) {
    DbThumbsRating r(0);
    r.Set(c.level, c.kind, c.value);
    EXPECT_EQ(r.Word(), c.word) << c.level << " " << c.kind << " " << c.value;
  }
  DbThumbsRating r;
  r.SetFromLevel(-2);
  EXPECT_EQ(r.Word(), 0x1003FEFFu);
  EXPECT_EQ(r.GetLevel(), -2);
  EXPECT_TRUE(r.FKind3());
  // Going to kind 2 through SetLevel puts the value back to 0x80, while SetKind(1) below keeps
  // both level and value.
  r.SetLevel(2, 2);
  EXPECT_EQ(r.Word(), 0x10020280u);
  r.SetKind(1);
  EXPECT_EQ(r.Word(), 0x10010280u);
  EXPECT_TRUE(r.FKind1() && !r.FKind0() && !r.FKind2());
  r.Clear();
  EXPECT_EQ(r.Word(), 0x10000000u);
  EXPECT_TRUE(r.FKind0());
}

TEST(DbThumbsRating, LevelStepsStopAtTheEnds) {
  DbThumbsRating r;
  r.Set(2, 1, 9);
  r.LevelUp();
  EXPECT_EQ(r.Word(), 0x10010309u);
  r.LevelUp();
  EXPECT_EQ(r.GetLevel(), 3);
  r.Set(-3, 3, 0);
  // The level is already at its lowest, yet the step still puts the value of kind 3 back from 0 to
  // 0xFF.
  r.LevelDown();
  EXPECT_EQ(r.Word(), 0x1003FDFFu);
  r.Set(0, 2, 5);
  r.LevelDown();  // kind 2 resets the value
  EXPECT_EQ(r.Word(), 0x1002FF80u);
}

// A plain word is a bare signed number from -0x10000000 to 0x0FFFFFFF. Normalize makes it a kind 3
// level, clamped, so 10 gives 0x100303FF. UpgradeScore makes it kind 1 and adds 23 to the small
// numbers here: 2 gives 25 (0x19) and -7 gives 16 (0x10). A word in neither form, such as
// 0x20000000, ends at level 0 with value 0xFF.
TEST(DbThumbsRating, PlainWordsConvert) {
  struct Case {
    uint32_t before;
    bool plain;
    uint32_t normalized, upgraded;
  } cases[] = {
      {2, true, 0x100302FF, 0x10010019},
      {static_cast<uint32_t>(-7), true, 0x1003FDFF, 0x10010010},
      {10, true, 0x100303FF, 0x10010021},
      {static_cast<uint32_t>(-1000), true, 0x1003FDFF, 0x1001FD00},
      {5000, true, 0x100303FF, 0x100103FF},
      {0x0FFFFFFF, true, 0x100303FF, 0x100103FF},
      {0xF0000000, true, 0x1003FDFF, 0x1001FD00},  // -0x10000000, the lowest plain word
      {0x10020105, false, 0x10020105, 0x10020105},
      {0x20000000, false, 0x100300FF, 0x100100FF},
      {0xEFFFFFFF, false, 0x100300FF, 0x100100FF},
  };
  for (const Case& c : cases) {
    // Both conversions rewrite the word in place, so each gets its own copy.
    DbThumbsRating n(c.before), u(c.before);
    EXPECT_EQ(n.FPlain(), c.plain) << std::hex << c.before;
    // The result tells whether the word was plain, not whether it changed: 0x20000000 answers
    // false and is still rewritten.
    EXPECT_EQ(n.Normalize(), c.plain) << std::hex << c.before;
    EXPECT_EQ(n.Word(), c.normalized) << std::hex << c.before;
    u.UpgradeScore();
    EXPECT_EQ(u.Word(), c.upgraded) << std::hex << c.before;
  }
}

TEST(DbThumbsRating, Order) {
  struct Case {
    uint32_t a, b;
    bool greater;
  } cases[] = {
      {0x10030100, 0x1001017F, true},   // other kinds: the kind decides
      {0x1001017F, 0x10030100, false},
      {0x10010205, 0x100301FF, true},   // the level first
      {0x1001FF05, 0x10010000, false},  // signed levels
      {0x10010106, 0x10010105, true},   // same kind: the value
      {0x10010105, 0x10010105, false},
  };
  for (const Case& c : cases) {
    DbThumbsRating a(c.a), b(c.b);
    EXPECT_EQ(DbThumbsRating::FGreater(a, b), c.greater) << std::hex << c.a << " " << c.b;
    // The equal pair in the last row is neither greater nor less, so there FLessOrEqual must hold.
    EXPECT_EQ(DbThumbsRating::FLess(b, a), c.greater);
    EXPECT_EQ(DbThumbsRating::FLessOrEqual(a, b), !c.greater);
  }
}

// An independent reading of the 16-byte key image.
uint32_t Be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

// The key image is two letters, the tag, a zero byte, the number as eight big-endian bytes and
// four bytes of extra. Digits are read up to the first other character, so "MV12x34" gives 12, and
// missing letters become zero bytes.
TEST(DbTmsKey, ParseAndInit) {
  struct Case {
    const char* text;
    char l1, l2;
    uint64_t number;
  } cases[] = {
      {"EP1234567890", 'E', 'P', 1234567890},
      {"SH000123", 'S', 'H', 123},
      {"MV12x34", 'M', 'V', 12},
      {"SPabc", 'S', 'P', 0},
      {"EP99999999999", 'E', 'P', 99999999999ull},
      {"E", 'E', '\0', 0},
      {"", '\0', '\0', 0},
  };
  for (const Case& c : cases) {
    DbTmsKey k;
    memset(static_cast<void*>(&k), 0xEE, sizeof k);  // stale bytes must not survive
    k.Parse(c.text, 0xA1B2C3D4, 7);
    const uint8_t* b = k.Bytes();
    EXPECT_EQ(b[0], uint8_t(c.l1)) << c.text;
    EXPECT_EQ(b[1], uint8_t(c.l2)) << c.text;
    EXPECT_EQ(b[2], 7);
    EXPECT_EQ(b[3], 0);
    // 99999999999 does not fit 32 bits: the high word must hold 23 and the low word 1215752191.
    EXPECT_EQ(uint64_t{Be32(b + 4)} << 32 | Be32(b + 8), c.number) << c.text;
    EXPECT_EQ(Be32(b + 12), 0xA1B2C3D4u);
    EXPECT_EQ(k.Number(), c.number);
  }
  DbTmsKey k;
  // The number comes as two halves, high word first, and then the tag and the extra: 1 and 2 make
  // 4294967298.
  k.Init('S', 'H', 1, 2, 3, 4);
  EXPECT_EQ(k.Letter1(), 'S');
  EXPECT_EQ(k.Letter2(), 'H');
  EXPECT_EQ(k.Tag(), 3);
  EXPECT_EQ(k.Number(), (uint64_t{1} << 32) | 2);
  EXPECT_EQ(k.Extra(), 4u);

  EXPECT_TRUE(DbTmsKey::FValidLength("SH000123"));
  EXPECT_TRUE(DbTmsKey::FValidLength("EP1234567890"));
  EXPECT_FALSE(DbTmsKey::FValidLength("EP12345678"));
  EXPECT_FALSE(DbTmsKey::FValidLength(""));
}

// The prefix picks the code, and six characters after it make the number, with a non-digit
// counting as 0: "SP00x012" gives 12. The product may wrap at 32 bits without harm, since only its
// low 20 bits are kept. For "SH000123", 123 * 544031 leaves 0xD0DE5, so the word is 0x2D0DE5.
TEST(DbTmsKey, HashKey) {
  struct Case {
    const char* text;
    uint32_t code, number;
  } cases[] = {
      {"SH000123", 2, 123}, {"EP1234567890", 3, 123456}, {"SP00x012", 4, 12},
      {"MV999999", 5, 999999}, {"SH12", 2, 120000},  // the end of the text counts 0
  };
  for (const Case& c : cases) {
    uint32_t out[2] = {0xDEAD, 0xBEEF};
    EXPECT_EQ(DbTmsHashKey(out, c.text), c.text + 2);
    EXPECT_EQ(out[0], c.code << 20 | ((c.number * 544031u) & 0xFFFFF)) << c.text;
    EXPECT_EQ(out[1], 0u);
  }
  // Nothing is read past the end of the text.
  const char cut[] = "SH12\0" "99";
  // Reading on past the zero byte would take in the two nines and give 120990 instead of 120000.
  uint32_t out[2] = {0, 0};
  DbTmsHashKey(out, cut);
  EXPECT_EQ(out[0], 2u << 20 | ((120000u * 544031u) & 0xFFFFF));
  // Without a known prefix, in capitals, the text pointer comes back unmoved and the output keeps
  // its old contents.
  for (const char* other : {"XY000123", "sh000123", "S", ""}) {
    uint32_t kept[2] = {0xDEAD, 0xBEEF};
    EXPECT_EQ(DbTmsHashKey(kept, other), other);
    EXPECT_EQ(kept[0], 0xDEADu);
    EXPECT_EQ(kept[1], 0xBEEFu);
  }
}

TEST(DbShowingEntry, CountKeepsTheFlag) {
  DbShowingEntry e;
  memset(&e, 0, sizeof e);
  e.SetFlag(true);
  struct Case {
    int32_t count;
    uint16_t field;
  } cases[] = {{40000, 0xFFFF}, {-5, 0x8000}, {0x1234, 0x9234}, {0x7FFF, 0xFFFF}};
  for (const Case& c : cases) {
    // Count and flag share one big-endian 16-bit field, the flag in its top bit. The count is
    // clamped to 0..0x7FFF first, so neither 40000 nor -5 can spill into the flag.
    e.SetCount(c.count);
    EXPECT_EQ(e.Bytes()[4] << 8 | e.Bytes()[5], c.field) << c.count;
    EXPECT_EQ(e.GetCount(), c.field & 0x7FFF);
  }
  e.SetFlag(false);
  EXPECT_EQ(e.Bytes()[4] << 8 | e.Bytes()[5], 0x7FFF);
  for (int i : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(e.Bytes()[i], 0) << i;
}

TEST(DbCardTimeZone, Table) {
  const int32_t expected[][2] = {
      {2, 8},   {4, 9},   {6, 10},  {8, 11},  {10, 12}, {12, 13}, {14, 14}, {16, 15},
      {18, 16}, {20, 17}, {22, 18}, {24, 25}, {26, 24}, {28, 6},  {30, 5},  {32, 4},
      {34, 3},  {36, 2},  {38, 1},  {40, 23}, {42, 22}, {44, 21}, {46, 20},
  };
  for (int32_t code = -1; code <= 128; code++) {
    // Codes outside the table, odd ones included, give 7, a setting that no listed code has.
    int32_t want = 7;
    for (const auto& e : expected)
      if (e[0] == code) want = e[1];
    EXPECT_EQ(DbCardTimeZoneToSetting(code), want) << code;
  }
}

TEST(DbTimeZoneOffset, Table) {
  const int32_t expected[][2] = {
      {1, -18000}, {2, -21600}, {3, -25200}, {4, -28800}, {5, -32400}, {6, -36000}, {8, 3600},
      {9, 7200},   {10, 10800}, {11, 14400}, {12, 18000}, {13, 21600}, {14, 25200}, {15, 28800},
      {16, 32400}, {17, 36000}, {18, 39600}, {19, 43200}, {20, -3600}, {21, -7200}, {22, -10800},
      {23, -14400}, {24, -39600}, {25, -43200},
  };
  // The range runs past both ends of the table to show that unlisted codes give 0, as does code 7
  // inside it. Codes 8 to 19 follow (code - 7) * 3600, so 12 gives 18000.
  for (int32_t code = -1; code <= 27; code++) {
    int32_t want = 0;
    for (const auto& e : expected)
      if (e[0] == code) want = e[1];
    EXPECT_EQ(DbTimeZoneOffset(code), want) << code;
  }
}

}  // namespace

// Loading stored preference elements with their legacy forms, and what a
// new rating does to the object.
#include "pvr/suggestions/prefsconvert.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Stored attribute values go through ConvertStoredPrefs, which fills a PrefsLoaded with counters,
// keys and rating, plus flags saying which attributes must be removed or rewritten.
// DecideThumbsStore covers the other direction: from the kind, key, path and the two ratings it
// picks what a new rating does to the stored object. Both work on plain values here, so no volume
// is needed.
std::array<uint8_t, 7> Counters(const PrefsLoaded& l) {
  std::array<uint8_t, 7> a;
  for (int i = 0; i < 7; i++) a[i] = l.counters[i];
  return a;
}

TEST(PrefsConvert, LegacyPointsBecomeOneCount) {
  PrefsStoredValues s;
  s.type = 14;
  s.hasIntKey = true;
  s.intKey = 33;
  s.hasPoints = true;
  s.points = 250;
  PrefsLoaded l;
  ConvertStoredPrefs(s, &l);
  // 250 points fall in the range of level +2 (200 to 399), which is index 5, so the old score
  // becomes a single vote there.
  EXPECT_EQ(Counters(l), (std::array<uint8_t, 7>{0, 0, 0, 0, 0, 1, 0}));
  EXPECT_TRUE(l.fRemovePoints);
  EXPECT_TRUE(l.fRewriteVector);
  s.hasPoints = false;
  s.vector = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // more than seven: the first seven
  // The same PrefsLoaded is used again, so the conversion must also reset the flags that the
  // points had set.
  ConvertStoredPrefs(s, &l);
  EXPECT_EQ(Counters(l), (std::array<uint8_t, 7>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(l.fRemovePoints);
  EXPECT_FALSE(l.fRewriteVector);
}

TEST(PrefsConvert, NumericSeriesKeyBecomesServerIdText) {
  PrefsStoredValues s;
  s.type = 15;
  s.hasIntKey = true;
  s.intKey = 123456;
  PrefsLoaded l;
  ConvertStoredPrefs(s, &l);
  EXPECT_TRUE(l.fSetSeriesKey);
  EXPECT_EQ(l.stringKey, "123456");
  EXPECT_EQ(l.intKey, 1);
  // Integer keys 0 and 1 are not server ids. With them the text key stands as stored; any such
  // number turned into text would replace "SH1".
  for (int32_t key : {0, 1}) {
    s.intKey = key;
    s.hasStringKey = true;
    s.stringKey = "SH1";
    ConvertStoredPrefs(s, &l);
    EXPECT_FALSE(l.fSetSeriesKey) << key;
    EXPECT_EQ(l.stringKey, "SH1");
  }
}

TEST(PrefsConvert, ThumbsForms) {
  const struct {
    int32_t type;
    uint32_t stored;
    uint32_t loaded;
    bool removed;
  } cases[] = {
      {15, 2, 0x100302FF, false},           // plain level: explicit
      {16, 0xFFFFFFFD, 0x1003FDFF, false},  // plain -3
      {16, 9, 0x100303FF, false},           // plain, clamped
      {15, 0x20000000, 0x100300FF, false},  // neither plain nor packed
      {15, 0x10010280, 0x10010280, false},  // packed stays
      {14, 2, 0x10000000, true},            // plain dropped for other kinds
      {17, 0xFFFFFFFF, 0x10000000, true},
      {14, 0x100302FF, 0x100302FF, false},
  };
  // A packed word has 0x10 on top, then the kind, the signed level and the value: 0x100302FF is
  // kind 3, level +2, value 255. Kinds 15 and 16 turn a plain level into an explicit one, clamped
  // to -3..3, so 9 becomes 3. Kinds 14 and 17 drop it and ask for its removal.
  for (const auto& c : cases) {
    PrefsStoredValues s;
    s.type = c.type;
    s.hasThumbs = true;
    s.thumbs = c.stored;
    PrefsLoaded l;
    ConvertStoredPrefs(s, &l);
    EXPECT_EQ(l.thumbs.Word(), c.loaded) << c.type << " " << std::hex << c.stored;
    EXPECT_EQ(l.fRemoveThumbs, c.removed) << c.type << " " << std::hex << c.stored;
  }
}

TEST(PrefsConvert, ThumbsStoreDecisions) {
  auto R = [](int level, int kind) {
    DbThumbsRating r;
    r.SetLevel(level, kind);
    return r;
  };
  using S = PrefsThumbsStore;
  const struct {
    int32_t kind, intKey;
    bool path;
    DbThumbsRating current, wanted;
    S want;
  } cases[] = {
      {15, 1, true, R(1, 3), DbThumbsRating(), S::kNothing},  // kind 0
      {15, 1, true, R(1, 3), R(1, 3), S::kNothing},           // already held
      {15, 1, false, R(1, 3), R(2, 3), S::kNothing},          // no path
      {14, 1000, true, DbThumbsRating(), R(2, 3), S::kMemoryOnly},
      {14, 999, true, DbThumbsRating(), R(2, 3), S::kStoreThumbsness},
      {16, 5, true, R(2, 3), R(0, 3), S::kMarkDeleted},
      {16, 5, true, R(2, 3), R(0, 2), S::kStoreThumbsness},
  };
  // Genre keys from 1000 up are held in memory only. Level 0 deletes the object just when it is
  // explicit; the same level with kind 2 is stored like any other rating.
  for (const auto& c : cases)
    EXPECT_EQ(DecideThumbsStore(c.kind, c.intKey, c.path, c.current, c.wanted), c.want)
        << c.kind << " " << std::hex << c.wanted.Word();
}

}  // namespace

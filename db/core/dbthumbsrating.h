#pragma once
// A viewer's rating or a derived priority packed into one 32-bit word, as
// stored in an int attribute:
//   bits 31-28 marker 1 | 27-18 zero | 17-16 kind | 15-8 level (signed,
//   -3..3) | 7-0 value (0..255)
// Words in -0x10000000..0x0FFFFFFF are plain small integers that earlier
// software stored; Normalize and UpgradeScore convert them.
#include <cstdint>

class DbThumbsRating {
 public:
  constexpr DbThumbsRating() : wordM(kMarker) {}
  constexpr explicit DbThumbsRating(uint32_t word) : wordM(word) {}
  constexpr uint32_t Word() const { return wordM; }

  // Marker alone: kind 0, level 0, value 0.
  void Clear() { wordM = kMarker; }
  // Clear, SetLevel(level, kind), then SetValue(value).
  void Set(int32_t level, int32_t kind, int32_t value);
  // Clear, then SetLevel(level, 3).
  void SetFromLevel(int32_t level);
  // Level clamped to -3..3; kind 3 forces the value 0xFF, kind 2 0x80.
  void SetLevel(int32_t level, int32_t kind);
  // Clamped to 0..255.
  void SetValue(int32_t value);
  void SetKind(int32_t kind);
  int32_t GetLevel() const { return static_cast<int8_t>(wordM >> 8); }
  int32_t GetKind() const { return (wordM >> 16) & 3; }
  int32_t GetValue() const { return wordM & 0xFF; }
  bool FKind0() const { return GetKind() == 0; }
  bool FKind1() const { return GetKind() == 1; }
  bool FKind2() const { return GetKind() == 2; }
  bool FKind3() const { return GetKind() == 3; }
  // One step within -3..3, keeping the kind (kinds 3 and 2 reset the value).
  void LevelUp() { SetLevel(GetLevel() + 1, GetKind()); }
  void LevelDown() { SetLevel(GetLevel() - 1, GetKind()); }

  bool FPlain() const;
  // A plain word becomes a kind-3 rating of its (clamped) level, a word that
  // is neither plain nor packed the kind-3 rating of level 0; a packed
  // rating stays. Answers whether the word was plain.
  bool Normalize();
  // A plain score s becomes kind 1 with bits 15-0 = s + 23 clamped to
  // -768..1023; a word neither plain nor packed becomes 0x100100FF.
  void UpgradeScore();

  // Higher level first; at equal levels the value when the kinds agree,
  // else the kind.
  static bool FGreater(DbThumbsRating a, DbThumbsRating b);
  static bool FLess(DbThumbsRating a, DbThumbsRating b) { return FGreater(b, a); }
  static bool FLessOrEqual(DbThumbsRating a, DbThumbsRating b) { return !FGreater(a, b); }

 private:
  static constexpr uint32_t kMarker = 0x10000000;
  bool FPacked() const { return (wordM & 0xF0000000) == kMarker; }

  uint32_t wordM;
};
static_assert(sizeof(DbThumbsRating) == 4, "one word");

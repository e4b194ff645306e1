#pragma once
// The seven level counters of a preference element, index 0 = level -3,
// index 6 = level +3. Counters saturate: a learned count never wraps.
#include <cstdint>

class ThumbsVector {
 public:
  static constexpr int kLevels = 7;

  void Clear();
  uint8_t Count(int index) const { return countsM[index]; }
  // REQUIRES: level in -3..3.
  uint8_t CountAtLevel(int level) const { return countsM[level + 3]; }
  void SetCount(int index, uint8_t value) { countsM[index] = value; }
  bool FEmpty() const;
  // Answers whether equal; otherwise *firstDiff is the first differing index.
  bool FEquals(const ThumbsVector& other, int* firstDiff = nullptr) const;
  // The largest counter and its index (first on ties); -1 and 0 when all are 0.
  static int Largest(const uint8_t* counts, int n, uint8_t* value);
  int Largest(uint8_t* value) const { return Largest(countsM, kLevels, value); }
  // Sum of count(L) × L over L = -3..3.
  int32_t WeightedSum() const;
  // No change at 255, or for a level outside -3..3.
  void Increment(int level);
  // No change at 0, or for a level outside -3..3.
  void Decrement(int level);
  const uint8_t* Counts() const { return countsM; }

 private:
  uint8_t countsM[kLevels] = {};
};

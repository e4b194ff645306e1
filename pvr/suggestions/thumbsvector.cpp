// Level counters of a preference element.
#include "pvr/suggestions/thumbsvector.h"

void ThumbsVector::Clear() {
  for (auto& c : countsM) c = 0;
}

bool ThumbsVector::FEmpty() const {
  for (auto c : countsM)
    if (c) return false;
  return true;
}

bool ThumbsVector::FEquals(const ThumbsVector& other, int* firstDiff) const {
  for (int i = 0; i < kLevels; i++)
    if (countsM[i] != other.countsM[i]) {
      // Written only on a difference; when the vectors are equal the caller's value stays as it
      // was.
      if (firstDiff) *firstDiff = i;
      return false;
    }
  return true;
}

int ThumbsVector::Largest(const uint8_t* counts, int n, uint8_t* value) {
  int best = -1;
  uint8_t bestValue = 0;
  // The strict compare keeps the first of equals: 0, 4, 4 gives index 1.
  for (int i = 0; i < n; i++)
    if (counts[i] > bestValue) {
      best = i;
      bestValue = counts[i];
    }
  if (value) *value = bestValue;
  return best;
}

int32_t ThumbsVector::WeightedSum() const {
  int32_t sum = 0;
  // Two counts at index 0 and three at index 6 give 2 × -3 + 3 × 3 = 3. The sum stays within
  // ±1530, far from overflow.
  for (int i = 0; i < kLevels; i++) sum += int32_t{countsM[i]} * (i - 3);
  return sum;
}

void ThumbsVector::Increment(int level) {
  if (level < -3 || level > 3) return;
  // At 255 one more would wrap the byte to 0.
  if (countsM[level + 3] < 255) countsM[level + 3]++;
}

void ThumbsVector::Decrement(int level) {
  if (level < -3 || level > 3) return;
  if (countsM[level + 3] > 0) countsM[level + 3]--;
}

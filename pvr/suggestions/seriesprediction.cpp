// Series prediction from correlated series.
#include "pvr/suggestions/seriesprediction.h"

namespace {
// Takes the offset from 128, so strength 192 shows as 50% and strength 96 as -25%.
int32_t Percent(int32_t w) { return w * 100 / 128; }
}  // namespace

void PredictFromCorrelated(const CorrelatedRating* used, int n, DbThumbsRating* out, FILE* trace) {
  out->Clear();
  if (n <= 0) return;
  int32_t strengths[3], levels[3];
  int32_t phantoms = 0;
  for (int i = 0; i < 3; i++) {
    if (i < n) {
      strengths[i] = used[i].strength;
      levels[i] = used[i].rating.GetLevel();
      if (trace)
        fprintf(trace, "THUMBS: %s r: %d%% %s\n", "", Percent(strengths[i] - 128), used[i].title ? used[i].title : "");
    } else {
      strengths[i] = used[0].strength;
      levels[i] = used[0].rating.GetLevel();
      phantoms++;
      if (trace) fprintf(trace, "THUMBS: %s r: %d%% (phantom)\n", "", Percent(strengths[0] - 128));
    }
  }
  int64_t posSum = 0, posWeight = 0, posCount = 0, negSum = 0, negWeight = 0, negCount = 0;
  for (int i = 0; i < 3; i++) {
    // Strength 128 gives weight 0 and falls into the negative group. There w is negative, so the
    // level's sign flips: level 2 at strength 64 adds -128 to the sum and 64 to the weight, a mean
    // of -2.
    int32_t w = strengths[i] - 128;
    if (w > 0) {
      posSum += w * levels[i];
      posWeight += w;
      posCount++;
    } else {
      negSum += w * levels[i];
      negWeight += -w;
      negCount++;
    }
  }
  // A zero weight sum has no mean: no prediction rather than a division by 0.
  if ((posCount && !posWeight) || (negCount && !negWeight)) return;
  int64_t p;
  if (posCount && negCount) {
    // Each group's weighted mean counts by its number of entries. The result is in 1/32 levels,
    // and m / 2 is there for rounding.
    int64_t m = negWeight * posWeight * (posCount + negCount);
    p = ((posWeight * negCount * negSum + negWeight * posCount * posSum) * 32 + m / 2) / m;
  } else if (posCount) {
    p = (posSum * 32 + posWeight / 2) / posWeight;
  } else {
    p = (negSum * 32 + negWeight / 2) / negWeight;
  }
  int32_t level = static_cast<int32_t>(p >> 5);
  // One series of level 2 at strength 192 gives p = 64: level 2, fraction 0, two phantoms, so the
  // value is 2 * 160 / 4 = 80.
  int32_t value = (4 - phantoms) * (160 + 2 * static_cast<int32_t>(p & 31)) / 4;
  out->Set(level, 1, value);
}

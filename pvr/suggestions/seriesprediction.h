#pragma once
// Prediction of a series' rating from the viewer's ratings of correlated
// series: strengths 0..255, 128 = none, above positive, below negative.
#include <cstdint>
#include <cstdio>

#include "db/core/dbthumbsrating.h"

struct CorrelatedRating {
  uint8_t strength;
  DbThumbsRating rating;  // implicit or explicit; others are not passed in
  const char* title;      // for the trace; may be null
};

// The used entries in the index's order (the first three count, short
// lists are filled with phantoms of the first). *out becomes a kind-1
// rating, or stays 0x10000000 when n is 0 or a weight sum is 0 (every used
// strength 128, or only 128s beside positive ones). trace may be null.
void PredictFromCorrelated(const CorrelatedRating* used, int n, DbThumbsRating* out, FILE* trace);

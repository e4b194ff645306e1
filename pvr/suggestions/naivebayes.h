#pragma once
// The naive-Bayes model of a viewer profile and the arithmetic that turns a
// program's genre and cast evidence into a predicted rating. Integer only:
// byte counters, 32-bit numerators and a 16-bit fraction to order quotients.
#include <cstdint>
#include <cstdio>

#include "db/core/dbthumbsrating.h"

// Seven byte counters, index = level + 3. Adding saturates at 255: a wrapped
// counter would flip which level wins.
struct EvidenceVector {
  uint8_t v[7] = {};
  void Clear();
  void AddSaturating(const uint8_t* counts);
  void IncrementSaturating(int level);
  // Element-wise maximum: the cast evidence is the strongest known
  // counter of any cast member at each level ("cast-max-vec").
  void MaxWith(const uint8_t* counts);
};

class NaiveBayes {
 public:
  // Prior counts per level (index = level + 3), built by the profile.
  int32_t priorCountsM[7] = {};
  // Largest single amount of evidence seen at each level; only raised.
  uint8_t highWaterM[7] = {};
  bool fHasDataM = false;

  // Answers whether some counter is non-zero; then *out is kind 1 at the
  // lowest level with the largest count, value 248 + min(count, 6).
  static bool ExplicitWinner(const EvidenceVector& counts, DbThumbsRating* out);
  // numerators[L] = g or 1, times c when c is non-zero; factors[L] = number
  // of non-zero g, c; *maxFactors the largest.
  static void ComputeNumerators(const EvidenceVector& genre, const EvidenceVector& cast, uint32_t numerators[7],
                                int32_t factors[7], int32_t* maxFactors);
};

// The Bayes step; raises model->highWaterM of the winning level. debug may
// be null.
void ReallyApplyNaiveBayes(DbThumbsRating* out, NaiveBayes* model, const EvidenceVector& genre,
                           const EvidenceVector& cast, FILE* debug);

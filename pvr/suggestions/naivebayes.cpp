// Naive-Bayes rating of a program from its genre and cast evidence.
#include "pvr/suggestions/naivebayes.h"

#include <cstdarg>

namespace {

// A null file turns tracing off, so callers need no test of their own. The attribute lets the
// compiler check arguments against the format.
__attribute__((format(printf, 2, 3))) void Trace(FILE* f, const char* format, ...) {
  if (!f) return;
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
}

// The sum is made in 32 bits before the test, so it cannot wrap at a byte: 250 + 10 is 260 and
// gives 255.
uint8_t SatAdd(uint8_t a, uint32_t b) { return static_cast<uint8_t>(a + b > 255 ? 255 : a + b); }

}  // namespace

void EvidenceVector::Clear() {
  for (auto& c : v) c = 0;
}

void EvidenceVector::AddSaturating(const uint8_t* counts) {
  for (int i = 0; i < 7; i++) v[i] = SatAdd(v[i], counts[i]);
}

void EvidenceVector::IncrementSaturating(int level) {
  // A level outside -3 to 3 is ignored; it would index outside the seven counters.
  if (level >= -3 && level <= 3) v[level + 3] = SatAdd(v[level + 3], 1);
}

void EvidenceVector::MaxWith(const uint8_t* counts) {
  for (int i = 0; i < 7; i++)
    if (counts[i] > v[i]) v[i] = counts[i];
}

bool NaiveBayes::ExplicitWinner(const EvidenceVector& counts, DbThumbsRating* out) {
  int best = 0;
  // The strict comparison keeps the earlier index on a tie: equal counts at levels -1 and 3 answer
  // -1.
  for (int i = 1; i < 7; i++)
    if (counts.v[i] > counts.v[best]) best = i;
  if (counts.v[best] == 0) return false;
  // A count of 1 gives 249, and a count of 9 is cut to 6 and gives 254.
  int n = counts.v[best] > 6 ? 6 : counts.v[best];
  out->Set(best - 3, 1, 248 + n);
  return true;
}

void NaiveBayes::ComputeNumerators(const EvidenceVector& genre, const EvidenceVector& cast, uint32_t numerators[7],
                                   int32_t factors[7], int32_t* maxFactors) {
  *maxFactors = 0;
  for (int i = 0; i < 7; i++) {
    // The floor of 1 keeps cast evidence from being multiplied away: genre 0 and cast 4 give 4
    // with one factor, genre 3 and cast 4 give 12 with two. A level with neither also gets 1, but
    // its factor count of 0 keeps it from competing later.
    numerators[i] = genre.v[i] ? genre.v[i] : 1;
    if (cast.v[i]) numerators[i] *= cast.v[i];
    factors[i] = (genre.v[i] ? 1 : 0) + (cast.v[i] ? 1 : 0);
    if (factors[i] > *maxFactors) *maxFactors = factors[i];
  }
}

namespace {

// Prints only; the choice of the winner does not use these figures. Products are made in 64 bits.
void TraceBayesTable(FILE* f, const int32_t* prior, const uint32_t* numerators) {
  int64_t total = 0;
  Trace(f, "bayes: global num thumbs: ");
  for (int i = 0; i < 7; i++) {
    Trace(f, "%7d ", prior[i]);
    total += prior[i];
  }
  Trace(f, "\nbayes: likelihood       : ");
  for (int i = 0; i < 7; i++)
    if (prior[i]) Trace(f, "(%u/%d) ", numerators[i], prior[i]);
    else Trace(f, "0");
  Trace(f, "\nbayes: global probs     : ");
  for (int i = 0; i < 7; i++)
    if (total) Trace(f, "%d/%lld ", prior[i], static_cast<long long>(total));
    else Trace(f, "-1");
  Trace(f, "\nbayes: posterior probs  : ");
  for (int i = 0; i < 7; i++)
    if (total && prior[i])
      Trace(f, "(%lld/%lld) ", static_cast<long long>(prior[i]) * numerators[i],
            static_cast<long long>(total) * prior[i]);
    else Trace(f, "-1");
  Trace(f, "\n");
}

}  // namespace

void ReallyApplyNaiveBayes(DbThumbsRating* out, NaiveBayes* model, const EvidenceVector& genre,
                           const EvidenceVector& cast, FILE* f) {
  for (int i = 0; i < 7; i++)
    if (cast.v[i]) Trace(f, "apply: cast-max-vec(%d) = %d\n", i - 3, cast.v[i]);
  uint32_t numerators[7];
  int32_t factors[7];
  int32_t maxFactors;
  NaiveBayes::ComputeNumerators(genre, cast, numerators, factors, &maxFactors);
  // With no evidence at any level the answer is level 0 with value 0, and the high-water marks
  // stay untouched.
  if (maxFactors == 0) {
    Trace(f, "apply: no info (no non-0 numerator)\n");
    out->Set(0, 1, 0);
    return;
  }
  const int32_t* prior = model->priorCountsM;
  int32_t denominators[7];
  Trace(f, "bayes: denominator:       ");
  for (int i = 0; i < 7; i++) {
    // 0 takes a level out of the contest: it has no prior count, or fewer kinds of evidence than
    // the best-supported level. With one factor the count stands alone; with two the product is
    // divided by the prior once. Genre 6, cast 4 and prior 10 make 24/10, quotient 2 and fraction
    // 26214.
    if (prior[i] == 0 || factors[i] < maxFactors) denominators[i] = 0;
    else denominators[i] = factors[i] == 1 ? 1 : prior[i];
    Trace(f, "%7d ", denominators[i]);
  }
  Trace(f, "\n");
  TraceBayesTable(f, prior, numerators);

  Trace(f, "bayes: solution fraction: ");
  int winner = 0;
  uint32_t bestQuotient = 0, bestFraction = 0;
  for (int i = 0; i < 7; i++) {
    uint32_t fraction = 0;
    if (denominators[i] != 0) {
      uint32_t d = static_cast<uint32_t>(denominators[i]);
      uint32_t quotient = numerators[i] / d;
      // The fraction orders equal quotients without floating point: 7/2 gives 3 and 32768, 10/3
      // gives 3 and 21845, so 7/2 wins. On a full tie the lower level stays.
      fraction = static_cast<uint32_t>((static_cast<uint64_t>(numerators[i] % d) * 65536) / d);
      if (quotient > bestQuotient || (quotient == bestQuotient && fraction > bestFraction)) {
        winner = i;
        bestQuotient = quotient;
        bestFraction = fraction;
      }
    }
    Trace(f, "%7u ", fraction);
  }
  Trace(f, "\n");

  uint32_t amount = uint32_t{genre.v[winner]} + cast.v[winner];
  Trace(f, "amtEvid: %u HWM(%d) = %d\n", amount, winner - 3, model->highWaterM[winner]);
  if (model->highWaterM[winner] < amount) {
    // Saturate: a wrapped mark would inflate every later confidence.
    model->highWaterM[winner] = static_cast<uint8_t>(amount > 255 ? 255 : amount);
    Trace(f, "nb::ReallyApplyNaiveBayes: HWM(%d) incr to %d\n", winner - 3, model->highWaterM[winner]);
  }
  // The mark was raised above first, so a new record is measured against itself: amount 5 at mark
  // 5 gives 960/7 = 137. Amount 1 at mark 8 gives 320/10 = 32. The added 1 and 2 hold back thin
  // evidence: 1 at mark 1 gives only 106.
  int32_t value = static_cast<int32_t>(((amount + 1) * 160) / (model->highWaterM[winner] + 2u));
  out->Set(winner - 3, 1, value);
  Trace(f, "apply: winning t.lvl: %d frac: %d\n", winner - 3, out->GetValue());
}

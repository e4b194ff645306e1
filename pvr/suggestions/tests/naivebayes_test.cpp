// Explicit winners, the Bayes step and its trace.
#include "pvr/suggestions/naivebayes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// These tests turn level counts into a rating in two ways. ExplicitWinner takes the level with the
// largest count straight from one vector, while ReallyApplyNaiveBayes weighs genre and cast
// evidence against the model's prior counts. Vectors hold seven counters, with index = level + 3.
// The Bayes step also changes the model: highWaterM keeps the largest evidence seen at a winning
// level, and later values are scaled by it, so the order of calls on one model matters.
EvidenceVector Vec(std::initializer_list<int> counts) {
  EvidenceVector e;
  int i = 0;
  for (int c : counts) e.v[i++] = static_cast<uint8_t>(c);
  return e;
}

TEST(NaiveBayes, ExplicitWinner) {
  const struct {
    EvidenceVector counts;
    int level, value;
  } cases[] = {
      // two actors at -1, a director at +3
      {Vec({0, 0, 2, 0, 0, 0, 1}), -1, 250},
      {Vec({0, 1, 0, 0, 0, 1, 0}), -2, 249},  // tie: the lower level
      {Vec({0, 0, 0, 0, 0, 0, 9}), 3, 254},   // counts above 6 count as 6
      {Vec({1, 0, 0, 0, 0, 0, 0}), -3, 249},
  };
  // The expected value is 248 plus the winning count, capped at 6: two votes give 250, one gives
  // 249, and nine give 248 + 6 = 254.
  for (const auto& c : cases) {
    DbThumbsRating r;
    ASSERT_TRUE(NaiveBayes::ExplicitWinner(c.counts, &r));
    EXPECT_EQ(r.GetLevel(), c.level);
    EXPECT_EQ(r.GetKind(), 1);
    EXPECT_EQ(r.GetValue(), c.value);
  }
  // With no counts the call returns false and the rating keeps its unrated word, kind 0.
  DbThumbsRating r;
  EXPECT_FALSE(NaiveBayes::ExplicitWinner(EvidenceVector(), &r));
  EXPECT_EQ(r.Word(), 0x10000000u);
}

TEST(NaiveBayes, NoEvidenceIsLevelZero) {
  NaiveBayes model;
  for (auto& p : model.priorCountsM) p = 5;
  // Starts as an explicit rating (kind 3), so the result shows that the kind is overwritten and
  // not merely left alone.
  DbThumbsRating r(0x10030000);
  ReallyApplyNaiveBayes(&r, &model, EvidenceVector(), EvidenceVector(), nullptr);
  EXPECT_EQ(r.Word(), 0x10010000u);  // level 0, kind 1, value 0
}

TEST(NaiveBayes, GenreEvidenceOnlyPicksAmongKnownPriors) {
  NaiveBayes model;
  int32_t prior[7] = {0, 4, 4, 4, 4, 4, 4};
  for (int i = 0; i < 7; i++) model.priorCountsM[i] = prior[i];
  // -3 has the most evidence but no prior count: it cannot win.
  EvidenceVector genre = Vec({20, 0, 0, 0, 3, 7, 0});
  DbThumbsRating r;
  ReallyApplyNaiveBayes(&r, &model, genre, EvidenceVector(), nullptr);
  EXPECT_EQ(r.GetLevel(), 2);
  EXPECT_EQ(model.highWaterM[5], 7);
  // The value is (evidence + 1) * 160 / (mark + 2). With evidence 7 and a fresh mark of 7 that is
  // 8 * 160 / 9 = 142; the weaker rating below has evidence 3 against the same mark, so 4 * 160 /
  // 9 = 71.
  EXPECT_EQ(r.GetValue(), (8 * 160) / 9);
  // A second, weaker rating keeps the mark.
  ReallyApplyNaiveBayes(&r, &model, Vec({0, 0, 0, 0, 0, 3, 0}), EvidenceVector(), nullptr);
  EXPECT_EQ(model.highWaterM[5], 7);
  EXPECT_EQ(r.GetValue(), (4 * 160) / 9);
}

TEST(NaiveBayes, TwoFactorsUsePriorCounts) {
  NaiveBayes model;
  int32_t prior[7] = {1, 1, 1, 10, 1, 2, 1};
  for (int i = 0; i < 7; i++) model.priorCountsM[i] = prior[i];
  // Two factors at 0 and +2 only; 0: 6×5/10 = 3, +2: 2×3/2 = 3 with no
  // remainder either way: the first stays.
  DbThumbsRating r;
  ReallyApplyNaiveBayes(&r, &model, Vec({9, 0, 0, 6, 0, 2, 0}), Vec({0, 0, 0, 5, 0, 3, 0}), nullptr);
  EXPECT_EQ(r.GetLevel(), 0);
  // The mark records the sum of both factors, 6 + 5 = 11, not the score of 3 that decided the
  // winner.
  EXPECT_EQ(model.highWaterM[3], 11);
  // 0: 6×5/10 = 3, +2: 7×3/2 = 10 remainder 1.
  ReallyApplyNaiveBayes(&r, &model, Vec({9, 0, 0, 6, 0, 7, 0}), Vec({0, 0, 0, 5, 0, 3, 0}), nullptr);
  EXPECT_EQ(r.GetLevel(), 2);
}

// Byte sums and the high-water mark saturate: wrapped, 200 + 100 at +2
// would read 44 and hand the win to -1.
TEST(NaiveBayes, EvidenceAndHighWaterSaturate) {
  EvidenceVector genre;
  uint8_t a[7] = {0, 0, 50, 0, 0, 200, 0};
  uint8_t b[7] = {0, 0, 0, 0, 0, 100, 0};
  genre.AddSaturating(a);
  genre.AddSaturating(b);
  EXPECT_EQ(genre.v[5], 255);
  NaiveBayes model;
  for (auto& p : model.priorCountsM) p = 1;
  DbThumbsRating r;
  EvidenceVector cast = Vec({0, 0, 0, 0, 0, 255, 0});
  ReallyApplyNaiveBayes(&r, &model, genre, cast, nullptr);
  EXPECT_EQ(r.GetLevel(), 2);
  EXPECT_EQ(model.highWaterM[5], 255);
  // Both factors add up to 510 here, and 511 * 160 / 257 = 318 does not fit the value byte, so it
  // stops at 255.
  EXPECT_EQ(r.GetValue(), 255);
  // The argument is a level, so -1 is index 2. It starts at 50 and reaches 255 after 205 steps;
  // the other 95 must leave it there.
  for (int i = 0; i < 300; i++) genre.IncrementSaturating(-1);
  EXPECT_EQ(genre.v[2], 255);
}

// People at the same level do not add up: 3 and 1 at -2 stay 3, where a sum would give 4.
TEST(NaiveBayes, CastEvidenceIsElementWiseMaximum) {
  EvidenceVector cast;
  uint8_t a[7] = {0, 3, 0, 0, 1, 0, 0};
  uint8_t b[7] = {0, 1, 0, 0, 4, 0, 2};
  cast.MaxWith(a);
  cast.MaxWith(b);
  const uint8_t want[7] = {0, 3, 0, 0, 4, 0, 2};
  for (int i = 0; i < 7; i++) EXPECT_EQ(cast.v[i], want[i]) << i;
}

TEST(NaiveBayes, TraceLines) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  ASSERT_NE(f, nullptr);
  NaiveBayes model;
  for (auto& p : model.priorCountsM) p = 2;
  DbThumbsRating r;
  ReallyApplyNaiveBayes(&r, &model, Vec({0, 0, 0, 0, 3, 0, 0}), Vec({0, 0, 0, 0, 2, 0, 0}), f);
  // The stream's buffer and size are final only after a flush or close, so the text is copied
  // after this; the buffer then belongs to the caller and has to be freed.
  fclose(f);
  std::string trace(text, size);
  free(text);
  for (const char* line : {"apply: cast-max-vec(1) = 2\n", "bayes: denominator:       ", "amtEvid: 5 HWM(1) = 0\n",
                           "nb::ReallyApplyNaiveBayes: HWM(1) incr to 5\n", "apply: winning t.lvl: 1 frac: 137\n",
                           "bayes: global num thumbs:       2 "})
    EXPECT_NE(trace.find(line), std::string::npos) << line;
}

}  // namespace

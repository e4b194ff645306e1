// Series prediction from the ratings of correlated series.
#include "pvr/suggestions/seriesprediction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

DbThumbsRating Explicit(int level) {
  DbThumbsRating r;
  r.SetLevel(level, 3);
  return r;
}

TEST(SeriesPrediction, Table) {
  const struct {
    const char* what;
    std::vector<CorrelatedRating> used;
    uint32_t want;  // 0x10000000: no prediction
  } cases[] = {
      {"none used", {}, 0x10000000},
      // w = 64 three times (two phantoms): P = 64, level +2, 2 × 160 / 4
      {"one entry, two phantoms", {{192, Explicit(2), "a"}}, 0x10010250},
      // P = (3 × 64 × 1 × 32 + 96) / 192 = 32: level 1, value 160
      {"three real", {{192, Explicit(1), "a"}, {192, Explicit(1), "b"}, {192, Explicit(1), "c"}}, 0x100101A0},
      // a negative correlation to +3 turns it over: P = -95, level -3
      {"negative", {{64, Explicit(3), "a"}}, 0x1001FD51},
      // only the first three count
      {"four used",
       {{192, Explicit(1), "a"}, {192, Explicit(1), "b"}, {192, Explicit(1), "c"}, {255, Explicit(-3), "d"}},
       0x100101A0},
      // weights of 0 only: no mean
      {"all 128", {{128, Explicit(2), "a"}}, 0x10000000},
      {"128 beside positive", {{200, Explicit(2), "a"}, {128, Explicit(1), "b"}}, 0x10000000},
  };
  for (const auto& c : cases) {
    DbThumbsRating r(0x10030000);
    PredictFromCorrelated(c.used.data(), static_cast<int>(c.used.size()), &r, nullptr);
    EXPECT_EQ(r.Word(), c.want) << c.what << " " << std::hex << r.Word();
  }
}

TEST(SeriesPrediction, MixedSignsAverageByCounts) {
  // Entries 192/+2, 64/-1 and a phantom of the first, 192/+2.
  std::vector<CorrelatedRating> used = {{192, Explicit(2), "a"}, {64, Explicit(-1), "b"}};
  DbThumbsRating r;
  PredictFromCorrelated(used.data(), 2, &r, nullptr);
  // posSum 256, posWeight 128, posCount 2; negSum 64, negWeight 64, negCount 1;
  // M = 64 × 128 × 3; P = ((128 × 1 × 64 + 64 × 2 × 256) × 32 + M / 2) / M = 53.
  EXPECT_EQ(r.GetLevel(), 1);
  EXPECT_EQ(r.GetKind(), 1);
  EXPECT_EQ(r.GetValue(), 3 * (160 + 2 * 21) / 4);
}

TEST(SeriesPrediction, TraceNamesPhantoms) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  std::vector<CorrelatedRating> used = {{192, Explicit(2), "Lost"}};
  DbThumbsRating r;
  PredictFromCorrelated(used.data(), 1, &r, f);
  fclose(f);
  std::string trace(text, size);
  free(text);
  EXPECT_EQ(trace, "THUMBS:  r: 50% Lost\nTHUMBS:  r: 50% (phantom)\nTHUMBS:  r: 50% (phantom)\n");
}

}  // namespace

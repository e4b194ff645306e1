// The engine's walk over the guide as the box's showings source answers
// it: in-guide showings in start-time order, a genre's alone, and a batch
// continuing after the last one handed out without repeating it.
#include <gtest/gtest.h>

#include "db/query/tests/guideindexfixture.h"
#include "pvr/scheduler/prioritizerstart.h"

namespace {

using namespace guidetest;

struct PrioritizerShowings : ShowingIndexTest {
  void SetUp() override {
    ShowingIndexTest::SetUp();
    MakeDay(0, {programM, programM, programM});
    MakeDay(1, {programM, programM, programM});
    Build("Showing", 16, DbCompareKey12,
          {ShowingEntry(0, 0, 0, {1}), ShowingEntry(0, 1, 0, {2}), ShowingEntry(kHour, 0, 0, {2}),
           ShowingEntry(kHour, 1, 0, {1}), ShowingEntry(2 * kHour, 1, 0, {2})});
    services = MakeBoxPrioritizerServices(pool);
  }
  // "station:hour" of each.
  List Names(const std::vector<GuideShowing>& showings) {
    List out;
    for (const GuideShowing& g : showings) {
      int32_t station = -1;
      for (size_t k = 0; k < stations.size(); k++)
        if (stations[k].idFile == g.station) station = static_cast<int32_t>(k);
      out.push_back(std::to_string(station) + ":" + std::to_string((g.start - At(0).Value() / ZelTime::kNsPerSec) / kHour));
    }
    return out;
  }
  PrioritizerServices services;
};

TEST_F(PrioritizerShowings, BatchesFollowTheGuideInStartOrder) {
  ShowingQuery q;
  q.from = At(0).Value() / ZelTime::kNsPerSec;
  q.max = 3;
  std::vector<GuideShowing> batch;
  ASSERT_EQ(services.showings(q, &batch), 0);
  EXPECT_EQ(Names(batch), (List{"0:0", "1:0", "0:1"}));
  EXPECT_EQ(batch[0].end - batch[0].start, kHour);

  q.fAfter = true;
  q.after = batch.back();
  ASSERT_EQ(services.showings(q, &batch), 0);
  EXPECT_EQ(Names(batch), (List{"1:1", "1:2"}));

  ShowingQuery genre;
  genre.genre = 300;  // the code of genre byte 2
  genre.from = q.from;
  ASSERT_EQ(services.showings(genre, &batch), 0);
  EXPECT_EQ(Names(batch), (List{"1:0", "0:1", "1:2"}));
}

}  // namespace

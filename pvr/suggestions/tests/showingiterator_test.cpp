// Quick and full searches against a scripted guide and a stepped clock:
// what each asks the guide, and when they run dry.
#include "pvr/suggestions/showingiterator.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

struct Guide {
  int64_t now = 100000;
  std::vector<ShowingQuery> asked;
  std::deque<std::vector<GuideShowing>> answers;
  std::deque<ZelStatus> statuses;
  ShowingSource Source() {
    return [this](const ShowingQuery& q, std::vector<GuideShowing>* out) -> ZelStatus {
      asked.push_back(q);
      ZelStatus s = statuses.empty() ? kZelOk : statuses.front();
      if (!statuses.empty()) statuses.pop_front();
      if (s != kZelOk) return s;
      if (!answers.empty()) {
        *out = answers.front();
        answers.pop_front();
      }
      return kZelOk;
    };
  }
  ShowingClock Clock() {
    return [this] { return now; };
  }
};

std::vector<GuideShowing> Batch(int64_t start, int n, uint32_t firstId = 1) {
  std::vector<GuideShowing> b;
  for (int i = 0; i < n; i++) b.push_back({{firstId + i, -1}, 7, start + 100 * i, start + 100 * i + 1800});
  return b;
}

TEST(QuickSearchTest, BatchesResumeAfterTheLast) {
  Guide g;
  QuickSearch q(42, g.Source(), g.Clock());
  g.answers = {Batch(g.now + 3600, 4), Batch(g.now + 4000, 2, 10)};
  q.Reset();
  ASSERT_EQ(g.asked.size(), 1u);
  EXPECT_EQ(g.asked[0].genre, 42);
  EXPECT_EQ(g.asked[0].from, g.now + 3600);
  EXPECT_FALSE(g.asked[0].fAfter);
  EXPECT_EQ(g.asked[0].max, 4);
  for (int i = 0; i < 4; i++) {
    ASSERT_TRUE(q.FValid()) << i;
    EXPECT_EQ(q.Current().showing.idFile, static_cast<uint32_t>(1 + i));
    ASSERT_EQ(q.Next(), kZelOk);
  }
  ASSERT_EQ(g.asked.size(), 2u);
  EXPECT_TRUE(g.asked[1].fAfter);
  EXPECT_EQ(g.asked[1].after.showing.idFile, 4u);
  EXPECT_EQ(g.asked[1].from, g.now + 3600);
  ASSERT_TRUE(q.FValid());
  EXPECT_EQ(q.Current().showing.idFile, 10u);
  // The next batch resumes at the end of the last one kept (4: start + 300 + 1800).
  q.Next();
  q.Next();
  ASSERT_EQ(g.asked.size(), 3u);
  EXPECT_EQ(g.asked[2].from, g.now + 3600 + 300 + 1800);
}

TEST(QuickSearchTest, ShowingsWithinTheHourRunDry) {
  Guide g;
  QuickSearch q(1, g.Source(), g.Clock());
  g.answers = {Batch(g.now + 3600, 3)};
  q.Reset();
  g.now += 400;  // every showing now starts within the hour
  EXPECT_FALSE(q.FValid());
  EXPECT_FALSE(q.FIsDone());
  g.now = 100000 + 3600 + 201;  // the last one has started
  EXPECT_TRUE(q.FIsDone());
  // A failing query leaves nothing.
  g.statuses = {0x30021};
  q.Reset();
  EXPECT_FALSE(q.FValid());
  EXPECT_TRUE(q.FIsDone());
}

TEST(FullSearchTest, HorizonAndFailures) {
  Guide g;
  FullSearch f(g.Source(), g.Clock());
  g.answers = {Batch(g.now + 3600, 2)};
  f.Reset();
  EXPECT_EQ(g.asked[0].from, g.now + 3600);
  EXPECT_EQ(g.asked[0].genre, 0);
  ASSERT_TRUE(f.FValid());
  ASSERT_EQ(f.Next(), kZelOk);
  EXPECT_EQ(f.Current().showing.idFile, 2u);
  g.now += 10;
  g.answers = {Batch(g.now + 30000, 1, 5)};
  ASSERT_EQ(f.Next(), kZelOk);  // last starts before the horizon: jump to it
  EXPECT_EQ(g.asked[1].from, g.now + 18000 + 50);
  EXPECT_FALSE(g.asked[1].fAfter);
  EXPECT_EQ(f.Current().showing.idFile, 5u);
  g.answers = {Batch(g.now + 40000, 1, 6)};
  ASSERT_EQ(f.Next(), kZelOk);  // beyond the horizon: after the last, from its end
  EXPECT_TRUE(g.asked[2].fAfter);
  EXPECT_EQ(g.asked[2].from, g.now + 30000 + 1800);
  g.statuses = {0x21001};
  EXPECT_EQ(f.Next(), 0x21001);  // transient: the batch stays
  EXPECT_TRUE(f.FValid());
  g.statuses = {0x30001};
  EXPECT_EQ(f.Next(), 0x30001);
  EXPECT_FALSE(f.FValid());
  g.answers = {{}};
  f.Reset();
  EXPECT_FALSE(f.FValid());  // the end of the guide
  g.now += 100;
  f.RestartClock();
  g.answers = {Batch(g.now + 3600, 1, 9)};
  f.Reset();
  ASSERT_TRUE(f.FValid());
  g.answers = {Batch(g.now + 99999, 1, 10)};
  f.Next();
  EXPECT_EQ(g.asked.back().from, g.now + 18000);
}

}  // namespace

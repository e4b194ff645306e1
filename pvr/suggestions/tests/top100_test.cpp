// The suggestion list: admission against the threshold and its ties, the
// trim, one candidate per program, removal and start-up loading.
#include "pvr/suggestions/top100.h"

#include <gtest/gtest.h>

#include <map>

namespace {

DbThumbsRating R(int level, int kind, int value) {
  DbThumbsRating r;
  r.Set(level, kind, value);
  return r;
}

// Series n carries ratings[n]; program n, showing n, series n.
struct List : ::testing::Test {
  std::map<uint32_t, DbThumbsRating> ratings;
  std::vector<uint32_t> randoms;
  size_t nextRandom = 0;
  Top100 list{[this](const Top100Entry& e, DbThumbsRating* out) {
                auto it = ratings.find(e.seriesM.idFile);
                *out = it == ratings.end() ? DbThumbsRating() : it->second;
                return kZelOk;
              },
              [this] { return nextRandom < randoms.size() ? randoms[nextRandom++] : 1u; }};

  static Top100::Offered Show(uint32_t n, int64_t end = 1000) {
    Top100::Offered o;
    o.entry.programM = {n, -1};
    o.entry.showingM = {n + 100000, -1};
    o.entry.seriesM = {n, -1};
    o.entry.tEndM = end;
    o.entry.sTitleM = "t" + std::to_string(n);
    return o;
  }
  void Offer(uint32_t n, DbThumbsRating r, bool changed = false) {
    ratings[n] = r;
    ASSERT_EQ(list.Offer(Show(n), r, changed), kZelOk);
  }
};

TEST_F(List, FloorAndTies) {
  EXPECT_EQ(list.Threshold().Word(), R(1, 1, 0).Word());
  Offer(1, R(0, 3, 0));  // below the floor
  Offer(2, R(1, 1, 1));  // above it
  EXPECT_FALSE(list.ContainsProgram({1, -1}));
  EXPECT_TRUE(list.ContainsProgram({2, -1}));
  // Equal to the floor: 1 in (ties + 2), counted after the increase.
  randoms = {3, 3, 5, 7};
  const bool admitted[] = {true, false, true, false};
  for (uint32_t i = 0; i < 4; i++) {
    Offer(10 + i, R(1, 1, 0));
    EXPECT_EQ(list.ContainsProgram({10 + i, -1}), admitted[i]) << i;
    EXPECT_EQ(list.Ties(), static_cast<int32_t>(i + 1));
  }
  Offer(20, R(1, 1, 0), true);  // no random left: 1 % 6
  EXPECT_FALSE(list.ContainsProgram({20, -1}));
}

TEST_F(List, TrimsPast150ToTheBest120) {
  for (uint32_t i = 1; i <= 150; i++) Offer(i, R(1, 1, static_cast<int>(i)));
  EXPECT_EQ(list.GetCount(), 150);
  uint32_t generation = list.GetGeneration();
  Offer(151, R(1, 1, 151));
  ASSERT_EQ(list.GetCount(), 120);
  EXPECT_GT(list.GetGeneration(), generation);
  EXPECT_EQ(list.GetProgramRefAt(0).idFile, 151u);
  EXPECT_EQ(list.GetProgramRefAt(119).idFile, 32u);
  EXPECT_EQ(list.Threshold().Word(), R(1, 1, 32).Word());
  EXPECT_EQ(list.Ties(), 0);
  Offer(200, R(1, 1, 31));
  EXPECT_FALSE(list.ContainsProgram({200, -1}));
  EXPECT_EQ(list.GetProgramRefAt(120), DbNullObjId);  // beyond the end
  EXPECT_EQ(list.GetTitleAt(120), "");
  EXPECT_EQ(list.GetRatingAt(-1).Word(), 0x10000000u);
}

TEST_F(List, OneCandidatePerProgram) {
  Offer(5, R(2, 1, 9));
  uint32_t g = list.GetGeneration();
  Offer(5, R(3, 1, 9));  // present: not added again, no change
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetGeneration(), g);
  Offer(5, R(3, 3, 0));  // explicit counts as a change
  EXPECT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetGeneration(), g + 1);
  Offer(5, R(-1, 3, 0));  // below explicit level 0: out
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(List, RemoveAtFindsTheProgram) {
  for (uint32_t i = 1; i <= 3; i++) Offer(i, R(2, 1, static_cast<int>(10 - i)));
  bool removed = false;
  ASSERT_EQ(list.RemoveAt(0, {3, -1}, &removed), kZelOk);  // index 0 holds program 1
  EXPECT_TRUE(removed);
  EXPECT_TRUE(list.ContainsProgram({1, -1}));
  EXPECT_FALSE(list.ContainsProgram({3, -1}));
  ASSERT_EQ(list.RemoveAt(-1, {2, -1}, &removed), kZelOk);
  EXPECT_TRUE(removed);
  ASSERT_EQ(list.RemoveAt(-1, {9, -1}, &removed), kZelOk);
  EXPECT_FALSE(removed);
  EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(List, SortAndDropEnded) {
  ratings[1] = R(2, 1, 5);
  ratings[2] = R(2, 1, 5);
  ratings[3] = R(3, 2, 0);
  ASSERT_EQ(list.Offer(Show(1, 900), ratings[1], false), kZelOk);
  ASSERT_EQ(list.Offer(Show(2, 800), ratings[2], false), kZelOk);
  ASSERT_EQ(list.Offer(Show(3, 700), ratings[3], false), kZelOk);
  ASSERT_EQ(list.Resort(), kZelOk);
  // Greatest first; equal ratings: the earlier end first.
  EXPECT_EQ(list.GetProgramRefAt(0).idFile, 3u);
  EXPECT_EQ(list.GetProgramRefAt(1).idFile, 2u);
  EXPECT_EQ(list.GetProgramRefAt(2).idFile, 1u);
  ASSERT_EQ(list.DropEndedCandidates(800), kZelOk);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetProgramRefAt(0).idFile, 1u);
}

TEST_F(List, IgnoredOffers) {
  Top100::Offered o = Show(1);
  o.fShowingStored = false;
  EXPECT_EQ(list.Offer(o, R(3, 3, 0), true), kZelOk);
  o = Show(2);
  o.fProgramRemoved = true;
  EXPECT_EQ(list.Offer(o, R(3, 3, 0), true), kZelOk);
  o = Show(3);
  o.entry.programM = DbNullObjId;
  EXPECT_EQ(list.Offer(o, R(3, 3, 0), true), kZelOk);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetGeneration(), 0u);
}

TEST_F(List, LoadingRejects) {
  Top100Entry e = Show(1).entry;
  e.recordingM = {77, -1};
  ratings[1] = R(2, 3, 0);
  using V = Top100::LoadVerdict;
  EXPECT_EQ(list.AddLoaded(e, true, ratings[1], 1), V::kKept);
  EXPECT_EQ(list.AddLoaded(e, true, ratings[1], 1), V::kDelete);  // a second for the program
  Top100Entry f = Show(2).entry;
  EXPECT_EQ(list.AddLoaded(f, true, R(1, 1, 0), 1), V::kDelete);   // not above the floor
  EXPECT_EQ(list.AddLoaded(f, false, R(3, 3, 0), 1), V::kDelete);  // showing never stored
  // One the scheduler has moved on from State 1 is left alone.
  EXPECT_EQ(list.AddLoaded(f, true, R(1, 1, 0), 2), V::kLeave);
  EXPECT_EQ(list.AddLoaded(e, true, ratings[1], 6), V::kLeave);
  ASSERT_EQ(list.FinishLoad(), kZelOk);
  EXPECT_EQ(list.GetCount(), 1);
  ASSERT_EQ(list.Written().size(), 1u);
  EXPECT_EQ(list.Written()[0].recordingM.idFile, 77u);
  EXPECT_EQ(list.GetRecordingRefAt(0).idFile, 77u);
}

TEST(FullSearchHorizonTest, FiveSecondsPerSecond) {
  EXPECT_EQ(FullSearchHorizon(1000, 1000), 19000);
  EXPECT_EQ(FullSearchHorizon(1100, 1000), 1100 + 18000 + 500);
}

}  // namespace

namespace {

TEST_F(List, RerateStoresRemovesAndRestarts) {
  for (uint32_t i = 1; i <= 4; i++) Offer(i, R(2, 1, static_cast<int>(10 * i)));
  std::vector<uint32_t> rated, stored;
  bool offeredMeanwhile = false;
  auto rate = [&](DbObjId program, DbThumbsRating* out) {
    rated.push_back(program.idFile);
    if (program.idFile == 3 && !offeredMeanwhile) {
      // The screen offers meanwhile: the walk starts over.
      offeredMeanwhile = true;
      list.Lock();
      Offer(9, R(3, 1, 1));
      list.Unlock();
      *out = R(0, 1, 0);
    } else if (program.idFile == 2) {
      *out = R(0, 1, 0);  // below the floor now
    } else {
      *out = ratings[program.idFile];
    }
    return kZelOk;
  };
  auto store = [&](DbObjId series, DbThumbsRating r) {
    stored.push_back(series.idFile);
    ratings[series.idFile] = r;
  };
  list.Rerate(rate, store);
  EXPECT_FALSE(list.ContainsProgram({2, -1}));
  EXPECT_TRUE(list.ContainsProgram({3, -1}));  // its change came while the list moved
  EXPECT_TRUE(list.ContainsProgram({9, -1}));
  EXPECT_EQ(stored, (std::vector<uint32_t>{2}));
  // 1, 2 (removed; the resort puts 4, 3, 1 and 3 is at index 1), 3
  // (meanwhile: restart), then 4, 3, 1 and the new 9.
  EXPECT_EQ(rated, (std::vector<uint32_t>{1, 2, 3, 4, 3, 1, 9}));
}

}  // namespace

namespace {

// A rating that could not be made (the database failed) leaves the
// candidate and its series' rating alone.
TEST_F(List, AFailedRerateChangesNothing) {
  Offer(1, R(2, 1, 10));
  std::vector<uint32_t> stored;
  list.Rerate([](DbObjId, DbThumbsRating* out) {
    out->Clear();
    return ZelStatus{0x21001};
  },
              [&](DbObjId series, DbThumbsRating) { stored.push_back(series.idFile); });
  EXPECT_TRUE(list.ContainsProgram({1, -1}));
  EXPECT_TRUE(stored.empty());
}

}  // namespace

// Learning from thumbs, the model built from the tables, the changed-genre
// pick, the flush order, and rating a program's cast and genres.
#include "pvr/suggestions/profile.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

namespace {

// Sums the model's counts over all levels. Moving a count between levels leaves the total alone,
// while a first rating adds one for each person and usable genre.
int32_t PriorTotal(Profile& p) {
  return std::accumulate(std::begin(p.Model().priorCountsM), std::end(p.Model().priorCountsM), 0);
}

// The show gives four persons and three genres, but 600 gets no record, so one thumbs change
// touches six features. The totals of 6 and 12 in the tests come from this.
struct ProfileTest : ::testing::Test {
  std::unique_ptr<Profile> p = std::make_unique<Profile>("a");
  ProgramFacts show{"Show", {"Ann", "Bob"}, {"Wes"}, {"Dee"}, {12, 600, 30}};
};

TEST_F(ProfileTest, EmptyProfileHasNoData) {
  p->BuildModel();
  EXPECT_FALSE(p->Model().fHasDataM);
  EXPECT_EQ(PriorTotal(*p), 0);
  int32_t genre = 0;
  EXPECT_FALSE(p->PickChangedGenre(&genre));
  DbThumbsRating r;
  NaiveBayesRateFacts(p.get(), show, &r, nullptr);
  // With no data a rating is still written: kind 1, level 0, value 0. That differs from an
  // untouched rating, whose word is 0x10000000.
  EXPECT_EQ(r.Word(), 0x10010000u);
}

TEST_F(ProfileTest, ThumbsChangeMovesOneCountEach) {
  ASSERT_EQ(p->ApplyThumbsChange(show, 4, 1), kZelOk);  // first rating: raise only
  for (const char* name : {"Ann", "Bob"}) EXPECT_EQ(p->Actors().GetCount(name, 1), 1) << name;
  EXPECT_EQ(p->Writers().GetCount("Wes", 1), 1);
  EXPECT_EQ(p->Directors().GetCount("Dee", 1), 1);
  EXPECT_EQ(p->Genre(12)->counts.CountAtLevel(1), 1);
  EXPECT_EQ(p->Genre(600), nullptr);  // above 512: no record
  EXPECT_EQ(PriorTotal(*p), 6);        // four persons, two genres
  EXPECT_TRUE(p->Model().fHasDataM);
  EXPECT_EQ(p->Changes().size(), 6u);

  // A re-rating lowers the old level and raises the new one for each feature, so the total stays
  // 6. Count arrays are indexed by level + 3, which puts -2 at index 1.
  ASSERT_EQ(p->ApplyThumbsChange(show, 1, -2), kZelOk);
  EXPECT_EQ(p->Actors().GetCount("Ann", 1), 0);
  EXPECT_EQ(p->Actors().GetCount("Ann", -2), 1);
  EXPECT_EQ(p->Genre(30)->counts.CountAtLevel(-2), 1);
  EXPECT_EQ(p->Genre(30)->counts.CountAtLevel(1), 0);
  EXPECT_EQ(PriorTotal(*p), 6);
  EXPECT_EQ(p->Model().priorCountsM[1], 6);
  // The high-water mark is the largest count held by a single feature, not the sum: six features
  // with one count each give 1.
  EXPECT_EQ(p->Model().highWaterM[1], 1);
  EXPECT_EQ(p->Changes().size(), 12u);
  // Equal old and new levels log nothing, so the list stays at 12.
  ASSERT_EQ(p->ApplyThumbsChange(show, -2, -2), kZelOk);
  EXPECT_EQ(p->Changes().size(), 12u);
}

// Each changed genre can be picked ten times, and the one with fewer picks goes next. Genres 7 and
// 40 therefore alternate for 20 picks, after which the call returns false.
TEST_F(ProfileTest, ChangedGenreTenRunsThenNone) {
  ProgramFacts one{"x", {}, {}, {}, {40}};
  ASSERT_EQ(p->ApplyThumbsChange(one, 4, 2), kZelOk);
  p->ApplyGenreElement(7, 3, true);
  p->ApplyGenreElement(8, 3, false);  // not explicit: nothing
  EXPECT_TRUE(p->Genre(7)->rating.FKind3());
  EXPECT_TRUE(p->Genre(8)->rating.FKind0());
  int picks7 = 0, picks40 = 0;
  int32_t genre;
  for (int i = 0; i < 20; i++) {
    ASSERT_TRUE(p->PickChangedGenre(&genre)) << i;
    // Equal counts: the lower code first.
    if (i % 2 == 0) {
      EXPECT_EQ(genre, 7) << i;
    }
    (genre == 7 ? picks7 : picks40)++;
  }
  EXPECT_EQ(picks7, 10);
  EXPECT_EQ(picks40, 10);
  EXPECT_FALSE(p->PickChangedGenre(&genre));
}

// Changes are logged as actors, writers, directors, then genres, and the commit walks them
// backwards. The callback returns false for the genres, yet the list ends up empty: a refused
// change is dropped, not kept for a later commit.
TEST_F(ProfileTest, CommitNewestFirstDropsUnplaced) {
  ASSERT_EQ(p->ApplyThumbsChange(show, 4, 3), kZelOk);
  std::vector<std::string> order;
  p->CommitChanges([&](PrefsChange& c) {
    order.push_back(c.nKindM == PrefsChange::kGenre ? std::to_string(c.nGenreM) : c.sPersonM);
    EXPECT_EQ(c.sViewerM, "a");
    EXPECT_EQ(c.nOldLevelM, 4);
    return c.nKindM == PrefsChange::kPerson;
  });
  EXPECT_EQ(order, (std::vector<std::string>{"30", "12", "Dee", "Wes", "Bob", "Ann"}));
  EXPECT_TRUE(p->Changes().empty());
}

TEST_F(ProfileTest, BuildModelSumsTablesAndPersons) {
  // SetCount takes the array index, not the level as CountAtLevel does, so 6 means +3. Writing to
  // the tables directly does not update the model; BuildModel must run afterwards.
  p->Genre(1)->counts.SetCount(6, 4);
  p->Genre(512)->counts.SetCount(6, 9);
  p->Directors().AddLevel("Dee", 3, false);
  uint8_t counts[7] = {0, 0, 0, 0, 0, 0, 20};
  p->Writers().Add("Wes", counts, 4);
  p->BuildModel();
  // 4 and 9 from the genres, 1 from Dee and 20 from Wes make 34; the largest single count is Wes's
  // 20.
  EXPECT_EQ(p->Model().priorCountsM[6], 34);
  EXPECT_EQ(p->Model().highWaterM[6], 20);
  EXPECT_TRUE(p->Model().fHasDataM);
}

// The counts are all zero, so the result can come only from the persons' explicit levels. Two at
// -1 outweigh one at +3, where a plain mean would be above zero.
TEST_F(ProfileTest, RateFactsExplicitCastThenGenre) {
  uint8_t none[7] = {};
  p->Actors().Add("Ann", none, -1);
  p->Actors().Add("Bob", none, -1);
  p->Directors().Add("Dee", none, 3);
  DbThumbsRating r;
  NaiveBayesRateFacts(p.get(), show, &r, nullptr);
  EXPECT_EQ(r.GetLevel(), -1);
  EXPECT_EQ(r.GetKind(), 1);
  EXPECT_EQ(r.GetValue(), 250);

  // Zed has no entry in the actors table, so the cast decides nothing and the explicit rating of
  // genre 12 is used.
  ProgramFacts genres{"g", {"Zed"}, {}, {}, {12, 30}};
  p->Genre(12)->rating.SetLevel(2, 3);
  NaiveBayesRateFacts(p.get(), genres, &r, nullptr);
  EXPECT_EQ(r.Word(), 0x100102F9u);  // +2, predicted, 248 + 1
}

TEST_F(ProfileTest, RateFactsBayesFromGenreAndCastCounters) {
  p->Genre(12)->counts.SetCount(5, 3);  // three at +2
  p->Genre(30)->counts.SetCount(1, 1);  // one at -2
  uint8_t ann[7] = {0, 0, 0, 0, 0, 2, 0};
  // Level 4 marks Ann as having no explicit rating, so her counters are used as evidence instead.
  p->Actors().Add("Ann", ann, 4);
  p->BuildModel();
  ProgramFacts pr{"p", {"Ann"}, {}, {}, {12, 30, 900}};
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  DbThumbsRating r;
  NaiveBayesRateFacts(p.get(), pr, &r, f);
  // The stream must be closed before text and size are read, since open_memstream sets them only
  // on a flush or close. The buffer then belongs to the caller, hence the free.
  fclose(f);
  std::string trace(text, size);
  free(text);
  EXPECT_EQ(r.GetLevel(), 2);
  EXPECT_EQ(r.GetKind(), 1);
  EXPECT_NE(trace.find("apply: cast-max-vec(2) = 2\n"), std::string::npos);
  // Evidence at +2 is 3 from genre 12 plus 2 from Ann, making 5; the high-water mark is the larger
  // of the two, 3.
  EXPECT_NE(trace.find("amtEvid: 5 HWM(2) = 3\n"), std::string::npos);
  EXPECT_EQ(trace.find("(  900)"), std::string::npos);
}

}  // namespace

// The flush of the suggestion list into pending recordings, and the
// clean-up of ended ones: only recordings still in State 1 are deleted.
#include <gtest/gtest.h>

#include <map>

#include "pvr/suggestions/top100.h"

namespace {

// The middle argument of Set is fixed at 1, so a rating built here is neither FKind2 nor FKind3
// and goes through the ordinary threshold rules.
DbThumbsRating R(int level, int value) {
  DbThumbsRating r;
  r.Set(level, 1, value);
  return r;
}

struct Pending : ::testing::Test {
  std::map<uint32_t, DbThumbsRating> ratings;       // series -> rating
  std::map<uint32_t, int32_t> states;               // recording -> State (missing: gone)
  std::map<uint32_t, uint32_t> scores;              // recording -> Score
  std::vector<uint32_t> deleted;
  std::vector<int> logged;
  uint32_t nextRecording = 500;
  ZelStatus failCreate = kZelOk, failFetch = kZelOk;
  // The map is read at each call, so a test moves a rating by assigning ratings[n] without telling
  // the list; a series with no entry gets a default rating.
  Top100 list{[this](const Top100Entry& e, DbThumbsRating* out) {
    *out = ratings.count(e.seriesM.idFile) ? ratings[e.seriesM.idFile] : DbThumbsRating();
    return kZelOk;
  }};
  Top100::PendingHooks hooks;

  void SetUp() override {
    hooks.fetchState = [this](DbObjId r, int32_t* state) -> ZelStatus {
      // Tested before the lookup, so a set failFetch wins even for a recording that is gone. The
      // 0x30001 below is the one status WriteToPending passes over without a log line.
      if (failFetch) return failFetch;
      if (!states.count(r.idFile)) return 0x30001;
      *state = states[r.idFile];
      return kZelOk;
    };
    hooks.deleteRecording = [this](DbObjId r) {
      deleted.push_back(r.idFile);
      // A later fetchState for this recording then answers 0x30001, as for one that is gone.
      states.erase(r.idFile);
    };
    hooks.storeScore = [this](DbObjId r, DbThumbsRating score) -> ZelStatus {
      scores[r.idFile] = score.Word();
      return kZelOk;
    };
    hooks.create = [this](const Top100Entry&, DbThumbsRating score, DbObjId* r) -> ZelStatus {
      if (failCreate) return failCreate;
      *r = {nextRecording, -1};
      // A new recording starts in State 1, the only state in which the list deletes it again.
      states[nextRecording] = 1;
      scores[nextRecording++] = score.Word();
      return kZelOk;
    };
    hooks.log = [this](ZelStatus, int line) { logged.push_back(line); };
  }
  void Offer(uint32_t n, DbThumbsRating r, int64_t end = 1000) {
    ratings[n] = r;
    Top100::Offered o;
    // Program and series share the number n, so ratings, which is keyed by series, can be set by
    // program number.
    o.entry.programM = {n, -1};
    o.entry.showingM = {n + 50, -1};
    o.entry.seriesM = {n, -1};
    o.entry.tEndM = end;
    ASSERT_EQ(list.Offer(o, r, false), kZelOk);
  }
};

TEST_F(Pending, CreatesUpdatesAndDeletes) {
  Offer(1, R(2, 10));
  Offer(2, R(2, 20), 500);
  EXPECT_EQ(list.WriteToPending(hooks), 2);
  ASSERT_EQ(list.Written().size(), 2u);
  EXPECT_EQ(list.GetRecordingRefAt(0).idFile, 500u);
  EXPECT_EQ(list.WriteToPending(hooks), 0);  // in line already

  // Only the source changes here; the flush asks it again and compares the answer with the rating
  // it last stored.
  ratings[1] = R(3, 5);  // the viewer's series rating moved
  EXPECT_EQ(list.WriteToPending(hooks), 1);
  EXPECT_EQ(scores[500], R(3, 5).Word());

  bool removed;
  // Index -1 forces the search by program. Only the candidate goes: the written entry waits for
  // the next flush.
  ASSERT_EQ(list.RemoveAt(-1, {1, -1}, &removed), kZelOk);
  ASSERT_EQ(list.RemoveAt(-1, {2, -1}, &removed), kZelOk);
  states[501] = 6;  // the scheduler took program 2's on
  // Both entries leave the written list and count, but recording 501 in State 6 is not deleted.
  EXPECT_EQ(list.WriteToPending(hooks), 2);
  EXPECT_EQ(deleted, (std::vector<uint32_t>{500}));
  EXPECT_TRUE(list.Written().empty());
}

TEST_F(Pending, FailuresKeepEntries) {
  Offer(1, R(2, 10));
  failCreate = 0x21001;
  // No written entry is made for a failed create, so the next flush tries the candidate again.
  EXPECT_EQ(list.WriteToPending(hooks), 0);
  EXPECT_EQ(logged, (std::vector<int>{795}));
  failCreate = kZelOk;
  EXPECT_EQ(list.WriteToPending(hooks), 1);
  bool removed;
  ASSERT_EQ(list.RemoveAt(-1, {1, -1}, &removed), kZelOk);
  failFetch = 0x10001;
  EXPECT_EQ(list.WriteToPending(hooks), 0);
  EXPECT_EQ(list.Written().size(), 1u);
  EXPECT_EQ(logged.back(), 661);
  failFetch = kZelOk;
  states.clear();  // gone already: passed over, the entry stays
  EXPECT_EQ(list.WriteToPending(hooks), 0);
  EXPECT_EQ(list.Written().size(), 1u);
}

TEST_F(Pending, DropEndedSuggestions) {
  Offer(1, R(2, 10), 100);
  Offer(2, R(2, 20), 200);
  Offer(3, R(2, 30), 300);
  list.Lock();
  EXPECT_EQ(list.WriteToPending(hooks), 3);
  // WriteToPending takes no lock itself, while DropEndedSuggestions does, so it is given back
  // first.
  list.Unlock();
  states[501] = 4;  // program 2's was taken on
  // An end equal to the time counts as ended, so 100 and 200 go and 300 stays.
  list.DropEndedSuggestions(200, hooks);
  EXPECT_EQ(list.Written().size(), 1u);
  EXPECT_EQ(deleted, (std::vector<uint32_t>{500}));
  EXPECT_TRUE(states.count(501));
}

}  // namespace

// The removal walk: gone showings, dropped candidates with their pending
// recordings, and the restart after each drop.
#include "pvr/suggestions/candidatewalk.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

struct Walk : ::testing::Test {
  Top100 list{[](const Top100Entry& e, DbThumbsRating* out) {
    out->Set(2, 1, static_cast<int>(200 - e.seriesM.idFile));  // program 1 best
    return kZelOk;
  }};
  std::set<uint32_t> noShowing, noProgram, drop;
  std::map<uint32_t, int32_t> states;  // program -> recording State
  std::vector<uint32_t> deleted;
  std::vector<uint32_t> asked;

  void SetUp() override {
    list.Lock();
    for (uint32_t n = 1; n <= 6; n++) {
      Top100Entry e;
      e.programM = {n, -1};
      e.showingM = {n + 50, -1};
      e.seriesM = {n, -1};
      e.recordingM = {n + 100, -1};
      DbThumbsRating r;
      r.Set(2, 1, static_cast<int>(200 - n));
      ASSERT_EQ(list.AddLoaded(e, true, r, 1), Top100::LoadVerdict::kKept);
    }
    ASSERT_EQ(list.FinishLoad(), kZelOk);
    list.Unlock();
  }
  void Run() {
    CandidateWalkHooks hooks;
    hooks.fetch = [this](Top100& l, int i) {
      WalkCandidate c;
      uint32_t n = l.GetProgramRefAt(i).idFile;
      if (!noProgram.count(n)) c.program = l.GetProgramRefAt(i);
      c.fShowing = !noShowing.count(n);
      c.recording = l.GetRecordingRefAt(i);
      c.recordingState = states.count(n) ? states[n] : 1;
      return c;
    };
    hooks.fDrop = [this](const WalkCandidate& c) {
      asked.push_back(c.program.idFile);
      return drop.count(c.program.idFile) > 0;
    };
    hooks.deleteRecording = [this](DbObjId r) { deleted.push_back(r.idFile); };
    WalkCandidates(&list, hooks);
  }
  std::vector<uint32_t> Left() {
    std::vector<uint32_t> out;
    for (int i = 0; i < list.GetCount(); i++) out.push_back(list.GetProgramRefAt(i).idFile);
    return out;
  }
};

TEST_F(Walk, DropsRestartAndKeepTakenRecordings) {
  drop = {2, 5};
  states[5] = 6;  // the scheduler took it on
  Run();
  EXPECT_EQ(Left(), (std::vector<uint32_t>{1, 3, 4, 6}));
  EXPECT_EQ(deleted, (std::vector<uint32_t>{102}));
  // 1, 2 (drop, restart), 1, 3, 4, 5 (drop, restart), 1, 3, 4, 6.
  EXPECT_EQ(asked, (std::vector<uint32_t>{1, 2, 1, 3, 4, 5, 1, 3, 4, 6}));
}

TEST_F(Walk, GoneShowingRemovedWithoutTestAndNoProgramSkipped) {
  noShowing = {3};
  noProgram = {1};
  Run();
  EXPECT_EQ(Left(), (std::vector<uint32_t>{1, 2, 4, 5, 6}));
  EXPECT_TRUE(deleted.empty());  // the flush deals with the gone one's recording
  // 3 goes without a test; the step past it skips the candidate moved into its place.
  EXPECT_EQ(asked, (std::vector<uint32_t>{2, 5, 6}));
}

}  // namespace

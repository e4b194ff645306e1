// The prioritizer's timers on a stepped clock: the night's batch steps and
// thumbs-log hour, flush and clean-up periods, the commit after a burst of
// thumbs, the lineup check, and a clock set back.
#include "pvr/suggestions/prioritizertriggers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int64_t S = PrioritizerTriggers::kSecond;
constexpr int64_t kDay = 86400 * S;
constexpr int64_t kZone = -5 * 3600 * S;  // local = now + kZone

std::string Names(const PrioritizerTriggers::Result& r) {
  std::string s;
  for (const auto& e : r.posts) s += std::to_string(e.Type()) + "/" + std::to_string(e.SubCode()) + " ";
  return s;
}

struct Triggers : ::testing::Test {
  PrioritizerTriggers t;
  int64_t start = 20000 * kDay + 7 * 3600 * S + 30 * 60 * S;  // local 02:30
  int32_t generation = 0;
  bool lineupOk = true;
  PrioritizerTriggers::Result At(int64_t now, bool setup = true, bool suspended = false) {
    PrioritizerTriggers::Inputs in;
    in.now = now;
    in.local = now + kZone;
    in.fSetupComplete = setup;
    in.fSuspended = suspended;
    in.fHaveFullSearch = true;
    in.lineupGeneration = [this](int32_t* g) {
      *g = generation;
      return lineupOk;
    };
    return t.Check(in);
  }
  void SetUp() override { t.Start(start); }
};

TEST_F(Triggers, NightBatchStepsAndClockRestart) {
  auto r = At(start + S);
  EXPECT_EQ(Names(r), "29/4 ");
  EXPECT_TRUE(r.fRestartFullSearchClock);
  EXPECT_EQ(r.posts[0].Byte(4), 0);
  EXPECT_EQ(r.posts[0].Byte(5), 1);
  EXPECT_EQ(r.posts[0].Word(2), 1000u);
  EXPECT_EQ(Names(At(start + S + S / 2)), "");  // not strictly past the half second
  r = At(start + S + S / 2 + 1);
  EXPECT_EQ(Names(r), "29/4 ");
  EXPECT_FALSE(r.fRestartFullSearchClock);  // once a night
  // 06:00 local: no more steps.
  EXPECT_EQ(Names(At(start + 3 * 3600 * S + 30 * 60 * S)).find("29/4"), std::string::npos);
}

TEST_F(Triggers, FlushCleanupAndThumbsLogHour) {
  // Past the first flush at local 03:30: the log hour, flush (prefs then
  // list), clean-up.
  int64_t now = start + 3600 * S;
  auto r = At(now);
  EXPECT_EQ(Names(r), "29/2 29/0 29/9 29/12 29/4 ");  // lineup generation still 0
  EXPECT_EQ(Names(At(now + S)), "29/4 ");
  EXPECT_EQ(Names(At(now + 300 * S + S)), "29/9 29/4 ");
  EXPECT_EQ(Names(At(now + 1800 * S + S)), "29/2 29/0 29/9 29/4 ");  // lineup unchanged
  // The next log check is a day on.
  EXPECT_EQ(Names(At(now + kDay - S)).find("29/12"), std::string::npos);
}

TEST_F(Triggers, SetupSuspendAndLineup) {
  EXPECT_EQ(Names(At(start + 3600 * S, false)), "");
  EXPECT_EQ(Names(At(start + 3600 * S, true, true)).find("29/2"), std::string::npos);
  generation = 3;
  int64_t now = start + 7200 * S;
  EXPECT_NE(Names(At(now)).find("23/10"), std::string::npos);
  generation = 2;
  EXPECT_EQ(Names(At(now + 601 * S)).find("23/10"), std::string::npos);
  generation = 4;
  lineupOk = false;
  EXPECT_EQ(Names(At(now + 1202 * S)).find("23/10"), std::string::npos);
  lineupOk = true;
  EXPECT_NE(Names(At(now + 1803 * S)).find("23/10"), std::string::npos);
}

TEST_F(Triggers, CommitFiresFiveSecondsAfterTheLastChange) {
  int64_t now = start + 10 * S;
  t.ArmCommit(now);
  t.ArmCommit(now + 2 * S);
  EXPECT_EQ(Names(At(now + 7 * S)).find("29/8"), std::string::npos);
  EXPECT_NE(Names(At(now + 7 * S + 1)).find("29/8"), std::string::npos);
  EXPECT_EQ(Names(At(now + 20 * S)).find("29/8"), std::string::npos);
}

TEST_F(Triggers, ClockSetBackPullsTimersIn) {
  At(start + 3600 * S);  // flush now due at +5400 s
  int64_t back = start - kDay;
  t.KeepInBounds(back, back + kZone);
  EXPECT_EQ(t.tTriggerFlushM, back);
  EXPECT_EQ(t.tTriggerCleanupM, back);
  EXPECT_EQ(t.tTriggerChanLineupChangeM, back);
  EXPECT_EQ(t.tTriggerBatchM, back + kZone);
  EXPECT_EQ(Names(At(back + 1)).find("29/2 29/0"), 0u);
}

}  // namespace

// The trick-play keys on a watch proxy of a video manager whose media link
// records the speeds, steps and skips: the ladders, the live point, frame
// steps and their key repeat, the replay, normal-speed-only.
#include "video/trickplay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/usersource.h"
#include "video/tests/videofixture.h"

namespace {

using videotest::VideoTest;
// ZelTime and TvOutputPosition count nanoseconds while the tests write milliseconds, so Position
// multiplies by this and SkipBy divides by it.
constexpr int64_t kMs = 1000000;

struct StepMedia : videotest::MediaCalls {
  void StepForward(int32_t) override { Add("StepForward"); }
  void StepBackward(int32_t) override { Add("StepBackward"); }
  // The sign is kept, so a jump back of eight seconds is recorded as "SkipBy -8000".
  void SkipBy(ZelTime t, int32_t) override { Add("SkipBy " + std::to_string(t.Value() / kMs)); }
};

// The repeat table's changes, one text each.
struct RepeatLog : UserSource {
  std::vector<std::string> calls;
  void PostCommandDone(uint16_t, int32_t) override {}
  void KeyUp(TvKeyCode, int32_t, int32_t) override {}
  void KeyDown(TvKeyCode, int32_t, int32_t) override {}
  void KeyRepeat() override {}
  int32_t GetRepeatDelay(TvKeyCode) override { return 0; }
  int32_t GetRepeatRate(TvKeyCode) override { return 0; }
  int32_t GetInputFd() override { return -1; }
  void ProcessInput() override {}
  void ClearKeyRepeat(TvKeyCode code) override { calls.push_back("clear " + std::to_string(code)); }
  void SetKeyRepeat(TvKeyCode code, int32_t delay, int32_t rate) override {
    calls.push_back("set " + std::to_string(code) + " " + std::to_string(delay) + " " + std::to_string(rate));
  }
};

// A key goes to the policy, which acts on the watch proxy; what reaches the media link is recorded
// in steps, and changes to the key repeat are recorded in keys.
struct TrickPlay : VideoTest {
  StepMedia steps;
  ref<RepeatLog> keys;
  ref<TvVideoWatchProxy> watch;
  ref<TrickPlayPolicy> policy;

  void SetUp() override {
    VideoTest::SetUp();
    Make(1);
    guts->SetLinks(&steps, &tuner);
    watch = CreateWatchProxy(kSessionWatchLive, 0, target);
    {
      // The output is used under the manager's lock. The block gives it up again, since the tests
      // press keys without holding it.
      TvVideoLocker hold(guts);
      Out()->AssociateProxy(watch);
    }
    keys = new (pool) RepeatLog();
    policy = new (pool) TrickPlayPolicy(keys.get());
    policy->SetVideoSession(watch.get());
  }
  void TearDown() override {
    // The policy was handed the proxy and the key source, so it goes first. The proxy is closed
    // while the manager still stands.
    policy = nullptr;
    if (watch) watch->Close();
    watch = nullptr;
    keys = nullptr;
    VideoTest::TearDown();
  }
  // The output's sampled position: play at `at`, the buffer's ends.
  void Position(int64_t atMs, int64_t beginMs, int64_t endMs) {
    // Setting the link's answer is not enough: the output has to sample it with UpdatePosition
    // before a key can see it.
    steps.position = TvOutputPosition{DbNullObjId, atMs * kMs, beginMs * kMs, endMs * kMs, 1, 0};
    TvVideoLocker hold(guts);
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_EQ(Out()->UpdatePosition(), 0);
  }
  // The result is the speed after the key: 100 is normal play, 0 is paused, and a negative speed
  // runs backwards.
  int32_t Key(TvKeyCode key) { return policy->HandleTrickPlayKey(key); }
};

TEST_F(TrickPlay, LaddersWrapToNormalPlay) {
  // Fifty seconds before the buffer's end, so the live point does not hold the forward ladder
  // back.
  Position(10000, 0, 60000);
  for (int32_t want : {300, 1800, 6000, 100, 300}) EXPECT_EQ(Key(TVKEY_FORWARD), want);
  EXPECT_EQ(Key(TVKEY_PLAY), 100);
  for (int32_t want : {-300, -1800, -6000, 100}) EXPECT_EQ(Key(TVKEY_REVERSE), want);
  // Against the direction: one rung at a time down to normal play.
  for (int32_t want : {300, 1800}) EXPECT_EQ(Key(TVKEY_FORWARD), want);
  // Starts from the 1800 left by the loop above: down to 300, then 100, and only then into
  // reverse.
  for (int32_t want : {300, 100, -300}) EXPECT_EQ(Key(TVKEY_REVERSE), want);
  for (int32_t want : {100, 300}) EXPECT_EQ(Key(TVKEY_FORWARD), want);
  EXPECT_EQ(steps.speed, 300);
  // Not a trick-play key: the proxy's speed, nothing sent.
  steps.calls.clear();
  EXPECT_EQ(Key(TVKEY_GUIDE), 300);
  EXPECT_EQ(steps.Count("SetPlaySpeed"), 0);
}

TEST_F(TrickPlay, NoFastForwardWithinASecondOfLive) {
  struct Case {
    int64_t at, end;
    // The distance to the end decides: 999 ms refuses, 1500 ms allows, and a position 1000 ms past
    // the end allows too.
    int32_t speed;
  } cases[] = {{59001, 60000, 100}, {58500, 60000, 300}, {61000, 60000, 300}};
  for (const Case& c : cases) {
    // Each case has to start from normal play; after a granted 300 the next press would give 1800.
    ASSERT_EQ(Key(TVKEY_PLAY), 100);
    Position(c.at, 0, c.end);
    EXPECT_EQ(Key(TVKEY_FORWARD), c.speed) << c.at;
  }
  // Without a readable position the picture stays at normal play.
  ASSERT_EQ(Key(TVKEY_PLAY), 100);
  // The last case's position allowed 300, so the 100 below comes from the failed sample and not
  // from an old one.
  steps.positionStatus = 0xffff;
  {
    TvVideoLocker hold(guts);
    Out()->UpdatePosition();
  }
  EXPECT_EQ(Key(TVKEY_FORWARD), 100);
  // 7000 is not a rung of either ladder, so there is no next speed to give.
  EXPECT_EQ(TrickPlayPolicy::ForwardStep(7000), kTrickNoChange);
  EXPECT_EQ(TrickPlayPolicy::ReverseStep(-7000), kTrickNoChange);
}

TEST_F(TrickPlay, PausedKeysStepFramesAndRepeatOnlyWhilePaused) {
  Position(10000, 0, 60000);
  ASSERT_EQ(Key(TVKEY_FORWARD), 300);
  keys->calls.clear();
  EXPECT_EQ(Key(TVKEY_PAUSE), 0);
  // Each text is key code, delay and rate. Both entries are set when the pause begins and cleared
  // when it ends.
  EXPECT_EQ(keys->calls, (std::vector<std::string>{"set 31 500 300", "set 32 500 300"}));
  steps.calls.clear();
  EXPECT_EQ(Key(TVKEY_FORWARD), 0);
  EXPECT_EQ(Key(TVKEY_REVERSE), 0);
  EXPECT_EQ(steps.calls, (std::vector<std::string>{"StepForward", "StepBackward"}));
  keys->calls.clear();
  EXPECT_EQ(Key(TVKEY_PAUSE), 100);  // not back to 300
  EXPECT_EQ(keys->calls, (std::vector<std::string>{"clear 31", "clear 32"}));
  EXPECT_EQ(Key(TVKEY_PLAYSLOW), 50);
  steps.calls.clear();
  EXPECT_EQ(Key(TVKEY_FORWARD), 0);  // slow motion steps too, and pauses
  // Only the first call is compared, so the calls that bring the pause may follow the step.
  EXPECT_EQ(steps.calls.front(), "StepForward");
}

TEST_F(TrickPlay, ReplayJumpsAtMostEightSeconds) {
  struct Case {
    // The jump is the smaller of 8000 and the distance to the buffer's begin: 31000 - 26000 leaves
    // 5000.
    int64_t at, begin, jump;
  } cases[] = {{20000, 0, 8000}, {5000, 0, 5000}, {31000, 26000, 5000}};
  for (const Case& c : cases) {
    Position(c.at, c.begin, 60000);
    steps.calls.clear();
    EXPECT_EQ(Key(TVKEY_REPLAY), 100);
    EXPECT_EQ(steps.Count("SkipBy -" + std::to_string(c.jump)), 1) << c.at;
  }
}

TEST_F(TrickPlay, RestrictedSpeedsStopAt300BothWays) {
  Position(10000, 0, 60000);
  policy->SetRestrictedSpeeds(1);
  // The rung after 300 is held to 300, so repeated presses neither climb nor wrap round to 100.
  for (int32_t want : {300, 300, 300}) EXPECT_EQ(Key(TVKEY_FORWARD), want);
  EXPECT_EQ(steps.Count("SetPlaySpeed"), 1);  // 1800 as 300 is no change
  EXPECT_EQ(Key(TVKEY_PLAY), 100);
  for (int32_t want : {-300, -300}) EXPECT_EQ(Key(TVKEY_REVERSE), want);
  EXPECT_EQ(steps.speed, -300);
  // Slow and pause are not fast speeds.
  EXPECT_EQ(Key(TVKEY_PLAYSLOW), 50);
  EXPECT_EQ(Key(TVKEY_PAUSE), 0);
  policy->SetRestrictedSpeeds(0);
  EXPECT_EQ(Key(TVKEY_PLAY), 100);
  for (int32_t want : {300, 1800}) EXPECT_EQ(Key(TVKEY_FORWARD), want);
}

TEST_F(TrickPlay, NormalSpeedOnlyAndNoSession) {
  Position(10000, 0, 60000);
  policy->SetNormalSpeedOnly(1);
  for (TvKeyCode key : {TVKEY_FORWARD, TVKEY_REVERSE, TVKEY_PLAYSLOW, TVKEY_PAUSE}) EXPECT_EQ(Key(key), 100) << key;
  EXPECT_EQ(steps.speed, 100);

  policy->SetVideoSession(nullptr);
  // Empties the log first, so that the two warnings counted below belong to the two keys pressed
  // without a session.
  log->Drain(50);
  EXPECT_EQ(Key(TVKEY_PAUSE), 100);
  EXPECT_EQ(Key(TVKEY_FORWARD), 100);
  int warnings = 0;
  for (const std::string& r : log->Drain(200))
    warnings += r.find("WARNING: TrickPlayPolicy::HandleTrickPlayKey: pVideoSessionM was NULL!") != std::string::npos;
  EXPECT_EQ(warnings, 2);
  EXPECT_EQ(policy->GetSpeed(), 100);
}

}  // namespace

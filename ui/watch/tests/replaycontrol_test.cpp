// The trick-play bar: speeds to icons, time-outs, speed sounds, the bar
// staying up while winding fast, PLAY taking it away, and trick play off.
#include "ui/watch/replaycontrol.h"

#include <vector>

#include "ui/framework/tests/uiscreen.h"

namespace {

// A bar whose session is a speed the test sets and whose policy is the
// speed ladder the test gives per key.
class ProbeBar : public ReplayControl {
 public:
  explicit ProbeBar(VxOsdRegion* region) : ReplayControl(region, nullptr) {}
  int32_t speed = 100, nextSpeed = 100, bonks = 0, shortDisplay = 0;
  std::vector<int32_t> sounds;

 protected:
  int32_t CurrentSpeed() override { return speed; }
  int32_t PolicySpeed(int32_t) override { return speed = nextSpeed; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Bonk() override { bonks++; }
  int32_t FShortDisplay() override { return shortDisplay; }
};

class ReplayControlTest : public UiScreenFixture {
 protected:
  ProbeBar* Bar() { return bar = new (pool) ProbeBar(region.get()); }
  ref<ProbeBar> bar;
  void TearDown() override {
    bar = nullptr;
    UiScreenFixture::TearDown();
  }
};

TEST(ReplayTables, StatusImagesTimeoutsSoundsAndTicks) {
  struct Status {
    int32_t speed, status;
    RmId image;
  } statuses[] = {{100, 1, 0xF0019}, {0, 2, 0xF0017},      {50, 3, 0xF001B},    {-300, 6, 0xF001E},
                  {-1800, 7, 0xF0020}, {-6000, 8, 0xF0022}, {300, 9, 0xF0011},  {1800, 10, 0xF0013},
                  {6000, 11, 0xF0015}, {200, 0, 0}};
  for (const Status& s : statuses) {
    EXPECT_EQ(ReplayStatusForSpeed(s.speed), s.status) << s.speed;
    EXPECT_EQ(ReplayStatusImage(s.status, 0), s.image) << s.speed;
    EXPECT_EQ(ReplayStatusImage(s.status, 1), s.image ? s.image + 1 : 0) << s.speed;
  }
  EXPECT_EQ(ReplayStatusImage(4, 1), 0xF001Cu);
  EXPECT_EQ(ReplayStatusImage(5, 0), 0xF0017u);

  struct Timeout {
    int32_t key, newSpeed, oldSpeed, shortDisplay, ms;
  } timeouts[] = {
      {TVKEY_REPLAY, 100, 100, 0, 800}, {TVKEY_REPLAY, 100, 100, 1, 300}, {TVKEY_PLAY, 100, 100, 1, 3000},
      {TVKEY_PAUSE, 0, 100, 0, 60000},  {TVKEY_PLAYSLOW, 50, 100, 0, 1000}, {TVKEY_PAUSE, 0, 100, 1, 300},
      {TVKEY_FORWARD, 300, 100, 0, 3000}, {TVKEY_CLEAR, kReplayNoChange, 100, 0, 3000},
  };
  for (const Timeout& t : timeouts)
    EXPECT_EQ(ReplayHideTimeout(t.key, t.newSpeed, t.oldSpeed, t.shortDisplay), t.ms) << t.key << " " << t.newSpeed;

  struct Sound {
    int32_t key, newSpeed, oldSpeed, effect;
  } sounds[] = {
      {TVKEY_REPLAY, 100, 100, 7}, {TVKEY_FORWARD, 300, 100, 16},  {TVKEY_REVERSE, -1800, -300, 17},
      {TVKEY_FORWARD, 6000, 1800, 18}, {TVKEY_FORWARD, 100, 6000, 19}, {TVKEY_PLAY, 100, 50, 0},
      {TVKEY_PLAY, 100, 100, 0},   {TVKEY_PAUSE, 0, 100, 0},
  };
  for (const Sound& s : sounds) EXPECT_EQ(ReplaySpeedSound(s.key, s.newSpeed, s.oldSpeed), s.effect) << s.newSpeed;

  for (auto [duration, tick] : {std::pair{10800, 900}, {10801, 1800}, {21600, 1800}, {21601, 3600}, {60, 900}})
    EXPECT_EQ(ReplayTickInterval(duration), tick) << duration;
}

TEST_F(ReplayControlTest, PlayDuringNormalPlayHidesTheShownBarAndShowsTheHiddenOne) {
  ProbeBar* b = Bar();
  b->HandleRemoteKeyEvent(TVKEY_PLAY);
  EXPECT_TRUE(b->GetWantShown());
  EXPECT_EQ(b->GetHideCountdown(), 3000);
  b->HandleRemoteKeyEvent(TVKEY_PLAY);
  EXPECT_FALSE(b->GetWantShown());
}

TEST_F(ReplayControlTest, PauseStaysAMinuteAndFastWindingKeepsTheBarUp) {
  ProbeBar* b = Bar();
  b->nextSpeed = 0;
  b->HandleRemoteKeyEvent(TVKEY_PAUSE);
  EXPECT_EQ(b->GetHideCountdown(), 60000);
  EXPECT_TRUE(b->FPausedByKey());
  EXPECT_EQ(b->GetPlayStatus(), 2);

  b->speed = 100;
  b->nextSpeed = 1800;
  b->HandleRemoteKeyEvent(TVKEY_FORWARD);
  EXPECT_EQ(b->sounds.back(), 17);
  for (int32_t i = 0; i < 100; i++) b->OnHeartbeat(100);
  EXPECT_TRUE(b->GetWantShown());
  b->speed = 300;
  for (int32_t i = 0; i < 29; i++) b->OnHeartbeat(100);
  EXPECT_TRUE(b->GetWantShown());
  b->OnHeartbeat(100);
  EXPECT_FALSE(b->GetWantShown());
}

TEST_F(ReplayControlTest, WithTrickPlayOffEveryPlayKeyBonksAndClearHides) {
  ProbeBar* b = Bar();
  b->SetTrickPlayEnabled(0);
  for (int32_t key : {TVKEY_PLAY, TVKEY_PAUSE, TVKEY_PLAYSLOW, TVKEY_FORWARD, TVKEY_REVERSE, TVKEY_REPLAY, TVKEY_CATCHUP})
    b->HandleRemoteKeyEvent(key);
  EXPECT_EQ(b->bonks, 7);
  EXPECT_TRUE(b->sounds.empty());
  EXPECT_EQ(b->speed, 100);
  EXPECT_TRUE(b->GetWantShown());
  b->HandleRemoteKeyEvent(TVKEY_CLEAR);
  EXPECT_FALSE(b->GetWantShown());
}

}  // namespace

namespace {

TEST_F(ReplayControlTest, TrickPlayOffDrawsTheNotAvailableTextInsteadOfTheBar) {
  ProbeBar* b = Bar();
  auto inked = [&] {
    int32_t count = 0;
    for (int32_t y = 402; y < 432; y++)
      for (int32_t x = 50; x < 665; x++) count += Pixel(x, y) != Pixel(0, 0);
    return count;
  };
  b->Draw();
  EXPECT_EQ(inked(), 0);
  b->SetTrickPlayEnabled(0);
  b->Draw();
  EXPECT_GT(inked(), 0);
}

}  // namespace

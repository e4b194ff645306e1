// The guide clock on the box's virtual clock: step, slew, the conditions
// that leave the clock alone, late time objects and the never-set setting.
#include "satellite/guide/apgutil.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/kelupath.h"
#include "runtime/rtc.h"
#include "runtime/zelbyteorder.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/tests/guidefixture.h"
#include "testing/kelutest.h"

namespace {

using guidetest::GuideFixture;

constexpr int64_t kMs = 1000000;
constexpr int64_t kSec = ZelTime::kNsPerSec;
constexpr uint8_t kOffset = 18;

class GuideClockTest : public GuideFixture {
 protected:
  void SetUp() override {
    GuideFixture::SetUp();
    // The clock chip's register image.
    kelutest::WriteFile(KeluPath("/dev/i2c"), std::string(64, '\0'));
    unsetenv("APG_NEVER_SET_TIME");
    ApgUtil::ForgetNeverSetTime();
    source = Source(Object(1, guideenc::Bytes(8, 0)));
    sorter = new (pool) ApgNonSorter(source.get());
    sorter->Start();
    iter = new (pool) ApgObjectIter(sorter.get());
    ASSERT_EQ(1, iter->First());
    state = new (pool) ApgState(iter.get(), nullptr, nullptr, nullptr, nullptr);
    ZelTime now;
    now.SetNow();
    gps = ApgUtil::TimeToGps(now, kOffset) + 100;
    guide = ApgUtil::GpsToTime(gps, kOffset).Value();
  }
  void TearDown() override {
    unsetenv("APG_NEVER_SET_TIME");
    ApgUtil::ForgetNeverSetTime();
    state = nullptr;
    iter = nullptr;
    sorter = nullptr;
    source = nullptr;
    GuideFixture::TearDown();
  }
  // The frame waited this long before it was parsed.
  void FrameWaited(int64_t ns) {
    uint64_t ticks = static_cast<uint64_t>(ns) * 1000 / kKeluTimeBasePsPerTick;
    ZelPutBe32(source->bufferM + kApgOffStamp, static_cast<uint32_t>((ZelReadTimeBase() - ticks) >> 12));
  }
  // What a slew in progress still has to do (and ends it).
  static int64_t SlewLeft() {
    int64_t left = 0;
    KeluClockSlew(0, &left);
    return left;
  }
  ref<ApgFileFrameIter> source;
  ref<ApgNonSorter> sorter;
  ref<ApgObjectIter> iter;
  ref<ApgState> state;
  uint32_t gps = 0;
  int64_t guide = 0;
};

// The host clock runs on while the guide's time is fixed (the frame's wait
// starts with each attempt), so each check allows for the time its attempt
// took; an attempt the machine held up for
// longer than kCalm (which could cross the 500-ms step threshold) is tried
// again.
constexpr int64_t kCalm = 150 * kMs;
constexpr int kAttempts = 20;

TEST_F(GuideClockTest, StepOrSlewByTheDifference) {
  struct Case {
    const char* name;
    int64_t behindMs;  // the box clock is this far behind the guide
    bool stepped;
  } cases[] = {
      {"300 ms behind: a slew of 800 ms forward", 300, false},
      {"300 ms ahead: a slew of 800 ms back", -300, false},
      {"700 ms behind: a step", 700, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t after = 0, left = 0, took = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      state->SetLastClockUpdate(ZelTime());
      uint64_t start = KeluReadTimeBase();
      FrameWaited(0);
      ASSERT_TRUE(KeluClockSetWall(guide - c.behindMs * kMs));
      EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 1));
      after = KeluClockNow();
      left = SlewLeft();
      took = static_cast<int64_t>(KeluReadTimeBase() - start);
      if (took < kCalm) break;
    }
    if (c.stepped) {
      EXPECT_EQ(0, left);
      EXPECT_GE(after, guide);
      EXPECT_LE(after, guide + took);
      ZelCalendar chip;
      ASSERT_EQ(kZelOk, ZelRtcGet(&chip));
      ZelCalendar want;
      ZelSecondsToCalendar(static_cast<uint32_t>(guide / kSec), &want);
      EXPECT_EQ(want.min, chip.min) << "the hardware clock holds the guide's time";
      EXPECT_EQ(want.hour, chip.hour);
      EXPECT_EQ(want.mday, chip.mday);
    } else {
      // The slew is half a second more than the difference, which the
      // attempt's time (the frame's wait and the clock's run) moves by at
      // most that time; whole milliseconds, some of it applied already.
      int64_t sign = c.behindMs < 0 ? -1 : 1;
      int64_t want = (std::llabs(c.behindMs) + 500) * kMs;
      EXPECT_LE(std::llabs(sign * left - want), took + kMs) << left;
      int64_t moved = after - (guide - c.behindMs * kMs);
      EXPECT_GE(moved, 0) << "a slew does not step";
      EXPECT_LE(moved, took + kMs) << "a slew does not step";
    }
    EXPECT_EQ(kOffset, ApgUtil::GpsUtcOffset());
    EXPECT_NE(0, state->LastClockUpdate().Value());
    EXPECT_EQ(0, ZelTimeIsWarped()) << "a set clock is trusted";
  }
}

TEST_F(GuideClockTest, CloseEnoughAndRecentLeavesTheClockAlone) {
  ZelTime::Unwarp();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    uint64_t start = KeluReadTimeBase();
    FrameWaited(0);
    ASSERT_TRUE(KeluClockSetWall(guide - 900 * kMs));
    ZelTime hourAgo(KeluClockNow() - 3600 * kSec);
    state->SetLastClockUpdate(hourAgo);
    EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 1));
    int64_t left = SlewLeft();
    int64_t now = KeluClockNow();
    ZelTime last = state->LastClockUpdate();
    // Less than a second since the last update: acted on again (a step, as
    // the difference is still above half a second).
    state->SetLastClockUpdate(ZelTime(KeluClockNow()));
    EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 1));
    int64_t stepped = KeluClockNow();
    if (static_cast<int64_t>(KeluReadTimeBase() - start) >= kCalm && attempt + 1 < kAttempts) continue;
    EXPECT_EQ(0, left);
    EXPECT_LT(now, guide - 500 * kMs);
    EXPECT_EQ(hourAgo, last);
    EXPECT_GE(stepped, guide);
    break;
  }
}

TEST_F(GuideClockTest, ALateTimeObjectIsDiscardedABootObjectIsNot) {
  ApgUtil::SetGpsUtcOffset(1);
  FrameWaited(6 * kSec);
  ASSERT_TRUE(KeluClockSetWall(guide - 10 * kSec));
  EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 1));
  EXPECT_EQ(1, ApgUtil::GpsUtcOffset()) << "neither the offset";
  EXPECT_LT(KeluClockNow(), guide) << "nor the clock changed";
  EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 0));
  EXPECT_EQ(kOffset, ApgUtil::GpsUtcOffset());
  EXPECT_GE(KeluClockNow(), guide + 6 * kSec) << "the guide's time plus the wait";
}

TEST_F(GuideClockTest, NeverSetTimeStoresTheOffsetOnly) {
  setenv("APG_NEVER_SET_TIME", "1", 1);
  ApgUtil::ForgetNeverSetTime();
  ApgUtil::SetGpsUtcOffset(1);
  ASSERT_TRUE(KeluClockSetWall(guide - 10 * kSec));
  EXPECT_EQ(kZelOk, ApgUtil::MaybeSetTime(gps, kOffset, state.get(), 0));
  EXPECT_EQ(kOffset, ApgUtil::GpsUtcOffset());
  EXPECT_LT(KeluClockNow(), guide - 5 * kSec);
  EXPECT_EQ(0, SlewLeft());
}

TEST(GuideTimeTest, GpsConversions) {
  EXPECT_EQ(0, ApgUtil::GpsToTime(0, 18).Value()) << "GPS 0 is no time, not the epoch";
  EXPECT_EQ(ApgUtil::GpsEpoch().Value() + (1000 - 18) * kSec, ApgUtil::GpsToTime(1000, 18).Value());
  EXPECT_EQ(123456789u, ApgUtil::TimeToGps(ApgUtil::GpsToTime(123456789, 17), 17));
  EXPECT_EQ(int64_t{ZelTime::kMaxDaySeconds} * kSec, ApgUtil::GpsToTime(0xFFFFFFFF, 0).Value()) << "clamped";
}

}  // namespace

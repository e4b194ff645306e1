/*
 * Checks what ZelHwCap reports about the board, its tuners and the TV standard, given a text file
 * in the box root in place of the driver and the TV_STD and DONT_USE_APG variables. Probe results
 * outlive the object that made them, so a test must set its inputs and have the probe reset before
 * it builds a ZelHwCap in the fixture's private pool.
 */
#include "runtime/hwcap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"

namespace {

class HwCapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("hwcap", 0x10000, nullptr, &pool_), 0);
    ZelHwCap::ResetProbeForTesting();
    unsetenv("TV_STD");
    unsetenv("DONT_USE_APG");
  }
  void TearDown() override {
    ZelHwCap::ResetProbeForTesting();
    unsetenv("TV_STD");
    unsetenv("DONT_USE_APG");
    if (pool_) pool_->~ZelMempool();
  }
  ref<ZelHwCap> Make() { return ref<ZelHwCap>(new (pool_) ZelHwCap()); }
  static void Driver(const std::string& text) {
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), text);
  }

  ZelMempool* pool_ = nullptr;
};

// Kind 255 is reported as 6, while 0 and 7 give -1 yet keep their tuner counts. In these rows
// satellite and APG are both 1 for kinds 2, 3 and 4 alone.
TEST_F(HwCapTest, BoardKindAndTunersFromTheDriver) {
  struct Case {
    const char* driver;  // null: no device
    int kind, digital, analog, satellite, apg;
  } cases[] = {
      {"kind=1 digital=0 analog=1", 1, 0, 1, 0, 0},
      {"kind=2 digital=1 analog=1\n", 2, 1, 1, 1, 1},
      {"analog=0\ndigital=2\nkind=4\n", 4, 2, 0, 1, 1},
      {"kind=5 digital=0 analog=2", 5, 0, 2, 0, 0},
      {"kind=255 digital=2 analog=1", 6, 2, 1, 0, 0},
      {"kind=0 digital=1 analog=1", -1, 1, 1, 0, 0},
      {"kind=7 digital=1 analog=1", -1, 1, 1, 0, 0},
      {"kind=3", 3, -1, -1, 1, 1},  // the driver refuses the tuner requests
      {nullptr, -1, -1, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver ? c.driver : "no device");
    // Removes the previous row's device, so that the null row really finds none.
    unlink(KeluPath("/dev/mswitch0").c_str());
    if (c.driver) Driver(c.driver);
    ZelHwCap::ResetProbeForTesting();
    ref<ZelHwCap> hw = Make();
    EXPECT_EQ(hw->GetHardwareType(), c.kind);
    EXPECT_EQ(hw->GetDigitalTunerCount(), c.digital);
    EXPECT_EQ(hw->GetAnalogTunerCount(), c.analog);
    EXPECT_EQ(hw->IsSatelliteBoard(), c.satellite);
    EXPECT_EQ(hw->UsesApg(), c.apg);
  }
}

TEST_F(HwCapTest, DontUseApgTurnsTheGuideOffOnSatelliteBoards) {
  Driver("kind=3 digital=1 analog=1");
  setenv("DONT_USE_APG", "", 1);
  ref<ZelHwCap> hw = Make();
  EXPECT_EQ(hw->IsSatelliteBoard(), 1);
  EXPECT_EQ(hw->UsesApg(), 0);
}

TEST_F(HwCapTest, ProbesOncePerProcess) {
  Driver("kind=2 digital=1 analog=1");
  ref<ZelHwCap> first = Make();
  // Differs from the first text in kind and both tuner counts, so a second probe would show.
  Driver("kind=255 digital=0 analog=2");
  setenv("TV_STD", "PAL", 1);
  ref<ZelHwCap> second = Make();
  EXPECT_EQ(second->GetHardwareType(), 2);
  EXPECT_EQ(second->GetAnalogTunerCount(), 1);
  EXPECT_EQ(second->GetTvStandard(), 0);
}

// Names must match exactly: "pal" and "PAL " fall back to index 0, as an unset variable does.
// 40000000 ns is one frame at 25 per second; 33366700 is 1001/30000 s rounded to 100 ns.
TEST_F(HwCapTest, TvStandardAndFramePeriod) {
  struct Case {
    const char* std;
    int index;
    int64_t frameNs;
  } cases[] = {
      {nullptr, 0, 33366700}, {"NTSC", 0, 33366700}, {"PAL", 1, 40000000},
      {"SECAM", 2, 40000000}, {"pal", 0, 33366700},  {"PAL ", 0, 33366700},
  };
  Driver("kind=1 digital=0 analog=1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.std ? c.std : "unset");
    if (c.std)
      setenv("TV_STD", c.std, 1);
    else
      unsetenv("TV_STD");
    ZelHwCap::ResetProbeForTesting();
    ref<ZelHwCap> hw = Make();
    EXPECT_EQ(hw->GetTvStandard(), c.index);
    ZelTime frame;
    hw->GetFramePeriod(&frame);
    EXPECT_EQ(frame.Value(), c.frameNs);
  }
}

}  // namespace

// The encoder's pending list as the standin tune builds it (capture width,
// then bit rates), written out by BangRegs onto the board's encoder window
// inside this process's own kernel.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/fpga/cxd.h"
#include "drivers/fpga/host/hostkernel.h"
#include "platform/captureboard.h"
#include "platform/captureboard_encoder.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

std::vector<std::string> TraceLines() {
  std::istringstream in(kelutest::ReadFile(KeluPath(kCaptureBoardEncoderTracePath)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string W(uint32_t reg, uint32_t value) {
  char text[32];
  snprintf(text, sizeof text, "w 0x%04x 0x%04x", reg, value);
  return text;
}

TEST(CxdPending, WidthThenBitRates) {
  std::string error;
  ASSERT_TRUE(CaptureBoard::Start({HostDmaWrapped, HostIrqRaised, HostDrainInterrupts}, &error)) << error;
  // No interrupt thread: no pair is a command that raises one, and the
  // thread would outlive the test program's exit.
  ms_base_addr = CaptureBoard::Registers();
  HostLock();
  ASSERT_EQ(0, CxdInit());
  HostUnlock();

  using Pairs = std::vector<std::string>;
  const Pairs k720 = {W(0x1DE, 0), W(0x22C, 0), W(0x20A, 0), W(0x20C, 0), W(0x222, 0), W(0x228, 720)};
  struct Case {
    int width;
    int32_t rate, maximum;
    int iframe;
    int widthResult;
    Pairs pairs;
    const char* log;
  } cases[] = {
      {720, 4000000, 4000000, 0, 0, {W(0x08E, 0), W(0x2D4, 0), W(0x2D6, 0), W(0x2A0, 10000), W(0x29C, 10000),
                                     W(0x258, 0), W(0x25A, 0)},
       "mediaswitch: Encoder in IBP-Frame mode"},
      {352, 4000000, 8000000, 1, 0, {W(0x08E, 1), W(0x2D4, 1), W(0x2D6, 244), W(0x2A0, 10000), W(0x29C, 20000),
                                     W(0x258, 1), W(0x25A, 1)},
       "mediaswitch: Encoder in I-Frame only mode"},
      {0, 499999, 4000000, 0, 0, {}, "mediaswitch: Bad bitrates...bitrate 499999, maxbitrate 4000000"},
      {720, 5000000, 4000000, 0, 0, {}, "mediaswitch: Bad bitrates...bitrate 5000000, maxbitrate 4000000"},
      {123, 500000, 500000, 0, -1, {}, nullptr},
  };
  for (const Case& c : cases) {
    Pairs expected;
    if (c.width == 0)
      expected = {W(0x20A, 4), W(0x20C, 1), W(0x1DE, 1), W(0x222, 0), W(0x228, 720), W(0x22C, 2)};
    else if (c.width == 720)
      expected = k720;
    else if (c.width == 352)
      expected = {W(0x1DE, 0), W(0x22C, 0), W(0x20A, 0), W(0x20C, 0), W(0x222, 0), W(0x228, 352)};
    // A bad width leaves the list empty, and the rates are not asked for.
    if (c.widthResult == 0) expected.insert(expected.end(), c.pairs.begin(), c.pairs.end());
    size_t before = TraceLines().size();
    testing::internal::CaptureStdout();
    HostLock();
    EXPECT_EQ(c.widthResult, CxdSetCaptureWidth(c.width)) << c.width;
    if (c.widthResult == 0) {
      EXPECT_EQ(0, CxdSetBitRates(c.rate, c.maximum, c.iframe)) << c.rate;
    }
    EXPECT_EQ(0, CxdBangRegs());
    HostUnlock();
    std::string log = testing::internal::GetCapturedStdout();
    Pairs lines = TraceLines();
    EXPECT_EQ(expected, Pairs(lines.begin() + static_cast<long>(before), lines.end())) << c.width << " " << c.rate;
    if (c.log) {
      EXPECT_NE(std::string::npos, log.find(c.log)) << log;
    }
  }

  // Out of range counts are refused before anything is written.
  size_t before = TraceLines().size();
  HostLock();
  for (int32_t count : {-1, kCxdPendingMax + 1}) {
    gCxd.pendingCount = count;
    EXPECT_EQ(-1, CxdBangRegs()) << count;
  }
  gCxd.pendingCount = 0;
  HostUnlock();
  EXPECT_EQ(before, TraceLines().size());
  CaptureBoard::Stop();
}

}  // namespace

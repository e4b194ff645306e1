// Channel numbers and single commands as trains: digits, gaps, padding,
// prefix and suffix, toggled digits, the device types and what reaches the
// device that talks to the micro.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/irblaster.h"
#include "input/keluformatwave.h"
#include "input/keluirblaster.h"
#include "input/keluremote.h"
#include "input/tests/irdbfixture.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace {

using irtest::Values;
using K = DbIrKeluFormatData;

struct SinkLog : IrBlastSink {
  struct Blast {
    std::vector<uint8_t> bytes;
    int32_t notify, value;
    uint16_t tag;
  };
  std::vector<Blast> blasts;
  int32_t cancels = 0;
  void QueueBlast(const uint8_t* data, int32_t length, int32_t, int32_t, int32_t notify, int32_t value,
                  uint16_t tag) override {
    blasts.push_back({std::vector<uint8_t>(data, data + length), notify, value, tag});
  }
  void CancelPendingBlasts() override { cancels++; }
};

struct IrBlasterTest : irtest::IrDb {
  ref<SinkLog> sink;
  ref<KeluIrBlaster> blaster;
  void SetUp() override {
    IrDb::SetUp();
    sink = new (pool) SinkLog();
    blaster = new (pool) KeluIrBlaster();
    blaster->SetIrDevice(sink.get());
  }
  void TearDown() override {
    blaster = nullptr;
    sink = nullptr;
    IrDb::TearDown();
  }
  std::vector<uint16_t> Train() const {
    return std::vector<uint16_t>(blaster->Train(), blaster->Train() + blaster->TrainLength());
  }
  // Own-format rows: the digit d is the single pair (d + 1, 100), the prefix
  // (50, 60), the suffix (70, 80), enter (90, 95); no repeat part.
  void StoreOwn(int32_t code, int32_t toggle) {
    const DbAttrId digits[] = {K::kAttrDig0, K::kAttrDig1, K::kAttrDig2, K::kAttrDig3, K::kAttrDig4,
                               K::kAttrDig5, K::kAttrDig6, K::kAttrDig7, K::kAttrDig8, K::kAttrDig9};
    std::vector<std::pair<DbAttrId, Values>> attrs;
    for (int32_t d = 0; d < 10; d++) attrs.push_back({digits[d], {toggle, 48, 4, 0, d + 1, 100, 1, 2, 3, 4, 5, 6}});
    attrs.push_back({K::kAttrPrefix, {0, 48, 1, 0, 50, 60}});
    attrs.push_back({K::kAttrSuffix, {0, 48, 1, 0, 70, 80}});
    attrs.push_back({K::kAttrEnter, {0, 48, 1, 0, 90, 95}});
    StoreKelu(code, attrs);
  }
};

constexpr uint16_t Gap(int32_t ms) { return static_cast<uint16_t>(ms * 100000 / 1736); }

TEST_F(IrBlasterTest, PaddedDigitsWithSingleAndDoubledGaps) {
  StoreOwn(10500, 0);
  // 'S' above 10000 is the own format; asked again, it loads again.
  ASSERT_EQ(blaster->SetDevice('S', 10500, 0, 3, 100), 0);
  EXPECT_EQ(blaster->Ready(), 1);
  EXPECT_EQ(blaster->TuneChannel(7), 1);
  // Each digit's 8 once entries, its space replaced by the gap.
  auto digit = [](int32_t d, uint16_t gap) {
    return std::vector<uint16_t>{static_cast<uint16_t>(d + 1), 100, 1, 2, 3, 4, 5, gap};
  };
  std::vector<uint16_t> want = {50, 60};
  for (auto part : {digit(0, Gap(200)), digit(0, Gap(100)), digit(7, Gap(200))}) want.insert(want.end(), part.begin(), part.end());
  want.insert(want.end(), {70, 80});
  EXPECT_EQ(Train(), want);
  ASSERT_EQ(sink->blasts.size(), 1u);
  EXPECT_EQ(sink->blasts[0].notify, 0);
  EXPECT_EQ(sink->cancels, 1);

  // With the enter key the repeated 0 keeps a single gap; enter and its gap follow.
  ASSERT_EQ(blaster->SetDevice('S', 10500, 1, 3, 100), 0);
  EXPECT_EQ(blaster->Tune(2, 0x77, 7), 1);
  std::vector<uint16_t> t = Train();
  ASSERT_EQ(t.size(), 2u + 3 * 8 + 2 + 2);
  EXPECT_EQ(t[9], Gap(100));
  EXPECT_EQ(t[25], Gap(200));
  EXPECT_EQ(std::vector<uint16_t>(t.begin() + 26, t.end()), (std::vector<uint16_t>{90, Gap(200), 70, 80}));
  EXPECT_EQ(sink->blasts.back().notify, 1);
  EXPECT_EQ(sink->blasts.back().value, 2);
  EXPECT_EQ(sink->blasts.back().tag, 0x77);
}

// On the box the blasts join the front-panel remote's own queue.
TEST_F(IrBlasterTest, BlastsJoinTheRemoteDevicesQueue) {
  StoreOwn(10500, 0);
  ref<KeluRemote> remote = new (pool) KeluRemote(1, 1, 1, 1, 0, 0);
  blaster->SetIrDevice(remote.get());
  ASSERT_EQ(blaster->SetDevice('S', 10500, 0, 3, 100), 0);
  EXPECT_EQ(blaster->Tune(1, 0x21, 7), 1);
  EXPECT_EQ(remote->QueuedBlasts(), 1);
  // The first blast counts as the one going out: the next tune keeps it.
  EXPECT_EQ(blaster->Tune(1, 0x22, 8), 1);
  EXPECT_EQ(remote->QueuedBlasts(), 2);
  blaster->SetIrDevice(static_cast<IrDevice*>(nullptr));
  EXPECT_EQ(blaster->TuneChannel(9), 0) << "no device: nothing sent";
  EXPECT_EQ(remote->QueuedBlasts(), 2);
}

TEST_F(IrBlasterTest, ToggledDigitsAlternateAndStopPadding) {
  StoreOwn(10600, 2);
  ASSERT_EQ(blaster->SetDevice('P', 10600, 0, 3, 100), 0);
  ASSERT_EQ(blaster->TuneChannel(12), 1);
  // The first tune after loading still pads: "012"; the first digit toggled.
  std::vector<uint16_t> t = Train();
  ASSERT_EQ(t.size(), 2u + 6 + 8 + 6 + 2);
  EXPECT_EQ(std::vector<uint16_t>(t.begin() + 2, t.begin() + 8),
            (std::vector<uint16_t>{1, 100, 1 + 2, 3 + 4, 6, Gap(100)}));  // entry t + 5 twice, the second a gap
  EXPECT_EQ(t[8], 2);  // "1" plain
  ASSERT_EQ(blaster->TuneChannel(12), 1);
  EXPECT_EQ(Train().size(), 2u + 6 + 8 + 2);  // "12": no padding
}

TEST_F(IrBlasterTest, CompactDigitsRepeatAndTheTrainStopsAt1024) {
  StoreCompact('S', 55, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  ASSERT_EQ(blaster->SetDevice('S', 55, 0, 3, 50), 0);
  ASSERT_EQ(blaster->TuneChannel(3), 1);
  // "003": each digit's 10 entries three times, the last copy without its
  // space, then the gap: 30 entries.
  EXPECT_EQ(Train().size(), 3u * 30);
  EXPECT_EQ(Train()[29], static_cast<uint16_t>(38102 * 50 / 1000 * 2 * 1512 / 1000));

  // A digit of 200 repeated entries, sent three times per digit: "000"
  // would be 1800 entries.
  Values longRow = {0, 48, 0, 100};
  for (int32_t i = 0; i < 200; i++) longRow.push_back(10 + i);
  StoreKelu(10800, {{K::kAttrDig0, longRow}});
  ASSERT_EQ(blaster->SetDevice('P', 10800, 0, 3, 50), 0);
  EXPECT_EQ(blaster->TuneChannel(0), 1);
  EXPECT_EQ(Train().size(), 1024u);
}

TEST_F(IrBlasterTest, UnsupportedTypesAndEmptyTrainsSendNothing) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  EXPECT_EQ(blaster->SetDevice('X', 5, 0, 3, 100), kIrTypeNotSupported);
  EXPECT_TRUE(log.Saw("KeluIrBlaster::HitTheDb(), Line 123: Type( X ) is not supported."));
  EXPECT_EQ(blaster->TuneChannel(5), 0);
  EXPECT_EQ(blaster->PowerOn(), 0);
  EXPECT_TRUE(log.Saw("KeluIrBlaster::Fire(), Line 787: Command had no bytes to send to irtrnx."));

  StoreOwn(10900, 0);
  ASSERT_EQ(blaster->SetDevice('P', 10900, 0, 3, 100), 0);
  EXPECT_EQ(blaster->PowerOn(), 0);  // the codes have no PowerOn
  ASSERT_EQ(blaster->HitTheDb(10901, 'P', 1), errDbNotFound);
  EXPECT_EQ(blaster->Tune(1, 9, 5), 0);
  EXPECT_TRUE(sink->blasts.empty());
}

}  // namespace

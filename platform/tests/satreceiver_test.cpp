// The receiver's guide files: what plays into a frame node follows the last
// tuning on "/dev/dtune" and the last filter written to the node.
#include "platform/satreceiver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/satdevice.h"
#include "platform/satframe.h"
#include "testing/cardpeer.h"
#include "testing/kelutest.h"

namespace {

using kelutest::Bytes;

constexpr uint32_t kFrequency = 103232;

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A 32-byte guide frame; start frames carry network, SCID and carousel. The
// tag (byte 31) tells the frames apart.
Bytes GuideFrame(bool start, bool end, uint16_t scid, uint16_t network, uint8_t carousel, uint8_t tag) {
  Bytes f(32, 0);
  Put16(f.data(), 32);
  Put16(f.data() + 2, 0x0601);
  f[4] = static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0));
  if (start) {
    KeluFramePut32(f.data() + 16, network);
    Put16(f.data() + 20, scid);
    f[23] = carousel;
  }
  f[31] = tag;
  return f;
}

class SatReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Object 1: SCID 0x101 in two frames; object 2: SCID 0x102; object 3:
    // SCID 0x101 on carousel 0x80.
    Bytes file;
    for (const Bytes& f : {GuideFrame(true, false, 0x101, 0, 1, 1), GuideFrame(false, true, 0, 0, 0, 2),
                           GuideFrame(true, true, 0x102, 0, 1, 3), GuideFrame(true, true, 0x101, 0, 0x80, 4)})
      file.insert(file.end(), f.begin(), f.end());
    path_ = kelutest::Root() + "/guide.apg";
    kelutest::WriteFile(path_, std::string(file.begin(), file.end()));
    apg_ = KeluSatOpen("/dev/apg", 0);
    tune_ = KeluSatOpen("/dev/dtune", 0);
    ASSERT_GE(apg_, 0);
    ASSERT_GE(tune_, 0);
    area_ = static_cast<const uint8_t*>(KeluSatMap(apg_, kKeluSatFrameAreaBytes));
    ASSERT_NE(area_, nullptr);
  }
  void TearDown() override {
    KeluSatClose(apg_);
    KeluSatClose(tune_);
  }
  void Tune(uint32_t frequency) {
    Bytes record(14, 0);
    KeluFramePut32(record.data(), frequency);
    Bytes m = kelutest::CardMessage(0x0102, 32, 0, record);
    KeluSatMessageArg a = {m.data(), 0, 0};
    ASSERT_EQ(0, KeluSatIoctl(tune_, kSatIoWrite, reinterpret_cast<uintptr_t>(&a)));
  }
  struct Entry {
    uint16_t scid, network;
    uint8_t mask;
  };
  void Filter(const std::vector<Entry>& entries) {
    Bytes payload = {static_cast<uint8_t>(entries.size())};
    for (const Entry& e : entries)
      payload.insert(payload.end(), {static_cast<uint8_t>(e.scid >> 8), static_cast<uint8_t>(e.scid),
                                     static_cast<uint8_t>(e.network >> 8), static_cast<uint8_t>(e.network), e.mask});
    Bytes m = kelutest::CardMessage(0x0602, 48, 0, payload);
    KeluSatMessageArg a = {m.data(), 0, 0};
    ASSERT_EQ(0, KeluSatIoctl(apg_, kSatIoWrite, reinterpret_cast<uintptr_t>(&a)));
  }
  // The tags of up to n frames taken (each released), until a wait of
  // `ms` passes without one.
  std::vector<int> Take(size_t n, uint32_t ms = 5000) {
    std::vector<int> tags;
    while (tags.size() < n) {
      KeluSatTakeArg t = {0, 0, ms / 1000, (ms % 1000) * 1000};
      if (KeluSatIoctl(apg_, kSatIoTakeFrame, reinterpret_cast<uintptr_t>(&t)) != 0) break;
      EXPECT_EQ(32u, t.length);
      tags.push_back(area_[t.offset + 31]);
      stamped_ = stamped_ || KeluFrameGet32(area_ + t.offset + 8) != 0;
      KeluSatReleaseArg r = {t.offset, t.length};
      EXPECT_EQ(0, KeluSatIoctl(apg_, kSatIoReleaseFrame, reinterpret_cast<uintptr_t>(&r)));
    }
    return tags;
  }
  // Frames queued before a change are the old ones: at most an area of
  // 32-byte frames.
  void Drain() { Take(kKeluSatFrameAreaBytes / 32 + 1, 300); }

  kelutest::CardPeer peer_;
  std::string path_;
  int apg_ = -1, tune_ = -1;
  const uint8_t* area_ = nullptr;
  bool stamped_ = false;
};

TEST_F(SatReceiverTest, TheTunedFileThroughTheFilterByScidNetworkAndCarousel) {
  ASSERT_TRUE(peer_.PlayGuideFile(kFrequency, path_));
  Tune(kFrequency);
  struct Case {
    const char* what;
    std::vector<Entry> filter;
    std::vector<int> tags;  // the first frames taken
  } cases[] = {
      {"both frames of an object pass with its start", {{0x101, 0, 0xFF}}, {1, 2, 4, 1, 2}},
      {"any network", {{0x102, 0xFFFF, 0xFF}}, {3, 3}},
      {"the carousel ANDs the mask", {{0x101, 0, 0x7F}}, {1, 2, 1, 2}},
      {"two entries", {{0x102, 0, 0xFF}, {0x101, 0, 0x80}}, {3, 4, 3, 4}},
      {"another network", {{0x101, 1, 0xFF}}, {}},
      {"no entry", {}, {}},
  };
  for (const Case& c : cases) {
    Filter(c.filter);
    Drain();
    std::vector<int> got = Take(12, 500);
    if (c.tags.empty()) {
      EXPECT_TRUE(got.empty()) << c.what;
      continue;
    }
    // The filter came mid-round: the frames from some object on.
    EXPECT_EQ(got.size(), 12u) << c.what;
    EXPECT_NE(std::search(got.begin(), got.end(), c.tags.begin(), c.tags.end()), got.end()) << c.what;
    for (int tag : got) EXPECT_NE(std::find(c.tags.begin(), c.tags.end(), tag), c.tags.end()) << c.what << " " << tag;
  }
  EXPECT_TRUE(stamped_) << "frames are stamped when they arrive";
}

TEST_F(SatReceiverTest, AFrequencyWithoutAFileOrAForgottenFileSendsNothing) {
  ASSERT_TRUE(peer_.PlayGuideFile(kFrequency, path_));
  Filter({{0x101, 0, 0xFF}});
  Tune(kFrequency + 1);
  EXPECT_TRUE(Take(1, 500).empty());
  Tune(kFrequency);
  EXPECT_EQ(Take(1).size(), 1u);
  ASSERT_TRUE(peer_.PlayGuideFile(kFrequency, ""));
  Drain();
  EXPECT_TRUE(Take(1, 500).empty());
  EXPECT_FALSE(peer_.PlayGuideFile(kFrequency, kelutest::Root() + "/missing.apg"));
}

TEST_F(SatReceiverTest, AtARateFramesThatFindTheAreaFullAreDroppedAndCounted) {
  // Unthrottled, the file waits for the box: more than an area's worth
  // comes in order, none lost.
  ASSERT_TRUE(peer_.PlayGuideFile(kFrequency, path_));
  Filter({{0x101, 0, 0xFF}});
  Tune(kFrequency);
  std::vector<int> got = Take(3 * (kKeluSatFrameAreaBytes / 32));
  ASSERT_EQ(got.size(), 3 * (kKeluSatFrameAreaBytes / 32));
  const int next[5] = {0, 2, 4, 0, 1};  // after 1, 2 and 4
  for (size_t i = 0; i + 1 < got.size(); i++) ASSERT_EQ(got[i + 1], next[got[i]]) << i;
  uint32_t counters[2] = {9, 9};
  ASSERT_EQ(0, KeluSatIoctl(apg_, kSatIoFrameStats, reinterpret_cast<uintptr_t>(counters)));
  EXPECT_EQ(got.size(), counters[0]);
  EXPECT_EQ(0u, counters[1]);
  // At 1 MB/s with nobody taking, the area fills, then frames are dropped.
  ASSERT_TRUE(peer_.PlayGuideFile(kFrequency, path_, 1000000));
  EXPECT_TRUE(kelutest::Eventually([&] {
    return KeluSatIoctl(apg_, kSatIoFrameStats, reinterpret_cast<uintptr_t>(counters)) == 0 && counters[1] > 0;
  }));
  EXPECT_EQ(Take(6).size(), 6u) << "what was queued is still there";
}

}  // namespace

// The driver-backed source against the simulated receiver: the tuning and
// filter messages it writes, frames taken and given back, the size checks
// and the stream output file.
#include "satellite/guide/apgdriverframeiter.h"

#include <gtest/gtest.h>

#include <glob.h>

#include <cstdlib>
#include <vector>

#include "platform/kelupath.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/tests/guidefixture.h"
#include "testing/cardpeer.h"

namespace {

using guideenc::Bytes;
using guidetest::GuideFixture;
using kelutest::CardPeer;

class TableTunedSource : public ApgDriverFrameIter {
 public:
  TableTunedSource() : ApgDriverFrameIter(30) {}
  ZelStatus LookUpTuning(uint16_t, uint16_t transponder, TransponderParams* out) override {
    out->frequency = 1000 + transponder;
    return kZelOk;
  }
};

class DriverFrameIterTest : public GuideFixture {
 protected:
  std::vector<CardPeer::HostRequest> Of(CardPeer& peer, uint32_t node, uint32_t request) {
    std::vector<CardPeer::HostRequest> out;
    for (const CardPeer::HostRequest& r : peer.Recorded())
      if (r.node == node && r.request == request) out.push_back(r);
    return out;
  }
};

TEST_F(DriverFrameIterTest, FilterMessageAndTuningBeforeTheFirstFrame) {
  CardPeer peer;
  ref<TableTunedSource> source = new (pool) TableTunedSource();
  source->Start();
  for (uint16_t i = 0; i < 17; i++) source->AddFilter(static_cast<uint16_t>(0x100 + i), 1, 0x01);
  source->SetTuning(1, 7);
  Bytes frame = guideenc::Frames(guideenc::ObjectHeader(0x80, 1, 0, 1), guideenc::FrameShape())[0];
  ASSERT_TRUE(peer.PushFrame(kSatNodeApg, frame));
  const uint8_t* got = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kZelOk, source->AdvanceFrame(&got, &length));
  EXPECT_EQ(frame, Bytes(got, got + length));
  EXPECT_EQ(0, source->FiltersChanged());
  EXPECT_EQ(0, source->TuningChanged());

  std::vector<CardPeer::HostRequest> writes = Of(peer, kSatNodeApg, kSatIoWrite);
  ASSERT_EQ(1u, writes.size());
  const Bytes& m = writes[0].message;
  ASSERT_GE(m.size(), 96u);
  EXPECT_EQ(Bytes({0, 96, 0x06, 0x02, 0xC0, 0, 0, 96, 0, 0, 0, 0, 16}), Bytes(m.begin(), m.begin() + 13))
      << "16 + 5 * 16 bytes: the seventeenth item is not sent";
  EXPECT_EQ(Bytes({0x01, 0x00, 0x00, 0x01, 0x01}), Bytes(m.begin() + 13, m.begin() + 18));
  EXPECT_EQ(Bytes({0x01, 0x0F, 0x00, 0x01, 0x01}), Bytes(m.begin() + 88, m.begin() + 93));
  std::vector<CardPeer::HostRequest> tunes = Of(peer, kSatNodeDtune, kSatIoWrite);
  ASSERT_EQ(1u, tunes.size());
  EXPECT_EQ(0x0102, tunes[0].Command());
  EXPECT_EQ(1u, Of(peer, kSatNodeApg, kSatIoReportInterval).size());
  ASSERT_EQ(1u, Of(peer, kSatNodeApg, kSatIoControl).size()) << "the driver's start";

  // The next take gives the first frame back.
  ASSERT_TRUE(peer.PushFrame(kSatNodeApg, frame));
  ASSERT_EQ(kZelOk, source->AdvanceFrame(&got, &length));
  EXPECT_EQ(1u, peer.State(kSatNodeApg).released);
}

TEST_F(DriverFrameIterTest, FilterMessageLengths) {
  struct Case {
    uint32_t items, length;
  } cases[] = {{0, 32}, {1, 32}, {3, 32}, {4, 36}, {16, 96}, {17, 96}};
  for (const Case& c : cases) {
    ZelList list(kOwnerApg);
    for (uint32_t i = 0; i < c.items; i++) list.Append(new (pool) ApgFilterItem(static_cast<uint16_t>(i), 2, 3));
    uint8_t message[128];
    uint32_t n = 0;
    ApgDriverFrameIter::BuildFilterMessage(&list, message, &n);
    EXPECT_EQ(c.length, n) << c.items;
    EXPECT_EQ(c.length, static_cast<uint32_t>(message[0] << 8 | message[1]));
    EXPECT_EQ(std::min(c.items, 16u), message[12]);
  }
}

TEST_F(DriverFrameIterTest, SizeChecksAndTheStreamOutputFile) {
  CardPeer peer;
  setenv("APG_STREAM_OUTPUT", (KeluPath("/tmp") + "/stream-%ld.apg").c_str(), 1);
  ref<TableTunedSource> source = new (pool) TableTunedSource();
  unsetenv("APG_STREAM_OUTPUT");
  Bytes good = guideenc::Frames(guideenc::ObjectHeader(0x80, 1, 0, 1), guideenc::FrameShape())[0];
  Bytes big = good;
  guideenc::Put16(&big, 0, 4100);
  Bytes small = good;
  guideenc::Put16(&small, 0, 28);
  struct Case {
    Bytes frame;
    ZelStatus status;
  } cases[] = {{big, errApgFrameTooBig}, {small, errApgFrameTooShort}, {Bytes(20, 0), errApgFrameTooShort},
               {good, kZelOk}};
  for (const Case& c : cases) {
    ASSERT_TRUE(peer.PushFrame(kSatNodeApg, c.frame));
    const uint8_t* got = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(c.status, source->AdvanceFrame(&got, &length));
  }
  source = nullptr;
  glob_t found;
  ASSERT_EQ(0, glob((KeluPath("/tmp") + "/stream-*.apg").c_str(), 0, nullptr, &found));
  ASSERT_EQ(1u, found.gl_pathc) << "the pattern got the time";
  std::string saved = kelutest::ReadFile(found.gl_pathv[0]);
  globfree(&found);
  EXPECT_EQ(std::string(good.begin(), good.end()), saved) << "only the good frame, as received";
}

// The guide's state thread may tune again while the reader's activation is
// still looking up the last tuning: the new tuning is sent by the next
// activation, with the filters, not lost with the flag the first one clears.
class RetunedMidLookUp : public ApgDriverFrameIter {
 public:
  RetunedMidLookUp() : ApgDriverFrameIter(30) {}
  ZelStatus LookUpTuning(uint16_t, uint16_t transponder, TransponderParams* out) override {
    asked.push_back(transponder);
    if (asked.size() == 1) SetTuning(0, 9);
    out->frequency = 1000 + transponder;
    return kZelOk;
  }
  std::vector<uint16_t> asked;
};

TEST_F(DriverFrameIterTest, ATuningMadeDuringTheLookUpIsSentNext) {
  CardPeer peer;
  ref<RetunedMidLookUp> source = new (pool) RetunedMidLookUp();
  source->Start();
  source->ClearFilters();
  source->AddFilter(0x810, 0xFFFF, 0xFF);
  Bytes frame = guideenc::Frames(guideenc::ObjectHeader(0x89, 1, 0, 1), guideenc::FrameShape())[0];
  const uint8_t* got = nullptr;
  uint32_t length = 0;
  for (int i = 0; i < 2; i++) {
    ASSERT_TRUE(peer.PushFrame(kSatNodeApg, frame));
    ASSERT_EQ(kZelOk, source->AdvanceFrame(&got, &length));
  }
  EXPECT_EQ((std::vector<uint16_t>{0, 9}), source->asked);
  EXPECT_EQ(0, source->TuningChanged());
  EXPECT_EQ(0, source->FiltersChanged());
  EXPECT_EQ(2u, Of(peer, kSatNodeDtune, kSatIoWrite).size());
  std::vector<CardPeer::HostRequest> writes = Of(peer, kSatNodeApg, kSatIoWrite);
  ASSERT_FALSE(writes.empty());
  const Bytes& m = writes.back().message;
  ASSERT_GE(m.size(), 18u);
  EXPECT_EQ(1, m[12]) << "one filter";
  EXPECT_EQ(Bytes({0x08, 0x10, 0xFF, 0xFF, 0xFF}), Bytes(m.begin() + 13, m.begin() + 18));
}

}  // namespace

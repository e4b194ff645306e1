// The DVB parser: each unit's time from the PTS of its own PES header, the
// last one kept for units without, and nothing synthesized.
#include <gtest/gtest.h>

#include "media/capture/momdvbcircularbuffer.h"
#include "media/capture/tests/capturetestkit.h"

namespace {

using namespace captest;

// A PES header as ISO/IEC 13818-1 lays it out, after `zeros` zero bytes.
Bytes Pes(uint8_t id, uint64_t pts, uint8_t flags1 = 0x80, uint8_t flags2 = 0x80, size_t zeros = 0) {
  Bytes b(zeros, 0);
  Bytes h = {0, 0, 1, id, 0, 0, flags1, flags2, 5,
             static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
             static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
             static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
  b.insert(b.end(), h.begin(), h.end());
  b.resize(b.size() + 16, 0xAA);
  return b;
}

TEST(DvbPesTimestampTest, OnlyAnMpeg2HeaderOfTheRightStreamGivesATime) {
  struct Case {
    const char* name;
    Bytes unit;
    uint32_t id;
    int32_t result;
    int64_t ticks;
    const char* printed;
  };
  const uint64_t big = (1ull << 32) + 12345;  // the 33rd bit counts
  Bytes shortUnit = Pes(0xE0, 1);
  shortUnit.resize(13);
  const Case cases[] = {
      {"video", Pes(0xE0, 90000), 0xE0, 1, 90000, ""},
      {"33-bit PTS", Pes(0xE0, big), 0xE0, 1, static_cast<int64_t>(big), ""},
      // At most 50 zero bytes are skipped, the start code's own two among them.
      {"after 48 zeros", Pes(0xE0, 777, 0x80, 0x80, 48), 0xE0, 1, 777, ""},
      {"after 49 zeros", Pes(0xE0, 777, 0x80, 0x80, 49), 0xE0, 0, 0, ""},
      {"after 60 zeros", Pes(0xE0, 777, 0x80, 0x80, 60), 0xE0, 0, 0, ""},
      {"no PTS flag", Pes(0xE0, 777, 0x80, 0x00), 0xE0, 1, 0, ""},
      {"MPEG-1 style flags", Pes(0xE0, 777, 0x0F), 0xE0, 0, 0, "NOT DVB PTS: 0xf\n"},
      {"audio 0xC0", Pes(0xC0, 5000), 0xC0, 1, 5000, ""},
      {"audio 0xC1", Pes(0xC1, 5000), 0xC0, 0, 0, ""},
      {"too short", shortUnit, 0xE0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZelTime t(-1);
    ::testing::internal::CaptureStderr();
    int32_t r = MomDvbCircularBuffer::PesTimestamp(c.unit.data(), static_cast<int32_t>(c.unit.size()), c.id, &t);
    EXPECT_EQ(c.printed, ::testing::internal::GetCapturedStderr());
    EXPECT_EQ(c.result, r);
    if (r == 1) {
      EXPECT_EQ(c.ticks * kTick, t.Value());
    }
  }
}

class DvbTest : public ParserTest {
 protected:
  void Put(uint32_t at, const Bytes& b) { memcpy(ring + at, b.data(), b.size()); }
};

TEST_F(DvbTest, UnitsTakeTheirOwnPtsOrTheLastOneKept) {
  Make<MomDvbCircularBuffer>();
  owner.digital = 1;
  Put(0, Pes(0xE0, 1000));
  Put(200, Pes(0xE0, 2000, 0x80, 0x00));         // no PTS
  Put(300, Pes(0xE0, 3000, 0x80, 0x80, 60));     // a header not looked for
  Put(500, Pes(0xE0, 5000));
  Feed({Ev(kMomEvIPicture, 0), Ev(kMomEvPPicture, 100), Ev(kMomEvBPicture, 200), Ev(kMomEvPPicture, 300),
        Ev(kMomEvBPicture, 400),
        // Short and without a header: the unit stays open and grows.
        Ev(kMomEvPPicture, 420), Ev(kMomEvSequence, 500), Ev(kMomEvGop, 600)});
  std::vector<Seg> got = Take();
  struct Want {
    uint32_t kind;
    size_t length;
    int64_t ticks;
  } want[] = {{8, 100, 1000}, {10, 100, 1000}, {11, 100, 1000}, {10, 100, 1000}, {11, 100, 1000}, {7, 100, 5000}};
  ASSERT_EQ(6u, got.size());
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].kind, got[i].kind);
    EXPECT_EQ(want[i].length, got[i].bytes.size());
    EXPECT_EQ(want[i].ticks * kTick, got[i].time);
    EXPECT_FALSE(InSpare(got[i].data));  // no header of ours
  }
  auto* dvb = static_cast<MomDvbCircularBuffer*>(parser.get());
  EXPECT_EQ(5000 * kTick, dvb->Kept().Value());

  // Video PES units and audio units too; every audio record is taken.
  Put(1000, Pes(0xE0, 7000));
  Feed({Ev(kMomEvIgnored17, 1000), Ev(kMomEvVideoPes, 1000), Ev(kMomEvIgnored17, 1100)});
  got = Take();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(12u, got[0].kind);  // the GOP closed first: the base's own header
  EXPECT_TRUE(InSpare(got[0].data));
  EXPECT_EQ(6u, got[1].kind);
  EXPECT_EQ(7000 * kTick, got[1].time);
  EXPECT_EQ(1, parser->CheckAudioFrame(Ev(kMomEvGop, 0, 1), 5));

  Make<MomDvbCircularBuffer>(0xC0);
  owner.digital = 1;
  Put(0, Pes(0xC0, 4000));
  Put(100, Pes(0xC1, 9000));
  Feed({Ev(kMomEvAudioPes, 0, 1), Ev(kMomEvAudioPes, 100, 1), Ev(kMomEvAudioPes, 200, 1)});
  got = Take();
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(3u, got[0].kind);
  EXPECT_EQ(4000 * kTick, got[0].time);
  EXPECT_EQ(4000 * kTick, got[1].time);  // 0xC1 is not read: the kept one
}

}  // namespace

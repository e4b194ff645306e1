// The satellite-service parser on a synthetic ring: the fixture's pictures
// with the service's user data written in as the receiver delivers them,
// and its audio frames in the service's PES headers, fed record by record.
#include "media/capture/momstelvixcircularbuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/tags/tvmomdatasegment.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uintptr_t kPoolAddress = 0x51000000;
constexpr uint32_t kPoolBytes = 8 * 1024 * 1024;
constexpr uint32_t kRingBytes = 1024 * 1024;

class Owner : public MomParserOwner {
 public:
  int32_t AudioEventSelector() const override { return selector; }
  int32_t IsDigital() const override { return 1; }
  int32_t TraceFlag() const override { return 0; }
  int32_t FramePeriodNs() const override { return 33366700; }
  int32_t FramePeriodTicks() const override { return 3003; }
  int32_t BuffersWithoutAudio() const override { return withoutAudio; }
  int64_t RunningTimeOffset() const override { return 0; }
  ZelTime TuneTime() const override { return ZelTime(); }
  int32_t selector = 0;
  int32_t withoutAudio = 0;
};

class StelvixParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_RTPRI", "none", 1);
    ZelLogToStdout(1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("stelvix", kPoolBytes, reinterpret_cast<void*>(kPoolAddress), &pool));
    main = ZelThread::CreateMainThread(pool, "stelvix_test");
    ZelThread::SetCurrentPool(pool);
    ring = static_cast<uint8_t*>(pool->AllocZero(kRingBytes, kOwnerMom));
    spare = static_cast<uint8_t*>(pool->Alloc(MomSourceCircularBuffer::kSpareRingBytes, kOwnerMom));
    ASSERT_TRUE(ring && spare);
  }
  void TearDown() override {
    parser = nullptr;
    pool->Free(spare);
    pool->Free(ring);
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  void Make(int32_t kind, uint8_t streamId, uint32_t ringBytes = kRingBytes) {
    testing::internal::CaptureStderr();
    parser = new (pool) MomStelvixCircularBuffer(kind);
    EXPECT_EQ("MomStelvixCircularBuffer\n", testing::internal::GetCapturedStderr());
    parser->pOwnerM = &owner;
    parser->Reset();
    parser->SetStreamId(streamId);
    parser->pRingM = ring;
    parser->nLengthM = ringBytes;
    parser->pSpareM = spare;
    parser->nSpareSizeM = MomSourceCircularBuffer::kSpareRingBytes;
    parser->nThresholdM = 4;
    parser->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
    parser->SetClosedGopField(&closedGop);
  }
  // Bytes into the ring at position (wrapping), as the board writes them.
  void Write(uint32_t position, const Bytes& b) {
    for (size_t i = 0; i < b.size(); i++) ring[(position + i) % parser->nLengthM] = b[i];
  }
  void Record(uint32_t type, uint32_t position) {
    parser->NextEvent(MomEventRecord::Make(type, 0, position % parser->nLengthM));
    for (int32_t i = 0; i < parser->cSegmentsM; i++) {
      const ZelPesSegment& s = parser->aSegmentsM[i];
      out.push_back(s);
      // The ring comes round: keep the bytes as they were when queued.
      bytes.push_back(s.Kind() == kSegmentKindData ? Bytes() : Bytes(s.Data(), s.Data() + s.Length()));
    }
    parser->RemoveSegments(parser->cSegmentsM);
  }

  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  uint8_t* ring = nullptr;
  uint8_t* spare = nullptr;
  Owner owner;
  int32_t closedGop = -1;
  ref<MomStelvixCircularBuffer> parser;
  std::vector<ZelPesSegment> out;
  std::vector<Bytes> bytes;
};

bool IsData(const ZelPesSegment& s) { return s.Kind() == kSegmentKindData; }

// An inline data segment's two bytes.
Bytes Pair(const ZelPesSegment& s) {
  uint8_t b[2] = {};
  UnpackBytes(s.aBytesM, b, 2, 0);
  return {b[0], b[1]};
}

int64_t Pts(const uint8_t* p) {
  return (int64_t{(p[0] >> 1) & 7} << 30) | (p[1] << 22) | ((p[2] >> 1) << 15) | (p[3] << 7) | (p[4] >> 1);
}

void PutPts(uint8_t* p, int64_t v, uint8_t prefix) {
  p[0] = static_cast<uint8_t>(prefix | ((v >> 29) & 0x0E) | 1);
  p[1] = static_cast<uint8_t>(v >> 22);
  p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(v >> 7);
  p[4] = static_cast<uint8_t>((v << 1) | 1);
}

#ifdef KELU_MEDIA_FIXTURES
struct Unit {
  uint32_t type;
  Bytes bytes;
};

// Picture k's 27-MHz time: frames of 900900 counts from 1 << 23, which
// keeps two zero bytes out of the descriptor.
int64_t PictureCount(size_t k) { return (int64_t{1} << 23) + static_cast<int64_t>(k + 1) * 900900; }

// The fixture as the board's units: sequence, GOP and picture units, each
// picture with the service's user data after its coding extension: its
// time (PictureCount), bottom field first
// with the first field repeated, and caption pair {k, 0x40 | k} on field 1
// and {0x20, k} on field 2.
std::vector<Unit> FixtureUnits(size_t pictures) {
  std::string m2v = kelutest::ReadFile(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v");
  const uint8_t* s = reinterpret_cast<const uint8_t*>(m2v.data());
  std::vector<Unit> units;
  size_t k = 0;
  for (size_t i = 0; i + 6 < m2v.size() && k < pictures;) {
    uint32_t type = s[i + 3] == 0xB3 ? 1 : s[i + 3] == 0xB8 ? 2 : s[i + 3] == 0 ? 3 + 0 : 99;
    size_t j = i + 4;
    // The unit runs to the next sequence, GOP or picture start code.
    while (j + 4 < m2v.size() && !(s[j] == 0 && s[j + 1] == 0 && s[j + 2] == 1 &&
                                   (s[j + 3] == 0xB3 || s[j + 3] == 0xB8 || s[j + 3] == 0)))
      j++;
    if (j + 4 >= m2v.size()) j = m2v.size();
    Unit u{type, Bytes(s + i, s + j)};
    if (type == 3) {
      uint32_t coding = (u.bytes[5] >> 3) & 7;
      u.type = coding == 1 ? 3 : coding == 2 ? 4 : 5;
      size_t ext = 0;
      for (size_t e = 4; e + 4 < u.bytes.size() && !ext; e++)
        if (u.bytes[e] == 0 && u.bytes[e + 1] == 0 && u.bytes[e + 2] == 1 && u.bytes[e + 3] == 0xB5) ext = e;
      int64_t count = PictureCount(k);
      uint8_t kk = static_cast<uint8_t>(k + 1);
      Bytes ud = {0, 0, 1, 0xB2, 6, 2, static_cast<uint8_t>(count >> 30), static_cast<uint8_t>((count >> 23) & 0x7F),
                  static_cast<uint8_t>(count >> 15), static_cast<uint8_t>((count >> 8) & 0x7F),
                  static_cast<uint8_t>(count), 2, 7, 0x80, 3, 9, kk, static_cast<uint8_t>(0x40 | kk), 3, 10, 0x20, kk,
                  0};
      for (size_t e = 4; e + 2 < ud.size(); e++)
        if (ud[e] == 0 && ud[e + 1] == 0 && ud[e + 2] == 1) ADD_FAILURE() << "start code inside user data " << k;
      u.bytes.insert(u.bytes.begin() + static_cast<long>(ext + 9), ud.begin(), ud.end());
      k++;
    }
    units.push_back(u);
    i = j;
  }
  return units;
}

// Sixty pictures start 3000 bytes before the ring's end, so the ring wraps
// inside the first GOP. The parser's segments, read back in order (data
// segments aside), are the pictures with the flags written: ffprobe decodes
// every frame bottom field first with a repeated field. Each picture
// carries its own time and a PES header with it; B pictures carry their
// own captions, I and P pictures those of the I or P picture before.
TEST_F(StelvixParserTest, FixturePicturesThroughTheRing) {
  Make(kMomParserVideo, 0xE0);
  std::vector<Unit> units = FixtureUnits(60);
  uint32_t position = kRingBytes - 3001;
  Record(17, position);  // the first record is only remembered
  std::vector<uint32_t> types;
  for (const Unit& u : units) {
    Write(position, u.bytes);
    Record(u.type, position);
    types.push_back(u.type);
    position += static_cast<uint32_t>(u.bytes.size());
  }
  Record(17, position);
  int32_t lastClosed = -1;
  for (const Unit& u : units)
    if (u.type == 2) lastClosed = (u.bytes[7] >> 6) & 1;
  EXPECT_EQ(lastClosed, closedGop);

  Bytes es;
  std::vector<std::pair<uint32_t, int64_t>> pictures;  // kind, time
  std::vector<int64_t> ptsBefore;                      // PES header PTS before each picture
  std::vector<std::vector<Bytes>> captions;            // data pairs before each picture
  std::vector<Bytes> pending;
  int64_t lastPts = -1;
  for (size_t i = 0; i < out.size(); i++) {
    const ZelPesSegment& s = out[i];
    if (IsData(s)) {
      pending.push_back(Pair(s));
      continue;
    }
    if (s.Kind() == kPesKindVideoHeader) {
      lastPts = Pts(bytes[i].data() + 9);
      continue;
    }
    if (s.Kind() == kPesKindIPicture || s.Kind() == kPesKindPPicture || s.Kind() == kPesKindBPicture) {
      pictures.push_back({s.Kind(), s.Time()});
      ptsBefore.push_back(lastPts);
      captions.push_back(pending);
      pending.clear();
      lastPts = -1;
    }
    es.insert(es.end(), bytes[i].begin(), bytes[i].end());
  }
  ASSERT_EQ(60u, pictures.size());
  int32_t lastAnchor = -1;
  for (size_t k = 0; k < pictures.size(); k++) {
    SCOPED_TRACE(k);
    int64_t ticks = PictureCount(k) / 300;
    EXPECT_EQ(ticks * 11111, pictures[k].second);
    EXPECT_EQ(ticks, ptsBefore[k]);
    uint8_t kk = static_cast<uint8_t>(k + 1);
    if (pictures[k].first == kPesKindBPicture) {
      ASSERT_EQ(2u, captions[k].size());
      EXPECT_EQ((Bytes{static_cast<uint8_t>(0x40 | kk), kk}), captions[k][0]);
      EXPECT_EQ((Bytes{kk, 0x20}), captions[k][1]);
    } else if (lastAnchor < 0) {
      EXPECT_TRUE(captions[k].empty());
    } else {
      uint8_t a = static_cast<uint8_t>(lastAnchor + 1);
      ASSERT_EQ(2u, captions[k].size());
      EXPECT_EQ((Bytes{static_cast<uint8_t>(0x40 | a), a}), captions[k][0]);
      EXPECT_EQ((Bytes{a, 0x20}), captions[k][1]);
    }
    if (pictures[k].first != kPesKindBPicture) lastAnchor = static_cast<int32_t>(k);
  }

  std::string path = kelutest::Root() + "/parsed.m2v";
  kelutest::WriteFile(path, std::string(es.begin(), es.end()));
  std::string cmd = std::string(KELU_FFPROBE) +
                    " -v error -select_streams v:0 -show_entries frame=top_field_first,repeat_pict -of csv=p=0 " + path;
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  char line[128];
  int frames = 0, flagged = 0;
  while (fgets(line, sizeof line, p)) {
    if (line[0] == '\n') continue;
    frames++;
    flagged += strncmp(line, "0,2,", 4) == 0;
  }
  pclose(p);
  EXPECT_EQ(60, frames);
  EXPECT_EQ(60, flagged);
}

// With more than three buffers pushed without audio, pictures go without
// a PES header; a short picture unit gives no data and sends nothing twice.
TEST_F(StelvixParserTest, NoPesHeaderWithoutAudioAndShortPictures) {
  Make(kMomParserVideo, 0xE0);
  owner.withoutAudio = 4;
  std::vector<Unit> units = FixtureUnits(3);
  uint32_t position = 64;
  Record(17, position);
  for (const Unit& u : units) {
    Write(position, u.bytes);
    Record(u.type, position);
    position += static_cast<uint32_t>(u.bytes.size());
  }
  // A 100-byte P picture (SHORT VIDEO EVENT), then another P picture.
  Write(position, Bytes{0, 0, 1, 0, 0, 0x10});
  testing::internal::CaptureStdout();
  Record(4, position);
  Record(4, position + 100);
  Record(17, position + 200);
  EXPECT_EQ("SHORT VIDEO EVENT\nSHORT VIDEO EVENT\n", testing::internal::GetCapturedStdout());
  int data = 0;
  for (const ZelPesSegment& s : out) {
    EXPECT_NE(uint32_t{kPesKindVideoHeader}, s.Kind());
    data += IsData(s);
  }
  // The first I picture's pair (field 1 and 2) goes with the short P
  // picture, the B pictures' with themselves, and nothing again after.
  EXPECT_EQ(2 + 2 + 2, data);
}
#endif

// Audio units in the service's 0x2 form: the 27-MHz time read, turned into
// 90-kHz ticks and written back when the packet fits the unit; "DISCARD"
// when the packet is shorter. A type-8 record within 199 bytes of the one
// before it does not close the unit; type 9 records are passed over.
TEST_F(StelvixParserTest, AudioUnitsRewriteDiscardAndFilter) {
  Make(kMomParserAudio, 0xC0, 64 * 1024);
  struct Case {
    uint32_t unit, field;
    bool rewritten, discard;
  } cases[] = {{1000, 995, true, false}, {1000, 1000, false, false}, {1000, 900, false, true}, {1000, 990, true, false}};
  uint32_t position = 64 * 1024 - 1008;  // the second unit's time field wraps
  Record(17, position);
  std::vector<uint32_t> starts;
  int64_t count = 27000000;  // one second
  testing::internal::CaptureStdout();
  for (const Case& c : cases) {
    Bytes u(c.unit, 0x5A);
    u[0] = u[1] = 0;
    u[2] = 1;
    u[3] = 0xC0;
    ZelPutBe16(&u[4], static_cast<uint16_t>(c.field));
    PutPts(&u[6], count, 0x20);
    Write(position, u);
    starts.push_back(position);
    Record(8, position);
    Record(8, position + 100);  // skipped: within 199 bytes of a type 8
    Record(9, position + 300);  // skipped
    position += c.unit;
    count += 27000000;
  }
  Record(8, position);
  EXPECT_EQ("DISCARD\n", testing::internal::GetCapturedStdout());
  std::vector<int64_t> times;
  for (const ZelPesSegment& s : out)
    if (s.Kind() == kPesKindAudioHeader && s.Time() != 0) times.push_back(s.Time());
  ASSERT_EQ(4u, times.size());
  for (size_t k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    int64_t ticks = static_cast<int64_t>(k + 1) * 90000;
    EXPECT_EQ(ticks * 11111, times[k]);  // the time as read
    uint8_t field[5];
    for (int i = 0; i < 5; i++) field[i] = ring[(starts[k] + 6 + i) % parser->nLengthM];
    int64_t expected = cases[k].rewritten ? ticks : static_cast<int64_t>(k + 1) * 27000000;
    EXPECT_EQ(expected, Pts(field));
  }
}

TEST_F(StelvixParserTest, DiscardPrintsAndAudioWithoutHeader) {
  Make(kMomParserAudio, 0xC0, 64 * 1024);
  Bytes u(1000, 0x5A);
  u[2] = 1;
  u[0] = u[1] = 0;
  u[3] = 0xC0;
  ZelPutBe16(&u[4], 900);
  PutPts(&u[6], 27000000, 0x20);
  Write(0, u);
  Record(17, 0);
  Record(8, 0);
  testing::internal::CaptureStdout();
  Record(8, 1000);
  EXPECT_EQ("DISCARD\n", testing::internal::GetCapturedStdout());
  ASSERT_FALSE(out.empty());

  // No header in the first 50 bytes: logged, no time.
  Write(1000, Bytes(1000, 0x11));
  out.clear();
  testing::internal::CaptureStdout();
  Record(8, 2000);
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("Data Did not contain Stelvix AUDIO PES header")) << log;
  for (const ZelPesSegment& s : out) EXPECT_EQ(0, s.Time());
}

// The GOP's closed bit goes to the source's field; a unit without its
// start code is logged and the field is left.
TEST_F(StelvixParserTest, GopClosedBit) {
  Make(kMomParserVideo, 0xE0);
  Write(0, Bytes{0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40, 0, 0, 0, 0});
  Record(17, 0);
  Record(2, 0);
  Record(17, 12);
  EXPECT_EQ(1, closedGop);
  Write(12, Bytes{0, 0, 1, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0});
  Record(2, 12);
  testing::internal::CaptureStdout();
  Record(17, 24);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("Malformed GOP header"));
  EXPECT_EQ(1, closedGop);
}

}  // namespace

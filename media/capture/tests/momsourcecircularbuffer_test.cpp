// The capture ring's parser: units turned into word-aligned descriptors
// that point into the ring, split at its end, the PES and GOP headers it
// writes, the stamp ring and the encoder clock's wrap, the lengths it
// refuses, and ten seconds of ffmpeg's MPEG-2 through a wrapping ring that
// ffprobe decodes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "media/capture/tests/capturetestkit.h"
#include "platform/mpegunits.h"

namespace {

using namespace captest;

constexpr int kFill = -1;

// Ring bytes 1, 2, 3, ... so that every piece shows which bytes it holds.
void Pattern(uint8_t* ring, uint32_t n) {
  for (uint32_t i = 0; i < n; i++) ring[i] = static_cast<uint8_t>(i % 251 + 1);
}

// The 33-bit PTS of a PES header, decoded as ISO/IEC 13818-1 lays it out.
uint64_t PtsOf(const Bytes& h) {
  return (static_cast<uint64_t>(h[9] >> 1) & 7) << 30 | static_cast<uint64_t>(h[10]) << 22 |
         static_cast<uint64_t>(h[11] >> 1) << 15 | static_cast<uint64_t>(h[12]) << 7 | h[13] >> 1;
}

TEST_F(ParserTest, UnitsBecomeWordAlignedPiecesSplitAtTheRingsEnd) {
  struct Case {
    const char* name;
    uint32_t start, length;
    std::vector<std::pair<uint32_t, std::vector<int>>> want;  // kind, unit byte index or fill
  };
  const std::vector<Case> cases = {
      {"two past a word, ten long", 2, 10, {{10, {kFill, kFill, 0, 1}}, {2, {2, 3, 4, 5, 6, 7, 8, 9}}}},
      {"one past a word", 1, 7, {{10, {kFill, 0, 1, 2}}, {2, {3, 4, 5, 6}}}},
      {"aligned, two left over", 0, 10, {{10, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, {8, 9, kFill, kFill}}}},
      {"one byte three past a word", 3, 1, {{10, {kFill, kFill, kFill, 0}}}},
      {"three bytes aligned", 4, 3, {{10, {0, 1, 2, kFill}}}},
      {"wraps at the end", 56, 16, {{10, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, {8, 9, 10, 11, 12, 13, 14, 15}}}},
      {"wraps, both ends unaligned",
       58,
       13,
       {{10, {kFill, kFill, 0, 1}}, {2, {2, 3, 4, 5}}, {2, {6, 7, 8, 9}}, {2, {10, 11, 12, kFill}}}},
  };
  constexpr uint32_t kSmallRing = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(0xE0, kSmallRing);
    Pattern(ring, kSmallRing);
    Feed({StampEv(0), StampEv(1000), Ev(kMomEvPPicture, c.start), Ev(kMomEvIgnored17, (c.start + c.length) % kSmallRing)});
    std::vector<Seg> got = Take();
    ASSERT_EQ(c.want.size(), got.size());
    for (size_t i = 0; i < got.size(); i++) {
      Bytes want;
      for (int k : c.want[i].second)
        want.push_back(k == kFill ? 0 : ring[(c.start + static_cast<uint32_t>(k)) % kSmallRing]);
      EXPECT_EQ(c.want[i].first, got[i].kind) << i;
      EXPECT_EQ(want, got[i].bytes) << i;
      EXPECT_EQ(0xE0u, got[i].stream);
      // Whole words point into the ring, pieces into the spare bytes.
      const std::vector<int>& w = c.want[i].second;
      bool piece = std::find(w.begin(), w.end(), kFill) != w.end();  // every piece has a fill byte
      EXPECT_EQ(piece, InSpare(got[i].data)) << i;
      EXPECT_EQ(i == 0 ? (1000 + 100000 + 3003) * kTick : 0, got[i].time) << i;
    }
  }
}

TEST_F(ParserTest, PicturesGetSynthesizedPesHeadersAndGopsAHeaderOfTheirOwn) {
  Make();
  Pattern(ring, 4096);
  const uint64_t s1 = 500000, s2 = 503003;
  Feed({StampEv(1), StampEv(s1), StampEv(s2), StampEv(s2 + 3003)});
  // I, B and P pictures, then a GOP closed by the next record.
  Feed({Ev(kMomEvIPicture, 0), Ev(kMomEvBPicture, 64), Ev(kMomEvPPicture, 128), Ev(kMomEvGop, 192),
        Ev(kMomEvIgnored17, 200)});
  std::vector<Seg> got = Take();
  ASSERT_EQ(6u, got.size());
  const int64_t t1 = static_cast<int64_t>(s1 + 100000 + 3003) * kTick;  // first video stamp: one period more
  const int64_t t2 = static_cast<int64_t>(s2 + 100000) * kTick - 3 * 33366700LL;
  struct Want {
    uint32_t kind;
    size_t length;
    int64_t time;
  } want[] = {{6, 16, t1 / kTick * kTick}, {8, 64, t1}, {6, 16, t2 / kTick * kTick}, {11, 64, t2},
              {10, 64, static_cast<int64_t>(s2 + 3003 + 100000) * kTick}, {12, 8, 0}};
  for (size_t i = 0; i < got.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].kind, got[i].kind);
    EXPECT_EQ(want[i].length, got[i].bytes.size());
    EXPECT_EQ(want[i].time, got[i].time);
  }
  const Bytes& pes = got[0].bytes;
  EXPECT_EQ((Bytes{0, 0, 1, 0xE0, 0, 0, 0x8C, 0x80, 0x07}), Bytes(pes.begin(), pes.begin() + 9));
  EXPECT_EQ(0xFF, pes[14]);
  EXPECT_EQ(0xFF, pes[15]);
  EXPECT_EQ(static_cast<uint64_t>(t1 / kTick), PtsOf(pes));
  EXPECT_EQ(static_cast<uint64_t>(t2 / kTick), PtsOf(got[2].bytes));
  EXPECT_EQ(got[1].data, ring);
  EXPECT_EQ((Bytes{0, 0, 1, 0xB8, 0, 0, 0, 0}), got[5].bytes);
  EXPECT_TRUE(InSpare(got[5].data));

  // The time code goes in at push time: 1 h 2 min 3.5 s, closed, broken link.
  uint8_t* gop = const_cast<uint8_t*>(got[5].data);
  MomSourceCircularBuffer::RewriteSmpte(gop, ZelTime(3723500000000LL), 1, 1);
  uint32_t tc = static_cast<uint32_t>(gop[4]) << 24 | gop[5] << 16 | gop[6] << 8 | gop[7];
  EXPECT_EQ(0u, tc >> 31);            // drop frame
  EXPECT_EQ(1u, (tc >> 26) & 31);     // hours
  EXPECT_EQ(2u, (tc >> 20) & 63);     // minutes
  EXPECT_EQ(1u, (tc >> 19) & 1);      // marker
  EXPECT_EQ(3u, (tc >> 13) & 63);     // seconds
  EXPECT_EQ(15u, (tc >> 7) & 63);     // pictures
  EXPECT_EQ(1u, (tc >> 6) & 1);       // closed GOP
  EXPECT_EQ(1u, (tc >> 5) & 1);       // broken link
  uint8_t notGop[8] = {0, 0, 1, 0xB3, 9, 9, 9, 9};
  std::string log = Stdout([&] { MomSourceCircularBuffer::RewriteSmpte(notGop, ZelTime(), 0, 0); });
  EXPECT_NE(std::string::npos, log.find("GOP header not found when trying to rewrite SMPTE"));
  EXPECT_EQ(9, notGop[4]);

  // Without audio for four buffers the I picture goes without its header.
  owner.withoutAudio = 4;
  Feed({StampEv(600000), Ev(kMomEvIPicture, 256), Ev(kMomEvIgnored17, 320)});
  got = Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(8u, got[0].kind);
}

TEST_F(ParserTest, SequenceHeadersAreKeptOnlyBeforeAGop) {
  Make();
  Feed({StampEv(1), StampEv(7000), StampEv(10003), Ev(kMomEvSequence, 0), Ev(kMomEvIPicture, 32),
        Ev(kMomEvSequence, 96), Ev(kMomEvGop, 128)});
  // The first sequence header runs into a picture: it goes as an ignored
  // unit. The second is kept with the oldest stamp, which stays.
  std::vector<Seg> got = Take();
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(6u, got[0].kind);
  EXPECT_EQ(8u, got[1].kind);
  EXPECT_EQ(ring + 32, got[1].data);
  EXPECT_EQ(7u, got[2].kind);
  EXPECT_EQ(32u, got[2].bytes.size());
  EXPECT_EQ(ring + 96, got[2].data);
  EXPECT_EQ((10003 + 100000) * kTick, got[2].time);
  ZelTime left;
  parser->PopTimestamp(&left, 0);
  EXPECT_EQ(got[2].time, left.Value());
}

TEST_F(ParserTest, AnalogAudioFramesGetAPesHeaderWithTheirLength) {
  Make(0xC0);
  Feed({StampEv(1), StampEv(90000), StampEv(92160, kMomEvTimestamp2)});
  std::string log = Stdout([&] {
    // A short record merges into the next unit; 1000 bytes is no frame.
    Feed({Ev(kMomEvAudioFrame, 0, 1), Ev(kMomEvAudioFrame, 500, 1), Ev(kMomEvAudioFrame, 864, 1),
          Ev(kMomEvAudioFrame, 1864, 1), Ev(kMomEvAudioFrame, 1864 + 1728, 1)});
  });
  EXPECT_NE(std::string::npos, log.find("BOGUS AUDIO LENGTH: 1000")) << log;
  std::vector<Seg> got = Take();
  ASSERT_EQ(4u, got.size());
  EXPECT_EQ(3u, got[0].kind);
  EXPECT_EQ((Bytes{0, 0, 1, 0xC0, (864 + 10) >> 8, (864 + 10) & 0xFF, 0x8C, 0x80, 7}),
            Bytes(got[0].bytes.begin(), got[0].bytes.begin() + 9));
  EXPECT_EQ(190000u, PtsOf(got[0].bytes));
  EXPECT_EQ(4u, got[1].kind);
  EXPECT_EQ(864u, got[1].bytes.size());
  EXPECT_EQ(190000 * kTick, got[1].time);
  EXPECT_EQ(ring, got[1].data);
  EXPECT_EQ(1728u, got[3].bytes.size());
  EXPECT_EQ((92160 + 94000) * kTick, got[3].time);
  EXPECT_EQ(ring + 1864, got[3].data);

  // The audio event selector picks the PES record type; the other is ignored.
  Make(0xC0);
  owner.selector = 1;
  Feed({Ev(kMomEvAudioPesAlt, 0), Ev(kMomEvAudioPes, 100), Ev(kMomEvAudioPesAlt, 203)});
  got = Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(9u, got[0].kind);
  EXPECT_EQ(200u, got[0].bytes.size());  // the record's low two position bits are cut
}

TEST_F(ParserTest, StampRingDropsTheOldestAndRepeatsAfterAThousand) {
  Make(0xC0);
  Feed({StampEv(5)});  // dropped: the first after a reset
  for (uint64_t t = 0; t < 10; t++) Feed({StampEv(t)});
  std::vector<int64_t> seen;
  ZelTime t;
  for (int i = 0; i < 7; i++) {
    parser->PopTimestamp(&t, 1);
    seen.push_back(t.Value() / kTick - 100000);
  }
  // Threshold 4: at most five stay; an empty ring answers the last again.
  EXPECT_EQ((std::vector<int64_t>{5, 6, 7, 8, 9, 9, 9}), seen);

  for (int i = 0; i < 1000; i++) {
    parser->PushTimestamp(ZelTime(i));
    parser->PopTimestamp(&t, 1);
  }
  while (parser->nStampReadM != parser->nStampWriteM) parser->PopTimestamp(&t, 1);
  parser->PushTimestamp(ZelTime(77777));
  for (int i = 0; i < 4; i++) {
    ZelTime before;
    parser->PopTimestamp(&before, 1);
    EXPECT_EQ(77777, before.Value()) << i;
  }
  EXPECT_EQ(parser->nStampReadM, parser->nStampWriteM);
}

TEST_F(ParserTest, FrameTimesThatWrapWithTheEncoderClockAreCorrected) {
  Make();
  auto ms = [](int64_t m) { return ZelTime(m * 1000000); };
  struct Step {
    int64_t raw, want;
  };
  const int64_t wrap = MomSourceCircularBuffer::kWrapPeriodNs / 1000000;
  // ms values; the wrap correction adds 159,071.264827 ms.
  const Step steps[] = {{158900, 158900}, {159000, 159000}, {2000, -1}, {159030, 159030}, {2066, -1}};
  int i = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(i++);
    ZelTime out;
    parser->CorrectFrameTime(&out, ms(s.raw));
    if (s.want >= 0) {
      EXPECT_EQ(ms(s.want), out);
    } else {
      EXPECT_EQ(ms(s.raw) + ZelTime(MomSourceCircularBuffer::kWrapPeriodNs), out);
    }
  }
  EXPECT_EQ(wrap, parser->wrapOffsetM.Value() / 1000000);
}

TEST_F(ParserTest, ImplausibleRecordsAreLoggedAndPassedOver) {
  Make();
  std::string log = Stdout([&] {
    Feed({Ev(kMomEvPPicture, 0), Ev(kMomEvPPicture, 0x80000)});
  });
  EXPECT_NE(std::string::npos, log.find("BOGUS EVENT LENGTH: 524288 SID:0xe0")) << log;
  EXPECT_EQ(0, parser->cSegmentsM);
  // The next unit is measured from the refused record.
  Feed({Ev(kMomEvIgnored17, 0x80010)});
  std::vector<Seg> got = Take();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(16u, got[0].bytes.size());

  // A position past the ring, and a record of another type on the audio
  // stream, come from the board: logged and dropped, the box goes on.
  log = Stdout([&] {
    Feed({Ev(kMomEvPPicture, kRingBytes + 8), Ev(kMomEvPPicture, 64)});
  });
  EXPECT_NE(std::string::npos, log.find("EVENT OUTSIDE RING")) << log;
  EXPECT_EQ(0, parser->cSegmentsM);
  Make(0xC0);
  log = Stdout([&] { Feed({Ev(kMomEvAudioFrame, 0, 1), Ev(kMomEvGop, 864, 1), Ev(kMomEvAudioFrame, 864, 1)}); });
  EXPECT_NE(std::string::npos, log.find("CheckAudioFrame")) << log;
  EXPECT_EQ(2, parser->cSegmentsM);

  // A queue the source failed to drain loses units instead of the box;
  // one line for many.
  Make();
  log = Stdout([&] {
    for (uint32_t i = 0; i < 100; i++) Feed({Ev(kMomEvPPicture, 16 * i)});
  });
  EXPECT_EQ(MomSourceCircularBuffer::kSegmentLimit - MomSourceCircularBuffer::kSegmentsPerRecord + 1,
            parser->cSegmentsM);
  size_t first = log.find("SEGMENT QUEUE FULL");
  EXPECT_NE(std::string::npos, first) << log;
  EXPECT_EQ(std::string::npos, log.find("SEGMENT QUEUE FULL", first + 1)) << log;
}

TEST_F(ParserTest, ResetSkipsTheFirstRecordAndDataUnitsNeedBytes) {
  Make();
  // Only remembered: without the skip it would close a unit from 0.
  Feed({Ev(kMomEvDiscontinuity, 16)});
  EXPECT_EQ(0, parser->cSegmentsM);
  parser->fDiscontinuityM = 0;
  Feed({Ev(kMomEvData, 32), Ev(kMomEvData, 32), Ev(kMomEvIgnored18, 64)});
  std::vector<Seg> got = Take();
  // A zero-length data unit waits for bytes.
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(13u, got[0].kind);
  EXPECT_EQ(16u, got[0].bytes.size());
  EXPECT_EQ(1, parser->fDiscontinuityM);
  EXPECT_EQ(14u, got[1].kind);
  EXPECT_EQ(32u, got[1].bytes.size());
  EXPECT_EQ(ring + 32, got[1].data);
}

// The spare bytes stay what they were while pushed buffers point at them:
// the live cache keeps up to seven lists of 63 buffers unwritten, each
// buffer's table holding up to 255 descriptors, and here every unit is a
// one-byte picture (a PES header and a piece of spare bytes each).
TEST_F(ParserTest, SpareBytesOutliveEveryBufferStillInFlight) {
  Make();
  struct Held {
    const uint8_t* data;
    Bytes bytes;
  };
  std::vector<std::vector<Held>> inFlight;
  std::vector<Held> filling;
  uint32_t pos = 1;
  uint64_t stamp = 1000;
  size_t overwritten = 0, buffers = 0;
  Feed({StampEv(1), Ev(kMomEvIPicture, pos)});
  const int32_t units = 2 * MomSourceCircularBuffer::kSpareRingBytes / 20;
  for (int32_t u = 0; u < units; u++) {
    pos = (pos + 4) % kRingBytes;
    Feed({StampEv(stamp++), Ev(kMomEvIPicture, pos)});
    for (int32_t i = 0; i < parser->cSegmentsM; i++) {
      const ZelPesSegment& s = parser->aSegmentsM[i];
      filling.push_back({s.Data(), Bytes(s.Data(), s.Data() + s.Length())});
      if (static_cast<int32_t>(filling.size()) < MomSourceCircularBuffer::kSegmentsPerBuffer) continue;
      inFlight.push_back(std::move(filling));
      filling.clear();
      buffers++;
      if (static_cast<int32_t>(inFlight.size()) > TvMomKeluTagHandler::kBuffersInFlight) {
        for (const Held& h : inFlight.front()) overwritten += memcmp(h.data, h.bytes.data(), h.bytes.size()) != 0;
        inFlight.erase(inFlight.begin());
      }
    }
    parser->RemoveSegments(parser->cSegmentsM);
  }
  for (const auto& b : inFlight)
    for (const Held& h : b) overwritten += memcmp(h.data, h.bytes.data(), h.bytes.size()) != 0;
  EXPECT_GT(buffers, 2u * TvMomKeluTagHandler::kBuffersInFlight);
  EXPECT_EQ(0u, overwritten);
}

#ifdef KELU_MEDIA_FIXTURES
// The fixture as the board delivers it: its bytes written into a 1 MiB
// ring as they come (so it wraps several times), a record at every unit
// start and a stamp before every picture; the source takes the
// descriptors after each record, as its buffers do. Their bytes in order,
// without the synthesized PES headers, are the elementary stream again.
TEST_F(ParserTest, TenSecondsOfFfmpegVideoThroughAWrappingRingDecodeAgain) {
  std::ifstream in(FixturePath("fixture.m2v"), std::ios::binary);
  std::string video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(video.size(), 4 * kRingBytes);
  Make();
  std::vector<MpegUnit> units = MpegCutUnits(video);
  std::string out;
  size_t headers = 0, gops = 0, pieces = 0, copied = 0, referenced = 0, pictures = 0, wraps = 0, withHeader = 0;
  uint32_t write = 0;
  uint64_t stamp = 900000;
  Feed({StampEv(0)});
  auto take = [&] {
    for (const Seg& s : Take()) {
      if (InSpare(s.data)) {
        copied += s.bytes.size();
        if (s.kind == kPesKindVideoHeader) {
          headers++;
          continue;  // the PES layer, not the elementary stream
        }
        if (s.kind == kPesKindGop) {
          gops++;
          MomSourceCircularBuffer::RewriteSmpte(const_cast<uint8_t*>(s.data), ZelTime(gops * 500000000LL), 0, 0);
          out.append(reinterpret_cast<const char*>(s.data), 8);
          continue;
        }
        pieces++;
      } else {
        EXPECT_TRUE(s.data >= ring && s.data + s.bytes.size() <= ring + kRingBytes);
        referenced += s.bytes.size();
      }
      out.append(s.bytes.begin(), s.bytes.end());
    }
  };
  for (const MpegUnit& u : units) {
    uint32_t type = u.code == 0xB3   ? kMomEvSequence
                    : u.code == 0xB8 ? kMomEvGop
                    : u.code == 0x00 ? (u.pictureType == 1 ? kMomEvIPicture
                                        : u.pictureType == 2 ? kMomEvPPicture
                                                             : kMomEvBPicture)
                                     : kMomEvIgnored17;
    if (u.code == 0x00) {
      Feed({StampEv(stamp)});
      stamp += 3003;
      pictures++;
      withHeader += u.pictureType != 2;
    }
    Feed({Ev(type, write)});
    take();
    for (size_t k = u.start; k < u.end; k++) {
      ring[write] = static_cast<uint8_t>(video[k]);
      if (++write == kRingBytes) {
        write = 0;
        wraps++;
      }
    }
  }
  Feed({Ev(kMomEvIgnored17, write)});
  take();
  EXPECT_EQ(300u, pictures);
  EXPECT_GE(wraps, 4u);
  EXPECT_EQ(withHeader, headers);  // I and B pictures have one, P pictures none
  // What was copied: the headers and the alignment pieces, nothing else.
  EXPECT_EQ(copied, 16 * headers + 8 * gops + 4 * pieces);
  EXPECT_GT(referenced, video.size() - 8 * gops - 4 * pieces - 16);
  printf("bytes referenced %zu, copied %zu (%zu PES headers, %zu GOP headers, %zu pieces)\n", referenced, copied,
         headers, gops, pieces);
  std::string path = std::string(testing::TempDir()) + "captured.m2v";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
  }
  std::string probe = Probe(path);
  EXPECT_EQ(0u, probe.rfind("mpeg2video,300", 0)) << probe;
  unlink(path.c_str());
}

// The fixture's MP2 sound, 279 frames of 864 bytes, as analog audio frame
// records over a 48 KiB ring: with the synthesized PES headers (bounded,
// with their PTS) the descriptors' bytes in order are a PES stream that
// ffprobe reads frame for frame.
TEST_F(ParserTest, FfmpegSoundFramesGetPesHeadersFfprobeReads) {
  std::ifstream in(FixturePath("fixture.mp2"), std::ios::binary);
  std::string sound((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(279u * 864, sound.size());
  constexpr uint32_t kSoundRing = 48 * 1024;
  Make(0xC0, kSoundRing);
  std::string out;
  uint32_t write = 0;
  size_t headers = 0;
  Feed({StampEv(0)});
  for (size_t f = 0; f <= 279; f++) {
    Feed({StampEv(90000 + f * 3240), Ev(kMomEvAudioFrame, write, 1)});
    for (const Seg& s : Take()) {
      headers += s.kind == kPesKindAudioHeader;
      out.append(s.bytes.begin(), s.bytes.end());
    }
    for (size_t k = f * 864; k < (f + 1) * 864 && k < sound.size(); k++) {
      ring[write] = static_cast<uint8_t>(sound[k]);
      write = (write + 1) % kSoundRing;
    }
  }
  EXPECT_EQ(279u, headers);
  std::string path = std::string(testing::TempDir()) + "captured.mpa";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
  }
  std::string cmd = std::string(KELU_FFPROBE) +
                    " -v error -f mpeg -count_frames -select_streams a:0 -show_entries stream=codec_name,nb_read_frames"
                    " -of csv=p=0 " + path;
  FILE* p = popen(cmd.c_str(), "r");
  char line[128] = {};
  ASSERT_NE(nullptr, p);
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  EXPECT_EQ(0u, std::string(line).rfind("mp2,279", 0)) << line;
  unlink(path.c_str());
}
#endif

}  // namespace

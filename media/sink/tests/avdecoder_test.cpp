// The decoder simulator fed through device handles with the ffmpeg
// fixture's program stream, on the manual clock: what it shows, drains and
// records, checked against ffprobe.
#include "platform/avdecoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "media/sink/zeldevice.h"
#include "platform/avpicture.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"
#include "platform/mpegunits.h"
#include "platform/osddevice.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

namespace {

constexpr int64_t kPeriodNs = 1000000000LL * 1001 / 30000;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Record(const char* name) { return Slurp(KeluPath(std::string("/var/decoder/") + name)); }

struct Packet {
  uint8_t id;
  std::string bytes;
};

// The fixture's program stream cut into its PES packets.
std::vector<Packet> Packets() {
  std::string ps = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mpg");
  std::vector<Packet> out;
  size_t at = 0;
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(ps[i]); };
  while (at + 6 <= ps.size()) {
    if (u8(at) != 0 || u8(at + 1) != 0 || u8(at + 2) != 1) {
      at++;
      continue;
    }
    uint8_t id = u8(at + 3);
    size_t whole = id == 0xBA ? 14 + (u8(at + 13) & 7) : id == 0xB9 ? 4 : 6 + (u8(at + 4) << 8 | u8(at + 5));
    if (id == 0xE0 || id == 0xC0) out.push_back({id, ps.substr(at, whole)});
    at += whole;
  }
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

int Probe(const std::string& path, const char* stream) {
  std::string cmd = std::string(KELU_FFPROBE) + " -v error -count_frames -select_streams " + stream +
                    " -show_entries stream=nb_read_frames -of csv=p=0 " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[64] = {};
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  return line[0] ? atoi(line) : -1;
}

// ffprobe's picture types in display order, one letter each.
std::string ProbeTypes(const std::string& path) {
  std::string cmd = std::string(KELU_FFPROBE) +
                    " -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 " + path;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  for (int c; (c = fgetc(p)) != EOF;)
    if (c == 'I' || c == 'P' || c == 'B') out += static_cast<char>(c);
  pclose(p);
  return out;
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZelLogToStdout(0);
    setenv("KELU_DECODER_CLOCK", "manual", 1);
    ASSERT_EQ(0, ZelMempool::CreatePrivate("dectest", 1 << 20, reinterpret_cast<void*>(0x51000000), &pool));
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    video = new (pool) ZelDevice("/dev/mpeg0v");
    audio = new (pool) ZelDevice("/dev/mpeg0a");
    ASSERT_EQ(1, video->Open(O_WRONLY, 0));
    ASSERT_EQ(1, audio->Open(O_WRONLY, 0));
  }
  void TearDown() override {
    video = nullptr;
    audio = nullptr;
    KeluStopDecoderSimulator(decoder);
    pool->~ZelMempool();
  }
  // Moves the decoder's clock on.
  void Advance(int64_t ns) { ASSERT_EQ(0, video->IoctlValue(kDecSimAdvance, static_cast<int32_t>(ns / 1000))); }
  // Writes all of a packet, letting the clock run while the buffer is full.
  void WriteAll(ZelDevice* dev, const std::string& bytes) {
    size_t at = 0;
    for (int turns = 0; at < bytes.size() && turns < 10000; turns++) {
      int32_t n = dev->Write(bytes.data() + at, static_cast<int32_t>(bytes.size() - at));
      ASSERT_GE(n, 0);
      at += static_cast<size_t>(n);
      if (at < bytes.size()) Advance(10000000);
    }
    ASSERT_EQ(bytes.size(), at);
  }
  int Shown() { return static_cast<int>(Lines(Record("mpeg0v.pictures")).size()); }

  ZelMempool* pool = nullptr;
  pid_t decoder = -1;
  ref<ZelDevice> video, audio;
};

TEST_F(DecoderTest, PlaysTheFixtureInDisplayOrderAndRecordsWhatItGot) {
  std::vector<Packet> packets = Packets();
  ASSERT_GT(packets.size(), 100u);
  ASSERT_EQ(0, video->Ioctl(kVidStartDecode));
  ASSERT_EQ(0, video->Ioctl(kVidPlay));
  ASSERT_EQ(0, audio->Ioctl(kAudInit));
  ASSERT_EQ(0, audio->IoctlValue(kAudStart, 0));
  std::string written;
  size_t videoPackets = 0;
  for (const Packet& p : packets) {
    WriteAll(p.id == 0xE0 ? video.get() : audio.get(), p.bytes);
    if (p.id == 0xE0) {
      written += p.bytes;
      videoPackets++;
    }
  }
  for (int i = 0; i < 400 && Shown() < 300; i++) Advance(kPeriodNs);
  Advance(5000000000LL);

  EXPECT_EQ(300, Probe(KeluPath("/var/decoder/mpeg0v.m2v"), "v:0"));
  EXPECT_EQ(Probe(std::string(KELU_MEDIA_FIXTURES) + "/fixture.mp2", "a:0"),
            Probe(KeluPath("/var/decoder/mpeg0a.mp2"), "a:0"));
  EXPECT_TRUE(Record("mpeg0v.written") == written) << "the bytes written, as written";

  // Every picture once, in display order, one frame period apart.
  std::vector<std::string> shown = Lines(Record("mpeg0v.pictures"));
  ASSERT_EQ(300u, shown.size());
  long long lastPts = -1, firstTime = -1, lastTime = 0;
  std::string types;
  for (size_t i = 0; i < shown.size(); i++) {
    long long t, index, pts;
    char type;
    int tref;
    ASSERT_EQ(5, sscanf(shown[i].c_str(), "%lld %lld %c %d %lld", &t, &index, &type, &tref, &pts)) << shown[i];
    EXPECT_EQ(static_cast<long long>(i + 1), index);
    if (lastPts >= 0 && pts >= 0) {
      EXPECT_EQ(3003, pts - lastPts) << shown[i];
    }
    if (firstTime < 0) firstTime = t;
    if (pts >= 0) lastPts = pts;
    lastTime = t;
    types += type;
  }
  EXPECT_EQ(ProbeTypes(KeluPath("/var/decoder/mpeg0v.m2v")), types);
  EXPECT_GE(lastTime - firstTime, 299 * kPeriodNs) << "no faster than the frame rate";
  EXPECT_EQ(0, video->Ioctl(kVidBufferLevel)) << "the buffer drained";
  EXPECT_EQ(0, audio->Ioctl(kAudBufferLevel)) << "the sound drained at its rate";

  // Register 0x182 holds the PTS on screen in the PES header's form.
  uint8_t reg[4] = {};
  KeluDecoderRegisterRead read{kKeluDecoderRegisterPts, 4, reg};
  ASSERT_EQ(4, video->IoctlPointer(kVidReadRegister, &read));
  uint32_t fromRegister = (reg[0] << 22) + ((reg[1] & 0xFE) << 14) + (reg[2] << 7) + (reg[3] >> 1);
  EXPECT_EQ(static_cast<uint32_t>(lastPts & 0x3FFFFFFF), fromRegister);
  KeluDecoderTimeCode tc{};
  ASSERT_EQ(0, video->IoctlPointer(kVidTimeCode, &tc));
  EXPECT_EQ(299, tc.hours * 108000 + tc.minutes * 1800 + tc.seconds * 30 + tc.frames) << "the last frame's time code";
  KeluDecoderWss wss{9, 9};
  ASSERT_EQ(0, video->IoctlPointer(kVidWss, &wss));
  EXPECT_EQ(0, wss.noWord);

  // The STC runs at 90 kHz from where it was set.
  ASSERT_EQ(0, video->IoctlValue(kVidSetStcHigh, 5));
  ASSERT_EQ(0, video->IoctlValue(kVidSetStcLow, 0x3FFFFFF0));
  Advance(1000000000);
  uint64_t stc = (static_cast<uint64_t>(video->Ioctl(kVidGetStcHigh)) << 30) | video->Ioctl(kVidGetStcLow);
  EXPECT_EQ((5ULL << 30) + 0x3FFFFFF0 + 90000, stc);

  std::string trace = Record("mpeg0v.trace");
  EXPECT_NE(std::string::npos, trace.find(" 1019 1073741808 0\n")) << "requests traced with value and answer";
  EXPECT_GE(Count(trace, " write "), static_cast<int>(videoPackets));
}

// A play that starts at a record's sequence header writes it, after the
// flush, without the PES header before it; the pictures after it come in
// PES packets of their own. The decoder takes the elementary stream outside
// a packet, so the first GOP's I picture shows first and nothing is lost.
// Until the new stream shows a picture with a PTS, register 0x182 holds the
// first PTS it has waiting, not the old stream's: the sink's A/V check
// reads it against the new STC, and the old PTS made it resync again and
// again, each time throwing the stream away.
TEST_F(DecoderTest, AStreamStartedWithoutAPesHeaderShowsItsFirstIPicture) {
  std::string clip = Slurp(std::string(KELU_MEDIA_FIXTURES) + "/menu.m2v");
  std::vector<MpegUnit> units = MpegCutUnits(clip);
  ASSERT_GT(units.size(), 60u);
  size_t first = 0;  // the end of the first picture with its headers
  while (first < units.size() && units[first].code != 0x00) first++;
  ASSERT_LT(first, units.size());
  ASSERT_EQ(1, units[first].pictureType);
  // An unbounded video PES header carrying pts, as the clip tool writes it.
  auto pes = [](uint64_t pts) {
    uint8_t h[16] = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 7};
    h[9] = static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E));
    h[10] = static_cast<uint8_t>(pts >> 22);
    h[11] = static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE));
    h[12] = static_cast<uint8_t>(pts >> 7);
    h[13] = static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE));
    h[14] = h[15] = 0xFF;
    return std::string(reinterpret_cast<const char*>(h), sizeof h);
  };
  // The clip from unit `from` on, each picture in a PES packet of its own
  // with its display time from base.
  auto packets = [&](size_t from, uint64_t base, int* pictures) {
    std::string out;
    int gopStart = 0, gopPictures = 0;
    for (size_t i = 0; i < units.size(); i++) {
      const MpegUnit& u = units[i];
      if (u.code == 0xB8) {
        gopStart += gopPictures;
        gopPictures = 0;
      }
      if (u.code != 0x00) {
        if (i >= from) out += clip.substr(u.start, u.end - u.start);
        continue;
      }
      int tref = static_cast<uint8_t>(clip[u.start + 4]) << 2 | static_cast<uint8_t>(clip[u.start + 5]) >> 6;
      if (i >= from) {
        out += pes(base + static_cast<uint64_t>(gopStart + tref) * 3003) + clip.substr(u.start, u.end - u.start);
        ++*pictures;
      }
      gopPictures++;
    }
    return out;
  };
  auto reg = [&] {
    uint8_t r[4] = {};
    KeluDecoderRegisterRead read{kKeluDecoderRegisterPts, 4, r};
    EXPECT_EQ(4, video->IoctlPointer(kVidReadRegister, &read));
    return (r[0] << 22) + ((r[1] & 0xFE) << 14) + (r[2] << 7) + (r[3] >> 1);
  };
  // The stream before, shown for a while: its PTS are far from the new one's.
  constexpr uint64_t kOld = 3000000, kBase = 90000;
  int oldPictures = 0;
  std::string before = packets(0, kOld, &oldPictures);
  WriteAll(video, before.substr(0, before.size() / 2));
  ASSERT_EQ(0, video->Ioctl(kVidStartDecode));
  ASSERT_EQ(0, video->Ioctl(kVidPlay));
  for (int i = 0; i < 100 && Shown() < 5; i++) Advance(kPeriodNs);
  ASSERT_GE(Shown(), 5);
  EXPECT_GE(reg(), kOld);
  const size_t shownBefore = static_cast<size_t>(Shown());
  const size_t esBefore = Record("mpeg0v.m2v").size();

  // As the sink's trace reads at a loop play's start: a flush, the first
  // picture with its headers, decoding stopped, the STC anchored, the rest.
  ASSERT_EQ(0, video->Ioctl(kVidFlush));
  WriteAll(video, clip.substr(0, units[first].end));
  ASSERT_EQ(0, video->Ioctl(kVidStopDecode));
  ASSERT_EQ(0, video->IoctlValue(kVidAvSync, 1));
  ASSERT_EQ(0, video->IoctlValue(kVidSetStcHigh, 0));
  ASSERT_EQ(0, video->IoctlValue(kVidSetStcLow, static_cast<int32_t>(kBase)));
  int pictures = 1;
  WriteAll(video, packets(first + 1, kBase, &pictures));
  // The I picture came without a PTS; the first B shows a frame after it.
  EXPECT_EQ(kBase + 3003, reg()) << "the new stream's, before it shows";
  ASSERT_EQ(0, video->Ioctl(kVidStartDecode));
  ASSERT_EQ(0, video->Ioctl(kVidPlay));
  for (int i = 0; i < 200 && Shown() < static_cast<int>(shownBefore) + pictures; i++) Advance(kPeriodNs);

  EXPECT_TRUE(Record("mpeg0v.m2v").substr(esBefore) == clip) << "the elementary stream whole, from its sequence header";
  std::vector<std::string> shown = Lines(Record("mpeg0v.pictures"));
  ASSERT_EQ(shownBefore + static_cast<size_t>(pictures), shown.size());
  std::string types;
  long long lastPts = -1;
  for (size_t i = shownBefore; i < shown.size(); i++) {
    long long t, index, pts;
    char type;
    int tref;
    ASSERT_EQ(5, sscanf(shown[i].c_str(), "%lld %lld %c %d %lld", &t, &index, &type, &tref, &pts)) << shown[i];
    types += type;
    lastPts = pts;
  }
  EXPECT_EQ(ProbeTypes(std::string(KELU_MEDIA_FIXTURES) + "/menu.m2v"), types);
  EXPECT_EQ('I', types[0]) << shown[shownBefore];
  EXPECT_EQ(static_cast<long long>(kBase + 59 * 3003), lastPts);
  EXPECT_EQ(kBase + 59 * 3003, reg());
}

}  // namespace

namespace {

// Pictures shown by the last step, and their types.
struct Step {
  const char* name;
  void (*act)(ZelDevice* video);
  int periods;    // frame periods the clock then moves
  int shown;      // pictures shown meanwhile (-1: at least one)
  bool onlyI;
};

// ffmpeg's own decode of the fixture's picture `index` (display order): its luma.
std::string FfmpegLuma(int index) {
  std::string cmd = std::string(KELU_FFMPEG) + " -nostdin -v error -i " + KELU_MEDIA_FIXTURES +
                    "/fixture.m2v -vf 'select=eq(n\\," + std::to_string(index) +
                    ")' -frames:v 1 -pix_fmt yuv420p -f rawvideo -";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, p)) > 0;) out.append(chunk, n);
  pclose(p);
  return out.substr(0, 720 * 480);
}

double MeanDifference(const std::vector<uint8_t>& a, const std::string& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); i++) sum += std::abs(a[i] - static_cast<uint8_t>(b[i]));
  return sum / static_cast<double>(a.size());
}

KeluOsdImage Screen(const KeluScreenPicture& picture) {
  KeluOsdImage osd, screen;
  osd.width = 720;
  osd.height = 480;
  osd.rgba.assign(720 * 480, 0);
  KeluScreenCompose(picture, osd, &screen);
  return screen;
}

// Opaque pixels other than black within [left, right) x [top, bottom).
int Lit(const KeluOsdImage& screen, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; y++)
    for (int x = left; x < right; x++) {
      uint32_t p = screen.rgba[static_cast<size_t>(y) * screen.width + x];
      EXPECT_EQ(0xffu, p & 0xff);
      n += (p & 0xffffff00u) != 0;
    }
  return n;
}

// The picture behind the OSD is the one on screen, as ffmpeg decodes it; it
// holds on pause, goes black while blanked and fills the scaler's window.
TEST_F(DecoderTest, TheScreenShowsThePictureOnScreen) {
  KeluScreenPicture picture;
  ASSERT_TRUE(KeluScreenRead(&picture));
  EXPECT_FALSE(picture.shown) << "nothing decoded yet";
  EXPECT_EQ(0, Lit(Screen(picture), 0, 0, 720, 480)) << "black, as a television without a picture";

  ASSERT_EQ(0, video->Ioctl(kVidStartDecode));
  ASSERT_EQ(0, video->Ioctl(kVidPlay));
  for (const Packet& p : Packets()) {
    if (p.id != 0xE0) continue;
    WriteAll(video.get(), p.bytes);
    if (Shown() >= 40) break;
  }
  ASSERT_EQ(0, video->Ioctl(kVidPause));
  const int shown = Shown();
  ASSERT_GE(shown, 40);
  ASSERT_TRUE(KeluScreenRead(&picture));
  ASSERT_TRUE(picture.shown);
  EXPECT_EQ(720, picture.width);
  EXPECT_EQ(480, picture.height);
  EXPECT_EQ(static_cast<uint32_t>(shown), picture.count) << "every picture shown was decoded";
  EXPECT_LT(MeanDifference(picture.y, FfmpegLuma(shown - 1)), 1.0) << "the picture on screen";
  EXPECT_GT(MeanDifference(picture.y, FfmpegLuma(shown - 2)), 1.0) << "not the one before";

  Advance(1000000000);
  KeluScreenPicture paused;
  ASSERT_TRUE(KeluScreenRead(&paused));
  EXPECT_EQ(picture.count, paused.count);
  EXPECT_TRUE(paused.y == picture.y) << "pause holds the picture";

  ASSERT_EQ(0, video->Ioctl(kVidBlank));
  ASSERT_TRUE(KeluScreenRead(&paused));
  EXPECT_FALSE(paused.shown);
  ASSERT_EQ(0, video->Ioctl(kVidUnblank));
  ASSERT_TRUE(KeluScreenRead(&paused));
  EXPECT_TRUE(paused.shown && paused.y == picture.y) << "the picture comes back";

  KeluDecoderWindow corner{442, 23, 682, 183, {0, 0}, 0};
  ASSERT_EQ(0, video->IoctlPointer(kVidWindow, &corner));
  ASSERT_TRUE(KeluScreenRead(&paused));
  EXPECT_EQ(442, paused.left);
  EXPECT_EQ(183, paused.bottom);
  KeluOsdImage screen = Screen(paused);
  EXPECT_EQ(0, Lit(screen, 0, 190, 720, 480)) << "black outside the window";
  EXPECT_EQ(0, Lit(screen, 0, 0, 430, 190));
  EXPECT_GT(Lit(screen, 442, 23, 682, 183), 240 * 160 / 2) << "the picture inside it";
}

TEST_F(DecoderTest, PauseStepRepeatAndScan) {
  std::vector<Packet> packets = Packets();
  size_t bytes = 0;
  for (const Packet& p : packets) {
    if (p.id != 0xE0) continue;
    if (bytes + p.bytes.size() > kKeluVideoBufferBytes) break;
    WriteAll(video, p.bytes);
    bytes += p.bytes.size();
  }
  const Step steps[] = {
      {"play: one picture a period", [](ZelDevice* v) { v->Ioctl(kVidPlay); }, 10, 11, false},
      {"pause holds", [](ZelDevice* v) { v->Ioctl(kVidPause); }, 10, 0, false},
      {"step while paused", [](ZelDevice* v) { v->Ioctl(kVidStep); }, 5, 1, false},
      {"repeat 2: a picture every three periods",
       [](ZelDevice* v) { v->IoctlValue(kVidRepeat, 2); v->Ioctl(kVidPlay); }, 9, 4, false},
      {"scan: I pictures only",
       [](ZelDevice* v) { v->IoctlValue(kVidRepeat, 0); v->Ioctl(kVidScanMode); }, 20, -1, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    size_t before = Lines(Record("mpeg0v.pictures")).size();
    s.act(video);
    Advance(s.periods * kPeriodNs + 1000);
    std::vector<std::string> lines = Lines(Record("mpeg0v.pictures"));
    int shown = static_cast<int>(lines.size() - before);
    if (s.shown >= 0) {
      EXPECT_EQ(s.shown, shown);
    } else {
      EXPECT_GE(shown, 1);
    }
    for (size_t i = before; s.onlyI && i < lines.size(); i++) {
      EXPECT_NE(std::string::npos, lines[i].find(" I ")) << lines[i];
    }
  }
  uint32_t level = static_cast<uint32_t>(video->Ioctl(kVidBufferLevel));
  EXPECT_LT(level * 32, bytes) << "shown and skipped pictures left the buffer";
  ASSERT_EQ(0, video->Ioctl(kVidFlush));
  EXPECT_EQ(0, video->Ioctl(kVidBufferLevel));
}

TEST_F(DecoderTest, SoundDrainsAtItsRateAndTheMixerRecordsItsSamples) {
  ref<ZelDevice> mp2(new (pool) ZelDevice("/dev/mp2"));
  ref<ZelDevice> mixer(new (pool) ZelDevice("/dev/mixaud2"));
  ASSERT_EQ(1, mp2->Open(O_WRONLY, 0));
  ASSERT_EQ(1, mixer->Open(O_WRONLY, 0));
  std::string sound;
  for (const Packet& p : Packets())
    if (p.id == 0xC0 && sound.size() < 28000) sound += p.bytes;
  ASSERT_EQ(static_cast<int32_t>(sound.size()), mp2->Write(sound.data(), static_cast<int32_t>(sound.size())));
  uint32_t free0 = 0, free1 = 0;
  ASSERT_EQ(0, mp2->IoctlPointer(kMp2FreeBytes, &free0));
  Advance(500000000);
  ASSERT_EQ(0, mp2->IoctlPointer(kMp2FreeBytes, &free1));
  EXPECT_EQ(free0, free1) << "nothing drains before the start";
  uint8_t start[4] = {};
  ASSERT_EQ(0, mp2->IoctlPointer(kMp2Start, start));
  Advance(1000000000);
  ASSERT_EQ(0, mp2->IoctlPointer(kMp2FreeBytes, &free1));
  EXPECT_EQ(free0 + 24000, free1) << "192 kbit/s";

  std::string samples;
  for (int i = 0; i < 8000; i++) {
    samples += static_cast<char>(i >> 8);
    samples += static_cast<char>(i);
  }
  ASSERT_EQ(16000, mixer->Write(samples.data(), 16000));
  KeluMixerStatus st{};
  ASSERT_EQ(0, mixer->IoctlPointer(kMixStatus, &st));
  EXPECT_EQ(static_cast<int32_t>(kKeluMixerBufferSamples) - 8000, st.freeSamples);
  ASSERT_EQ(0, mixer->Ioctl(kMixStart));
  Advance(125000000);
  ASSERT_EQ(0, mixer->IoctlPointer(kMixStatus, &st));
  EXPECT_EQ(1, st.playing);
  EXPECT_EQ(static_cast<int32_t>(kKeluMixerBufferSamples) - 4000, st.freeSamples) << "32000 samples a second";
  EXPECT_EQ(-1, mixer->Ioctl(0x20006d7f));
  EXPECT_TRUE(Record("mixaud2.raw") == samples);
  std::string wav = Record("mixaud2.wav");
  ASSERT_EQ(44u + 16000u, wav.size());
  EXPECT_EQ(0, wav.compare(0, 4, "RIFF"));
  EXPECT_EQ(1, static_cast<uint8_t>(wav[44 + 2])) << "little-endian in the WAV";
}

TEST_F(DecoderTest, VideoNodeSharesItsDescriptorWithTheOsdAndMem2IsTheWindow) {
  ASSERT_TRUE(KeluOsdDeviceCreate(1 << 16));
  int fd = KeluDevOpen("/dev/mpeg0v", O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(1, KeluDevIoctl(fd, kOsdIoProbe, 0));
  EXPECT_EQ(0, KeluDevIoctl(fd, kVidDisplayOff, 0));
  EXPECT_EQ(0, KeluDevIoctl(fd, kVidBufferLevel, 0)) << "the decoder answers on the same descriptor";
  KeluOsdState osd;
  ASSERT_TRUE(KeluOsdReadState(&osd));
  ASSERT_EQ(2u, osd.trace.size());
  EXPECT_EQ(static_cast<uint32_t>(kVidDisplayOff), osd.trace[1].request);
  std::string trace = Record("mpeg0v.trace");
  EXPECT_EQ(std::string::npos, trace.find(" 1012 ")) << trace;
  EXPECT_EQ(std::string::npos, trace.find(" 1098 ")) << trace;
  EXPECT_NE(std::string::npos, trace.find(" 1003 0 0")) << trace;
  EXPECT_EQ(0, KeluDevClose(fd));

  int mem2 = KeluDevOpen("/dev/mem2", O_RDWR);
  ASSERT_GE(mem2, 0);
  uint32_t base = static_cast<uint32_t>(KeluDevIoctl(mem2, kMem2GetBase, 0));
  int32_t size = KeluDevIoctl(mem2, kMem2GetSize, 0);
  EXPECT_EQ(0x100000, size);
  auto* window = static_cast<uint8_t*>(KeluDevMmap(mem2, static_cast<size_t>(size), base));
  ASSERT_EQ(reinterpret_cast<uint8_t*>(kKeluMem2Address), window);
  window[size - 1] = 0x5a;
  munmap(window, static_cast<size_t>(size));
  KeluDevClose(mem2);
  EXPECT_EQ(0x5a, static_cast<uint8_t>(Slurp(KeluPath("/dev/mem2")).back()));

  video = nullptr;
  audio = nullptr;
  KeluStopDecoderSimulator(decoder);
  decoder = -1;
  fd = KeluDevOpen("/dev/mpeg0v", O_WRONLY);
  ASSERT_GE(fd, 0) << "the OSD alone while no decoder runs";
  EXPECT_EQ(1, KeluDevIoctl(fd, kOsdIoProbe, 0));
  EXPECT_EQ(-1, KeluDevIoctl(fd, kVidBufferLevel, 0));
  EXPECT_EQ(ENXIO, errno);
  KeluDevClose(fd);
}

}  // namespace

namespace {

// The decoder on the host's clock, reached through the device shim as a
// sink reaches it: a write that does not fit waits for room.
class RealClockDecoderTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kPacketBytes = 0x8000;  // the most one write carries

  void SetUp() override { ZelLogToStdout(0); }
  void Start(const char* stallMs, const char* recordMaxMb = nullptr) {
    unsetenv("KELU_DECODER_CLOCK");
    setenv("KELU_DECODER_STALL_MS", stallMs, 1);
    if (recordMaxMb) setenv("KELU_DECODER_RECORD_MAX_MB", recordMaxMb, 1);
    decoder = KeluStartDecoderSimulator();
    unsetenv("KELU_DECODER_STALL_MS");
    unsetenv("KELU_DECODER_RECORD_MAX_MB");
    ASSERT_GT(decoder, 0);
    fd = KeluDevOpen("/dev/mpeg0v", O_WRONLY);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    if (fd >= 0) KeluDevClose(fd);
    KeluStopDecoderSimulator(decoder);
  }
  // One video PES packet of kPacketBytes around `payload` (padded with
  // 0xFF, which holds no start code), with a PTS unless it is negative.
  static std::string Pes(std::string payload, int64_t pts = -1) {
    std::string fields("\x80\0\0", 3);
    if (pts >= 0) {
      fields = std::string("\x80\x80\x05", 3);
      fields += static_cast<char>(0x21 | ((pts >> 29) & 0x0E));
      fields += static_cast<char>(pts >> 22);
      fields += static_cast<char>(((pts >> 14) & 0xFE) | 1);
      fields += static_cast<char>(pts >> 7);
      fields += static_cast<char>(((pts << 1) & 0xFE) | 1);
    }
    payload.resize(kPacketBytes - 6 - fields.size(), '\xff');
    uint32_t length = static_cast<uint32_t>(payload.size() + fields.size());
    std::string p("\0\0\1\xe0", 4);
    p += static_cast<char>(length >> 8);
    p += static_cast<char>(length & 0xff);
    return p + fields + payload;
  }
  // An I picture of `packets` packets, its PTS in the first when given.
  static std::vector<std::string> Picture(int tref, int packets, int64_t pts = -1) {
    std::string header("\0\0\1\0", 4);
    header += static_cast<char>(tref >> 2);
    header += static_cast<char>((tref & 3) << 6 | 1 << 3);
    std::vector<std::string> out{Pes(header, pts)};
    for (int i = 1; i < packets; i++) out.push_back(Pes(""));
    return out;
  }
  // The time of the first trace line holding `what` from `from` on; -1 when none.
  static long long TraceTime(const std::string& trace, const std::string& what, size_t from = 0) {
    size_t at = trace.find(what, from);
    if (at == std::string::npos) return -1;
    size_t line = trace.rfind('\n', at);
    return atoll(trace.c_str() + (line == std::string::npos ? 0 : line + 1));
  }
  // Waits for a line of the trace holding `what` (the simulator writes it
  // when it gets there); false when none comes within a minute.
  static bool AwaitTrace(const char* what) {
    for (int i = 0; i < 60000; i++) {
      if (Record("mpeg0v.trace").find(what) != std::string::npos) return true;
      usleep(1000);
    }
    return false;
  }

  pid_t decoder = -1;
  int fd = -1;
};

// Whatever the machine's pace, the writer meets a full buffer: its pictures
// are held (their PTSs an hour past the STC) until its write waits, then
// shown as the STC reaches them, a picture every two frame periods.
TEST_F(RealClockDecoderTest, AWriterFasterThanTheDecoderLosesNothing) {
  // A stall here would be a decoder that stopped making room.
  Start("60000");
  constexpr int64_t kHeld = 90000LL * 3600;
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidSetStcHigh, 0));
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidSetStcLow, 0));
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidAvSync, 1));
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidPlay, 0));
  // Twelve pictures of 256 KiB: twice what the buffer holds, a picture a
  // write (eight times what one request carries).
  std::vector<std::string> pictures;
  std::string sent;
  for (int picture = 0; picture < 12; picture++) {
    std::string p;
    for (const std::string& packet : Picture(picture, 8, kHeld + picture * 6006)) p += packet;
    pictures.push_back(p);
    sent += p;
  }
  ASSERT_GE(sent.size(), 2u * kKeluVideoBufferBytes);

  int result[2];
  ASSERT_EQ(0, pipe(result));
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    // Shares the descriptor, as the sink's thread does: the number of
    // pictures taken whole before the first that was not.
    int whole = 0;
    while (whole < 12 && KeluDevWrite(fd, pictures[whole].data(), pictures[whole].size()) ==
                             static_cast<ssize_t>(pictures[whole].size()))
      whole++;
    if (write(result[1], &whole, sizeof whole) != sizeof whole) _exit(2);
    _exit(0);
  }
  close(result[1]);
  EXPECT_TRUE(AwaitTrace(" wait 32768 ")) << "the writer waits for room";
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidSetStcLow, static_cast<uint32_t>(kHeld)));
  int whole = -1;
  EXPECT_EQ(static_cast<ssize_t>(sizeof whole), read(result[0], &whole, sizeof whole));
  close(result[0]);
  int status = -1;
  EXPECT_EQ(writer, waitpid(writer, &status, 0));
  EXPECT_EQ(0, status);
  EXPECT_EQ(12, whole) << "every write taken whole";
  EXPECT_TRUE(Record("mpeg0v.written") == sent) << "every byte, in order";
  std::string trace = Record("mpeg0v.trace");
  EXPECT_EQ(std::string::npos, trace.find(" stall ")) << trace;
}

TEST_F(RealClockDecoderTest, RecordsKeepTheLatestMegabytesOnly) {
  Start("2000", "1");
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidRepeat, 1));
  ASSERT_EQ(0, KeluDevIoctl(fd, kVidPlay, 0));
  std::string sent;
  for (int picture = 0; picture < 12; picture++) {
    if (picture == 6) {
      // A reader empties the record halfway: it goes on from there.
      ASSERT_EQ(0, truncate(KeluPath("/var/decoder/mpeg0v.written").c_str(), 0));
      sent.clear();
    }
    std::string p;
    for (const std::string& packet : Picture(picture, 8)) p += packet;
    ASSERT_EQ(static_cast<ssize_t>(p.size()), KeluDevWrite(fd, p.data(), p.size())) << "picture " << picture;
    sent += p;
  }
  // The decoder took all three megabytes; its records hold the last of them.
  std::string written = Record("mpeg0v.written");
  EXPECT_LE(written.size(), 1u << 20);
  EXPECT_GT(written.size(), 0u);
  ASSERT_GE(sent.size(), written.size());
  EXPECT_TRUE(sent.compare(sent.size() - written.size(), written.size(), written) == 0) << "the last bytes, in order";
  EXPECT_LE(Record("mpeg0v.m2v").size(), 1u << 20);
}

// A write that waits on a full buffer which nothing drains (payload
// without pictures) ends by what its node is told or by its close; a
// stalled one after the stall limit.
TEST_F(RealClockDecoderTest, AWaitingWriterIsAnsweredByResetPauseCloseOrStall) {
  struct Case {
    const char* name;
    const char* stallMs;
    uint32_t request;  // on another descriptor; 0: the opener closes the node
    ssize_t answer;    // the waiting write's
  };
  const Case cases[] = {
      {"reset", "20000", kVidReset, 0},
      {"flush", "20000", kVidFlush, 0},
      {"pause", "20000", kVidPause, 0},
      {"close", "20000", 0, -1},
      {"stall", "50", ~0u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.stallMs);
    // Full while stopped: those writes are short at once.
    std::string filler = Pes("");
    uint64_t taken = 0;
    for (ssize_t n = 1; n > 0 && taken < 2 * kKeluVideoBufferBytes;) {
      n = KeluDevWrite(fd, filler.data(), filler.size());
      ASSERT_GE(n, 0);
      taken += static_cast<uint64_t>(n);
    }
    ASSERT_GE(taken, kKeluVideoBufferBytes);  // the packets' headers are not kept
    ASSERT_EQ(0, KeluDevIoctl(fd, kVidPlay, 0));

    int result[2];
    ASSERT_EQ(0, pipe(result));
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // Shares the descriptor, as the sink's thread does.
      ssize_t n = KeluDevWrite(fd, filler.data(), filler.size());
      if (write(result[1], &n, sizeof n) != sizeof n) _exit(2);
      _exit(0);
    }
    close(result[1]);
    ASSERT_TRUE(AwaitTrace(" wait 32768 0\n"));
    if (c.request == 0) {
      EXPECT_EQ(0, KeluDevClose(fd));
      fd = -1;
    } else if (c.request != ~0u) {
      // On the descriptor the writer shares: its ioctls do not wait
      // behind the write, as a driver's do not.
      EXPECT_EQ(0, KeluDevIoctl(fd, c.request, 0));
      if (c.request != kVidPause) {
        EXPECT_EQ(0, KeluDevIoctl(fd, kVidBufferLevel, 0)) << "the waiting bytes went with the flush";
      }
      EXPECT_EQ(std::string::npos, Record("mpeg0v.trace").find(" stall ")) << "the request waited for the stall";
    }
    ssize_t n = -2;
    EXPECT_EQ(static_cast<ssize_t>(sizeof n), read(result[0], &n, sizeof n));
    close(result[0]);
    EXPECT_EQ(c.answer, n);
    if (c.request != 0 && c.request != ~0u) {
      // Answered by the request itself, not at the stall limit after it.
      std::string trace = Record("mpeg0v.trace");
      size_t waited = trace.find(" wait 32768 0\n");
      long long told = TraceTime(trace, " " + std::to_string(c.request) + " 0 0\n", waited);
      EXPECT_NE(-1, told) << trace;
      EXPECT_EQ(told, TraceTime(trace, " write 32768 0\n", waited)) << trace;
    }
    int status = -1;
    EXPECT_EQ(writer, waitpid(writer, &status, 0));
    EXPECT_EQ(0, status);
    if (c.request == ~0u) {
      EXPECT_NE(std::string::npos, Record("mpeg0v.trace").find(" stall 32768 0\n"));
    }
    TearDown();
    fd = -1;
    decoder = -1;
  }
}

}  // namespace

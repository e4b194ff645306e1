// The satellite service's user data, audio PES headers and field flags, on
// hand-made descriptors and on the ffmpeg fixture's pictures.
#include "media/capture/stelvixformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;

StelvixUnit Whole(Bytes& b) { return {b.data(), static_cast<uint32_t>(b.size()), nullptr, 0, static_cast<uint32_t>(b.size())}; }

// Splits b at cut into two parts held in a and c (a ring that wrapped).
StelvixUnit Split(const Bytes& b, size_t cut, Bytes* a, Bytes* c) {
  a->assign(b.begin(), b.begin() + static_cast<long>(cut));
  c->assign(b.begin() + static_cast<long>(cut), b.end());
  return {a->data(), static_cast<uint32_t>(a->size()), c->data(), static_cast<uint32_t>(c->size()),
          static_cast<uint32_t>(b.size())};
}

// A picture unit: a few lead bytes, the user-data start code, the chain,
// and filler up to 400 bytes (no start code in it).
Bytes PictureWithUserData(const Bytes& chain, size_t lead = 12) {
  Bytes u(lead, 0x55);
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB2}) u.push_back(b);
  u.insert(u.end(), chain.begin(), chain.end());
  u.resize(400, 0x77);
  return u;
}

// A 27-MHz count in the type-2 layout.
Bytes TimeDescriptor(int64_t count) {
  return {6, 2, static_cast<uint8_t>(count >> 30), static_cast<uint8_t>((count >> 23) & 0x7F),
          static_cast<uint8_t>(count >> 15), static_cast<uint8_t>((count >> 8) & 0x7F), static_cast<uint8_t>(count)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

struct UserDataCase {
  const char* name;
  Bytes chain;
  int32_t hasTime;
  int64_t timeNs;
  int32_t hasFlags, tff, rff;
  Bytes field1, field2;
  int32_t over;
};

TEST(StelvixUserData, DescriptorChains) {
  const int64_t count = (int64_t{0x12} << 30) | (int64_t{0x34} << 23) | (int64_t{0x56} << 15) | (0x78 << 8) | 0x9A;
  const Bytes cc1a = {3, 9, 0x11, 0x22}, cc1b = {3, 9, 0x33, 0x44}, cc1c = {3, 9, 0x55, 0x66}, cc1d = {3, 9, 0x10, 0x20};
  const Bytes cc2a = {3, 10, 0xA1, 0xA2}, cc2b = {3, 10, 0xA3, 0xA4}, cc2c = {3, 10, 0xA5, 0xA6};
  const std::vector<UserDataCase> cases = {
      {"time", TimeDescriptor(count), 1, count / 300 * 11111, 0, 0, 0, {}, {}, 0},
      {"type 4 read, not used", {6, 4, 1, 2, 3, 4, 5}, 0, 0, 0, 0, 0, {}, {}, 0},
      {"flags: bit 7 clear, bits 4-6 not 1", {2, 7, 0x00}, 0, 0, 1, 1, 1, {}, {}, 0},
      {"flags: bit 7 set, bits 4-6 = 1", {2, 7, 0x90}, 0, 0, 1, 0, 0, {}, {}, 0},
      {"flags: bits 4-6 = 3", {2, 7, 0x30}, 0, 0, 1, 1, 1, {}, {}, 0},
      {"captions kept b2 then b1", Cat({cc1a, cc2a}), 0, 0, 0, 0, 0, {0x22, 0x11}, {0xA2, 0xA1}, 0},
      {"field-1 pair starting 0x80 dropped", Cat({{3, 9, 0x80, 0x80}, cc1a}), 0, 0, 0, 0, 0, {0x22, 0x11}, {}, 0},
      // Steps 4 to 9 each meet the fourth descriptor again.
      {"fourth field-1 pair", Cat({cc1a, cc1b, cc1c, cc1d, TimeDescriptor(count)}), 0, 0, 0, 0, 0,
       {0x22, 0x11, 0x44, 0x33, 0x66, 0x55}, {}, 6},
      {"fourth field-2 pair, silent", Cat({cc2a, cc2b, cc2c, cc2a}), 0, 0, 0, 0, 0, {},
       {0xA2, 0xA1, 0xA4, 0xA3, 0xA6, 0xA5}, 0},
      {"unknown types skipped by length", Cat({{4, 0x33, 0, 0, 1}, {2, 7, 0x00}}), 0, 0, 1, 1, 1, {}, {}, 0},
      {"length 0 ends", Cat({{0, 7, 0x00}, {2, 7, 0x00}}), 0, 0, 0, 0, 0, {}, {}, 0},
      {"type 0 ends", Cat({{2, 0, 0x00}, {2, 7, 0x00}}), 0, 0, 0, 0, 0, {}, {}, 0},
      {"nine steps at most", Cat({{1, 0x40}, {1, 0x40}, {1, 0x40}, {1, 0x40}, {1, 0x40}, {1, 0x40}, {1, 0x40},
                                  {1, 0x40}, {1, 0x40}, {2, 7, 0x00}}),
       0, 0, 0, 0, 0, {}, {}, 0},
  };
  for (const UserDataCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes u = PictureWithUserData(c.chain);
    StelvixUserData d;
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, StelvixParseUserData(Whole(u), &d));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.hasTime, d.hasTime);
    if (c.hasTime) {
      EXPECT_EQ(c.timeNs, d.timeNs);
    }
    EXPECT_EQ(c.hasFlags, d.hasFlags);
    if (c.hasFlags) {
      EXPECT_EQ(c.tff, d.topFieldFirst);
      EXPECT_EQ(c.rff, d.repeatFirstField);
    }
    EXPECT_EQ(c.field1, Bytes(d.field1.bytes, d.field1.bytes + d.field1.count));
    EXPECT_EQ(c.field2, Bytes(d.field2.bytes, d.field2.bytes + d.field2.count));
    EXPECT_EQ(c.over, d.overCount);
    std::string expected;
    for (int i = 0; i < c.over; i++) expected += "OVER CC\n";
    EXPECT_EQ(expected, out);
  }
}

TEST(StelvixUserData, WindowShortUnitsAndWraps) {
  StelvixUserData d;
  // Start code at 224 is found, at 225 not.
  Bytes flags = {2, 7, 0x00};
  Bytes u = PictureWithUserData(flags, 224);
  ASSERT_EQ(1, StelvixParseUserData(Whole(u), &d));
  EXPECT_EQ(1, d.hasFlags);
  u = PictureWithUserData(flags, 225);
  ASSERT_EQ(1, StelvixParseUserData(Whole(u), &d));
  EXPECT_EQ(0, d.hasFlags);

  // A descriptor whose bytes would pass the 256-byte window ends the walk.
  u = PictureWithUserData(Cat({Bytes(1, 248), {0x40}}), 0);
  u.resize(253);
  u.push_back(6);  // a type-2 descriptor at 253 reads past 255
  u.push_back(2);
  u.resize(400, 0x7F);
  ASSERT_EQ(1, StelvixParseUserData(Whole(u), &d));
  EXPECT_EQ(0, d.hasTime);

  // At most 255 bytes: no data.
  Bytes shortUnit = PictureWithUserData(flags);
  shortUnit.resize(255);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, StelvixParseUserData(Whole(shortUnit), &d));
  EXPECT_EQ("SHORT VIDEO EVENT\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(0, d.hasFlags);

  // The window read across the ring's end.
  Bytes whole = PictureWithUserData(Cat({{3, 9, 0x11, 0x22}, {2, 7, 0x00}}), 10);
  Bytes a, c;
  StelvixUnit split = Split(whole, 17, &a, &c);
  ASSERT_EQ(1, StelvixParseUserData(split, &d));
  EXPECT_EQ(1, d.hasFlags);
  EXPECT_EQ(2, d.field1.count);
}

// The 33-bit PTS field as an independent reader sees it.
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

// An audio unit of n bytes: lead zeros-free bytes, then a PES packet whose
// length field is field; form 0x2 carries a 27-MHz count at 6..10, form
// 0x8 a 90-kHz PTS at 9..13.
Bytes AudioUnit(uint32_t n, uint32_t field, int form, int64_t count, size_t lead = 0) {
  Bytes u(lead, 0xEE);
  Bytes h = {0x00, 0x00, 0x01, 0xC0, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)};
  u.insert(u.end(), h.begin(), h.end());
  size_t at = u.size();
  u.resize(at + 8, 0xFF);
  if (form == 2) {
    PutPts(&u[at], count, 0x20);
  } else {
    u[at] = 0x84;
    u[at + 1] = 0x80;
    u[at + 2] = 5;
    PutPts(&u[at + 3], count, 0x20);
  }
  u.resize(n, 0x5A);
  return u;
}

TEST(StelvixAudio, HeaderFormsAndErrors) {
  StelvixAudioHeader h;
  Bytes u = AudioUnit(1000, 994, 2, 27000000);
  Bytes a;
  ASSERT_EQ(kStelvixAudioTime, StelvixReadAudioHeader(Whole(u), &h));
  EXPECT_EQ(1000u, h.packetSize);
  EXPECT_EQ(27000000 / 300 * 11111, h.timeNs);

  // The 90-kHz form is taken modulo the encoder clock's wrap.
  u = AudioUnit(1000, 994, 8, 14316557 + 90000, 7);
  ASSERT_EQ(kStelvixAudioTime, StelvixReadAudioHeader(Whole(u), &h));
  EXPECT_EQ(7u, h.offset);
  EXPECT_EQ(90000 * 11111, h.timeNs);

  u = AudioUnit(1000, 994, 8, 1);
  u[6] = 0x40;  // neither form
  EXPECT_EQ(kStelvixAudioNoTime, StelvixReadAudioHeader(Whole(u), &h));
  u = AudioUnit(1000, 994, 2, 1, 50);  // prefix at 50: past the search
  EXPECT_EQ(kStelvixAudioNoHeader, StelvixReadAudioHeader(Whole(u), &h));
  u = AudioUnit(63, 57, 2, 1);
  EXPECT_EQ(kStelvixAudioShort, StelvixReadAudioHeader(Whole(u), &h));
}

TEST(StelvixAudio, PacketFit) {
  // A 1000-byte unit: field 995 (P 1001) rewrites, 1000 (P 1006) is left
  // alone, 900 (P 906) discards; the band's edges.
  const struct {
    uint32_t field;
    StelvixAudioFit fit;
  } cases[] = {{995, kStelvixFitRewrite}, {1000, kStelvixFitLonger}, {900, kStelvixFitDiscard},
               {990, kStelvixFitRewrite}, {989, kStelvixFitDiscard}, {998, kStelvixFitRewrite},
               {999, kStelvixFitLonger}};
  for (const auto& c : cases) EXPECT_EQ(c.fit, StelvixAudioPacketFit(c.field + 6, 1000)) << c.field;
}

TEST(StelvixAudio, RewriteBothFormsAcrossTheWrap) {
  const int64_t t = int64_t{123456789} * 11111;  // 123456789 ticks
  for (int form : {2, 8}) {
    for (size_t cut : {size_t{1000}, size_t{8}, size_t{11}}) {
      SCOPED_TRACE(testing::Message() << "form " << form << " cut " << cut);
      Bytes whole = AudioUnit(1000, 995, form, 5, 3);
      Bytes a, c;
      StelvixUnit unit = cut < whole.size() ? Split(whole, cut, &a, &c) : Whole(whole);
      uint8_t *from, *from2;
      uint32_t n, n2;
      ASSERT_EQ(kStelvixRewriteDone, StelvixRewriteAudioTime(unit, t, &from, &n, &from2, &n2));
      Bytes back = cut < whole.size() ? Cat({a, c}) : whole;
      size_t field = 3 + (form == 2 ? 6 : 9);
      EXPECT_EQ(123456789, Pts(&back[field]));
      EXPECT_EQ(0x21, back[field] & 0xF1);
      EXPECT_EQ(5u, n + n2);
      StelvixAudioHeader h;
      ASSERT_EQ(kStelvixAudioTime, StelvixReadAudioHeader(unit, &h));
    }
  }
  // The standard encoding of 90000 ticks, byte for byte.
  Bytes u = AudioUnit(200, 194, 8, 0);
  uint8_t *from, *from2;
  uint32_t n, n2;
  ASSERT_EQ(kStelvixRewriteDone, StelvixRewriteAudioTime(Whole(u), int64_t{90000} * 11111, &from, &n, &from2, &n2));
  EXPECT_EQ((Bytes{0x21, 0x00, 0x05, 0xBF, 0x21}), Bytes(u.begin() + 9, u.begin() + 14));

  u = AudioUnit(200, 194, 8, 0);
  u[6] = 0x40;
  Bytes before = u;
  testing::internal::CaptureStdout();
  EXPECT_EQ(kStelvixRewriteInvalid, StelvixRewriteAudioTime(Whole(u), 1, &from, &n, &from2, &n2));
  EXPECT_EQ("INVALID PTS IN AUDIOPES\n", testing::internal::GetCapturedStdout());
  EXPECT_EQ(before, u);
}

TEST(StelvixEvents, Filter) {
  const struct {
    uint32_t type, previous, n;
    int32_t selector, take;
  } cases[] = {
      {9, 3, 5000, 0, 0},  {8, 3, 5000, 0, 1},  {8, 3, 5000, 1, 0},   {10, 3, 5000, 1, 1}, {10, 3, 5000, 0, 0},
      {3, 8, 199, 0, 0},   {3, 8, 200, 0, 1},   {3, 10, 10, 1, 1},    {4, 3, 1, 0, 1},     {22, 0, 0, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.take, StelvixTakesEvent(c.type, c.previous, c.n, c.selector))
        << c.type << " after " << c.previous << " n " << c.n << " selector " << c.selector;
}

TEST(StelvixGop, ClosedBit) {
  Bytes open = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
  Bytes closed = {0, 0, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40};
  Bytes missing = {0, 0, 1, 0xB3, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes late = {1, 1, 1, 1, 0, 0, 1, 0xB8, 0, 8, 0, 0x40};  // start code at 4 needs 4 more bytes
  Bytes tooShort = {0, 0, 1, 0xB8, 0, 8, 0};
  EXPECT_EQ(0, StelvixGopClosed(Whole(open)));
  EXPECT_EQ(1, StelvixGopClosed(Whole(closed)));
  EXPECT_EQ(-2, StelvixGopClosed(Whole(missing)));
  EXPECT_EQ(1, StelvixGopClosed(Whole(late)));
  late.resize(11);
  EXPECT_EQ(-2, StelvixGopClosed(Whole(late)));
  EXPECT_EQ(-1, StelvixGopClosed(Whole(tooShort)));
}

#ifdef KELU_MEDIA_FIXTURES
std::string Probe(const std::string& path, const std::string& entries) {
  std::string cmd = std::string(KELU_FFPROBE) + " -v error -select_streams v:0 -show_entries frame=" + entries +
                    " -of csv=p=0 " + path;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (fgets(line, sizeof line, p)) out += line;
  pclose(p);
  return out;
}

// Every picture of the fixture gets user data after its coding extension:
// even pictures "top field first, repeat the first field", odd ones "bottom
// first, repeat". The parser reads the flags and writes them into the
// extension, every third unit's window split across a ring's end. ffprobe decodes
// the result with those flags (a progressive sequence repeats a whole
// frame: repeat_pict 4 top first, 2 bottom first).
TEST(StelvixFieldFlags, FixturePicturesDecodeWithTheWrittenFlags) {
  std::string m2v = kelutest::ReadFile(std::string(KELU_MEDIA_FIXTURES) + "/fixture.m2v");
  ASSERT_GT(m2v.size(), 1u << 20);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(m2v.data());
  std::vector<size_t> starts;  // picture start codes
  for (size_t i = 0; i + 4 < m2v.size(); i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0) starts.push_back(i);
  ASSERT_EQ(300u, starts.size());
  Bytes out(s, s + starts[0]);
  for (size_t k = 0; k < starts.size(); k++) {
    SCOPED_TRACE(k);
    size_t end = k + 1 < starts.size() ? starts[k + 1] : m2v.size();
    // The unit runs to the next picture, as the board's picture events
    // give it: later GOP and sequence headers belong to it.
    Bytes unit(s + starts[k], s + end);
    size_t ext = 0;
    for (size_t i = 4; i + 4 < unit.size() && !ext; i++)
      if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] == 0xB5) ext = i;
    ASSERT_NE(0u, ext);
    ASSERT_EQ(0x80, unit[ext + 4] & 0xF0);  // a picture coding extension
    const Bytes userData = {0, 0, 1, 0xB2, 4, 0x33, 1, 2, 3, 2, 7, static_cast<uint8_t>(k % 2 ? 0x80 : 0x00), 2, 0};
    unit.insert(unit.begin() + static_cast<long>(ext + 9), userData.begin(), userData.end());
    Bytes a, c;
    StelvixUnit u = k % 3 ? Whole(unit) : Split(unit, 64 + k % 7, &a, &c);
    StelvixUserData d;
    ASSERT_EQ(1, StelvixParseUserData(u, &d));
    ASSERT_EQ(1, d.hasFlags);
    uint8_t* flagsByte;
    ASSERT_EQ(1, StelvixWriteFieldFlags(u, d.topFieldFirst, d.repeatFirstField, &flagsByte));
    if (k % 3 == 0) unit = Cat({a, c});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  std::string path = kelutest::Root() + "/flags.m2v";
  kelutest::WriteFile(path, std::string(out.begin(), out.end()));
  std::string frames = Probe(path, "top_field_first,repeat_pict");
  int topFirst = 0, bottomFirst = 0;
  for (size_t at = 0; at < frames.size();) {
    size_t nl = frames.find('\n', at);
    if (nl == std::string::npos) break;
    std::string line = frames.substr(at, nl - at);  // "tff,repeat," or blank
    topFirst += line.rfind("1,4,", 0) == 0;
    bottomFirst += line.rfind("0,2,", 0) == 0;
    at = nl + 1;
  }
  EXPECT_EQ(150, topFirst) << frames.substr(0, 200);
  EXPECT_EQ(150, bottomFirst);
}
#endif

// The flags byte beyond the first part is written in the second part.
TEST(StelvixFieldFlags, ByteInTheSecondPartAndShortUnits) {
  Bytes unit(300, 0x44);
  const Bytes ext = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xFC, 0x00};
  std::copy(ext.begin(), ext.end(), unit.begin() + 60);
  Bytes a, c;
  StelvixUnit u = Split(unit, 66, &a, &c);  // the extension starts 6 bytes before the end
  uint8_t* flagsByte;
  ASSERT_EQ(1, StelvixWriteFieldFlags(u, 1, 1, &flagsByte));
  EXPECT_EQ(c.data() + 1, flagsByte);
  EXPECT_EQ(0x82, c[1]);
  ASSERT_EQ(1, StelvixWriteFieldFlags(u, 0, 0, &flagsByte));
  EXPECT_EQ(0x00, c[1]);
  u = Split(unit, 64, &a, &c);  // only 4 bytes before the end: not found
  EXPECT_EQ(0, StelvixWriteFieldFlags(u, 1, 1, &flagsByte));

  Bytes tiny(63, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, StelvixWriteFieldFlags(Whole(tiny), 1, 1, &flagsByte));
  u = Split(unit, 40, &a, &c);  // only the first part is short: silent
  EXPECT_EQ(0, StelvixWriteFieldFlags(u, 1, 1, &flagsByte));
  EXPECT_EQ("Update TFF RFF too short\n", testing::internal::GetCapturedStdout());
}

}  // namespace

// The board's stream player end to end: fpgahost plays the fixtures into
// rings placed as the capture source places them; the test reads the event
// ring and the rings through "/dev/mem" with a decoder of its own, joins the
// bytes the records delimit and has ffprobe count the pictures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/captureboard.h"
#include "platform/captureboard_player.h"
#include "platform/devshim.h"
#include "platform/mpegunits.h"
#include "testing/devnode.h"
#include "testing/boardpeer.h"
#include "testing/kelutest.h"

extern char** environ;

namespace {

using kelutest::BoardPeer;

uint32_t Be(const unsigned char* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
uint32_t BeWord(uint32_t v) { return __builtin_bswap32(v); }

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KELU_MEDIA_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int FrameCount(const std::string& bytes) {
  std::string path = kelutest::Root() + "/back.m2v";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return MpegFfprobeFrames(KELU_FFPROBE, path);
}

using Node = kelutest::DevNode;

struct Ring {
  uint32_t start = 0, length = 0;
};

// One record as read from the event ring, its unit position as a ring offset.
struct Record {
  uint8_t type;
  int stream;
  uint32_t word0, word1;
  uint32_t offset;
};

// An input's rings placed as the capture source places them (analog board,
// or the satellite source on kind 4), read back as the source reads them.
class Capture {
 public:
  Capture(const BoardPeer& board, int kind, bool pal)
      : kind_(kind),
        audioNode_(kind == 1 ? "/dev/mswitch0a" : "/dev/mswitch2a"),
        videoNode_(kind == 1 ? "/dev/mswitch0v" : "/dev/mswitch2v"),
        vbiNode_(kind == 1 ? "/dev/mswitch0i" : "/dev/none"),
        eventNode_("/dev/mswitch0e"),
        mem_("/dev/mem") {
    if (audioNode_.fd < 0 || videoNode_.fd < 0 || eventNode_.fd < 0 || mem_.fd < 0) return;
    // The physical-memory device answers where the input memory lies.
    a_ = static_cast<uint32_t>(mem_(1));
    uint32_t size = static_cast<uint32_t>(mem_(2));
    base_ = static_cast<unsigned char*>(KeluDevMmap(mem_.fd, size, a_));
    if (!base_) return;
    size_ = size;
    b_ = static_cast<uint32_t>(audioNode_(0x10000005));
    uint32_t c = static_cast<uint32_t>(audioNode_(0x10000006)) - 16;
    uint32_t v = (kind == 1 ? (pal ? 23 * c / 32 : 13 * c / 16) : 7 * c / 8) & ~31u;
    uint32_t l = (pal ? c * 3 / 32 : c / 8) / 864 * 864;
    video_ = {b_ + c - v, v};
    audio_ = {b_ + c - v - l, l};
    vbi_ = {b_ + 64, (c - v - l - 64) / 48 * 48};
    event_ = {a_, 0x4000};
    ok_ = videoNode_(0x200, b_) == 0 && videoNode_(0x1, video_.start) == 0 && videoNode_(0x2, v) == 0 &&
          audioNode_(0x1, audio_.start) == 0 && audioNode_(0x2, l) == 0 && eventNode_(0x1, a_) == 0 &&
          eventNode_(0x2, 2048) == 0;
    if (kind == 1) ok_ = ok_ && vbiNode_(0x1, vbi_.start) == 0 && vbiNode_(0x2, vbi_.length) == 0;
    uint32_t reset[5] = {BeWord(kind == 1 ? 0x6BE : 0x80067E), 0, 0, 0, 0};
    ok_ = ok_ && videoNode_(0x800, reinterpret_cast<uintptr_t>(reset)) == 0;
    ok_ = ok_ && eventNode_(0x4, 0x6BE) == 0 && videoNode_(0x4) == 0 && audioNode_(0x4) == 0;
    if (kind == 1) ok_ = ok_ && vbiNode_(0x4) == 0;
    // The analog input shows a picture on a baseband input, so that the
    // tuner's lock-loss timer never holds the event tail back.
    uint32_t baseband[8] = {BeWord(1), BeWord(0xFFFFFFFFu)};
    if (kind == 1)
      ok_ = ok_ && board.Command("tuner baseband 1") == "ok" &&
            videoNode_(0x2000, reinterpret_cast<uintptr_t>(baseband)) == 0;
  }
  ~Capture() {
    if (base_) munmap(base_, size_);
  }
  bool Ok() const { return ok_; }

  // The records written since the last call, as the source copies them.
  std::vector<Record> NewRecords() {
    uint32_t lock[3] = {};
    videoNode_(0x10000, reinterpret_cast<uintptr_t>(lock));
    uint32_t tail = Tails(1);
    uint32_t w = ((tail | 0x80000000u) - event_.start) / 8;
    std::vector<Record> out;
    for (; read_ != w; read_ = (read_ + 1) % 2048) {
      const unsigned char* p = At(event_.start + read_ * 8);
      Record r{p[0], static_cast<int>((Be(p) >> 20) & 15), Be(p), Be(p + 4), 0};
      if (r.type < 0x80) {
        const Ring& ring = r.stream == VideoStream() ? video_ : audio_;
        uint32_t offset = ((r.word1 & 0x07FFFFFF) | (ring.start & 0xFC000000u)) - ring.start;
        if (offset < 5) offset += ring.length;
        r.offset = offset - 5;
      }
      out.push_back(r);
    }
    return out;
  }
  // The bytes of [from, to) of a ring, wrapping at its end.
  std::string Bytes(const Ring& ring, uint32_t from, uint32_t to) const {
    std::string s;
    while (from != to) {
      uint32_t end = to > from ? to : ring.length;
      s.append(reinterpret_cast<const char*>(At(ring.start + from)), end - from);
      from = end % ring.length;
    }
    return s;
  }
  uint32_t Tails(int word) const { return Be(At(b_ + 4 * static_cast<uint32_t>(word))); }
  const unsigned char* At(uint32_t physical) const { return base_ + (physical - a_); }
  int VideoStream() const { return kind_ == 1 ? 0 : 2; }
  int AudioStream() const { return kind_ == 1 ? 1 : 3; }
  const Ring& Video() const { return video_; }
  const Ring& Audio() const { return audio_; }
  const Ring& Vbi() const { return vbi_; }

 private:
  int kind_;
  Node audioNode_, videoNode_, vbiNode_, eventNode_, mem_;
  unsigned char* base_ = nullptr;
  uint32_t size_ = 0, a_ = 0, b_ = 0, read_ = 0;
  Ring video_, audio_, vbi_, event_;
  bool ok_ = false;
};

// Joins the units of one stream: each record closes the unit the one
// before it opened.
struct Stream {
  explicit Stream(const Ring* r) : ring(r) {}
  const Ring* ring;
  bool open = false;
  Record previous{};
  std::string bytes;
  std::vector<std::pair<uint8_t, std::string>> units;  // type, bytes
  void Add(const Capture& capture, const Record& r) {
    if (open) {
      std::string unit = capture.Bytes(*ring, previous.offset, r.offset);
      bytes += unit;
      units.push_back({previous.type, unit});
    }
    previous = r;
    open = true;
  }
};

BoardPeer::Options Board(int kind, const std::string& standard) {
  BoardPeer::Options o;
  o.kind = kind;
  o.standard = standard;
  o.media = KELU_MEDIA_FIXTURES;
  return o;
}

// The whole fixture, played in steps no ring can overrun, comes back
// byte for byte from the units the records delimit; ffprobe counts its
// pictures; the audio frames and the stamps are the encoder's.
TEST(CaptureBoardPlayer, AnalogBoardPlaysTheFixturesIntoTheRings) {
  struct Case {
    const char* standard;
    const char* fixture;
    int frames;
    uint32_t frameStamp;  // 90 kHz ticks a frame
  };
  for (const Case& c : {Case{"NTSC", "fixture", 300, 3003}, Case{"PAL", "fixture-pal", 250, 3600}}) {
    SCOPED_TRACE(c.standard);
    BoardPeer board(Board(1, c.standard));
    ASSERT_TRUE(board.Running()) << board.Log();
    Capture capture(board, 1, std::string(c.standard) == "PAL");
    ASSERT_TRUE(capture.Ok());
    Stream video{&capture.Video()}, audio{&capture.Audio()};
    std::vector<uint32_t> videoStamps;
    int pictureRecords = 0;
    for (int played = 0; played <= c.frames; played += 25) {
      // One more frame than the fixture: its first sequence header closes
      // the last picture.
      ASSERT_TRUE(board.Play(played + 25 > c.frames + 1 ? c.frames + 1 - played : 25));
      for (const Record& r : capture.NewRecords()) {
        if (r.type == kBoardEventStamp) {
          if (r.stream == 0) videoStamps.push_back(r.word1);
          EXPECT_EQ(0u, r.word0 & 0x000FFFFF);  // bit 32 of a 32-bit clock's stamp
          continue;
        }
        if (r.stream == 0) {
          pictureRecords += r.type >= kBoardEventIPicture && r.type <= kBoardEventBPicture;
          video.Add(capture, r);
        } else {
          ASSERT_EQ(1, r.stream);
          ASSERT_EQ(kBoardEventAudioFrame, r.type);
          audio.Add(capture, r);
        }
      }
    }
    // The fixture, then its sequence and GOP headers again as it loops.
    std::string fixture = Fixture(std::string(c.fixture) + ".m2v");
    EXPECT_EQ(c.frames + 1, pictureRecords);
    ASSERT_GT(video.bytes.size(), fixture.size());
    EXPECT_TRUE(video.bytes.compare(0, fixture.size(), fixture) == 0);
    EXPECT_EQ(0, video.bytes.compare(fixture.size(), 4, "\0\0\1\xB3", 4));
    EXPECT_EQ(c.frames, FrameCount(video.bytes.substr(0, fixture.size())));
    // Stamps: one per picture, a frame apart.
    ASSERT_EQ(static_cast<size_t>(c.frames + 1), videoStamps.size());
    for (size_t i = 1; i < videoStamps.size(); i++) ASSERT_EQ(c.frameStamp, videoStamps[i] - videoStamps[i - 1]) << i;
    // Audio: 864-byte frames, the fixture's from its start.
    std::string mp2 = Fixture(std::string(c.fixture) + ".mp2");
    ASSERT_GT(audio.units.size(), 200u);
    for (const auto& [type, unit] : audio.units) ASSERT_EQ(864u, unit.size());
    EXPECT_TRUE(mp2.compare(0, audio.bytes.size(), audio.bytes) == 0);
  }
}

// Lock drops, stalls and clock jumps as the source sees them in the records.
TEST(CaptureBoardPlayer, LockDropsStallsAndClockJumps) {
  BoardPeer board(Board(1, "NTSC"));
  ASSERT_TRUE(board.Running()) << board.Log();
  Capture capture(board, 1, false);
  ASSERT_TRUE(capture.Ok());
  auto videoRecords = [&](uint32_t frames, std::vector<Record>* stamps) {
    EXPECT_TRUE(board.Play(frames));
    std::vector<Record> units;
    for (const Record& r : capture.NewRecords()) {
      if (r.stream != 0) continue;
      (r.type == kBoardEventStamp ? *stamps : units).push_back(r);
    }
    return units;
  };
  std::vector<Record> stamps;
  ASSERT_EQ(kBoardEventSequence, videoRecords(20, &stamps).at(0).type);

  // A lost signal writes nothing; back, it starts at a sequence header.
  ASSERT_TRUE(board.SetLock(0, false));
  EXPECT_TRUE(videoRecords(10, &stamps).empty());
  ASSERT_TRUE(board.SetLock(0, true));
  EXPECT_EQ(kBoardEventSequence, videoRecords(1, &stamps).at(0).type);

  // A stall holds the programme: the next picture follows the last, its
  // stamp the stalled frames later.
  videoRecords(1, &stamps);
  stamps.clear();
  std::vector<Record> before = videoRecords(1, &stamps);
  ASSERT_EQ(1u, before.size());
  ASSERT_TRUE(board.Stall(0, 4));
  EXPECT_TRUE(videoRecords(4, &stamps).empty());
  std::vector<Record> after = videoRecords(1, &stamps);
  ASSERT_EQ(1u, after.size());
  EXPECT_NE(kBoardEventSequence, after[0].type);
  ASSERT_EQ(2u, stamps.size());
  EXPECT_EQ(5u * 3003, stamps[1].word1 - stamps[0].word1);
  std::vector<Record> next = videoRecords(1, &stamps);
  ASSERT_FALSE(next.empty());
  std::string pictures = capture.Bytes(capture.Video(), before[0].offset, next[0].offset);
  EXPECT_NE(std::string::npos, Fixture("fixture.m2v").find(pictures));  // nothing skipped

  // The 32-bit 27 MHz clock wraps: the stamps come round at 2^32 / 300.
  std::string trace = board.Trace("player");
  size_t at = trace.find("clock 0x");
  ASSERT_NE(std::string::npos, at) << trace;
  uint32_t clock = static_cast<uint32_t>(std::stoul(trace.substr(at + 8), nullptr, 16));
  ASSERT_TRUE(board.JumpClock(0, static_cast<int64_t>(0xFFFFFFFFu - clock) - 900900 / 2));
  stamps.clear();
  videoRecords(2, &stamps);
  ASSERT_EQ(2u, stamps.size());
  EXPECT_EQ((0xFFFFFFFFu - 900900 / 2) / 300, stamps[0].word1);
  EXPECT_EQ((0xFFFFFFFFu - 900900 / 2 + 900900) / 300, stamps[1].word1);  // wrapped
  EXPECT_EQ("error unknown command", board.Command("clock 0 x"));
  EXPECT_EQ("error no such input", board.Command("lock 1 0"));
}

// The front end follows the signal: on the digital board the input's
// status register gives the driver's lock report and /proc its words; on
// the analog board the tuner, on the carrier of the board's plan, loses
// and regains its lock with the signal.
uint32_t gLockRecord[3];
uint32_t gTuneRecord[8];

std::string ProcText() {
  int fd = KeluDevOpen("/proc/fpga", O_RDONLY);
  if (fd < 0) return "";
  char text[4096] = {};
  ssize_t n = KeluDevRead(fd, text, sizeof text - 1);
  KeluDevClose(fd);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

TEST(CaptureBoardPlayer, TheFrontEndFollowsTheSignal) {
  {
    BoardPeer board(Board(4, "NTSC"));
    ASSERT_TRUE(board.Running()) << board.Log();
    Node video("/dev/mswitch2v"), second("/dev/mswitch4v");
    ASSERT_GE(video.fd, 0);
    ASSERT_GE(second.fd, 0);
    struct Step {
      int input;
      bool signal;
      uint32_t lock0, lock1;
      const char* proc;
    } steps[] = {{0, true, 0xFFFFFFFFu, 0xFFFFFFFFu, "Locked,Video,Audio"},
                 {0, false, 0, 0xFFFFFFFFu, "Unlocked"},
                 {1, false, 0, 0, "Unlocked"},
                 {0, true, 0xFFFFFFFFu, 0, "Locked,Video,Audio"}};
    for (const Step& step : steps) {
      ASSERT_TRUE(board.SetLock(step.input, step.signal));
      for (const Node* n : {&video, &second}) {
        gLockRecord[0] = BeWord(0x12345678u);
        ASSERT_EQ(0, (*n)(0x10000, reinterpret_cast<uintptr_t>(gLockRecord)));
        EXPECT_EQ(n == &video ? step.lock0 : step.lock1, BeWord(gLockRecord[0])) << step.input << step.signal;
      }
      std::string proc = ProcText();
      size_t at = proc.find("Standin0:");
      ASSERT_NE(std::string::npos, at) << proc;
      std::string line = proc.substr(at, proc.find('\n', at) - at);
      EXPECT_NE(std::string::npos, line.find(std::string("   ") + step.proc)) << line;
    }
  }
  BoardPeer::Options o = Board(1, "NTSC");
  // A carrier where a first tune of channel 4 (113 MHz) begins its scan,
  // 50 steps of 31.25 kHz below.
  o.carriers = "111437500";
  BoardPeer board(o);
  ASSERT_TRUE(board.Running()) << board.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  gTuneRecord[0] = BeWord(1);
  gTuneRecord[1] = BeWord(4);
  ASSERT_EQ(0, video(0x80, reinterpret_cast<uintptr_t>(gTuneRecord)));
  for (bool signal : {true, false, true}) {
    ASSERT_TRUE(board.SetLock(0, signal));
    std::string tuner = board.Command("tuner");
    EXPECT_NE(std::string::npos, tuner.find(signal ? "lock 1" : "lock 0")) << tuner;
  }
}

// Line 21 of both fields each frame; scripted caption bytes in order, then
// the null pair.
TEST(CaptureBoardPlayer, VbiLinesCarryTheScriptedCaptions) {
  BoardPeer board(Board(1, "NTSC"));
  ASSERT_TRUE(board.Running()) << board.Log();
  Capture capture(board, 1, false);
  ASSERT_TRUE(capture.Ok());
  ASSERT_TRUE(board.Captions(0, 0, {0x94, 0x20, 0xC1, 0xC2}));
  ASSERT_TRUE(board.Captions(0, 1, {0x15, 0x2F}));
  EXPECT_EQ("error bad captions", board.Command("caption 0 0 1 abc"));
  ASSERT_TRUE(board.Play(3));
  capture.NewRecords();  // the lock check brings the tails up to date
  uint32_t tail = capture.Tails(4);
  const Ring& vbi = capture.Vbi();
  std::string lines = capture.Bytes(vbi, 0, (tail | 0x80000000u) - vbi.start);
  ASSERT_EQ(6u * kBoardVbiLineBytes, lines.size());
  const uint8_t expected[6][2] = {{0x94, 0x20}, {0x15, 0x2F}, {0xC1, 0xC2}, {0x80, 0x80}, {0x80, 0x80}, {0x80, 0x80}};
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    auto* l = reinterpret_cast<const uint8_t*>(lines.data() + i * kBoardVbiLineBytes);
    EXPECT_EQ(0x8A, l[0]);
    EXPECT_EQ(0x4B, l[1]);
    for (int b : {2, 3, 47}) EXPECT_TRUE(__builtin_parity(l[b])) << b;  // odd parity
    int line = (l[2] & 0x3F) << 3 | ((l[3] >> 4) & 7);
    EXPECT_EQ(21, line);
    EXPECT_EQ(i % 2, (l[2] >> 6) & 1);  // field
    EXPECT_EQ(5, l[3] & 15);            // caption line
    EXPECT_NE((l[46] >> 6) & 1, (l[46] >> 7) & 1);
    EXPECT_EQ(0, l[47] & 0x40);
    EXPECT_EQ(expected[i][0], l[4]);
    EXPECT_EQ(expected[i][1], l[5]);
  }
}

// The satellite service's form on kind 4: picture user data with the
// picture time, field flags and captions; audio PES with its time; the
// channel change first. ffprobe still decodes every picture.
TEST(CaptureBoardPlayer, SatelliteBoardPlaysUserDataAndAudioPes) {
  BoardPeer board(Board(4, "NTSC"));
  ASSERT_TRUE(board.Running()) << board.Log();
  Capture capture(board, 4, false);
  ASSERT_TRUE(capture.Ok());
  ASSERT_TRUE(board.Captions(0, 0, {0x94, 0x20, 0xC1, 0xC2, 0x80, 0x80, 0x41, 0x42}, 4));
  ASSERT_TRUE(board.Captions(0, 1, {0x15, 0x2F}));
  Stream video{&capture.Video()}, audio{&capture.Audio()};
  std::vector<Record> all;
  for (int played = 0; played < 301; played += 43) {
    ASSERT_TRUE(board.Play(43));
    for (const Record& r : capture.NewRecords()) {
      all.push_back(r);
      if (r.stream == capture.VideoStream() && r.type < 0x80) video.Add(capture, r);
      if (r.stream == capture.AudioStream() && r.type == kBoardEventAudioPes) audio.Add(capture, r);
    }
  }
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(kBoardEventChannelChange, all[0].type);
  EXPECT_EQ(3, all[0].stream);
  for (const Record& r : all) EXPECT_NE(kBoardEventStamp, r.type);
  EXPECT_EQ(300, FrameCount(video.bytes));

  // The first picture's user data.
  const std::string* first = nullptr;
  for (const auto& [type, unit] : video.units)
    if (type == kBoardEventIPicture) {
      first = &unit;
      break;
    }
  ASSERT_NE(nullptr, first);
  size_t ud = first->find(std::string("\0\0\1\xB2", 4));
  ASSERT_NE(std::string::npos, ud);
  ASSERT_LT(ud, 225u);
  auto u = reinterpret_cast<const uint8_t*>(first->data() + ud + 4);
  std::map<int, std::vector<std::vector<uint8_t>>> found;
  for (int step = 0; step < 9 && u[0] && u[1]; step++) {
    found[u[1]].push_back(std::vector<uint8_t>(u + 2, u + 1 + u[0]));
    u += u[0] + 1;
  }
  ASSERT_EQ(1u, found[2].size());
  const std::vector<uint8_t>& t = found[2][0];
  uint64_t count = uint64_t{t[0]} << 30 | uint64_t{t[1] & 0x7Fu} << 23 | uint64_t{t[2]} << 15 |
                   uint64_t{t[3] & 0x7Fu} << 8 | t[4];
  EXPECT_EQ(0u, count);  // the clock starts at 0
  ASSERT_EQ(1u, found[7].size());
  ASSERT_EQ(4u, found[9].size());  // four pairs a picture, as scripted
  EXPECT_EQ((std::vector<uint8_t>{0x94, 0x20}), found[9][0]);
  EXPECT_EQ((std::vector<uint8_t>{0x41, 0x42}), found[9][3]);
  ASSERT_EQ(1u, found[10].size());
  EXPECT_EQ((std::vector<uint8_t>{0x15, 0x2F}), found[10][0]);
  // The field flags say what the picture's own coding extension says.
  size_t ext = first->find(std::string("\0\0\1\xB5", 4), 4);
  ASSERT_LT(ext + 7, ud);
  uint8_t b7 = static_cast<uint8_t>((*first)[ext + 7]);
  EXPECT_EQ((b7 & 0x80) ? 0 : 0x80, found[7][0][0] & 0x80);
  EXPECT_EQ((b7 & 0x02) ? 0 : 0x10, found[7][0][0] & 0x70);

  // Audio PES: the packet fills the unit; its PTS is the frame's clock.
  ASSERT_GT(audio.units.size(), 200u);
  for (size_t i = 0; i < audio.units.size(); i++) {
    const auto& unit = audio.units[i].second;
    auto* h = reinterpret_cast<const uint8_t*>(unit.data());
    ASSERT_EQ(0, memcmp(h, "\0\0\1\xC0", 4));
    ASSERT_EQ(unit.size(), (h[4] << 8 | h[5]) + 6u);
    ASSERT_EQ(0x80, h[6]);
    uint64_t pts = uint64_t{(h[9] >> 1) & 7u} << 30 | uint64_t{h[10]} << 22 | uint64_t{static_cast<uint8_t>(h[11] >> 1)} << 15 |
                   uint64_t{h[12]} << 7 | (h[13] >> 1);
    ASSERT_EQ(i * 972000 / 300, pts) << i;
  }
}

// The physical-memory device answers the input memory's window; the board
// paced by the time base plays on its own.
TEST(CaptureBoardPlayer, MemoryWindowAndPacedPlay) {
  BoardPeer::Options o = Board(1, "NTSC");
  o.manual = false;
  BoardPeer board(o);
  ASSERT_TRUE(board.Running()) << board.Log();
  {
    Node mem("/dev/mem");
    ASSERT_GE(mem.fd, 0);
    EXPECT_EQ(kCaptureBoardMemPhysical, static_cast<uint32_t>(mem(1)));
    EXPECT_EQ(kCaptureBoardMemBytes, static_cast<uint32_t>(mem(2)));
    EXPECT_EQ(-EINVAL, mem(3));
  }
  Capture capture(board, 1, false);
  ASSERT_TRUE(capture.Ok());
  EXPECT_TRUE(kelutest::Eventually([&] {
    std::string trace = board.Trace("player");
    size_t at = trace.find("pictures ");
    return at != std::string::npos && std::stoul(trace.substr(at + 9)) >= 5;
  })) << board.Trace("player");
}

}  // namespace

// The tuner through the shim on a board whose tuner locks near the carriers
// a test puts on the cable: PLL words, the rough scan and tracking to a
// carrier, the cable plan learnt from the first adjustment, the standin and
// raw tunes, and the lock check's grace and media-movement rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fpgahost_fixture.h"
#include "platform/captureboard.h"
#include "platform/devshim.h"
#include "testing/devnode.h"

namespace {

using fpgatest::Be;
using fpgatest::FpgaHost;

constexpr uint32_t kTune = 0x80, kRawTune = 0x2000, kCheckLock = 0x10000, kAdjustments = 0x80000;
constexpr uint32_t kTrace = 0x200000;
constexpr int32_t kStepHz = 31250;

using Node = kelutest::DevNode;

// A board whose tuner answers at 0xC6.
const bool gConfigured = setenv("KELU_VIDEO_CONFIG", "1", 1) == 0;

// The second build ("KELU_FPGAHOST" fpgahost2) locks directly: it keeps an
// adjustment at the first crossover of the carrier, which its tracking
// reaches from above, one step below.
int Kept() {
  const char* program = getenv("KELU_FPGAHOST");
  return program && strcmp(program, "fpgahost2") == 0 ? -1 : 0;
}

// Records live where a 32-bit word can point at them.
uint32_t gRecord[8], gLock[3];
signed char gTable[127];

// A tune record: signal type and channel, the rest 0.
uintptr_t Record(int32_t type, int32_t channel) {
  for (uint32_t& w : gRecord) w = 0;
  gRecord[0] = Be(static_cast<uint32_t>(type));
  gRecord[1] = Be(static_cast<uint32_t>(channel));
  return reinterpret_cast<uintptr_t>(gRecord);
}

// One MS_CHECK_LOCK with a fine-tuning step asked for: the lock word.
int32_t Check(const Node& video, uint32_t* status = nullptr) {
  gLock[0] = Be(0xEEEEEEEEu);
  gLock[1] = 0;
  gLock[2] = Be(0xFFFFFFFFu);
  EXPECT_EQ(0, video(kCheckLock, reinterpret_cast<uintptr_t>(gLock)));
  if (status) *status = Be(gLock[1]);
  return static_cast<int32_t>(Be(gLock[0]));
}

int Entry(const Node& video, int channel) {
  EXPECT_EQ(0, video(kAdjustments, reinterpret_cast<uintptr_t>(gTable)));
  return gTable[channel];
}

// The divider the driver computes for a frequency, offset 0.
int32_t Divider(int32_t hz) { return hz / 10000 * 1024 / 3200; }

std::string Pll(int32_t n, int band) {
  char text[64];
  snprintf(text, sizeof text, "pll %02x %02x ca %02x", (n >> 8) & 0x7F, n & 0xFF, band);
  return text;
}

std::string Carriers(const std::vector<int32_t>& hz) {
  std::string command = "tuner carriers";
  for (int32_t f : hz) command += " " + std::to_string(f);
  return command;
}

std::string Returning(int status, int channel, int adjust) {
  return "mediaswitch: returning " + std::to_string(status) + " from standin tune after tuning to ch " +
         std::to_string(channel) + " with adjust " + std::to_string(adjust) + "\n";
}

bool Has(const std::string& log, const std::string& line) { return log.find(line) != std::string::npos; }

// Polls the lock check until the channel has a kept adjustment.
bool Learn(const Node& video, int channel) {
  for (int i = 0; i < 600; ++i) {
    Check(video);
    if (Entry(video, channel) != 127) return true;
  }
  return false;
}

TEST(FpgaTuner, PllWordsFollowTheChannelPlans) {
  ASSERT_TRUE(gConfigured);
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  ASSERT_EQ(0, video(kTrace, 1));
  // A picture right where channel 2's scan begins: the tune locks, yet a
  // tune that starts the scan reports -1.
  ASSERT_EQ("ok 1", host.Board(Carriers({101000000 - 50 * kStepHz})));
  // With nothing learnt each tune starts the rough scan at its minimum:
  // -9 for channels 1, 5 and 6, else -50.
  struct Case {
    int32_t type, channel, hz, band, adjust;
  } cases[] = {
      {1, 2, 101000000, 1, -50},  {1, 7, 221000000, 2, -50},  {1, 69, 847000000, 8, -50},
      {4, 5, 123000000, 1, -9},   {3, 5, 123000000, 1, -9},   {2, 1, 117000000, 1, -9},
      {4, 6, 129000000, 1, -9},   {4, 22, 215000000, 2, -50}, {4, 125, 845000000, 8, -50},
      {0, 95, 137000000, 1, -50}, {5, 21, 510150000, 8, -50}, {5, 69, 894150000, 8, -50},
  };
  for (const Case& c : cases) {
    // The tune reports -1 in its line, and answers 0 all the same.
    EXPECT_EQ(0, video(kTune, Record(c.type, c.channel))) << c.channel;
    std::string state = host.Board("tuner");
    EXPECT_NE(std::string::npos, state.find(Pll(Divider(c.hz) + c.adjust, c.band))) << c.channel << " " << state;
  }
  // A channel outside its plan leaves the tuner as it was.
  std::string before = host.Board("tuner");
  const int32_t outside[][2] = {{1, 70}, {1, 1}, {4, 126}, {5, 20}, {4, 0}, {4, -4}};
  for (const auto& o : outside) EXPECT_EQ(0, video(kTune, Record(o[0], o[1]))) << o[1];
  EXPECT_EQ(before, host.Board("tuner"));
  host.Stop();
  std::string log = host.Log();
  EXPECT_TRUE(Has(log, "163:db1 = c, db2 = 6e, CB = ca, BS = 1")) << log;  // channel 2: 3232 - 50
  EXPECT_TRUE(Has(log, Returning(-1, 2, -50))) << log;
  EXPECT_TRUE(Has(log, Returning(-1, 5, -9))) << log;
  EXPECT_TRUE(Has(log, Returning(-1, 70, -50))) << log;
  EXPECT_TRUE(Has(log, Returning(-1, 126, -50))) << log;
  EXPECT_TRUE(Has(log, Returning(-1, 0, 0))) << log;
  EXPECT_FALSE(Has(log, "hrc")) << log;  // type 2 is tuned as standard cable
}

TEST(FpgaTuner, RoughScanFindsTheCarrierAndTheFirstKeptAdjustmentTellsThePlan) {
  const int32_t ch3 = 107000000;  // channel 3, cable and terrestrial alike
  struct Case {
    const char* what;
    int32_t type, channel;
    std::vector<int32_t> carriers;
    int adjust;
    const char* line;
    std::vector<std::pair<int, int>> entries;
  } cases[] = {
      {"standard cable", 4, 3, {ch3 + 3 * kStepHz, 123000000}, 3, "tuning:Found STD: normal channel\n",
       {{3, 3}, {5, 3}, {6, 3}, {1, 127}}},
      {"IRC cable", 4, 3, {ch3 + 2 * kStepHz, 125000000}, 2, "tuning:Found IRC: normal channel\n",
       {{3, 2}, {1, 64}, {5, 64}, {6, 64}}},
      {"nothing on channel 5", 4, 3, {ch3}, 0, "tuning:Found nothing: normal channel\n",
       {{3, 0}, {5, 127}, {1, 127}}},
      {"HRC cable", 4, 3, {ch3 - 1250000}, -40, "tuning:found HRC: normal channel\n",
       {{3, -40}, {1, 22}, {5, 22}, {6, 22}}},
      {"terrestrial", 1, 3, {ch3 - 2 * kStepHz}, -2, "tuning:Found Terrestrial\n",
       {{3, -2}, {2, -2}, {5, -2}, {6, -2}}},
      {"HRC on channel 5", 4, 5, {123750000}, 24, "tuning:found HRC: special channel\n",
       {{5, 24}, {1, 24}, {6, 24}, {2, -38}}},
  };
  const int k = Kept();
  for (const Case& c : cases) {
    FpgaHost host(1);
    ASSERT_TRUE(host.Running()) << host.Log();
    Node video("/dev/mswitch0v");
    ASSERT_GE(video.fd, 0);
    ASSERT_EQ(0, video(kTrace, 1));
    ASSERT_EQ("ok " + std::to_string(c.carriers.size()), host.Board(Carriers(c.carriers)));
    ASSERT_EQ(0, video(kTune, Record(c.type, c.channel)));
    ASSERT_TRUE(Learn(video, c.channel)) << c.what;
    EXPECT_EQ(1, Check(video)) << c.what;
    // Entries follow the kept adjustment; none stays none.
    for (const auto& e : c.entries)
      EXPECT_EQ(e.second == 127 ? 127 : e.second + k, Entry(video, e.first)) << c.what << " entry " << e.first;
    // The tuner ends on the carrier.
    std::string state = host.Board("tuner");
    EXPECT_NE(std::string::npos, state.find("lock 1")) << c.what << " " << state;
    host.Stop();
    std::string log = host.Log();
    EXPECT_TRUE(Has(log, c.line)) << c.what << "\n" << log;
    char setup[96];
    snprintf(setup, sizeof setup, "tuning:initial_channel_setup: adjust %d (%d hz), state 0\n", c.adjust + k,
             (c.adjust + k) * 32000);
    EXPECT_TRUE(Has(log, setup)) << c.what << "\n" << log;
    EXPECT_TRUE(Has(log, "tuning:lock 1\n")) << c.what;
    EXPECT_FALSE(Has(log, "Weird, no lock")) << c.what;
    // The scan's steps of 7 from its minimum show in the PLL trace.
    int32_t base = Divider(c.type == 4 && c.channel == 5 ? 123000000 : ch3);
    int32_t first = c.channel == 5 ? -9 : -50;
    for (int32_t adj = first; adj < first + 21; adj += 7) {
      int32_t n = base + adj;
      char trace[80];
      snprintf(trace, sizeof trace, "163:db1 = %x, db2 = %x, CB = ca, BS = 1\n", (n >> 8) & 0x7F, n & 0xFF);
      EXPECT_TRUE(Has(log, trace)) << c.what << " scan " << adj;
    }
  }
}

TEST(FpgaTuner, KeptAdjustmentsStartLaterTunesAndALostCarrierRestartsTheScan) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  ASSERT_EQ("ok", host.Board("timebase hold"));
  const int32_t ch3 = 107000000, ch8 = 227000000;
  ASSERT_EQ("ok 2", host.Board(Carriers({ch3 + 3 * kStepHz, 123000000})));
  ASSERT_EQ(-1, video(kRawTune, Record(4, 3)));  // nothing learnt: refused
  ASSERT_EQ(0, video(kTune, Record(4, 3)));
  ASSERT_TRUE(Learn(video, 3));
  const int kept = 3 + Kept();

  // Its own entry: tracking from there, locked at once.
  ASSERT_EQ(0, video(kTune, Record(4, 3)));
  EXPECT_NE(std::string::npos, host.Board("tuner").find(Pll(Divider(ch3) + kept, 1)));
  EXPECT_EQ(1, Check(video));
  // Another channel borrows the first entry of a channel other than 1, 5, 6.
  ASSERT_EQ(0, video(kTune, Record(4, 8)));
  EXPECT_NE(std::string::npos, host.Board("tuner").find(Pll(Divider(ch8) + kept, 2)));

  struct Raw {
    int32_t channel;
    int64_t result;
  } raws[] = {{3, 0}, {126, -1}, {0, -1}, {-4, -1}, {-1, 0}, {3, 0}};
  for (const Raw& r : raws) EXPECT_EQ(r.result, video(kRawTune, Record(4, r.channel))) << r.channel;
  // The capture source raw-tunes through the input's vsync node.
  {
    Node vsync("/dev/mswitch0vsync");
    ASSERT_GE(vsync.fd, 0);
    for (const Raw& r : raws) EXPECT_EQ(r.result, vsync(kRawTune, Record(4, r.channel))) << r.channel;
  }

  // The carrier goes: a second of grace, then no lock, then the scan again.
  ASSERT_EQ(0, video(kTune, Record(4, 3)));
  ASSERT_EQ(1, Check(video));
  ASSERT_EQ("ok 0", host.Board("tuner carriers"));
  struct Step {
    int ms;
    int32_t lock;
    int entry;
  } steps[] = {{0, 1, kept}, {1000, 1, kept}, {1, 1, kept}, {0, 0, 127}};
  for (const Step& s : steps) {
    ASSERT_EQ("ok", host.Board("timebase " + std::to_string(s.ms)));
    EXPECT_EQ(s.lock, Check(video)) << s.ms;
    EXPECT_EQ(s.entry, Entry(video, 3)) << s.ms;
  }
  host.Stop();
  std::string log = host.Log();
  EXPECT_TRUE(Has(log, "mediaswitch: raw tuning to ch 3 from state FINE_TUNE_ROUGH_TUNING,adjust -50\n")) << log;
  EXPECT_TRUE(Has(log, Returning(0, 3, kept))) << log;
  EXPECT_TRUE(Has(log, Returning(-1, 8, kept))) << log;
  EXPECT_TRUE(Has(log, "mediaswitch: good rawtune to ch 3 with adjust " + std::to_string(kept) + "\n")) << log;
  EXPECT_TRUE(Has(log, "mediaswitch: bad rawtune to ch 126\n")) << log;
  EXPECT_TRUE(Has(log, "tuning:lock 0\n")) << log;
}

TEST(FpgaTuner, BasebandKeepsLockForASecondOfFailedReads) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  ASSERT_EQ("ok", host.Board("timebase hold"));
  ASSERT_EQ("ok", host.Board("tuner baseband 1"));
  ASSERT_EQ(0, video(kTune, Record(1, -1)));
  struct Step {
    const char* what;
    int picture, ms;
    int32_t lock;
  } steps[] = {
      {"picture", 1, 0, 1},        {"lost: the grace starts", 0, 0, 1}, {"within the second", 0, 1000, 1},
      {"past the second", 0, 1, 0}, {"still lost", 0, 5000, 0},          {"picture again", 1, 0, 1},
      {"lost again", 0, 1, 1},
  };
  for (const Step& s : steps) {
    ASSERT_EQ("ok", host.Board("tuner baseband " + std::to_string(s.picture)));
    ASSERT_EQ("ok", host.Board("timebase " + std::to_string(s.ms)));
    uint32_t status = 0;
    EXPECT_EQ(s.lock, Check(video, &status)) << s.what;
    EXPECT_EQ(1u, status) << s.what;
  }
  host.Stop();
  std::string log = host.Log();
  EXPECT_TRUE(Has(log, Returning(0, -1, 0))) << log;
  EXPECT_TRUE(Has(log, "tuning:lock 0\n")) << log;
}

TEST(FpgaTuner, AFailedTuneAnswersNoLockUntilTheNextTune) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  ASSERT_EQ("ok", host.Board("tuner baseband 1"));
  struct Case {
    uint32_t command;
    int32_t channel, width;
    int status;
    int32_t lock;
  } cases[] = {
      {0x8000, -1, 600, -1, 0}, {0x8000, -1, 720, 0, 1},  {kTune, 0, 0, -1, 0},
      {kTune, -1, 0, 0, 1},     {0x400000, -2, 352, 0, 1}, {0x8000, -3, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Record(1, c.channel);
    gRecord[3] = Be(static_cast<uint32_t>(c.width));
    EXPECT_EQ(0, video(c.command, reinterpret_cast<uintptr_t>(gRecord))) << c.channel << " " << c.width;
    EXPECT_EQ(c.lock, Check(video)) << c.channel << " " << c.width;
  }
  host.Stop();
  std::string log = host.Log();
  for (const Case& c : cases) EXPECT_TRUE(Has(log, Returning(c.status, c.channel, 0))) << c.channel;
}

TEST(FpgaTuner, ThreeSecondsWithoutVideoMovementIsNoLock) {
  FpgaHost host(1);
  ASSERT_TRUE(host.Running()) << host.Log();
  Node video("/dev/mswitch0v");
  ASSERT_GE(video.fd, 0);
  const uint32_t base = static_cast<uint32_t>(video(0x10000005));
  ASSERT_EQ(0, video(0x1, base + 64));
  ASSERT_EQ(0, video(0x2, 4096));
  ASSERT_EQ(0, video(0x200, base));
  ASSERT_EQ("ok", host.Board("timebase hold"));
  ASSERT_EQ("ok", host.Board("tuner baseband 1"));
  ASSERT_EQ(0, video(kTune, Record(1, -2)));
  struct Step {
    const char* what;
    const char* board;  // null: none
    int32_t lock;
  } steps[] = {
      {"first look at the tail", nullptr, 1}, {"still: the timer starts", nullptr, 1},
      {"3 s still", "timebase 3000", 1},     {"just over 3 s", "timebase 1", 0},
      {"no movement again", nullptr, 0},     {"video moves", "dma 1 100", 1},
  };
  for (const Step& s : steps) {
    if (s.board) {
      ASSERT_EQ("ok", host.Board(s.board).substr(0, 2)) << s.what;
    }
    EXPECT_EQ(s.lock, Check(video)) << s.what;
  }
  host.Stop();
  std::string log = host.Log();
  EXPECT_TRUE(Has(log, "tuning:saw no media movement for 0,3001 ms\n")) << log;
  EXPECT_TRUE(Has(log, "tuning:saw new media movement\n")) << log;
  size_t first = log.find("saw no media movement");
  EXPECT_EQ(std::string::npos, log.find("saw no media movement", first + 1)) << "said once";
}

}  // namespace

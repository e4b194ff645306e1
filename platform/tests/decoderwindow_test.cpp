// The decoder's scaler on the manual clock: a move in 33 ms steps from the
// window shown, at once under a step, a new request from the middle of a
// move, refused rectangles, and the record of every window shown.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/avdecoder.h"
#include "platform/devshim.h"
#include "platform/kelupath.h"

namespace {

constexpr int64_t kMs = 1000000LL;
constexpr KeluDecoderWindow kFull{0, 0, 720, 480, {0, 0}, 0};
constexpr KeluDecoderWindow kCorner{442, 23, 682, 183, {0, 0}, 0};

KeluDecoderWindow Window(const KeluDecoderWindow& w, int64_t transitionMs) {
  KeluDecoderWindow out = w;
  out.transitionNs = transitionMs * kMs;
  return out;
}

std::string Rect(const KeluDecoderWindow& w) {
  std::ostringstream out;
  out << w.left << " " << w.top << " " << w.right << " " << w.bottom;
  return out.str();
}

class DecoderWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KELU_DECODER_CLOCK", "manual", 1);
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    fd = KeluDevOpen("/dev/mpeg0v", O_WRONLY);
    ASSERT_GE(fd, 0) << errno;
  }
  void TearDown() override {
    if (fd >= 0) KeluDevClose(fd);
    KeluStopDecoderSimulator(decoder);
    unsetenv("KELU_DECODER_CLOCK");
  }
  int32_t Move(const KeluDecoderWindow& w) {
    KeluDecoderWindow copy = w;
    return KeluDevIoctl(fd, kVidWindow, reinterpret_cast<uintptr_t>(&copy));
  }
  KeluDecoderWindowState State() {
    KeluDecoderWindowState s{};
    EXPECT_EQ(0, KeluDevIoctl(fd, kVidGetWindow, reinterpret_cast<uintptr_t>(&s)));
    return s;
  }
  void Advance(int64_t ms) { ASSERT_EQ(0, KeluDevIoctl(fd, kDecSimAdvance, static_cast<uintptr_t>(ms * 1000))); }
  std::vector<std::string> Shown() {
    std::ifstream in(KeluPath("/var/decoder/mpeg0v.window"));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  pid_t decoder = -1;
  int fd = -1;
};

TEST_F(DecoderWindowTest, ShrinksInStepsAndGrowsBack) {
  EXPECT_EQ(Rect(State().shown), Rect(kFull));
  // The scaling screen's move: 480 pixels of width, 40 steps, 1320 ms.
  ASSERT_EQ(0, Move(Window(kCorner, 1320)));
  // The screen asks again at once for the same window: the move goes on.
  ASSERT_EQ(0, Move(kCorner));
  KeluDecoderWindowState s = State();
  EXPECT_EQ(s.steps, 40);
  EXPECT_EQ(Rect(s.shown), Rect(kFull));
  EXPECT_EQ(s.shown.transitionNs, 1320 * kMs);
  Advance(33);
  s = State();
  // One fortieth of the way for every side.
  EXPECT_EQ(Rect(s.shown), "11 0 720 473");
  EXPECT_EQ(s.shown.transitionNs, (1320 - 33) * kMs);
  Advance(660 - 33);
  EXPECT_EQ(Rect(State().shown), "221 11 701 332");
  Advance(659);
  EXPECT_NE(Rect(State().shown), Rect(kCorner));  // a millisecond short
  Advance(1);
  s = State();
  EXPECT_EQ(Rect(s.shown), Rect(kCorner));
  EXPECT_EQ(s.shown.transitionNs, 0);
  ASSERT_EQ(0, Move(kCorner));
  EXPECT_EQ(Rect(State().shown), Rect(kCorner));

  ASSERT_EQ(0, Move(Window(kFull, 1320)));
  Advance(1320);
  EXPECT_EQ(Rect(State().shown), Rect(kFull));

  std::vector<std::string> lines = Shown();
  // The start, 40 steps in, 40 steps out.
  ASSERT_EQ(lines.size(), 81u);
  EXPECT_EQ(lines[0], "0 " + Rect(kFull));
  EXPECT_EQ(lines[1], std::to_string(33 * kMs) + " 11 0 720 473");
  EXPECT_EQ(lines[40], std::to_string(1320 * kMs) + " " + Rect(kCorner));
  EXPECT_EQ(lines[80], std::to_string(2640 * kMs) + " " + Rect(kFull));
}

TEST_F(DecoderWindowTest, ShortMovesAndInterruptedMoves) {
  // Under one step: at once; so is a different window asked at once.
  ASSERT_EQ(0, Move(Window({0, 0, 360, 240, {0, 0}, 0}, 32)));
  KeluDecoderWindowState s = State();
  EXPECT_EQ(s.steps, 0);
  EXPECT_EQ(Rect(s.shown), "0 0 360 240");

  ASSERT_EQ(0, Move(Window(kFull, 330)));
  ASSERT_EQ(0, Move(kCorner));
  EXPECT_EQ(Rect(State().shown), Rect(kCorner));
  ASSERT_EQ(0, Move({0, 0, 360, 240, {0, 0}, 0}));

  // A new request half-way starts from the window shown then.
  ASSERT_EQ(0, Move(Window(kFull, 330)));  // 10 steps
  Advance(165);                            // 5 of them
  EXPECT_EQ(Rect(State().shown), "0 0 540 360");
  ASSERT_EQ(0, Move(Window({0, 0, 360, 240, {0, 0}, 0}, 66)));
  Advance(33);
  EXPECT_EQ(Rect(State().shown), "0 0 450 300");
  Advance(33);
  EXPECT_EQ(Rect(State().shown), "0 0 360 240");
}

TEST_F(DecoderWindowTest, RefusedRectanglesLeaveTheWindow) {
  ASSERT_EQ(0, Move(kCorner));
  const KeluDecoderWindow bad[] = {
      {10, 10, 10, 100, {0, 0}, 0},   // no width
      {10, 100, 20, 50, {0, 0}, 0},   // upside down
      {-1, 0, 100, 100, {0, 0}, 0},   // left of the screen
      {0, 0, 721, 480, {0, 0}, 0},    // wider than the screen
      {0, 0, 720, 481, {0, 0}, 0},    // taller
      {0, 0, 100, 100, {0, 0}, -33 * kMs},
  };
  for (const KeluDecoderWindow& w : bad) {
    errno = 0;
    EXPECT_EQ(-1, Move(w)) << Rect(w);
    EXPECT_EQ(errno, EINVAL) << Rect(w);
  }
  EXPECT_EQ(Rect(State().shown), Rect(kCorner));
  EXPECT_EQ(Rect(State().target), Rect(kCorner));
}

}  // namespace

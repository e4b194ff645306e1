#include "platform/clock.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

constexpr int64_t kSec = 1000000000LL;
constexpr int64_t kMs = 1000000LL;

int64_t Host(clockid_t id) {
  struct timespec ts;
  clock_gettime(id, &ts);
  return ts.tv_sec * kSec + ts.tv_nsec;
}

// Box time minus host time, read between two host reads.
int64_t MeasuredOffset() {
  int64_t before = Host(CLOCK_REALTIME);
  int64_t box = KeluClockNow();
  int64_t after = Host(CLOCK_REALTIME);
  return box - (before + (after - before) / 2);
}

// An independent writer of the offset file's layout, in place as the box
// writes it: magic, sequence word, offset, slew, slew start (host order).
void WriteImage(uint32_t magic, uint32_t seq, int64_t offset, int64_t slew, int64_t start) {
  unsigned char image[32];
  memcpy(image, &magic, 4);
  memcpy(image + 4, &seq, 4);
  memcpy(image + 8, &offset, 8);
  memcpy(image + 16, &slew, 8);
  memcpy(image + 24, &start, 8);
  ASSERT_TRUE(KeluMakeDirs(kelutest::Root() + "/var/run"));
  int fd = open(KeluClockOffsetFile().c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(32, pwrite(fd, image, sizeof image, 0));
  close(fd);
}

void WriteState(int64_t offset, int64_t slew, int64_t start) {
  WriteImage(0x4b434c4b, 2, offset, slew, start);
}

// Runs `body` in a child process and returns its exit status.
template <class F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(KeluClockTest, WithoutAnOffsetTheBoxReadsHostTime) {
  EXPECT_EQ(KeluClockOffset(), 0);
  EXPECT_LT(std::llabs(MeasuredOffset()), 50 * kMs);
  EXPECT_EQ(KeluClockOffsetFile(), kelutest::Root() + "/var/run/clock-offset");
  // The first reader made the file of the fresh root, zero-filled.
  struct stat st;
  ASSERT_EQ(0, lstat(KeluClockOffsetFile().c_str(), &st));
  EXPECT_EQ(32, st.st_size);
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST(KeluClockTest, SetWallMovesTheBoxNotTheHost) {
  const int64_t hostBefore = Host(CLOCK_REALTIME);
  const int64_t target = 1136073599LL * kSec;  // 2005-12-31 23:59:59
  ASSERT_TRUE(KeluClockSetWall(target));
  const int64_t box = KeluClockNow();
  const int64_t hostAfter = Host(CLOCK_REALTIME);
  // Bounded by the host time the calls took, however long a busy machine
  // made them: the box reads the target plus what passed since the set.
  const int64_t elapsed = hostAfter - hostBefore;
  const int64_t slack = 1000000;
  EXPECT_GE(elapsed, 0);
  EXPECT_GE(box, target);
  EXPECT_LE(box, target + elapsed + slack);
  EXPECT_GT(std::llabs(hostAfter - target), 3600 * kSec) << "the host clock was not set";
  EXPECT_LE(std::llabs(KeluClockOffset() - (target - hostBefore)), elapsed + slack);

  struct stat st;
  ASSERT_EQ(lstat(KeluClockOffsetFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(KeluClockTest, OffsetStepsTable) {
  const int64_t steps[] = {3600 * kSec, -86400 * kSec * 365, 1, -1, 0, 40LL * 365 * 86400 * kSec};
  for (int64_t step : steps) {
    ASSERT_TRUE(KeluClockSetOffset(step));
    EXPECT_EQ(KeluClockOffset(), step);
    EXPECT_LT(std::llabs(MeasuredOffset() - step), 50 * kMs) << step;
  }
}

TEST(KeluClockTest, SlewMovesGraduallyAtTheAdjtimeRate) {
  ASSERT_TRUE(KeluClockSetOffset(5 * kSec));
  int64_t remaining = -1;
  ASSERT_TRUE(KeluClockSlew(kSec, &remaining));
  EXPECT_EQ(remaining, 0);
  int64_t first = KeluClockOffset();
  EXPECT_GE(first, 5 * kSec);
  EXPECT_LT(first, 5 * kSec + 5 * kMs);  // nothing like a jump
  usleep(100 * 1000);
  int64_t later = KeluClockOffset();
  EXPECT_GT(later, first);               // about 50 us after 100 ms
  EXPECT_LT(later, 5 * kSec + 10 * kMs);

  // A slew begun long ago: 1 s at 500 us/s needs 2000 s.
  const int64_t mono = Host(CLOCK_MONOTONIC);
  struct Case {
    int64_t slew, age, applied;
  } cases[] = {
      {kSec, 10 * kSec, 5 * kMs},
      {-kSec, 10 * kSec, -5 * kMs},
      {kSec, 1999 * kSec, kSec - kSec / 2000},
      {kSec, 3000 * kSec, kSec},
      {-kSec, 3000 * kSec, -kSec},
      {kSec, -10 * kSec, 0},  // start in the future: not begun
  };
  for (const Case& c : cases) {
    WriteState(7 * kSec, c.slew, mono - c.age);
    int64_t got = KeluClockOffset() - 7 * kSec;
    EXPECT_GE(got - c.applied, c.applied >= 0 ? 0 : -kMs) << c.slew << " " << c.age;
    EXPECT_LE(got - c.applied, c.applied >= 0 ? kMs : 0) << c.slew << " " << c.age;
  }
}

TEST(KeluClockTest, NewSlewReplacesTheOldAndReportsWhatWasLeft) {
  WriteState(0, 2 * kSec, Host(CLOCK_MONOTONIC) - 2000 * kSec);  // half done
  int64_t remaining = 0;
  ASSERT_TRUE(KeluClockSlew(0, &remaining));
  EXPECT_NEAR(static_cast<double>(remaining), 1.0 * kSec, 1.0 * kMs);
  // The applied second stays; nothing more moves.
  int64_t now = KeluClockOffset();
  EXPECT_NEAR(static_cast<double>(now), 1.0 * kSec, 1.0 * kMs);
  usleep(20 * 1000);
  EXPECT_EQ(KeluClockOffset(), now);
  // Setting the clock cancels a slew.
  ASSERT_TRUE(KeluClockSlew(kSec));
  ASSERT_TRUE(KeluClockSetOffset(-kSec));
  usleep(20 * 1000);
  EXPECT_EQ(KeluClockOffset(), -kSec);
}

TEST(KeluClockTest, AFileWithoutTheMagicCountsAsNoOffset) {
  struct {
    uint32_t magic;
    int64_t want;
  } cases[] = {{0, 0}, {0x4b434c4a, 0}, {0x4b4c434b, 0}, {0x4b434c4b, 42}};
  for (const auto& c : cases) {
    WriteImage(c.magic, 4, 42, 0, 0);
    EXPECT_EQ(KeluClockOffset(), c.want) << std::hex << c.magic;
  }
}

// A writer killed between its two sequence stores leaves the word odd: the
// readers take the change lock, find nobody writing and read on.
TEST(KeluClockTest, AWriterThatDiedMidChangeDoesNotStopTheClock) {
  WriteImage(0x4b434c4b, 7, 5 * kSec, 0, 0);
  EXPECT_EQ(KeluClockOffset(), 5 * kSec);
  ASSERT_TRUE(KeluClockSetOffset(6 * kSec));
  EXPECT_EQ(KeluClockOffset(), 6 * kSec);
  // Once more, with the first change after the death made by a writer.
  WriteImage(0x4b434c4b, 9, 5 * kSec, 0, 0);
  ASSERT_TRUE(KeluClockSetOffset(8 * kSec));
  EXPECT_EQ(KeluClockOffset(), 8 * kSec);
  EXPECT_EQ(InChild([] { return KeluClockOffset() == 8 * kSec ? 0 : 1; }), 0);
}

TEST(KeluClockTest, AnotherProcessSeesTheSameClock) {
  ASSERT_TRUE(KeluClockSetOffset(3600 * kSec));
  EXPECT_EQ(KeluClockOffset(), 3600 * kSec);  // cached here now
  // A child reads what this process set...
  EXPECT_EQ(InChild([] { return KeluClockOffset() == 3600 * kSec ? 0 : 1; }), 0);
  // ...and this process sees what a child sets, though it had cached the old state.
  EXPECT_EQ(InChild([] { return KeluClockSetOffset(-7200 * kSec) ? 0 : 1; }), 0);
  EXPECT_EQ(KeluClockOffset(), -7200 * kSec);
  EXPECT_LT(std::llabs(MeasuredOffset() + 7200 * kSec), 50 * kMs);
  // A slew started elsewhere goes on here.
  EXPECT_EQ(InChild([] { return KeluClockSlew(kSec) ? 0 : 1; }), 0);
  usleep(50 * 1000);
  EXPECT_GT(KeluClockOffset(), -7200 * kSec);
}

TEST(KeluClockTest, EachBoxRootHasItsOwnClock) {
  ASSERT_TRUE(KeluClockSetOffset(99 * kSec));
  const std::string other = kelutest::Root() + "/otherbox";
  ASSERT_TRUE(KeluMakeDirs(other));
  EXPECT_EQ(InChild([&] {
              setenv("KELU_ROOT", other.c_str(), 1);
              return KeluClockOffset() == 0 ? 0 : 1;
            }),
            0);
}

TEST(KeluClockTest, TimeBaseIsMonotonicNanosecondsAndIgnoresTheClock) {
  // Bracketed by the host's monotonic clock, so a slow machine cannot fail it:
  // the day's offset would put b a day away from a.
  int64_t before = Host(CLOCK_MONOTONIC);
  uint64_t a = KeluReadTimeBase();
  ASSERT_TRUE(KeluClockSetOffset(-86400 * kSec));
  uint64_t b = KeluReadTimeBase();
  int64_t after = Host(CLOCK_MONOTONIC);
  EXPECT_LE(a, b);
  EXPECT_GE(static_cast<int64_t>(a), before);
  EXPECT_LE(static_cast<int64_t>(b), after);
  EXPECT_EQ(kKeluTimeBasePsPerTick, 1000);
}

}  // namespace

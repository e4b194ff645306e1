// The heartbeat's schedule on a counted clock: stuck-reader kicks and their
// throttle, short periods, the periodic work, and the forced program-guide
// notice once a day.
#include "satellite/guide/apgheartbeat.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace {

constexpr int64_t kSec = ZelTime::kNsPerSec;
constexpr int64_t kDay = 86400;

// Answers the heartbeat's questions from preset values and records what it asks for. The heartbeat
// takes the host in its constructor and the host reads the tick back through hb, so each test sets
// hb right after construction and before the first Tick.
struct FakeHost : ApgHeartbeat::Host {
  ApgHeartbeat* hb = nullptr;
  bool hasReader = true;
  std::function<int32_t(uint32_t)> countAt = [](uint32_t) { return 0; };
  int64_t clockBase = 0;  // seconds at tick 0
  int32_t kicks = 0, pauses = 0, statusLines = 0, dumps = 0, reads = 0, countQueries = 0;
  std::vector<uint32_t> kickTicks, pgdTicks;
  int32_t settingsEnable = 0, settingsRecheck = 1800, settingsTime = 43200;

  int32_t ReaderObjectCount(int32_t* count) override {
    countQueries++;
    *count = countAt(hb->Ticks());
    return hasReader;
  }
  void KickThreads() override {
    // A burst of kicks within one tick is listed once in kickTicks, while kicks counts each call;
    // the tests compare the two.
    if (kickTicks.empty() || kickTicks.back() != hb->Ticks()) kickTicks.push_back(hb->Ticks());
    kicks++;
  }
  void PauseBetweenKicks() override { pauses++; }
  void LogReaderStatus() override { statusLines++; }
  void DumpMetrics() override { dumps++; }
  void ReadApgState() override {
    reads++;
    // The settings fields reach the heartbeat only through this call, so a changed field has no
    // effect until the heartbeat next reads its state.
    hb->SetForcedPgd(settingsEnable, settingsRecheck, settingsTime);
  }
  void SendForcedPgd() override { pgdTicks.push_back(hb->Ticks()); }
  ZelTime Now() override { return ZelTime((clockBase + 2 * static_cast<int64_t>(hb->Ticks())) * kSec); }
};

// A kick needs the same nonzero count at two checks running. With 20 s a check falls every 10
// ticks: tick 10 sees 5, tick 20 sees 5 again and kicks. An hour is 1800 ticks and has to be
// exceeded, so 1820 is too early and 1830 kicks. In the last row the checks at 900 and 1200 are
// the first two to agree.
TEST(Heartbeat, StuckReaderKicks) {
  auto constant = [](uint32_t) { return 5; };
  struct Case {
    const char* name;
    int32_t checkSecs;
    bool hasReader;
    std::function<int32_t(uint32_t)> count;
    uint32_t ticks;
    std::vector<uint32_t> kickTicks;
  } cases[] = {
      {"off", 0, true, constant, 2000, {}},
      {"negative is off", -20, true, constant, 2000, {}},
      {"stuck, then throttled an hour", 20, true, constant, 2000, {20, 1830}},
      {"count 0 is never kicked", 20, true, [](uint32_t) { return 0; }, 2000, {}},
      {"a moving reader is left alone", 20, true, [](uint32_t t) { return static_cast<int32_t>(t); }, 2000, {}},
      {"no reader", 20, false, constant, 2000, {}},
      {"a period of 1 s checks every tick", 1, true, constant, 2000, {2, 1803}},
      {"stuck after moving", 600, true, [](uint32_t t) { return t < 900 ? static_cast<int32_t>(t) : 7; }, 1300,
       {1200}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    ApgHeartbeat hb(&host, c.checkSecs);
    host.hb = &hb;
    host.hasReader = c.hasReader;
    host.countAt = c.count;
    for (uint32_t i = 0; i < c.ticks; i++) hb.Tick();
    EXPECT_EQ(host.kickTicks, c.kickTicks);
    // Each burst is three kicks, and each kick has its own pause.
    EXPECT_EQ(host.kicks, 3 * static_cast<int32_t>(c.kickTicks.size()));
    EXPECT_EQ(host.pauses, host.kicks);
    // The status line comes every 150 ticks, so 2000 ticks give 13, and it stops with the check
    // when the period is zero or negative.
    EXPECT_EQ(host.statusLines, c.checkSecs > 0 ? static_cast<int32_t>(c.ticks / 150) : 0);
    if (c.checkSecs <= 0) {
      EXPECT_EQ(host.countQueries, 0);
    }
  }
}

TEST(Heartbeat, PeriodicWork) {
  FakeHost host;
  ApgHeartbeat hb(&host, 0);
  host.hb = &hb;
  // 21600 ticks are twelve hours: one metrics dump, and 72 state reads, which is one for every 300
  // ticks or ten minutes.
  for (uint32_t i = 0; i < 21600; i++) hb.Tick();
  EXPECT_EQ(host.dumps, 1);
  EXPECT_EQ(host.reads, 72);
  EXPECT_TRUE(host.pgdTicks.empty()) << "the settings say off";
}

// Ticks are 2 s; the clock starts at midnight GMT of day 20000.
std::vector<uint32_t> ForcedPgdTicks(int32_t enable, int32_t recheck, int32_t timeGmt, uint32_t ticks) {
  FakeHost host;
  ApgHeartbeat hb(&host, 0);
  host.hb = &hb;
  // A whole number of days puts tick 0 at midnight, so the second of the day is twice the tick.
  host.clockBase = 20000 * kDay;
  host.settingsEnable = enable;
  host.settingsRecheck = recheck;
  host.settingsTime = timeGmt;
  for (uint32_t i = 0; i < ticks; i++) hb.Tick();
  return host.pgdTicks;
}

TEST(Heartbeat, ForcedProgramGuideNoticeOncePerDay) {
  const uint32_t kTicksPerDay = kDay / 2;
  // Checks every 900 ticks; noon is tick 21600, where the target is not yet
  // before now, so the first notice goes at the next check.
  EXPECT_EQ(ForcedPgdTicks(1, 1800, 43200, 3 * kTicksPerDay),
            (std::vector<uint32_t>{22500, 22500 + kTicksPerDay, 22500 + 2 * kTicksPerDay}));
  EXPECT_TRUE(ForcedPgdTicks(0, 1800, 43200, 2 * kTicksPerDay).empty());
  // A recheck under 2 s checks every tick instead of dividing by zero.
  EXPECT_EQ(ForcedPgdTicks(5, 1, 43200, 21700), (std::vector<uint32_t>{21601}));
  // 01:30 GMT is tick 2700, where the target is not yet before now.
  EXPECT_EQ(ForcedPgdTicks(1, 1800, 5400, kTicksPerDay), (std::vector<uint32_t>{3600}));
}

TEST(Heartbeat, ClockSetBackAllowsOneMoreNotice) {
  FakeHost host;
  ApgHeartbeat hb(&host, 0);
  host.hb = &hb;
  host.clockBase = 20000 * kDay;
  host.settingsEnable = 1;
  for (uint32_t i = 0; i < 23000; i++) hb.Tick();
  ASSERT_EQ(host.pgdTicks, (std::vector<uint32_t>{22500}));
  // 50 minutes back: at the next check now is before the last notice and
  // still after noon.
  host.clockBase -= 3000;
  // These ticks run to 24000 and hold one check, at 23400. The clock then reads 46800 - 3000 =
  // 43800, or 12:10, which is past noon but before the last notice at 45000, so one more goes out.
  for (uint32_t i = 0; i < 1000; i++) hb.Tick();
  EXPECT_EQ(host.pgdTicks, (std::vector<uint32_t>{22500, 23400}));
  // The clock ends at about 18:03 of the same day, so the repeated notice has to hold off the
  // checks that follow.
  for (uint32_t i = 0; i < 10000; i++) hb.Tick();
  EXPECT_EQ(host.pgdTicks.size(), 2u);
}

TEST(Heartbeat, ArithmeticOfPeriodsAndTimesOfDay) {
  struct {
    int32_t secs;
    uint32_t ticks;
  } periods[] = {{-4, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {1800, 900}, {21, 10}};
  // The period is halved to ticks, rounding down, and never falls below 1: 21 s gives 10, and 3 s
  // gives 1.
  for (auto& p : periods) EXPECT_EQ(ApgHeartbeat::CheckTicks(p.secs), p.ticks) << p.secs;
  ZelTime now((20000 * kDay + 50000) * kSec);
  EXPECT_EQ(ApgHeartbeat::TodayAt(now, 43200).Value(), (20000 * kDay + 43200) * kSec);
  EXPECT_EQ(ApgHeartbeat::TodayAt(now, 43259).Value(), (20000 * kDay + 43200) * kSec) << "seconds are dropped";
  EXPECT_EQ(ApgHeartbeat::TodayAt(now, 0).Value(), 20000 * kDay * kSec);
}

// A child that waits for a signal, in our group or in one of its own.
pid_t Sleeper(bool ownGroup) {
  // The pipe makes the parent wait until the child has settled its process group. Without it, a
  // kick could come while the stranger still belonged to our group.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    char c = 1;
    (void)!write(ready[1], &c, 1);
    // The child must never return into the test program; only a signal ends it.
    for (;;) pause();
  }
  char c;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

TEST(Heartbeat, KicksReachOnlyTheManagersOwnThreads) {
  // To kill(), 0 and negative numbers mean whole groups or every reachable process, and 1 is the
  // init process, so none of them may pass as a thread to kick.
  for (int32_t pid : {0, 1, -1, -getpgrp()}) EXPECT_EQ(ApgHeartbeat::KickOwnThread(pid), -1) << pid;

  pid_t ours = Sleeper(false);
  ASSERT_GT(ours, 0);
  // The child leaves SIGUSR2 at its default action, which ends it, so the wait status below proves
  // that the signal arrived.
  EXPECT_EQ(ApgHeartbeat::KickOwnThread(ours), 0);
  int status = 0;
  ASSERT_EQ(waitpid(ours, &status, 0), ours);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR2);

  pid_t stranger = Sleeper(true);
  ASSERT_GT(stranger, 0);
  EXPECT_EQ(ApgHeartbeat::KickOwnThread(stranger), -1);
  // A kick that got through would have ended the child with SIGUSR2, so finding SIGKILL in the
  // status shows that it was refused.
  kill(stranger, SIGKILL);
  ASSERT_EQ(waitpid(stranger, &status, 0), stranger);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kick never reached it";
}

}  // namespace

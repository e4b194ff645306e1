// The heartbeat's schedule. Tick numbers are heartbeats (2 s each); periods
// given in seconds are checked every half period in ticks.
#include "satellite/guide/apgheartbeat.h"

#include <signal.h>
#include <unistd.h>

#include "runtime/zellog.h"

ApgHeartbeat::ApgHeartbeat(Host* host, int32_t lockupCheckSecs)
    : pHostM(host), sLockupCheckM(lockupCheckSecs < 0 ? 0 : lockupCheckSecs) {}

uint32_t ApgHeartbeat::CheckTicks(int32_t seconds) {
  // "1" (or a recheck under 2 s) halves to nothing; checking every tick is
  // the nearest meaning.
  int32_t half = seconds / 2;
  return half < 1 ? 1u : static_cast<uint32_t>(half);
}

int32_t ApgHeartbeat::KickOwnThread(int32_t pid) {
  // The thread processes share the manager's group; a stale id that now
  // names another program, or 0 and -1 (a whole group, everything), is left alone.
  if (pid <= 1) return -1;
  pid_t group = getpgid(pid);
  if (group < 0 || group != getpgrp()) return -1;
  return kill(pid, SIGUSR2) == 0 ? 0 : -1;
}

ZelTime ApgHeartbeat::TodayAt(const ZelTime& now, int32_t gmtSeconds) {
  int64_t secs = now.Value() / ZelTime::kNsPerSec;
  int64_t day = secs / 86400;
  if (secs < 0 && secs % 86400 != 0) day--;
  int64_t at = day * 86400 + static_cast<int64_t>(gmtSeconds / 3600) * 3600 + (gmtSeconds / 60) % 60 * 60;
  return ZelTime(at * ZelTime::kNsPerSec);
}

void ApgHeartbeat::SetForcedPgd(int32_t enable, int32_t recheckSeconds, int32_t timeGmt) {
  fForcedPgdEnableM = enable != 0;
  sForcedPgdRecheckM = recheckSeconds;
  sForcedPgdTimeGmtM = timeGmt;
}

uint32_t ApgHeartbeat::Tick() {
  uint32_t t = ++nHeartbeatTicksM;
  if (sLockupCheckM > 0) {
    CheckLockup(t);
    if (t % kStatusTicks == 0) pHostM->LogReaderStatus();
  }
  if (t % kMetricsTicks == 0) pHostM->DumpMetrics();
  if (t % kSettingsTicks == 0) pHostM->ReadApgState();
  if (fForcedPgdEnableM && t % CheckTicks(sForcedPgdRecheckM) == 0) CheckForcedPgd();
  return t;
}

void ApgHeartbeat::CheckLockup(uint32_t t) {
  int32_t count = 0;
  if (t % CheckTicks(sLockupCheckM) != 0 || !pHostM->ReaderObjectCount(&count)) return;
  int32_t tick = static_cast<int32_t>(t);
  if (count > 0 && count == nLastReaderCountM &&
      (nLockupKickTickM < 0 || tick - nLockupKickTickM > kKickThrottleTicks)) {
    for (int32_t i = 0; i < kKickRounds; i++) {
      ZelLog(0, prierr, "ApgManager::Heartbeat", "Reader is locked? (%d==%d) SIGUSR2'ing (%d)!", nLastReaderCountM,
             count, i);
      pHostM->KickThreads();
      pHostM->PauseBetweenKicks();
    }
    nLockupKickTickM = tick;
  }
  nLastReaderCountM = count;
}

void ApgHeartbeat::CheckForcedPgd() {
  ZelLog(0, priinfo, "ApgManager", "Check for forcing PGD Changed Event");
  ZelTime now = pHostM->Now();
  ZelTime target = TodayAt(now, sForcedPgdTimeGmtM);
  if (now < tLastForcedPgdM) tLastForcedPgdM = ZelTime();  // the clock went back
  if (target < now && tLastForcedPgdM < target) {
    tLastForcedPgdM = now;
    pHostM->SendForcedPgd();
    ZelLog(0, priinfo, "ApgManager", "Sent Forced PGD Changed Event");
  }
}

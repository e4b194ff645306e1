#pragma once
// The guide manager's two-second heartbeat: the stuck-reader check and its
// kicks, the periodic status, metrics and settings work, and the once-a-day
// forced program-guide notice. The manager supplies the actions through Host
// so the schedule runs the same under a test's clock.
#include <cstdint>

#include "runtime/zeltime.h"

class ApgHeartbeat {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    // 1 and the reader's object count when a reader exists, else 0.
    virtual int32_t ReaderObjectCount(int32_t* count) = 0;
    // Wakes the manager's own threads from a runtime wait (SIGUSR2).
    virtual void KickThreads() = 0;
    // The pause between two kicks (6 s on the box).
    virtual void PauseBetweenKicks() = 0;
    virtual void LogReaderStatus() = 0;
    // Metrics and the main pool's consistency check.
    virtual void DumpMetrics() = 0;
    // Reads "/State/Apg" into the heartbeat's settings (SetForcedPgd).
    virtual void ReadApgState() = 0;
    // Sends the forced EVT_DATA_CHANGED / DATA_PROGRAM_GUIDE notice.
    virtual void SendForcedPgd() = 0;
    virtual ZelTime Now() = 0;
  };

  static constexpr int32_t kKickRounds = 3;
  static constexpr int32_t kKickThrottleTicks = 1800;
  static constexpr uint32_t kStatusTicks = 150;
  static constexpr uint32_t kMetricsTicks = 21600;
  static constexpr uint32_t kSettingsTicks = 300;

  // lockupCheckSecs from "APG_CHECK_LOCKUP"; negative becomes 0 (off).
  ApgHeartbeat(Host* host, int32_t lockupCheckSecs);

  // One heartbeat; answers the new tick count.
  uint32_t Tick();
  // The /State/Apg copies (enable non-zero becomes 1).
  void SetForcedPgd(int32_t enable, int32_t recheckSeconds, int32_t timeGmt);

  // Ticks between two checks of a period given in seconds: half of it, and
  // never less than one tick so a short period cannot divide by zero.
  static uint32_t CheckTicks(int32_t seconds);
  // SIGUSR2 to one of the manager's own threads: pid above 1 and in the
  // caller's process group, else nothing is sent. 0 when sent, else -1.
  static int32_t KickOwnThread(int32_t pid);
  // The time of day gmtSeconds on the UTC day of now.
  static ZelTime TodayAt(const ZelTime& now, int32_t gmtSeconds);

  uint32_t Ticks() const { return nHeartbeatTicksM; }
  int32_t LockupCheckSecs() const { return sLockupCheckM; }
  int32_t LockupKickTick() const { return nLockupKickTickM; }
  ZelTime LastForcedPgd() const { return tLastForcedPgdM; }

 private:
  void CheckLockup(uint32_t tick);
  void CheckForcedPgd();

  Host* pHostM;
  int32_t sLockupCheckM;
  int32_t nLastReaderCountM = 0;
  int32_t nLockupKickTickM = -1;
  uint32_t nHeartbeatTicksM = 0;
  ZelTime tLastForcedPgdM;
  int32_t fForcedPgdEnableM = 0;
  int32_t sForcedPgdRecheckM = 1800;
  int32_t sForcedPgdTimeGmtM = 0;
};

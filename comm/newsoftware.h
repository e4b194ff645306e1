#pragma once
// New software the service sent: when the software system it wants is in
// the database but not active, the box reboots into it at 02:00 local time,
// once no recording needs the box.
#include <cstdint>

#include "runtime/zelstatus.h"

class ZelMempool;

class NewSoftware {
 public:
  // A recording whose padded start is this close counts as running.
  static constexpr int32_t kLookaheadSeconds = 300;
  static constexpr int32_t kIdleTries = 4;

  // Returns only when nothing is to be installed.
  static void CheckAndInstall(ZelMempool* pool);
  // True when "/SwSystem/<name>" is there and not active.
  static bool Check(ZelMempool* pool, const char* name);
  // Reports "Pending Restart", waits for 02:00 and idleness, reboots.
  [[noreturn]] static void Install(ZelMempool* pool);
  // Four idle checks; then, so that no recording is cut, each recording
  // still running is waited for to its padded end.
  static void WaitForIdle(ZelMempool* pool);
  // *seconds = 0 when idle, else to the running recording's padded end + 10.
  // errNmNameNotFound counts as success.
  static ZelStatus GetRecordingWait(ZelMempool* pool, int32_t* seconds);
  static void WaitUntilTwoAm();
  // Seconds from localSeconds (since local midnight) to the next 02:00:00.
  static int32_t SecondsUntilTwoAm(int32_t localSeconds);
  [[noreturn]] static void Reboot();

  // Where every wait of the installation sleeps; tests step a clock.
  using Sleeper = void (*)(int32_t seconds);
  static void SetSleeper(Sleeper sleeper);
  // What the reboot runs (null: the box's own); it must not return.
  using Rebooter = void (*)();
  static void SetRebooter(Rebooter rebooter);

 private:
  static ZelStatus RecordingWait(ZelMempool* pool, int32_t lookahead, int32_t* seconds);
};

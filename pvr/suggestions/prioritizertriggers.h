#pragma once
// The prioritizer's timers: when to flush, clean up, write the thumbs log,
// step the night walk, check the lineup and commit learned thumbs. Each
// check answers the events to post to the prioritizer itself. Times are
// signed 64-bit nanoseconds; "local" is the wall clock shifted into the
// box's time zone.
#include <cstdint>
#include <functional>
#include <vector>

#include "events/evtevent.h"

class PrioritizerTriggers {
 public:
  static constexpr int64_t kSecond = 1000000000;

  // The record at thread start.
  void Start(int64_t now);
  // A clock set backwards delays no timer by more than two periods.
  void KeepInBounds(int64_t now, int64_t local);

  struct Inputs {
    int64_t now = 0;
    int64_t local = 0;
    bool fSetupComplete = true;
    bool fSuspended = false;
    bool fHaveFullSearch = false;
    // The channel list's generation; false when it cannot be read.
    std::function<bool(int32_t* generation)> lineupGeneration;
  };
  struct Result {
    std::vector<EvtEvent> posts;
    bool fRestartFullSearchClock = false;
  };
  // KeepInBounds, then every due timer, in the fixed order.
  Result Check(const Inputs& in);

  // A thumbs change arrived: commit 5 s after the last one.
  void ArmCommit(int64_t now);

  int64_t tCommitM = 0;
  bool fCommitArmedM = false;
  int64_t tTriggerFlushM = 0;
  int64_t tTriggerBatchM = 0;
  int64_t tTriggerCleanupM = 0;
  int64_t tTriggerLogM = 0;
  int64_t tTriggerChanLineupChangeM = 0;
  int32_t nLastRestartDayM = 0;
  int32_t nLineupVersionM = 0;
};

// Event (29, sub) with a 16-bit count in bytes 4-5 and a pause in
// microseconds in word 2, as the batch and quick runs take them.
EvtEvent MakeRunEvent(uint16_t subCode, uint16_t count, int32_t pauseMicros);

// The time seam of the input devices.
#include "input/inputclock.h"

#include <time.h>

#include "platform/clock.h"

namespace {

// Answers time and sleep calls through replaceable functions, falling back to the system's time
// base and nanosleep while the pointers are null.
InputClockFn clockG = nullptr;
InputSleepFn sleepG = nullptr;

}  // namespace

int64_t InputNowMs() {
  if (clockG) return clockG();
  return static_cast<int64_t>(KeluReadTimeBase() / 1000000u);
}

void InputSleepUs(int64_t us) {
  if (sleepG) {
    sleepG(us);
    return;
  }
  if (us <= 0) return;
  timespec t = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
  // An interrupted nanosleep writes the remaining time back into t, so the loop still completes
  // the whole delay.
  while (nanosleep(&t, &t) != 0) {
  }
}

// Multiplying before dividing keeps the precision: 3 ticks give 50000 microseconds.
void InputSleepTicks(int32_t n) { InputSleepUs(static_cast<int64_t>(n) * 1000000 / 60); }

void InputSetClockForTesting(InputClockFn clock) { clockG = clock; }
void InputSetSleepForTesting(InputSleepFn sleep) { sleepG = sleep; }

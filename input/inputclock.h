#pragma once
// The input devices' sense of time: the time base in milliseconds for the
// repeat timer and the key-rate gate, and their short sleeps (micro ticks,
// the marker's second). Tests put their own clock and sleep here, so that
// nothing they check depends on how fast the machine is.
#include <cstdint>

// Milliseconds of the processor time base (CLOCK_MONOTONIC).
int64_t InputNowMs();
// Sleeps `us` microseconds (through the test's sleep when one is set).
void InputSleepUs(int64_t us);
// One tick of the micro's 1/60 s clock, `n` times.
void InputSleepTicks(int32_t n);

using InputClockFn = int64_t (*)();
using InputSleepFn = void (*)(int64_t us);
// Null restores the time base / the real sleep.
void InputSetClockForTesting(InputClockFn clock);
void InputSetSleepForTesting(InputSleepFn sleep);

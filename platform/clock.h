#pragma once
// The box's time base and its wall clock on this host.
//
// Time base: CLOCK_MONOTONIC read in nanoseconds, so one tick is exactly
// 1000 picoseconds and calibration needs no measuring.
//
// Wall clock: the host's clock is never set. The box reads host
// CLOCK_REALTIME plus an offset that every process of the box shares through
// the file KeluPath("/var/run/clock-offset"), mapped as shared memory (host
// byte order; it never leaves this host):
//
//     offset 0: magic "KCLK" (0x4b434c4b)   4: sequence word
//            8: offset ns                  16: slew ns
//           24: slew start, host CLOCK_MONOTONIC ns
//
// A missing file, or one without the magic, means offset 0 and no slew; the
// first reader creates it zero-filled. Setting the clock stores offset =
// wanted - host now; a slew (as adjtime) folds whatever is already applied
// into the offset and then moves the clock by the new amount at 500
// microseconds per second, as the host kernel's adjtime does. A change takes
// an flock on "clock-offset.lock" beside the file and is written in place
// with the sequence word odd meanwhile, so a reader in any process sees
// either the old or the new state at its next read, with no system call.
// The file is never replaced or shortened. Tests step the offset with
// KeluClockSetOffset.
//
// Values are plain nanoseconds since 1970-01-01 00:00:00 UTC, the same count
// a ZelTime holds, so the runtime's time type converts without loss.
#include <cstdint>
#include <string>

// Picoseconds per time-base tick.
constexpr int64_t kKeluTimeBasePsPerTick = 1000;
// Size of the offset file.
constexpr int64_t kKeluClockFileBytes = 32;
// Slew rate: nanoseconds of correction per second of elapsed time.
constexpr int64_t kKeluClockSlewNsPerSec = 500000;

// The time base: CLOCK_MONOTONIC in nanoseconds.
uint64_t KeluReadTimeBase();

// The box's wall clock in nanoseconds since 1970 UTC.
int64_t KeluClockNow();
// Sets the box's wall clock to `ns` (cancels a running slew). False when the
// offset file cannot be written; the clock is then unchanged.
bool KeluClockSetWall(int64_t ns);
// Starts moving the wall clock by `deltaNs` gradually, replacing any slew in
// progress. `remainingNs`, when given, receives what the previous slew had
// still to do (as adjtime's old delta). False when the file cannot be written.
bool KeluClockSlew(int64_t deltaNs, int64_t* remainingNs = nullptr);

// For tests and tools: the current total offset from host time (including
// the part of a slew applied so far), and stepping it directly.
int64_t KeluClockOffset();
bool KeluClockSetOffset(int64_t offsetNs);
// The host path of the offset file.
std::string KeluClockOffsetFile();

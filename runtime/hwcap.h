#pragma once
// What kind of unit this is: board kind, tuner counts, television standard.
// Probed once per process by the first construction; later objects (and
// forked threads) read the same process-wide values without locks.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class ZelHwCap : public ZelCore {
 public:
  // Probes on the first construction in the process. Make with
  // operator new(size, pool).
  ZelHwCap();
  ~ZelHwCap() override;

  // 1..5 as the capture driver reports them, 6 for its 255, -1 unknown.
  int32_t GetHardwareType() const;
  int32_t GetDigitalTunerCount() const;
  int32_t GetAnalogTunerCount() const;
  // 0 "NTSC", 1 "PAL", 2 "SECAM".
  int32_t GetTvStandard() const;
  // 1 for board kinds 2 to 4 (built-in satellite receiver).
  int32_t IsSatelliteBoard() const;
  // 1 for board kinds 2 to 4 unless "DONT_USE_APG" is set.
  int32_t UsesApg() const;
  // One video frame in nanoseconds.
  void GetFramePeriod(ZelTime* out) const;

  // For tests: forget the probe so the next construction probes again.
  static void ResetProbeForTesting();
};

/*
 * Asks the capture device and the environment once what the unit is, and answers later questions
 * from the saved result. The constructor runs Probe only while gHwCap.probed is 0; Probe fills the
 * process-wide gHwCap, and the getters read it. Objects hold no results of their own, so after
 * ResetProbeForTesting existing objects read the defaults until another construction probes again.
 */
#include "runtime/hwcap.h"

#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "platform/devshim.h"
#include "platform/mswitch.h"

namespace {

// Process-wide: written by the first construction, then only read.
struct HwCapValues {
  int32_t probed = 0;
  int32_t boardKind = -1;
  int32_t digitalTuners = 0;
  int32_t analogTuners = 0;
  int32_t tvStandard = 0;
};
HwCapValues gHwCap;

void Probe() {
  gHwCap.boardKind = -1;
  gHwCap.digitalTuners = 0;
  gHwCap.analogTuners = 0;
  int fd = KeluDevOpen("/dev/mswitch0", O_RDONLY);
  // Without the device every request fails and reads as -1.
  int32_t kind = fd >= 0 ? KeluDevIoctl(fd, kMswitchGetBoardKind, 0) : -1;
  // When the device cannot be opened both tuner counts are -1 rather than 0, so a caller must
  // allow for a negative count.
  gHwCap.digitalTuners = fd >= 0 ? KeluDevIoctl(fd, kMswitchGetDigitalTuners, 0) : -1;
  gHwCap.analogTuners = fd >= 0 ? KeluDevIoctl(fd, kMswitchGetAnalogTuners, 0) : -1;
  if (fd >= 0) KeluDevClose(fd);
  if (kind >= 1 && kind <= 5)
    gHwCap.boardKind = kind;
  else if (kind == 255)
    gHwCap.boardKind = 6;
  else
    gHwCap.boardKind = -1;

  static const char* const kStandards[] = {"NTSC", "PAL", "SECAM"};
  // An unset TV_STD, or one that matches no name exactly, such as "pal", leaves 0 for NTSC.
  gHwCap.tvStandard = 0;
  if (const char* std = getenv("TV_STD")) {
    for (int32_t i = 0; i < 3; ++i) {
      if (strcmp(std, kStandards[i]) == 0) {
        gHwCap.tvStandard = i;
        break;
      }
    }
  }
  gHwCap.probed = 1;
}

}  // namespace

ZelHwCap::ZelHwCap() : ZelCore(kOwnerZel) {
  if (!gHwCap.probed) Probe();
}

ZelHwCap::~ZelHwCap() = default;

int32_t ZelHwCap::GetHardwareType() const { return gHwCap.boardKind; }
int32_t ZelHwCap::GetDigitalTunerCount() const { return gHwCap.digitalTuners; }
int32_t ZelHwCap::GetAnalogTunerCount() const { return gHwCap.analogTuners; }
int32_t ZelHwCap::GetTvStandard() const { return gHwCap.tvStandard; }

int32_t ZelHwCap::IsSatelliteBoard() const {
  return gHwCap.boardKind >= 2 && gHwCap.boardKind <= 4 ? 1 : 0;
}

int32_t ZelHwCap::UsesApg() const {
  return IsSatelliteBoard() && getenv("DONT_USE_APG") == nullptr ? 1 : 0;
}

// Integer division drops the fraction: NTSC gives 33366700 ns, the other two 40000000 ns.
void ZelHwCap::GetFramePeriod(ZelTime* out) const {
  // 29.97 frames a second for NTSC, 25 for PAL and SECAM.
  *out = ZelTime(gHwCap.tvStandard == 0 ? 100000000000LL / 2997 : 100000000000LL / 2500);
}

void ZelHwCap::ResetProbeForTesting() { gHwCap = HwCapValues(); }

#pragma once
// A whole guide as a stream: a boot and a time object, then per channel its
// channel object, 20 program objects and one schedule object a day of 24
// hourly events (the channel's programs in turn). Object ids by kind:
// channels from 0x10000, programs from 0x1000000, schedules from 0x4000000.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/guideenc/guideenc.h"

namespace guideenc {

constexpr uint32_t kProgramsPerChannel = 20;

// *objects: how many objects the stream holds.
Bytes GenerateGuide(uint32_t channels, uint32_t days, uint32_t gpsStart, uint8_t gpsUtcOffset, size_t* objects);

// An acquisition from the receiver: what each transponder of network 0
// carries, for the guide manager from marker to steady state.
// - The marker transponder: a marker object (SCID 0x810) naming the boot
//   transponder.
// - The boot transponder (SCID 0x800, boot level): the boot object with
//   networks 0 and 0xA002 (tuning mode 2, both on the data transponder,
//   boot cycle 1 s) and an update list naming it. No time object: a file
//   played over and over would set the clock back each round.
// - The data transponder: per network an update list (its value the boot
//   version) on the fast-load SCID 0x101/0x102, network 0's with its
//   channels; network 0's channels there too; on the steady SCIDs
//   0x201/0x202 the same lists, and network 0's channels, programs and
//   schedules as GenerateGuide makes them (network 0xA002 carries none).
struct TransponderFile {
  uint32_t transponder;
  const char* name;  // "marker", "boot", "data"
  Bytes stream;
};
constexpr uint32_t kBootTransponder = 4;
constexpr uint32_t kDataTransponder = 6;
// The guide starts at gpsStart; the boot object's time is gpsNow.
std::vector<TransponderFile> GenerateAcquisition(uint32_t markerTransponder, uint32_t channels, uint32_t days,
                                                 uint32_t gpsStart, uint32_t gpsNow, uint8_t gpsUtcOffset);

}  // namespace guideenc

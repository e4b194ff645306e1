#pragma once
// A whole guide as a stream: a boot and a time object, then per channel its
// channel object, 20 program objects and one schedule object a day of 24
// hourly events (the channel's programs in turn). Object ids by kind:
// channels from 0x10000, programs from 0x1000000, schedules from 0x4000000.
#include <cstddef>
#include <cstdint>

#include "testing/guideenc/guideenc.h"

namespace guideenc {

constexpr uint32_t kProgramsPerChannel = 20;

// *objects: how many objects the stream holds.
Bytes GenerateGuide(uint32_t channels, uint32_t days, uint32_t gpsStart, uint8_t gpsUtcOffset, size_t* objects);

}  // namespace guideenc

// The guide-frame source over its mapped area.
#include "satellite/card/apgdriver.h"

#include <sys/mman.h>

#include <cstring>

#include "platform/devshim.h"
#include "platform/satdevice.h"

TApgDriver::TApgDriver() : TOslinkDriver("/dev/apg", "/dev/apg2"), pAreaM(nullptr) {}

TApgDriver::~TApgDriver() {
  if (pAreaM) munmap(const_cast<uint8_t*>(pAreaM), kKeluSatFrameAreaBytes);
  Close();
}

int32_t TApgDriver::GetAPGFrame(const uint8_t** frame, uint32_t* length, const timeval* timeout) {
  if (!frame || !length) return kOslinkBadArgument;
  *frame = nullptr;
  *length = 0;
  if (!pAreaM) pAreaM = static_cast<const uint8_t*>(KeluDevMmap(Descriptor(), kKeluSatFrameAreaBytes, 0));
  if (!pAreaM) return IsOpen() ? -1 : kOslinkNoDevice;
  KeluSatTakeArg arg = {0, 0, 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  int32_t result = Request(kSatIoTakeFrame, reinterpret_cast<uintptr_t>(&arg));
  if (result != 0) return result;
  // The driver's offset and length must stay inside the area.
  if (arg.offset > kKeluSatFrameAreaBytes || arg.length > kKeluSatFrameAreaBytes - arg.offset) return -1;
  *frame = pAreaM + arg.offset;
  *length = arg.length;
  return 0;
}

int32_t TApgDriver::ReleaseFrame(const uint8_t* frame, uint32_t length) {
  if (!frame || length == 0 || !pAreaM || frame < pAreaM || frame >= pAreaM + kKeluSatFrameAreaBytes)
    return kOslinkBadArgument;
  KeluSatReleaseArg arg = {static_cast<uint32_t>(frame - pAreaM), length};
  return Request(kSatIoReleaseFrame, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TApgDriver::GetStats(uint32_t counters[2]) {
  if (!IsOpen()) return kOslinkNoDevice;
  counters[0] = 0;
  counters[1] = 0;
  return Request(kSatIoFrameStats, reinterpret_cast<uintptr_t>(counters));
}

int32_t TApgDriver::Control(uint32_t seconds) {
  if (!IsOpen()) return kOslinkNoDevice;
  return Request(kSatIoReportInterval, seconds);
}

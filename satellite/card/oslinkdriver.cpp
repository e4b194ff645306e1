// The message link wrapper that the other receiver devices build on.
#include "satellite/card/oslinkdriver.h"

#include "platform/devshim.h"
#include "platform/satdevice.h"

TOslinkDriver::TOslinkDriver() : TOslinkDriver("/dev/oslink", "/dev/oslink2") {}

TOslinkDriver::TOslinkDriver(const char* path0, const char* path1) : pathM{path0, path1}, indexM(0), fdM(-1) {}

TOslinkDriver::~TOslinkDriver() { Close(); }

int32_t TOslinkDriver::OpenIndex(int32_t index) {
  if (index != 0 && index != 1) return kOslinkBadArgument;
  Close();
  int fd = KeluDevOpen(pathM[index], 0);
  if (fd < 0) return kOslinkNoDevice;
  fdM = fd;
  indexM = index;
  return 0;
}

int32_t TOslinkDriver::Open(int32_t mode) {
  int32_t result = OpenIndex(0);
  if (result != 0) return result;
  Control(0);
  if (mode == 1) {
    Close();
    result = OpenIndex(1);
  }
  return result;
}

int32_t TOslinkDriver::Close() {
  if (fdM < 0) return 0;
  int32_t result = KeluDevClose(fdM);
  fdM = -1;
  return result;
}

void TOslinkDriver::Timeout(const timeval* timeout, uint32_t* seconds, uint32_t* microseconds) {
  *seconds = timeout ? static_cast<uint32_t>(timeout->tv_sec) : 0;
  *microseconds = timeout ? static_cast<uint32_t>(timeout->tv_usec) : 0;
}

int32_t TOslinkDriver::Request(uint32_t request, uintptr_t argument) {
  return KeluDevIoctl(fdM, request, argument) == 0 ? 0 : -1;
}

int32_t TOslinkDriver::Write(const uint8_t* message, const timeval* timeout) {
  KeluSatMessageArg arg = {const_cast<uint8_t*>(message), 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  return Request(kSatIoWrite, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TOslinkDriver::WriteValue(uint32_t value, const timeval* timeout) {
  KeluSatValueArg arg = {value, 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  return Request(kSatIoWriteValue, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TOslinkDriver::Transact(const uint8_t* request, uint8_t* response, const timeval* timeout) {
  KeluSatTransactArg arg = {request, response, 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  return Request(kSatIoTransact, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TOslinkDriver::Control(uint32_t value) {
  if (!IsOpen()) return kOslinkNoDevice;
  return Request(kSatIoControl, value);
}

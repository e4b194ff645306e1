// The download stream over its mapped area.
#include "satellite/card/ddldriver.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "platform/devshim.h"
#include "platform/satdevice.h"

TDDLDriver::TDDLDriver() : TOslinkDriver("/dev/ddl", "/dev/ddl"), pAreaM(nullptr) {}

TDDLDriver::~TDDLDriver() {
  if (pAreaM) munmap(const_cast<uint8_t*>(pAreaM), kKeluSatBlockAreaBytes);
  Close();
}

int32_t TDDLDriver::ReadBlock(const uint8_t** block, uint32_t* length, const timeval* timeout) {
  if (!block || !length) return kOslinkBadArgument;
  *block = nullptr;
  *length = 0;
  if (!pAreaM) pAreaM = static_cast<const uint8_t*>(KeluDevMmap(Descriptor(), kKeluSatBlockAreaBytes, 0));
  if (!pAreaM) return IsOpen() ? -1 : kOslinkNoDevice;
  KeluSatTakeArg arg = {0, 0, 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  int32_t result = Request(kSatIoTakeBlock, reinterpret_cast<uintptr_t>(&arg));
  if (result != 0) return result;
  if (arg.offset > kKeluSatBlockAreaBytes || arg.length > kKeluSatBlockAreaBytes - arg.offset) return -1;
  *block = pAreaM + arg.offset;
  *length = arg.length;
  return 0;
}

int32_t TDDLDriver::Read(uint8_t* dest, uint32_t* bytes, const timeval* timeout) {
  if (!dest || !bytes) return kOslinkBadArgument;
  uint32_t capacity = *bytes;
  *bytes = 0;
  const uint8_t* block = nullptr;
  uint32_t length = 0;
  int32_t result = ReadBlock(&block, &length, timeout);
  if (result != 0) return result;
  // A block shorter than its own header carries nothing usable.
  if (length < kKeluSatBlockHeaderBytes || length - kKeluSatBlockHeaderBytes > capacity) {
    result = kOslinkBadArgument;
  } else {
    *bytes = length - kKeluSatBlockHeaderBytes;
    memcpy(dest, block + kKeluSatBlockHeaderBytes, *bytes);
  }
  ReleaseBlock(block, length);
  return result;
}

int32_t TDDLDriver::ReleaseBlock(const uint8_t* block, uint32_t length) {
  if (!block || length == 0 || !pAreaM || block < pAreaM || block >= pAreaM + kKeluSatBlockAreaBytes)
    return kOslinkBadArgument;
  KeluSatReleaseArg arg = {static_cast<uint32_t>(block - pAreaM), length};
  return Request(kSatIoReleaseBlock, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TDDLDriver::SetDDLScids() {
  printf("TDDLDriver::SetDDLScids PLEASE USE TUNER LIBRARY FOR THIS\n");
  return kOslinkBadArgument;
}

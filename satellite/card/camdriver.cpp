// The card device: whole messages in, and the host's identity out.
#include "satellite/card/camdriver.h"

#include <cstring>

#include "platform/satdevice.h"
#include "satellite/card/apgmsg.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"

TCamDriver::TCamDriver() : TOslinkDriver("/dev/cam", "/dev/cam2") {}

int32_t TCamDriver::Read(uint8_t* buffer, const timeval* timeout) {
  if (!IsOpen()) return kOslinkNoDevice;
  if (!buffer) return kOslinkBadArgument;
  KeluSatMessageArg arg = {buffer, 0, 0};
  Timeout(timeout, &arg.timeoutSeconds, &arg.timeoutMicroseconds);
  return Request(kSatIoRead, reinterpret_cast<uintptr_t>(&arg));
}

int32_t TCamDriver::Reset(uint32_t hostSerial) {
  if (!IsOpen()) return kOslinkNoDevice;
  uint8_t message[32];
  memset(message, 0, sizeof message);
  ApgMsgSetLength(message, sizeof message);
  ApgMsgSetCommand(message, kCamHostIdentity);
  message[4] = kCamSequenceByte;
  ApgMsgSetCookie(message, 0);
  uint32_t id = hostSerial != 0 ? 0x53000000u | (hostSerial & 0x00ffffffu) : kCamDefaultHostId;
  message[12] = 0x53;
  message[13] = static_cast<uint8_t>(id >> 24);
  message[14] = static_cast<uint8_t>(id >> 16);
  message[15] = static_cast<uint8_t>(id >> 8);
  message[16] = static_cast<uint8_t>(id);
  message[17] = static_cast<uint8_t>(TunerIndex());
  return Write(message);
}

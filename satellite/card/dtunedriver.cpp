// The digital tuner's messages, composed in place with the header routines.
#include "satellite/card/dtunedriver.h"

#include <atomic>
#include <cstring>

#include "runtime/zelbyteorder.h"
#include "satellite/card/apgmsg.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/camrecords.h"

namespace {

// The signal queries of this process, one cookie each.
std::atomic<uint32_t> gSignalCookie{0};

}  // namespace

TDTuneDriver::TDTuneDriver() : TOslinkDriver("/dev/dtune", "/dev/dtune") {}

void TDTuneDriver::Compose(uint8_t message[32], uint16_t command, uint32_t cookie) const {
  memset(message, 0, 32);
  ApgMsgSetLength(message, 32);
  ApgMsgSetCommand(message, static_cast<uint16_t>(command | (TunerIndex() != 0 ? kCamInputFlag : 0)));
  message[4] = kCamSequenceByte;
  ApgMsgSetCookie(message, cookie);
}

int32_t TDTuneDriver::Tune(uint32_t frequency, uint16_t streamIdA, uint16_t streamIdB, uint8_t port,
                           uint8_t systemCode, uint8_t reserved, uint8_t connectionType, uint16_t pipChannel,
                           uint16_t cookie) {
  TransponderParams params;
  params.frequency = frequency;
  params.streamIdA = streamIdA;
  params.streamIdB = streamIdB;
  params.port = port;
  params.systemCode = systemCode;
  params.reserved = reserved;
  params.connectionType = connectionType;
  params.pipChannel = pipChannel;
  uint8_t record[kTransponderRecordBytes];
  params.Encode(record);
  uint8_t message[32];
  Compose(message, kCamChannelChange, cookie);
  memcpy(message + 12, record, 14);
  return Write(message);
}

int32_t TDTuneDriver::GetSignal(uint32_t* strength, uint32_t* lock, const timeval* timeout) {
  uint32_t cookie = gSignalCookie.fetch_add(1);
  uint8_t request[32];
  uint8_t response[32];
  Compose(request, kCamQuerySignalStrength, cookie);
  Compose(response, kCamSignalStrengthReport, cookie);
  int32_t result = Transact(request, response, timeout);
  if (strength) *strength = result == 0 ? response[12] : 0;
  if (lock) *lock = result == 0 ? response[13] : 0;
  return result;
}

int32_t TDTuneDriver::SetPorts(uint16_t portA, uint16_t portB) {
  uint8_t message[32];
  Compose(message, kCamTunerSetPorts, 0);
  message[12] = static_cast<uint8_t>((portA != 0 ? 1 : 0) | (portB != 0 ? 2 : 0));
  ZelPutBe16(message + 13, portA);
  ZelPutBe16(message + 15, portB);
  return Write(message);
}

// The three micro formats. Each stops at a full buffer rather than send a
// train cut in the middle of a duration.
#include "input/irencoders.h"

#include <cstdlib>

#include "runtime/zellog.h"

namespace {

constexpr const char* kIdent = "IrBlaster";

uint8_t AtmelCarrierCode(uint32_t hertz, bool zeroIsError) {
  if (hertz == 0) {
    if (!zeroIsError) return 0;
    ZelLog(0, priwarn, kIdent, "Carrier has to be non-zero!!!\n");
    return 1;
  }
  return static_cast<uint8_t>(1843200u / hertz);
}

}  // namespace

ProtoDevice::ProtoDevice(uint32_t capacity, const char* name, int32_t line)
    : writeM(nullptr),
      bufferM(static_cast<uint8_t*>(calloc(capacity, 1))),
      capacityM(capacity),
      nameM(name),
      lineM(line) {
  writeM = bufferM;
}

ProtoDevice::~ProtoDevice() { free(bufferM); }

void ProtoDevice::Encode(const IrBlastRecord& record, uint32_t headerBytes) {
  writeM = bufferM + headerBytes;
  for (uint32_t i = 0; i < record.count; i++) {
    if (!Put(i, record.entries[i])) break;
    if (writeM == bufferM + capacityM) {
      Full(i);
      break;
    }
  }
}

void ProtoDevice::Full(uint32_t index) {
  ZelLog(0, priwarn, kIdent, "%s:%s() %d ; -- out of room @ %d.\n", kIdent, nameM, lineM, static_cast<int32_t>(index));
}

namespace {

// The Atmel header: 'G', the carrier code, the body's length low byte first.
void AtmelHeader(uint8_t* buffer, uint8_t carrierCode, uint32_t size) {
  const uint32_t body = size - 4;
  buffer[0] = 0x47;
  buffer[1] = carrierCode;
  buffer[2] = static_cast<uint8_t>(body);
  buffer[3] = static_cast<uint8_t>(body >> 8);
}

}  // namespace

NewAtmel::NewAtmel(const IrBlastRecord& record) : ProtoDevice(kBytes, "NewAtmel", 378) {
  Encode(record, 4);
  AtmelHeader(bufferM, CarrierCode(record.carrier), Size());
}

uint32_t NewAtmel::Size() { return static_cast<uint32_t>(writeM - bufferM); }

uint8_t NewAtmel::CarrierCode(uint32_t hertz) { return AtmelCarrierCode(hertz, false); }

bool NewAtmel::Put(uint32_t index, uint16_t duration) {
  const uint32_t need = duration < 256 ? 1 : 3;
  if (Size() + need > capacityM) {
    Full(index);
    return false;
  }
  if (need == 1) {
    *writeM++ = static_cast<uint8_t>(duration);
  } else {
    *writeM++ = 0x01;
    *writeM++ = static_cast<uint8_t>(duration);
    *writeM++ = static_cast<uint8_t>(duration >> 8);
  }
  return true;
}

OldAtmel::OldAtmel(const IrBlastRecord& record) : ProtoDevice(kBytes, "OldAtmel", 223) {
  Encode(record, 4);
  AtmelHeader(bufferM, CarrierCode(record.carrier), Size());
}

uint32_t OldAtmel::Size() { return static_cast<uint32_t>(writeM - bufferM); }

uint8_t OldAtmel::CarrierCode(uint32_t hertz) { return AtmelCarrierCode(hertz, true); }

bool OldAtmel::Put(uint32_t index, uint16_t duration) {
  uint32_t v = duration, pairs = 0;
  for (; v >= 256; v -= 255) pairs++;
  if (Size() + 2 * pairs + 1 > capacityM) {
    Full(index);
    return false;
  }
  for (uint32_t k = 0; k < pairs; k++) {
    *writeM++ = 0xFF;
    *writeM++ = 0x00;
  }
  *writeM++ = static_cast<uint8_t>(v);
  return true;
}

Asic_3_Chip::Asic_3_Chip(const IrBlastRecord& record) : ProtoDevice(kWords * 4, "Asic_3_Chip", 105) {
  const uint32_t code = CarrierCode(record.carrier);
  Encode(record, 4);
  bufferM[0] = bufferM[1] = bufferM[2] = 0;
  bufferM[3] = static_cast<uint8_t>(code);
}

uint32_t Asic_3_Chip::Size() { return static_cast<uint32_t>(writeM - bufferM) / 4; }

uint8_t Asic_3_Chip::CarrierCode(uint32_t hertz) {
  if (hertz == 0) {
    ZelLog(0, priwarn, kIdent, "Carrier has to be non-zero!!!\n");
    return 1;
  }
  return static_cast<uint8_t>(13500000u / hertz);
}

bool Asic_3_Chip::Put(uint32_t index, uint16_t duration) {
  if (Size() + 1 > kWords) {
    Full(index);
    return false;
  }
  // Marks are the even entries, at the odd word positions after the header.
  const uint32_t word = (index % 2 == 0 ? 0x30000000u : 0x20000000u) + duration;
  *writeM++ = static_cast<uint8_t>(word >> 24);
  *writeM++ = static_cast<uint8_t>(word >> 16);
  *writeM++ = static_cast<uint8_t>(word >> 8);
  *writeM++ = static_cast<uint8_t>(word);
  return true;
}

#pragma once
// The access card's device.
#include "satellite/card/oslinkdriver.h"

// The card: "/dev/cam" and "/dev/cam2".
class TCamDriver : public TOslinkDriver {
 public:
  TCamDriver();
  // Request 2: one whole message into the 4096-byte buffer, or a failure
  // when the time-out passes; -19 when closed.
  int32_t Read(uint8_t* buffer, const timeval* timeout = nullptr);
  // Writes the host identity (0x0A01) with the default time-out: byte 12
  // 0x53, bytes 13-16 0x53 and the serial's low 24 bits (a fixed identifier
  // for serial 0), byte 17 the tuner index. The write's result; -19 when
  // closed.
  int32_t Reset(uint32_t hostSerial);
};

// The identifier the card is told when the box has no serial number.
constexpr uint32_t kCamDefaultHostId = 0x53000001;

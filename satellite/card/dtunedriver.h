#pragma once
// The digital tuner: tune, ask for the signal, set the dish ports. Messages
// composed for tuner index 1 carry bit 12 in their command word.
#include "satellite/card/oslinkdriver.h"

class TDTuneDriver : public TOslinkDriver {
 public:
  // "/dev/dtune" for both indices.
  TDTuneDriver();

  // Writes 0x0102 with the transponder record's first 14 bytes and the
  // caller's 16-bit cookie, default time-out.
  int32_t Tune(uint32_t frequency, uint16_t streamIdA, uint16_t streamIdB, uint8_t port, uint8_t systemCode,
               uint8_t reserved, uint8_t connectionType, uint16_t pipChannel, uint16_t cookie);
  // Transacts 0x0107 against a 0x0108 response sharing the next cookie of
  // the process's query counter; the transact's result, with bytes 12 and
  // 13 of the response (0 when it failed).
  int32_t GetSignal(uint32_t* strength, uint32_t* lock, const timeval* timeout = nullptr);
  // Writes 0x0813: flags for non-zero values, then both values.
  int32_t SetPorts(uint16_t portA, uint16_t portB);

 private:
  // A 32-byte tuner message's header; bit 12 for index 1.
  void Compose(uint8_t message[32], uint16_t command, uint32_t cookie) const;
};

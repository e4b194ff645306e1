#pragma once
// A packet-protocol IR receiver on the first serial line: the micro's
// 6-byte packets, with its own Sony 12-bit, Sony 15-bit and NEC tables.
#include <cstdint>

#include "input/irdevice.h"

enum : uint8_t {
  IRPACK_REPEAT = 0x34,
  IRPACK_LEDREAD = 0x35,
};

// The receiver's tables; 178 when the code is not there (after printing
// the "meaningless" line).
TvKeyCode CodeFromSony12(uint32_t code);
TvKeyCode CodeFromSony15(uint32_t code);
TvKeyCode CodeFromNec(uint32_t code);

class JMRemote : public IrDevice {
 public:
  ~JMRemote() override;
  // Opens "/dev/ttyS0" raw at 38400 baud; without it the loop idles.
  int32_t Initialize() override;
  int32_t DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) override;
  void SetLed(int32_t n) override;
  void ClearLed(int32_t n) override;
};

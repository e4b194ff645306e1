#pragma once
// The capture board's MPEG encoder as its register window shows it: 16-bit
// registers at kCaptureBoardEncoderPhysical plus the register number, the
// interrupts its commands raise on line 35, and a trace of every write.
//
// Commands it answers: 0x400 := 1 boot (interrupt, status A bit 0x8000);
// words to 0x484 load microcode, 0x486 ends it and 0x430 then reports the
// loader's progress (12: loaded); 0x410 := 0xE20F arms an LSI reset that
// 0x402 := 1 fires (status A bit 0x4000); 0x404 := 1 starts encoding and
// 0x406 := 1 stops it (status A bit 0x200, the last picture). Status A and
// B are 0x4B0 and 0x4B2, acknowledged by writing the bits to 0x414 and
// 0x416; 0x2E4 is the picture number, 0x4B4 the error register. Any other
// register reads back what was written.
//
// Trace: KeluPath(kCaptureBoardEncoderTracePath), one line per event, made
// afresh at each Start:
//   "w <reg> <value>"                    a write (hex, 4 digits)
//   "ucode <words> <first> <last> <sum>" a microcode load, at its end
//   "irq <A> <B>"                        an interrupt raised, its status
#include <cstdint>
#include <string>

#include "platform/captureboard.h"

constexpr const char* kCaptureBoardEncoderTracePath = "/dev/captureboard.encoder";
constexpr uint32_t kCaptureBoardEncoderPhysical = 0xFC000000u;
constexpr uint32_t kCaptureBoardEncoderBytes = 0x1000;
constexpr int kCaptureBoardEncoderIrq = 35;

class CaptureBoardEncoder {
 public:
  // Resets the chip and makes the trace afresh.
  static bool Start(const CaptureBoardKernel& kernel, std::string* error);
  static void Stop();

  // One register, `reg` even and inside the window; others read 0xFFFF and
  // take nothing.
  static uint16_t Read(uint32_t reg);
  static void Write(uint32_t reg, uint16_t value);

  // One encoded picture: the picture number moves on and the picture
  // interrupt is raised. False when the encoder is not encoding.
  static bool Picture();

  // A control-node command after "encoder ", answered "ok ..." or
  // "error ...":
  //   "fail boot|lsi|stop <n>"  the next n such commands raise nothing
  //   "progress <value>"        what 0x430 reports after a load (12)
  //   "stick <reg> <value>"     the register reads `value` whatever is written
  //   "pictures <n>"            n pictures, each handled before the next
  //   "error <value>"           a system error with that error register
  static std::string Control(const std::string& command);
};

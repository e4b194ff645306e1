#pragma once
// A loaded set of one outside device's IR codes, in either format: the
// rows of pulse durations by command number, how each splits into a part
// sent once and a part that repeats, the carrier and the gap unit.
//
// Durations are counts of a 57.6 kHz clock; even entries are marks, odd
// ones spaces. For every command Fetch gives entries for, Once and Repeat
// lie inside them: Once(c) + Repeat(c) <= the length.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

// A gap of g milliseconds in 57.6 kHz counts, truncated and limited to
// 0xFFFF (a negative gap is 0).
int32_t IrGapCounts(int64_t ms);

class IrDbInterface : public ZelCore {
 public:
  IrDbInterface() : ZelCore(kOwnerZel) {}

  // Hertz of the loaded codes' carrier; 0 when unknown.
  virtual int32_t Carrier() = 0;
  virtual int32_t IsLoaded() = 0;
  // Entries of the command's once part, and of the repeat part after it.
  virtual int32_t Once(int32_t command) = 0;
  virtual int32_t Repeat(int32_t command) = 0;
  // How many times the repeat part is sent.
  virtual int32_t RepeatCount() = 0;
  virtual int32_t EnterCommand() = 0;
  virtual int32_t DigitCommand(int32_t digit) = 0;
  // The command's entries (borrowed; valid until the next load or unload)
  // and their number in *length; null and 0 when it has none.
  virtual const uint32_t* Fetch(int32_t* length, int32_t command) = 0;
  // Whether the codes carry a toggle position, and which in *position.
  virtual int32_t Toggle(int32_t* position) = 0;
  // Reads the device's codes (MfsDb) and marks the record loaded. With
  // `retried` each read runs as its own retried job, else in the caller's.
  virtual ZelStatus Load(int32_t code, char type, int32_t retried) = 0;
  virtual void Unload() = 0;
  // A gap of `ms` milliseconds in the record's time unit.
  virtual int32_t GapTicks(int32_t carrier, int32_t ms);
  virtual void Free() = 0;
  virtual ZelStatus MfsDb(int32_t code, char type, int32_t retried) = 0;
};

// Clamps a downloaded once/repeat split to a row of `length` entries.
void IrClampSplit(int64_t once, int64_t repeat, int32_t length, int32_t* onceOut, int32_t* repeatOut);

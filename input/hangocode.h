#pragma once
// The compact IR format's compiler: a protocol family's small program
// (`IrFormat`) run once per key code of a device (`IrBlastData`) gives each
// command row its pulse train, its once/repeat split, the carrier and the
// repeat count.
#include <cstdint>

#include "runtime/zelcore.h"

class HanGoFormatWave;

// The values of an `IrFormat` object as the compiler reads them.
struct IrFormatValues {
  int32_t id = 0;
  const uint32_t* options = nullptr;
  int32_t optionCount = 0;
  const uint32_t* outcodes = nullptr;
  int32_t outcodeCount = 0;
  int32_t logic1 = 0, logic0 = 0, lead = 0, repeat = 0, end = 0;
  int32_t timedb1 = 0, timedb2 = 0, timedb3 = 0, timedw1 = 0, timedw2 = 0;
  int32_t word1 = 0, word2 = 0;
};

// The values of an `IrBlastData` object.
struct IrBlastValues {
  int32_t format = 0, carrier = 0, syscode = 0, numRepeats = 0;
  const uint32_t* keyCodes = nullptr;
  int32_t keyCodeCount = 0;
};

// The format block: every value truncated to 16 bits; outcode slots beyond
// the object's list hold 0xFF.
struct IrFormatBlock {
  uint16_t id, option[3], outcode[8];
  uint16_t logic1, logic0, lead, repeat, end;
  uint16_t timedb1, timedb2, timedb3, timedw1, timedw2;
  uint16_t word1, word2;
};

struct IrCodeDescriptor {
  uint16_t format, carrier, syscode, numRepeats;
};

class HanGoCode : public ZelCore {
 public:
  static constexpr int32_t kRowEntries = 128;

  HanGoCode();

  // Compiles every key code the record has a row for into the record's
  // rows and gives it the carrier. The number of key codes, or 0 (logged)
  // when the format cannot be compiled.
  int32_t Prepare(HanGoFormatWave* record, const IrFormatValues& format, const IrBlastValues& blast);
  // The format block and descriptor of two objects' values (REQUIRES: 3
  // options, at most 8 outcodes).
  static IrFormatBlock MakeBlock(const IrFormatValues& format);
  static IrCodeDescriptor MakeDescriptor(const IrBlastValues& blast);
  // Runs the program for one key code into `entries` (kRowEntries words,
  // zeroed by the caller); the number of complete entries.
  int32_t Generate(int32_t keyCode, const IrFormatBlock& block, const IrCodeDescriptor& descriptor,
                   uint32_t* entries);

  int32_t GetCarrier() const { return carrierM; }
  int32_t GetRepeats() const { return repeatsM; }
  int32_t GetScale() const { return scaleM; }
  int32_t RepeatStart() const { return repeatStartM; }
  int32_t RepeatLength() const { return repeatLengthM; }
  int32_t Prepared() const { return preparedM; }

 private:
  // Fields in order.
  int32_t repeatsM;
  uint32_t dataWordM;
  int32_t dataBitsM;
  int32_t keyBitsM;
  int32_t preambleM;
  int32_t toggleHoldM;
  int32_t directM;
  int32_t complementM;
  int32_t lastOutcodeM;
  int32_t repeatFrameM;
  int32_t flashEndM;
  int32_t repeatStartM, repeatLengthM;
  int32_t frameCountM;
  int32_t budgetM;
  int32_t toggleStateM;
  uint16_t carrierM;
  const IrFormatBlock* blockM;
  const IrCodeDescriptor* descriptorM;
  uint32_t* entriesM;
  uint32_t* writeM;
  int32_t preparedM;
  int32_t scaleM;
  uint32_t keyCodeM;  // the key code being compiled, 16 bits wide

  int32_t Complete() const { return static_cast<int32_t>(writeM - entriesM); }
  uint32_t Duration(int32_t selector) const;
  void Close();
  void AppendComplete(uint32_t value);
  void SendTiming(uint16_t word, int32_t elements);
  void SendDirectRepeat();
  void SendBits(uint32_t value, int32_t bits, int32_t reference);
  void EndFrame();
  void Operation(int32_t op, int32_t previous);
  void RunProgram(int32_t keyCode);
  void ApplyOptions();
};

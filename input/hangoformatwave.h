#pragma once
// The compact IR code format (device types 'S' and 'C'): a device's key
// codes (`IrBlastData` at "/Component/Ir/<type>/<code>") and its protocol
// family (`IrFormat` at "/Component/Ir/Format/<n>"), compiled into pulse
// trains by HanGoCode while loading.
#include <cstdint>

#include "input/hangocode.h"
#include "input/irdbinterface.h"

class HanGoFormatWave : public IrDbInterface {
 public:
  static constexpr int32_t kMaxRows = 27;
  static constexpr int32_t kCableRows = 24;

  HanGoFormatWave();
  ~HanGoFormatWave() override;

  int32_t Carrier() override { return carrierM; }
  int32_t IsLoaded() override { return loadedM; }
  int32_t Once(int32_t command) override;
  int32_t Repeat(int32_t command) override;
  int32_t RepeatCount() override { return compilerM ? compilerM->GetRepeats() : 0; }
  int32_t EnterCommand() override { return 13; }
  int32_t DigitCommand(int32_t digit) override { return digit == 0 ? 12 : digit + 2; }
  const uint32_t* Fetch(int32_t* length, int32_t command) override;
  int32_t Toggle(int32_t* position) override;
  ZelStatus Load(int32_t code, char type, int32_t retried) override;
  void Unload() override { Free(); }
  // With a carrier, carrier x ms / 1000 cycles scaled by the compiler's
  // factor; without, ms x 100000 / 1736. Limited to 0xFFFF.
  int32_t GapTicks(int32_t carrier, int32_t ms) override;
  void Free() override;
  ZelStatus MfsDb(int32_t code, char type, int32_t retried) override;

  // Compiles the two objects' values into the rows of a record of `type`
  // ('S' 27 rows, 'C' 24), as MfsDb does with the stored objects.
  void CopyDbData(char type, const IrFormatValues& format, const IrBlastValues& blast);

  // For the compiler: the number of rows, a fresh zeroed table of
  // HanGoCode::kRowEntries for row i (null and logged when memory failed),
  // the row's results (the split clamped to `count`), the carrier.
  int32_t Rows() const { return rowsM; }
  uint32_t* NewRowTable(int32_t row);
  void StoreRow(int32_t row, int32_t count, int32_t repeatStart, int32_t repeatLength);
  void SetCarrier(int32_t hertz) { carrierM = hertz; }

 private:
  // Fields in order.
  int32_t deviceCodeM;
  char deviceTypeM;
  int32_t rowsM;
  int32_t countsM[kMaxRows];
  uint32_t* entriesM[kMaxRows];
  ref<HanGoCode> compilerM;
  int32_t carrierM;
  int32_t repeatStartsM[kMaxRows];
  int32_t repeatLengthsM[kMaxRows];
  int32_t loadedM;
};

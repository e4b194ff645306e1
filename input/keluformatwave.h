#pragma once
// The box's own IR code format (device type 'P'): per command, ready
// durations of a pulse train in 57.6 kHz counts, read from the object at
// "/Component/Ir/KeluFormat/<code>".
#include <cstdint>

#include "input/irdbinterface.h"

// One attribute's values as downloaded: toggle position, carrier divisor,
// once pairs, repeat pairs, then the durations.
struct IrValueList {
  const uint32_t* values;
  int32_t count;
};

class KeluFormatWave : public IrDbInterface {
 public:
  static constexpr int32_t kRows = 26;
  static constexpr int32_t kPrefix = 23;
  static constexpr int32_t kSuffix = 25;

  KeluFormatWave();
  ~KeluFormatWave() override;

  // 1843200 / divisor; 0 (and a log line) while no divisor is known.
  int32_t Carrier() override;
  int32_t IsLoaded() override { return loadedM; }
  int32_t Once(int32_t command) override;
  int32_t Repeat(int32_t command) override;
  int32_t RepeatCount() override { return repeatCountM; }
  int32_t EnterCommand() override { return 10; }
  int32_t DigitCommand(int32_t digit) override { return digit; }
  const uint32_t* Fetch(int32_t* length, int32_t command) override;
  int32_t Toggle(int32_t* position) override;
  ZelStatus Load(int32_t code, char type, int32_t retried) override;
  void Unload() override { Free(); }
  int32_t GapTicks(int32_t carrier, int32_t ms) override;
  void Free() override;
  ZelStatus MfsDb(int32_t code, char type, int32_t retried) override;

  // Fills the tables from the attributes' values by row (rows without an
  // attribute are ignored), as MfsDb does with the stored object's. The
  // once and repeat parts are clamped to the entries the row holds.
  void CopyRows(const IrValueList (&rows)[kRows]);

  int32_t DeviceCode() const { return deviceCodeM; }
  char DeviceType() const { return deviceTypeM; }

 private:
  // Fields in order.
  int32_t deviceCodeM;
  char deviceTypeM;
  int32_t valueCountsM[kRows];
  uint32_t* entriesM[kRows];
  int32_t divisorM;
  int32_t loadedM;
  int32_t onceM[kRows];  // entries, clamped to the row
  int32_t repeatM[kRows];
  int32_t repeatCountM;
  int32_t togglePositionM;

  int32_t Split(const int32_t (&table)[kRows], int32_t command, const char* operation, int32_t line);
};

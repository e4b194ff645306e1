#pragma once
// One outside device driven by IR: its settings, its code record, and the
// pulse trains of channel numbers and single commands, sent through the
// shared blaster to the device that talks to the front-panel micro.
// No lock: each blaster is used by one thread.
#include <cstdint>

#include "input/irblastsink.h"
#include "input/irdbinterface.h"
#include "input/irencoders.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

// HitTheDb's answer for a device type no record format serves.
constexpr ZelStatus kIrTypeNotSupported = 0x10009;

class KeluIrBlaster : public ZelCore {
 public:
  static constexpr int32_t kTrainEntries = 1024;

  KeluIrBlaster();
  ~KeluIrBlaster() override;

  void SetIrDevice(IrBlastSink* device) { deviceM = device; }
  // The remote-control device itself (the box's case).
  void SetIrDevice(IrDevice* device) { deviceM = device ? new (Pool()) IrDeviceBlastSink(device) : nullptr; }
  // Stores the settings and loads the codes of (type, code) unless they are
  // the loaded ones; codes above 10000 are the own format whatever the type.
  // The load's status (retried jobs; NoRetry: inside the caller's job).
  ZelStatus SetDevice(char type, int32_t code, int32_t doEnter, int32_t digits, int32_t digitGapMs);
  ZelStatus SetDeviceNoRetry(char type, int32_t code, int32_t doEnter, int32_t digits, int32_t digitGapMs);
  void SetDoEnter(int32_t flag) { DoEnterM = flag; }
  void SetRcvDigits(int32_t count) { RcvDigits = count; }

  // Blasts a channel number; with a sequence the device posts the tune-done
  // event (input, sequence) once it has gone out. 1 when sent.
  int32_t Tune(int32_t input, uint16_t sequence, int32_t channel);
  int32_t TuneChannel(int32_t channel) { return Tune(0, 0, channel); }
  // One command each, without notification; 1 when sent.
  int32_t PowerOn() { return Single(13); }
  int32_t PowerOff() { return Single(14); }
  int32_t Stop() { return Single(21); }
  int32_t Pause() { return Single(20); }
  int32_t Record() { return Single(22); }

  // Replaces the code record with a fresh one of `type` loaded for `code`.
  ZelStatus HitTheDb(int32_t code, char type, int32_t retried);

  int32_t Ready() const { return readyM; }
  // The train last built (borrowed) and its length.
  const uint16_t* Train() const { return trainM; }
  int32_t TrainLength() const { return lengthM; }

 private:
  ZelStatus Set(char type, int32_t code, int32_t doEnter, int32_t digits, int32_t digitGapMs, int32_t retried);
  void Push(uint32_t entry);
  void AppendCommand(int32_t command);
  void AppendChar(char c);
  void AppendGap(int32_t ms);
  int32_t TotalDuration() const;
  int32_t BuildChannel(int32_t channel);
  int32_t Fire(int32_t input, uint16_t sequence);
  int32_t Single(int32_t command);

  // Fields in order.
  char DeviceType;
  int32_t DeviceCode;
  int32_t DoEnterM;
  int32_t padDigitsM;
  int32_t RcvDigits;
  int32_t SurfDelay;
  ref<IrBlastSink> deviceM;
  ref<IrDbInterface> recordM;
  uint16_t trainM[kTrainEntries];
  int32_t lengthM;  // the write position
  int32_t carrierM;
  IrBlastRecord blastM;
  int32_t readyM;
  int32_t togglePositionM;
  int32_t toggleIndexM;
  int32_t toggleOnM;
};

#pragma once
// The part of the remote-control device that IR blasts go through: the
// device that talks to the front-panel micro implements it, and the blaster
// and the encoders know nothing else of that device.
#include <cstdint>

#include "input/irdevice.h"
#include "runtime/zelcore.h"

class IrBlastSink : public ZelCore {
 public:
  IrBlastSink() : ZelCore(kOwnerZel) {}

  // Queues one blast: `length` bytes of `data`, whose first 4 bytes are the
  // blast header. A length of 0 only moves the next blast time to now + gap
  // (milliseconds).
  // With `notify` set the device posts the tune-done event (value, tag) once
  // the blast has gone out. The bytes are copied; the caller keeps them.
  virtual void QueueBlast(const uint8_t* data, int32_t length, int32_t gap, int32_t commandStart, int32_t notify,
                          int32_t value, uint16_t tag) = 0;
  // Drops the queued blasts from the first one after the current blast that
  // carries a command-start mark.
  virtual void CancelPendingBlasts() = 0;
};

// The remote-control device as the blasts' sink: they join the device's
// own queue, which its loop streams to the micro.
class IrDeviceBlastSink : public IrBlastSink {
 public:
  explicit IrDeviceBlastSink(IrDevice* device) : deviceM(device) {}
  void QueueBlast(const uint8_t* data, int32_t length, int32_t gapMs, int32_t commandStart, int32_t notify,
                  int32_t value, uint16_t tag) override {
    deviceM->QueueBlast(data, length, int64_t{gapMs} * 1000000, commandStart, notify, value, tag);
  }
  void CancelPendingBlasts() override { deviceM->CancelPendingBlasts(); }

 private:
  ref<IrDevice> deviceM;
};

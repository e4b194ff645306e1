#pragma once
// Sends a pulse train to the IR emitter: encodes it in the front-panel
// micro's format and queues it on the device that talks to the micro.
// One instance per process, shared.
#include <cstdint>

#include "input/irblastsink.h"
#include "input/irencoders.h"
#include "runtime/zelcore.h"

class IrBlaster : public ZelCore {
 public:
  // Encoder kinds: the newer micro, the older one; the ASIC micro's
  // encoding (kinds 2 and 3) is never queued.
  static constexpr int32_t kNewMicro = 0;
  static constexpr int32_t kOldMicro = 1;

  IrBlaster() : ZelCore(kOwnerZel) {}

  // Encodes `record` for `kind` and queues it on `device` as one command
  // (gap 0, command-start mark); with `notify` the device posts the
  // tune-done event (input, sequence) once it has gone out. The record's
  // total duration, or 0 when nothing was queued (no device: logged).
  int32_t Fire(IrBlastSink* device, const IrBlastRecord& record, int32_t kind, int32_t notify, int32_t input,
               uint16_t sequence);
  int32_t Fire(IrBlastSink* device, const IrBlastRecord& record, int32_t kind) {
    return Fire(device, record, kind, 0, 0, 0);
  }
};

// The process's blaster, made in the current pool on first use.
void GetIrBlaster(ref<IrBlaster>* out);
// Drops the process's reference; the next GetIrBlaster makes a new one.
void ReleaseIrBlaster();

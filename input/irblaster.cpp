// The shared blaster: every blast goes out in the newer micro's format.
#include "input/irblaster.h"

#include <memory>

#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

// The process-wide reference GetIrBlaster hands out.
IrBlaster* blasterG = nullptr;

}  // namespace

int32_t IrBlaster::Fire(IrBlastSink* device, const IrBlastRecord& record, int32_t kind, int32_t notify,
                        int32_t input, uint16_t sequence) {
  if (!device) {
    ZelLog(0, priwarn, "IrBlaster", "No Device given to blast with.\n");
    return 0;
  }
  std::unique_ptr<ProtoDevice> encoder;
  if (kind == kNewMicro)
    encoder = std::make_unique<NewAtmel>(record);
  else if (kind == kOldMicro)
    encoder = std::make_unique<OldAtmel>(record);
  else
    return 0;
  // The encoder is destroyed on return, which works because QueueBlast copies the bytes.
  device->QueueBlast(encoder->Data(), static_cast<int32_t>(encoder->Size()), 0, 1, notify, input, sequence);
  return static_cast<int32_t>(record.total);
}

void GetIrBlaster(ref<IrBlaster>* out) {
  // The global holds a reference of its own, so the blaster outlives the callers' refs until
  // ReleaseIrBlaster.
  if (!blasterG) blasterG = static_cast<IrBlaster*>(ZelCore::Ref(new (ZelThread::CurrentPool()) IrBlaster()));
  *out = blasterG;
}

void ReleaseIrBlaster() {
  IrBlaster* b = blasterG;
  // Cleared before the Unref so that the global never points at a destroyed blaster; callers still
  // holding a ref keep theirs alive.
  blasterG = nullptr;
  ZelCore::Unref(b);
}

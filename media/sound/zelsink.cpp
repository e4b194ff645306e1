// The sink element's defaults.
#include "media/sound/zelsink.h"

#include "runtime/zelassert.h"

ZelTime ZelSink::GetCurrentTime() { return ZelTime(); }

int32_t ZelSink::GetTimeCodeFrames() { return 0; }

void ZelSink::SetUpstreamTransform(ZelXfrm*) { ZelAssertionFailure("", "", __LINE__, "SetUpstreamTransform"); }

ZelStatus ZelSink::Setup(ZelDeviceManager*, int32_t, int32_t, int32_t) {
  ZelAssertionFailure("", "", __LINE__, "Setup");
}

// Opening and closing both answer with a status instead of asserting, whatever the kind, so a
// caller can try an output on any sink and carry on.
ZelStatus ZelSink::OpenOutput(int32_t) { return kNotSupported; }

ZelStatus ZelSink::CloseOutput(int32_t) { return kNotSupported; }

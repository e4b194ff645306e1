#pragma once
// ZelSink: the pipe element at the end of an output pipeline. It adds no
// fields, only six operations whose defaults suit a sink that neither pulls
// from a transform nor owns outputs; the decoder sinks override them.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelDeviceManager;
class ZelXfrm;

class ZelSink : public EvtPipeElem {
 public:
  static constexpr ZelStatus kNotSupported = 0x40002;

  ZelSink(EvtPipeControl* graph, const char* name) : EvtPipeElem(graph, name) {}

  // Slot 11: a zero time.
  virtual ZelTime GetCurrentTime();
  // Slot 12: 0.
  virtual int32_t GetTimeCodeFrames();
  // Slot 13: a sink without a transform: assertion "SetUpstreamTransform".
  virtual void SetUpstreamTransform(ZelXfrm* transform);
  // Slot 14: a sink without decoder devices: assertion "Setup".
  virtual ZelStatus Setup(ZelDeviceManager* devices, int32_t video, int32_t audio, int32_t cookie);
  // Slots 15 and 16: kNotSupported.
  virtual ZelStatus OpenOutput(int32_t kind);
  virtual ZelStatus CloseOutput(int32_t kind);
};

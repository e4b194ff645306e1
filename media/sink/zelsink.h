#pragma once
// ZelSink: the pipe element at the end of an output pipeline. It adds the
// operations the media manager drives an output's sink by; the defaults
// belong to a sink that cannot do them.
#include <cstdint>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ZelDeviceManager;
class ZelXfrm;

// Output kinds of OpenOutput and CloseOutput, the device manager's indexes.
enum ZelSinkOutput : int32_t {
  kSinkOutputAudio = 0,
  kSinkOutputVideo = 1,
};

// An output the sink cannot open or close.
constexpr ZelStatus errSinkNoOutput = 0x40002;

class ZelSink : public EvtPipeElem {
 public:
  ZelSink(EvtPipeControl* graph, const char* name) : EvtPipeElem(graph, name) {}

  // Slot 11: the time being shown; zero here.
  virtual ZelTime GetCurrentTime();
  // Slot 12: the decoder's time code in 30 Hz frames; 0 here.
  virtual int32_t GetTimeCodeFrames();
  // Slot 13: an assertion failure here ("SetUpstreamTransform").
  virtual void SetUpstreamTransform(ZelXfrm* transform);
  // Slot 14: manager is borrowed (a sink that uses it keeps its own
  // reference). Here an assertion failure ("Setup").
  virtual ZelStatus Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie);
  // Slots 15 and 16: errSinkNoOutput here.
  virtual ZelStatus OpenOutput(int32_t kind);
  virtual ZelStatus CloseOutput(int32_t kind);
};

/*
 * Binds the MPEG sink to its two device nodes and runs its loop on a real-time thread.
 */
#include "media/sink/tvmomcs22sink.h"

#include <cstdint>

TvMomCs22Sink::TvMomCs22Sink(ZelMempool* pool, EvtPipeControl* graph)
    : TvMomMpegSink(pool, graph, "TvMomCs22Sink") {
  pVideoDeviceM = new (Pool()) ZelDevice("/dev/mpeg0v");
  pAudioDeviceM = new (Pool()) ZelDevice("/dev/mpeg0a");
  nScanThresholdM = 0x8000;
  nSlowThresholdM = 0x10000;
}

TvMomCs22Sink::~TvMomCs22Sink() = default;

ZelStatus TvMomCs22Sink::ThreadBody(int32_t self) {
  ZelSetRealtimePriority(kRtPipeline);
  // The address travels as a 32-bit word; the uint32_t step prevents sign extension, and the ref
  // holds the sink until MainLoop returns.
  ref<TvMomCs22Sink> sink(reinterpret_cast<TvMomCs22Sink*>(static_cast<uintptr_t>(static_cast<uint32_t>(self))));
  sink->MainLoop();
  return 0;
}

void TvMomCs22Sink::StartThread() {
  ref<ZelThread> thread = new (Pool()) ZelThread(&TvMomCs22Sink::ThreadBody, "TvMomCs22Sink");
  pSinkThreadM = thread;
  thread->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
}

#pragma once
// TvMomCs22Sink: the sink of every board but the satellite one: the MPEG
// decoder's devices, a sink thread and the decoder's 6144-byte audio buffer.
#include "media/sink/tvmommpegsink.h"

class TvMomCs22Sink : public TvMomMpegSink {
 public:
  TvMomCs22Sink(ZelMempool* pool, EvtPipeControl* graph);
  ~TvMomCs22Sink() override;

  void StartThread() override;
  int32_t GetAudioDecoderBufferSize() override { return 0x1800; }

 private:
  static ZelStatus ThreadBody(int32_t self);
};


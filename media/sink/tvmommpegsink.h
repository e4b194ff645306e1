#pragma once
// TvMomMpegSink: the decoder whose video and audio halves are "/dev/mpeg0v"
// and "/dev/mpeg0a". It brings the audio side the base leaves open; it
// starts no thread of its own (TvMomCs22Sink does).
#include "media/sink/tvmombasesink.h"

class TvMomMpegSink : public TvMomBaseSink {
 public:
  TvMomMpegSink(ZelMempool* pool, EvtPipeControl* graph, const char* name);
  ~TvMomMpegSink() override;

  // The base's set-up; on 0 the sink counts as set up and its thread starts.
  ZelStatus Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) override;
  void InitVideo() override;
  void InitAudio() override;
  // The base's loop, then the decoder reset for whoever comes next.
  void MainLoop() override;
  void LeaveDecoder() override;
  void StartAudio() override;
  void StopAudio() override;
  int32_t WaitForAudioSpace(int32_t) override { return 0; }
  void SetSyncMode(int32_t freeRunning) override;
  void AudioParamsChanged() override;
  void Resync() override;
  void FlushAudio() override;
  int32_t GetAudioBufferLevel() override;
  int32_t GetAudioBufferFree() override;
  // The audio decoder's own buffer in bytes; 0 when the chip has none fixed.
  virtual int32_t GetAudioDecoderBufferSize() { return 0; }
};

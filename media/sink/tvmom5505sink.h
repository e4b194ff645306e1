#pragma once
// TvMom5505Sink: the satellite board's sink. Video goes to "/dev/mpeg0v",
// audio to the separate decoder "/dev/mp2", which is started with the
// stream's format, takes a parameter block and keeps its own clock. Starting
// and stopping it happen only in the sink thread: other threads leave a
// request that the next segment or audio write carries out.
#include <cstdint>

#include "media/sink/tvmombasesink.h"

// The audio parameters the driver was started with.
struct TvMom5505AudioParams {
  int32_t streamType;
  int32_t content;
  int32_t streamClass;
  uint32_t bitRate;
  uint8_t layer;
  uint8_t ten;
  uint16_t sampleRateCode;
  int32_t synchronize;
};

class TvMom5505Sink : public TvMomBaseSink {
 public:
  static constexpr int32_t kWaitsBeforeReset = 52;
  static constexpr int32_t kFillableTries = 50;

  TvMom5505Sink(ZelMempool* pool, EvtPipeControl* graph);
  ~TvMom5505Sink() override;

  // The base's set-up; on 0 audio is stopped and its device closed until
  // the sink thread reopens it.
  ZelStatus Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) override;
  void StartThread() override;
  void InitVideo() override;
  void InitAudio() override;
  void MainLoop() override;
  int32_t CheckSegment(ZelPesSegment* segment) override;
  void Pause() override;
  void StartAudio() override;
  void StopAudio() override;
  // 0 when n bytes fit (after waiting for room), -1 when the write is to be
  // dropped: larger than the buffer, or the chip wedged and was reset.
  int32_t WaitForAudioSpace(int32_t n) override;
  void StartAudioWithVideo() override;
  void SetSyncMode(int32_t freeRunning) override;
  void SetAudioStreamType(int32_t type, int32_t content, int32_t streamClass) override;
  void AudioParamsChanged() override;
  void FlushAudio() override;
  int32_t GetAudioBufferLevel() override;
  int32_t GetAudioBufferFree() override;

  TvMom5505AudioParams audioParamsM;
  int16_t aParamBlockM[6];

 protected:
  // From another thread once set up: the request is left for the sink
  // thread.
  int32_t Deferred() const { return fSetupDoneM && !InSinkThread(); }
  int32_t ReadFillable();

 private:
  static ZelStatus ThreadBody(int32_t self);
};


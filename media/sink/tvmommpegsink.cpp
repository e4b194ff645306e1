/*
 * Drives the MPEG decoder by ioctls on top of the base sink: bring-up, synchronisation, buffer
 * thresholds and flushing. A successful Setup calls StartThread, whose override in TvMomCs22Sink
 * leads to MainLoop. Audio ioctls go out only while fAudioOpenM is set. StopAudio and Resync both
 * drop the time-stamp states and the clock offset, so nothing measured before a break is used
 * after it.
 */
#include "media/sink/tvmommpegsink.h"

#include "platform/avdecoder.h"
#include "runtime/zellog.h"

namespace {
constexpr int64_t kStcUnset = -1;
}  // namespace

TvMomMpegSink::TvMomMpegSink(ZelMempool* pool, EvtPipeControl* graph, const char* name)
    : TvMomBaseSink(pool, graph, name) {}

TvMomMpegSink::~TvMomMpegSink() = default;

ZelStatus TvMomMpegSink::Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) {
  ZelStatus status = TvMomBaseSink::Setup(manager, video, audio, cookie);
  if (status == 0) {
    // Set before StartThread, so the new thread already finds the sink marked as set up.
    fSetupDoneM = 1;
    StartThread();
    Log(priinfo, "Successfully set up sink");
  }
  return status;
}

void TvMomMpegSink::InitVideo() {
  nPtsPrerollM = 20000;
  if (fVideoInitialisedM || !fVideoOpenM) return;
  if (!pVideoDeviceM) {
    fVideoOpenM = 0;
    return;
  }
  VideoIoctl(kVidPlay);
  VideoIoctl(kVidDisplayOff);
  StartVideoDecode();
  VideoIoctl(kVidDefaultAspect);
  // Slot 0 starts at 5 and the others at -5, a lead of ten votes.
  for (int32_t& v : aAspectVotesM) v = -5;
  aAspectVotesM[0] = 5;
  fVideoInitialisedM = 1;
}

void TvMomMpegSink::InitAudio() {
  if (fAudioInitialisedM) return;
  // Stored before the base's InitAudio runs; AudioParamsChanged later chooses its thresholds by
  // it.
  maxAudioBufferLevelM = GetAudioDecoderBufferSize();
  TvMomBaseSink::InitAudio();
  if (fAudioOpenM) {
    AudioIoctl(kAudInit);
    StartAudio();
  }
  fAudioInitialisedM = 1;
}

void TvMomMpegSink::MainLoop() {
  Log(priinfo, "Starting TvMomMpegSink MainLoop in thread %d", ZelThread::CurrentPid());
  TvMomBaseSink::MainLoop();
}

// Before the shutdown closes the video decoder: stopped and empty for the
// next output's sink.
void TvMomMpegSink::LeaveDecoder() {
  VideoIoctl(kVidStop);
  SleepMs(200);
  VideoIoctl(fAudioOpenM ? kVidReset : kVidFlush);
  VideoIoctl(kVidPlay);
}

void TvMomMpegSink::StartAudio() {
  // While blanking keeps audio muted or in standby nothing is sent and fAudioStoppedM stays as it
  // was, so FlushAudio then leaves the audio stopped.
  if (!fAudioOpenM || fBlankKeepsAudioMutedM || fStandbyM) return;
  AudioIoctl(kAudStart, 0);
  fAudioStoppedM = 0;
  nAudioStartRequestM = nAudioStopRequestM = 0;
}

void TvMomMpegSink::StopAudio() {
  if (fAudioOpenM) AudioIoctl(kAudStop);
  fAudioStoppedM = 1;
  nAudioBytesWrittenM = 0;
  fAudioStartedM = 0;
  nAudioStartRequestM = 0;
  videoPtsStateM = audioPtsStateM = 0;
  nStcOffsetM = kStcUnset;
}

void TvMomMpegSink::SetSyncMode(int32_t freeRunning) {
  // Values other than 0 and 1 change neither the decoder nor nSyncM.
  if (freeRunning == 0) {
    VideoIoctl(kVidAvSync, 1);
    nSyncM = 1;
  } else if (freeRunning == 1) {
    if (fVideoOpenM) {
      VideoIoctl(kVidAvSync, 0);
    } else if (fAudioOpenM) {
      AudioIoctl(kAudAvSync, 0);
    }
    nSyncM = 0;
  }
}

void TvMomMpegSink::AudioParamsChanged() {
  if (maxAudioBufferLevelM < 10000) {
    // The decoder's buffer is too small to follow the bit rate.
    nAudioLowThresholdM = 0x800;
    nAudioMaxThresholdM = 0x1800;
    nAudioStartThresholdM = 0xfe8;
    return;
  }
  // A bit rate of 384000 gives low 96000, maximum 192000 and start 96000 + 48000 = 144000.
  int32_t r = static_cast<int32_t>(nAudioBitRateM);
  nAudioLowThresholdM = r / 4;
  nAudioMaxThresholdM = r / 2;
  nAudioStartThresholdM = r / 4 + r / 8;
}

void TvMomMpegSink::Resync() {
  if (fVideoOpenM) {
    if (!fAudioOpenM) {
      FlushVideo();
    } else {
      VideoIoctl(kVidReset);
    }
    EraseCaptions();
  } else if (fAudioOpenM) {
    FlushAudio();
  }
  nAudioBytesWrittenM = 0;
  fAudioStartedM = 0;
  videoPtsStateM = audioPtsStateM = 0;
  nStcOffsetM = kStcUnset;
  fStartAudioUsingVideo = 0;
  fMeasurePendingM = 1;
}

void TvMomMpegSink::FlushAudio() {
  StopAudio();
  if (fAudioOpenM) AudioIoctl(kAudFlush);
  StartAudio();
}

int32_t TvMomMpegSink::GetAudioBufferLevel() {
  if (!fAudioOpenM) return 0;
  // The low 16 bits count units of 64 bytes: 96 means 6144.
  return (AudioIoctl(kAudBufferLevel) & 0xffff) * 64;
}

int32_t TvMomMpegSink::GetAudioBufferFree() {
  if (!fAudioOpenM) return 0;
  return maxAudioBufferLevelM - GetAudioBufferLevel();
}

/*
 * Drives an audio decoder that is a device of its own, beside the video decoder, on top of
 * TvMomBaseSink's loop and events. Setup runs in the caller's thread, then hands over to a sink
 * thread whose MainLoop reopens audio and enters the base's loop. StartAudio and StopAudio are the
 * centre: format changes, flushes and changes of sync mode go through them, and audioParamsM keeps
 * what the last start used. Called from another thread after set-up, they may leave a request
 * flag, which CheckSegment carries out. WaitForAudioSpace paces writes by the free bytes the
 * driver reports.
 */
#include "media/sink/tvmom5505sink.h"

#include <cstdio>
#include <cstring>

#include "platform/avdecoder.h"
#include "runtime/zellog.h"

namespace {

constexpr int64_t kStcUnset = -1;
// Segment kinds that start an audio stream.
constexpr uint32_t kSegmentMpegAudioStart = 3;
constexpr uint32_t kSegmentAc3AudioStart = 9;
// AudioParamsChanged overwrites the first word with the bit rate divided by 16; the other five
// stay as they are here.
const int16_t kInitialParams[6] = {0x800, 15, 600, 2200, 480, -2120};

}  // namespace

TvMom5505Sink::TvMom5505Sink(ZelMempool* pool, EvtPipeControl* graph)
    : TvMomBaseSink(pool, graph, "TvMom5505Sink") {
  memset(&audioParamsM, 0, sizeof audioParamsM);
  memset(aParamBlockM, 0, sizeof aParamBlockM);
  // The base's AcquireDevices opens these two and fails with errSinkDeviceOpen when a granted one
  // is missing, so both must exist before Setup.
  pVideoDeviceM = new (Pool()) ZelDevice("/dev/mpeg0v");
  pAudioDeviceM = new (Pool()) ZelDevice("/dev/mp2");
  nScanThresholdM = 0x8000;
  nSlowThresholdM = 0x10000;
}

TvMom5505Sink::~TvMom5505Sink() = default;

ZelStatus TvMom5505Sink::Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) {
  ZelStatus status = TvMomBaseSink::Setup(manager, video, audio, cookie);
  if (status == 0) {
    StopAudio();
    // The sink thread opens it again for itself.
    if (pAudioDeviceM && pAudioDeviceM->IsOpen()) pAudioDeviceM->Close();
    // From here on Deferred() holds for callers outside the sink thread, so the direct StopAudio
    // has to come first.
    fSetupDoneM = 1;
    StartThread();
    Log(priinfo, "Successfully set up sink");
  }
  return status;
}

ZelStatus TvMom5505Sink::ThreadBody(int32_t self) {
  ZelSetRealtimePriority(kRtPipeline);
  // The counted reference keeps the sink alive for as long as MainLoop runs.
  ref<TvMom5505Sink> sink(reinterpret_cast<TvMom5505Sink*>(static_cast<uintptr_t>(static_cast<uint32_t>(self))));
  sink->MainLoop();
  return 0;
}

void TvMom5505Sink::StartThread() {
  ref<ZelThread> thread = new (Pool()) ZelThread(&TvMom5505Sink::ThreadBody, "TvMom5505Sink");
  // Stored before Start, because InSinkThread compares against it. Otherwise the new thread's own
  // StartAudio could be taken for a foreign call and merely leave a request.
  pSinkThreadM = thread;
  thread->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
}

void TvMom5505Sink::InitVideo() {
  if (fVideoInitialisedM || !fVideoOpenM) return;
  if (!pVideoDeviceM) {
    fVideoOpenM = 0;
    return;
  }
  // The base's Setup stores kPtsPreroll just before it calls InitVideo, so this value is the one
  // that stays.
  nPtsPrerollM = 15000;
  VideoIoctl(kVidPlay);
  VideoIoctl(kVidDisplayOff);
  StartVideoDecode();
  VideoIoctl(kVidDefaultAspect);
  for (int32_t& v : aAspectVotesM) v = -5;
  aAspectVotesM[0] = 5;
  fVideoInitialisedM = 1;
}

// Gives 0 without a device, which InitAudio takes as no answer yet.
int32_t TvMom5505Sink::ReadFillable() {
  uint32_t fillable = 0;
  if (pAudioDeviceM) pAudioDeviceM->IoctlPointer(kMp2FreeBytes, &fillable);
  return static_cast<int32_t>(fillable);
}

void TvMom5505Sink::InitAudio() {
  TvMomBaseSink::InitAudio();
  fSynchroniseM = 1;
  int32_t muted = fBlankKeepsAudioMutedM;
  // SetAudioStreamType may flush, and StartAudio refuses to start while this flag is set and no
  // still picture is shown. It is lowered for the call and then put back.
  fBlankKeepsAudioMutedM = 0;
  SetAudioStreamType(0, 0, 0);
  fBlankKeepsAudioMutedM = muted;
  maxAudioBufferLevelM = 0;
  // The first non-zero count of free bytes is taken as the buffer's capacity. Fifty tries 100 ms
  // apart give the driver about five seconds.
  for (int32_t i = 0; i < kFillableTries && maxAudioBufferLevelM == 0; i++) {
    maxAudioBufferLevelM = ReadFillable();
    if (maxAudioBufferLevelM == 0) SleepMs(100);
  }
  if (maxAudioBufferLevelM == 0) {
    Log(prierr, "Audio failed to get valid fillable. Aborting setup");
    fAudioOpenM = 0;
    return;
  }
  // The base's InitAudio ran AudioParamsChanged with bit rate 0, which put 0 in the first word, so
  // the whole block is loaded again.
  memcpy(aParamBlockM, kInitialParams, sizeof aParamBlockM);
  if (pAudioDeviceM) pAudioDeviceM->IoctlPointer(kMp2Parameters, aParamBlockM);
  fAudioInitialisedM = 1;
}

void TvMom5505Sink::MainLoop() {
  Log(priinfo, "Starting TvMom5505Sink MainLoop in thread %d", ZelThread::CurrentPid());
  // Setup closed the device but left fAudioOpenM set, so here the flag means that audio is wanted.
  // A failed open clears it.
  if (fAudioOpenM) {
    if (!pAudioDeviceM || !pAudioDeviceM->Open(1, 0)) {
      Log(prierr, "Failed to open audio device, %s", pAudioDeviceM ? pAudioDeviceM->GetName() : "");
      fAudioOpenM = 0;
    } else {
      StartAudio();
    }
  }
  TvMomBaseSink::MainLoop();
}

int32_t TvMom5505Sink::CheckSegment(ZelPesSegment* segment) {
  // Stop comes before start: a flush from another thread leaves both requests. The other way
  // round, StartAudio would find audio running and drop its request, and the stop would then leave
  // silence.
  if (nAudioStopRequestM) StopAudio();
  if (nAudioStartRequestM) StartAudio();
  uint32_t kind = segment->Kind();
  if (kind == kSegmentAc3AudioStart) {
    // Read before SetAudioStreamType, whose flush can update audioParamsM.
    int32_t wasAc3 = audioParamsM.content == 1;
    SetAudioStreamType(1, 1, 5);
    if (!wasAc3 && fDecodeStartedM && !fBlankKeepsAudioMutedM) Resync();
  } else if (kind == kSegmentMpegAudioStart) {
    int32_t wasMpeg = nAudioContentM == 0;
    SetAudioStreamType(0, 0, 0);
    if (!wasMpeg && fDecodeStartedM && !fBlankKeepsAudioMutedM) Resync();
  }
  return 0;
}

void TvMom5505Sink::Pause() {
  TvMomBaseSink::Pause();
  if (fAudioOpenM) StopAudio();
}

void TvMom5505Sink::StartAudio() {
  if (fStandbyM || (fBlankKeepsAudioMutedM && !fStillPictureM)) {
    nAudioStartRequestM = 0;
    return;
  }
  // Tested before fAudioStoppedM, which is still 0 while a stop is queued. In the other order the
  // start half of a flush from another thread would be lost.
  if (Deferred()) {
    nAudioStartRequestM = 1;
    return;
  }
  if (!fAudioStoppedM) {
    nAudioStartRequestM = 0;
    return;
  }
  if (nAudioStopRequestM) {
    Log(prierr, "Almost certain race condition here. We've got a stop request queued up while we're starting!");
  }
  // Type 1, content 1 and synchronising on give the bytes 2, 1, 0, 1. A type other than 0 or 1
  // gives 0 in the first byte.
  uint8_t block[4] = {};
  block[0] = nAudioStreamTypeM == 0 ? 1 : nAudioStreamTypeM == 1 ? 2 : 0;
  if (nAudioContentM == 0 || nAudioContentM == 1) block[1] = static_cast<uint8_t>(nAudioContentM);
  block[3] = fSynchroniseM ? 1 : 0;
  int32_t answer = pAudioDeviceM ? pAudioDeviceM->IoctlPointer(kMp2Start, block) : -1;
  audioParamsM.streamType = nAudioStreamTypeM;
  audioParamsM.content = nAudioContentM;
  audioParamsM.streamClass = nAudioStreamClassM;
  audioParamsM.bitRate = nAudioBitRateM;
  audioParamsM.layer = nAudioLayerM;
  audioParamsM.ten = nAudioTenM;
  audioParamsM.sampleRateCode = nAudioSampleRateCodeM;
  audioParamsM.synchronize = fSynchroniseM;
  if (answer != 0) {
    Log(prierr, "Failed to set up audio driver during StartAudio, err=%d, audioFd=%d", answer,
        pAudioDeviceM ? pAudioDeviceM->GetFd() : -1);
  }
  fAudioStoppedM = 0;
  nAudioStopRequestM = 0;
  nAudioStartRequestM = 0;
}

void TvMom5505Sink::StopAudio() {
  if (!fAudioStoppedM) {
    if (Deferred()) {
      nAudioStopRequestM = 1;
      return;
    }
    AudioIoctl(kMp2Stop);
  }
  // Reached even when audio was already stopped, so the byte count, PTS states and STC offset are
  // reset by each stop that is not deferred.
  fAudioStoppedM = 1;
  nAudioBytesWrittenM = 0;
  fAudioStartedM = 0;
  nAudioStopRequestM = 0;
  videoPtsStateM = audioPtsStateM = 0;
  nStcOffsetM = kStcUnset;
}

int32_t TvMom5505Sink::WaitForAudioSpace(int32_t n) {
  NoteAudioWrite();
  if (n > nAudioMaxThresholdM) {
    Log(priinfo, "audio write bigger than audio buffer, discarding");
    Log(prierr, "lengthToWrite=%d, audioBufSize=%d", n, nAudioMaxThresholdM);
    return -1;
  }
  int32_t level = GetAudioBufferLevel();
  if (level < 0) {
    Log(prierr, "bogus audioAvailable reported by 5505.  Ignoring buffer level and sending audio");
    Log(prierr, "maxAudioBufferLevelM=%lu abufLevel=%d", static_cast<unsigned long>(maxAudioBufferLevelM), level);
    return 0;
  }
  // Until audio has started the whole capacity may be filled; afterwards the limit is half the bit
  // rate.
  int32_t limit = fAudioStartedM ? nAudioMaxThresholdM : maxAudioBufferLevelM;
  int32_t rate = static_cast<int32_t>(nAudioBitRateM);
  for (int32_t waits = 0; level + n > limit; waits++) {
    // Reached after 52 sleeps of 30 to 100 ms, so after roughly 1.6 to 5.2 seconds without enough
    // room.
    if (waits == kWaitsBeforeReset) {
      Log(priinfo, "audio chip wedged, resetting chip");
      fputs("============================\n", stderr);
      fputs("=   wedged, resetting chip =\n", stderr);
      fputs("============================\n", stderr);
      fprintf(stderr, "abufLevel=%d, segBuf.Len=%d\n", level, n);
      FlushAudio();
      return -1;
    }
    // Time for the excess to play out, in milliseconds. With level 15000, n 2000, limit 16000 and
    // rate 32000 it is 1000 * 1000 / 32000 = 31. A rate of 0 gives 0, raised to 30.
    int64_t computed = rate > 0 ? static_cast<int64_t>(level + n - limit) * 1000 / rate : 0;
    int32_t t = computed < 30 ? 30 : computed > 100 ? 100 : static_cast<int32_t>(computed);
    if (computed > 100) {
      Log(prierr, "WaitForSpaceAvailable calculated a large sleep: %d. bufLevel=%d, lengthToWrite=%d, bitrate=%d",
          static_cast<int32_t>(computed), level, n, rate);
      Log(prierr, "maxAudioBuf = %d, abufLevel=%d", maxAudioBufferLevelM, level);
    }
    SleepMs(t);
    level = GetAudioBufferLevel();
  }
  return 0;
}

void TvMom5505Sink::StartAudioWithVideo() {
  if (!fAudioOpenM) return;
  fStillPictureM = 0;
  if (fBlankKeepsAudioMutedM || fStandbyM) {
    Log(priinfo, "Audio blacked out during setSTC, aborting!");
    StopAudio();
    return;
  }
  if (nSyncM == 0) {
    if (audioParamsM.synchronize && !fStartAudioUsingVideo) {
      Log(prierr, "setAudioSTC with bad state. audioParamsM.synchronize = %d, fStartAudioUsingVideo = %s",
          audioParamsM.synchronize, "false");
      Log(prierr, "   videoPtsStateM=%d audioPtsStateM=%d", videoPtsStateM, audioPtsStateM);
      fStartAudioUsingVideo = 1;
    }
    nStcOffsetM = 0;
  }
  if (fStartAudioUsingVideo) {
    if (nSyncM == 0) {
      Log(prierr, "Setting audioSTC has bad state, we're !synchronized but we're using video");
      fStartAudioUsingVideo = 0;
    }
    if (fStartAudioUsingVideo) {
      // With nSyncM set, this request takes the place of the STC set-up below. The flag is used
      // up, so the next call goes on to kMp2SetStc unless it has been raised again.
      VideoIoctl(kVidAudioClockLock);
      nSyncM = 1;
      fStartAudioUsingVideo = 0;
      return;
    }
  }
  AudioIoctl(kMp2SetStc, static_cast<int32_t>(static_cast<uint32_t>(nStcOffsetM)));
  if (nSyncM) {
    StartVideoDecode();
    VideoIoctl(kVidPlay);
    VideoIoctl(kVidRestart);
    VideoIoctl(kVidAudioStart, 21);
    SetStc(nStcOffsetM, 1);
  } else if (audioParamsM.synchronize) {
    Log(priinfo, "need video to set audio");
  }
}

void TvMom5505Sink::SetSyncMode(int32_t freeRunning) {
  if (freeRunning == 0) {
    VideoIoctl(kVidAvSync, 1);
    int32_t was = fSynchroniseM;
    fSynchroniseM = 1;
    nSyncM = 1;
    // The driver learns the mode from the start block alone, so a change needs a restart; without
    // one, audio is left running.
    if (!was) {
      StopAudio();
      StartAudio();
    }
  } else if (freeRunning == 1) {
    if (fVideoOpenM) VideoIoctl(kVidAvSync, 0);
    if (fAudioOpenM) {
      int32_t was = fSynchroniseM;
      fSynchroniseM = 0;
      if (was) {
        StopAudio();
        StartAudio();
      }
    }
    nSyncM = 0;
  }
}

void TvMom5505Sink::SetAudioStreamType(int32_t type, int32_t content, int32_t streamClass) {
  TvMomBaseSink::SetAudioStreamType(type, content, streamClass);
  // streamClass is not compared, as it is not part of the start block.
  if ((type != audioParamsM.streamType || content != audioParamsM.content) && fAudioOpenM) FlushAudio();
}

// A rate of 24000 gives a first word of 1500 and thresholds of 6000 (low), 9000 (start) and 12000
// (maximum).
void TvMom5505Sink::AudioParamsChanged() {
  int32_t r = static_cast<int32_t>(nAudioBitRateM);
  aParamBlockM[0] = static_cast<int16_t>(r / 16);
  nAudioLowThresholdM = r / 4;
  nAudioMaxThresholdM = r / 2;
  nAudioStartThresholdM = r / 4 + r / 8;
  if (fAudioOpenM && pAudioDeviceM) pAudioDeviceM->IoctlPointer(kMp2Parameters, aParamBlockM);
}

void TvMom5505Sink::FlushAudio() {
  StopAudio();
  StartAudio();
}

// The driver reports free space, not fill: capacity 65536 with 60000 free is a level of 5536. More
// free bytes than the recorded capacity make it negative, which WaitForAudioSpace checks for.
int32_t TvMom5505Sink::GetAudioBufferLevel() { return maxAudioBufferLevelM - ReadFillable(); }

int32_t TvMom5505Sink::GetAudioBufferFree() { return ReadFillable(); }

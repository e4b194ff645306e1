#pragma once
// TvMomBaseSink: what every decoder sink does whatever its chip. It pulls
// PES buffers from the transform in front of it in its sink thread, writes
// them to the decoder's video and audio devices, and answers the video and
// media managers' events: pause and play, repositions, blanking, standby,
// outputs opened and closed as the device manager hands the decoder from
// one output's sink to the other's. The chip's sinks add the device names,
// the thread and the audio side.
//
// Lives in a shared pool (operator new(size, pool)): the sink thread, the
// media manager and the event senders are all processes. Play state and
// flags are plain words those processes share.
#include <cstdint>

#include "media/sink/zeldevice.h"
#include "media/sink/zelsink.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelthread.h"

// A device could not be opened.
constexpr ZelStatus errSinkDeviceOpen = 0x60001;

// Event types the sink answers.
enum : int32_t {
  EVT_SINK_PLAY = 0,
  EVT_SINK_STOP = 1,
  EVT_SHUTDOWN = 2,
  EVT_SINK_REPOSITION = 7,
  EVT_SINK_9 = 9,
  EVT_TRICKPLAY = 11,
  EVT_SINK_RESYNC = 12,
  EVT_SINK_JUMP = 14,
  EVT_SINK_17 = 17,
  EVT_SINK_TO_MASTER = 18,
  EVT_SINK_RESUME = 37,
  EVT_SINK_CAPTIONS = 39,
  EVT_SINK_MUTE = 43,
  EVT_SINK_STANDBY = 48,
  EVT_SINK_DEVICE = 52,
  EVT_SINK_UNBLANK = 53,
  EVT_SINK_58 = 58,
  EVT_SINK_RF_CHANNEL = 74,
  EVT_SINK_AUDIO_MODE = 81,
  EVT_SINK_WIDESCREEN = 84,
};

// Sub-codes of EVT_SINK_DEVICE (word 1: the output kind).
enum : int32_t {
  kSinkDeviceOpen = 0,
  kSinkDeviceClose = 1,
  kSinkDeviceRequest = 2,
  kSinkDeviceRelease = 3,
};

// Play states.
enum TvMomPlayState : int32_t {
  kSinkPaused = 1,
  kSinkSlow = 2,
  kSinkNormal = 3,
  kSinkScan = 4,
  kSinkFastScan = 5,
  kSinkTrickPlay = 6,
  kSinkPausePending = 7,
};

class TvMomBaseSink : public ZelSink, public ZelOutputUser {
 public:
  static constexpr uint32_t kPtsPreroll = 20000;
  static constexpr int32_t kMaxDeferredAudio = 344;
  static constexpr int32_t kPesCollectorBytes = 32;
  static constexpr int32_t kCaptionFeedBytes = 256;
  static constexpr int32_t kAspectCodes = 5;
  // Video buffer level above which Play waits in FastScan.
  static constexpr int32_t kFastScanDrainBytes = 0x10000;

  // The chip's sink constructors: an element of graph named name, made in
  // pool (operator new(size, pool)); no devices, no thread, Normal.
  TvMomBaseSink(ZelMempool* pool, EvtPipeControl* graph, const char* name);
  // Closes what is open, joins the sink thread (unless it runs this), drops
  // the rest.
  ~TvMomBaseSink() override;

  // Slots 7 and 8: eventCallback and SecondaryEventCallback.
  int32_t Classify(EvtEvent event) override { return eventCallback(event); }
  int32_t Handle(EvtEvent event) override { return SecondaryEventCallback(event); }
  // In the sender's thread: 1 not interested, 3 done, 4 queued for the sink
  // thread, 5 passed on.
  int32_t eventCallback(const EvtEvent& event);
  // In the sink thread, for a queued event: 1 or 3.
  int32_t SecondaryEventCallback(const EvtEvent& event);

  ZelTime GetCurrentTime() override;
  // 0 without video.
  int32_t GetTimeCodeFrames() override;
  // Keeps a reference to transform (null drops the one held).
  void SetUpstreamTransform(ZelXfrm* transform) override;
  // Claims, opens and starts the devices asked for and subscribes to the
  // sink's events. 0, also when already set up or without a manager (then
  // nothing is opened); errSinkDeviceOpen when a granted device does not
  // open. A refused device is left closed.
  ZelStatus Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) override;
  // From any thread (the device manager's hand-over too): 0, or
  // errSinkDeviceOpen when the device cannot be opened or the kind is not
  // one of the two. The sink thread finishes the work.
  ZelStatus OpenOutput(int32_t kind) override;
  // errSinkDeviceOpen for another kind; 0 when audio is not open; else the
  // sink thread's answer when called there, 1 when queued for it.
  ZelStatus CloseOutput(int32_t kind) override;

  // Slots 17 to 76, as the chips' sinks override them.
  virtual void StartThread() {}
  virtual void InitVideo() {}
  virtual void InitAudio();
  // The sink thread's loop, until EVT_SHUTDOWN.
  virtual void MainLoop();
  // One buffer's segments to the decoder. The chip sinks bring the intake.
  virtual void HandleBuffer(ZelXfrmBufPes* buffer);
  virtual int32_t CheckSegment(ZelPesSegment*) { return 0; }
  virtual void Play();
  virtual void Pause();
  virtual void SetSlowMotion(int32_t factor);
  virtual void StartFastScan();
  virtual ZelDevice* GetDeviceForStream(int32_t streamClass);
  virtual void Blank(int32_t on, int32_t flush, int32_t keepAudioMuted);
  virtual int32_t CheckAvSync(ZelPesSegment* segment, int32_t isIndex);
  virtual void StartAudio() {}
  virtual void StopAudio() {}
  virtual int32_t WriteAudio(const uint8_t* data, int32_t length);
  virtual int32_t WaitForAudioSpace(int32_t) { return 0; }
  virtual void NoteAudioWrite() {}
  virtual void SetStc(int64_t pts, int32_t which);
  virtual void StartAudioWithVideo();
  virtual int64_t GetStc();
  virtual void SetSyncMode(int32_t) {}
  virtual void SetAudioStreamType(int32_t type, int32_t content, int32_t streamClass);
  virtual void SetAudioMode(int32_t mode);
  virtual int32_t Slot41() { return 0; }
  virtual void SetAudioOutputMode(int32_t mode, int32_t forAc3);
  virtual int32_t ParseAudioHeader(const uint8_t* header, int32_t length);
  virtual void SetAspectBits(int32_t aspect, int32_t word);
  virtual void AudioParamsChanged() {}
  virtual int64_t ReadVideoPts();
  virtual void Resync();
  virtual void FlushVideo();
  virtual void FlushAudio() {}
  virtual void StartVideoDecode();
  virtual void StopVideoDecode();
  virtual void ShowStillPicture();
  // Bytes in the video decoder's buffer; -1 without video.
  virtual int32_t GetVideoBufferLevel();
  virtual int32_t GetAudioBufferLevel() { return 0; }
  virtual int32_t GetAudioBufferFree() { return 0; }
  virtual int32_t HandleDeviceControl(const EvtEvent& event);
  virtual int32_t HandleAudioModeEvent(const EvtEvent& event);
  virtual void SendCaptionField1(uint8_t b1, uint8_t b2);
  virtual void SendCaptionField2(uint8_t b1, uint8_t b2);
  virtual void VoteAspectRatio(int32_t code);
  virtual void SetWss(int32_t word);
  virtual void EraseCaptions();
  virtual void FeedTestCaptions();
  virtual void SetStcFromPts(int64_t pts) { SetStc(pts, 0); }
  // The upstream transform's next; null without one. status stays as given.
  virtual ZelStatus GetNextBuffer(ref<ZelXfrmBuf>* out, const ZelTime* timeout, int32_t wait, int32_t* status);
  virtual int32_t HandleVideoCommand(const EvtEvent&) { return NOINTEREST; }
  virtual int32_t HandleReposition(const EvtEvent& event);
  virtual void Unblank(int32_t flag);
  virtual void BufferDone(ZelXfrmBufPes*) {}
  virtual int32_t ResumeFromPause();
  virtual int32_t AfterFlush() { return 0; }
  virtual void AfterStop() {}
  // At EVT_SHUTDOWN in the sink thread, before the open devices close: what
  // the chip needs to be left in for the next output's sink.
  virtual void LeaveDecoder() {}
  virtual void EnterScanMode();
  virtual void BeforeReposition() {}
  virtual int32_t IsFreeRunning() { return !nSyncM && fVideoOpenM; }
  virtual void SetRfOutput(int32_t on);

  // The low 7 bits of character with bit 7 making the parity odd.
  static uint8_t ComputeOddParity(uint8_t character);
  // The trick-play gates of HandleBuffer, in the order it runs them:
  // entry and exit of trick-play buffers with the Scan and FastScan level
  // waits and the end of a fast scan, before the segments;
  void TrickBufferEntry(ZelXfrmBufPes* buffer);
  // the step counter, for each segment;
  void TrickStepCheck(const ZelPesSegment& segment);
  // fast-scan B-picture dropping, for each segment: 1 when it is not to be
  // written (skipping carries the state from segment to segment);
  int32_t TrickFastScanSkips(const ZelPesSegment& segment, int32_t* skipping);
  // the Slow and TrickPlay level waits and a pending resume, after them.
  void TrickBufferExit();

  // Every sleep of the sinks: whole 1/60-s ticks, the remainder dropped.
  void SleepMs(int32_t ms);
  // The sink thread, or null.
  ZelThread* SinkThread() const { return pSinkThreadM.get(); }

  // Devices.
  ref<ZelDevice> pVideoDeviceM;
  ref<ZelDevice> pAudioDeviceM;
  ref<ZelThread> pSinkThreadM;
  ref<ZelXfrm> pUpstreamM;
  ref<ZelDeviceManager> pDeviceManagerM;
  int32_t nTvStandardM;
  ref<ZelSema> pHoldSemaM;
  ref<ZelSema> pSinkSemaM;
  uint32_t nPtsPrerollM;
  int32_t nOwnerCookieM;
  volatile int32_t nPlayStateM;
  int32_t nSyncM;
  int32_t fDecodeStartedM;
  int32_t fSetupDoneM;
  volatile int32_t fInterruptM;
  // Aspect.
  int32_t aAspectVotesM[kAspectCodes];
  int32_t nAspectM;
  int32_t nAspectCodeM;
  int32_t fWideScreenM;
  int32_t fWssNoWordM;
  int32_t nWssWordM;
  int32_t nAnnouncedAspectM;
  int32_t nAnnouncedAspectCodeM;
  // Captions.
  int32_t fCaptionsOnM;
  int32_t fSavedCaptionsOnM;
  uint8_t aPendingField1M[2];
  uint8_t aLastField2M[2];
  int32_t nCaptionFeedPassesM;
  int32_t nCaptionFeedFdM;
  int32_t nCaptionFeedPosM;
  int32_t nCaptionFeedBytesM;
  uint8_t aCaptionFeedM[kCaptionFeedBytes];
  // Trick play.
  int32_t framesPerSecond;
  int32_t nStepM;
  int32_t fFastScanM;
  int32_t fCarriedSkipM;
  int32_t nResumeM;
  volatile int32_t fHaveDataM;
  int32_t fSkipNextBufferM;
  int32_t fVideoReleasePendingM;
  int32_t nPicturesHeldM;
  // Outputs.
  volatile int32_t fVideoOpenM;
  volatile int32_t fAudioOpenM;
  int32_t fStandbyM;
  int32_t fBlankedM;
  int32_t fBlankKeepsAudioMutedM;
  volatile int32_t nBlankRequestM;
  int32_t fVideoInitialisedM;
  int32_t fAudioInitialisedM;
  // A/V synchronisation.
  uint8_t aVideoPesM[kPesCollectorBytes];
  uint8_t aAudioPesM[kPesCollectorBytes];
  int32_t cVideoPesFullnessM;
  int32_t cAudioPesFullnessM;
  int32_t nPendingStreamIdM;
  int32_t videoPtsStateM;
  int32_t audioPtsStateM;
  int64_t nStcOffsetM;
  int32_t maxAudioBufferLevelM;
  int32_t nAudioBytesWrittenM;
  int32_t nAudioLowThresholdM;
  int32_t nAudioMaxThresholdM;
  int32_t nAudioStartThresholdM;
  int32_t fAudioStartedM;
  int32_t nVideoDriftM;
  int32_t nAudioDriftM;
  int32_t nResyncCountM;
  int32_t nAudioStreamTypeM;
  int32_t nAudioContentM;
  int32_t nAudioStreamClassM;
  uint32_t nAudioBitRateM;
  uint8_t nAudioLayerM;
  uint8_t nAudioTenM;
  uint16_t nAudioSampleRateCodeM;
  int32_t fSynchroniseM;
  int32_t nAudioOutputModeMpegM;
  int32_t nAudioOutputModeAc3M;
  int32_t fAudioStoppedM;
  int32_t nAudioStartRequestM;
  int32_t nAudioStopRequestM;
  volatile int32_t fStartAudioUsingVideo;
  int32_t fStillPictureM;
  ZelTime tIndexTimeM;
  int32_t cDeferredAudioM;
  int32_t aDeferredAudioM[kMaxDeferredAudio];
  volatile int32_t nStopM;
  ref<ZelLogger> pLoggerM;
  volatile int32_t nBlankLockM;
  int32_t fMeasureOvershootM;
  int32_t fMeasurePendingM;
  int32_t nScanThresholdM;
  int32_t nSlowThresholdM;
  // Counted among the process's set-up sinks (the record cache's users).
  int32_t fCountedM;

 protected:
  // One sleep of n ticks; the seam tests move the decoder's clock by.
  virtual void SleepTicks(int32_t n);
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // "Wake": the hold semaphore, when the sink thread waits on it.
  void Wake();
  int32_t InSinkThread() const;
  // Handles every queued event without waiting.
  void PollPending();
  int32_t Ioctl(ZelDevice* device, uint32_t command, int32_t value);
  int32_t VideoIoctl(uint32_t command, int32_t value = 0) { return Ioctl(pVideoDeviceM.get(), command, value); }
  int32_t AudioIoctl(uint32_t command, int32_t value = 0) { return Ioctl(pAudioDeviceM.get(), command, value); }
  // The device-control event for kind, handled at once in the sink thread
  // (its answer), else queued (1 when queued).
  int32_t DeviceControl(int32_t subCode, int32_t kind);
  int32_t PlayEvent(const EvtEvent& event);
  int32_t PauseEvent();
  int32_t StopEvent();
  int32_t ShutdownSecondary();
  int32_t JumpPrimary(const EvtEvent& event);
  int32_t JumpSecondary(const EvtEvent& event);
  int32_t StandbyEvent(const EvtEvent& event);
  int32_t TrickPlayPrimary(const EvtEvent& event);
  int32_t TrickPlaySecondary(const EvtEvent& event);
  int32_t CaptionPrimary(const EvtEvent& event);
  ZelStatus AcquireDevices(int32_t video, int32_t audio);
};

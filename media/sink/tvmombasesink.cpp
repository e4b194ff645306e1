/*
 * Runs a television output: a loop pulls buffers from the upstream transform, passes the PES ones
 * to HandleBuffer and gives them back. Events are answered in two steps: eventCallback changes
 * state and flags at once, and what it queues is finished by SecondaryEventCallback when the loop
 * polls. nPlayStateM ties the two together; the loop parks on pHoldSemaM when it finds a pause,
 * and Wake releases it. The rest controls the decoder: opening and closing outputs, blanking,
 * flushing, clocks, audio modes and a black still picture. Subclasses replace steps such as
 * StartAudio and InitAudio.
 */
#include "media/sink/tvmombasesink.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "media/clips/momglobals.h"
#include "platform/avdecoder.h"
#include "runtime/hwcap.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace {

constexpr int64_t kStcUnset = -1;
constexpr uint32_t kMpegAudioSetMode = kAudSetMode;

// Fast scan, trick play and a pending pause are not counted; PlayEvent tests for the first two by
// itself.
bool Trick(int32_t state) { return state == kSinkPaused || state == kSinkScan || state == kSinkSlow; }

}  // namespace

TvMomBaseSink::TvMomBaseSink(ZelMempool* pool, EvtPipeControl* graph, const char* name)
    : ZelSink(graph, name) {
  (void)pool;  // the object was made there: Pool() is the same pool
  nTvStandardM = 0;
  nPtsPrerollM = kPtsPreroll;
  nOwnerCookieM = 0;
  nPlayStateM = kSinkNormal;
  nSyncM = fDecodeStartedM = fSetupDoneM = 0;
  fInterruptM = 0;
  for (int32_t& v : aAspectVotesM) v = 0;
  nAspectM = 0;
  nAspectCodeM = 4;
  fWideScreenM = fWssNoWordM = 0;
  nWssWordM = 0xffff;
  nAnnouncedAspectM = 0;
  nAnnouncedAspectCodeM = 4;
  fCaptionsOnM = fSavedCaptionsOnM = 1;
  aPendingField1M[0] = aPendingField1M[1] = 0x80;
  aLastField2M[0] = aLastField2M[1] = 0;
  nCaptionFeedPassesM = nCaptionFeedFdM = nCaptionFeedPosM = nCaptionFeedBytesM = 0;
  memset(aCaptionFeedM, 0, sizeof aCaptionFeedM);
  framesPerSecond = 30;
  nStepM = fFastScanM = fCarriedSkipM = nResumeM = 0;
  fHaveDataM = 1;
  fSkipNextBufferM = fVideoReleasePendingM = nPicturesHeldM = 0;
  fVideoOpenM = 0;
  fAudioOpenM = 0;
  fStandbyM = fBlankedM = fBlankKeepsAudioMutedM = 0;
  nBlankRequestM = 0;
  fVideoInitialisedM = fAudioInitialisedM = 0;
  memset(aVideoPesM, 0, sizeof aVideoPesM);
  memset(aAudioPesM, 0, sizeof aAudioPesM);
  cVideoPesFullnessM = cAudioPesFullnessM = nPendingStreamIdM = 0;
  videoPtsStateM = audioPtsStateM = 0;
  nStcOffsetM = kStcUnset;
  maxAudioBufferLevelM = nAudioBytesWrittenM = 0;
  nAudioLowThresholdM = nAudioMaxThresholdM = nAudioStartThresholdM = fAudioStartedM = 0;
  nVideoDriftM = nAudioDriftM = nResyncCountM = 0;
  nAudioStreamTypeM = nAudioContentM = 0;
  nAudioStreamClassM = 6;
  nAudioBitRateM = 0;
  nAudioLayerM = 0;
  nAudioTenM = 10;
  nAudioSampleRateCodeM = 0;
  fSynchroniseM = nAudioOutputModeMpegM = nAudioOutputModeAc3M = 0;
  fAudioStoppedM = nAudioStartRequestM = nAudioStopRequestM = 0;
  fStartAudioUsingVideo = 0;
  fStillPictureM = 0;
  cDeferredAudioM = 0;
  memset(aDeferredAudioM, 0, sizeof aDeferredAudioM);
  nStopM = 0;
  nBlankLockM = 0;
  const char* measure = getenv("measure_overshoot");
  // Just the exact value "true" turns this on; an unset variable or other text leaves it off.
  fMeasureOvershootM = measure && strcmp(measure, "true") == 0;
  fMeasurePendingM = 0;
  nScanThresholdM = nSlowThresholdM = 0;
  fCountedM = 0;
  // Starts at 0 so that the first wait on it parks the sink thread.
  pHoldSemaM = new (Pool()) ZelSema(0);
  // Starts at 1 and serves as a lock around the play-state check.
  pSinkSemaM = new (Pool()) ZelSema(1);
}

TvMomBaseSink::~TvMomBaseSink() {
  if (fVideoOpenM && pVideoDeviceM) pVideoDeviceM->Close();
  if (fAudioOpenM && pAudioDeviceM && pAudioDeviceM->IsOpen()) pAudioDeviceM->Close();
  // The manager's lists hold counted references, so a sink being destroyed
  // is in none of them: giving the kinds back here would only count this
  // object up from zero again.
  if (fCountedM) {
    // ShutdownSecondary clears fCountedM when it gives the count back, so a sink is taken off
    // once, whether it was shut down first or just destroyed.
    ref<MOMGlobals> globals;
    GetMOMGlobals(&globals);
    if (globals) globals->AddSink(-1);
  }
  // The last reference may be dropped by the sink thread itself, and a thread that joined itself
  // would wait for ever.
  if (pSinkThreadM && ZelThread::Current() != pSinkThreadM.get()) pSinkThreadM->Join();
  pHoldSemaM = nullptr;
  pSinkSemaM = nullptr;
  pLoggerM = nullptr;
  pDeviceManagerM = nullptr;
  pUpstreamM = nullptr;
  pSinkThreadM = nullptr;
  pVideoDeviceM = nullptr;
  pAudioDeviceM = nullptr;
}

// ---- helpers ----

void TvMomBaseSink::SleepMs(int32_t ms) { SleepTicks(ZelTime(static_cast<int64_t>(ms) * 1000000).ToTicks()); }

void TvMomBaseSink::SleepTicks(int32_t n) { ZelSleepTicks(n); }

void TvMomBaseSink::Log(int32_t level, const char* format, ...) {
  // Levels above the limit are dropped before any formatting. Until Setup has made the logger,
  // messages go out under id 0.
  if (level > ZelLogMin()) return;
  va_list args;
  va_start(args, format);
  ZelLogV(pLoggerM ? pLoggerM->nLogIdM : 0, level, "ZelSink::Trace", format, args);
  va_end(args);
}

// Under the sink semaphore, which the sink thread holds from its play-state
// check until it is parked: a wake given in between is not lost.
void TvMomBaseSink::Wake() {
  if (InSinkThread()) return;  // it is not parked
  pSinkSemaM->Down();
  // A negative count means that a thread is waiting. Raising the count with nobody parked would
  // let the next pause fall straight through.
  if (pHoldSemaM->Count() < 0) pHoldSemaM->Up();
  pSinkSemaM->Up();
}

// Answers 0 as long as no sink thread exists, so calls during set-up count as coming from outside.
int32_t TvMomBaseSink::InSinkThread() const {
  return pSinkThreadM && ZelThread::Current() == pSinkThreadM.get() ? 1 : 0;
}

void TvMomBaseSink::PollPending() {
  while (PollEventNow() != NOEVENT) {
  }
}

int32_t TvMomBaseSink::Ioctl(ZelDevice* device, uint32_t command, int32_t value) {
  // Without a device the answer is -1, so callers need not test the pointer first.
  return device ? device->IoctlValue(command, value) : -1;
}

// ---- set-up and the sink thread ----

ZelStatus TvMomBaseSink::AcquireDevices(int32_t video, int32_t audio) {
  fVideoOpenM = 0;
  if (video) {
    ZelStatus granted = pDeviceManagerM->Acquire(kZelDeviceVideo, this);
    // Being denied a device is no error: the output stays closed and set-up goes on. A device that
    // is granted but cannot be opened does fail the set-up.
    if (granted) {
      Log(priinfo, "%p denied video device, %s\n", static_cast<void*>(this), ZelErrorName(granted));
    } else if (!pVideoDeviceM || !pVideoDeviceM->Open(1, 0)) {
      Log(prierr, "Failed to open video device %s", pVideoDeviceM ? pVideoDeviceM->GetName() : "");
      return errSinkDeviceOpen;
    } else {
      fVideoOpenM = 1;
    }
  }
  fAudioOpenM = 0;
  if (audio) {
    ZelStatus granted = pDeviceManagerM->Acquire(kZelDeviceAudio, this);
    if (granted) {
      Log(priinfo, "%p denied audio device, %s\n", static_cast<void*>(this), ZelErrorName(granted));
      return 0;
    }
    if (!pAudioDeviceM || !pAudioDeviceM->Open(1, 0)) {
      Log(prierr, "Failed to open audio device %s", pAudioDeviceM ? pAudioDeviceM->GetName() : "");
      return errSinkDeviceOpen;
    }
    // Audio timing runs through the video decoder's clock.
    if (!pVideoDeviceM || !pVideoDeviceM->Open(1, 0)) {
      Log(prierr, "Failed to open video device %s", pVideoDeviceM ? pVideoDeviceM->GetName() : "");
      return errSinkDeviceOpen;
    }
    // Raised last, after both the audio device and the video decoder behind its timing are open.
    fAudioOpenM = 1;
  }
  return 0;
}

ZelStatus TvMomBaseSink::Setup(ZelDeviceManager* manager, int32_t video, int32_t audio, int32_t cookie) {
  // Held until Setup returns. StopEvent and EVT_SINK_UNBLANK take the same lock before they change
  // nBlankRequestM, which is reset below.
  ZelSpinGuard guard(&nBlankLockM);
  nOwnerCookieM = cookie;
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (Pool()) ZelString("ZelSink::Trace");
  pLoggerM = logger;
  // A repeated call, or one without a manager, ends here with 0, having renewed just the cookie
  // and the logger.
  if (fSetupDoneM || !manager) return 0;

  pDeviceManagerM = manager;
  ZelStatus status = AcquireDevices(video, audio);
  if (status) return status;

  nPtsPrerollM = kPtsPreroll;
  if (fVideoOpenM) InitVideo();
  if (fAudioOpenM) InitAudio();
  // Mode 0 ties audio and video together and needs both outputs; a single one runs free with 1.
  // This has to follow InitAudio, which may clear fAudioOpenM on failure.
  SetSyncMode(fVideoOpenM && fAudioOpenM ? 0 : 1);
  Play();

  ref<ZelHwCap> hw = new (Pool()) ZelHwCap();
  if (hw->UsesApg() == 1) {
    SetupMultipleBuf(Pool(), 4, 0);
  } else {
    SetupMultipleBuf(Pool(), 2, 1);
  }
  nTvStandardM = hw->GetTvStandard();
  // Counted once per sink. ShutdownSecondary uses the total to tell when the last sink has gone.
  if (!fCountedM) {
    ref<MOMGlobals> globals;
    GetMOMGlobals(&globals);
    if (globals) {
      globals->AddSink(1);
      fCountedM = 1;
    }
  }

  nStepM = fFastScanM = fCarriedSkipM = 0;
  fCaptionsOnM = fSavedCaptionsOnM = 1;
  nBlankRequestM = 0;
  fSkipNextBufferM = fVideoReleasePendingM = 0;
  nVideoDriftM = nAudioDriftM = nResyncCountM = 0;
  framesPerSecond = 30;
  nResumeM = 0;
  nCaptionFeedFdM = 0;
  fHaveDataM = 1;
  cVideoPesFullnessM = cAudioPesFullnessM = 0;
  fWssNoWordM = fWideScreenM = 0;
  nAnnouncedAspectM = 0;
  nAnnouncedAspectCodeM = 4;

  for (int32_t type : {0, 1, 2, 11, 9, 17, 14, 53, 37, 7, 18, 39, 12, 43, 48, 52, 58, 74, 81, 84}) Subscribe(type);
  return 0;
}

void TvMomBaseSink::MainLoop() {
  nStopM = 0;
  nCaptionFeedPassesM = nCaptionFeedPosM = nCaptionFeedBytesM = 0;
  int32_t failures = 0;
  int32_t wait = 1;
  const ZelTime halfSecond(500000000LL);
  while (!nStopM) {
    if (!fVideoOpenM && !fAudioOpenM) {
      PollPending();
      // PollPending may have opened an output or stopped the sink, so the state is tested again
      // before the thread settles down to wait for an event.
      if (!fVideoOpenM && !fAudioOpenM && !nStopM) PollEvent(nullptr);
    }
    // Either poll above can run ShutdownSecondary, which sets nStopM.
    if (nStopM) break;
    // Wake-ups given while the thread was not parked are stale.
    while (pHoldSemaM->TryDown() > 0) {
    }
    ZelRtAssert(pHoldSemaM->Count() >= 0, "setsema");
    pSinkSemaM->Down();
    // With fHaveDataM 0 a paused loop runs on until it has handled a buffer whose nEditStateM is
    // not -1, and parks after that.
    if (nPlayStateM == kSinkPaused && fHaveDataM) {
      // Woken, the thread goes on without the sink semaphore: holding it
      // into the next pass would park the thread on itself.
      Pause();
      ZelSema::SignalAndWait(pHoldSemaM.get(), pSinkSemaM.get(), nullptr);
    } else if (nPlayStateM == kSinkPausePending) {
      // Pause turns the pending state into kSinkPaused before the thread parks.
      Pause();
      nResumeM = 1;
      ZelSema::SignalAndWait(pHoldSemaM.get(), pSinkSemaM.get(), nullptr);
    } else {
      pSinkSemaM->Up();
    }
    // Nobody would show a buffer now, so the loop goes back to its top and waits there for an
    // event.
    if (!fVideoOpenM && !fAudioOpenM) fSkipNextBufferM = 1;
    if (fSkipNextBufferM) {
      fSkipNextBufferM = 0;
      continue;
    }

    ref<ZelXfrmBuf> got;
    int32_t status = 0;
    GetNextBuffer(&got, &halfSecond, wait, &status);
    auto* buffer = dynamic_cast<ZelXfrmBufPes*>(got.get());
    if (!buffer) {
      // A buffer that is not a PES buffer still belongs to the upstream transform and has to go
      // back to it.
      if (got && pUpstreamM) pUpstreamM->releaseEmptyBuf(got.get());
      // The first ten empty pulls in a row just drain the event queue. From the eleventh on, the
      // loop waits up to half a second for an event, so a dry source does not keep it spinning.
      if (failures <= 9) {
        PollPending();
      } else {
        PollEvent(&halfSecond);
      }
      if (status == 0) failures++;
      continue;
    }
    failures = 0;
    fHaveDataM = buffer->nEditStateM == -1 ? 0 : 1;
    if (wait) PollPending();
    // The poll just above can stop the sink or close its outputs; the buffer is then not handled,
    // but is still given back below.
    if (!nStopM && (fVideoOpenM || fAudioOpenM)) {
      HandleBuffer(buffer);
      // After a buffer with nEditStateM 2, the next one is handled without polling for events in
      // between.
      wait = buffer->nEditStateM != 2;
    }
    if (pUpstreamM) pUpstreamM->releaseEmptyBuf(buffer);
  }
  Log(priinfo, "Sink done");
}

ZelStatus TvMomBaseSink::GetNextBuffer(ref<ZelXfrmBuf>* out, const ZelTime* timeout, int32_t wait,
                                        int32_t* status) {
  (void)wait;
  (void)status;  // the transforms in front take only the buffer and the time-out
  *out = nullptr;
  // Leaves the buffer null, which MainLoop counts as an empty pull.
  if (!pUpstreamM) return 0;
  return pUpstreamM->next(out, timeout);
}

void TvMomBaseSink::SetUpstreamTransform(ZelXfrm* transform) { pUpstreamM = transform; }

// ---- events ----

int32_t TvMomBaseSink::eventCallback(const EvtEvent& event) {
  switch (event.Type()) {
    case EVT_SINK_PLAY:
      return event.Byte(4) ? PlayEvent(event) : PauseEvent();
    case EVT_SINK_STOP:
      return StopEvent();
    case EVT_SHUTDOWN:
      // The state must be normal before the thread wakes, or it would park again. The event is
      // queued before the wake so that the thread finds it at its next poll.
      nPlayStateM = kSinkNormal;
      Enqueue(event);
      Wake();
      return CONSUMED;
    case EVT_SINK_REPOSITION:
      // CONSUMED means that HandleReposition has queued the event itself; returning QEVENT as well
      // would have it handled twice.
      if (HandleReposition(event) == CONSUMED) return CONSUMED;
      fInterruptM = 1;
      return QEVENT;
    case EVT_TRICKPLAY:
      return TrickPlayPrimary(event);
    case EVT_SINK_CAPTIONS:
      return CaptionPrimary(event);
    case EVT_SINK_9:
    case EVT_SINK_RESYNC:
    case EVT_SINK_AUDIO_MODE:
    case EVT_SINK_WIDESCREEN:
      return QEVENT;
    case EVT_SINK_JUMP:
      return JumpPrimary(event);
    case EVT_SINK_17:
      return CONSUMED;
    case EVT_SINK_TO_MASTER:
      if (Control()) EvtPipeGraph::SendToMaster(Control(), event);
      return PROPAGATE;
    case EVT_SINK_RESUME:
      nStepM = 0;
      fHaveDataM = 0;
      fVideoReleasePendingM = 0;
      fInterruptM = 1;
      if (fVideoOpenM) {
        StartVideoDecode();
        VideoIoctl(kVidPlay);
      }
      if (nPlayStateM == kSinkSlow) {
        Play();
      } else if (nPlayStateM == kSinkPaused) {
        ResumeFromPause();
      }
      return CONSUMED;
    case EVT_SINK_MUTE:
      if (fVideoOpenM) VideoIoctl(kVidBlank);
      if (fAudioOpenM) StopAudio();
      return CONSUMED;
    case EVT_SINK_STANDBY:
      return StandbyEvent(event);
    case EVT_SINK_DEVICE:
      // A parked thread does not poll, so it is woken to take up the queued device event.
      Wake();
      fInterruptM = 1;
      return QEVENT;
    case EVT_SINK_UNBLANK: {
      ZelSpinGuard guard(&nBlankLockM);
      if (nBlankRequestM == 2) nBlankRequestM = 1;
      return CONSUMED;
    }
    case EVT_SINK_58:
      if (fVideoOpenM) VideoIoctl(kVidEvent58, event.Word(1) != 0);
      return CONSUMED;
    case EVT_SINK_RF_CHANNEL:
      VideoIoctl(kVidRfOutput, static_cast<int32_t>(event.Word(1)));
      Log(priinfo, "Set RF Output channel:  %d", static_cast<int32_t>(event.Word(1)));
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

int32_t TvMomBaseSink::SecondaryEventCallback(const EvtEvent& event) {
  // The primary callbacks raise this flag to break into running work; it is taken back once the
  // event itself is being handled.
  fInterruptM = 0;
  switch (event.Type()) {
    case EVT_SINK_PLAY:
      if (!event.Byte(4)) return NOINTEREST;
      if (nPlayStateM != kSinkNormal) {
        Play();
        if (!fBlankedM && fVideoOpenM) VideoIoctl(kVidUnblank);
      }
      return CONSUMED;
    case EVT_SINK_STOP:
      // The order matters: old data is flushed, Play gets the decoder running, and the still
      // picture passes through it like any other picture, so decoding is stopped last.
      if (fVideoOpenM) {
        EraseCaptions();
        VideoIoctl(kVidBlank);
        Resync();
        Play();
        ShowStillPicture();
        StopVideoDecode();
        AfterStop();
        nPicturesHeldM = 0;
        fVideoReleasePendingM = 1;
      } else if (fAudioOpenM) {
        FlushAudio();
      }
      return CONSUMED;
    case EVT_SHUTDOWN:
      return ShutdownSecondary();
    case EVT_SINK_REPOSITION:
      BeforeReposition();
      Resync();
      AfterFlush();
      // A reposition ends pause, scan and slow play; this follows the flush so that play starts
      // with empty buffers.
      if (Trick(nPlayStateM)) Play();
      fStartAudioUsingVideo = 0;
      return CONSUMED;
    case EVT_SINK_9:
    case EVT_SINK_17:
    case EVT_SINK_RESYNC:
      if (event.Type() == EVT_SINK_RESYNC) Resync();
      return CONSUMED;
    case EVT_SINK_JUMP:
      return JumpSecondary(event);
    case EVT_TRICKPLAY:
      return TrickPlaySecondary(event);
    case EVT_SINK_CAPTIONS:
      if (fVideoOpenM) EraseCaptions();
      return CONSUMED;
    case EVT_SINK_DEVICE:
      return HandleDeviceControl(event);
    case EVT_SINK_AUDIO_MODE:
      return HandleAudioModeEvent(event);
    case EVT_SINK_WIDESCREEN:
      fWideScreenM = static_cast<int32_t>(event.Word(1));
      return CONSUMED;
    default:
      return NOINTEREST;
  }
}

int32_t TvMomBaseSink::PlayEvent(const EvtEvent& event) {
  nStepM = 0;
  if (Trick(nPlayStateM)) {
    Play();
    if (!fBlankedM && fVideoOpenM) VideoIoctl(kVidUnblank);
  }
  // Left to SecondaryEventCallback, because Play can wait more than a second for a fast scan to
  // drain and would hold up the sender here.
  if (nPlayStateM == kSinkFastScan || nPlayStateM == kSinkTrickPlay) return QEVENT;
  // Lets a loop that finds itself paused again fetch data before it parks.
  fHaveDataM = 0;
  Enqueue(event);
  Wake();
  return CONSUMED;
}

// Changes just the state in most cases; the sink thread calls Pause when it next checks the state.
// Toggling out of a pause is different, as Play acts at once and wakes the thread.
int32_t TvMomBaseSink::PauseEvent() {
  switch (nPlayStateM) {
    case kSinkNormal:
      fStartAudioUsingVideo = 1;
      nPlayStateM = kSinkPaused;
      break;
    case kSinkPaused:
      Play();  // pause toggles
      break;
    case kSinkTrickPlay:
      nPlayStateM = kSinkPausePending;
      break;
    case kSinkSlow:
      nPlayStateM = kSinkPaused;
      nResumeM = 1;
      break;
    default:
      nPlayStateM = kSinkPaused;
      break;
  }
  return CONSUMED;
}

int32_t TvMomBaseSink::StopEvent() {
  {
    ZelSpinGuard guard(&nBlankLockM);
    if (nBlankRequestM == 2) nBlankRequestM = 1;
  }
  fStartAudioUsingVideo = 0;
  fStillPictureM = 1;
  // Sends the loop round once without pulling a buffer, so it gets to the queued stop sooner.
  fSkipNextBufferM = 1;
  fInterruptM = 1;
  return QEVENT;
}

int32_t TvMomBaseSink::ShutdownSecondary() {
  // LeaveDecoder runs while the device is still open, so it comes before the close.
  if (fVideoOpenM && pVideoDeviceM && pVideoDeviceM->IsOpen()) LeaveDecoder();
  if (fVideoOpenM && pVideoDeviceM) pVideoDeviceM->Close();
  fVideoOpenM = 0;
  if (pDeviceManagerM) pDeviceManagerM->Release(kZelDeviceVideo, this);
  if (fAudioOpenM && pAudioDeviceM && pAudioDeviceM->IsOpen()) pAudioDeviceM->Close();
  fAudioOpenM = 0;
  if (pDeviceManagerM) pDeviceManagerM->Release(kZelDeviceAudio, this);
  pDeviceManagerM = nullptr;
  // The other output's sink may still read through the process's record
  // cache: it stops with the last sink.
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) {
    // Adding 0 reads the total without changing it, for a sink that was never counted.
    int32_t left = fCountedM ? globals->AddSink(-1) : globals->AddSink(0);
    fCountedM = 0;
    if (left <= 0) globals->RecordCache()->Shutdown();
  }
  // MainLoop tests this after each of its polls, so no further buffer is handled.
  nStopM = 1;
  Log(priinfo, "Sink %p got EVT_SHUTDOWN", static_cast<void*>(this));
  return CONSUMED;
}

int32_t TvMomBaseSink::HandleReposition(const EvtEvent& event) {
  fVideoReleasePendingM = 0;
  fStartAudioUsingVideo = 0;
  if (fVideoOpenM) StartVideoDecode();
  // Outside pause, scan and slow play, NOINTEREST leaves it to eventCallback to queue the event.
  // In those states the thread may be parked, so the event is queued and the thread woken here.
  if (!Trick(nPlayStateM)) return NOINTEREST;
  fInterruptM = 1;
  Enqueue(event);
  Wake();
  return CONSUMED;
}

int32_t TvMomBaseSink::JumpPrimary(const EvtEvent& event) {
  (void)event;
  // Without a sink thread nobody would take the jump from the queue.
  if (!pSinkThreadM) return NOINTEREST;
  fVideoReleasePendingM = 0;
  fStartAudioUsingVideo = 0;
  if (fVideoOpenM) {
    StartVideoDecode();
    VideoIoctl(kVidNewStream);
    if (!fBlankedM) VideoIoctl(kVidUnblankAfter, 15);
  }
  // ResumeFromPause returns 0, so a jump out of a pause is queued as well and reaches
  // JumpSecondary.
  if (nPlayStateM == kSinkPaused && ResumeFromPause()) return CONSUMED;
  return QEVENT;
}

int32_t TvMomBaseSink::JumpSecondary(const EvtEvent& event) {
  if (event.Word(3)) {
    nStepM = 4;
    nResumeM = 0;
  } else {
    if (nResumeM == 1) nResumeM = 2;
    nStepM = 0;
  }
  if (fVideoOpenM) {
    FlushVideo();
    // The clock restarts from 0, so that times of the old position are not held against the new
    // one.
    VideoIoctl(kVidSetStcHigh, 0);
    VideoIoctl(kVidSetStcLow, 0);
  }
  AfterFlush();
  // A non-zero word 4 asks for the still picture in place of the old one. It is written after the
  // flush, which could otherwise discard it.
  if (event.Word(4)) {
    ShowStillPicture();
    fStillPictureM = 1;
    Unblank(0);
  }
  if (fAudioOpenM) FlushAudio();
  nVideoDriftM = nAudioDriftM = nResyncCountM = 0;
  return CONSUMED;
}

int32_t TvMomBaseSink::StandbyEvent(const EvtEvent& event) {
  int32_t on = event.Byte(4) != 0;
  if (fVideoOpenM) {
    if (on) {
      VideoIoctl(kVidStandbyOn);
      fStandbyM = 1;
    } else {
      VideoIoctl(kVidStandbyOff);
      // Cleared before StartAudio, which may refuse to start while standby is on.
      fStandbyM = 0;
      if (fAudioOpenM) {
        if (fBlankKeepsAudioMutedM) {
          StopAudio();
        } else {
          StartAudio();
        }
      }
    }
    SetRfOutput(on);
  }
  return CONSUMED;
}

// ---- play, pause, blank ----

void TvMomBaseSink::Play() {
  if (!fVideoOpenM && !fAudioOpenM) return;
  int32_t was = nPlayStateM;
  if (was == kSinkFastScan) {
    // Waits for the pictures already queued by the fast scan to play out, at most 10 * 125 ms =
    // 1.25 seconds. A closed video output reports -1 and ends the wait at once.
    for (int32_t i = 0; i < 10 && GetVideoBufferLevel() > kFastScanDrainBytes; i++) SleepMs(125);
  }
  if (fVideoOpenM) {
    VideoIoctl(kVidPlay);
    VideoIoctl(kVidNewStream);
    if (!fAudioOpenM) VideoIoctl(kVidAvSync, 0);
    if (fBlankedM) Blank(1, 0, fBlankKeepsAudioMutedM);
  }
  if (fAudioOpenM) {
    if (!fVideoOpenM) {
      SetSyncMode(1);
    } else {
      SetSyncMode(0);
      if (was == kSinkFastScan || was == kSinkSlow || was == kSinkScan) {
        // After scanning or slow play audio has to find its place again, so its clock is taken
        // from the running video.
        fStartAudioUsingVideo = 1;
        videoPtsStateM = 3;
      }
    }
    // Follows SetSyncMode, so that a decoder told its sync mode at start gets the new one.
    StartAudio();
  }
  // Set before Wake; a woken thread that still saw a pause would park again.
  nPlayStateM = kSinkNormal;
  fFastScanM = 0;
  Wake();
}

void TvMomBaseSink::Pause() {
  nPlayStateM = kSinkPaused;
  fFastScanM = 0;
  if (fVideoOpenM) {
    VideoIoctl(kVidPause);
    EraseCaptions();
  }
}

int32_t TvMomBaseSink::ResumeFromPause() {
  Play();
  // What was buffered before the pause is thrown away, and both outputs fill up afresh.
  Resync();
  return 0;
}

void TvMomBaseSink::Blank(int32_t on, int32_t flush, int32_t keepAudioMuted) {
  if (on) {
    if (flush) {
      FlushVideo();
      StopAudio();
    }
    // Blanking again is skipped just when the audio choice is unchanged; a call that differs in
    // keepAudioMuted goes on to stop or start audio.
    if (fBlankedM && fBlankKeepsAudioMutedM == keepAudioMuted) return;
    // Stored before audio is touched, because StartAudio may read it to decide whether it is
    // allowed to start.
    fBlankKeepsAudioMutedM = keepAudioMuted;
    fBlankedM = 1;
    if (fVideoOpenM) VideoIoctl(kVidBlank);
    if (fAudioOpenM) {
      if (keepAudioMuted) {
        StopAudio();
      } else {
        StartAudio();
      }
    }
    nCaptionFeedPassesM = 0;
    if (fCaptionsOnM) {
      fSavedCaptionsOnM = 1;
      fCaptionsOnM = 0;
    }
    // Queued, so that the captions on screen are erased from SecondaryEventCallback.
    Enqueue(EvtEvent::Make(EVT_SINK_CAPTIONS, 3));
    return;
  }
  if (!fBlankedM) {
    VideoIoctl(kVidUnblankAfter, 15);
    return;
  }
  if (flush) Resync();
  fBlankedM = 0;
  fBlankKeepsAudioMutedM = 0;
  if (fVideoOpenM) {
    if (fAudioOpenM && !fStillPictureM) FlushVideo();
    // The delayed unblank is for normal play. While paused or stepping, the picture is shown at
    // once.
    if (nStepM == 0 && nPlayStateM != kSinkPaused) {
      VideoIoctl(kVidUnblankAfter, 15);
    } else {
      VideoIoctl(kVidUnblank);
    }
  }
  // Audio that is stopped, or has been given no bytes yet, is restarted; audio already under way
  // is left alone.
  if (fAudioOpenM && (fAudioStoppedM || nAudioBytesWrittenM == 0)) FlushAudio();
  nCaptionFeedPassesM = 0;
  fCaptionsOnM = fSavedCaptionsOnM;
}

void TvMomBaseSink::Unblank(int32_t flag) {
  (void)flag;
  // A blank set through Blank stays in force; its own off call has to lift it.
  if (!fBlankedM) VideoIoctl(kVidUnblank);
}

void TvMomBaseSink::SetRfOutput(int32_t on) { VideoIoctl(kVidRfOutput, on ? 1 : 0); }

void TvMomBaseSink::StartVideoDecode() {
  VideoIoctl(kVidStartDecode);
  fDecodeStartedM = 1;
}

void TvMomBaseSink::StopVideoDecode() {
  VideoIoctl(kVidStopDecode);
  fDecodeStartedM = 0;
}

void TvMomBaseSink::Resync() {
  if (fVideoOpenM) FlushVideo();
  if (fAudioOpenM) FlushAudio();
  fMeasurePendingM = 1;
}

int32_t TvMomBaseSink::GetVideoBufferLevel() {
  if (!fVideoOpenM) return -1;
  // The low 16 bits count units of 32 bytes, so an answer of 100 is a level of 3200.
  return (VideoIoctl(kVidBufferLevel) & 0xffff) * 32;
}

int32_t TvMomBaseSink::GetTimeCodeFrames() {
  if (!fVideoOpenM || !pVideoDeviceM) return 0;
  KeluDecoderTimeCode code{};
  pVideoDeviceM->IoctlPointer(kVidTimeCode, &code);
  // Counts 30 frames to the second with none dropped: 1 h 2 min 3 s and 4 frames is 108000 + 3600
  // + 90 + 4 = 111694.
  return code.hours * 108000 + code.minutes * 1800 + code.seconds * 30 + code.frames;
}

// ---- the still picture ----

namespace {

// MSB-first bits into a byte array.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : pM(out) {}
  // Sets one bits and merely steps over zero bits, so the target must be cleared beforehand.
  // Put(5, 4) appends 0101.
  void Put(uint32_t value, int32_t bits) {
    for (int32_t i = bits - 1; i >= 0; i--) {
      if (value >> i & 1) pM[nBitM >> 3] |= static_cast<uint8_t>(0x80 >> (nBitM & 7));
      nBitM++;
    }
  }
  int32_t Bytes() const { return (nBitM + 7) >> 3; }

 private:
  uint8_t* pM;
  int32_t nBitM = 0;
};

constexpr int32_t kStillPesBytes = 16;
constexpr int32_t kStillSequenceBytes = 32;
// 8 bytes of picture header, 9 of its extension and 15 slices of 141 bytes: 17 + 2115 = 2132.
constexpr int32_t kStillPictureBytes = 2132;
// A slice uses 708 bits: 38 of header, 22 macroblocks of 30 bits and 10 more for the first DC
// value. That is 89 bytes, leaving 52 zero bytes before the next start code.
constexpr int32_t kStillSliceBytes = 141;
// Macroblocks are 16 x 16, so 15 rows of 22 cover 240 lines of 352 samples.
constexpr int32_t kStillRows = 15;
constexpr int32_t kStillColumns = 22;

struct StillPicture {
  uint8_t pes[kStillPesBytes];
  uint8_t sequence[kStillSequenceBytes];
  uint8_t picture[kStillPictureBytes];
};

// A 352 x 240 intra picture of black, as a television shows with nothing
// to show (a mid grey, every DC difference 0, stood on the screen until the
// next picture): a slice's first luminance block takes its DC from the
// predictor's 128 to 16, every other block's DC difference is 0 and no
// block has an AC coefficient, so each slice is the same few bytes of
// macroblocks padded with zero bytes to its fixed size.
void MakeStill(StillPicture* s) {
  // BitWriter relies on this, and so does the zero padding after each slice.
  memset(s, 0, sizeof *s);
  static const uint8_t kPes[kStillPesBytes] = {0, 0, 1, 0xE0, 0, 0, 0x8C, 0x80, 7, 0x21, 0, 1, 0, 1, 0xFF, 0xFF};
  memcpy(s->pes, kPes, sizeof kPes);

  // Two zero bytes stay in front. The sequence header takes 12 bytes, its extension 10 and the
  // group header 8, which together fill the 32 exactly.
  BitWriter q(s->sequence + 2);
  q.Put(0x1B3, 32);
  q.Put(352, 12), q.Put(240, 12), q.Put(2, 4), q.Put(5, 4);
  // The bit rate is in units of 400 bits per second, so 15000 stands for 6 million.
  q.Put(15000, 18), q.Put(1, 1), q.Put(112, 10), q.Put(0, 1), q.Put(0, 1), q.Put(0, 1);
  q.Put(0x1B5, 32);
  q.Put(1, 4), q.Put(0x48, 8), q.Put(1, 1), q.Put(1, 2), q.Put(0, 2), q.Put(0, 2);
  q.Put(0, 12), q.Put(1, 1), q.Put(0, 8), q.Put(0, 1), q.Put(0, 2), q.Put(0, 5);
  q.Put(0x1B8, 32);
  q.Put(0, 1), q.Put(0, 5), q.Put(0, 6), q.Put(1, 1), q.Put(0, 6), q.Put(0, 6), q.Put(1, 1), q.Put(0, 1);

  uint8_t* p = s->picture;
  BitWriter h(p);
  h.Put(0x100, 32), h.Put(0, 10), h.Put(1, 3), h.Put(0xFFFF, 16), h.Put(0, 1);
  p += 8;
  // Start codes must begin on a byte boundary, so each part gets a writer of its own at a whole
  // byte offset. The 62 bits of the header before it round up to 8 bytes.
  BitWriter e(p);
  e.Put(0x1B5, 32), e.Put(8, 4), e.Put(0xFFFF, 16), e.Put(0, 2), e.Put(3, 2);
  e.Put(0, 1), e.Put(1, 1), e.Put(0, 1), e.Put(0, 1), e.Put(0, 1), e.Put(0, 1), e.Put(0, 1);
  e.Put(1, 1), e.Put(1, 1), e.Put(0, 1);
  p += 9;
  for (int32_t row = 0; row < kStillRows; row++, p += kStillSliceBytes) {
    BitWriter b(p);
    // Slice start codes carry the row number counted from 1, so rows 0 to 14 give 0x101 to 0x10F.
    b.Put(0x101 + static_cast<uint32_t>(row), 32);
    b.Put(8, 5), b.Put(0, 1);
    for (int32_t mb = 0; mb < kStillColumns; mb++) {
      b.Put(1, 1), b.Put(1, 1);  // address increment 1, intra
      for (int32_t y = 0; y < 4; y++) {
        // The predictor goes back to 128 at the start of each slice, so the first block of every
        // row needs the step down to 16. A negative difference of size 7 is coded as itself plus
        // 127: -112 becomes 15. Later luminance blocks predict from 16 and need no change.
        if (mb == 0 && y == 0) {
          b.Put(0x3E, 6), b.Put(127 - 112, 7);  // DC size 7, difference -112
        } else {
          b.Put(0x4, 3);  // DC size 0
        }
        b.Put(0x2, 2);  // end of block
      }
      // Chrominance has its own code for size 0, two bits instead of three. Its DC stays at 128,
      // which is no colour.
      for (int32_t c = 0; c < 2; c++) b.Put(0x0, 2), b.Put(0x2, 2);
    }
  }
  ZelRtAssert(p == s->picture + kStillPictureBytes, "ShowStillPicture");
}

}  // namespace

void TvMomBaseSink::ShowStillPicture() {
  static StillPicture still;
  static bool made = false;
  // Built on the first call and then shared, as the bytes are the same for every sink.
  if (!made) {
    MakeStill(&still);
    made = true;
  }
  VideoIoctl(kVidBlank);
  if (pVideoDeviceM) {
    pVideoDeviceM->Write(still.pes, kStillPesBytes);
    pVideoDeviceM->Write(still.sequence, kStillSequenceBytes);
    for (int32_t i = 0; i < 3; i++) pVideoDeviceM->Write(still.picture, kStillPictureBytes);
  }
  // The stop event halts decoding right after this call, so the wait gives the decoder time with
  // the pictures just written.
  SleepMs(90);
}

// ---- outputs ----

int32_t TvMomBaseSink::DeviceControl(int32_t subCode, int32_t kind) {
  EvtEvent e = EvtEvent::Make(EVT_SINK_DEVICE, static_cast<uint16_t>(subCode));
  e.SetWord(1, static_cast<uint32_t>(kind));
  // The sink thread handles its own request at once; from any other thread it has to wait in the
  // queue for the next poll.
  if (InSinkThread()) return SecondaryEventCallback(e);
  return Enqueue(e);
}

ZelStatus TvMomBaseSink::OpenOutput(int32_t kind) {
  if (kind == kSinkOutputVideo && pSinkThreadM && !InSinkThread()) {
    // Descriptors belong to the process that opens them: a running sink
    // thread opens the decoder for itself; this is only a probe.
    if (!pVideoDeviceM || !pVideoDeviceM->Open(1, 0)) return errSinkDeviceOpen;
    // The probe must not keep the device, since the sink thread is about to open it for itself.
    pVideoDeviceM->Close();
    DeviceControl(kSinkDeviceOpen, kSinkOutputVideo);
    fInterruptM = 1;
    Wake();
    return 0;
  }
  if (kind == kSinkOutputVideo) {
    if (!pVideoDeviceM || !pVideoDeviceM->Open(1, 0)) return errSinkDeviceOpen;
    VideoIoctl(kVidSetStcHigh, 0);
    VideoIoctl(kVidSetStcLow, 0);
    VideoIoctl(kVidRestart);
    FlushVideo();
    fSkipNextBufferM = 1;
    // The device is open already, so the handler skips its own opening steps and goes on to set
    // the flags and start play.
    EvtEvent e = EvtEvent::Make(EVT_SINK_DEVICE, kSinkDeviceOpen);
    e.SetWord(1, kSinkOutputVideo);
    Enqueue(e);
    fInterruptM = 1;
    return 0;
  }
  if (kind != kSinkOutputAudio) return errSinkDeviceOpen;
  // A probe: the sink thread opens it for itself.
  if (!pAudioDeviceM || !pAudioDeviceM->Open(1, 0)) {
    Log(prierr, "Failed to open audio device, fd=%d", pAudioDeviceM ? pAudioDeviceM->GetFd() : -1);
    fAudioOpenM = 0;
    return errSinkDeviceOpen;
  }
  pAudioDeviceM->Close();
  DeviceControl(kSinkDeviceOpen, kSinkOutputAudio);
  if (!InSinkThread()) {
    fInterruptM = 1;
    // Takes the loop out of a pause, so that it polls and finds the open request instead of
    // parking again.
    nPlayStateM = kSinkNormal;
    Wake();
  }
  return 0;
}

ZelStatus TvMomBaseSink::CloseOutput(int32_t kind) {
  if (kind == kSinkOutputVideo) {
    // Cleared first, so that the change to free running no longer counts on a video output.
    fVideoOpenM = 0;
    nSyncM = 0;
    SetSyncMode(1);
    FlushAudio();
    StopVideoDecode();
    if (pVideoDeviceM) pVideoDeviceM->Close();
  } else if (kind == kSinkOutputAudio) {
    if (!fAudioOpenM) return 0;
    // Stopped while fAudioOpenM still says that the output is in use.
    StopAudio();
    fAudioOpenM = 0;
    nSyncM = 0;
  } else {
    return errSinkDeviceOpen;
  }
  return DeviceControl(kSinkDeviceClose, kind);
}

int32_t TvMomBaseSink::HandleDeviceControl(const EvtEvent& event) {
  int32_t kind = static_cast<int32_t>(event.Word(1));
  switch (event.SubCode()) {
    case kSinkDeviceOpen:
      if (kind == kSinkOutputVideo) {
        if (pVideoDeviceM && !pVideoDeviceM->IsOpen()) {
          // Handed over while this thread ran: opened here, as OpenOutput
          // does it for the thread that opens in its own process.
          if (!pVideoDeviceM->Open(1, 0)) {
            Log(prierr, "Failed to open video device %s", pVideoDeviceM->GetName());
            return CONSUMED;
          }
          VideoIoctl(kVidSetStcHigh, 0);
          VideoIoctl(kVidSetStcLow, 0);
          VideoIoctl(kVidRestart);
          FlushVideo();
        }
        fVideoOpenM = 1;
        // FlushVideo does nothing while fVideoOpenM is 0, so the flag has to be set before this
        // call.
        FlushVideo();
        VideoIoctl(kVidPlay);
        VideoIoctl(kVidRestart);
        StopVideoDecode();
        if (fAudioOpenM) {
          if (!fAudioInitialisedM) InitAudio();
          SetSyncMode(0);
          fVideoReleasePendingM = 1;
          nPicturesHeldM = 0;
        }
        nResumeM = 2;
        StartVideoDecode();
        Play();
      } else if (kind == kSinkOutputAudio) {
        // Remembers whether an output was already running; just a sink that had none needs Play to
        // get going.
        int32_t before = fVideoOpenM || fAudioOpenM;
        if (!pAudioDeviceM || !pAudioDeviceM->Open(1, 0)) {
          Log(prierr, "Failed to open audio device, fd = %d", pAudioDeviceM ? pAudioDeviceM->GetFd() : -1);
          fAudioOpenM = 0;
          return CONSUMED;
        }
        FlushAudio();
        fAudioOpenM = 1;
        if (!fAudioInitialisedM) {
          InitAudio();
          // InitAudio reports failure by clearing fAudioOpenM, so the flag is tested again.
          if (!fAudioOpenM) {
            Log(priinfo, "Failed to initialize audio");
            return CONSUMED;
          }
        }
        SetSyncMode(!fVideoOpenM);
        if (!before) {
          nPlayStateM = kSinkNormal;
          Play();
        }
      }
      return CONSUMED;
    case kSinkDeviceClose:
      if (kind == kSinkOutputVideo) {
        if (pVideoDeviceM && pVideoDeviceM->IsOpen()) {
          StopVideoDecode();
          pVideoDeviceM->Close();
        }
        fVideoOpenM = 0;
        nSyncM = 0;
      } else if (kind == kSinkOutputAudio) {
        if (pAudioDeviceM && pAudioDeviceM->IsOpen()) {
          FlushAudio();
          pAudioDeviceM->Close();
        }
        fAudioOpenM = 0;
        nSyncM = 0;
      }
      return CONSUMED;
    case kSinkDeviceRequest: {
      int32_t open = kind == kSinkOutputVideo ? fVideoOpenM : fAudioOpenM;
      // The output is opened once the manager has granted the device, which it reports with 0.
      if (!open && pDeviceManagerM && pDeviceManagerM->Acquire(kind, this) == 0) OpenOutput(kind);
      return CONSUMED;
    }
    case kSinkDeviceRelease: {
      int32_t open = kind == kSinkOutputVideo ? fVideoOpenM : fAudioOpenM;
      if (open) {
        CloseOutput(kind);
        // Given back after the close, so that the next holder does not meet a device still in use
        // here.
        if (pDeviceManagerM) pDeviceManagerM->Release(kind, this);
      }
      return CONSUMED;
    }
    default:
      return CONSUMED;
  }
}

// ---- audio modes ----

void TvMomBaseSink::InitAudio() {
  fAudioStartedM = 0;
  nStcOffsetM = kStcUnset;
  nAudioBytesWrittenM = 0;
  nAudioLowThresholdM = nAudioMaxThresholdM = nAudioStartThresholdM = 0;
  nAudioLayerM = 0;
  nAudioBitRateM = 0;
  nAudioTenM = 10;
  nAudioSampleRateCodeM = 0;
  nAudioStreamTypeM = 0;
  nAudioContentM = 0;
  nAudioStreamClassM = 6;
  // Sets up both remembered modes, 0 for MPEG and 2 for AC-3. The stream class is 6 at this point,
  // so just the first is passed on to SetAudioMode.
  SetAudioOutputMode(0, 0);
  SetAudioOutputMode(2, 1);
  // Called with the rate already at 0, so that values a subclass derives from it are reset too.
  AudioParamsChanged();
}

void TvMomBaseSink::SetAudioMode(int32_t mode) {
  // Modes 0 to 3 pass unchanged, while 4 and 5 are both sent as 0.
  static const int32_t kMapped[] = {0, 1, 2, 3, 0, 0};
  if (mode < 0 || mode > 5) return;
  if (!fAudioOpenM) return;
  int32_t answer = AudioIoctl(kMpegAudioSetMode, kMapped[mode]);
  if (answer) Log(priinfo, "Ioctl(MPEG_AUDIO_SET_MODE, %i) returned %i", kMapped[mode], answer);
}

void TvMomBaseSink::SetAudioOutputMode(int32_t mode, int32_t forAc3) {
  int32_t ac3Stream = nAudioStreamClassM == 4;
  if (forAc3) {
    nAudioOutputModeAc3M = mode;
  } else {
    nAudioOutputModeMpegM = mode;
  }
  // Both modes are remembered, but just the one that fits the current stream reaches the device.
  // The other waits in its member.
  if ((forAc3 != 0) == (ac3Stream != 0)) SetAudioMode(mode);
  if (!Control()) return;
  EvtEvent e = EvtEvent::Make(EVT_SINK_AUDIO_MODE, 3);
  e.SetWord(1, static_cast<uint32_t>(mode));
  e.SetWord(2, static_cast<uint32_t>(forAc3));
  e.SetWord(3, static_cast<uint32_t>(nOwnerCookieM));
  EvtPipeGraph::SendToMaster(Control(), e);
}

int32_t TvMomBaseSink::HandleAudioModeEvent(const EvtEvent& event) {
  // SetAudioOutputMode announces with sub-code 3, so such an announcement is not taken for a
  // request and sent round again.
  if (event.SubCode() != 0) return NOINTEREST;
  SetAudioOutputMode(static_cast<int32_t>(event.Word(1)), static_cast<int32_t>(event.Word(2)));
  return CONSUMED;
}

// ---- the decoder's clock and the pieces the buffer intake builds on ----

void TvMomBaseSink::SetStc(int64_t pts, int32_t which) {
  if (fVideoOpenM) VideoIoctl(kVidAvSync, 1);
  uint32_t value = static_cast<uint32_t>(pts);
  // The decoder takes the time in two pieces, the low 30 bits and what lies above them: 0x5A000000
  // goes out as 1 and 0x1A000000. The cast keeps 32 bits, so the upper piece is at most 3.
  VideoIoctl(which ? kVidSetAudioStcHigh : kVidSetStcHigh, static_cast<int32_t>(value >> 30));
  VideoIoctl(which ? kVidSetAudioStcLow : kVidSetStcLow, static_cast<int32_t>(value & 0x3fffffff));
}

int64_t TvMomBaseSink::GetStc() {
  // Three high bits above the 30 low ones make up a 33-bit time.
  int64_t high = VideoIoctl(kVidGetStcHigh) & 7;
  return high * (1LL << 30) + static_cast<uint32_t>(VideoIoctl(kVidGetStcLow));
}

int64_t TvMomBaseSink::ReadVideoPts() {
  uint8_t b[4] = {};
  KeluDecoderRegisterRead read{kKeluDecoderRegisterPts, 4, b};
  int32_t got = pVideoDeviceM ? pVideoDeviceM->IoctlPointer(kVidReadRegister, &read) : -1;
  // On a short read the old drift no longer means anything and is dropped; bytes not filled in
  // count as 0.
  if (got < 4) nVideoDriftM = 0;
  // Puts 8, 7, 8 and 7 bits together and leaves out the lowest bit of the second and fourth bytes.
  // The bytes 1, 3, 1, 3 give 4194304 + 32768 + 128 + 1 = 4227201.
  return (static_cast<int64_t>(b[0]) << 22) + (static_cast<int64_t>(b[1] & 0xFE) << 14) + (b[2] << 7) + (b[3] >> 1);
}

void TvMomBaseSink::FlushVideo() {
  if (!fVideoOpenM) return;
  // 48 units of 32 bytes are 1536 bytes; so small a rest is not flushed. The sync state below is
  // reset in either case.
  if (VideoIoctl(kVidBufferLevel) > 48) VideoIoctl(kVidFlush);
  EraseCaptions();
  videoPtsStateM = audioPtsStateM = 0;
  nStcOffsetM = kStcUnset;
  fStartAudioUsingVideo = 0;
  nPicturesHeldM = 0;
}

void TvMomBaseSink::StartAudioWithVideo() {
  if (!fAudioOpenM) return;
  fStillPictureM = 0;
  // Audio that must stay silent is stopped, and the video decoder is not restarted for it.
  if (fBlankKeepsAudioMutedM || fStandbyM) {
    StopAudio();
    return;
  }
  StartVideoDecode();
  VideoIoctl(kVidPlay);
  VideoIoctl(kVidRestart);
  VideoIoctl(kVidAudioStart, 21);
  // Loads the ordinary STC pair with 0 as the second argument; with 1, SetStc would load the audio
  // pair.
  SetStc(nStcOffsetM, 0);
  fStartAudioUsingVideo = 0;
  nAudioDriftM = nVideoDriftM = nResyncCountM = 0;
}

ZelDevice* TvMomBaseSink::GetDeviceForStream(int32_t streamClass) {
  if (streamClass == 7) return pVideoDeviceM.get();
  if (streamClass != 6) return nullptr;
  // Gives no audio device while scanning or stepping. Slow play is not in this test.
  if (nPlayStateM == kSinkScan || nPlayStateM == kSinkFastScan || nStepM) return nullptr;
  return pAudioDeviceM.get();
}

#pragma once
// TvMomMediaSwitchSource: the capture source of one input of the capture
// board. Its source thread reads the event records the board writes into
// the shared event ring, hands each to the parser of its stream, and moves
// the parsers' segment descriptors (never the bytes) into buffers of the
// downstream transform, normally the input's live cache.
//
// Lives in a shared pool (operator new(size, pool)): the source thread, the
// event senders and the media manager are all processes.
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "events/evtpipe.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/tags/tvmomkelutag.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

// The pipe element every capture source derives from; adds nothing.
class ZelSource : public EvtPipeElem {
 public:
  ZelSource(EvtPipeControl* graph, const char* name) : EvtPipeElem(graph, name) {}
};

// Analog tuning record: the 20 bytes of an event type 21 from byte 4.
struct TvMomAnalogTuning {
  static constexpr int32_t kBytes = 20;
  uint8_t aBytesM[kBytes];
  int32_t BitRate() const;
  int32_t MaxBitRate() const;
  int16_t Channel() const;
  uint8_t SignalSelector() const { return aBytesM[13]; }
  int8_t AudioSelector() const { return static_cast<int8_t>(aBytesM[14]); }
  uint8_t WidthSelector() const { return aBytesM[15]; }
  // In an event: ignore; in the pending copy: pending.
  uint8_t& Flag() { return aBytesM[16]; }
  uint8_t Mode() const { return aBytesM[17]; }
  uint8_t IFrameOnly() const { return aBytesM[18]; }
};

// Digital tuning record: the 24 bytes of an event type 54 from byte 4.
struct TvMomDigitalTuning {
  static constexpr int32_t kBytes = 24;
  uint8_t aBytesM[kBytes];
  uint32_t Word4() const;
  uint16_t Half8() const;
  uint16_t Half10() const;
  int8_t TunerHandle() const { return static_cast<int8_t>(aBytesM[21]); }
  uint8_t& Flag() { return aBytesM[22]; }
  uint8_t RetuneOnly() const { return aBytesM[23]; }
};

class TvMomMediaSwitchSource : public ZelSource, public TvMomTagSource, public MomParserOwner {
 public:
  static constexpr ZelStatus kDeviceFailure = 0xFFFF;
  static constexpr ZelStatus kNoSpareRing = 0x4000A;
  static constexpr uint32_t kEventRingBytes = 0x4000;
  static constexpr int32_t kEventRecords = 2048;
  static constexpr int32_t kDataStream = 14;
  static constexpr int32_t kInvalidStream = 15;

  // A transform queued for the source thread to take.
  class ZelXfrmWaitForSema : public ZelCore {
   public:
    ZelXfrmWaitForSema(ZelXfrm* transform, int32_t wake) : ZelCore(kOwnerMom), pXfrmM(transform), nWakeM(wake) {}
    ref<ZelXfrm> pXfrmM;
    int32_t nWakeM;
  };

  // graph and transform are counted; the name is the element's.
  TvMomMediaSwitchSource(EvtPipeControl* graph, ZelXfrm* transform, const char* name);

  // The default sink factory: a TvMomCs22Sink.
  static void AvSinkFactoryMethod(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph);
  // Stops the source thread, frees the spare rings, closes every
  // descriptor (the vsync and memory nodes too), drops the references.
  ~TvMomMediaSwitchSource() override;

  // Slot 6: running := 0, joins the source thread.
  virtual void StopThread();
  // Slots 7 and 8 (the pipe element's Classify and Handle).
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  int32_t eventCallback(const EvtEvent& event) { return Classify(event); }
  int32_t SecondaryEventCallback(const EvtEvent& event) { return Handle(event); }
  // Slot 11: set-up after the parsers exist; 0 or the first failure.
  virtual ZelStatus DoSetup(uint8_t* mapped, int32_t input, int32_t digital);
  // Slot 12: board detection and the nodes; 0 or 0xFFFF (all closed then).
  virtual ZelStatus OpenDevices();
  // Slot 13: MS_RESET_INPUT with the event mask 0x6BE.
  virtual void ResetInputHardware();
  // Slot 14: data-tune lines into the data ring, one type-22 record.
  virtual void ConvertHighSpeedData(uint8_t* records, int32_t* count, int32_t maximum, int32_t bytes);
  // Slot 15: the video ring's length for an area of `size` bytes.
  virtual uint32_t VideoBufferLength(uint32_t size);
  // Slot 16: the digital subclasses' tune; the base does nothing.
  virtual void DigitalTune(const TvMomDigitalTuning& tuning, int32_t retuneOnly);
  // Slot 17: event 32 {flag, input} to the master element.
  virtual void LockChanged(int32_t locked);
  // Slot 18: the five parsers, then DoSetup.
  virtual ZelStatus Setup(uint8_t* mapped, int32_t input, int32_t digital);

  // The rings in the contiguous input memory mapped at `mapped`; 0 or
  // 0x4000A.
  ZelStatus MapMemoryArea(uint8_t* mapped);

  // The source thread: reads the driver's events, follows tuning and lock.
  static ZelStatus SourceThreadMain(int32_t argument);
  int32_t ReadEvents(uint8_t* records, int32_t maximum);
  int32_t ReadDataEvents(uint8_t* records, int32_t maximum);
  int32_t DispatchEvents(uint8_t* records, int32_t count);
  void SetPendingTuning(const EvtEvent& event, ZelXfrm* transform);
  void SwitchTransform(ZelXfrm* transform);
  void AddTransform(ZelXfrm* transform);
  ref<ZelXfrm> GetTransform();
  int32_t ChangeTransform();

  // Tuning. REQUIRES: an analog input.
  void tune(const TvMomAnalogTuning& tuning, int32_t force);

  // Filling the transform's buffers from the rings and pushing them.
  void ReWork();
  int32_t WorkDone(int32_t flush);
  void PushBuffer(int32_t finished);
  void DrainIfFull();
  int64_t RunningTimeOffset() const override { return runningTimeM.Value() - lastAnchorTimeM.Value(); }

  // Accessors.
  int32_t GetInput() const { return nInputM; }
  int32_t HasLock() const { return nLockStateM == 1; }
  void TraceOn() { nTraceM = 1; }
  void TraceOff() { nTraceM = 0; }
  int32_t TraceFlag() const override { return nTraceM; }
  void PostToSwitcher(const EvtEvent& event);
  int32_t IsDigital() const override { return nDigitalM; }
  int32_t FramePeriodNs() const override { return nFramePeriodNsM; }
  int32_t FramePeriodTicks() const override { return nFramePeriodTicksM; }
  int32_t BuffersWithoutAudio() const override { return nBuffersWithoutAudioM; }
  int32_t AudioEventSelector() const override { return nAudioSelectorM; }
  ZelTime TuneTime() const override { return tuneTimeM; }

  // TvMomTagSource.
  EvtPipeControl* TagGraph() override { return Control(); }
  uint32_t TagStreamId() override;
  int32_t TagInputNumber() override { return nInputM; }

  // Fields in order.
  int32_t nInputM;
  ref<MomSourceCircularBuffer> pVideoM;
  ref<MomSourceCircularBuffer> pAudioM;
  ref<MomSourceCircularBuffer> pEventM;
  ref<MomSourceCircularBuffer> pDataM;
  ref<MomSourceCircularBuffer> pHighSpeedM;
  ref<ZelLogger> pLoggerM;
  volatile int32_t nInputUnusableM;
  int32_t nLockStateM;
  int32_t nEmptyPollsM;
  int32_t nDecoderPollsM;
  int32_t nDecoderValueM;
  int32_t nBadTunesM;
  int32_t nStreamStatusEnableM;
  uint16_t nStreamStatusM;
  uint64_t nBitsPushedM;
  uint64_t nPayloadBitsM;
  int32_t nTuneSecondM;
  TvMomAnalogTuning currentAnalogM;
  TvMomAnalogTuning pendingAnalogM;
  TvMomDigitalTuning currentDigitalM;
  TvMomDigitalTuning pendingDigitalM;
  volatile uint32_t* pTailsM;
  int32_t nEventWrapsM;
  volatile int32_t nRunningM;
  ref<ZelThread> pThreadM;
  ref<ZelXfrm> pXfrmM;
  ZelCoreArray waitersM;
  volatile int32_t nXfrmLockM;
  ref<ZelSema> pSwitchSemaM;
  int32_t nVideoStreamM;
  int32_t nAudioStreamM;
  int32_t nDataStreamM;
  int32_t nChannelChangeStreamM;
  int32_t nSavedDataLengthM;
  int32_t nAvDelayNsM;
  int32_t nPrescalePendingM;
  uint8_t aPrescaleM[5];
  ref<ZelXfrmBufPes> pWorkM;
  int32_t nWorkCapacityM;
  int32_t nWorkUsedM;
  int32_t nWorkPushesM;
  int32_t nTimebaseMismatchesM;
  uint64_t nLastPollM;
  volatile int32_t nFlushRequestM;
  ZelTime relockDeadlineM;
  volatile int32_t nTuningLockM;
  ZelTime runningTimeM;
  ZelTime lastAnchorTimeM;
  int32_t nVideoFdM;
  int32_t nAudioFdM;
  int32_t nEventFdM;
  int32_t nVbiFdM;
  int32_t nMemFdM;
  int32_t nVsyncFdM;
  int32_t nTraceM;
  ZelTime tuneTimeM;
  volatile int32_t nTunePendingM;
  int32_t nWaitSequenceM;
  int32_t nWaitChannelChangeM;
  int32_t nChannelChangeCountM;
  int32_t nSequenceCountM;
  ref<ZelSema> pSleepSemaM;
  ref<ZelSema> pPollSemaM;
  volatile int32_t nSleepRequestedM;
  int32_t nAudioSelectorM;
  int32_t nSequenceSeenM;
  int32_t nVideoEventsM;
  int32_t nAudioEventsM;
  int32_t nBuffersWithoutAudioM;
  int32_t nBrokenLinkM;
  int32_t nClosedGopM;
  int32_t nFramePeriodNsM;
  int32_t nFramePeriodTicksM;
  int32_t nTvStandardM;
  int32_t nDataStreamsM;
  int32_t nDataModeM;
  int32_t nFailedDataReadsM;
  int32_t nDataReadsM;
  int32_t nDataBytesM;
  int32_t nDigitalM;
  // Not in the board's layout: the pool the spare rings came from, the
  // physical start of the contiguous memory, the current channel, and the
  // count of captures dropped under pressure with the time of its last line.
  ZelMempool* pSparePoolM;
  uint32_t nContigPhysicalM;
  int32_t nCurrentChannelM;
  int32_t nDroppedCapturesM;
  uint64_t nDropLogStampM;
  // Bytes (length + 16 each) in the work buffer since its last push.
  int32_t nFillM;

  // Steps of the lock table, sleep, tuning and filling (tests drive them).
  void ResetHandlers();
  void ResetStreamParsers();
  void Retune();
  void StartWaitingForSequence();
  void ResetAfterTune();
  void SourceThreadLoop();
  void ShutdownThread();
  void SuperviseLock(int32_t h, int32_t* n);
  void AgreeTimebases();
  void WaitForChannelChange(uint8_t* records, int32_t n);
  void WaitForSequence(uint8_t* records, int32_t n);
  void ToRingOffsets(uint8_t* records, int32_t n);
  void HandleAnalogTuneEvent(const EvtEvent& event);
  void HandleDigitalTuneEvent(const EvtEvent& event);
  void SetVbiLines(int32_t first, int32_t count, uint8_t mode);
  void SetRing(int fd, uint32_t address, uint32_t length);
  int32_t DeviceCall(int fd, uint32_t command, void* record);
  void CloseDevices();
  ZelStatus SetupRing(MomSourceCircularBuffer* parser, const char* name, uint8_t streamId, uint32_t physical,
                      uint8_t* mapped, uint32_t length, int32_t spareBytes, const char* spareName);
  // The fitting rule and the descriptors it takes.
  int32_t TakeByFittingRule(MomSourceCircularBuffer* parser, int32_t* finished, int32_t count, int32_t splitAllowed,
                            int32_t itimeKinds);
  // A data descriptor as given; false when the table is full.
  bool AddData(const uint8_t segment[16], int64_t time);
  int32_t AddItem(uint32_t streamByte, uint32_t kind, uint32_t length, const void* data, int64_t time);
  int32_t Room() const { return nWorkCapacityM - Used(); }
  int32_t Used() const { return nWorkUsedM + nFillM; }
  // Logs the dropped capture at most once a second.
  void NoteDroppedCapture(const char* why, ZelStatus status);
};

// The capture-board source factory (registered with the media factories).
void TvMomMediaSwitchSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                                   int32_t sourceArgument, const char* name);

// Board detection, the nodes of one input and the placement of its rings in
// the contiguous input memory.
#include "media/capture/tvmommediaswitchsource.h"

#include <fcntl.h>

#include <cstring>

#include "drivers/fpga/fpga.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/clips/mediafactory.h"
#include "media/sink/tvmomcs22sink.h"
#include "platform/devshim.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"

namespace {

constexpr uint32_t kEventMask = 0x6BE;
constexpr int32_t kPal = 1;
constexpr int32_t kSecam = 2;
// "/dev/mem" answers the contiguous input memory's physical start and length.
constexpr uint32_t kMemGetAddress = 1;
constexpr uint32_t kMemGetLength = 2;

struct NodeNames {
  const char* audio;
  const char* video;
  const char* events;
  const char* vbi;
  const char* vsync;
};

// Storing -1 makes a second close of the same node do nothing, so CloseDevices can run after a
// partial open and again in the destructor.
void CloseFd(int32_t* fd) {
  if (*fd >= 0) KeluDevClose(*fd);
  *fd = -1;
}

// Rounds down to whole 48-byte units: 1000 gives 960.
uint32_t Lines48(uint32_t n) { return n - n % 48; }

}  // namespace

// The tuning records hold big-endian bytes, so these accessors give the same values on any host.
int32_t TvMomAnalogTuning::BitRate() const { return static_cast<int32_t>(ZelGetBe32(aBytesM)); }
int32_t TvMomAnalogTuning::MaxBitRate() const { return static_cast<int32_t>(ZelGetBe32(aBytesM + 4)); }
// The cast makes the channel signed: bytes FF FF read as -1.
int16_t TvMomAnalogTuning::Channel() const { return static_cast<int16_t>(aBytesM[8] << 8 | aBytesM[9]); }
uint32_t TvMomDigitalTuning::Word4() const { return ZelGetBe32(aBytesM + 4); }
uint16_t TvMomDigitalTuning::Half8() const { return static_cast<uint16_t>(aBytesM[8] << 8 | aBytesM[9]); }
uint16_t TvMomDigitalTuning::Half10() const { return static_cast<uint16_t>(aBytesM[10] << 8 | aBytesM[11]); }

// Leaves the source idle, with no node open and no parser or thread made; Setup does that work.
TvMomMediaSwitchSource::TvMomMediaSwitchSource(EvtPipeControl* graph, ZelXfrm* transform, const char* name)
    : ZelSource(graph, name), waitersM(Pool(), kOwnerMom) {
  // Everything not named below starts at zero, as DoSetup expects.
  nInputM = 0;
  nInputUnusableM = 0;
  nLockStateM = nEmptyPollsM = nDecoderPollsM = nDecoderValueM = nBadTunesM = 0;
  nStreamStatusEnableM = 0;
  nStreamStatusM = 0xFFFF;
  nBitsPushedM = nPayloadBitsM = 0;
  nTuneSecondM = 0;
  memset(&currentAnalogM, 0, sizeof currentAnalogM);
  memset(&pendingAnalogM, 0, sizeof pendingAnalogM);
  memset(&currentDigitalM, 0, sizeof currentDigitalM);
  memset(&pendingDigitalM, 0, sizeof pendingDigitalM);
  pTailsM = nullptr;
  nEventWrapsM = 0;
  nRunningM = 0;
  pXfrmM = transform;
  nXfrmLockM = 0;
  nVideoStreamM = nAudioStreamM = nDataStreamM = nChannelChangeStreamM = -1;
  nSavedDataLengthM = nAvDelayNsM = nPrescalePendingM = 0;
  memset(aPrescaleM, 0, sizeof aPrescaleM);
  nWorkCapacityM = -1;
  nWorkUsedM = nWorkPushesM = nTimebaseMismatchesM = 0;
  // Calibration comes before the first time-base reading, which becomes the start of the poll
  // interval.
  ZelCalibrateTimeBase();
  nLastPollM = ZelReadTimeBase();
  nFlushRequestM = 0;
  nTuningLockM = 0;
  // -1 means closed; 0 would be a valid descriptor, and CloseDevices would close it even if
  // OpenDevices had never run.
  nVideoFdM = nAudioFdM = nEventFdM = nVbiFdM = nMemFdM = nVsyncFdM = -1;
  nTunePendingM = 0;
  nTraceM = nWaitSequenceM = nWaitChannelChangeM = nChannelChangeCountM = nSequenceCountM = 0;
  nSleepRequestedM = 0;
  nAudioSelectorM = 0;
  nSequenceSeenM = 1;
  nVideoEventsM = nAudioEventsM = nBuffersWithoutAudioM = nBrokenLinkM = nClosedGopM = 0;
  // Both values are one frame at 29.97 Hz: 3003 ticks of 90 kHz last about 33366700 ns. DoSetup
  // replaces them for 50 Hz standards.
  nFramePeriodNsM = 33366700;
  nFramePeriodTicksM = 3003;
  nTvStandardM = nDataStreamsM = nDataModeM = nFailedDataReadsM = nDataReadsM = nDataBytesM = nDigitalM = 0;
  // Kept so that the spare buffers go back to the pool they were allocated from.
  pSparePoolM = Pool();
  nContigPhysicalM = 0;
  nCurrentChannelM = 0;
  nDroppedCapturesM = 0;
  nDropLogStampM = 0;
  nFillM = 0;
}

// The thread is stopped first because it works with the source's rings and nodes. The parsers may
// be null here, when Setup was never called, and a parser may have no spare buffer.
TvMomMediaSwitchSource::~TvMomMediaSwitchSource() {
  StopThread();
  for (MomSourceCircularBuffer* p : {pAudioM.get(), pVideoM.get(), pDataM.get()}) {
    if (p && p->pSpareM) {
      pSparePoolM->Free(p->pSpareM);
      p->pSpareM = nullptr;
      p->nSpareSizeM = 0;
    }
  }
  CloseDevices();
  pSleepSemaM = nullptr;
  pPollSemaM = nullptr;
  pSwitchSemaM = nullptr;
  pLoggerM = nullptr;
  waitersM.Remove(0, waitersM.Count());
  pWorkM = nullptr;
  pXfrmM = nullptr;
  pThreadM = nullptr;
  pVideoM = pAudioM = pEventM = pDataM = pHighSpeedM = nullptr;
}

void TvMomMediaSwitchSource::CloseDevices() {
  // The vsync and memory nodes too: leaving them open kept the vsync node
  // busy for the next source of this input.
  CloseFd(&nAudioFdM);
  CloseFd(&nVideoFdM);
  CloseFd(&nVbiFdM);
  CloseFd(&nVsyncFdM);
  CloseFd(&nMemFdM);
  CloseFd(&nEventFdM);
}

// Makes plain parsers with the kinds 0 to 4. A derived source overrides this to supply its own
// parsers and must still end in DoSetup.
ZelStatus TvMomMediaSwitchSource::Setup(uint8_t* mapped, int32_t input, int32_t digital) {
  pVideoM = new (Pool()) MomSourceCircularBuffer(0);
  pAudioM = new (Pool()) MomSourceCircularBuffer(1);
  pEventM = new (Pool()) MomSourceCircularBuffer(2);
  pDataM = new (Pool()) MomSourceCircularBuffer(3);
  pHighSpeedM = new (Pool()) MomSourceCircularBuffer(4);
  return DoSetup(mapped, input, digital);
}

// Brings the input up in a fixed order: state, semaphores and logger, handlers, nodes, rings,
// hardware reset, and the thread last, so that it starts on a complete source. A nonzero status
// from the nodes or the rings ends the set-up before a thread exists.
ZelStatus TvMomMediaSwitchSource::DoSetup(uint8_t* mapped, int32_t input, int32_t digital) {
  ref<ZelHwCap> hw = new (Pool()) ZelHwCap();
  nTvStandardM = hw->GetTvStandard();
  pThreadM = nullptr;
  nRunningM = 1;
  nLockStateM = nEmptyPollsM = nBadTunesM = 0;
  nInputUnusableM = 0;
  tuneTimeM = ZelTime();
  nAvDelayNsM = nTvStandardM == kPal ? 250000000 : 150000000;
  nDecoderPollsM = nPrescalePendingM = nTimebaseMismatchesM = nAudioSelectorM = 0;
  nVideoEventsM = nAudioEventsM = nBuffersWithoutAudioM = 0;
  nWaitSequenceM = nWaitChannelChangeM = nChannelChangeCountM = nSequenceCountM = 0;
  nFlushRequestM = 0;
  nStreamStatusEnableM = nBrokenLinkM = nClosedGopM = nDataStreamsM = nDataModeM = 0;
  runningTimeM = lastAnchorTimeM = relockDeadlineM = ZelTime();
  nSequenceSeenM = 1;
  nStreamStatusM = 0xFFFF;
  // At 50 Hz a frame lasts 40 ms, and 0.04 s of 90 kHz is 3600 ticks.
  bool fiftyHz = nTvStandardM == kPal || nTvStandardM == kSecam;
  nFramePeriodNsM = fiftyHz ? 40000000 : 33366700;
  nFramePeriodTicksM = fiftyHz ? 3600 : 3003;
  pSleepSemaM = new (Pool()) ZelSema(0);
  pPollSemaM = new (Pool()) ZelSema(0);
  pSwitchSemaM = new (Pool()) ZelSema(0);
  nSleepRequestedM = 0;
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nLogIdM = 0;
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (Pool()) ZelString("ZelMediaswitch::Trace");
  pLoggerM = logger;

  // The data, video and audio parsers share one tag handler, so tags found in any of the three
  // streams reach the same place.
  ref<TvMomKeluTagHandler> tags = new (Pool()) TvMomKeluTagHandler(this, this);
  pDataM->pTagHandlerM = tags;
  // The queue holds one entry less than its capacity, so these give 255 and 63 usable entries.
  pDataM->pTeletextM = new (Pool()) ZelTeletextPacketInputHandler(pDataM.get(), nTvStandardM == kPal ? 256 : 64);
  pVideoM->pTagHandlerM = tags;
  pAudioM->pTagHandlerM = tags;

  if (!pXfrmM) {
    pLoggerM->Log(prialert, "NULL transform cannot continue.");
    ZelRtAssert(false, "DoSetup");
  }
  for (int32_t type : {1, 0, 10, 2, 21, 54, 36, 14, 59, 60}) Subscribe(type);
  // Both must be stored before OpenDevices, which picks the nodes from them and may overrule the
  // digital setting by the board's kind.
  nInputM = input;
  nDigitalM = digital;
  ZelStatus err = OpenDevices();
  if (err) return err;
  err = MapMemoryArea(mapped);
  if (err) return err;

  ResetInputHardware();
  nCurrentChannelM = 0;
  pendingAnalogM.Flag() = 0;
  pendingDigitalM.Flag() = 0;
  // Clears bytes 4 to 7, the value Word4 reads, so the current record starts without a frequency.
  memset(currentDigitalM.aBytesM + 4, 0, 4);
  nWorkCapacityM = -1;
  nWorkUsedM = nWorkPushesM = nFillM = 0;
  nTunePendingM = 0;

  char name[ZelThread::kNameBytes];
  snprintf(name, sizeof name, "Mediaswitch%ld", static_cast<long>(nInputM));
  pThreadM = new (Pool()) ZelThread(&TvMomMediaSwitchSource::SourceThreadMain, name);
  // The thread is a process sharing the pool: the source's address is its
  // argument, which fits since pools lie below 0x80000000.
  return pThreadM->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
}

// Asks the board for its kind and input counts, checks the input against them, then opens that
// input's nodes. It either returns 0 with the needed nodes open or kDeviceFailure with none left
// open.
ZelStatus TvMomMediaSwitchSource::OpenDevices() {
  nVideoFdM = nAudioFdM = nEventFdM = nVbiFdM = nMemFdM = nVsyncFdM = -1;
  nVideoStreamM = nAudioStreamM = nDataStreamM = nChannelChangeStreamM = -1;
  // This node is opened just for the three questions and closed again before the input's own nodes
  // are opened.
  int fd = KeluDevOpen("/dev/mswitch0", O_RDWR | O_EXCL);
  if (fd < 0) return kDeviceFailure;
  int32_t kind = KeluDevIoctl(fd, MS_GET_BOARD_KIND, 0);
  ZelLog(0, priinfo, "ZelMediaswitch::Trace", "Auto Board Type Detection:%d", kind);
  int32_t digitalInputs = KeluDevIoctl(fd, MS_GET_DIGITAL_INPUTS, 0);
  int32_t analogInputs = KeluDevIoctl(fd, MS_GET_ANALOG_INPUTS, 0);
  KeluDevClose(fd);

  // The board's kind outranks the caller's argument: kinds 2 to 4 are digital and kind 1 is
  // analog.
  if (kind >= 2 && kind <= 4) nDigitalM = 1;
  if (kind == 1) nDigitalM = 0;
  // A count that comes back negative fails here too, since input 0 is already greater than -1.
  if (nInputM >= (nDigitalM ? digitalInputs : analogInputs)) return kDeviceFailure;
  // Nodes are known for digital inputs 0 and 1 and analog input 0, however many the board reports.
  // A negative input passes the count check and is stopped here.
  if (nDigitalM ? (nInputM != 0 && nInputM != 1) : nInputM != 0) return kDeviceFailure;

  NodeNames nodes{};
  // Tested before the kinds, since the second digital input uses the same nodes on kinds 2, 3 and
  // 4. The vbi and vsync names stay null for digital inputs, which never open them.
  if (nDigitalM && nInputM == 1) {
    nodes = {"/dev/mswitch4a", "/dev/mswitch4v", "/dev/mswitch0e", nullptr, nullptr};
  } else if (kind == 1) {
    nodes = {"/dev/mswitch0a", "/dev/mswitch0v", "/dev/mswitch0e", "/dev/mswitch0i", "/dev/mswitch0vsync"};
  } else if (kind == 2) {
    nodes = {"/dev/mswitch2a", "/dev/mswitch2v", "/dev/mswitch2e", nullptr, nullptr};
  } else if (kind == 3 || kind == 4) {
    nodes = {"/dev/mswitch2a", "/dev/mswitch2v", "/dev/mswitch0e", nullptr, nullptr};
  } else {
    ZelRtAssert(false, "OpenDevices");
  }
  // Kind 4 numbers its streams by input: video and audio are 2 and 3 on input 0 but 0 and 1 on
  // input 1. Kinds 1 to 3 keep -1 as their channel-change stream.
  if (kind == 1) {
    nVideoStreamM = 0, nAudioStreamM = 1, nDataStreamM = kDataStream;
  } else if (kind == 2 || kind == 3) {
    nVideoStreamM = 2, nAudioStreamM = 3, nDataStreamM = kDataStream;
  } else if (kind == 4 && nInputM == 0) {
    nVideoStreamM = 2, nAudioStreamM = 3, nDataStreamM = kDataStream, nChannelChangeStreamM = 3;
  } else if (kind == 4) {
    nVideoStreamM = 0, nAudioStreamM = 1, nDataStreamM = kDataStream, nChannelChangeStreamM = 2;
  }

  // The chain stops at the first node that fails; descriptors not reached are still -1, so
  // CloseDevices closes just those that were opened.
  bool ok = (nAudioFdM = KeluDevOpen(nodes.audio, O_RDWR | O_EXCL)) >= 0 &&
            (nVideoFdM = KeluDevOpen(nodes.video, O_RDWR | O_EXCL)) >= 0;
  if (ok && !nDigitalM)
    ok = (nVbiFdM = KeluDevOpen(nodes.vbi, O_RDWR | O_EXCL)) >= 0 &&
         (nVsyncFdM = KeluDevOpen(nodes.vsync, O_RDWR | O_EXCL)) >= 0;
  ok = ok && (nMemFdM = KeluDevOpen("/dev/mem", O_RDONLY)) >= 0 &&
       (nEventFdM = KeluDevOpen(nodes.events, O_RDONLY | O_EXCL)) >= 0;
  if (!ok) {
    CloseDevices();
    return kDeviceFailure;
  }
  return 0;
}

int32_t TvMomMediaSwitchSource::DeviceCall(int fd, uint32_t command, void* record) {
  return KeluDevIoctl(fd, command, reinterpret_cast<uintptr_t>(record));
}

// The address is physical, as the driver needs it. The length is in the node's own unit: bytes for
// the video, audio and VBI rings, records for the event ring.
void TvMomMediaSwitchSource::SetRing(int fd, uint32_t address, uint32_t length) {
  KeluDevIoctl(fd, MS_SET_ADDR, address);
  KeluDevIoctl(fd, MS_SET_LEN, length);
}

// PAL gives video a smaller share. Of 1000000 bytes it gets 718720, other standards 812480, both
// cut to a multiple of 32. The 32-bit product limits size to 186737708 for PAL.
uint32_t TvMomMediaSwitchSource::VideoBufferLength(uint32_t size) {
  uint32_t v = nTvStandardM == kPal ? (23u * size) / 32u : (13u * size) / 16u;
  return v & ~31u;
}

// Prepares one parser's ring and, if asked, its spare buffer. nContigPhysicalM must already be
// set, since the mapped address is derived from it. The sole failure is the spare allocation,
// which returns before the ring fields are filled; with spareBytes 0 the call cannot fail.
ZelStatus TvMomMediaSwitchSource::SetupRing(MomSourceCircularBuffer* p, const char* name, uint8_t streamId,
                                            uint32_t physical, uint8_t* mapped, uint32_t length,
                                            int32_t spareBytes, const char* spareName) {
  p->SetName(name);
  if (spareBytes > 0) {
    p->pSpareM = static_cast<uint8_t*>(pSparePoolM->Alloc(static_cast<uint32_t>(spareBytes), kOwnerMom));
    if (!p->pSpareM) {
      pLoggerM->Log(prialert, "%s", spareName);
      return kNoSpareRing;
    }
    p->nSpareSizeM = spareBytes;
  }
  p->pOwnerM = this;
  p->Reset();
  p->SetStreamId(streamId);
  p->nFillByteM = 0;
  p->nPhysicalM = physical;
  // The mapping starts at the region's physical start, so the offset is the same in both: a ring
  // 0x100000 above the start lies at mapped + 0x100000.
  p->pRingM = mapped + (physical - nContigPhysicalM);
  p->nLengthM = length;
  p->nThresholdM = 4;
  // 14,316,557 ticks of 90 kHz at 11,111 ns: the 27 MHz clock's wrap.
  p->wrapPeriodM = ZelTime(static_cast<int64_t>(14316557) * 11111);
  return 0;
}

// Lays out the driver's buffer from the top down: video at the end, audio right below it, then on
// analog inputs the VBI data from b + 64. With c = 1000000 and a standard other than PAL, v is
// 812480 and l is 124416, so video starts at b + 187520, audio at b + 63104, and data takes 63024
// bytes, ending at b + 63088.
ZelStatus TvMomMediaSwitchSource::MapMemoryArea(uint8_t* mapped) {
  // Both take no argument and answer the value; the start lies above
  // 0x80000000, negative as a result: read it as unsigned.
  uint32_t a = static_cast<uint32_t>(KeluDevIoctl(nMemFdM, kMemGetAddress, 0));
  uint32_t regionLength = static_cast<uint32_t>(KeluDevIoctl(nMemFdM, kMemGetLength, 0));
  // Stored before the first SetupRing call, which subtracts it from each ring's physical address.
  nContigPhysicalM = a;
  uint32_t b = static_cast<uint32_t>(KeluDevIoctl(nAudioFdM, MS_GET_BUFFER_BASE, 0));
  uint32_t c = static_cast<uint32_t>(KeluDevIoctl(nAudioFdM, MS_GET_BUFFER_SIZE, 0)) - 16;
  pLoggerM->Log(priinfo, "In mediaswitch contiguous memory addr %p", reinterpret_cast<void*>(uintptr_t{a}));
  pLoggerM->Log(priinfo, "In mediaswitch contiguous memory length %ld", static_cast<long>(regionLength));
  // The driver gets the physical address of the status area; the source reads the same words
  // through the mapping at b - a. The data ring starts 64 bytes higher so as not to overlap its
  // beginning.
  if (KeluDevIoctl(nVideoFdM, MS_SET_TAILS, b) != 0) {
    pLoggerM->Log(prialert, "Set status area unsuccessful");
    ZelRtAssert(false, "MapMemoryArea");
  }
  pTailsM = reinterpret_cast<volatile uint32_t*>(mapped + (b - a));
  pLoggerM->Log(priinfo, "Mediswitch source contig memory virt addr =  %p", mapped);

  uint32_t v = VideoBufferLength(c);
  // PAL's smaller video and audio shares, 23/32 and 3/32, leave about 3/16 of the buffer for data;
  // the others, with 13/16 and 1/8, leave about 1/16. The audio ring is then cut to a multiple of
  // 864 bytes.
  uint32_t audioShare = nTvStandardM == kPal ? c * 3 / 32 : c / 8;
  uint32_t l = audioShare - audioShare % 864;
  ZelStatus err = SetupRing(pVideoM.get(), "VideoFPGABuffer", 0xE0, b + c - v, mapped, v, MomSourceCircularBuffer::kVideoSpareBytes,
                            "Could not malloc VBUF spare bytes");
  if (err) return err;
  pLoggerM->Log(priinfo, "Setting Video Buffer 0x%x  Len: %d", b + c - v, static_cast<int32_t>(v));
  SetRing(nVideoFdM, b + c - v, v);
  err = SetupRing(pAudioM.get(), "AudioFPGABuffer", 0xC0, b + c - v - l, mapped, l, MomSourceCircularBuffer::kAudioSpareBytes,
                  "Could not malloc ABUF spare bytes");
  if (err) return err;
  pLoggerM->Log(priinfo, "Setting Audio Buffer 0x%x  Len: %d", b + c - v - l, static_cast<int32_t>(l));
  SetRing(nAudioFdM, b + c - v - l, l);

  // No spare buffer is asked for, so the status needs no check. The event ring lies at the start
  // of the whole region, not in the audio node's buffer. The parser's length is in bytes while the
  // driver is given a record count.
  SetupRing(pEventM.get(), "EventFPGABuffer", 0, a, mapped, kEventRingBytes, 0, nullptr);
  pEventM->nReadPosM = -1;
  pLoggerM->Log(priinfo, "Setting Event Buffer 0x%x  Len: %d", a, kEventRecords);
  SetRing(nEventFdM, a, kEventRecords);

  // A digital input's data parser gets a name, stream id and owner but no ring here, and the
  // method returns. For an analog input SetupRing goes on to set the ring and changes the id from
  // 6 to 8.
  pDataM->SetName("DataFPGABuffer");
  pDataM->SetStreamId(6);
  pDataM->pOwnerM = this;
  pDataM->Reset();
  if (nDigitalM) return 0;
  uint32_t d = Lines48(c - v - l - 64);
  SetupRing(pDataM.get(), "DataFPGABuffer", 8, b + 64, mapped, d, 0, nullptr);
  nSavedDataLengthM = static_cast<int32_t>(d);
  pLoggerM->Log(priinfo, "Setting Data Buffer 0x%x  Len: %d", b + 64, static_cast<int32_t>(d));
  SetRing(nVbiFdM, b + 64, d);

  // This ring covers the same memory as the video ring, cut to a multiple of 48: 812480 becomes
  // 812448. Data written through one overwrites the other, so they cannot both hold live data.
  SetupRing(pHighSpeedM.get(), "HighSpeedDataFPGABuffer", 6, b + c - v, mapped, Lines48(v), 0, nullptr);
  return 0;
}

// Sends a 20-byte record with the event mask big-endian in its first word and zeros after it. A
// failure is logged and does not stop the set-up.
void TvMomMediaSwitchSource::ResetInputHardware() {
  uint8_t reset[20] = {};
  ZelPutBe32(reset, kEventMask);
  if (DeviceCall(nVideoFdM, MS_RESET_INPUT, reset) != 0)
    pLoggerM->Log(prierr, "Failed to reset input hardware.");
}

// Does nothing here; a source with a digital tuner overrides it.
void TvMomMediaSwitchSource::DigitalTune(const TvMomDigitalTuning&, int32_t) {}

// Without a control there is no graph to send to, and the event is dropped.
void TvMomMediaSwitchSource::PostToSwitcher(const EvtEvent& event) {
  if (Control()) EvtPipeGraph::SendToMaster(Control(), event);
}

// The local reference holds the transform for the length of the call; 0 is returned when there is
// none.
uint32_t TvMomMediaSwitchSource::TagStreamId() {
  ref<ZelXfrm> x = GetTransform();
  return x ? x->getStreamId() : 0;
}

void TvMomMediaSwitchSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                                   int32_t sourceArgument, const char*) {
  // The address arrives as a signed 32-bit number; going through uint32_t keeps the sign from
  // spreading into the upper half of a 64-bit pointer.
  auto* transform = reinterpret_cast<ZelXfrm*>(static_cast<uintptr_t>(static_cast<uint32_t>(sourceArgument)));
  *out = new (pool) TvMomMediaSwitchSource(graph, transform, "TvMomMediaSwitchSource");
}

void TvMomMediaSwitchSource::AvSinkFactoryMethod(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph) {
  ZelLog(0, priinfo, "ZelSink", "Using TvMomCs22Sink for output");
  *out = new (pool) TvMomCs22Sink(pool, graph);
}

namespace {
// Constructing the static object hands both factories over during program start-up, so linking
// this code in is enough to register them.
struct RegisterFactory {
  RegisterFactory() {
    SetMediaSwitchSourceFactory(&TvMomMediaSwitchSourceFactory);
    SetCs22SinkFactory(&TvMomMediaSwitchSource::AvSinkFactoryMethod);
  }
} gRegisterFactory;
}  // namespace

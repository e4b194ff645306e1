// The satellite-receiver input's capture source.
#include "media/capture/tvmomstelvixsource.h"

#include <sys/time.h>

#include <atomic>
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "media/capture/momstelvixcircularbuffer.h"
#include "media/clips/mediafactory.h"
#include "media/sink/tvmom5505sink.h"
#include "platform/devshim.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "satellite/card/apgmsg.h"
#include "satellite/card/camcommands.h"

namespace {

// Runs a satellite-receiver input over two links: tuneM carries tuning and commands, ddlM the
// high-speed data. Setup creates the parsers before DoSetup, and OpenDevices must have opened both
// links before DigitalTune can use them. In a data tune the data parser borrows the video ring,
// the video channel stops, and ConvertHighSpeedData fills that ring from ddlM, describing each
// read with an event record. A positive nDataStreamsM marks that state until a tune arrives
// without the data bit.
constexpr char kTrace[] = "ZelMediaswitch::Trace";
constexpr uint16_t kAvProcessingAnswer = 0x010E;
constexpr uint16_t kInputBit = 0x1000;
constexpr uint32_t kResetEventMask = 0x0080067E;

// One counter for every satellite source of the process: the receiver
// pairs each answer with its request by it.
std::atomic<uint32_t> gAvSequence{0};

}  // namespace

TvMomStelvixSource::TvMomStelvixSource(EvtPipeControl* graph, ZelXfrm* transform, const char* name)
    : TvMomMediaSwitchSource(graph, transform, name) {}

// Members go in reverse order: the data link, then the tuner.
TvMomStelvixSource::~TvMomStelvixSource() = default;

ZelStatus TvMomStelvixSource::Setup(uint8_t* mapped, int32_t input, int32_t digital) {
  auto* video = new (Pool()) MomStelvixCircularBuffer(kMomParserVideo);
  // The parser gets the address of the field that PushBuffer later hands to RewriteSmpte.
  video->SetClosedGopField(&nClosedGopM);
  pVideoM = video;
  pAudioM = new (Pool()) MomStelvixCircularBuffer(kMomParserAudio);
  pEventM = new (Pool()) MomStelvixCircularBuffer(kMomParserEvent);
  // The data link fills the data ring, so one parser serves both data
  // streams.
  pDataM = new (Pool()) MomStelvixCircularBuffer(kMomParserData);
  pHighSpeedM = pDataM;
  return DoSetup(mapped, input, digital);
}

ZelStatus TvMomStelvixSource::OpenDevices() {
  TvMomMediaSwitchSource::OpenDevices();
  // Zero is success. If either link fails, the base devices opened just before are closed along
  // with both links.
  if (ddlM.Open(nInputM) == 0 && tuneM.Open(nInputM) == 0) return 0;
  CloseDevices();
  ddlM.Close();
  tuneM.Close();
  return kDeviceFailure;
}

void TvMomStelvixSource::ResetInputHardware() {
  uint8_t reset[20] = {};
  ZelPutBe32(reset, kResetEventMask);
  if (DeviceCall(nVideoFdM, MS_RESET_INPUT, reset) != 0) ZelLog(0, prierr, kTrace, "Failed to reset input hardware.");
}

// Seven eighths, rounded down to a multiple of 32: 1000 gives 875, then 864. The product is
// 32-bit, so size must not exceed 613566756.
uint32_t TvMomStelvixSource::VideoBufferLength(uint32_t size) { return (7u * size) / 8u & ~31u; }

void TvMomStelvixSource::StopThread() {
  // This request travels over tuneM, so it must go out before the links close.
  EnableAVProcessing(0);
  ddlM.Close();
  tuneM.Close();
  TvMomMediaSwitchSource::StopThread();
}

// The request and the expected answer carry the same sequence number and the same input bit; on
// input 1 the answer's command is 0x110E. Transact gets a timeout of one second, and its result is
// returned as it comes.
int32_t TvMomStelvixSource::EnableAVProcessing(uint8_t mode) {
  uint16_t input = nInputM == 1 ? kInputBit : 0;
  uint32_t sequence = gAvSequence.fetch_add(1) + 1;
  uint8_t request[32] = {};
  CamMsgSetSize(request, sizeof request);
  CamMsgSetCommand(request, static_cast<uint16_t>(kCamEnableAVProcessing | input));
  request[4] = 0xC0;
  CamMsgSetWord8(request, sequence);
  request[12] = mode;
  uint8_t answer[32] = {};
  CamMsgSetSize(answer, sizeof answer);
  CamMsgSetCommand(answer, static_cast<uint16_t>(kAvProcessingAnswer | input));
  answer[4] = 0xC0;
  CamMsgSetWord8(answer, sequence);
  timeval timeout = {1, 0};
  return tuneM.Transact(request, answer, &timeout);
}

void TvMomStelvixSource::DigitalTune(const TvMomDigitalTuning& tuning, int32_t retuneOnly) {
  TvMomDigitalTuning r = tuning;
  uint8_t* b = r.aBytesM;
  MomSourceCircularBuffer* data = pDataM.get();
  // The lock code near the end moves the state to 1, so later tunes normally skip this start.
  if (nLockStateM == 0) {
    for (int fd : {nVideoFdM, nAudioFdM, nEventFdM}) KeluDevIoctl(fd, MS_START, 0);
    EnableAVProcessing(3);
  }
  if (nDataStreamsM > 0 && !(b[18] & kDataTuneBit)) {
    // Leaving a data tune: the data ring was the video ring's.
    if (data) {
      // Clearing the borrowed ring also makes ConvertHighSpeedData find it unusable, so no further
      // read lands in the video ring.
      data->pRingM = nullptr;
      data->nPhysicalM = 0;
      data->nReadPosM = 0;
      data->nLengthM = 0;
    }
    tuneM.SetPorts(0, 0);
    KeluDevIoctl(nVideoFdM, MS_START, 0);
    nDataStreamsM = 0;
    EnableAVProcessing(3);
  }
  // Stored before the data bit is cleared below, so the current tuning still shows that it was a
  // data tune.
  currentDigitalM = r;
  if (b[18] & kDataTuneBit) {
    ZelLog(0, priinfo, kTrace, "mediaswitch%ld DATA TUNE to f%ld, v%d, a%d,p%d, c%d, s%d, c%d", static_cast<long>(nInputM),
           static_cast<long>(static_cast<int32_t>(r.Word4())), r.Half8(), r.Half10(), b[16], b[17], b[18], b[19]);
    // Starting from 0 would satisfy the modulo test in ConvertHighSpeedData on the first pass and,
    // with no bytes counted yet, set the ports again.
    nDataReadsM = 1;
    nFailedDataReadsM = 1;
    nDataBytesM = 0;
    nDataStreamsM = r.Half8();
    b[18] &= static_cast<uint8_t>(~kDataTuneBit);
    // The caller's record loses the bit too, unless it is the current
    // tuning itself, which keeps the record as it came.
    if (&tuning != &currentDigitalM) const_cast<TvMomDigitalTuning&>(tuning).aBytesM[18] = b[18];
    if (data && pVideoM) {
      data->pRingM = pVideoM->pRingM;
      data->nPhysicalM = pVideoM->nPhysicalM;
      data->nLengthM = pVideoM->nLengthM;
      data->nReadPosM = 0;
    }
  }
  nInputUnusableM = 0;
  tuneM.Tune(r.Word4(), r.Half8(), r.Half10(), b[16], b[17], b[18], b[19], ZelGetBe16(b + 12), ZelGetBe16(b + 14));
  nAudioSelectorM = b[20] != 0 ? 1 : 0;
  // A retune-only call ends here, leaving the wait flags, lock state and counters as they were.
  if (retuneOnly) return;
  if (pVideoM) pVideoM->fSkipToNextM = 1;
  if (pAudioM) pAudioM->fSkipToNextM = 1;
  nWaitSequenceM = nWaitChannelChangeM = 1;
  nChannelChangeCountM = nSequenceCountM = 0;
  if (!(b[18] & kPictureBit)) {
    // Without the picture bit there is no sequence to wait for, and a zero here lets PushBuffer
    // anchor its clock on kinds 3 and 9.
    nSequenceSeenM = 0;
    nWaitSequenceM = 0;
  } else {
    nSequenceSeenM = 1;
  }
  if (nDataStreamsM != 0) {
    // Overrides the waits set above. The video channel stops because the data ring now uses its
    // memory.
    nWaitSequenceM = nSequenceSeenM = nWaitChannelChangeM = 0;
    EnableAVProcessing(0);
    tuneM.SetPorts(0, static_cast<uint16_t>(nDataStreamsM));
    KeluDevIoctl(nVideoFdM, MS_STOP, 0);
  }
  nBadTunesM = 0;
  if (nLockStateM != 1) {
    nLockStateM = 1;
    LockChanged(1);
  }
  nBitsPushedM = nPayloadBitsM = 0;
  ZelTime now;
  now.SetNow();
  nTuneSecondM = static_cast<int32_t>(now.Value() / ZelTime::kNsPerSec);
  nVideoEventsM = nAudioEventsM = nEmptyPollsM = nDecoderPollsM = 0;
}

// The record holds the read position as it stands, so call this before moving the position. A full
// table returns false with nothing written.
bool TvMomStelvixSource::AddDataRecord(uint8_t* records, int32_t* count, int32_t maximum, uint32_t type) {
  if (*count >= maximum) return false;
  MomEventRecord r = MomEventRecord::Make(type, kDataStream, static_cast<uint32_t>(pDataM->nReadPosM));
  memcpy(records + *count * 8, r.aBytesM, 8);
  *count += 1;
  return true;
}

// Makes sure a whole read fits before the ring's end. If it does not, a kMomEvIgnored17 record
// marks the old position and reading restarts at 0; false then means no slot is left for the data
// record. nReadPosM must not exceed nLengthM, or the unsigned difference would wrap.
bool TvMomStelvixSource::WrapDataRing(uint8_t* records, int32_t* count, int32_t maximum) {
  MomSourceCircularBuffer* d = pDataM.get();
  if (d->nLengthM - static_cast<uint32_t>(d->nReadPosM) >= kDataReadBytes) return true;
  if (!AddDataRecord(records, count, maximum, kMomEvIgnored17)) return false;
  d->nReadPosM = 0;
  return *count < maximum;
}

void TvMomStelvixSource::ConvertHighSpeedData(uint8_t* records, int32_t* count, int32_t maximum, int32_t) {
  MomSourceCircularBuffer* d = pDataM.get();
  if (!d) return;
  if (nDataReadsM % kDataReportPasses == 0) {
    ZelLog(0, priinfo, kTrace, "%d Data Reads %d Bytes Read", nDataReadsM, nDataBytesM);
    // The count runs from the start of the data tune, so the ports are set again only while
    // nothing at all has arrived.
    if (nDataBytesM == 0) {
      ZelLog(0, prierr, kTrace, "%d Data Reads 0 Bytes Read. RESET.", nDataReadsM);
      tuneM.SetPorts(0, static_cast<uint16_t>(nDataStreamsM));
    }
  }
  int32_t passBytes = 0;
  // A ring that cannot take one read (or a position outside it) would send
  // the read past the ring's end.
  bool usable = d->pRingM && d->nLengthM >= kDataReadBytes && d->nReadPosM >= 0 &&
                static_cast<uint32_t>(d->nReadPosM) <= d->nLengthM;
  if (usable && *count < maximum && WrapDataRing(records, count, maximum)) {
    for (;;) {
      uint32_t n = kDataReadBytes;
      // One microsecond, so an idle link hardly delays the pass.
      timeval timeout = {0, 1};
      // A failed or oversized read counts as empty, which ends the loop without a record or a
      // move.
      if (ddlM.Read(d->pRingM + d->nReadPosM, &n, &timeout) != 0 || n > kDataReadBytes) n = 0;
      if (n == 0 || !AddDataRecord(records, count, maximum, kMomEvData)) break;
      d->nReadPosM += static_cast<int32_t>(n);
      passBytes += static_cast<int32_t>(n);
      if (*count >= maximum || !WrapDataRing(records, count, maximum)) break;
    }
  }
  nDataReadsM += 1;
  nDataBytesM += passBytes;
}

void TvMomStelvixSource::AvSinkFactoryMethod(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph) {
  ZelLog(0, priinfo, "ZelSink", "Using TvMom5505Sink for output");
  *out = new (pool) TvMom5505Sink(pool, graph);
}

void TvMomStelvixSourceFactory(ref<EvtPipeElem>* out, ZelMempool* pool, EvtPipeControl* graph,
                               int32_t sourceArgument, const char*) {
  // Going through uint32_t prevents sign extension where pointers are 64-bit, so 0x80001000 stays
  // that address. The transform must therefore lie in the low 4 GB.
  auto* transform = reinterpret_cast<ZelXfrm*>(static_cast<uintptr_t>(static_cast<uint32_t>(sourceArgument)));
  *out = new (pool) TvMomStelvixSource(graph, transform, "TvMomStelvixSource");
}

namespace {
// The global instance below registers both factories during static initialisation, without an
// explicit call.
struct RegisterFactories {
  RegisterFactories() {
    SetStelvixSourceFactory(&TvMomStelvixSourceFactory);
    Set5505SinkFactory(&TvMomStelvixSource::AvSinkFactoryMethod);
  }
} gRegisterFactories;
}  // namespace

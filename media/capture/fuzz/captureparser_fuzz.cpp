// Event records and ring bytes from the capture board through the ring
// parsers: the analog video, audio and data (VBI) parsers and the DVB
// ones, drained as the source drains them. Every descriptor must stay in
// the ring or the spare bytes, a whole number of words where the parser
// has spare bytes, and the queue within its table.
//
// Input: a mode byte (bits 0-2 parser: 0 video, 1 audio, 2 data, 3 DVB
// video, 4 DVB audio; bit 3 digital input; bit 4 audio selector 1; bit 5
// four buffers without audio; bit 6 trace), a ring-length byte (32 bytes a
// step), the ring's bytes, then 8-byte records.
#include <cstdlib>
#include <cstring>

#include "media/capture/momdvbcircularbuffer.h"
#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/zelteletextpacketinputhandler.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMaxRing = 32 * 256;

class Owner : public MomParserOwner {
 public:
  int32_t AudioEventSelector() const override { return selector; }
  int32_t IsDigital() const override { return digital; }
  int32_t TraceFlag() const override { return trace; }
  int32_t FramePeriodNs() const override { return 33366700; }
  int32_t FramePeriodTicks() const override { return 3003; }
  int32_t BuffersWithoutAudio() const override { return withoutAudio; }
  int64_t RunningTimeOffset() const override { return 0; }
  ZelTime TuneTime() const override { return ZelTime(); }
  int32_t selector = 0, digital = 0, trace = 0, withoutAudio = 0;
};

ZelMempool* poolG = nullptr;
uint8_t* ringG = nullptr;
uint8_t* spareG = nullptr;
Owner ownerG;

void Check(MomSourceCircularBuffer* p) {
  if (p->cSegmentsM < 0 || p->cSegmentsM > MomSourceCircularBuffer::kSegmentLimit) abort();
  for (int32_t i = 0; i < p->cSegmentsM; i++) {
    const ZelPesSegment& s = p->aSegmentsM[i];
    const uint8_t* d = s.Data();
    uint32_t n = s.Length();
    bool inRing = d >= p->pRingM && d + n <= p->pRingM + p->nLengthM;
    bool inSpare = p->pSpareM && d >= p->pSpareM && d + n <= p->pSpareM + p->nSpareSizeM;
    if (n > 0 && !inRing && !inSpare) abort();
    if (p->pSpareM && ((s.AddressWord() & 3) != 0 || (n & 3) != 0)) abort();
    if (s.Kind() == kPesKindGop && inSpare) MomSourceCircularBuffer::RewriteSmpte(const_cast<uint8_t*>(d), ZelTime(), 1, 0);
  }
}

// The source's drain: past seven eighths of the ring or 78 descriptors.
void Drain(MomSourceCircularBuffer* p) {
  if (p->nQueuedBytesM > static_cast<int32_t>(p->nLengthM - p->nLengthM / 8) || p->cSegmentsM > 78)
    p->RemoveSegments(p->cSegmentsM);
}

// A stream of the parser's own making: a ring of units and their records.
Bytes Input(uint8_t mode, uint32_t steps, const Bytes& ring, const std::vector<MomEventRecord>& records) {
  Bytes in = {mode, static_cast<uint8_t>(steps - 1)};
  Bytes r = ring;
  r.resize(32 * steps, 0);
  in.insert(in.end(), r.begin(), r.end());
  for (const MomEventRecord& e : records) in.insert(in.end(), e.aBytesM, e.aBytesM + 8);
  return in;
}

MomEventRecord Stamp(uint32_t ticks) {
  MomEventRecord r;
  r.SetWords(kMomEvTimestamp << 24, ticks);
  return r;
}

Bytes Pes(uint8_t id, uint32_t pts) {
  return {0, 0, 1, id, 0, 0, 0x80, 0x80, 5, static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
          static_cast<uint8_t>(pts >> 22), static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
          static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
}

}  // namespace

void KeluFuzzSetUp() {
  // The parsers log every bad record: not what is measured here.
  ZelSetLogMin(priemerg);
  if (ZelMempool::CreatePrivate("capfuzz", 8u << 20, reinterpret_cast<void*>(0x5A000000), &poolG) != 0) abort();
  ZelThread::CreateMainThread(poolG, "capture_fuzz");
  ZelThread::SetCurrentPool(poolG);
  ringG = static_cast<uint8_t*>(poolG->AllocZero(kMaxRing, kOwnerMom));
  spareG = static_cast<uint8_t*>(poolG->AllocZero(MomSourceCircularBuffer::kVideoSpareBytes, kOwnerMom));
}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  using R = MomEventRecord;
  // Video: a sequence header, a GOP and pictures, unaligned and wrapping.
  Bytes video(1024, 0);
  const uint8_t seq[] = {0, 0, 1, 0xB3}, gop[] = {0, 0, 1, 0xB8}, pic[] = {0, 0, 1, 0};
  memcpy(&video[0], seq, 4);
  memcpy(&video[90], gop, 4);
  memcpy(&video[98], pic, 4);
  memcpy(&video[501], pic, 4);
  memcpy(&video[1001], pic, 4);
  std::vector<R> v = {Stamp(0), Stamp(9000), Stamp(12003), Stamp(15006), R::Make(1, 0, 0), R::Make(2, 0, 90),
                      R::Make(3, 0, 98), R::Make(5, 0, 501), R::Make(4, 0, 1001), R::Make(19, 0, 30),
                      R::Make(17, 0, 60)};
  // Audio: frames of 864 bytes, one short record, one bogus.
  std::vector<R> a = {Stamp(0), Stamp(1000), Stamp(3880), R::Make(9, 1, 0), R::Make(9, 1, 400),
                      R::Make(9, 1, 864), R::Make(9, 1, 1728), R::Make(9, 1, 1800), R::Make(8, 1, 2000)};
  // Data: two VBI line records split over two records.
  Bytes data(256, 0x55);
  for (int l = 0; l < 2; l++) {
    uint8_t* p = &data[24 + 48 * l];
    memset(p, 0, 48);
    p[0] = 0x8A;
    p[1] = 0x4B;
    p[2] = 0x01;
    p[3] = 0xD5;
    p[4] = 0x41;
    p[5] = 0x42;
    p[46] = 0x40;
    p[47] = 0x15;
  }
  std::vector<R> d = {R::MakeVbi(14, 0, 0), R::MakeVbi(14, 0, 96), R::MakeVbi(14, 96, 48), R::Make(22, 14, 144),
                      R::Make(22, 14, 200)};
  // DVB: units that carry their own PES headers.
  Bytes dvb(512, 0);
  Bytes h = Pes(0xE0, 90000);
  memcpy(&dvb[0], h.data(), h.size());
  memcpy(&dvb[14], seq, 4);
  h = Pes(0xE0, 93003);
  memcpy(&dvb[200], h.data(), h.size());
  std::vector<R> dv = {R::Make(0, 0, 0), R::Make(1, 0, 14), R::Make(2, 0, 100), R::Make(3, 0, 200),
                       R::Make(4, 0, 300), R::Make(4, 0, 330), R::Make(17, 0, 500)};
  Bytes dvbAudio(512, 0);
  h = Pes(0xC0, 4000);
  memcpy(&dvbAudio[0], h.data(), h.size());
  std::vector<R> da = {R::Make(8, 1, 0), R::Make(8, 1, 256), R::Make(10, 1, 300), R::Make(8, 1, 510)};
  return {{"video", Input(0, 33, video, v)},
          {"video-small-ring", Input(0, 16, video, v)},
          {"audio", Input(1, 96, Bytes(), a)},
          {"vbi", Input(2, 8, data, d)},
          {"dvb-video", Input(3 | 8, 16, dvb, dv)},
          {"dvb-audio", Input(4 | 8, 16, dvbAudio, da)}};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint8_t mode = data[0];
  uint32_t length = 32 * (1u + data[1]);
  size_t ringBytes = size - 2 < length ? size - 2 : length;
  memset(ringG, 0, kMaxRing);
  memcpy(ringG, data + 2, ringBytes);
  ownerG.digital = (mode >> 3) & 1;
  ownerG.selector = (mode >> 4) & 1;
  ownerG.withoutAudio = (mode & 0x20) ? 4 : 0;
  ownerG.trace = (mode >> 6) & 1;
  uint32_t which = mode & 7;
  int32_t kind = which == 1 || which == 4 ? kMomParserAudio : which == 2 ? kMomParserData : kMomParserVideo;
  ref<MomSourceCircularBuffer> p = which >= 3 ? new (poolG) MomDvbCircularBuffer(kind)
                                              : new (poolG) MomSourceCircularBuffer(kind);
  ref<ZelTeletextPacketInputHandler> tt;
  p->pOwnerM = &ownerG;
  p->Reset();
  p->SetStreamId(kind == kMomParserAudio ? 0xC0 : kind == kMomParserData ? 8 : 0xE0);
  p->pRingM = ringG;
  p->nLengthM = length;
  p->nThresholdM = 4;
  p->wrapPeriodM = ZelTime(MomSourceCircularBuffer::kWrapPeriodNs);
  if (kind == kMomParserData) {
    tt = new (poolG) ZelTeletextPacketInputHandler(p.get(), 64);
    p->pTeletextM = tt;
  } else {
    p->pSpareM = spareG;
    p->nSpareSizeM = MomSourceCircularBuffer::kVideoSpareBytes;
  }
  for (size_t at = 2 + ringBytes; at + 8 <= size; at += 8) {
    p->NextEvent(data + at);
    Check(p.get());
    Drain(p.get());
    if (tt) {
      ZelPesSegment s;
      for (int32_t n = tt->PendingCount(); n > 0; n--)
        if (tt->PopEntry(&s) != 1) abort();
    }
  }
  p->pTeletextM = nullptr;
  return 0;
}

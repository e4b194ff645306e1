/*
 * Turns the capture board's event records into a queue of segments that point into the ring or
 * into a small spare buffer. An event marks where a unit starts, so NextEvent remembers it in
 * previousM and emits the unit when the following event shows where it ends. EmitUnit picks the
 * kind and time, with times taken from a ring of stamps that timestamp records fill, and QueueUnit
 * cuts the unit into word-aligned segments. VBI records carry their own length and go to the
 * teletext handler instead of the queue. Reset must come before the first event.
 */
#include "media/capture/momsourcecircularbuffer.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr const char* kTrace = "ZelMediaswitch::Trace";
constexpr int64_t kNsPerMs = 1000000;
constexpr uint32_t kVideoStreamId = 0xE0;
constexpr int32_t kAudioFrameBytes = 864;
constexpr uint8_t kVbiSync0 = 0x8A;
constexpr uint8_t kVbiSync1 = 0x4B;

// Takes an index past the end, or a negative one, back into the ring, so callers can scan across
// the wrap without splitting the range.
uint8_t At(const uint8_t* ring, uint32_t size, int64_t i) {
  int64_t m = i % size;
  return ring[m < 0 ? m + size : m];
}

}  // namespace

MomSourceCircularBuffer::MomSourceCircularBuffer(int32_t kind)
    : ZelCore(kOwnerMom),
      pRingM(nullptr),
      nPhysicalM(0),
      nReadPosM(0),
      nLengthM(0),
      aSegmentsM(),
      cSegmentsM(0),
      nQueuedBytesM(0),
      nStampWriteM(0),
      nStampReadM(0),
      nStampCountM(0),
      nLastCorrectionM(0),
      nThresholdM(0),
      nFillByteM(0),
      pSpareM(nullptr),
      nSpareSizeM(0),
      nSparePosM(0),
      nVbiAlignmentM(0),
      fSkipToNextM(1),
      pOwnerM(nullptr),
      nStreamIdM(0),
      fFirstStampM(0),
      previousM(),
      aStampsM(),
      fDiscontinuityM(1),
      aHeldField1M(),
      cHeldField1M(0),
      aHeldField2M(),
      cHeldField2M(0),
      nKindM(kind),
      cBadRecordsM(0),
      cFullQueueM(0),
      aNameM(),
      aAddressNameM() {}

MomSourceCircularBuffer::~MomSourceCircularBuffer() {
  pTagHandlerM = nullptr;
  pTeletextM = nullptr;
}

void MomSourceCircularBuffer::Reset() {
  // previousM is not cleared; this flag makes the next event overwrite it before it is used as a
  // start.
  fSkipToNextM = 1;
  fFirstStampM = 1;
  fDiscontinuityM = 1;
  nQueuedBytesM = 0;
  cSegmentsM = 0;
  aSegmentsM[0] = ZelPesSegment();
  nStampWriteM = 0;
  nStampReadM = 0;
  nStampCountM = 0;
  nSparePosM = 0;
  nReadPosM = 0;
  lastFrameTimeM = ZelTime();
  wrapOffsetM = ZelTime();
  // Puts the last correction more than nine stamps back, so CorrectFrameTime can act on a wrap
  // soon after a reset.
  nLastCorrectionM = -10;
}

void MomSourceCircularBuffer::SetName(const char* name) {
  snprintf(aNameM, sizeof aNameM, "%s", name ? name : "");
}

const char* MomSourceCircularBuffer::Name() const {
  if (aNameM[0]) return aNameM;
  snprintf(aAddressNameM, sizeof aAddressNameM, "0x%#x",
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)));
  return aAddressNameM;
}

void MomSourceCircularBuffer::FlushDataCache(const void* start, const void* end) {
  // The board's DMA is a shared file here: nothing to write back, but the
  // reads that follow must not move before the check that the bytes exist.
  (void)start;
  (void)end;
  std::atomic_thread_fence(std::memory_order_acquire);
}

// The counter goes from INT32_MAX back to 1, because signed overflow would be undefined.
bool MomSourceCircularBuffer::LogThisOne(int32_t* counter) {
  *counter = *counter == INT32_MAX ? 1 : *counter + 1;
  return *counter % kBadRecordLogEvery == 1;
}

void MomSourceCircularBuffer::AdvanceSegment() {
  // The count may reach kSegmentLimit and the slot at that index is still written below, so
  // aSegmentsM needs one entry more than the limit.
  ZelRtAssert(cSegmentsM + 1 <= kSegmentLimit, "MomSourceCircularBuffer");
  cSegmentsM += 1;
  aSegmentsM[cSegmentsM] = ZelPesSegment();
}

void MomSourceCircularBuffer::RemoveSegments(int32_t n) {
  ZelRtAssert(n >= 0 && n <= cSegmentsM, "RemoveSegments");
  // The 16 matches what each queueing method adds per segment on top of its length; change them
  // together or the byte count drifts.
  for (int32_t i = 0; i < n; i++) nQueuedBytesM -= static_cast<int32_t>(aSegmentsM[i].LengthField()) + 16;
  // The extra entry is the segment being built. Removing 2 of 5 moves four entries: three finished
  // ones and that one.
  memmove(aSegmentsM, aSegmentsM + n, sizeof(ZelPesSegment) * (cSegmentsM - n + 1));
  cSegmentsM -= n;
  if (cSegmentsM == 0 || nQueuedBytesM < 0) nQueuedBytesM = 0;
}

uint8_t* MomSourceCircularBuffer::SpareWrite(const uint8_t* bytes, int32_t n) {
  if (!pSpareM || nSpareSizeM < n) return nullptr;
  // A write has to be contiguous, so one that would cross the end starts again at 0 and leaves the
  // tail unused. Older bytes are overwritten without a look at the queue, so the spare buffer must
  // be larger than what queued segments still use.
  if (nSparePosM + n > nSpareSizeM) nSparePosM = 0;
  uint8_t* p = pSpareM + nSparePosM;
  memcpy(p, bytes, n);
  nSparePosM += n;
  if (nSparePosM >= nSpareSizeM) nSparePosM = 0;
  return p;
}

void MomSourceCircularBuffer::BuildPesHeader(uint8_t out[16], uint32_t streamId, uint32_t ticks, int32_t length,
                                             int32_t withPts) {
  out[0] = 0;
  out[1] = 0;
  out[2] = 1;
  out[3] = static_cast<uint8_t>(streamId);
  // The PES length counts what follows its own field: ten more header bytes, then the payload. An
  // 864-byte frame gives 874, while 0 stays 0, meaning that the length is not stated.
  ZelPutBe16(out + 4, static_cast<uint16_t>(length == 0 ? 0 : length + 10));
  out[6] = 0x8C;
  out[7] = withPts ? 0x80 : 0x00;
  // Seven bytes follow in both forms: five of PTS and two of stuffing, or seven of stuffing. The
  // header therefore has a fixed size.
  out[8] = 0x07;
  if (withPts) {
    uint32_t p = ticks;
    // Ticks are 32 bits wide and a PTS has 33, so the top PTS bit stays clear. The constant
    // supplies the prefix and the first marker bit.
    out[9] = static_cast<uint8_t>(((p >> 29) & 6) | 0x21);
    out[10] = static_cast<uint8_t>(p >> 22);
    out[11] = static_cast<uint8_t>(((p >> 14) & 0xFE) | 1);
    out[12] = static_cast<uint8_t>(p >> 7);
    out[13] = static_cast<uint8_t>(((p << 1) & 0xFE) | 1);
  } else {
    memset(out + 9, 0xFF, 5);
  }
  out[14] = 0xFF;
  out[15] = 0xFF;
}

// Fills the current slot and advances, so the unit that the header belongs to goes into the next
// slot. Without room in a spare buffer no header is queued, and the caller carries on with the
// unit alone.
void MomSourceCircularBuffer::AddPesSegment(uint32_t ticks, int32_t length, int32_t withPts) {
  uint8_t header[kPesHeaderBytes];
  BuildPesHeader(header, nStreamIdM, ticks, length, withPts);
  uint8_t* p = SpareWrite(header, kPesHeaderBytes);
  if (!p) return;
  ZelPesSegment* s = Building();
  uint32_t kind = (nStreamIdM & 0xF0) == 0xC0 ? kPesKindAudioHeader : kPesKindVideoHeader;
  s->Set(nStreamIdM, kind, kPesHeaderBytes);
  s->SetData(p);
  s->SetTime(static_cast<int64_t>(ticks) * kNsPerTick);
  nQueuedBytesM += kPesHeaderBytes + 16;
  AdvanceSegment();
}

void MomSourceCircularBuffer::MarkDiscontinuity() {
  fDiscontinuityM = 1;
  lastFrameTimeM = ZelTime();
}

void MomSourceCircularBuffer::NextEvent(const uint8_t* record) {
  MomEventRecord r;
  memcpy(r.aBytesM, record, sizeof r.aBytesM);
  NextEvent(r);
}

// Decides whether a record closes the unit that previousM opened. Paths that set previousM drop
// the unit and start afresh at this record; paths that return without setting it leave the unit
// open, so a later record can close it.
void MomSourceCircularBuffer::NextEvent(const MomEventRecord& record) {
  if (record.Stream() == MomEventRecord::kStreamInvalid) return;
  uint32_t type = record.Type();
  if (type == kMomEvTimestamp || type == kMomEvTimestamp2) {
    HandleTimestampEvent(record);
    return;
  }
  if ((type & 0x80) != 0) return;
  // One event gives only a start; there is no length until a second one arrives.
  if (fSkipToNextM) {
    previousM = record;
    fSkipToNextM = 0;
    return;
  }
  uint32_t position = record.Position();
  // Positions come from the board: one outside the ring would send the
  // descriptors (and the reads below) past it.
  if (position >= nLengthM || previousM.Position() >= nLengthM || !pRingM) {
    if (LogThisOne(&cBadRecordsM))
      ZelLog(0, prierr, kTrace, "EVENT OUTSIDE RING: 0x%x SID:0x%x (%d such)", position, nStreamIdM, cBadRecordsM);
    previousM = record;
    return;
  }
  // The source keeps the queue short; should it not, the unit is lost
  // rather than the box.
  if (cSegmentsM > kSegmentLimit - kSegmentsPerRecord) {
    // One record can add up to five segments: a PES header, a leading piece, two ranges around the
    // wrap and a trailing piece. Room is checked once here, before any of them is queued.
    if (LogThisOne(&cFullQueueM))
      ZelLog(0, prierr, kTrace, "SEGMENT QUEUE FULL: %d SID:0x%x (%d units lost)", cSegmentsM, nStreamIdM,
             cFullQueueM);
    previousM = record;
    return;
  }
  FlushDataCache(pRingM + position, pRingM + position + 16);
  if (type == kMomEvVbi) {
    HandleVbiEvent(record);
    return;
  }
  uint32_t start = previousM.Position();
  int64_t length = static_cast<int64_t>(position) - start;
  // In a 1024-byte ring, a unit from 1001 to 30 has 30 - 1001 + 1024 = 53 bytes. Equal positions
  // give 0, not a full ring.
  if (position < start) length += nLengthM;
  if (length > kMaxUnitLength) {
    ZelLog(0, prierr, kTrace, "BOGUS EVENT LENGTH: %d SID:0x%x", static_cast<int32_t>(length), nStreamIdM);
    previousM = record;
    return;
  }
  if (CheckAudioFrame(record, static_cast<int32_t>(length)) != 1) return;
  EmitUnit(record, static_cast<int32_t>(length));
}

namespace {

MomUnit Parts(uint8_t* ring, uint32_t size, uint32_t start, int32_t length) {
  MomUnit u;
  u.pFirstM = ring + start;
  u.sLengthM = length;
  // A unit that ends exactly at the ring's end is still one part. With size 1024, start 1001 and
  // length 53, the parts are 23 and 30 bytes.
  if (start + static_cast<uint32_t>(length) > size) {
    u.sFirstM = static_cast<int32_t>(size - start);
    u.pSecondM = ring;
    u.sSecondM = length - u.sFirstM;
  } else {
    u.sFirstM = length;
    u.pSecondM = nullptr;
    u.sSecondM = 0;
  }
  return u;
}

}  // namespace

// The unit's type is that of previousM; record matters mainly for where the unit ends. A handler
// may queue a header of its own first, which is why Building() is fetched again after the calls.
void MomSourceCircularBuffer::EmitUnit(const MomEventRecord& record, int32_t length) {
  uint32_t start = previousM.Position();
  MomUnit unit = Parts(pRingM, nLengthM, start, length);
  int32_t digital = pOwnerM ? pOwnerM->IsDigital() : 0;
  int32_t selector = pOwnerM ? pOwnerM->AudioEventSelector() : 0;
  *Building() = ZelPesSegment();
  uint32_t kind = 0;
  ZelTime time;
  int32_t timed = 0;
  switch (previousM.Type()) {
    case kMomEvVideoPes:
      HandleVideoPes(unit);
      kind = kPesKindVideoHeader;
      break;
    case kMomEvSequence:
      // On an analog input a sequence header is kept only when a GOP comes straight after it.
      if (!digital && record.Type() != kMomEvGop) {
        previousM = record;
        return;
      }
      HandleSequence(unit);
      // HandleSequence leaves its kind and time in the slot being built. They are read back here
      // because QueueUnit fills that slot again.
      kind = Building()->Kind();
      time = ZelTime(Building()->Time());
      timed = 1;
      break;
    case kMomEvGop: {
      HandleGop(unit);
      // The ring's own GOP bytes are not queued; this template replaces them, and its last four
      // bytes are the ones RewriteSmpte fills in.
      static const uint8_t kGop[kGopHeaderBytes] = {0, 0, 1, 0xB8, 0, 0, 0, 0};
      uint8_t* header = SpareWrite(kGop, kGopHeaderBytes);
      if (header) {
        // The header is spare bytes of its own: it neither wraps nor needs
        // aligning.
        ZelPesSegment* s = Building();
        s->Set(nStreamIdM, kPesKindGop, kGopHeaderBytes);
        s->SetData(header);
        nQueuedBytesM += kGopHeaderBytes + 16;
        AdvanceSegment();
      }
      previousM = record;
      return;
    }
    case kMomEvIPicture:
    case kMomEvBPicture:
    case kMomEvPPicture: {
      uint32_t t = previousM.Type();
      int32_t ok = t == kMomEvIPicture   ? HandleVideoIframe(unit, &time)
                   : t == kMomEvBPicture ? HandleVideoBframe(unit, &time)
                                         : HandleVideoPframe(unit, &time);
      // previousM stays as it was, so the next record is measured from this same picture start.
      if (ok != 1) return;
      kind = t == kMomEvIPicture ? kPesKindIPicture : t == kMomEvBPicture ? kPesKindBPicture : kPesKindPPicture;
      timed = 1;
      if (pTagHandlerM) {
        ZelTime offset(pOwnerM ? pOwnerM->RunningTimeOffset() : 0);
        pTagHandlerM->NextFrame(time + offset);
      }
      break;
    }
    case kMomEvAudioPes:
    case kMomEvAudioPesAlt: {
      int32_t alt = previousM.Type() == kMomEvAudioPesAlt;
      if (selector != alt) {
        previousM = record;
        return;
      }
      // Rounds the unit's end down to a word: an end at 402 drops two bytes. The parts are then
      // rebuilt, since they were made with the old length.
      length -= static_cast<int32_t>(record.Position() & 3);
      if (length <= 0) {
        previousM = record;
        return;
      }
      unit = Parts(pRingM, nLengthM, start, length);
      if (alt) {
        HandleAudioPesAlt(unit, &time, record);
      } else {
        HandleAudioPes(unit, &time, record);
      }
      kind = alt ? 9u : static_cast<uint32_t>(kPesKindAudioHeader);
      timed = 1;
      break;
    }
    case kMomEvAudioFrame:
      if (digital) {
        if (pOwnerM && pOwnerM->TraceFlag())
          ZelLog(0, priinfo, kTrace, "O[%s]: ignoring audio frame event; in digital stream", Name());
        return;
      }
      // One stamp is used per queued unit, even when CheckAudioFrame let through two or three
      // frames as one; the PES header then covers the whole length.
      PopTimestamp(&time, 1);
      AddPesSegment(static_cast<uint32_t>(time.Value() / kNsPerTick), length, 1);
      kind = kPesKindAudioFrame;
      timed = 1;
      break;
    case kMomEvIgnored17:
    case kMomEvIgnored18:
      previousM = record;
      return;
    case kMomEvDiscontinuity:
      kind = 13;
      MarkDiscontinuity();
      break;
    case kMomEvData: {
      if (length == 0) return;
      kind = kPesKindData;
      // Data units are timed by the clock, as time since tuning, and take nothing from the stamp
      // ring.
      ZelTime now;
      now.SetNow();
      time = now - (pOwnerM ? pOwnerM->TuneTime() : ZelTime());
      timed = 1;
      break;
    }
    default:
      break;
  }
  // Covers the kinds that set no local time: HandleVideoPes may have stored one in the slot,
  // otherwise the fresh segment's time is used.
  if (!timed) time = ZelTime(Building()->Time());
  QueueUnit(start, length, kind, time);
  previousM = record;
}

void MomSourceCircularBuffer::QueuePiece(const uint8_t piece[kPieceBytes], uint32_t kind, const ZelTime& time) {
  uint8_t* p = SpareWrite(piece, kPieceBytes);
  if (!p) return;
  ZelPesSegment* s = Building();
  s->Set(nStreamIdM, kind, kPieceBytes);
  s->SetData(p);
  s->SetTime(time.Value());
  nQueuedBytesM += kPieceBytes + 16;
  AdvanceSegment();
}

// The range must not cross the ring's end, since a segment is a single pointer and length;
// QueueUnit splits beforehand.
void MomSourceCircularBuffer::QueueRange(uint32_t start, int32_t length, uint32_t kind, const ZelTime& time) {
  ZelPesSegment* s = Building();
  s->Set(nStreamIdM, kind, static_cast<uint32_t>(length));
  s->SetData(pRingM + start);
  s->SetTime(time.Value());
  nQueuedBytesM += length + 16;
  AdvanceSegment();
}

// Only the first segment of a unit carries its kind and time; the rest are continuations with zero
// time. For example, 53 bytes at 1001 in an aligned 1024-byte ring become a piece holding 3 bytes,
// a range of 20 from 1004, a range of 28 from 0 and a piece holding the last 2.
void MomSourceCircularBuffer::QueueUnit(uint32_t start, int32_t length, uint32_t kind, ZelTime time) {
  // Without a spare ring the unit goes as it lies.
  int32_t pieces = pSpareM != nullptr;
  // An empty unit still gets an entry, because its kind and time matter, as with a discontinuity.
  // The address is rounded down to keep it on a word.
  if (length == 0) {
    QueueRange(start & ~3u, 0, kind, time);
    return;
  }
  uint32_t r = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pRingM + start) & 3);
  if (pieces && r != 0) {
    // Leading piece: fill bytes, then the unit's first 4 - r bytes (all of
    // a shorter unit, placed last).
    int32_t take = static_cast<int32_t>(4 - r) < length ? static_cast<int32_t>(4 - r) : length;
    uint8_t piece[kPieceBytes];
    memset(piece, nFillByteM, sizeof piece);
    // The real bytes sit at the end of the piece so that they run straight on into the next
    // segment. At() is needed because they may cross the ring's end.
    for (int32_t k = 0; k < take; k++) piece[kPieceBytes - take + k] = At(pRingM, nLengthM, start + k);
    QueuePiece(piece, kind, time);
    // The leading bytes can finish exactly at the ring's end, and the start then has to become 0.
    start = (start + static_cast<uint32_t>(take)) % nLengthM;
    length -= take;
    if (length == 0) {
      return;
    }
    kind = kPesKindContinuation;
    time = ZelTime();
  }
  // Both ranges stay word-aligned only if the ring's base address and its length are multiples of
  // four.
  if (start + static_cast<uint32_t>(length) > nLengthM) {
    int32_t first = static_cast<int32_t>(nLengthM - start);
    QueueRange(start, first, kind, time);
    start = 0;
    length -= first;
    kind = kPesKindContinuation;
    time = ZelTime();
  }
  int32_t t = pieces ? (length & 3) : 0;
  int32_t body = length - t;
  if (body > 0 || t == 0) QueueRange(start, body, kind, time);
  if (t != 0) {
    uint8_t piece[kPieceBytes];
    memset(piece, nFillByteM, sizeof piece);
    memcpy(piece, pRingM + start + body, t);
    // A unit of fewer than four bytes is its piece, with its kind.
    if (body > 0) {
      kind = kPesKindContinuation;
      time = ZelTime();
    }
    QueuePiece(piece, kind, time);
  }
}

// A result of 0 stops the record from closing the current unit. Except for a bogus length,
// previousM is left alone, so the unit keeps its start.
int32_t MomSourceCircularBuffer::CheckAudioFrame(const MomEventRecord& record, int32_t length) {
  if (record.Stream() == 1 && record.Type() != kMomEvAudioFrame) {
    // The board's record, not ours to assert on: it is passed over.
    if (LogThisOne(&cBadRecordsM))
      ZelLog(0, prierr, kTrace, "CheckAudioFrame: event type %u on the audio stream (%d such)", record.Type(),
             cBadRecordsM);
    return 0;
  }
  if (previousM.Type() == kMomEvAudioFrame) {
    // Early records are skipped until a whole frame is there: with records at 0, 400 and 864, the
    // one at 400 is ignored and the one at 864 closes a full frame.
    if (length < kAudioFrameBytes) return 0;
    if (length != kAudioFrameBytes && length != 2 * kAudioFrameBytes && length != 3 * kAudioFrameBytes) {
      ZelLog(0, prierr, kTrace, "BOGUS AUDIO LENGTH: %d", length);
      // The frame boundary is lost at this point, so counting restarts from this record.
      previousM = record;
      return 0;
    }
  }
  int32_t selector = pOwnerM ? pOwnerM->AudioEventSelector() : 0;
  if (record.Type() == kMomEvAudioPes && selector != 0) return 0;
  if (record.Type() == kMomEvAudioPesAlt && selector != 1) return 0;
  return 1;
}

void MomSourceCircularBuffer::HandleTimestampEvent(const MomEventRecord& record) {
  // The first stamp after a reset is discarded. CorrectFrameTime tests and clears the same flag,
  // so whichever runs first consumes it.
  if (fFirstStampM) {
    fFirstStampM = 0;
    return;
  }
  int64_t add = record.Type() == kMomEvTimestamp2 ? 94000 : 100000;
  PushTimestamp(ZelTime((static_cast<int64_t>(record.Stamp()) + add) * kNsPerTick));
}

void MomSourceCircularBuffer::PushTimestamp(const ZelTime& stamp) {
  ZelTime time = stamp;
  // The write index may be behind the read index, which makes the plain remainder negative; the
  // second step brings it into 0 to kStampSlots - 1. Equal indices mean empty.
  int32_t fill = ((nStampWriteM - nStampReadM) % kStampSlots + kStampSlots) % kStampSlots;
  // Drops the oldest stamp to bound the delay. With a threshold of 4, the ring settles at five
  // stamps.
  if (fill > nThresholdM) nStampReadM = (nStampReadM + 1) % kStampSlots;
  // Only the first stamp of a video stream is moved one frame later, as the count is above zero
  // from then on.
  if (nStampCountM == 0 && nStreamIdM == kVideoStreamId && pOwnerM)
    time += ZelTime(static_cast<int64_t>(pOwnerM->FramePeriodTicks()) * kNsPerTick);
  int32_t copies = 1;
  // If the ring has run dry after more than 1000 stamps, the new stamp is written several times to
  // rebuild the reserve that pictures draw on.
  if (fill == 0 && nStampCountM > 1000 && nThresholdM > 0) copies = nThresholdM < kStampSlots ? nThresholdM : 1;
  for (int32_t i = 0; i < copies; i++) {
    aStampsM[nStampWriteM] = time;
    nStampWriteM = (nStampWriteM + 1) % kStampSlots;
  }
  nStampCountM += copies;
  if (copies == 1 && nStampWriteM == nStampReadM)
    ZelLog(0, prierr, kTrace, "TIMESTAMP UNDERFLOW! THIS IS VERY BAD!");
}

void MomSourceCircularBuffer::PopTimestamp(ZelTime* out, int32_t take) {
  // With nothing waiting, the slot just behind the read index is given again, so a unit gets a
  // repeated time rather than none. Slot 0 wraps to the last one.
  if (nStampWriteM == nStampReadM) {
    *out = aStampsM[nStampReadM == 0 ? kStampSlots - 1 : nStampReadM - 1];
    return;
  }
  *out = aStampsM[nStampReadM];
  if (take) nStampReadM = (nStampReadM + 1) % kStampSlots;
}

void MomSourceCircularBuffer::HandleVideoPes(const MomUnit&) {}

int32_t MomSourceCircularBuffer::HandleAudioPes(const MomUnit&, ZelTime*, const MomEventRecord&) { return 1; }

int32_t MomSourceCircularBuffer::HandleAudioPesAlt(const MomUnit&, ZelTime*, const MomEventRecord&) { return 1; }

void MomSourceCircularBuffer::HandleSequence(const MomUnit&) {
  ZelTime t;
  // Looks without taking, so that the picture after the sequence header still gets this same
  // stamp.
  PopTimestamp(&t, 0);
  ZelPesSegment* s = Building();
  s->Set(nStreamIdM, kPesKindSequence, 0);
  s->SetTime(t.Value());
}

int32_t MomSourceCircularBuffer::HandleGop(const MomUnit&) { return 1; }

int32_t MomSourceCircularBuffer::HandleVideoIframe(const MomUnit&, ZelTime* time) {
  PopTimestamp(time, 1);
  // The header goes into the queue ahead of the picture, with length 0 because the picture's size
  // is not passed on. It is left out once four or more buffers have gone without audio.
  if (!pOwnerM || pOwnerM->BuffersWithoutAudio() < 4)
    AddPesSegment(static_cast<uint32_t>(time->Value() / kNsPerTick), 0, 1);
  return 1;
}

int32_t MomSourceCircularBuffer::HandleVideoBframe(const MomUnit&, ZelTime* time) {
  PopTimestamp(time, 1);
  // Moves the picture and its header three frame periods back: at 33366700 ns a frame, that is
  // 100100100 ns.
  int64_t period = pOwnerM ? pOwnerM->FramePeriodNs() : 0;
  *time -= ZelTime(3 * period);
  if (!pOwnerM || pOwnerM->BuffersWithoutAudio() < 4)
    AddPesSegment(static_cast<uint32_t>(time->Value() / kNsPerTick), 0, 1);
  return 1;
}

int32_t MomSourceCircularBuffer::HandleVideoPframe(const MomUnit&, ZelTime* time) {
  PopTimestamp(time, 1);
  return 1;
}

// Walks the record line by line. The offset of the first line is kept in nVbiAlignmentM between
// records, so the next record is tried there first and searched only if the sync bytes are not
// found.
void MomSourceCircularBuffer::HandleVbiEvent(const MomEventRecord& record) {
  uint32_t start = record.Position();
  int64_t length = record.VbiLength();
  // The source makes these records; a length past the ring would walk it
  // twice over.
  if (length > nLengthM) length = nLengthM;
  if (start + length > nLengthM) {
    FlushDataCache(pRingM + start, pRingM + nLengthM);
    FlushDataCache(pRingM, pRingM + (start + length - nLengthM));
  } else {
    FlushDataCache(pRingM + start, pRingM + start + length);
  }
  ZelTeletextPacketInputHandler* tt = pTeletextM.get();
  int64_t align = nVbiAlignmentM;
  int64_t i = 0;
  while (i + align < length) {
    int64_t at = start + align + i;
    if (align < 0 || At(pRingM, nLengthM, at) != kVbiSync0 || At(pRingM, nLengthM, at + 1) != kVbiSync1) {
      align = -1;
      int64_t hit = -1;
      // The search goes in steps of eight bytes from the current line, so a sync at another offset
      // is not seen.
      for (int64_t o = i; o < length; o += 8) {
        if (At(pRingM, nLengthM, start + o) == kVbiSync0 && At(pRingM, nLengthM, start + o + 1) == kVbiSync1) {
          hit = o;
          break;
        }
      }
      if (hit < 0) {
        ZelLog(0, priinfo, kTrace, "Lost VBI lock");
        nVbiAlignmentM = 0;
        previousM = record;
        if (tt) tt->AddBytes(kVbiLineBytes);
        return;
      }
      // Splits the hit into an offset within a line and whole lines before it. With 48-byte lines,
      // a hit at 72 gives align 24 and i 48, and the loop then tests that same place again.
      align = hit % kVbiLineBytes;
      i = hit - align;
      continue;
    }
    if (tt) {
      tt->AddBytes(static_cast<int32_t>(i + align));
      // A line may run past the record: with 96 bytes, align 24 and 48-byte lines, the second line
      // starts at 72 and only 24 bytes are passed on.
      int64_t n = length - i - align;
      tt->InitAndPush(pRingM, nLengthM, static_cast<uint32_t>(at % nLengthM),
                      static_cast<int32_t>(n < kVbiLineBytes ? n : kVbiLineBytes));
    }
    i += kVbiLineBytes;
  }
  nVbiAlignmentM = static_cast<int32_t>(align);
  previousM = record;
}

// Keeps times rising when the raw clock wraps, by adding one wrapPeriodM to the offset per wrap.
// Jumps are judged between raw times, so lastFrameTimeM holds the uncorrected value.
void MomSourceCircularBuffer::CorrectFrameTime(ZelTime* out, const ZelTime& raw) {
  if (fFirstStampM) {
    fFirstStampM = 0;
    lastFrameTimeM = raw;
    nStampCountM += 1;
    correctedM = raw;
    *out = raw;
    return;
  }
  int64_t d = (raw - lastFrameTimeM).Value() / kNsPerMs;
  int64_t rawMs = raw.Value() / kNsPerMs;
  int32_t since = nStampCountM - nLastCorrectionM;
  ZelTime answer;
  // A wrap is a large jump that lands in the first ten seconds. Waiting for more than nine stamps
  // since the last one keeps frames that arrive out of order around a wrap from counting it twice.
  if ((d > 10000 || d < -1000) && rawMs < 10000 && since > 9) {
    nLastCorrectionM = nStampCountM;
    wrapOffsetM += wrapPeriodM;
    answer = raw + wrapOffsetM;
  } else if (since >= 1 && since <= 9 && rawMs > 10000) {
    // Shortly after a wrap, a large raw time belongs to a frame from before it. If 95000 ms is
    // followed by 20 and then 95010, the last one gets the offset without the new period.
    answer = raw + wrapOffsetM - wrapPeriodM;
  } else {
    answer = raw + wrapOffsetM;
  }
  lastFrameTimeM = raw;
  nStampCountM += 1;
  correctedM = answer;
  *out = answer;
}

// Needs all eight header bytes in one run, which the spare copy queued by EmitUnit provides.
// Anything without a GOP start code is left untouched.
void MomSourceCircularBuffer::RewriteSmpte(uint8_t* header, const ZelTime& time, int32_t closedGop,
                                           int32_t brokenLink) {
  if (!(header[0] == 0 && header[1] == 0 && header[2] == 1 && header[3] == 0xB8)) {
    ZelLog(0, priwarn, kTrace, "GOP header not found when trying to rewrite SMPTE\n");
    return;
  }
  int64_t t = time.Value();
  int64_t s = t / ZelTime::kNsPerSec;
  uint32_t hours = static_cast<uint32_t>(s / 3600);
  uint32_t minutes = static_cast<uint32_t>((s % 3600) / 60);
  uint32_t seconds = static_cast<uint32_t>(s % 60);
  // Counts pictures at 30 a second from the milliseconds, giving 0 to 29; 500 ms is picture 15.
  uint32_t pictures = static_cast<uint32_t>(((t / kNsPerMs) % 1000) * 30 / 1000);
  // The fields straddle byte borders: 1:23:45 and picture 15 with a closed GOP become 05 7D A7 C0.
  // The 8 in the second byte is the marker bit between minutes and seconds.
  header[4] = static_cast<uint8_t>(((hours * 4) & 0x7C) | ((minutes >> 4) & 3));
  header[5] = static_cast<uint8_t>((minutes << 4) | 8 | ((seconds >> 3) & 7));
  header[6] = static_cast<uint8_t>((seconds << 5) | ((pictures >> 1) & 0x1F));
  header[7] = static_cast<uint8_t>((pictures << 7) | (closedGop ? 1u : 0u) << 6 | (brokenLink ? 1u : 0u) << 5);
}

// The satellite-service input's stream parser.
#include "media/capture/momstelvixcircularbuffer.h"

#include <cstdio>
#include <cstring>

#include "media/tags/tvmomdatasegment.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr char kErrorIdent[] = "ZelDigiSwitch::Erro";

// Flushes [p, p + n) of a unit part; nothing for n 0.
void Flush(const uint8_t* p, uint32_t n) {
  if (p && n) MomSourceCircularBuffer::FlushDataCache(p, p + n);
}

// Flushes the unit's first n bytes, over both parts.
void FlushHead(const StelvixUnit& u, uint32_t n) {
  // Clamps to the unit's length, then splits at the ring's end: 64 bytes of a unit whose first
  // part holds 40 become 40 from first and 24 from second.
  if (n > u.length) n = u.length;
  uint32_t a = n < u.firstLength ? n : u.firstLength;
  Flush(u.first, a);
  if (n > a) Flush(u.second, n - a < u.secondLength ? n - a : u.secondLength);
}

}  // namespace

MomStelvixCircularBuffer::MomStelvixCircularBuffer(int32_t kind) : MomSourceCircularBuffer(kind), pClosedGopM(nullptr) {
  fputs("MomStelvixCircularBuffer\n", stderr);
}

// The base drops the tag-handler and teletext-handler references.
MomStelvixCircularBuffer::~MomStelvixCircularBuffer() = default;

StelvixUnit MomStelvixCircularBuffer::ToStelvix(const MomUnit& unit) {
  StelvixUnit u;
  u.first = unit.pFirstM;
  // The signed lengths are clamped at 0 before the cast, as -4 would otherwise turn into
  // 4294967292 bytes. A null second part gets length 0, whatever the unit says.
  u.firstLength = unit.sFirstM > 0 ? static_cast<uint32_t>(unit.sFirstM) : 0;
  u.second = unit.pSecondM;
  u.secondLength = unit.pSecondM && unit.sSecondM > 0 ? static_cast<uint32_t>(unit.sSecondM) : 0;
  u.length = unit.sLengthM > 0 ? static_cast<uint32_t>(unit.sLengthM) : 0;
  return u;
}

int32_t MomStelvixCircularBuffer::CheckAudioFrame(const MomEventRecord& record, int32_t length) {
  // previousM is still the record that opened the unit, so the filter sees both ends of it.
  // Without an owner the selector is 0, which takes audio from type 8.
  int32_t selector = pOwnerM ? pOwnerM->AudioEventSelector() : 0;
  return StelvixTakesEvent(record.Type(), previousM.Type(), static_cast<uint32_t>(length), selector);
}

int32_t MomStelvixCircularBuffer::HandleAudioPes(const MomUnit& unit, ZelTime* time, const MomEventRecord& record) {
  return AudioUnit(unit, time, record);
}

int32_t MomStelvixCircularBuffer::HandleAudioPesAlt(const MomUnit& unit, ZelTime* time,
                                                    const MomEventRecord& record) {
  return AudioUnit(unit, time, record);
}

int32_t MomStelvixCircularBuffer::AudioUnit(const MomUnit& unit, ZelTime* time, const MomEventRecord& record) {
  StelvixUnit u = ToStelvix(unit);
  if (u.length < kStelvixAudioWindow) return 0;
  FlushHead(u, kStelvixAudioWindow);
  StelvixAudioHeader header;
  StelvixAudioResult read = StelvixReadAudioHeader(u, &header);
  if (read == kStelvixAudioNoHeader) ZelLog(0, prierr, kErrorIdent, "Data Did not contain Stelvix AUDIO PES header");
  if (read != kStelvixAudioTime) return 0;
  *time = ZelTime(header.timeNs);
  switch (StelvixAudioPacketFit(header.packetSize, u.length)) {
    case kStelvixFitRewrite: {
      // The corrected time goes only into the header bytes in the ring; *time keeps the value read
      // from the header.
      ZelTime corrected;
      CorrectFrameTime(&corrected, *time);
      uint8_t *from, *from2;
      uint32_t n, n2;
      if (StelvixRewriteAudioTime(u, corrected.Value(), &from, &n, &from2, &n2) == kStelvixRewriteNoHeader)
        ZelLog(0, prierr, kErrorIdent, "Data Did not contain Stelvix AUDIO PES header");
      // The five bytes can straddle the ring's end, hence two ranges. When nothing was rewritten
      // both are null and empty, and Flush skips them.
      Flush(from, n);
      Flush(from2, n2);
      break;
    }
    case kStelvixFitLonger:
      break;
    case kStelvixFitDiscard:
      fputs("DISCARD\n", stdout);
      previousM = record;
      break;
  }
  return 1;
}

int32_t MomStelvixCircularBuffer::HandleGop(const MomUnit& unit) {
  StelvixUnit u = ToStelvix(unit);
  FlushHead(u, 16);
  int32_t closed = StelvixGopClosed(u);
  if (closed == -1) return 0;
  if (closed == -2) {
    ZelLog(0, prierr, "ZelMediaswitch::Trace", "Malformed GOP header");
    return 0;
  }
  // Reached only with 0 or 1, so a malformed unit leaves the source's last value in place.
  if (pClosedGopM) *pClosedGopM = closed;
  return 1;
}

int32_t MomStelvixCircularBuffer::HandleVideoIframe(const MomUnit& unit, ZelTime* time) {
  return Picture(unit, time, 0, "HandleVideoIframe");
}

int32_t MomStelvixCircularBuffer::HandleVideoBframe(const MomUnit& unit, ZelTime* time) {
  return Picture(unit, time, 1, "HandleVideoBframe");
}

int32_t MomStelvixCircularBuffer::HandleVideoPframe(const MomUnit& unit, ZelTime* time) {
  return Picture(unit, time, 0, "HandleVideoPframe");
}

void MomStelvixCircularBuffer::EmitPairs(const uint8_t* bytes, int32_t count, uint32_t kind, const char* ident) {
  // Steps in whole pairs: a count of 4 gives pairs at 0 and 2, and an odd last byte would be left
  // out.
  for (int32_t i = 0; i + 1 < count; i += 2) {
    ZelRtAssert(cSegmentsM + 1 <= kSegmentLimit, ident);
    ZelPesSegment* s = Building();
    *s = ZelPesSegment();
    ZelRtAssert(PackBytes(s->aBytesM, kind, bytes + i, 2, nullptr, 0) >= 0, ident);
    // Only the fixed cost of a descriptor is added, because the two caption bytes are packed into
    // the descriptor and take no ring bytes.
    nQueuedBytesM += 16;
    AdvanceSegment();
    if (kind == kDataCaptionField1 && TagHandler()) TagHandler()->ProcessPair(bytes + i, 1);
  }
}

int32_t MomStelvixCircularBuffer::Picture(const MomUnit& unit, ZelTime* time, int32_t bPicture, const char* ident) {
  if (!bPicture) {
    // The pairs of the last I or P picture go with this one.
    EmitPairs(aHeldField1M, cHeldField1M, kDataCaptionField1, ident);
    EmitPairs(aHeldField2M, cHeldField2M, kDataCaptionField2, ident);
  }
  StelvixUnit u = ToStelvix(unit);
  FlushHead(u, kStelvixUserDataWindow);
  StelvixUserData data;
  StelvixParseUserData(u, &data);
  if (!bPicture) {
    // Replaced even when the unit gave no data, so no pair is sent twice.
    memcpy(aHeldField1M, data.field1.bytes, sizeof aHeldField1M);
    cHeldField1M = data.field1.count;
    memcpy(aHeldField2M, data.field2.bytes, sizeof aHeldField2M);
    cHeldField2M = data.field2.count;
  }
  // Without a time in the user data, *time keeps what the caller put there, and the PES header
  // below is built from that.
  if (data.hasTime) CorrectFrameTime(time, ZelTime(data.timeNs));
  if (data.hasFlags) {
    uint8_t* written;
    if (StelvixWriteFieldFlags(u, data.topFieldFirst, data.repeatFirstField, &written)) Flush(written, 1);
  }
  if (bPicture) {
    EmitPairs(data.field1.bytes, data.field1.count, kDataCaptionField1, ident);
    EmitPairs(data.field2.bytes, data.field2.count, kDataCaptionField2, ident);
  }
  int32_t withoutAudio = pOwnerM ? pOwnerM->BuffersWithoutAudio() : 0;
  // Once more than 3 buffers in a row went out without audio, no PES header is queued. Otherwise
  // it follows the caption descriptors, with the time back in 90 kHz ticks: 999,990,000 ns / 11111
  // is 90,000.
  if (withoutAudio <= 3) AddPesSegment(static_cast<uint32_t>(time->Value() / kNsPerTick), 0, 1);
  return 1;
}

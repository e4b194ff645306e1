// The presentation tag parser: buffers pass through, preview records in
// their data segments become event-44 notices for the viewing screen.
#include "media/tags/zelprestagparser.h"

#include <cstring>
#include <initializer_list>

#include "media/tags/tvmomdatasegment.h"
#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint32_t kPreviewValue = 1;
constexpr int32_t kPreviewSlot = 1;
constexpr int32_t kShownByte = 21;
constexpr uint32_t kInlineBit = 0x80000000u;

// Bytes of a data segment; an inline one holds at most two.
uint32_t SegmentSize(const uint8_t* segment) {
  // Bit 31 marks the inline form; otherwise the length starts at bit 12, so a word0 of 0x00018000
  // gives 24.
  uint32_t word0 = ZelGetBe32(segment);
  return (word0 & kInlineBit) ? 2 : (word0 >> 12) & ZelPesSegment::kMaxLength;
}

// The fields whose change is a new preview: duration (12) and referenceHigh
// (22) alone are not.
bool SamePreview(const uint8_t* a, const uint8_t* b) {
  // Bytes 0 to 3 are left out because both records are already known to hold kPreviewValue there.
  for (int32_t at : {16, 17, 20, 18, 19})
    if (a[at] != b[at]) return false;
  return ZelGetBe32(a + 4) == ZelGetBe32(b + 4) && ZelGetBe16(a + 8) == ZelGetBe16(b + 8) &&
         ZelGetBe16(a + 10) == ZelGetBe16(b + 10) && ZelGetBe16(a + 14) == ZelGetBe16(b + 14);
}

}  // namespace

ZelPresTagParser::ZelPresTagParser(EvtPipeControl* graph, ZelXfrm* upstream, const char* name,
                                   int32_t elementId)
    : ZelXfrm(graph, name), aSlotsM(), pLockM(nullptr), pUpstreamM(upstream), tStartM(0),
      nElementIdM(elementId) {
  // Only this slot gets a record; the others stay null, which is why Scan tests pRecordM before
  // using it.
  aSlotsM[kPreviewSlot].pRecordM = new (Pool()) TvMomGlmrTag2();
  pLockM = new (Pool()) ZelSema(1);
  tStartM = ZelReadTimeBase();
  SubscribeAll();
}

ZelPresTagParser::~ZelPresTagParser() {
  delete pLockM;
  pUpstreamM = nullptr;
  for (Slot& s : aSlotsM) s.pRecordM = nullptr;
}

int32_t ZelPresTagParser::Classify(EvtEvent) { return PROPAGATE; }

ZelStatus ZelPresTagParser::allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime*) {
  *out = nullptr;
  return errXfrmNotSupported;
}

ZelStatus ZelPresTagParser::push(ZelXfrmBuf*) { return errXfrmNotSupported; }

ZelStatus ZelPresTagParser::next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) {
  pLockM->Down();
  if (!pUpstreamM) {
    pLockM->Up();
    return errXfrmNoResource;
  }
  // pLockM stays held while the upstream blocks, so connectTo can wait as long as a pull does. A
  // buffer is scanned whenever one came back, whatever the status.
  ZelStatus err = pUpstreamM->next(out, timeout);
  // Only PES buffers carry a segment table.
  if (*out && strcmp((*out)->className(), "ZelXfrmBufPes") == 0)
    Scan(static_cast<const ZelXfrmBufPes*>(out->get()));
  pLockM->Up();
  return err;
}

ZelStatus ZelPresTagParser::nextUnlocking(ref<ZelXfrmBuf>*, volatile int32_t*, const ZelTime*) {
  return errXfrmNotSupported;
}

ZelStatus ZelPresTagParser::releaseEmptyBuf(ZelXfrmBuf* buffer) {
  return pUpstreamM ? pUpstreamM->releaseEmptyBuf(buffer) : 0;
}

// Takes no lock: a puller blocked in the upstream holds pLockM, and waiting for it here would stop
// the cancel from reaching that pull.
int32_t ZelPresTagParser::cancelNext() { return pUpstreamM ? pUpstreamM->cancelNext() : errXfrmNoResource; }

int32_t ZelPresTagParser::cancelAlloc() { return 1; }

ZelStatus ZelPresTagParser::connectTo(ZelXfrm* upstream) {
  ZelRtAssert(upstream != nullptr, "connectTo");
  ZelRtAssert(!pUpstreamM, "connectTo");
  pLockM->Down();
  pUpstreamM = upstream;
  pLockM->Up();
  return 0;
}

void ZelPresTagParser::Scan(const ZelXfrmBufPes* buffer) {
  // Reading and clearing in one exchange keeps a ResetTags that arrives during this scan for the
  // next buffer.
  if (__atomic_exchange_n(&fResetM, 0, __ATOMIC_ACQ_REL))
    for (Slot& s : aSlotsM) s.fShownM = 0;
  // Seen is judged per buffer: a shown preview counts as gone after one PES buffer without a
  // preview segment.
  for (Slot& s : aSlotsM) s.fSeenM = 0;
  for (int32_t i = 0; i < buffer->cSegmentsM; i++) {
    const uint8_t* segment = buffer->Segment(i)->aBytesM;
    uint32_t word0 = ZelGetBe32(segment);
    if (((word0 >> 8) & 0xF) != kSegmentKindData || DataSegmentKind(segment) != kDataTagRecord) continue;
    uint8_t first[4] = {};
    UnpackBytes(segment, first, 4, 0);
    // A two-byte segment holds a 16-bit value: bytes 00 01 read as 32 bits would give 65536
    // instead of 1.
    uint32_t value = SegmentSize(segment) == 2 ? ZelGetBe16(first) : ZelGetBe32(first);
    if (value == kPreviewValue) {
      PreviewSegment(segment);
    } else if (value == 2 || value == 3) {
      // No slot remembers these values, so every such segment posts again, repeats included.
      EvtPipeGraph::SendToMaster(Control(), EvtEvent::Make(kEventType, kPreviewOther));
    }
  }
  for (Slot& s : aSlotsM) {
    if (s.fSeenM || !s.fShownM) continue;
    // The stored record tells the screen which preview ended. Clearing fShownM afterwards makes
    // this a single notice.
    if (s.pRecordM && s.pRecordM->nKindM == kPreviewValue)
      PostPreview(static_cast<TvMomGlmrTag2*>(s.pRecordM.get())->aRecordM, 0);
    s.fShownM = 0;
  }
}

void ZelPresTagParser::PreviewSegment(const uint8_t* segment) {
  Slot& slot = aSlotsM[kPreviewSlot];
  uint8_t* record = static_cast<TvMomGlmrTag2*>(slot.pRecordM.get())->aRecordM;
  // Set before the size check, so a short segment with value 1 keeps a shown preview alive
  // although it cannot start or change one.
  slot.fSeenM = 1;
  bool sized = SegmentSize(segment) == uint32_t(TvMomGlmrTag2::kRecordBytes);
  if (slot.fShownM) {
    if (!sized) return;
    // Unpacked aside so that the stored record stays as last posted unless the preview really
    // changed; the notice that it is gone is built from that record.
    uint8_t scratch[TvMomGlmrTag2::kRecordBytes];
    UnpackBytes(segment, scratch, sizeof scratch, 0);
    if (ZelGetBe32(scratch) != kPreviewValue || SamePreview(scratch, record)) return;
  }
  if (!sized) return;
  UnpackBytes(segment, record, TvMomGlmrTag2::kRecordBytes, 0);
  if (ZelGetBe32(record) != kPreviewValue) return;
  slot.fShownM = 1;
  PostPreview(record, 1);
}

void ZelPresTagParser::PostPreview(const uint8_t record[TvMomGlmrTag2::kRecordBytes], int32_t shown) {
  EvtEvent e = EvtEvent::Make(kEventType, kPreview);
  // Record bytes 4 to 23 keep their offsets in the event.
  memcpy(e.Bytes() + 4, record + 4, 20);
  e.SetByte(kShownByte, static_cast<uint8_t>(shown ? 1 : 0));
  ZelTime now;
  now.SetNow();
  // Nanoseconds become milliseconds, then hundredths of a second cut to 16 bits: 1234567 ms gives
  // 123456, stored as 57920. The stamp therefore wraps about every 655 seconds and suits only
  // short differences.
  int32_t ms = static_cast<int32_t>(static_cast<uint32_t>(now.Value() / 1000000));
  ZelPutBe16(e.Bytes() + 24, static_cast<uint16_t>(ms / 10));
  EvtPipeGraph::SendToMaster(Control(), e);
}

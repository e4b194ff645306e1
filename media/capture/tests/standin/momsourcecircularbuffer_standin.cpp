/*
 * Turns successive event records into segment descriptors over the ring, and keeps a separate
 * queue of data entries popped as descriptors. A unit is described only when the next record
 * arrives, since that record's position marks its end; the latest accepted record is therefore
 * carried between calls.
 */
#include <cstring>

#include "media/capture/momsourcecircularbuffer.h"
#include "media/capture/tvmommediaswitchsource.h"
#include "runtime/zelbyteorder.h"

MomSourceCircularBuffer::MomSourceCircularBuffer(int32_t kind) : ZelCore(kOwnerMom), nKindM(kind) {}
MomSourceCircularBuffer::~MomSourceCircularBuffer() = default;

// aPreviousM may stay stale here: with fSkipToNextM set, the next accepted record overwrites it
// before it is read.
void MomSourceCircularBuffer::Reset() {
  fSkipToNextM = 1;
  cSegmentsM = 0;
  nQueuedBytesM = 0;
  nStampCountM = 0;
  nSparePosM = 0;
  nReadPosM = 0;
  wrapOffsetM = ZelTime();
}

void MomSourceCircularBuffer::SetName(const char* name) { strncpy(aNameM, name, kNameBytes - 1); }

void MomSourceCircularBuffer::NextEvent(const uint8_t* record) {
  uint32_t type = record[0];
  if (type & 0x80) return;
  if (fSkipToNextM) {
    memcpy(aPreviousM, record, 8);
    fSkipToNextM = 0;
    return;
  }
  // Positions 0x100 then 0x300 give a length of 512 and add 528 to nQueuedBytesM.
  uint32_t from = ZelGetBe32(aPreviousM + 4) & 0x7ffffff;
  uint32_t to = ZelGetBe32(record + 4) & 0x7ffffff;
  uint32_t length = to >= from ? to - from : to + nLengthM - from;
  static const uint8_t kKinds[6] = {6, 7, 12, 8, 10, 11};
  // The opening record picks the kind: type 3 gives 8, type 9 gives 4.
  uint32_t kind = aPreviousM[0] < 6 ? kKinds[aPreviousM[0]] : aPreviousM[0] == 9 ? 4 : 0;
  // An empty unit, one that wraps, or one arriving with 85 descriptors held gets none, yet its
  // closing record still opens the next unit.
  if (cSegmentsM < kMaxSegments - 1 && length > 0 && to >= from) {
    ZelPesSegment* s = &aSegmentsM[cSegmentsM++];
    s->Set(nStreamIdM, kind, length);
    s->SetData(pRingM + from);
    s->SetTime(static_cast<int64_t>(ZelGetBe32(aPreviousM)) & 0xfffff);
    nQueuedBytesM += static_cast<int32_t>(length) + 16;
  }
  memcpy(aPreviousM, record, 8);
}

void MomSourceCircularBuffer::FlushDataCache(const void*, const void*) { __atomic_thread_fence(__ATOMIC_ACQUIRE); }

void MomSourceCircularBuffer::RewriteSmpte(uint8_t* header, const ZelTime& time, int32_t closedGop,
                                           int32_t brokenLink) {
  // Both flags must be 0 or 1, as nothing masks them: Value() 5000000 with closedGop 1 stores 22.
  ZelPutBe32(header + 4, static_cast<uint32_t>(time.Value() / 1000000) << 2 | closedGop << 1 | brokenLink);
}

ZelTeletextPacketInputHandler::ZelTeletextPacketInputHandler(MomSourceCircularBuffer* parser, int32_t size)
    : ZelCore(kOwnerMom), pParserM(parser), nCapacityM(size > 255 ? 256 : size) {}

int32_t ZelTeletextPacketInputHandler::PendingCount() { return nWriteM - nReadM; }
int32_t ZelTeletextPacketInputHandler::NextEntrySize() { return nWriteM > nReadM ? aSizeM[nReadM % 256] : 0; }

int32_t ZelTeletextPacketInputHandler::PopEntry(ZelPesSegment* out) {
  if (nWriteM == nReadM) return 0;
  int32_t i = nReadM++ % 256;
  out->Set(0, 14, static_cast<uint32_t>(aSizeM[i]));
  out->SetData(aDataM[i]);
  return 1;
}

void ZelTeletextPacketInputHandler::Reset() {
  nReadM = nWriteM = 0;
  nResetsM++;
}

// Only the pointer is stored, so the bytes must stay valid until the entry has been popped and
// used.
void ZelTeletextPacketInputHandler::Add(const uint8_t* data, int32_t bytes) {
  int32_t i = nWriteM++ % 256;
  aDataM[i] = data;
  aSizeM[i] = bytes;
}

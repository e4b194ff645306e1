/*
 * Turns 48-byte line records lying in the data ring into a queue of caption pairs and a field
 * marker. InitAndPush and AddBytes only count bytes, so the ring must keep them until the 48th
 * arrives; then the header is checked, a caption is queued and the line's place in the sequence is
 * noted. PendingCount, NextEntrySize and PopEntry serve the reading side. One spin lock guards the
 * queue and the last line seen, while the line being built is used without it.
 */
#include "media/capture/zelteletextpacketinputhandler.h"

#include "media/capture/momsourcecircularbuffer.h"
#include "media/tags/tvmomdatasegment.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"

namespace {

constexpr uint8_t kSync0 = 0x8A;
constexpr uint8_t kSync1 = 0x4B;
constexpr int32_t kFirstLine = 5;
constexpr int32_t kLastLine = 23;
constexpr int32_t kDecoded = 0;
constexpr int32_t kDropped = 0xFFFF;

bool OddParity(uint8_t b) { return (__builtin_popcount(b) & 1) != 0; }

}  // namespace

void VbiLine::MakeFresh() {
  pRingM = nullptr;
  sRingM = 0;
  nOffsetM = 0;
  cGatheredM = 0;
  nLineM = 0;
  nFieldM = 0;
  nTypeM = kVbiLineFresh;
  nTrailerM = 0;
  pHandlerM = nullptr;
}

// The capacity ends up between 1 and 256. One slot stays free to tell full from empty, so 256
// slots hold 255 entries and a single slot holds none.
ZelTeletextPacketInputHandler::ZelTeletextPacketInputHandler(MomSourceCircularBuffer* parser, int32_t size)
    : ZelCore(kOwnerMom),
      nFieldCounterM(0),
      fMarkerPushedM(0),
      pParserM(parser),
      nLastLineM(0),
      nLastFieldM(0),
      nWriteM(0),
      nReadM(0),
      nPendingBytesM(0),
      nQueueLockM(0),
      nCapacityM(size > kMaxEntries - 1 ? kMaxEntries : (size < 1 ? 1 : size)) {
  for (VbiLine& l : aQueueM) l.MakeFresh();
  currentM.MakeFresh();
}

ZelTeletextPacketInputHandler::~ZelTeletextPacketInputHandler() {
  ZelSpinGuard guard(&nQueueLockM);
  nReadM = nWriteM = 0;
}

void ZelTeletextPacketInputHandler::Lock() { ZelSpinLock::Lock(&nQueueLockM); }

void ZelTeletextPacketInputHandler::Unlock() { ZelSpinLock::Unlock(&nQueueLockM); }

void ZelTeletextPacketInputHandler::InitAndPush(uint8_t* ring, uint32_t ringLength, uint32_t offset, int32_t n) {
  if (n == 0) return;
  ZelRtAssert(n >= 1 && n <= kLineBytes, "InitAndPush");
  // AddBytes finishes a line as soon as it has 48 bytes, so one still in progress here is short;
  // the header check rejects it and nothing is queued.
  if (currentM.pRingM) FinishLine(&currentM);
  currentM.MakeFresh();
  currentM.pRingM = ring;
  currentM.sRingM = ringLength;
  currentM.nOffsetM = offset;
  currentM.pHandlerM = this;
  AddBytes(n);
}

void ZelTeletextPacketInputHandler::AddBytes(int32_t n) {
  if (n <= 0 || !currentM.pRingM) return;
  currentM.cGatheredM += n;
  // Bytes beyond the 48th are not carried into another line: 30 and then 20 count as 48.
  if (currentM.cGatheredM >= kLineBytes) {
    currentM.cGatheredM = kLineBytes;
    FinishLine(&currentM);
    currentM.MakeFresh();
  }
}

uint8_t ZelTeletextPacketInputHandler::RingByte(const VbiLine& line, uint32_t i) const {
  // The sum is taken in 64 bits so that it cannot wrap before the modulo. In a ring of 4096 with
  // offset 4080, byte 20 is read from index 4.
  return line.pRingM[(static_cast<uint64_t>(line.nOffsetM) + i) % line.sRingM];
}

int32_t ZelTeletextPacketInputHandler::DecodeLineHeader(VbiLine* line, int32_t lenient) {
  if (line->cGatheredM != kLineBytes || !line->pRingM || line->sRingM == 0) return kDropped;
  uint8_t b0 = RingByte(*line, 0), b1 = RingByte(*line, 1), b2 = RingByte(*line, 2), b3 = RingByte(*line, 3);
  uint8_t b46 = RingByte(*line, 46), b47 = RingByte(*line, 47);
  if (b0 != kSync0 || (b1 != kSync1 && !lenient) || (b47 & 0x40) != 0) return kDropped;
  // Bits 6 and 7 of byte 46 must differ.
  if (((b46 >> 6) & 1) == ((b46 >> 7) & 1)) return kDropped;
  line->nLineM = static_cast<uint16_t>((b2 & 0x3F) << 3 | ((b3 >> 4) & 7));
  line->nFieldM = static_cast<uint8_t>((b2 >> 6) & 1);
  line->nTypeM = b3 & 0xF;
  line->nTrailerM = static_cast<uint8_t>(b47 & 0x3F);
  if (!OddParity(b2) || !OddParity(b3) || !OddParity(b47)) return kDropped;
  if (line->nLineM < kFirstLine || line->nLineM > kLastLine) return kDropped;
  return kDecoded;
}

void ZelTeletextPacketInputHandler::FinishLine(VbiLine* line) {
  if (DecodeLineHeader(line, 0) != kDecoded) return;
  int32_t number = line->nLineM, field = line->nFieldM;
  // The caption goes in before NoteLine runs, so it stands ahead of a marker that the same line
  // causes.
  if (line->nTypeM == kVbiLineCaption) HandleCaptionLine(line);
  NoteLine(number, field);
}

int32_t ZelTeletextPacketInputHandler::HandleCaptionLine(VbiLine* line) {
  // Read first, because the ring pointer and length are cleared next and nOffsetM is reused to
  // carry the pair: 0x14 and 0x2C become 0x142C.
  uint8_t pair[2] = {RingByte(*line, 4), RingByte(*line, 5)};
  line->pRingM = nullptr;
  line->sRingM = 0;
  line->cGatheredM = 0;
  line->nTypeM = kVbiLineCaption;
  line->nOffsetM = static_cast<uint32_t>(pair[0]) << 8 | pair[1];
  PushEntry(line);
  if (line->nFieldM == 0 && pParserM && pParserM->TagHandler()) pParserM->TagHandler()->ProcessPair(pair, 0);
  return kDecoded;
}

void ZelTeletextPacketInputHandler::NoteLine(int32_t line, int32_t field) {
  Lock();
  bool brk = line <= nLastLineM || field != nLastFieldM;
  nLastLineM = line;
  nLastFieldM = field;
  // Released here because PushEntry takes the same lock.
  Unlock();
  if (!brk) return;
  if (!fMarkerPushedM) {
    PushEntry(nullptr);
    fMarkerPushedM = 1;
  }
  nFieldCounterM++;
}

int32_t ZelTeletextPacketInputHandler::PushEntry(const VbiLine* line) {
  Lock();
  // When the queue is full the new entry is dropped and the older ones stay.
  if ((nWriteM + 1) % nCapacityM == nReadM) {
    Unlock();
    ZelLog(0, priinfo, "ZelTransform::Trace", "Ran out of TeletextPacket entries");
    return 0;
  }
  VbiLine& e = aQueueM[nWriteM];
  if (line) {
    e = *line;
    e.pHandlerM = nullptr;
  } else {
    e.MakeFresh();
    e.nTypeM = kVbiLineFieldMarker;
  }
  nWriteM = (nWriteM + 1) % nCapacityM;
  Unlock();
  return 1;
}

int32_t ZelTeletextPacketInputHandler::PendingCount() {
  ZelSpinGuard guard(&nQueueLockM);
  int32_t n = 0, bytes = 0;
  // Captions and markers are queued with nothing gathered, so each adds 16: three entries give 48.
  for (int32_t i = nReadM; i != nWriteM; i = (i + 1) % nCapacityM, n++) bytes += 16 + aQueueM[i].cGatheredM;
  nPendingBytesM = bytes;
  return n;
}

int32_t ZelTeletextPacketInputHandler::NextEntrySize() {
  ZelSpinGuard guard(&nQueueLockM);
  // Queued captions and markers also answer 0, so this cannot tell an empty queue from a waiting
  // entry; PendingCount can.
  return nReadM == nWriteM ? 0 : aQueueM[nReadM].cGatheredM;
}

int32_t ZelTeletextPacketInputHandler::PopEntry(ZelPesSegment* segment) {
  Lock();
  if (nReadM == nWriteM) {
    Unlock();
    return 0;
  }
  const VbiLine& e = aQueueM[nReadM];
  uint32_t kind;
  if (e.nTypeM == kVbiLineCaption) {
    kind = e.nFieldM == 0 ? kDataCaptionField1 : kDataCaptionField2;
  } else if (e.nTypeM == kVbiLineFieldMarker) {
    kind = kDataVbiLine;
  } else {
    int32_t type = e.nTypeM;
    Unlock();
    ZelLog(0, prierr, "ZelTransform::Trace", "We do not support this VBI type (%d)", type);
    ZelRtAssert(false, "PopEntry");
  }
  uint8_t bytes[2] = {static_cast<uint8_t>(e.nOffsetM), static_cast<uint8_t>(e.nOffsetM >> 8)};
  PackBytes(segment->aBytesM, kind, bytes, 2, nullptr, 0);
  // Moved on only after packing, since e refers to the slot itself and PushEntry may refill it
  // once it is free.
  nReadM = (nReadM + 1) % nCapacityM;
  Unlock();
  return 1;
}

void ZelTeletextPacketInputHandler::Reset() {
  ZelSpinGuard guard(&nQueueLockM);
  nReadM = nWriteM = 0;
  nFieldCounterM = 0;
  nLastLineM = nLastFieldM = 0;
}

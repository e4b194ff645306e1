#pragma once
// The sliced VBI lines of an analog input: the data parser gathers each
// 48-byte line record of the data ring (across two records and the ring's
// end) into the line being built; complete lines are checked and decoded,
// caption pairs queued (the first field's also go to the tag handler) and
// the first break in the line sequence marked. The source empties the
// queue into the buffers it pushes, one data item an entry.
#include <cstdint>

#include "media/xfrm/zelpessegment.h"
#include "runtime/zelcore.h"

class MomSourceCircularBuffer;

// Line types.
enum : int32_t {
  kVbiLineCaption = 5,
  kVbiLineFieldMarker = 8,
  kVbiLineFresh = 15,
};

struct VbiLine {
  uint8_t* pRingM;          // null once decoded
  uint32_t sRingM;
  uint32_t nOffsetM;        // in the ring; a decoded caption: byte 4 << 8 | byte 5
  int32_t cGatheredM;       // 0 to 48
  uint16_t nLineM;
  uint8_t nFieldM;
  int32_t nTypeM;
  uint8_t nTrailerM;
  class ZelTeletextPacketInputHandler* pHandlerM;  // the line being built only

  // Fresh: no ring, nothing gathered, type 15.
  void MakeFresh();
};

class ZelTeletextPacketInputHandler : public ZelCore {
 public:
  static constexpr int32_t kLineBytes = 48;
  static constexpr int32_t kMaxEntries = 256;

  // parser: the data parser (borrowed; it owns this handler). size: the
  // queue's capacity, 256 when above 255. Allocate from a pool.
  ZelTeletextPacketInputHandler(MomSourceCircularBuffer* parser, int32_t size);
  // Slot 0: empties the queue.
  ~ZelTeletextPacketInputHandler() override;

  // Starts the current line at offset of the ring with its first n bytes,
  // finishing a line in progress first. n = 0: nothing. REQUIRES: n <= 48.
  void InitAndPush(uint8_t* ring, uint32_t ringLength, uint32_t offset, int32_t n);
  // n more bytes of the current line; at 48 it is decoded and made fresh.
  void AddBytes(int32_t n);

  // Queued entries; PendingBytes() then holds the sum of 16 + gathered.
  int32_t PendingCount();
  int32_t PendingBytes() const { return nPendingBytesM; }
  // Gathered bytes of the oldest entry; 0 when empty.
  int32_t NextEntrySize();
  // The oldest entry as a 16-byte data item (inline, two bytes); 0 when
  // the queue is empty, else 1.
  int32_t PopEntry(ZelPesSegment* segment);
  void Reset();
  void Lock();
  void Unlock();

  // For tests and the source's checks.
  const VbiLine& CurrentLine() const { return currentM; }
  int32_t Capacity() const { return nCapacityM; }
  int32_t FieldCounter() const { return nFieldCounterM; }
  int32_t MarkerPushed() const { return fMarkerPushedM; }

 private:
  void FinishLine(VbiLine* line);
  // 0 when the gathered record is a valid line (its fields filled in).
  int32_t DecodeLineHeader(VbiLine* line, int32_t lenient);
  int32_t HandleCaptionLine(VbiLine* line);
  void NoteLine(int32_t line, int32_t field);
  // line null: a field marker. 0 when the queue is full.
  int32_t PushEntry(const VbiLine* line);
  uint8_t RingByte(const VbiLine& line, uint32_t i) const;

  uint8_t nFieldCounterM;
  int32_t fMarkerPushedM;
  MomSourceCircularBuffer* pParserM;
  VbiLine aQueueM[kMaxEntries];
  VbiLine currentM;
  int32_t nLastLineM;
  int32_t nLastFieldM;
  int32_t nWriteM;
  int32_t nReadM;
  int32_t nPendingBytesM;
  volatile int32_t nQueueLockM;
  int32_t nCapacityM;
};

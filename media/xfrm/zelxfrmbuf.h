#pragma once
// Transform buffers: ZelXfrmBuf, the link of a transform's queue, and
// ZelXfrmBufPes, a table of segment descriptors over a 128 KiB chunk. A
// producer's segments point wherever its data lies (capture memory); a
// buffer read from a clip file holds table and data in its own chunk.
#include <cstdint>

#include "media/xfrm/zelpessegment.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class ZelXfrmBuf : public ZelCore {
 public:
  explicit ZelXfrmBuf(int32_t owner) : ZelCore(owner) {}
  ~ZelXfrmBuf() override;
  // Slots 2-5.
  virtual const char* className();
  virtual const char* describe();
  // Null when valid, else a text in a static buffer (valid until the next
  // call in this process).
  virtual const char* validate(int32_t strict);
  virtual void touch();

  ref<ZelXfrmBuf> pNextBufM;
};

class ZelXfrmBufPes : public ZelXfrmBuf {
 public:
  static constexpr uint32_t kChunkBytes = 0x20000;
  static constexpr int32_t kMaxSegments = 8192;

  explicit ZelXfrmBufPes(int32_t owner);
  // Returns the chunk, then drops the next-buffer reference.
  ~ZelXfrmBufPes() override;
  const char* className() override;
  const char* describe() override;
  const char* validate(int32_t strict) override;

  // Returns any held chunk, then takes `size` bytes from the buffer's pool;
  // errXfrmNoChunk (no chunk kept) when the pool has none.
  ZelStatus TakeMemoryChunk(uint32_t size);
  // The record cache's slot when it knows the chunk, else the pool's.
  void ReturnMemoryChunk();
  // 1 when the data lies in the buffer's own chunk.
  int32_t DataInChunk() const { return sChunkM >= nNetSizeM ? 1 : 0; }

  ZelPesSegment* Segment(int32_t i) const { return pSegmentsM + i; }
  // The itime segment's time stamp; -1 without one.
  int64_t ITime() const { return nITimeIndexM >= 0 ? Segment(nITimeIndexM)->Time() : -1; }
  // Clears the dropped bit on every segment but those of kind 14.
  void Undrop();
  // Drops one segment (kind 14 never).
  void Drop(int32_t i);

  // Fields in order.
  uint32_t nTableOffsetM;
  uint8_t* pChunkM;
  uint32_t sChunkM;
  int32_t nRecordIndexM;
  uint32_t nNetSizeM;
  int32_t cSegmentsM;
  int32_t nITimeIndexM;
  int8_t nEditStateM;
  ZelPesSegment* pSegmentsM;
  int32_t fRepositionM;
};

#pragma once
// ZelXfrmBufPesList: the PES buffers that become one file record. Filled by
// Add until full, marked written, read back by readers, cleared and reused.
// Every operation takes the list's own spin lock.
#include <cstdint>

#include "media/xfrm/zelxfrmbuf.h"
#include "runtime/zelcore.h"

class ZelXfrmBufPesList : public ZelCore {
 public:
  static constexpr int32_t kSlots = 64;
  static constexpr int32_t kMaxBuffers = 63;
  static constexpr uint32_t kHeaderBytes = 4;

  ZelXfrmBufPesList();
  ~ZelXfrmBufPesList() override;

  // Takes a reference to `buffer`; 1 when the list is now full. A buffer
  // that does not fit (current + net > list net - reserved) or a 64th
  // buffer is an internal error: callers size buffers so it cannot happen.
  int32_t Add(ZelXfrmBufPes* buffer);
  void SetPosition(int32_t position, uint32_t listNetSize, uint32_t reserved);
  // The next unread buffer (a new reference), or null when all were read.
  void GetReadBufPes(ref<ZelXfrmBufPes>* out);
  // 1 when the list was cleared by this (nobody read it, or all was given
  // back); 0 when it was written before or readers still hold buffers.
  int32_t MarkWritten();
  // Mode 1: the owner gives up; mode 0: a reader gives one buffer back.
  // 1 when the list was cleared.
  int32_t ReleaseCheck(ZelXfrmBufPes* buffer, int32_t mode);
  int32_t FullyRead();
  int32_t HasUnread();
  int32_t WriteCount() const { return nWriteCountM; }
  uint32_t ListNetSize() const { return sListNetM; }
  int64_t ITimeStamp() const { return tITimeM; }
  // Returns every buffer's chunk and drops the buffers; empty again.
  void Clear();

  // Fields in order.
  uint32_t sCurrentM;
  volatile int32_t nLockM;
  int32_t nWriteCountM;
  int32_t nReadCountM;
  int32_t nReleasedCountM;
  int32_t nPositionM;
  ref<ZelXfrmBufPesList> pNextListM;
  ref<ZelXfrmBufPes> aBuffersM[kSlots];
  int32_t fWrittenM;
  int32_t fFullM;
  int64_t tITimeM;
  int32_t nITimeSegmentM;
  int32_t cSegmentsM;
  uint32_t sListNetM;
  uint32_t sReservedM;

 private:
  void ClearLocked();
};

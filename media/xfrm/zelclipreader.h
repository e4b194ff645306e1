#pragma once
// ZelClipReader: plays one finished clip file back as a PES transform.
// Each next hands out the next data record in a buffer whose chunk is a
// record-cache slot; the position runs from the first data record to the
// last one recorded when the file was opened, and position events move it
// by time, by anchors or to either end. A record that cannot be read is
// answered with its status and passed over.
#include <cstdint>

#include "media/xfrm/zelxfrmpes.h"

class ZelClipReader : public ZelXfrmPes {
 public:
  ZelClipReader(EvtPipeControl* graph, const char* name);
  // Stops the stream when the file is open.
  ~ZelClipReader() override;

  // Opens the clip on `stream` for reading (mode 0x20000). 0, or the
  // status of the buffer set-up or the clip file's open (a file that is
  // no finished clip answers 0x40001).
  ZelStatus setup(uint32_t stream, uint32_t mode);

  // Type 1 rewinds and passes on; type 7 moves the position.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // A buffer with a chunk the size of a record, segment 0 over the space.
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // A reader takes no input.
  ZelStatus push(ZelXfrmBuf* buffer) override;
  // The next record: 0 and the buffer; 0x11023 at the clip's end; a read
  // error is answered and the record passed over.
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                          const ZelTime* timeout) override;
  int32_t cancelNext() override;
  uint32_t getStreamId() override;
  void dump() override;
  // The next two records in one read.
  ZelStatus nextPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout) override;
  // 1 when the position moved (or had no need to), 0 when there is no such
  // position (it is then unchanged).
  ZelStatus setPosition(const EvtEvent& position) override;
  int32_t getPositionBuffers(int32_t kind) override;

  int32_t HiWater() const { return nHiWaterM; }

  // Fields in order.
  int32_t nHiWaterM;

 private:
  void Lock();
  void Unlock();
  ZelStatus Step(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
  ZelStatus StepPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout);
  void Passed(int32_t record) {
    if (nHiWaterM == record) nHiWaterM = record + 1;
  }
};

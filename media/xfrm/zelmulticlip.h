#pragma once
// ZelMultiMpegClip: a list of recorded clips played as one stream, each
// clip through its own clip reader. At the end of the list it ends, loops
// or pauses; a start and stop time restrict playback to a window (buffers
// outside it are trimmed to kind 0, requests outside it refused).
#include <cstdint>

#include "media/xfrm/zelmultixfrm.h"

class ZelMultiMpegClip : public ZelMultiMpegXfrm {
 public:
  ZelMultiMpegClip(EvtPipeControl* graph, const char* name);

  // One clip reader a stream, in list order; each reader's setup gets
  // `bandwidth` unchanged. 0, or the first failing reader's status (the
  // clips set up so far stay).
  ZelStatus Setup(const uint32_t* fsIds, int32_t count, uint32_t bandwidth);

  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus push(ZelXfrmBuf* buffer) override;
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  int32_t cancelAlloc() override;
  ZelStatus getTime(ZelTime* out, int32_t kind) override;
  void dump() override;
  ZelStatus Add(ZelCore* entry) override;
  ZelStatus Delete(uint32_t* fsId, int32_t selector) override;
  int32_t getFirstIndex(int32_t selector) override;
  int32_t getLastIndex() override;
  void gotoStart() override;
  int32_t setPositionAbsolute(ZelTime* time) override;
  ZelStatus nextClip(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus trickClipEnd() override;
  int32_t filterBuffer(ZelXfrmBufPes* buffer, int32_t* trickPlayRecover, int32_t oneFrameOnly, int32_t streamId,
                       int32_t* keepCont) override;
  int32_t HandleSetPositionEvent(EvtEvent& event) override;

  // Fields in order.
  int32_t fLoopingM;
  int32_t fPauseAtEndM;
  ZelTime tStartM;
  ZelTime tStopM;

 private:
  void ComputeClipTimes();
  // The caller holds the lock; releases it. The pause at the end.
  ZelStatus PauseAtEnd();
};

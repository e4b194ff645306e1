#pragma once
// ZelMultiMpegCache: several live caches, each on its own stream, chained
// into one transform written at one end and read anywhere. The writer
// fills one segment after the other (and, with wrap, takes over the
// oldest); readers follow the links the writer leaves. The index keeps
// each segment's time range and projects the writer segment's end.
#include <cstdint>

#include "media/xfrm/zelclipcache.h"
#include "media/xfrm/zelmultixfrm.h"

// The stream asked for cannot be deleted (the writer's, or a reader's
// without a successor).
constexpr ZelStatus errXfrmCannotDelete = 0x40012;

class ZelMultiClipPositionInfoItem : public ZelCore {
 public:
  ZelMultiClipPositionInfoItem();
  ~ZelMultiClipPositionInfoItem() override;

  // Fields in order.
  int32_t nFsIdM;
  int32_t fWrittenM;
  ZelTime tMinM;
  ZelTime tMaxM;
  ZelTime tProjectedMaxM;
  int32_t nSizeM;
};

struct ZelMultiClipPositionReport {
  explicit ZelMultiClipPositionReport(ZelMempool* pool) : aItemsM(pool, kOwnerMom) {}
  int32_t fRecordM = 0;
  int32_t iPlayClipM = 0;
  ZelTime playTimeM;
  int32_t iRecordClipM = 0;
  ZelTime recordTimeM;
  ZelCoreArray aItemsM;
};

class ZelMultiMpegCache : public ZelMultiMpegXfrm {
 public:
  ZelMultiMpegCache(EvtPipeControl* graph, const char* name);
  ~ZelMultiMpegCache() override;

  // One live cache a stream (the first is writer and reader). 0 or the
  // first failing cache's status.
  ZelStatus Setup(const uint32_t* fsIds, int32_t count, uint32_t bandwidth, int32_t records, int32_t wrap);
  void GetPositionReport(ZelMultiClipPositionReport* report);
  static void CopyPositionReport(ZelMultiClipPositionReport* to, ZelMempool* pool,
                                 const ZelMultiClipPositionReport& from);
  ZelStatus SyncWriter();
  // A recording's target: every segment, now and added later, keeps its
  // header this often (ZelClipCache::SetHeaderInterval).
  void SetHeaderInterval(const ZelTime& every);

  void StopSecondaryThread() override;
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus push(ZelXfrmBuf* buffer) override;
  int32_t cancelAlloc() override;
  ZelStatus getTime(ZelTime* out, int32_t kind) override;
  uint32_t getStreamId() override;
  void dump() override;
  // Adds a stream by its fsId (the entry's reference is not taken).
  ZelStatus AddStream(uint32_t fsId);
  ZelStatus Add(ZelCore* entry) override;
  ZelStatus Delete(uint32_t* fsId, int32_t selector) override;
  int32_t getFirstIndex(int32_t selector) override;
  int32_t getLastIndex() override;
  void gotoStart() override;
  ZelStatus nextClip(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  ZelStatus trickClipEnd() override;
  int32_t filterBuffer(ZelXfrmBufPes* buffer, int32_t* trickPlayRecover, int32_t oneFrameOnly, int32_t streamId,
                       int32_t* keepCont) override;
  int32_t pollEvents() override;
  int32_t HandleSetPositionEvent(EvtEvent& event) override;

  // Fields in order.
  ZelSema* pWriterSemaM;
  ref<ZelXfrmPes> pWriterM;
  int32_t nCurrentWriterIndexM;
  int32_t fInPollM;
  volatile int32_t fFinalM;
  int32_t fWrapM;
  uint32_t nBandwidthM;
  volatile int32_t fResetRequestedM;
  volatile int32_t fQuietResetM;
  int32_t fNewSegmentM;
  ZelTime previousInverseBitrateM;
  ZelTime headerEveryM;

 private:
  void WakeClipReaders(ZelXfrmPes* clip) override;
  ref<ZelClipCache> NewCache(uint32_t fsId, ZelStatus* err);
  void SetWriter(int32_t index);
  void ResetLocked();
  // The caller holds the lock.
  ZelStatus MoveWriter(ref<ZelXfrmBuf>* out, const ZelTime* timeout);
};

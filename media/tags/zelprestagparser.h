#pragma once
// ZelPresTagParser: the pull-through stage between an output's switch and
// its decoder sink. It hands each buffer on unchanged and watches its data
// segments for preview records, telling the viewing screen (event type 44,
// to the graph's master) when a preview first shows, changes or is gone.
// Lives in a shared pool; next runs in the sink's thread.
#include <cstdint>

#include "media/tags/tvmomkelutag.h"
#include "media/xfrm/zelxfrm.h"

class ZelXfrmBufPes;

class ZelPresTagParser : public ZelXfrm {
 public:
  static constexpr uint16_t kEventType = 44;
  // Sub-codes of event 44.
  enum : uint16_t { kPreview = 1, kPreviewOther = 2 };
  static constexpr int32_t kSlots = 4;

  // upstream may be null (then connectTo gives it). elementId: the media
  // manager passes 512 + output index.
  ZelPresTagParser(EvtPipeControl* graph, ZelXfrm* upstream, const char* name, int32_t elementId);
  ~ZelPresTagParser() override;

  // Slot 7: every event passes on.
  int32_t Classify(EvtEvent event) override;
  // Slot 11: drops the caller's reference; not supported.
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Slot 12: nothing pushes into this stage: not supported.
  ZelStatus push(ZelXfrmBuf* buffer) override;
  // Slot 13: the upstream's next and its status, the buffer scanned on the
  // way; 0xffff without an upstream.
  ZelStatus next(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Slot 14: not supported.
  ZelStatus nextUnlocking(ref<ZelXfrmBuf>* out, volatile int32_t* callerLock,
                          const ZelTime* timeout) override;
  // Slot 15: to the upstream; 0 without one.
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override;
  // Slot 16: the upstream's answer; 0xffff without one.
  int32_t cancelNext() override;
  // Slot 17: 1.
  int32_t cancelAlloc() override;

  // REQUIRES: upstream not null and none given before (fatal "connectTo").
  // Answers 0.
  ZelStatus connectTo(ZelXfrm* upstream);
  // From any thread: the next buffer scanned finds every preview new, so a
  // preview still on the air is told again (a new program's overlay starts
  // empty). Takes no lock: the puller may wait in its upstream holding it.
  void ResetTags() { __atomic_store_n(&fResetM, 1, __ATOMIC_RELEASE); }

  struct Slot {
    int32_t fSeenM;
    int32_t fShownM;
    ref<TvMomKeluTag> pRecordM;
  };

  // Fields in order (after the transform's).
  Slot aSlotsM[kSlots];
  ZelSema* pLockM;
  ref<ZelXfrm> pUpstreamM;
  uint64_t tStartM;
  int32_t nElementIdM;
  volatile int32_t fResetM = 0;

 private:
  void Scan(const ZelXfrmBufPes* buffer);
  void PreviewSegment(const uint8_t* segment);
  void PostPreview(const uint8_t record[TvMomGlmrTag2::kRecordBytes], int32_t shown);
};

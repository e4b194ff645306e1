#pragma once
// ZelXfrmPes: the transform base that owns a fixed set of PES buffers,
// handed out through a counting semaphore, and the clip file behind them.
// The live cache and the clip reader derive from it.
#include <cstdint>

#include "media/xfrm/zelclipfile.h"
#include "media/xfrm/zelxfrm.h"
#include "media/xfrm/zelxfrmbuf.h"

class ZelXfrmPes : public ZelXfrm {
 public:
  ZelXfrmPes(EvtPipeControl* graph, const char* name);
  // Deletes the free semaphore, drops the anchor list and the buffers.
  ~ZelXfrmPes() override;

  // Slots 7 and 8: not interested.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;
  // Slot 11: allocEmptyBufExt with a chunk.
  ZelStatus allocEmptyBuf(ref<ZelXfrmBuf>* out, const ZelTime* timeout) override;
  // Slot 15: the chunk goes back, the buffer to the free list.
  ZelStatus releaseEmptyBuf(ZelXfrmBuf* buffer) override;
  // Slot 17: 1 when an allocation was inside (it answers 0x40009).
  int32_t cancelAlloc() override;
  // Slot 20: "wasSetup = %d", then the base's lines.
  void dump() override;
  // Slot 21: not supported.
  virtual ZelStatus nextPair(ref<ZelXfrmBuf>* first, ref<ZelXfrmBuf>* second, const ZelTime* timeout);
  // Slot 22: answers 1.
  virtual ZelStatus setPosition(const EvtEvent& position);
  // Slot 23: latest / earliest / current time of the clip's anchor list.
  virtual ZelStatus getPosition(ZelTime* out, int32_t kind);
  // Slot 24: every subclass answers its own record positions.
  virtual int32_t getPositionBuffers(int32_t kind) = 0;
  // Slot 25: not supported.
  virtual ZelStatus sync();
  // Slot 26: one empty PES buffer from the element's pool.
  virtual void newBuf(ref<ZelXfrmBufPes>* out);

  // Once: `count` buffers (REQUIRES count > 0), tables at max(offset, 4).
  void setup(int32_t count, uint32_t tableOffset);
  // REQUIRES: setup. Waits (timeout null: no limit) for a free buffer;
  // withChunk attaches a 128 KiB chunk from the pool (errXfrmNoChunk when
  // there is none), else the caller brings the memory. errXfrmAllocCancelled
  // after a time-out or cancelAlloc.
  ZelStatus allocEmptyBufExt(ref<ZelXfrmBufPes>* out, const ZelTime* timeout, int32_t withChunk);

  // Opens the embedded clip file on a header buffer of this transform's
  // own (create: a new live-cache file; else for reading). REQUIRES: setup.
  // On failure the file is closed again and fWasSetupM is 0.
  ZelStatus OpenClipFile(uint32_t stream, uint32_t mode, int32_t create);

  // The 64-bit value of a position event (bytes 20 to 27).
  static int64_t PositionValue(const EvtEvent& position);
  // The record a relative move of offsetNs from the reader's position
  // lands on: by anchors (about one per mean anchor interval), else the
  // anchor at or before the time; never the target handed out last.
  // Records it as lastReturnedDesiredOffset. -1 when there is none; the
  // current record when the offset is under a millisecond.
  int32_t RelativeTarget(int64_t offsetNs);

  // Fields in order.
  int32_t fWasSetupM;
  ZelSema* pFreeSemaM;
  ref<ZelXfrmBufPes> pFirstBufM;
  ref<ZelXfrmBufPes> pFreeHeadM;
  int64_t tCurrStampM;
  int32_t nCurrentM;
  int32_t nLastReturnedDesiredOffsetM;
  ZelClipFile clipFileM;
};

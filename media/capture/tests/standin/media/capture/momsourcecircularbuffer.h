#pragma once
// Test stand-in for the capture ring's stream parser, used only while the
// real parser is not in this tree: the fields and calls the capture source
// uses, and a parser that makes one descriptor per unit without alignment,
// headers or splitting.
#include <cstdint>

#include "media/tags/tvmomkelutag.h"
#include "media/xfrm/zelpessegment.h"
#include "runtime/zelcore.h"
#include "runtime/zeltime.h"

class TvMomMediaSwitchSource;
class ZelTeletextPacketInputHandler;

class MomSourceCircularBuffer : public ZelCore {
 public:
  static constexpr int32_t kMaxSegments = 86;
  static constexpr int32_t kNameBytes = 32;

  explicit MomSourceCircularBuffer(int32_t kind);
  ~MomSourceCircularBuffer() override;
  void Reset();
  // record: 8 bytes, two big-endian words.
  void NextEvent(const uint8_t* record);
  void SetName(const char* name);
  void SetStreamId(uint8_t id) { nStreamIdM = id; }
  const char* Name() const { return aNameM; }
  static void FlushDataCache(const void* start, const void* end);
  static void RewriteSmpte(uint8_t* header, const ZelTime& time, int32_t closedGop, int32_t brokenLink);

  uint8_t* pRingM = nullptr;
  uint32_t nPhysicalM = 0;
  int32_t nReadPosM = 0;
  uint32_t nLengthM = 0;
  ZelPesSegment aSegmentsM[kMaxSegments];
  int32_t cSegmentsM = 0;
  int32_t nQueuedBytesM = 0;
  int32_t nStampCountM = 0;
  int32_t nThresholdM = 0;
  uint8_t nFillByteM = 0;
  uint8_t* pSpareM = nullptr;
  int32_t nSpareSizeM = 0;
  int32_t nSparePosM = 0;
  ZelTime wrapPeriodM;
  ZelTime wrapOffsetM;
  int32_t fSkipToNextM = 1;
  ref<TvMomKeluTagHandler> pTagHandlerM;
  ref<ZelTeletextPacketInputHandler> pTeletextM;
  TvMomMediaSwitchSource* pOwnerM = nullptr;
  char aNameM[kNameBytes] = {};
  uint8_t nStreamIdM = 0;
  uint8_t aPreviousM[8] = {};
  int32_t nKindM;
};

// The VBI line queue: entries the test adds, popped as data descriptors.
class ZelTeletextPacketInputHandler : public ZelCore {
 public:
  ZelTeletextPacketInputHandler(MomSourceCircularBuffer* parser, int32_t size);
  int32_t PendingCount();
  int32_t NextEntrySize();
  // 0 when empty, else 1.
  int32_t PopEntry(ZelPesSegment* out);
  void Reset();
  // Test side: one entry of `bytes` bytes at `data`.
  void Add(const uint8_t* data, int32_t bytes);

  MomSourceCircularBuffer* pParserM;
  int32_t nCapacityM;
  const uint8_t* aDataM[256];
  int32_t aSizeM[256];
  int32_t nWriteM = 0;
  int32_t nReadM = 0;
  int32_t nResetsM = 0;
};

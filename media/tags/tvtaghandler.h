#pragma once
// Rebuilds one capture input's tag from the payload packets of event type
// 75: a first packet with 14 payload bytes, the packet count and the kind,
// then following packets of 23 bytes numbered from 1. Packets come from the
// switcher, so any client can send them: a payload that would pass the
// buffer drops the partial tag like a packet out of order.
#include <cstdint>

#include "events/evtevent.h"
#include "media/tags/gxfields.h"
#include "media/tags/gxtagbuffer.h"
#include "runtime/zelcore.h"

// Copied by value.
struct TvTagRecord {
  uint32_t nStreamIdM;  // the stream the tag's packets named
  uint32_t nTimeMsM;    // the frame's start, low 32 bits of milliseconds
  int32_t nInputM;      // 0 to 3
};

class TvTagHandler : public ZelCore {
 public:
  static constexpr int32_t kFirstPayloadBits = 14 * 8;
  static constexpr int32_t kNextPayloadBits = 23 * 8;

  // Make with operator new(size, pool): nothing received.
  TvTagHandler();
  ~TvTagHandler() override;

  // Drops the rebuilt tag and the partial payload.
  void Reset();
  // A sub-code-0 packet: starts over with its count, kind, stream, time and
  // input; a one-packet payload completes at once.
  void FirstPacket(const EvtEvent& event);
  // A sub-code-1 packet: the next in order, else Reset.
  void NextPacket(const EvtEvent& event);

  // The rebuilt tag, null until complete or when its bits did not decode.
  ref<GXDataType> RebuiltTag() const { return pTagM; }
  const TvTagRecord& Record() const { return recordM; }
  int32_t Received() const { return nReceivedM; }
  int32_t PacketCount() const { return nPacketsM; }

 private:
  void Complete();

  ref<GXDataType> pTagM;
  ref<GXTagBuffer> pPayloadM;
  int32_t nPacketsM;
  int32_t nReceivedM;
  int32_t nKindM;
  TvTagRecord recordM;
};

#pragma once
// The parser of a DVB input: the board delivers PES packets with their own
// time stamps, so each unit takes its time from the PTS of the PES header
// at its start, and one kept stamp (the last PTS seen) stands in for the
// stamp ring.
#include <cstdint>

#include "media/capture/momsourcecircularbuffer.h"

class MomDvbCircularBuffer : public MomSourceCircularBuffer {
 public:
  // The base's start state with this kind. Allocate from a pool.
  explicit MomDvbCircularBuffer(int32_t kind);
  ~MomDvbCircularBuffer() override;

  int32_t CheckAudioFrame(const MomEventRecord& record, int32_t length) override;
  void HandleVideoPes(const MomUnit& unit) override;
  int32_t HandleAudioPes(const MomUnit& unit, ZelTime* time, const MomEventRecord& record) override;
  void HandleSequence(const MomUnit& unit) override;
  int32_t HandleVideoIframe(const MomUnit& unit, ZelTime* time) override;
  int32_t HandleVideoBframe(const MomUnit& unit, ZelTime* time) override;
  int32_t HandleVideoPframe(const MomUnit& unit, ZelTime* time) override;
  // The kept stamp: set by Push, given and left in place by Pop.
  void PushTimestamp(const ZelTime& time) override;
  void PopTimestamp(ZelTime* out, int32_t take) override;

  // The PTS of the PES header of stream id streamId at the start of first
  // (n bytes): 1 with *time (0 without a PTS flag), 0 when there is none.
  static int32_t PesTimestamp(const uint8_t* first, int32_t n, uint32_t streamId, ZelTime* time);

  // The kept stamp lives in the base's first stamp slot.
  ZelTime Kept() const { return aStampsM[0]; }

 private:
  // The unit's time: a nonzero PES stamp is kept, else the kept one is used.
  ZelTime ChooseTime(const ZelTime& pes);
  int32_t HandlePicture(const MomUnit& unit, ZelTime* time);
};

/*
 * Finds a presentation time for each DVB unit by overriding the hooks that the base's EmitUnit
 * calls. A hook reads the PTS from the unit's first part, then ChooseTime either stores it in
 * aStampsM[0] or falls back on what that slot holds. Since a unit without a PTS inherits the time
 * of the one before it, units have to be handled in the order they arrive.
 */
#include "media/capture/momdvbcircularbuffer.h"

#include <cstdio>

namespace {

constexpr uint32_t kVideoId = 0xE0;
constexpr uint32_t kAudioId = 0xC0;
constexpr int32_t kMaxLeadingZeros = 50;
// Start code, stream id, length, two flag bytes, header length, PTS.
constexpr int32_t kMinHeader = 13;
constexpr int32_t kShortUnit = 64;

bool StartsWithVideoPes(const MomUnit& unit) {
  const uint8_t* p = unit.pFirstM;
  return unit.sFirstM > 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0xF0) == 0xE0;
}

}  // namespace

MomDvbCircularBuffer::MomDvbCircularBuffer(int32_t kind) : MomSourceCircularBuffer(kind) {}

MomDvbCircularBuffer::~MomDvbCircularBuffer() = default;

int32_t MomDvbCircularBuffer::PesTimestamp(const uint8_t* first, int32_t n, uint32_t streamId, ZelTime* time) {
  int32_t i = 0;
  while (i < n && i < kMaxLeadingZeros && first[i] == 0) i++;
  // Here i is at the 01 of the start code and the last PTS byte is at i + 11, so the reads below
  // stay inside n.
  if (n - i <= kMinHeader) return 0;
  if (first[i] != 1 || first[i + 1] != streamId) return 0;
  uint8_t flags = first[i + 4];
  if ((flags & 0x80) == 0) {
    fprintf(stderr, "NOT DVB PTS: 0x%x\n", flags);
    return 0;
  }
  if ((first[i + 5] & 0x80) == 0) {
    *time = ZelTime();
    return 1;
  }
  const uint8_t* p = first + i + 7;
  // The 33 bits are spread over five bytes with marker bits between them: 21 00 05 BF 21 gives
  // 65536 + 24448 + 16 = 90000 ticks.
  uint64_t pts = static_cast<uint64_t>((p[0] >> 1) & 7) << 30 | static_cast<uint64_t>(p[1]) << 22 |
                 static_cast<uint64_t>(p[2] >> 1) << 15 | static_cast<uint64_t>(p[3]) << 7 | (p[4] >> 1);
  *time = ZelTime(static_cast<int64_t>(pts) * kNsPerTick);
  return 1;
}

ZelTime MomDvbCircularBuffer::ChooseTime(const ZelTime& pes) {
  if (pes.Value() != 0) {
    PushTimestamp(pes);
    return pes;
  }
  ZelTime kept;
  PopTimestamp(&kept, 1);
  return kept;
}

// Accepting every record switches off the base's frame-length and selector checks, so whichever
// record comes next ends the unit.
int32_t MomDvbCircularBuffer::CheckAudioFrame(const MomEventRecord&, int32_t) { return 1; }

void MomDvbCircularBuffer::HandleVideoPes(const MomUnit& unit) {
  ZelTime t;
  if (PesTimestamp(unit.pFirstM, unit.sFirstM, kVideoId, &t) == 0 && unit.sLengthM < kShortUnit) return;
  Building()->SetTime(ChooseTime(t).Value());
}

int32_t MomDvbCircularBuffer::HandleAudioPes(const MomUnit& unit, ZelTime* time, const MomEventRecord&) {
  ZelTime t;
  if (PesTimestamp(unit.pFirstM, unit.sFirstM, kAudioId, &t) == 0 && unit.sLengthM < kShortUnit) return 1;
  *time = ChooseTime(t);
  return 1;
}

void MomDvbCircularBuffer::HandleSequence(const MomUnit& unit) {
  ZelTime t;
  if (StartsWithVideoPes(unit)) {
    PesTimestamp(unit.pFirstM, unit.sFirstM, kVideoId, &t);
  } else if (unit.sLengthM < kShortUnit) {
    return;
  }
  ZelPesSegment* s = Building();
  s->Set(nStreamIdM, kPesKindSequence, 0);
  s->SetTime(ChooseTime(t).Value());
}

int32_t MomDvbCircularBuffer::HandlePicture(const MomUnit& unit, ZelTime* time) {
  ZelTime t;
  if (StartsWithVideoPes(unit)) {
    PesTimestamp(unit.pFirstM, unit.sFirstM, kVideoId, &t);
  } else if (unit.sLengthM < kShortUnit) {
    // On 0 EmitUnit keeps the old start, so this short unit is extended to the next record instead
    // of being queued.
    return 0;
  }
  *time = ChooseTime(t);
  return 1;
}

int32_t MomDvbCircularBuffer::HandleVideoIframe(const MomUnit& unit, ZelTime* time) { return HandlePicture(unit, time); }

int32_t MomDvbCircularBuffer::HandleVideoBframe(const MomUnit& unit, ZelTime* time) { return HandlePicture(unit, time); }

int32_t MomDvbCircularBuffer::HandleVideoPframe(const MomUnit& unit, ZelTime* time) { return HandlePicture(unit, time); }

// The base's timestamp records also arrive through this override and replace the same slot.
void MomDvbCircularBuffer::PushTimestamp(const ZelTime& time) { aStampsM[0] = time; }

void MomDvbCircularBuffer::PopTimestamp(ZelTime* out, int32_t) { *out = aStampsM[0]; }

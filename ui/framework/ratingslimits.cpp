// The advisory matrix: which descriptors a TV level can carry at all, and a
// profile's blocked subset of them per level.
#include "ui/framework/ratingslimits.h"

namespace {

// Edits and queries a matrix of blocked descriptors: masksM[level] holds the bits blocked at a
// level, and this table holds the bits that can occur there. SetBlocked writes a mask without
// consulting the table, while BlockFromLevel filters through it first. Both searches for a first
// level therefore test the table as well as the mask. Levels 0 and 2 carry no descriptors.
const int32_t kApplicable[kAdvisoryLevels] = {0, 0x100000, 0, 0xF0000, 0xF0000, 0x70000};

bool FLevel(int32_t level) { return level >= 0 && level < kAdvisoryLevels; }

}  // namespace

int32_t AdvisoryBitsAtLevel(int32_t level) { return FLevel(level) ? kApplicable[level] : 0; }

bool AdvisoryAppliesAtLevel(int32_t level, int32_t bit) { return (AdvisoryBitsAtLevel(level) & bit) != 0; }

// The long name's id directly follows the short one, so 0x10000 gives 0x100188 or 0x100189. The
// match is exact: two bits combined give 0.
RmId AdvisoryNameId(int32_t bit, bool longName) {
  static const struct {
    int32_t bit;
    RmId shortId;
  } kNames[] = {{0x10000, 0x100188}, {0x20000, 0x10018A}, {0x40000, 0x10018C}, {0x80000, 0x10018E}, {0x100000, 0x100190}};
  for (const auto& n : kNames)
    if (n.bit == bit) return n.shortId + (longName ? 1 : 0);
  return 0;
}

RatingsLimits::RatingsLimits()
    : ZelCore(kOwnerZel),
      masksM{},
      nMpaaLimitM(0),
      nTvLimitM(0),
      stationM{0, 0},
      fBlockedM(0),
      fSpendingLimitExceededM(0),
      fTvRatingExceededM(0),
      fMpaaExceededM(0),
      nExceededBitsM(0),
      fMovieAdvisoryM(0) {}

bool RatingsLimits::IsBlocked(int32_t level, int32_t bit) const { return FLevel(level) && (masksM[level] & bit) != 0; }

int32_t RatingsLimits::FirstBlockedLevel(int32_t bit) const {
  for (int32_t level = 0; level < kAdvisoryLevels; level++)
    if (AdvisoryAppliesAtLevel(level, bit) && IsBlocked(level, bit)) return level;
  return -1;
}

// Only the lowest applicable level decides. With 0x80000 blocked at level 4 alone this is false,
// because the bit first applies at 3, while FirstBlockedLevel answers 4.
bool RatingsLimits::IsBlockedFromFirstLevel(int32_t bit) const {
  for (int32_t level = 0; level < kAdvisoryLevels; level++)
    if (AdvisoryAppliesAtLevel(level, bit)) return IsBlocked(level, bit);
  return false;
}

void RatingsLimits::SetBlocked(int32_t level, int32_t bit, bool flag) {
  if (!FLevel(level)) return;
  if (flag)
    masksM[level] |= bit;
  else
    masksM[level] &= ~bit;
}

// Rewrites the bit at every level: from 4, bit 0x10000 ends set at 4 and 5 and clear at 0 to 3. A
// from above 5 only clears it.
void RatingsLimits::BlockFromLevel(int32_t from, int32_t bit) {
  for (int32_t level = 0; level < kAdvisoryLevels; level++)
    SetBlocked(level, bit, level >= from && AdvisoryAppliesAtLevel(level, bit));
}

void RatingsLimits::ClearAdvisories() {
  for (int32_t& mask : masksM) mask = 0;
}

bool RatingsLimits::HasNoAdvisories() const {
  for (int32_t mask : masksM)
    if (mask != 0) return false;
  return true;
}

// Tests equality, so a bit set through SetBlocked at a level where it does not apply also makes
// this false.
bool RatingsLimits::BlocksAllAdvisories() const {
  for (int32_t level = 0; level < kAdvisoryLevels; level++)
    if (masksM[level] != kApplicable[level]) return false;
  return true;
}

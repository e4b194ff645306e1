#pragma once
// RatingsLimits: one viewer's rating limits and content-advisory matrix, and
// the same record as the verdict of a check (what was refused and why).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "src/data/resource/resources.h"
#include "runtime/zelcore.h"

// The five content descriptors the advisory masks test.
constexpr int32_t kAdvisoryBitsAll = 0x1F0000;
constexpr int32_t kAdvisoryLevels = 6;

class RatingsLimits : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool). Everything 0.
  RatingsLimits();

  // Level 0..5 and one advisory bit; levels out of range answer false / -1.
  bool IsBlocked(int32_t level, int32_t bit) const;
  // The first level where `bit` applies and is blocked; -1 when none.
  int32_t FirstBlockedLevel(int32_t bit) const;
  // Whether `bit` is blocked at the first level where it applies (0: none).
  bool IsBlockedFromFirstLevel(int32_t bit) const;
  void SetBlocked(int32_t level, int32_t bit, bool flag);
  // Blocks `bit` at every level >= from where it applies; clears it below.
  void BlockFromLevel(int32_t from, int32_t bit);
  void ClearAdvisories();
  bool HasNoAdvisories() const;
  // Every mask equals the applicable bits of its level.
  bool BlocksAllAdvisories() const;

  // Fields in order.
  int32_t masksM[kAdvisoryLevels];
  int32_t nMpaaLimitM;
  int32_t nTvLimitM;
  DbObjId stationM;
  int32_t fBlockedM;
  int32_t fSpendingLimitExceededM;
  int32_t fTvRatingExceededM;
  int32_t fMpaaExceededM;
  int32_t nExceededBitsM;
  // In a profile: the movie advisories are tested too (the advisory lock).
  int32_t fMovieAdvisoryM;
};

// The advisory bits that apply at a TV level (0 outside 0..5).
int32_t AdvisoryBitsAtLevel(int32_t level);
bool AdvisoryAppliesAtLevel(int32_t level, int32_t bit);
// The short or long name resource of one advisory bit; 0 for any other.
RmId AdvisoryNameId(int32_t bit, bool longName);

#pragma once
// Bounds the loops that free space until an allocation fits: a deletion
// that reports success but leaves the free space where it was would
// otherwise be asked again forever.
#include <climits>
#include <cstdint>

// Passes in a row without more free space before a loop gives up.
constexpr int32_t kMaxFutileDeletions = 3;

class TvSpaceProgress {
 public:
  // Call once a pass with the free space seen; true once kMaxFutileDeletions
  // passes in a row saw no more than the pass before.
  bool Stalled(int32_t free) {
    if (free > lastM) {
      futileM = 0;
    } else if (++futileM >= kMaxFutileDeletions) {
      return true;
    }
    lastM = free;
    return false;
  }

 private:
  int32_t lastM = INT32_MIN;
  int32_t futileM = 0;
};

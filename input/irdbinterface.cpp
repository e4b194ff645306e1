// The base's gap and the helpers both record formats share.
#include "input/irdbinterface.h"

#include <algorithm>

int32_t IrGapCounts(int64_t ms) { return static_cast<int32_t>(std::clamp<int64_t>(ms * 100000 / 1736, 0, 0xFFFF)); }

int32_t IrDbInterface::GapTicks(int32_t carrier, int32_t ms) {
  return static_cast<int32_t>(static_cast<int64_t>(carrier) * ms / 1000);
}

void IrClampSplit(int64_t once, int64_t repeat, int32_t length, int32_t* onceOut, int32_t* repeatOut) {
  // Downloaded counts are trusted by nobody: the blaster copies exactly
  // these many entries out of the row.
  int64_t o = std::clamp<int64_t>(once, 0, length);
  *onceOut = static_cast<int32_t>(o);
  *repeatOut = static_cast<int32_t>(std::clamp<int64_t>(repeat, 0, length - o));
}

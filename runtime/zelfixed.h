#pragma once
// 16.16 fixed-point values; sums and differences are the plain integer ones.
#include <cstdint>

using ZelFixed = int32_t;

inline void ZelFixedAdd(ZelFixed a, ZelFixed b, ZelFixed* out) {
  *out = static_cast<ZelFixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline void ZelFixedSubtract(ZelFixed a, ZelFixed b, ZelFixed* out) {
  *out = static_cast<ZelFixed>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

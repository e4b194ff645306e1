#pragma once
// The font engine's fixed-point arithmetic: 16.16 scales and matrices, 26.6
// pixel coordinates. Every result truncates toward zero, signs taken apart.
#include <cstdint>

// (a * b) / 65536 over the 64-bit product of the magnitudes.
inline int32_t TtFixMul(int32_t a, int32_t b) {
  bool negative = (a < 0) != (b < 0);
  uint64_t ua = a < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(a)) : static_cast<uint64_t>(a);
  uint64_t ub = b < 0 ? 0ull - static_cast<uint64_t>(static_cast<int64_t>(b)) : static_cast<uint64_t>(b);
  uint32_t r = static_cast<uint32_t>((ua * ub) >> 16);
  return negative ? -static_cast<int32_t>(r) : static_cast<int32_t>(r);
}

// |a| / |b| in 16.16: the whole quotient, then the remainder and divisor
// halved together until the remainder fits 16 bits. A zero divisor answers
// the largest magnitude rather than trapping.
inline int32_t TtFixDiv(int32_t a, int32_t b) {
  bool negative = (a < 0) != (b < 0);
  uint32_t ua = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
  uint32_t ub = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
  if (ub == 0) return negative ? -0x7fffffff : 0x7fffffff;
  uint32_t q = ua / ub;
  uint32_t r = ua % ub;
  uint32_t result = q << 16;
  while (r > 0xffff) {
    r >>= 1;
    ub >>= 1;
  }
  result += (r << 16) / ub;
  return negative ? -static_cast<int32_t>(result) : static_cast<int32_t>(result);
}

// sqrt(a^2 + b^2) of two 16.16 values: three Newton steps from max + min/2.
inline int32_t TtLength(int32_t a, int32_t b) {
  int32_t aa = a < 0 ? -a : a;
  int32_t ab = b < 0 ? -b : b;
  if (a == 0) return ab;
  if (b == 0) return aa;
  int32_t r = aa > ab ? aa + ab / 2 : ab + aa / 2;
  for (int i = 0; i < 3; i++) r = (r + TtFixMul(a, TtFixDiv(a, r)) + TtFixMul(b, TtFixDiv(b, r)) + 1) >> 1;
  return r;
}

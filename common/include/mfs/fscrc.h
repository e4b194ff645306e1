#pragma once
// The checksum of the volume header, zone maps, log pages and node pages:
// reflected CRC-32 (polynomial 0xEDB88320, zlib's table) started at 0 and
// not inverted at the end, computed while the CRC field holds 0xDEADF00D.
#include <cstddef>
#include <cstdint>

#include "mfs/fsbe.h"
#include "runtime/zelcrc.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

constexpr uint32_t kFsCrcPlaceholder = 0xDEADF00D;

namespace fscrc_detail {

#if defined(__x86_64__)
__attribute__((target("pclmul,sse2"))) inline __m128i Load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
// x times the lanes of k, added to next.
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Carry-less multiplication folds 64 bytes a step, where the table takes 8
// (every node page is checked when read and sealed when written). The
// folded 16 bytes carry the same remainder as everything folded into them,
// so the table finishes from there. REQUIRES length >= 64.
__attribute__((target("pclmul,sse2"))) inline uint32_t FoldedCrc(uint32_t crc, const uint8_t* p,
                                                                   size_t length) {
  // x^(512+32) and x^(512-32) mod P, then x^(128+32) and x^(128-32) mod P,
  // bit-reflected: the distances of four lanes and of one.
  const __m128i by4 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i by1 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m128i x0 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load16(p + 16), x2 = Load16(p + 32), x3 = Load16(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    x0 = Fold(x0, by4, Load16(p));
    x1 = Fold(x1, by4, Load16(p + 16));
    x2 = Fold(x2, by4, Load16(p + 32));
    x3 = Fold(x3, by4, Load16(p + 48));
  }
  x1 = Fold(x0, by1, x1);
  x2 = Fold(x1, by1, x2);
  x3 = Fold(x2, by1, x3);
  for (; length >= 16; p += 16, length -= 16) x3 = Fold(x3, by1, Load16(p));
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), x3);
  return ZelCrc32Update(ZelCrc32Update(0, rest, 16), p, length);
}

inline bool HaveClmul() {
  static const bool have = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return have;
}
#endif

inline uint32_t Update(uint32_t crc, const uint8_t* p, size_t length) {
#if defined(__x86_64__)
  if (length >= 64 && HaveClmul()) return FoldedCrc(crc, p, length);
#endif
  return ZelCrc32Update(crc, p, length);
}

}  // namespace fscrc_detail

// The CRC of `length` bytes with the big-endian word at crcOffset taken as
// 0xDEADF00D; the image itself is not changed.
inline uint32_t FsCrcOf(const uint8_t* image, uint32_t length, uint32_t crcOffset) {
  static const uint8_t kPlace[4] = {0xDE, 0xAD, 0xF0, 0x0D};
  uint32_t crc = fscrc_detail::Update(0, image, crcOffset);
  crc = ZelCrc32Update(crc, kPlace, 4);
  return fscrc_detail::Update(crc, image + crcOffset + 4, length - crcOffset - 4);
}

// Stores the CRC (big-endian) in its field.
inline void FsCrcSeal(uint8_t* image, uint32_t length, uint32_t crcOffset) {
  FsPut32(image + crcOffset, FsCrcOf(image, length, crcOffset));
}

inline bool FsCrcValid(const uint8_t* image, uint32_t length, uint32_t crcOffset) {
  return FsGet32(image + crcOffset) == FsCrcOf(image, length, crcOffset);
}

#pragma once
// The checksum of the volume header, zone maps, log pages and node pages:
// reflected CRC-32 (polynomial 0xEDB88320, zlib's table) started at 0 and
// not inverted at the end, computed while the CRC field holds 0xDEADF00D.
#include <cstddef>
#include <cstdint>

#include "mfs/fsbe.h"

constexpr uint32_t kFsCrcPlaceholder = 0xDEADF00D;

namespace fscrc_detail {
// Eight tables: v[0] is zlib's, v[k] moves a byte k more places, so the
// register takes eight bytes a step (pages are sealed on every commit).
struct Table {
  uint32_t v[8][256];
  constexpr Table() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; i++)
      for (int k = 1; k < 8; k++) v[k][i] = (v[k - 1][i] >> 8) ^ v[0][v[k - 1][i] & 0xff];
  }
};
inline constexpr Table kTable{};

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace fscrc_detail

// Runs the register over the bytes; no inversion on the way in or out.
inline uint32_t ZelCrc32Update(uint32_t crc, const void* buffer, uint32_t length) {
  const auto& t = fscrc_detail::kTable.v;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (; length >= 8; p += 8, length -= 8) {
    uint32_t lo = fscrc_detail::Le32(p) ^ crc;
    uint32_t hi = fscrc_detail::Le32(p + 4);
    crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
          t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
  }
  for (uint32_t i = 0; i < length; i++) crc = t[0][(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

// The CRC of `length` bytes with the big-endian word at crcOffset taken as
// 0xDEADF00D; the image itself is not changed.
inline uint32_t FsCrcOf(const uint8_t* image, uint32_t length, uint32_t crcOffset) {
  static const uint8_t kPlace[4] = {0xDE, 0xAD, 0xF0, 0x0D};
  uint32_t crc = ZelCrc32Update(0, image, crcOffset);
  crc = ZelCrc32Update(crc, kPlace, 4);
  return ZelCrc32Update(crc, image + crcOffset + 4, length - crcOffset - 4);
}

// Stores the CRC (big-endian) in its field.
inline void FsCrcSeal(uint8_t* image, uint32_t length, uint32_t crcOffset) {
  FsPut32(image + crcOffset, FsCrcOf(image, length, crcOffset));
}

inline bool FsCrcValid(const uint8_t* image, uint32_t length, uint32_t crcOffset) {
  return FsGet32(image + crcOffset) == FsCrcOf(image, length, crcOffset);
}

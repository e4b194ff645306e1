#pragma once
// The one CRC-32 of the box: reflected, polynomial 0xEDB88320 (zlib's table).
// Callers choose the start value and any inversion their format asks for.
#include <cstddef>
#include <cstdint>

namespace zelcrc_detail {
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
}  // namespace zelcrc_detail

// Runs the register `crc` over `length` bytes at buffer and answers it; no
// inversion on the way in or out (zlib's crc32 is ~ZelCrc32Update(~0u, ...)).
inline uint32_t ZelCrc32Update(uint32_t crc, const void* buffer, size_t length) {
  const auto& t = zelcrc_detail::kTable.v;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (; length >= 8; p += 8, length -= 8) {
    uint32_t lo = zelcrc_detail::Le32(p) ^ crc;
    uint32_t hi = zelcrc_detail::Le32(p + 4);
    crc = t[7][lo & 0xff] ^ t[6][(lo >> 8) & 0xff] ^ t[5][(lo >> 16) & 0xff] ^ t[4][lo >> 24] ^
          t[3][hi & 0xff] ^ t[2][(hi >> 8) & 0xff] ^ t[1][(hi >> 16) & 0xff] ^ t[0][hi >> 24];
  }
  for (size_t i = 0; i < length; i++) crc = t[0][(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

// The box's CRC-16: polynomial 0x1021, no reflection, no final inversion
// (the XMODEM form); callers give the start value (0 for XMODEM).
inline uint16_t ZelCrc16XmodemByte(uint16_t crc, uint8_t byte) {
  crc = static_cast<uint16_t>(crc ^ byte << 8);
  for (int k = 0; k < 8; k++) crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  return crc;
}
inline uint16_t ZelCrc16Xmodem(uint16_t crc, const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < length; i++) crc = ZelCrc16XmodemByte(crc, p[i]);
  return crc;
}

// The serial links' CRC-16: polynomial 0x1021 reflected (0x8408), no final
// inversion (the KERMIT form); callers give the start value (0 for KERMIT).
inline uint16_t ZelCrc16KermitByte(uint16_t crc, uint8_t byte) {
  crc = static_cast<uint16_t>(crc ^ byte);
  for (int k = 0; k < 8; k++) crc = static_cast<uint16_t>(crc & 1 ? crc >> 1 ^ 0x8408 : crc >> 1);
  return crc;
}
inline uint16_t ZelCrc16Kermit(uint16_t crc, const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < length; i++) crc = ZelCrc16KermitByte(crc, p[i]);
  return crc;
}

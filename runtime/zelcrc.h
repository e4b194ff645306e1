#pragma once
// The one CRC-32 of the box: reflected, polynomial 0xEDB88320 (zlib's table).
// Callers choose the start value and any inversion their format asks for.
#include <cstddef>
#include <cstdint>

namespace zelcrc_detail {
struct Table {
  uint32_t v[256];
  constexpr Table() : v() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      v[i] = c;
    }
  }
};
inline constexpr Table kTable{};
}  // namespace zelcrc_detail

// Runs the register `crc` over `length` bytes at buffer and answers it; no
// inversion on the way in or out (zlib's crc32 is ~ZelCrc32Update(~0u, ...)).
inline uint32_t ZelCrc32Update(uint32_t crc, const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  for (size_t i = 0; i < length; i++) crc = zelcrc_detail::kTable.v[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

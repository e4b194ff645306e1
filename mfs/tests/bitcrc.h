#pragma once
// The volume's CRC-32 worked out bit by bit, apart from the table the file
// system uses, so that an image's stored CRC words are checked independently.
#include <cstddef>
#include <cstdint>

inline uint32_t BitCrc(const uint8_t* p, size_t n) {
  uint32_t c = 0;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c;
}

#pragma once
// The checksum of the volume header, zone maps, log pages and node pages:
// reflected CRC-32 (polynomial 0xEDB88320, zlib's table) started at 0 and
// not inverted at the end, computed while the CRC field holds 0xDEADF00D.
#include <cstddef>
#include <cstdint>

#include "mfs/fsbe.h"
#include "runtime/zelcrc.h"

constexpr uint32_t kFsCrcPlaceholder = 0xDEADF00D;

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

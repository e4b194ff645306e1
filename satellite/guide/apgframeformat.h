#pragma once
// The guide stream's frame layout: offsets and sizes of the receiver's
// frames and of the filter message, all big-endian.
#include <cstdint>

constexpr uint32_t kApgFrameMin = 32;
constexpr uint32_t kApgFrameMax = 4096;
constexpr uint32_t kApgStartHeaderBytes = 24;
constexpr uint32_t kApgFrameHeaderBytes = 12;
constexpr uint32_t kApgRedDyeFrameBytes = 36;
// Frames the driver delivers are at least this long.
constexpr uint32_t kApgDriverFrameMinBytes = 24;

// Byte offsets in a frame.
enum : uint32_t {
  kApgOffFrameLength = 0,    // 16 bits
  kApgOffMessageCode = 2,    // 16 bits
  kApgOffFlags = 4,          // 8 bits
  kApgOffObjectLength = 5,   // 24 bits, start frames
  kApgOffStamp = 8,          // 32 bits: time base >> 12 at arrival
  kApgOffObjectSize = 12,    // 32 bits, start frames
  kApgOffNetworkId = 16,     // 32 bits (low 16 significant), start frames
  kApgOffScid = 20,          // 16 bits, start frames
  kApgOffCarousel = 23,      // 8 bits, start frames
};

constexpr uint8_t kApgFlagStart = 0x80;
constexpr uint8_t kApgFlagEnd = 0x40;

// The filter message written to the guide device.
constexpr uint16_t kApgFilterMessageCode = 0x0602;
constexpr uint8_t kApgFilterMessageFlags = 0xC0;
constexpr uint32_t kApgFilterMaxEntries = 16;
constexpr uint32_t kApgFilterOffCount = 12;
constexpr uint32_t kApgFilterOffEntries = 13;
constexpr uint32_t kApgFilterEntryBytes = 5;

// Producers pad lengths up to a multiple of 4, at least 32.
constexpr uint32_t ApgPadLength(uint32_t n) {
  uint32_t p = (n + 3) & ~3u;
  return p < kApgFrameMin ? kApgFrameMin : p;
}
// 16 + 5n padded, for at most 16 entries.
constexpr uint32_t ApgFilterMessageLength(uint32_t entries) {
  return ApgPadLength(16 + kApgFilterEntryBytes * (entries > kApgFilterMaxEntries ? kApgFilterMaxEntries : entries));
}

// Red dye's reserved identities.
constexpr uint16_t kApgRedDyeNetworkId = 0xFFFF;
constexpr uint16_t kApgRedDyeScid = 0x0FFF;
constexpr uint8_t kApgRedDyeCarousel = 0xFF;

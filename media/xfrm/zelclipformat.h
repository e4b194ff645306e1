#pragma once
// The clip file's on-disk layout: fixed-size records of a media-file-system
// stream, all words big-endian.
//
// Record 0, the header:
//   0  magic 0xF5467ABD
//   4  kind: 1 a live cache as created, 2 a clip (every header rewrite)
//   8  size word 0x20000
//  12  recorded records x 256 + version (4)
//  16  anchor time bytes (8)   20 anchor bitmap bytes (8)
//  24  anchor units (1e9)      28 anchor table bytes
//  32  the anchor table, then zeros to the record size
//
// Data record k (k >= 1) holds the PES list of position k - 1:
//   0-1 segment count, low byte first
//   2   itime segment index, low 8 bits
//   3   0x80 + bits 8-14 of the itime index; 0xFF (with byte 2) for none
//       (without bit 7: the older form, count = byte 0, itime = byte 1 signed)
//   4.. zeros to the reserved size, then 16 bytes per segment descriptor,
//   then each non-empty segment's data, then zeros to the record size.
#include <cstdint>

namespace zelclip {

constexpr uint32_t kMagic = 0xF5467ABD;
constexpr uint32_t kKindCache = 1;
constexpr uint32_t kKindClip = 2;
constexpr uint32_t kSizeWord = 0x20000;
constexpr uint32_t kVersion = 4;
constexpr int32_t kTimeBytes = 8;
constexpr int32_t kBitmapBytes = 8;
constexpr int32_t kUnits = 1000000000;

constexpr uint32_t kOffMagic = 0;
constexpr uint32_t kOffKind = 4;
constexpr uint32_t kOffSizeWord = 8;
constexpr uint32_t kOffCountVersion = 12;
constexpr uint32_t kOffTimeBytes = 16;
constexpr uint32_t kOffBitmapBytes = 20;
constexpr uint32_t kOffUnits = 24;
constexpr uint32_t kOffTableBytes = 28;
constexpr uint32_t kOffTable = 32;
// Bytes of the header record the reader clears before reading it.
constexpr uint32_t kHeaderClearBytes = 1024;

constexpr uint32_t kRecordHeaderBytes = 4;
constexpr uint32_t kSegmentBytes = 16;

// The 4-byte data-record header.
inline void PutRecordHeader(uint8_t out[4], int32_t segments, int32_t itime) {
  out[0] = static_cast<uint8_t>(segments);
  out[1] = static_cast<uint8_t>(segments >> 8);
  if (itime < 0) {
    out[2] = 0xFF;
    out[3] = 0xFF;
  } else {
    out[2] = static_cast<uint8_t>(itime);
    out[3] = static_cast<uint8_t>(0x80 + ((itime >> 8) & 0x7F));
  }
}

// Both forms of the header.
inline void GetRecordHeader(const uint8_t in[4], int32_t* segments, int32_t* itime) {
  if (in[3] & 0x80) {
    *segments = in[0] + 256 * in[1];
    *itime = in[3] == 0xFF ? -1 : in[2] + 256 * (in[3] & 0x7F);
  } else {
    *segments = in[0];
    *itime = static_cast<int8_t>(in[1]);
  }
}

}  // namespace zelclip

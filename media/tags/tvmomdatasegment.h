#pragma once
// Data segments: a PES buffer's 16-byte big-endian segment descriptor of
// kind 14 that carries bytes (caption pairs, VBI lines, preview records, the
// wide-screen word) instead of stream data. Word 0: bits 0-7 the data kind,
// bits 8-11 the kind 14, bits 12-31 the size; with bit 31 set the segment is
// inline (bits 12-19 and 20-27 hold up to two bytes, word 1 is 0), else
// word 1 is the 32-bit address of the bytes. Words 2 and 3 are the owner's.
#include <cstdint>

constexpr int32_t kDataSegmentBytes = 16;
constexpr uint32_t kSegmentKindData = 14;

// Data kinds.
enum : uint32_t {
  kDataCaptionField1 = 1,
  kDataCaptionField2 = 2,
  kDataTagRecord = 3,
  kDataVbiLine = 4,
  kDataWideScreen = 11,
};

// Packs n bytes into the segment: n bytes copied to destination (answered),
// 0 for an inline or empty segment, or -1 (segment unchanged) when more than
// two bytes do not fit in room. REQUIRES: destination below 4 GiB (a shared
// pool or device window), as the descriptor holds a 32-bit address.
int32_t PackBytes(uint8_t segment[kDataSegmentBytes], uint32_t kind, const uint8_t* bytes, int32_t n,
                  uint8_t* destination, int32_t room);
// Copies up to maximum bytes from offset on; answers how many. An inline
// segment always offers two bytes.
int32_t UnpackBytes(const uint8_t segment[kDataSegmentBytes], uint8_t* destination, int32_t maximum,
                    int32_t offset);
// The data kind (bits 0 to 7 of word 0).
uint32_t DataSegmentKind(const uint8_t segment[kDataSegmentBytes]);

/*
 * Stores a short run of bytes in a segment descriptor and reads it back. Up to two bytes travel
 * inside word 0 itself; a longer run is copied to the caller's memory and word 1 keeps its
 * address. Both directions depend on the same word 0 layout, and words 2 and 3 are left alone.
 */
#include "media/tags/tvmomdatasegment.h"

#include <cstring>

#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

namespace {
constexpr uint32_t kInline = 0x80000000u;
}

uint32_t DataSegmentKind(const uint8_t segment[kDataSegmentBytes]) { return ZelGetBe32(segment) & 0xFF; }

int32_t PackBytes(uint8_t segment[kDataSegmentBytes], uint32_t kind, const uint8_t* bytes, int32_t n,
                  uint8_t* destination, int32_t room) {
  if (n > 2 && room < n) return -1;
  uint32_t word0 = ZelGetBe32(segment);
  word0 = (word0 & 0xFFFFF000u) | (kind & 0xFF) | kSegmentKindData << 8;
  ZelPutBe32(segment + 4, 0);
  if (n > 2) {
    uintptr_t address = reinterpret_cast<uintptr_t>(destination);
    // The length limit keeps bit 19 of the size clear; shifted by 12 it would become bit 31, the
    // inline flag.
    ZelRtAssert(address <= 0xFFFFFFFFu && n < 0x80000, "PackBytes");
    memcpy(destination, bytes, static_cast<size_t>(n));
    ZelPutBe32(segment + 4, static_cast<uint32_t>(address));
    ZelPutBe32(segment, (word0 & 0xFFF) | static_cast<uint32_t>(n) << 12);
    return n;
  }
  uint32_t size = 0;
  // The bytes 0x12, 0x34 with kind 3 give size 0x83412 and word 0 0x83412E03. A single byte leaves
  // the second one 0, and UnpackBytes still offers both.
  if (n > 0) size = 0x80000u | bytes[0] | (n == 2 ? uint32_t{bytes[1]} << 8 : 0);
  ZelPutBe32(segment, (word0 & 0xFFF) | size << 12);
  return 0;
}

int32_t UnpackBytes(const uint8_t segment[kDataSegmentBytes], uint8_t* destination, int32_t maximum,
                    int32_t offset) {
  uint32_t word0 = ZelGetBe32(segment);
  uint32_t size = word0 >> 12;
  if (size == 0 || maximum <= 0) return 0;
  if (word0 & kInline) {
    uint8_t first = static_cast<uint8_t>(word0 >> 12), second = static_cast<uint8_t>(word0 >> 20);
    if (offset == 0) {
      destination[0] = first;
      if (maximum == 1) return 1;
      destination[1] = second;
      return 2;
    }
    if (offset == 1) {
      destination[0] = second;
      return 1;
    }
    return 0;
  }
  if (offset < 0 || uint32_t(offset) >= size) return 0;
  // With size 24, offset 20 and maximum 16, four bytes are copied.
  uint32_t n = size - uint32_t(offset);
  if (n > uint32_t(maximum)) n = uint32_t(maximum);
  const uint8_t* from = reinterpret_cast<const uint8_t*>(uintptr_t{ZelGetBe32(segment + 4)});
  memcpy(destination, from + offset, n);
  return static_cast<int32_t>(n);
}

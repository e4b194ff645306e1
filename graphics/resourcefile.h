#pragma once
// The packed resource file: every resource group of the active software
// system in one big-endian image that is used in place once loaded.
//
//   header: version (2), group count N, N group offsets (0: absent)
//   block:  item type, item count M, M item words, and for type 2 one flag
//           byte per item (bit 7 preload, bits 6..0 the image format);
//           the texts of a string group follow its block, NUL-ended.
#include <cstdint>

#include "runtime/zelstatus.h"

constexpr uint32_t kRmFileVersion = 2;
constexpr uint32_t kRmHeaderBytes = 8;  // then 4 per group
constexpr uint32_t kRmBlockBytes = 8;   // then 4 per item (5 for type 2)

enum RmItemType : int32_t {
  kRmTypeNone = 0,  // a group without items
  kRmTypeString = 1,
  kRmTypeFile = 2,
  kRmTypeObject = 3,
};

constexpr uint8_t kRmFlagPreload = 0x80;
constexpr uint8_t kRmFlagFormatMask = 0x7F;

// A packed file that cannot be read or does not hold together.
constexpr ZelStatus kRmBadFile = 0xFFFF;

// Database attributes the resources are read from (type << 16 | number).
constexpr uint32_t kRmGroupItem = 0x190011;
constexpr uint16_t kRmItemTypeCode = 26;
constexpr uint32_t kRmItemId = 0x1A0010;
constexpr uint32_t kRmItemString = 0x1A0011;
constexpr uint32_t kRmItemObject = 0x1A0012;
constexpr uint32_t kRmItemPreLoad = 0x1A0014;
constexpr uint16_t kRmLoopSetType = 10;
constexpr uint16_t kRmImageType = 22;
constexpr uint16_t kRmFontType = 32;
constexpr uint16_t kRmSoundFileType = 49;
constexpr uint32_t kRmFontFile = 0x200012;
constexpr uint32_t kRmSoundFile = 0x310012;

// Words of a header or block (no bounds: the checks below come first).
inline uint32_t RmWord(const uint8_t* base, uint32_t index) {
  const uint8_t* p = base + 4 * index;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
inline uint32_t RmGroupCount(const uint8_t* header) { return RmWord(header, 1); }
inline uint32_t RmGroupOffset(const uint8_t* header, uint32_t g) { return RmWord(header, 2 + g); }
inline uint32_t RmBlockType(const uint8_t* block) { return RmWord(block, 0); }
inline uint32_t RmBlockCount(const uint8_t* block) { return RmWord(block, 1); }
inline uint32_t RmItemWord(const uint8_t* block, uint32_t i) { return RmWord(block, 2 + i); }
inline uint8_t RmFlagByte(const uint8_t* block, uint32_t i) { return block[kRmBlockBytes + 4 * RmBlockCount(block) + i]; }

// 0 when the header of a file of fileSize bytes is sound: version 2, N
// offsets inside headerBytes, every offset 4-aligned and leaving room for a
// block inside the file. kRmBadFile otherwise.
ZelStatus RmCheckHeader(const uint8_t* header, uint32_t headerBytes, uint32_t fileSize);
// Where group g's block ends: the next larger offset of the header, or the
// file's end. REQUIRES: a checked header.
uint32_t RmGroupEnd(const uint8_t* header, uint32_t g, uint32_t fileSize);
// 0 when a block of `bytes` bytes is sound: a known type, M words (and
// flag bytes) inside it, every text offset past the table with its NUL
// inside the block. kRmBadFile otherwise.
ZelStatus RmCheckBlock(const uint8_t* block, uint32_t bytes);
// A whole file in memory: the header and every group's block.
ZelStatus RmCheckFile(const uint8_t* file, uint32_t size);

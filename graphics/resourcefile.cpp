// Checks of the packed resource file: lookups read it in place, so a
// file that does not hold together is refused when it is loaded.
#include "graphics/resourcefile.h"

#include <cstring>

// Validates a packed image from the outside in, so that the unchecked word readers stay inside the
// buffer afterwards. The header check has to pass first: it proves that the offset table and the
// first eight bytes of each present block fit, and a block's extent is then derived from the other
// offsets. Sums are done in 64 bits, so a huge count cannot wrap past a limit. A zero offset means
// an absent group and is skipped.
ZelStatus RmCheckHeader(const uint8_t* header, uint32_t headerBytes, uint32_t fileSize) {
  if (headerBytes < kRmHeaderBytes || headerBytes > fileSize) return kRmBadFile;
  if (RmWord(header, 0) != kRmFileVersion) return kRmBadFile;
  uint64_t tableEnd = kRmHeaderBytes + 4ull * RmGroupCount(header);
  if (tableEnd > headerBytes) return kRmBadFile;
  for (uint32_t g = 0; g < RmGroupCount(header); g++) {
    uint32_t offset = RmGroupOffset(header, g);
    if (offset == 0) continue;
    if (offset % 4 != 0 || offset < tableEnd || uint64_t{offset} + kRmBlockBytes > fileSize) return kRmBadFile;
  }
  return kZelOk;
}

// Blocks may lie in any order, so the whole table is searched: with offsets 40 and 16 in a file of
// 100 bytes, group 1 ends at 40 and group 0 at 100.
uint32_t RmGroupEnd(const uint8_t* header, uint32_t g, uint32_t fileSize) {
  uint32_t start = RmGroupOffset(header, g);
  uint32_t end = fileSize;
  for (uint32_t k = 0; k < RmGroupCount(header); k++) {
    uint32_t offset = RmGroupOffset(header, k);
    if (offset > start && offset < end) end = offset;
  }
  return end;
}

ZelStatus RmCheckBlock(const uint8_t* block, uint32_t bytes) {
  if (bytes < kRmBlockBytes) return kRmBadFile;
  uint32_t type = RmBlockType(block);
  uint64_t count = RmBlockCount(block);
  uint64_t table = kRmBlockBytes + (type == kRmTypeFile ? 5 : 4) * count;
  if (type > kRmTypeObject || (type == kRmTypeNone && count != 0) || table > bytes) return kRmBadFile;
  if (type == kRmTypeFile) {
    // Only the format bits may be set apart from preload on a font or sound.
    for (uint32_t i = 0; i < count; i++)
      if (RmItemWord(block, i) == 0 && RmFlagByte(block, i) != 0) return kRmBadFile;
  }
  if (type != kRmTypeString) return kZelOk;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t offset = RmItemWord(block, i);
    if (offset == 0) continue;
    if (offset < table || offset >= bytes) return kRmBadFile;
    // Readers take the text as a C string, so its NUL has to be found before the block's end.
    if (!memchr(block + offset, 0, bytes - offset)) return kRmBadFile;
  }
  return kZelOk;
}

ZelStatus RmCheckFile(const uint8_t* file, uint32_t size) {
  if (ZelStatus s = RmCheckHeader(file, size, size)) return s;
  for (uint32_t g = 0; g < RmGroupCount(file); g++) {
    uint32_t offset = RmGroupOffset(file, g);
    if (offset == 0) continue;
    if (ZelStatus s = RmCheckBlock(file + offset, RmGroupEnd(file, g, size) - offset)) return s;
  }
  return kZelOk;
}

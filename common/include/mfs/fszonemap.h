#pragma once
// On-disk layout of a zone map (big-endian words). The map is cPageMap
// sectors long and stored the same way in its primary and backup ranges.
#include <cstdint>

enum : uint32_t {
  kFsZoneMapIPageMap = 0,        // sector of this map's primary copy
  kFsZoneMapIPageBackup = 4,     // sector of the backup copy; 0 when none
  kFsZoneMapCPageMap = 8,        // map size in sectors
  kFsZoneMapNextIPageMap = 12,   // next zone's primary map sector; 0 ends the chain
  kFsZoneMapNextIPageBackup = 16,
  kFsZoneMapNextCPageMap = 20,
  kFsZoneMapNextNPage = 24,
  kFsZoneMapNextCPageBlock = 28,
  kFsZoneMapOwner = 32,          // FsZoneOwner
  kFsZoneMapLogPage = 36,        // log page current when the map was written
  kFsZoneMapCrc = 40,            // CRC-32 over the whole map, this field 0xDEADF00D
  kFsZoneMapIPageFirst = 44,
  kFsZoneMapIPageLast = 48,
  kFsZoneMapNPage = 52,
  kFsZoneMapCPageBlock = 56,
  kFsZoneMapCPageAvail = 60,
  kFsZoneMapCutoff = 64,         // node zones: first fsid; others: smallest request
  kFsZoneMapNBucket = 68,
  kFsZoneMapVBucket = 72,        // nBucket slots of 4 bytes, written as 0
};

// FsBitmap image inside a map, following the bucket slots, bucket 0 first.
enum : uint32_t {
  kFsBitmapNBit = 0,
  kFsBitmapCSet = 4,
  kFsBitmapHint = 8,
  kFsBitmapNWord = 12,
  kFsBitmapBits = 16,  // bit i: word i / 32, mask 0x80000000 >> (i % 32)
};

// Bytes one bucket's bitmap takes in the map.
constexpr uint32_t FsBitmapImageSize(uint32_t nBit) { return 20 + ((nBit / 8 + 3) & ~3u); }

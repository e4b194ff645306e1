#pragma once
// The 512-byte node page: a 44-byte node header, then magic, CRC, flags and
// run count (60 bytes in all, the page base), then either up to 56 runs or
// up to 452 bytes of inline content. Every word is big-endian. Slot p of the
// table is stored at node-area sectors 2p (primary) and 2p + 1 (secondary).
#include <cstdint>

constexpr uint32_t kFsNodePageBytes = 512;
constexpr uint32_t kFsNodeBytes = 44;          // the FsNode header
constexpr uint32_t kFsNodePageBaseBytes = 60;  // FsNodePageBase
constexpr uint32_t kFsNodeMagic = 0x91231EBC;
constexpr uint32_t kFsRunEntryBytes = 8;  // first sector, sector count
constexpr uint32_t kFsNodeMaxRuns = (kFsNodePageBytes - kFsNodePageBaseBytes) / kFsRunEntryBytes;
constexpr uint32_t kFsNodeRunBytes = kFsNodeMaxRuns * kFsRunEntryBytes;              // 448
constexpr uint32_t kFsNodeInlineBytes = kFsNodePageBytes - kFsNodePageBaseBytes;  // 452
static_assert(kFsNodeMaxRuns == 56, "56 runs fit a node page");

// Byte offsets of the node header (also the first 44 bytes of the page).
enum FsNodeOffset : uint32_t {
  kNodeId = 0,
  kNodeRefCount = 4,
  kNodeTranGeneration = 8,
  kNodeTranCount = 12,
  kNodeIPage = 16,
  kNodeSRecMax = 20,
  kNodeSize = 24,
  kNodeRecordSize = 28,
  kNodeRecRecorded = 32,
  kNodeDate = 36,
  kNodeType = 40,      // one byte
  kNodeRegion = 41,    // one byte
  kNodeReserved = 42,  // two bytes
};

// Byte offsets of the rest of the page base and the body.
enum FsNodePageOffset : uint32_t {
  kNodePageMagic = 44,
  kNodePageCrc = 48,
  kNodePageFlags = 52,
  kNodePageRunCount = 56,
  kNodePageBody = 60,  // vRunM, or the inline content
};

// Flags word.
constexpr uint32_t kFsNodeFlagChain = 0x80000000;   // a probe chain passes this slot
constexpr uint32_t kFsNodeFlagInline = 0x40000000;  // the body is inline content
constexpr uint32_t kFsNodeFlagsKept = 0xE0000000;   // what a replayed node keeps

// Object types (byte 40).
enum : uint8_t {
  tyFile = 1,
  tyStream = 2,
  tyDir = 4,
  tyDb = 8,
};

// Region kinds (byte 41): 1 media, anything else application (2 by default).
constexpr uint8_t kFsNodeRegionMedia = 1;
constexpr uint8_t kFsNodeRegionApplication = 2;

// The node log record (tag 1) body after the 24-byte record header: the
// 44-byte node, data flag (1 inline content, 0 runs), content length, content.
constexpr uint32_t kFsNodeLogHeaderBytes = 24;
constexpr uint32_t kFsNodeLogFixedBytes = kFsNodeLogHeaderBytes + kFsNodeBytes + 8;  // 76
enum FsNodeLogOffset : uint32_t {
  kNodeLogNode = 24,
  kNodeLogDataFlag = 68,
  kNodeLogContentBytes = 72,
  kNodeLogContent = 76,
};

#pragma once
// The on-disk log: 512-byte pages of a ring, each a 16-byte header and 496
// data bytes holding records framed by a 16-bit big-endian length. Every
// record starts with the 24-byte TmLogHeader. All words are big-endian.
#include <cstdint>

#include "mfs/fsbe.h"
#include "mfs/fscrc.h"

constexpr uint32_t kFsLogPageBytes = 512;
constexpr uint32_t kFsLogPageHeaderBytes = 16;
// Data bytes of a page.
constexpr uint32_t cbPageMaxG = 496;
// A writer opens a new page when fewer than this would remain.
constexpr uint32_t sRecMinG = 18;
// The longest record a reader accepts (and a writer may append).
constexpr uint32_t kFsLogRecordMax = 1560;
// iLogPageM of a page never written since the log was made.
constexpr uint32_t kFsLogPageUnwritten = 0xFFFFFFFF;

// Byte offsets of FsLogPageHeader.
enum FsLogPageOffset : uint32_t {
  kLogPageIPage = 0,     // iLogPageM
  kLogPageCrc = 4,       // crcM
  kLogPageOverflow = 8,  // cbOverflowM
  kLogPageCbPage = 12,   // cbPageM
  kLogPageData = 16,
};

// The page header in native words.
struct FsLogPageHeader {
  uint32_t iLogPageM;
  uint32_t crcM;
  uint32_t cbOverflowM;
  uint32_t cbPageM;

  void Decode(const uint8_t* page) {
    iLogPageM = FsGet32(page + kLogPageIPage);
    crcM = FsGet32(page + kLogPageCrc);
    cbOverflowM = FsGet32(page + kLogPageOverflow);
    cbPageM = FsGet32(page + kLogPageCbPage);
  }
  void Encode(uint8_t* page) const {
    FsPut32(page + kLogPageIPage, iLogPageM);
    FsPut32(page + kLogPageCrc, crcM);
    FsPut32(page + kLogPageOverflow, cbOverflowM);
    FsPut32(page + kLogPageCbPage, cbPageM);
  }
};
static_assert(kFsLogPageHeaderBytes + cbPageMaxG == kFsLogPageBytes, "log page size");

inline void FsLogPageSeal(uint8_t* page) { FsCrcSeal(page, kFsLogPageBytes, kLogPageCrc); }
inline bool FsLogPageValid(const uint8_t* page) {
  return FsCrcValid(page, kFsLogPageBytes, kLogPageCrc);
}

// Record kinds (the tag word).
enum TmLogTag : uint32_t {
  tmLogRun = 0,     // run allocation or freeing; body RunLogEntry
  tmLogNode = 1,    // node update; body the node and its content
  tmLogCommit = 2,  // no body
  tmLogAbort = 3,
  tmLogSync = 4,    // volume sync
  tmLogMount = 5,   // normal mount
  tmLogRepair = 6,  // repair tool
};

// Byte offsets of TmLogHeader.
enum TmLogHeaderOffset : uint32_t {
  kTmLogLink = 0,        // 0 on disk
  kTmLogGeneration = 4,  // TranId generation
  kTmLogTranCount = 8,   // TranId tranCountM
  kTmLogFsid = 12,
  kTmLogTag = 16,
  kTmLogPage = 20,  // 0 on disk; the reader's page after reading, in recovery
};
constexpr uint32_t kTmLogHeaderBytes = 24;

// The record header in native words.
struct TmLogHeader {
  uint32_t linkM;
  uint32_t generationM;
  uint32_t tranCountM;
  uint32_t fsidM;
  uint32_t tagM;
  uint32_t logPageM;

  void Encode(uint8_t* out) const {
    FsPut32(out + kTmLogLink, linkM);
    FsPut32(out + kTmLogGeneration, generationM);
    FsPut32(out + kTmLogTranCount, tranCountM);
    FsPut32(out + kTmLogFsid, fsidM);
    FsPut32(out + kTmLogTag, tagM);
    FsPut32(out + kTmLogPage, logPageM);
  }
  void Decode(const uint8_t* in) {
    linkM = FsGet32(in + kTmLogLink);
    generationM = FsGet32(in + kTmLogGeneration);
    tranCountM = FsGet32(in + kTmLogTranCount);
    fsidM = FsGet32(in + kTmLogFsid);
    tagM = FsGet32(in + kTmLogTag);
    logPageM = FsGet32(in + kTmLogPage);
  }
};

// Body of a run record (tag 0), right after the header: action (0 allocate,
// 1 free), first sector, sector count, split flag (0 for a free).
enum TmLogRunOffset : uint32_t {
  kTmRunAction = 24,
  kTmRunIPage = 28,
  kTmRunCPage = 32,
  kTmRunSplit = 36,
};
constexpr uint32_t kTmRunRecordBytes = 40;

// Body of a node record (tag 1), right after the header: the 44-byte node,
// the data flag (1 inline content, 0 runs), the content length, the content
// (up to 452 bytes of data or 448 bytes of runs as first-sector/count pairs).
enum TmLogNodeOffset : uint32_t {
  kTmNodeNode = 24,
  kTmNodeDataFlag = 68,
  kTmNodeContentBytes = 72,
  kTmNodeContent = 76,
};
constexpr uint32_t kTmNodeNodeBytes = 44;
constexpr uint32_t kTmNodeInlineMax = 452;
constexpr uint32_t kTmNodeRunsMax = 448;

#pragma once
// The checking tool's own pieces, shared by the files that make it up: the
// database file's layout, its big-endian readers and walks, and the sizes
// the reports use.
#include <cstdint>

#include "mfs/fsfile.h"
#include "mfs/fsnodetable.h"
#include "mfs/mfscheck.h"

#define PRINT(level, ...) MfsCheckSink()->Print(level, __VA_ARGS__)

namespace mfscheck_internal {

// Object record and file layout of the database (big-endian).
constexpr uint32_t kDbFileHeader = 8;
constexpr uint32_t kDbObjectHeader = 16;
constexpr uint16_t kDbPrimary = 0x2000;
constexpr uint16_t kDbAttrIndexMade = 0x2000;
constexpr uint32_t kKindFile = 3;

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Walks the object records of a database file's contents; stops at the
// first slot that does not fit (f(nullptr) is never called for it).
template <class F>
bool ForEachObject(const uint8_t* contents, uint32_t end, F f) {
  uint32_t pos = kDbFileHeader;
  while (pos < end) {
    if (end - pos < kDbObjectHeader) return false;
    const uint8_t* obj = contents + pos;
    uint32_t sObject = Get16(obj), sAlloc = Get16(obj + 2);
    if (sAlloc < kDbObjectHeader || sAlloc > end - pos || sObject < kDbObjectHeader || sObject > sAlloc)
      return false;
    if (Get16(obj + 4) != 0) f(obj, sObject);
    pos += sAlloc;
  }
  return true;
}

// Calls f(kind, number, indexMade, values, valueBytes) for every attribute
// record that lies inside the object.
template <class F>
void ForEachAttribute(const uint8_t* obj, uint32_t sObject, F f) {
  uint32_t a = kDbObjectHeader;
  while (a + 4 <= sObject) {
    uint16_t head = Get16(obj + a), len = Get16(obj + a + 2);
    if (len == 0 || len > sObject - a) return;
    // A length below the header's own 4 bytes pads to a record without values.
    f(head >> 14, head & 0xFFFu, (head & kDbAttrIndexMade) != 0, obj + a + 4, len >= 4 ? len - 4u : 0u);
    a += (len + 3u) & ~3u;
  }
}

inline bool FPrimaryObject(const uint8_t* obj) {
  return Get32(obj + 12) == 1 || (Get16(obj + 6) & kDbPrimary) != 0;
}

inline uint64_t StreamBytes(const FsNode* h) {
  return static_cast<uint64_t>(h->sRecInUseM) * h->cRecRecordedM;
}

// The size the reports use: file bytes, or what a stream has recorded.
inline uint64_t ReportSize(const FsNode* h) {
  return h->typeM == FsFile::tyStream ? StreamBytes(h) : h->sizeM;
}

}  // namespace mfscheck_internal

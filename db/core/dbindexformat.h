#pragma once
// Sorted index files: a pair of media-file-system files in one directory.
// "<dir>/<name>.index" holds fixed-length entries in ascending order, cut
// into equal blocks; "<dir>/<name>.key" holds the header below and the last
// entry of every block. Every word is big-endian.
#include <cstdint>

#include "db/core/dbretry.h"
#include "db/core/dbstatus.h"

// Key-file header: offsets of its big-endian words.
enum : uint32_t {
  kDbKeyEntrySize = 0,
  kDbKeyEntryCount = 4,
  kDbKeyBlockSize = 8,
  kDbKeyEntriesPerBlock = 12,
  kDbKeyBlockCount = 16,
  kDbKeyStamp = 20,
  kDbKeyHeaderBytes = 24,  // the block keys follow
};
// Index blocks are a multiple of this.
constexpr uint32_t kDbIndexBlockUnit = 512;
// The largest block a reader accepts from a key file (the box uses 0x9000).
constexpr uint32_t kDbIndexMaxBlock = 1u << 20;

// Orders two entries: -1, 0 or 1 by the first n bytes as unsigned bytes.
// The form fits the library sort.
using DbCompareFn = int (*)(const void* a, const void* b);
int DbCompareKey4(const void* a, const void* b);
int DbCompareKey8(const void* a, const void* b);
int DbCompareKey12(const void* a, const void* b);
int DbCompareKey16(const void* a, const void* b);
int DbCompareKey64(const void* a, const void* b);
// The bytes one of the five comparators reads; 0 for any other function.
uint32_t DbCompareKeySize(DbCompareFn compare);

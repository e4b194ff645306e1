// Comparators of the sorted index files.
#include "db/core/dbindexformat.h"

#include <cstring>

namespace {

// Orders index entries by a fixed-length prefix, with one plain function per length so that its
// address can serve as a sort callback. DbCompareKeySize maps that address back to the length.
template <uint32_t N>
int CompareBytes(const void* a, const void* b) {
  int c = memcmp(a, b, N);  // memcmp orders unsigned bytes
  // memcmp promises only a sign, so the result is narrowed to exactly -1, 0 or 1.
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace

int DbCompareKey4(const void* a, const void* b) { return CompareBytes<4>(a, b); }
int DbCompareKey8(const void* a, const void* b) { return CompareBytes<8>(a, b); }
int DbCompareKey12(const void* a, const void* b) { return CompareBytes<12>(a, b); }
int DbCompareKey16(const void* a, const void* b) { return CompareBytes<16>(a, b); }
int DbCompareKey64(const void* a, const void* b) { return CompareBytes<64>(a, b); }

uint32_t DbCompareKeySize(DbCompareFn compare) {
  if (compare == DbCompareKey4) return 4;
  if (compare == DbCompareKey8) return 8;
  if (compare == DbCompareKey12) return 12;
  if (compare == DbCompareKey16) return 16;
  if (compare == DbCompareKey64) return 64;
  return 0;
}

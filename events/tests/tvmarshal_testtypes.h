#pragma once
// Type definitions, callouts and a guarded buffer shared by the marshaller's
// tests and its fuzz driver.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "events/tvmarshal.h"

namespace tvtest {

inline constexpr uint32_t kAllId = 0x20001;
inline constexpr uint32_t kAllChecksum = 0xa11c0de5;
inline constexpr uint32_t kInnerId = 0x20002;
inline constexpr uint32_t kNineId = 0x20003;    // {LONG_LONG, OCTET}: size 9, alignment 8
inline constexpr uint32_t kOuterId = 0x20004;   // {Nine, LONG, sequence of Nine}
inline constexpr uint32_t kEmptyId = 0x20005;   // no members
inline constexpr uint32_t kTextId = 0x20006;    // {STRING}
inline constexpr uint32_t kSelfId = 0x20007;    // contains itself: never finite
inline constexpr uint32_t kListId = 0x20008;    // {LONG, optional List}
inline constexpr uint32_t kMissingId = 0x20009; // {STRUCT 0x2ffff}, the latter undefined
inline constexpr uint32_t kBytesId = 0x2000a;   // {sequence of OCTET}
inline constexpr uint32_t kEmptiesId = 0x2000b; // {sequence of Empty}: elements without stream bytes

// Memory images of the test types (their layout matches the rules).
struct Inner {
  uint32_t a;
  uint16_t b;
  uint16_t c;
};
struct All {
  int16_t s;
  uint16_t us;
  int32_t l;
  uint32_t ul;
  int64_t ll;
  uint64_t ull;
  const char* str;
  TvBusSequence<int32_t> seq;
  const char* optStr;
  int32_t* optLong;
  Inner inner;
  uint32_t e;
  uint8_t o;
  uint32_t b;
};
struct List {
  int32_t value;
  List* next;
};
struct Bytes {
  TvBusSequence<uint8_t> data;
};

// Descriptors.
inline uint32_t dShort[] = {1}, dUShort[] = {2}, dLong[] = {3}, dULong[] = {4}, dLL[] = {5}, dULL[] = {6},
                dString[] = {7}, dSeqLong[] = {8, 3}, dOptString[] = {9, 7}, dOptLong[] = {9, 3},
                dInner[] = {10, kInnerId}, dEnum[] = {11, 0x20100}, dOctet[] = {12}, dBool[] = {13},
                dUnknown[] = {99}, dNine[] = {10, kNineId}, dSeqNine[] = {8, 10, kNineId},
                dSelf[] = {10, kSelfId}, dOptList[] = {9, 10, kListId}, dMissing[] = {10, 0x2ffff},
                dSeqOctet[] = {8, 12}, dSeqEmpty[] = {8, 10, kEmptyId};

#define TVTEST_M(name, d) {name, {uint32_t(sizeof(d) / 4), d}}
inline TvBusStructMember mAll[] = {
    TVTEST_M("s", dShort),       TVTEST_M("us", dUShort),  TVTEST_M("l", dLong),
    TVTEST_M("ul", dULong),      TVTEST_M("ll", dLL),      TVTEST_M("ull", dULL),
    TVTEST_M("str", dString),    TVTEST_M("seq", dSeqLong), TVTEST_M("optStr", dOptString),
    TVTEST_M("optLong", dOptLong), TVTEST_M("inner", dInner), TVTEST_M("e", dEnum),
    TVTEST_M("o", dOctet),       TVTEST_M("b", dBool),     TVTEST_M("u", dUnknown),
};
inline TvBusStructMember mInner[] = {TVTEST_M("a", dULong), TVTEST_M("b", dUShort), TVTEST_M("c", dShort)};
inline TvBusStructMember mNine[] = {TVTEST_M("big", dLL), TVTEST_M("small", dOctet)};
inline TvBusStructMember mOuter[] = {TVTEST_M("n", dNine), TVTEST_M("x", dLong), TVTEST_M("v", dSeqNine)};
inline TvBusStructMember mText[] = {TVTEST_M("text", dString)};
inline TvBusStructMember mSelf[] = {TVTEST_M("me", dSelf)};
inline TvBusStructMember mList[] = {TVTEST_M("value", dLong), TVTEST_M("next", dOptList)};
inline TvBusStructMember mMissing[] = {TVTEST_M("gone", dMissing)};
inline TvBusStructMember mBytes[] = {TVTEST_M("data", dSeqOctet)};
inline TvBusStructMember mEmpties[] = {TVTEST_M("none", dSeqEmpty)};
#undef TVTEST_M

#define TVTEST_S(id, name, sum, m) {id, name, sum, {uint32_t(sizeof(m) / sizeof(m[0])), m}}
inline TvBusStruct kDefs[] = {
    TVTEST_S(kAllId, "All", kAllChecksum, mAll),
    TVTEST_S(kInnerId, "Inner", 0x1, mInner),
    TVTEST_S(kNineId, "Nine", 0x2, mNine),
    TVTEST_S(kOuterId, "Outer", 0x3, mOuter),
    {kEmptyId, "Empty", 0x4, {0, nullptr}},
    TVTEST_S(kTextId, "Text", 0x5, mText),
    TVTEST_S(kSelfId, "Self", 0x6, mSelf),
    TVTEST_S(kListId, "List", 0x7, mList),
    TVTEST_S(kMissingId, "Missing", 0x8, mMissing),
    TVTEST_S(kBytesId, "Bytes", 0x9, mBytes),
    TVTEST_S(kEmptiesId, "Empties", 0xa, mEmpties),
};
#undef TVTEST_S

// Callouts over malloc that count what is live and how often alloc ran,
// and can be told to fail.
struct Heap {
  long live = 0;
  long allocs = 0;
  bool fail = false;
  std::map<void*, size_t> sizes;
  TvMarshalCallouts callouts{this, &Alloc, &Free, &Lookup};

  static void* Alloc(size_t size, void* user) {
    auto* h = static_cast<Heap*>(user);
    h->allocs++;
    if (h->fail) return nullptr;
    void* p = malloc(size ? size : 1);
    h->live++;
    h->sizes[p] = size;
    return p;
  }
  static void Free(void* memory, void* user) {
    if (!memory) return;
    auto* h = static_cast<Heap*>(user);
    h->live--;
    h->sizes.erase(memory);
    free(memory);
  }
  // One more definition the lookup serves (the fuzz driver's).
  TvBusStruct* extra = nullptr;

  static void* Lookup(void* user, uint32_t typeId, uint32_t* kind) {
    auto* h = static_cast<Heap*>(user);
    if (h->extra && h->extra->id == typeId) {
      *kind = kTvKindStruct;
      return h->extra;
    }
    for (TvBusStruct& d : kDefs) {
      if (d.id == typeId) {
        *kind = kTvKindStruct;
        return &d;
      }
    }
    // An enumeration id answers with its own kind, which a structure
    // lookup must not take.
    if (typeId == 0x20100) {
      *kind = kTvKindEnum;
      static uint32_t dummy;
      return &dummy;
    }
    return nullptr;
  }
};

// Bytes placed flush against an inaccessible page, so reading one byte past
// them faults. With an arena the same mapping serves many inputs.
class GuardArena {
 public:
  explicit GuardArena(size_t capacity) {
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_ = (capacity + page - 1) / page * page + page;
    map_ = static_cast<uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    mprotect(map_ + size_ - page, page, PROT_NONE);
    capacity_ = size_ - page;
  }
  ~GuardArena() { munmap(map_, size_); }
  GuardArena(const GuardArena&) = delete;
  GuardArena& operator=(const GuardArena&) = delete;
  // Copies the bytes so that they end at the guard page.
  const uint8_t* Place(const std::vector<uint8_t>& bytes) {
    if (bytes.size() > capacity_) abort();
    uint8_t* at = map_ + capacity_ - bytes.size();
    if (!bytes.empty()) memcpy(at, bytes.data(), bytes.size());
    return at;
  }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* map_;
  size_t size_;
  size_t capacity_;
};

class GuardedBytes {
 public:
  explicit GuardedBytes(const std::vector<uint8_t>& bytes)
      : own_(std::make_unique<GuardArena>(bytes.size())), data_(own_->Place(bytes)), length_(uint32_t(bytes.size())) {}
  GuardedBytes(GuardArena& shared, const std::vector<uint8_t>& bytes)
      : data_(shared.Place(bytes)), length_(uint32_t(bytes.size())) {}
  const uint8_t* data() const { return data_; }
  uint32_t size() const { return length_; }

 private:
  std::unique_ptr<GuardArena> own_;
  const uint8_t* data_;
  uint32_t length_;
};

// The literal big-endian image of the All value below, with header.
inline const std::vector<uint8_t> kAllImage = {
    0x12, 0x34, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01, 0xa1, 0x1c, 0x0d, 0xe5,  // header
    0xff, 0xff,                                                              // s = -1
    0x12, 0x34,                                                              // us
    0xff, 0xff, 0xff, 0xfe,                                                  // l = -2
    0x89, 0xab, 0xcd, 0xef,                                                  // ul
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd,                          // ll = -3
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,                          // ull
    0x00, 0x00, 0x00, 0x03, 'h', 'i', 0x00,                                  // str
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0xff, 0xff, 0xff, 0xff,  // seq {7, -1}
    0x01, 0x00, 0x00, 0x00, 0x02, 'x', 0x00,                                 // optStr "x"
    0x00,                                                                    // optLong absent
    0x11, 0x22, 0x33, 0x44, 0x00, 0x05, 0x00, 0x06,                          // inner
    0x00, 0x00, 0x00, 0x03,                                                  // e
    0xab,                                                                    // o
    0x01,                                                                    // b
};

inline All MakeAll(int32_t* seqStorage) {
  seqStorage[0] = 7;
  seqStorage[1] = -1;
  All v{};
  v.s = -1;
  v.us = 0x1234;
  v.l = -2;
  v.ul = 0x89abcdef;
  v.ll = -3;
  v.ull = 0x0102030405060708ull;
  v.str = "hi";
  v.seq = {2, seqStorage};
  v.optStr = "x";
  v.optLong = nullptr;
  v.inner = {0x11223344, 5, 6};
  v.e = 3;
  v.o = 0xab;
  v.b = 7;  // any non-zero is true
  return v;
}

}  // namespace tvtest

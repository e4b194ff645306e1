#pragma once
// The marshaller's own pieces, shared by its writer, its reader, its printer
// and the layout of described structures.
#include <cstdint>

#include "events/tvmarshal.h"
#include "runtime/zelstatus.h"

namespace tvmarshal_internal {

// Nesting of structures, sequences and optionals that a type or a stream may
// have. Guards against self-containing definitions, cyclic structures in
// memory and streams built to exhaust the stack.
constexpr int kMaxDepth = 1024;
// Largest stream or result block either direction produces.
constexpr uint64_t kMaxBlock = 0x7fffffff;

constexpr uint32_t kPointerSize = sizeof(void*);
constexpr uint32_t kPointerAlign = alignof(void*);
constexpr uint32_t kSequenceSize = sizeof(TvBusSequence<void>);
constexpr uint32_t kSequenceAlign = alignof(TvBusSequence<void>);

inline uint64_t RoundUp(uint64_t value, uint32_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// A descriptor: its words and how many there are.
struct Desc {
  const uint32_t* w;
  uint32_t n;
  uint32_t Code() const { return w[0]; }
  Desc Rest() const { return {w + 1, n - 1}; }
};

class TvStreamReader {
 public:
  TvStreamReader(const void* bytes, uint32_t length)
      : position_(static_cast<const uint8_t*>(bytes)), end_(position_ ? position_ + length : position_) {}
  uint8_t Read8() { return uint8_t(Read(1)); }
  uint16_t Read16() { return uint16_t(Read(2)); }
  uint32_t Read32() { return uint32_t(Read(4)); }
  uint64_t Read64() { return Read(8); }
  // Address of the n skipped bytes, or null (and overrun) past the end.
  const uint8_t* Skip(uint32_t n) {
    if (n > Remaining()) {
      overrun = true;
      position_ = end_;
      return nullptr;
    }
    const uint8_t* at = position_;
    position_ += n;
    return at;
  }
  uint32_t Remaining() const { return uint32_t(end_ - position_); }
  bool overrun = false;

 private:
  uint64_t Read(uint32_t width) {
    const uint8_t* p = Skip(width);
    if (!p) return 0;
    uint64_t value = 0;
    for (uint32_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
  }
  const uint8_t* position_;
  const uint8_t* end_;
};

// The definition of a structure type: a built-in one, else the callouts'
// lookup; null when there is none.
const TvBusStruct* FindStruct(const TvMarshalCallouts* callouts, uint32_t typeId);
bool MemberDesc(const TvBusStructMember& member, Desc* d);
bool WellFormed(Desc d);
// In-memory size and alignment of a descriptor or of a structure; `depth`
// counts the nesting so far.
ZelStatus TypeSize(Desc d, const TvMarshalCallouts* callouts, int depth, uint32_t* size, uint32_t* align);
ZelStatus StructLayout(const TvBusStruct* def, const TvMarshalCallouts* callouts, int depth, uint32_t* size,
                       uint32_t* align);
ZelStatus ReadHeader(const TvMarshalCallouts* callouts, TvStreamReader* r, const TvBusStruct** def);

}  // namespace tvmarshal_internal

// The unmarshaller: a counting pass over the stream sizes the one result
// block, the second pass fills it.
#include "events/tvmarshal_internal.h"

#include <cstring>

using namespace tvmarshal_internal;

namespace {

// ---- result builders ----

struct TvCursor {
  // Both stay null in the counting pass and after a failed Allocate; the real writer refuses any
  // write of nonzero width at a null position.
  uint8_t* position = nullptr;
  uint8_t* end = nullptr;
};

// One walk of the stream, ReadMembers with ReadValue, runs against this interface twice, first
// counting and then filling. Both runs must make the same Allocate calls in the same order, or the
// pieces would not fit the counted size.
class TvStructWriter {
 public:
  virtual ~TvStructWriter() = default;
  virtual ZelStatus Allocate(uint64_t size, uint32_t alignment, TvCursor* cursor, uint8_t** address) = 0;
  virtual void Align(TvCursor* cursor, uint32_t alignment) = 0;
  virtual void PutPointer(TvCursor* cursor, const void* pointer) = 0;
  virtual void PutBoolean(TvCursor* cursor, uint32_t value) = 0;
  virtual void PutOctet(TvCursor* cursor, uint8_t value) = 0;
  virtual void PutShort(TvCursor* cursor, uint16_t value) = 0;
  virtual void PutLong(TvCursor* cursor, uint32_t value) = 0;
  virtual void PutLongLong(TvCursor* cursor, uint32_t high, uint32_t low) = 0;
  virtual void PutBytes(TvCursor* cursor, const void* bytes, uint32_t count) = 0;
};

class TvDummyStructWriter final : public TvStructWriter {
 public:
  ZelStatus Allocate(uint64_t size, uint32_t alignment, TvCursor* cursor, uint8_t** address) override {
    // The gap before a piece is counted too: with total at 29, a 16-byte piece aligned to 8 starts
    // at 32 and leaves total at 48.
    total = RoundUp(total, alignment) + size;
    *cursor = TvCursor{};
    *address = nullptr;
    // Bounded by the stream in practice; the cap keeps the sum honest.
    return total > kMaxBlock ? errTvMalformed : kZelOk;
  }
  void Align(TvCursor*, uint32_t) override {}
  void PutPointer(TvCursor*, const void*) override {}
  void PutBoolean(TvCursor*, uint32_t) override {}
  void PutOctet(TvCursor*, uint8_t) override {}
  void PutShort(TvCursor*, uint16_t) override {}
  void PutLong(TvCursor*, uint32_t) override {}
  void PutLongLong(TvCursor*, uint32_t, uint32_t) override {}
  void PutBytes(TvCursor*, const void*, uint32_t) override {}
  uint64_t total = 0;
};

class TvRealStructWriter final : public TvStructWriter {
 public:
  TvRealStructWriter(uint8_t* block, uint64_t capacity) : block_(block), capacity_(capacity) {}
  ZelStatus Allocate(uint64_t size, uint32_t alignment, TvCursor* cursor, uint8_t** address) override {
    used_ = RoundUp(used_, alignment);
    if (used_ + size > capacity_) {
      overflow_ = true;
      *cursor = TvCursor{};
      *address = nullptr;
      return errTvMalformed;
    }
    cursor->position = block_ + used_;
    cursor->end = block_ + used_ + size;
    *address = block_ + used_;
    used_ += size;
    return kZelOk;
  }
  void Align(TvCursor* cursor, uint32_t alignment) override {
    if (!cursor->position || alignment <= 1) return;
    // Aligns the offset within the block, not the address, so the allocator must return a block
    // aligned for the strictest member.
    cursor->position = block_ + RoundUp(uint64_t(cursor->position - block_), alignment);
  }
  void PutPointer(TvCursor* c, const void* pointer) override { Put(c, &pointer, sizeof pointer); }
  void PutBoolean(TvCursor* c, uint32_t value) override { Put(c, &value, 4); }
  void PutOctet(TvCursor* c, uint8_t value) override { Put(c, &value, 1); }
  void PutShort(TvCursor* c, uint16_t value) override { Put(c, &value, 2); }
  void PutLong(TvCursor* c, uint32_t value) override { Put(c, &value, 4); }
  void PutLongLong(TvCursor* c, uint32_t high, uint32_t low) override {
    uint64_t value = (uint64_t(high) << 32) | low;
    Put(c, &value, 8);
  }
  void PutBytes(TvCursor* c, const void* bytes, uint32_t count) override { Put(c, bytes, count); }
  // True means that something did not fit, so true is the failure.
  bool Check() {
    checked_ = true;
    return overflow_;
  }

 private:
  // A write that does not fit is dropped and remembered, so callers need no test after a Put;
  // UnmarshalImpl asks Check once at the end. Width 0 is no error, even at a null position.
  void Put(TvCursor* c, const void* value, uint64_t width) {
    if (!c->position || width > uint64_t(c->end - c->position)) {
      if (width) overflow_ = true;
      return;
    }
    if (width) memcpy(c->position, value, width);
    c->position += width;
  }
  uint8_t* block_;
  uint64_t capacity_;
  uint64_t used_ = 0;
  bool overflow_ = false;
  bool checked_ = false;
};

// ---- unmarshalling: stream to one block ----

ZelStatus ReadValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvStructWriter* sw, TvCursor* c,
                    int depth);

// Reads the members in definition order, for stream and structure alike. Depth grows by one here
// and by one in ReadValue, so a structure nested directly in another uses up two of kMaxDepth; the
// limit ends the recursion for types that contain themselves.
ZelStatus ReadMembers(const TvMarshalCallouts* callouts, const TvBusStruct* def, TvStreamReader* r,
                      TvStructWriter* sw, TvCursor* c, int depth) {
  if (depth > kMaxDepth) return errTvMalformed;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  for (uint32_t i = 0; i < def->vMember.count; ++i) {
    Desc md;
    if (!MemberDesc(def->vMember.elements[i], &md)) return errTvMalformed;
    uint32_t s, a;
    if (ZelStatus st = TypeSize(md, callouts, 0, &s, &a)) return st;
    // The stream has no padding but the structure does: for an octet followed by a 4-aligned long,
    // the cursor moves from 1 to 4 while the reader goes on at byte 1.
    sw->Align(c, a);
    if (ZelStatus st = ReadValue(callouts, md, r, sw, c, depth + 1)) return st;
  }
  return kZelOk;
}

// A stream text into a field. The copy always ends in a zero byte, also
// when the stream's text lacks one (or is empty), so nobody reading the
// result runs past its block.
ZelStatus ReadText(TvStreamReader* r, TvStructWriter* sw, TvCursor* c) {
  uint32_t length = r->Read32();
  if (r->overrun) return errTvMalformed;
  const uint8_t* text = r->Skip(length);
  if (!text) return errTvMalformed;
  bool terminated = length > 0 && text[length - 1] == 0;
  TvCursor tc;
  uint8_t* address;
  // Two bytes without a final zero reserve three; three bytes ending in zero also reserve three.
  // The sum is 64-bit, so the largest length cannot wrap to 0.
  if (ZelStatus st = sw->Allocate(uint64_t(length) + (terminated ? 0 : 1), 1, &tc, &address)) return st;
  sw->Align(c, kPointerAlign);
  sw->PutPointer(c, address);
  sw->PutBytes(&tc, text, length);
  if (!terminated) sw->PutOctet(&tc, 0);
  return kZelOk;
}

// Moves one value of type d from the stream to the cursor. Scalars do not test for the end of the
// stream: the reader's overrun flag is tested later, after each sequence element and at the end of
// each pass.
ZelStatus ReadValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvStructWriter* sw, TvCursor* c,
                    int depth) {
  if (depth > kMaxDepth) return errTvMalformed;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort:
      sw->PutShort(c, r->Read16());
      break;
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong: {
      uint64_t v = r->Read64();
      sw->PutLongLong(c, uint32_t(v >> 32), uint32_t(v));
      break;
    }
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum:
      sw->PutLong(c, r->Read32());
      break;
    case kTvTypeOctet:
      sw->PutOctet(c, r->Read8());
      break;
    case kTvTypeBoolean:
      sw->PutBoolean(c, r->Read8() ? 1 : 0);
      break;
    case kTvTypeString:
      return ReadText(r, sw, c);
    case kTvTypeSequence: {
      uint32_t count = r->Read32();
      // Checked before the count sizes anything: with 10 bytes left a count of 11 is refused, so
      // the reservation below cannot exceed one stride per byte left.
      if (r->overrun || count > r->Remaining()) return errTvMalformed;
      Desc elem = d.Rest();
      uint32_t s, a;
      if (ZelStatus st = TypeSize(elem, callouts, 0, &s, &a)) return st;
      // Size 12 with alignment 8 gives a stride of 16, so three elements take 48 bytes.
      uint64_t stride = RoundUp(s, a);
      TvCursor ec;
      uint8_t* address;
      if (ZelStatus st = sw->Allocate(uint64_t(count) * stride, a, &ec, &address)) return st;
      sw->Align(c, kSequenceAlign);
      // An empty sequence gets a non-null pointer too, perhaps to the very end of the block, so
      // users must go by the count and not by the pointer.
      sw->PutLong(c, count);
      sw->Align(c, kPointerAlign);
      sw->PutPointer(c, address);
      if (elem.Code() == kTvTypeOctet) {
        const uint8_t* data = r->Skip(count);
        if (!data) return errTvMalformed;
        sw->PutBytes(&ec, data, count);
        break;
      }
      // Elements that take no room take no stream bytes either: one is read
      // for its errors, so a huge count of them costs nothing.
      uint32_t visit = s == 0 && count > 0 ? 1 : count;
      for (uint32_t i = 0; i < visit; ++i) {
        if (ZelStatus st = ReadValue(callouts, elem, r, sw, &ec, depth + 1)) return st;
        if (r->overrun) return errTvMalformed;
        sw->Align(&ec, a);
      }
      break;
    }
    case kTvTypeOptional: {
      uint8_t present = r->Read8();
      if (r->overrun) return errTvMalformed;
      sw->Align(c, kPointerAlign);
      if (!present) {
        sw->PutPointer(c, nullptr);
        break;
      }
      Desc elem = d.Rest();
      if (!WellFormed(elem)) return errTvMalformed;
      // An optional text is a single pointer to the text itself: null when absent, to a lone zero
      // byte when present but empty.
      if (elem.Code() == kTvTypeString) return ReadText(r, sw, c);
      uint32_t s, a;
      if (ZelStatus st = TypeSize(elem, callouts, 0, &s, &a)) return st;
      TvCursor vc;
      uint8_t* address;
      if (ZelStatus st = sw->Allocate(s, a, &vc, &address)) return st;
      sw->PutPointer(c, address);
      return ReadValue(callouts, elem, r, sw, &vc, depth + 1);
    }
    case kTvTypeStruct: {
      // A nested structure lies inside its parent at the cursor, so nothing is allocated for it.
      const TvBusStruct* def = FindStruct(callouts, d.w[1]);
      if (!def) return errTvNoDefinition;
      return ReadMembers(callouts, def, r, sw, c, depth + 1);
    }
    default:
      break;
  }
  return kZelOk;
}

// Pointers in the result lead into the one block, so the caller releases everything with a single
// free of *structure. The output is cleared first and set only on success.
ZelStatus UnmarshalImpl(const TvMarshalCallouts* callouts, bool header, uint32_t typeId, const void* bytes,
                        uint32_t length, void** structure) {
  if (structure) *structure = nullptr;
  if (!structure || (!bytes && length)) return errTvMalformed;

  // Pass 1: count.
  TvStreamReader counting(bytes, length);
  const TvBusStruct* def = nullptr;
  if (header) {
    if (ZelStatus st = ReadHeader(callouts, &counting, &def)) return st;
  } else {
    def = FindStruct(callouts, typeId);
    if (!def) return errTvNoDefinition;
  }
  uint32_t size, align;
  if (ZelStatus st = StructLayout(def, callouts, 0, &size, &align)) return st;
  TvDummyStructWriter counter;
  TvCursor cursor;
  uint8_t* address;
  // The top structure is reserved first in both passes, so it sits at offset 0 and the block's
  // address is also the structure's.
  if (ZelStatus st = counter.Allocate(size, align, &cursor, &address)) return st;
  if (ZelStatus st = ReadMembers(callouts, def, &counting, &counter, &cursor, 0)) return st;
  if (counting.overrun) return errTvMalformed;
  // A type that takes no room succeeds with a null structure, so success alone does not promise a
  // pointer.
  if (counter.total == 0) return kZelOk;

  if (!callouts || !callouts->alloc) return errTvNoMemory;
  auto* block = static_cast<uint8_t*>(callouts->alloc(counter.total, callouts->userData));
  if (!block) return errTvNoMemory;
  // Padding between members and pieces is not written later, so it is cleared here.
  memset(block, 0, counter.total);

  // Pass 2: fill.
  TvStreamReader reader(bytes, length);
  if (header) reader.Skip(kTvStreamHeaderSize);
  TvRealStructWriter writer(block, counter.total);
  ZelStatus st = writer.Allocate(size, align, &cursor, &address);
  if (!st) st = ReadMembers(callouts, def, &reader, &writer, &cursor, 0);
  if (!st && (reader.overrun || writer.Check())) st = errTvMalformed;
  if (st) {
    if (callouts->free) callouts->free(block, callouts->userData);
    return st;
  }
  *structure = block;
  return kZelOk;
}

}  // namespace

namespace tvmarshal_internal {

// Reads and checks the stream header; the definition of its type on success.
ZelStatus ReadHeader(const TvMarshalCallouts* callouts, TvStreamReader* r, const TvBusStruct** def) {
  uint32_t magic = r->Read32();
  if (r->overrun || magic != kTvStreamMagic) return errTvMalformed;
  uint32_t typeId = r->Read32();
  if (r->overrun) return errTvMalformed;
  *def = FindStruct(callouts, typeId);
  if (!*def) return errTvNoDefinition;
  // The checksum ties the stream to one definition; a stream written under a different one for the
  // same type id is refused before its members are read with the wrong layout.
  uint32_t checksum = r->Read32();
  if (r->overrun || checksum != (*def)->checksum) return errTvMalformed;
  return kZelOk;
}

}  // namespace tvmarshal_internal

ZelStatus TvUnmarshal(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length, void** structure) {
  return UnmarshalImpl(callouts, true, 0, bytes, length, structure);
}

// There is no header and so no checksum: the bytes must have been written with the same definition
// that typeId finds now.
ZelStatus TvUnmarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* bytes, uint32_t length,
                         void** structure) {
  return UnmarshalImpl(callouts, false, typeId, bytes, length, structure);
}

// Only peeks: the type need not be known and the checksum is not compared. Null bytes, fewer bytes
// than a whole header and a wrong magic give 0.
uint32_t TvStreamTypeId(const void* bytes, uint32_t length) {
  if (!bytes || length < kTvStreamHeaderSize) return 0;
  TvStreamReader r(bytes, length);
  if (r.Read32() != kTvStreamMagic) return 0;
  return r.Read32();
}

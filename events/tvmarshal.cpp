// The two-pass marshaller and unmarshaller: a counting pass sizes the one
// allocation, the second pass fills it, so a message goes to the socket in
// one piece and a received one is freed with one call.
#include "events/tvmarshal_internal.h"

#include <cstring>

using namespace tvmarshal_internal;

namespace {

// ---- stream writers ----

class TvSerialWriter {
 public:
  // Each write method maps to one stream item. Both passes drive the same WriteMembers and
  // WriteValue code through this interface, so counted and written bytes follow one layout.
  virtual ~TvSerialWriter() = default;
  virtual void PutOctet(uint8_t value) = 0;
  virtual void PutShort(uint16_t value) = 0;
  virtual void PutLong(uint32_t value) = 0;
  virtual void PutLongLong(uint64_t value) = 0;
  virtual void PutBytes(const void* bytes, uint32_t count) = 0;
};

// The widths added here must match what TvRealSerialWriter writes for the same call, because this
// total becomes the size and capacity of its buffer.
class TvDummySerialWriter final : public TvSerialWriter {
 public:
  void PutOctet(uint8_t) override { count += 1; }
  void PutShort(uint16_t) override { count += 2; }
  void PutLong(uint32_t) override { count += 4; }
  void PutLongLong(uint64_t) override { count += 8; }
  void PutBytes(const void*, uint32_t n) override { count += n; }
  // Kept in 64 bits so that several large texts or sequences add up without wrapping before
  // MarshalImpl compares the total with kMaxBlock.
  uint64_t count = 0;
};

// Writes most significant byte first into a buffer it does not own; 0x12340002 becomes 12 34 00
// 02.
class TvRealSerialWriter final : public TvSerialWriter {
 public:
  TvRealSerialWriter(uint8_t* buffer, uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void PutOctet(uint8_t v) override {
    if (uint8_t* p = Advance(1)) p[0] = v;
  }
  void PutShort(uint16_t v) override {
    if (uint8_t* p = Advance(2)) {
      p[0] = uint8_t(v >> 8);
      p[1] = uint8_t(v);
    }
  }
  void PutLong(uint32_t v) override {
    if (uint8_t* p = Advance(4)) {
      for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
    }
  }
  void PutLongLong(uint64_t v) override {
    if (uint8_t* p = Advance(8)) {
      for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
    }
  }
  void PutBytes(const void* bytes, uint32_t n) override {
    if (uint8_t* p = Advance(n)) {
      // An empty sequence may carry a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (n) memcpy(p, bytes, n);
    }
  }
  // Marks the writer checked; true when anything overflowed.
  bool Check() {
    checked_ = true;
    return overflow_;
  }

 private:
  // The position moves on even when the write does not fit, so every later non-empty write is
  // refused too. With capacity 4 and 3 bytes written, PutShort moves to 5 and writes nothing, and
  // a following PutOctet fails at 6.
  uint8_t* Advance(uint64_t width) {
    uint64_t start = position_;
    position_ += width;
    if (position_ > capacity_) {
      overflow_ = true;
      return nullptr;
    }
    return buffer_ + start;
  }
  uint8_t* buffer_;
  uint64_t capacity_;
  uint64_t position_ = 0;
  bool overflow_ = false;
  bool checked_ = false;
};

// ---- marshalling: memory to stream ----

ZelStatus WriteValue(const TvMarshalCallouts* callouts, Desc d, const uint8_t* p, TvSerialWriter* w, int depth);

ZelStatus WriteMembers(const TvMarshalCallouts* callouts, const TvBusStruct* def, const uint8_t* base,
                       TvSerialWriter* w, int depth) {
  if (depth > kMaxDepth) return errTvMalformed;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  uint64_t offset = 0;
  for (uint32_t i = 0; i < def->vMember.count; ++i) {
    Desc md;
    if (!MemberDesc(def->vMember.elements[i], &md)) return errTvMalformed;
    uint32_t s, a;
    if (ZelStatus st = TypeSize(md, callouts, 0, &s, &a)) return st;
    // On a 64-bit build TvBusDebugConnectionStatus has idConnection at 0; the offset 4 is then
    // rounded to 8 for the text pointer, and fOpen follows at 16. This padding never reaches the
    // stream.
    offset = RoundUp(offset, a);
    // A null structure is accepted only as long as no member takes up memory.
    if (s && !base) return errTvMalformed;
    if (ZelStatus st = WriteValue(callouts, md, base + offset, w, depth + 1)) return st;
    offset += s;
  }
  return kZelOk;
}

// The length on the stream includes the terminating zero: "ab" becomes 00 00 00 03 61 62 00, and
// an empty text has length 1.
ZelStatus WriteText(const char* text, TvSerialWriter* w) {
  // A STRING member must hold a text; an absent one is only expressible as
  // an optional string.
  if (!text) return errTvMalformed;
  size_t length = strlen(text) + 1;
  if (length > kMaxBlock) return errTvMalformed;
  w->PutLong(uint32_t(length));
  w->PutBytes(text, uint32_t(length));
  return kZelOk;
}

// Writes one value whose memory starts at p. Nested values recurse with a growing depth, so
// definitions that refer to themselves end in errTvMalformed instead of exhausting the stack.
ZelStatus WriteValue(const TvMarshalCallouts* callouts, Desc d, const uint8_t* p, TvSerialWriter* w, int depth) {
  if (depth > kMaxDepth) return errTvMalformed;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort: {
      uint16_t v;
      memcpy(&v, p, 2);
      w->PutShort(v);
      break;
    }
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong: {
      uint64_t v;
      memcpy(&v, p, 8);
      w->PutLongLong(v);
      break;
    }
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum: {
      uint32_t v;
      memcpy(&v, p, 4);
      w->PutLong(v);
      break;
    }
    case kTvTypeOctet:
      w->PutOctet(*p);
      break;
    case kTvTypeBoolean: {
      uint32_t v;
      memcpy(&v, p, 4);
      // Four bytes in memory shrink to one on the stream, and any nonzero value is sent as 1.
      w->PutOctet(v ? 1 : 0);
      break;
    }
    case kTvTypeString: {
      const char* text;
      memcpy(&text, p, sizeof text);
      return WriteText(text, w);
    }
    case kTvTypeSequence: {
      // The elements are viewed as bytes so that the stride below can be applied as a byte offset,
      // whatever the element type.
      TvBusSequence<const uint8_t> seq;
      memcpy(&seq, p, sizeof seq);
      Desc elem = d.Rest();
      uint32_t s, a;
      if (ZelStatus st = TypeSize(elem, callouts, 0, &s, &a)) return st;
      if (seq.count && !seq.elements && s) return errTvMalformed;
      w->PutLong(seq.count);
      // Octets have no padding between them, so one block copy gives the same stream as the loop
      // below.
      if (elem.Code() == kTvTypeOctet) {
        w->PutBytes(seq.elements, seq.count);
        break;
      }
      // An element size of 20 with alignment 8 gives a stride of 24.
      uint64_t stride = RoundUp(s, a);
      for (uint32_t i = 0; i < seq.count; ++i) {
        if (ZelStatus st = WriteValue(callouts, elem, seq.elements + i * stride, w, depth + 1)) return st;
      }
      break;
    }
    case kTvTypeOptional: {
      const uint8_t* value;
      memcpy(&value, p, sizeof value);
      // The presence octet is all that an absent value leaves on the stream.
      w->PutOctet(value ? 1 : 0);
      if (!value) break;
      Desc elem = d.Rest();
      // The descriptor may end right after the optional code, so the rest is checked before its
      // code is read.
      if (!WellFormed(elem)) return errTvMalformed;
      // An optional string is the text pointer itself.
      if (elem.Code() == kTvTypeString) return WriteText(reinterpret_cast<const char*>(value), w);
      return WriteValue(callouts, elem, value, w, depth + 1);
    }
    case kTvTypeStruct: {
      const TvBusStruct* def = FindStruct(callouts, d.w[1]);
      if (!def) return errTvNoDefinition;
      return WriteMembers(callouts, def, p, w, depth + 1);
    }
    default:
      break;
  }
  return kZelOk;
}

ZelStatus MarshalImpl(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure, uint8_t** bytes,
                      uint32_t* length, bool header) {
  // Cleared before any check, so every failure leaves the caller with null and 0.
  if (bytes) *bytes = nullptr;
  if (length) *length = 0;
  if (!bytes || !length) return errTvMalformed;
  const TvBusStruct* def = FindStruct(callouts, typeId);
  if (!def) return errTvNoDefinition;
  const uint8_t* base = static_cast<const uint8_t*>(structure);

  TvDummySerialWriter counter;
  if (header) {
    counter.PutLong(kTvStreamMagic);
    counter.PutLong(typeId);
    counter.PutLong(def->checksum);
  }
  // Structure and definition errors surface in this pass, before any memory is requested.
  if (ZelStatus st = WriteMembers(callouts, def, base, &counter, 0)) return st;
  if (counter.count > kMaxBlock) return errTvMalformed;

  if (!callouts || !callouts->alloc) return errTvNoMemory;
  // Never ask for 0 bytes: a null answer would read as no memory.
  uint64_t count = counter.count;
  auto* buffer = static_cast<uint8_t*>(callouts->alloc(count ? count : 1, callouts->userData));
  if (!buffer) return errTvNoMemory;
  memset(buffer, 0, count ? count : 1);

  // The capacity is the counted size, not the one-byte minimum, so an empty raw stream returns a
  // block with length 0.
  TvRealSerialWriter writer(buffer, count);
  if (header) {
    writer.PutLong(kTvStreamMagic);
    writer.PutLong(typeId);
    writer.PutLong(def->checksum);
  }
  ZelStatus st = WriteMembers(callouts, def, base, &writer, 0);
  // Catches a second pass that needs more room than was counted, for instance because a text grew
  // in between.
  if (!st && writer.Check()) st = errTvMalformed;
  if (st) {
    if (callouts->free) callouts->free(buffer, callouts->userData);
    return st;
  }
  *bytes = buffer;
  *length = uint32_t(count);
  return kZelOk;
}

}  // namespace

ZelStatus TvMarshal(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure, uint8_t** bytes,
                    uint32_t* length) {
  return MarshalImpl(callouts, typeId, structure, bytes, length, true);
}

// For a structure with a single LONG member this gives 4 bytes, where TvMarshal gives 16.
ZelStatus TvMarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure, uint8_t** bytes,
                       uint32_t* length) {
  return MarshalImpl(callouts, typeId, structure, bytes, length, false);
}

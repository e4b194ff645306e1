// The two-pass marshaller and unmarshaller: a counting pass sizes the one
// allocation, the second pass fills it, so a message goes to the socket in
// one piece and a received one is freed with one call.
#include "events/tvmarshal.h"

#include <cstring>

namespace {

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

uint64_t RoundUp(uint64_t value, uint32_t alignment) {
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// A descriptor: its words and how many there are.
struct Desc {
  const uint32_t* w;
  uint32_t n;
  uint32_t Code() const { return w[0]; }
  Desc Rest() const { return {w + 1, n - 1}; }
};

// ---- stream writers ----

class TvSerialWriter {
 public:
  virtual ~TvSerialWriter() = default;
  virtual void PutOctet(uint8_t value) = 0;
  virtual void PutShort(uint16_t value) = 0;
  virtual void PutLong(uint32_t value) = 0;
  virtual void PutLongLong(uint64_t value) = 0;
  virtual void PutBytes(const void* bytes, uint32_t count) = 0;
};

class TvDummySerialWriter final : public TvSerialWriter {
 public:
  void PutOctet(uint8_t) override { count += 1; }
  void PutShort(uint16_t) override { count += 2; }
  void PutLong(uint32_t) override { count += 4; }
  void PutLongLong(uint64_t) override { count += 8; }
  void PutBytes(const void*, uint32_t n) override { count += n; }
  uint64_t count = 0;
};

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
      if (n) memcpy(p, bytes, n);
    }
  }
  // Marks the writer checked; true when anything overflowed.
  bool Check() {
    checked_ = true;
    return overflow_;
  }

 private:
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

// ---- result builders ----

struct TvCursor {
  uint8_t* position = nullptr;
  uint8_t* end = nullptr;
};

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
  bool Check() {
    checked_ = true;
    return overflow_;
  }

 private:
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

// ---- stream reader ----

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

// ---- definitions and layout ----

uint32_t kDescString[] = {kTvTypeString};
uint32_t kDescUnsignedLong[] = {kTvTypeUnsignedLong};
uint32_t kDescTypeCodes[] = {kTvTypeSequence, kTvTypeEnum, 0x10005};
uint32_t kDescMembers[] = {kTvTypeSequence, kTvTypeStruct, kTvBusStructMemberId};

TvBusStructMember kStructMemberMembers[] = {
    {"name", {1, kDescString}},
    {"vType", {3, kDescTypeCodes}},
};
TvBusStructMember kStructMembers[] = {
    {"id", {1, kDescUnsignedLong}},
    {"name", {1, kDescString}},
    {"checksum", {1, kDescUnsignedLong}},
    {"vMember", {3, kDescMembers}},
};
const TvBusStruct kBuiltinStructMember = {kTvBusStructMemberId, "TvBusStructMember",
                                          kTvBusStructMemberChecksum, {2, kStructMemberMembers}};
const TvBusStruct kBuiltinStruct = {kTvBusStructId, "TvBusStruct", kTvBusStructChecksum,
                                    {4, kStructMembers}};

const TvBusStruct* FindStruct(const TvMarshalCallouts* callouts, uint32_t typeId) {
  if (const TvBusStruct* builtin = TvBuiltinStructDefinition(typeId)) return builtin;
  if (!callouts || !callouts->lookup) return nullptr;
  uint32_t kind = kTvKindStruct;
  void* data = callouts->lookup(callouts->userData, typeId, &kind);
  if (!data || kind != kTvKindStruct) return nullptr;
  return static_cast<const TvBusStruct*>(data);
}

// A member's descriptor; an empty or dangling one is malformed.
bool MemberDesc(const TvBusStructMember& member, Desc* d) {
  if (member.vType.count == 0 || !member.vType.elements) return false;
  *d = Desc{member.vType.elements, member.vType.count};
  return true;
}

// The element descriptor of a sequence or optional, or the id word of a
// structure or enumeration, must be there.
bool WellFormed(Desc d) {
  switch (d.Code()) {
    case kTvTypeSequence:
    case kTvTypeOptional:
    case kTvTypeStruct:
    case kTvTypeEnum:
      return d.n >= 2;
    default:
      return true;
  }
}

ZelStatus TypeSize(Desc d, const TvMarshalCallouts* callouts, int depth, uint32_t* size, uint32_t* align);

// Size (end of the last member) and alignment (largest member's) of a
// structure.
ZelStatus StructLayout(const TvBusStruct* def, const TvMarshalCallouts* callouts, int depth, uint32_t* size,
                       uint32_t* align) {
  if (depth > kMaxDepth) return errTvMalformed;
  uint64_t offset = 0;
  uint32_t maxAlign = 1;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  for (uint32_t i = 0; i < def->vMember.count; ++i) {
    Desc md;
    if (!MemberDesc(def->vMember.elements[i], &md)) return errTvMalformed;
    uint32_t s, a;
    if (ZelStatus st = TypeSize(md, callouts, depth + 1, &s, &a)) return st;
    offset = RoundUp(offset, a) + s;
    if (a > maxAlign) maxAlign = a;
  }
  if (offset > kMaxBlock) return errTvMalformed;
  *size = uint32_t(offset);
  *align = maxAlign;
  return kZelOk;
}

ZelStatus TypeSize(Desc d, const TvMarshalCallouts* callouts, int depth, uint32_t* size, uint32_t* align) {
  *size = 0;
  *align = 1;
  if (d.n == 0 || !d.w || !WellFormed(d) || depth > kMaxDepth) return errTvMalformed;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort:
      *size = *align = 2;
      break;
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum:
    case kTvTypeBoolean:
      *size = *align = 4;
      break;
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong:
      *size = *align = 8;
      break;
    case kTvTypeString:
    case kTvTypeOptional:
      *size = kPointerSize;
      *align = kPointerAlign;
      break;
    case kTvTypeSequence:
      *size = kSequenceSize;
      *align = kSequenceAlign;
      break;
    case kTvTypeOctet:
      *size = *align = 1;
      break;
    case kTvTypeStruct: {
      const TvBusStruct* def = FindStruct(callouts, d.w[1]);
      if (!def) return kZelOk;  // missing: size 0, alignment 1
      return StructLayout(def, callouts, depth + 1, size, align);
    }
    default:
      break;  // unknown codes take no room
  }
  return kZelOk;
}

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
    offset = RoundUp(offset, a);
    if (s && !base) return errTvMalformed;
    if (ZelStatus st = WriteValue(callouts, md, base + offset, w, depth + 1)) return st;
    offset += s;
  }
  return kZelOk;
}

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
      w->PutOctet(v ? 1 : 0);
      break;
    }
    case kTvTypeString: {
      const char* text;
      memcpy(&text, p, sizeof text);
      return WriteText(text, w);
    }
    case kTvTypeSequence: {
      TvBusSequence<const uint8_t> seq;
      memcpy(&seq, p, sizeof seq);
      Desc elem = d.Rest();
      uint32_t s, a;
      if (ZelStatus st = TypeSize(elem, callouts, 0, &s, &a)) return st;
      if (seq.count && !seq.elements && s) return errTvMalformed;
      w->PutLong(seq.count);
      if (elem.Code() == kTvTypeOctet) {
        w->PutBytes(seq.elements, seq.count);
        break;
      }
      uint64_t stride = RoundUp(s, a);
      for (uint32_t i = 0; i < seq.count; ++i) {
        if (ZelStatus st = WriteValue(callouts, elem, seq.elements + i * stride, w, depth + 1)) return st;
      }
      break;
    }
    case kTvTypeOptional: {
      const uint8_t* value;
      memcpy(&value, p, sizeof value);
      w->PutOctet(value ? 1 : 0);
      if (!value) break;
      Desc elem = d.Rest();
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
  if (ZelStatus st = WriteMembers(callouts, def, base, &counter, 0)) return st;
  if (counter.count > kMaxBlock) return errTvMalformed;

  if (!callouts || !callouts->alloc) return errTvNoMemory;
  // Never ask for 0 bytes: a null answer would read as no memory.
  uint64_t count = counter.count;
  auto* buffer = static_cast<uint8_t*>(callouts->alloc(count ? count : 1, callouts->userData));
  if (!buffer) return errTvNoMemory;
  memset(buffer, 0, count ? count : 1);

  TvRealSerialWriter writer(buffer, count);
  if (header) {
    writer.PutLong(kTvStreamMagic);
    writer.PutLong(typeId);
    writer.PutLong(def->checksum);
  }
  ZelStatus st = WriteMembers(callouts, def, base, &writer, 0);
  if (!st && writer.Check()) st = errTvMalformed;
  if (st) {
    if (callouts->free) callouts->free(buffer, callouts->userData);
    return st;
  }
  *bytes = buffer;
  *length = uint32_t(count);
  return kZelOk;
}

// ---- unmarshalling: stream to one block ----

ZelStatus ReadValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvStructWriter* sw, TvCursor* c,
                    int depth);

ZelStatus ReadMembers(const TvMarshalCallouts* callouts, const TvBusStruct* def, TvStreamReader* r,
                      TvStructWriter* sw, TvCursor* c, int depth) {
  if (depth > kMaxDepth) return errTvMalformed;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  for (uint32_t i = 0; i < def->vMember.count; ++i) {
    Desc md;
    if (!MemberDesc(def->vMember.elements[i], &md)) return errTvMalformed;
    uint32_t s, a;
    if (ZelStatus st = TypeSize(md, callouts, 0, &s, &a)) return st;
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
  if (ZelStatus st = sw->Allocate(uint64_t(length) + (terminated ? 0 : 1), 1, &tc, &address)) return st;
  sw->Align(c, kPointerAlign);
  sw->PutPointer(c, address);
  sw->PutBytes(&tc, text, length);
  if (!terminated) sw->PutOctet(&tc, 0);
  return kZelOk;
}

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
      if (r->overrun || count > r->Remaining()) return errTvMalformed;
      Desc elem = d.Rest();
      uint32_t s, a;
      if (ZelStatus st = TypeSize(elem, callouts, 0, &s, &a)) return st;
      uint64_t stride = RoundUp(s, a);
      TvCursor ec;
      uint8_t* address;
      if (ZelStatus st = sw->Allocate(uint64_t(count) * stride, a, &ec, &address)) return st;
      sw->Align(c, kSequenceAlign);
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
      const TvBusStruct* def = FindStruct(callouts, d.w[1]);
      if (!def) return errTvNoDefinition;
      return ReadMembers(callouts, def, r, sw, c, depth + 1);
    }
    default:
      break;
  }
  return kZelOk;
}

// Reads and checks the stream header; the definition of its type on success.
ZelStatus ReadHeader(const TvMarshalCallouts* callouts, TvStreamReader* r, const TvBusStruct** def) {
  uint32_t magic = r->Read32();
  if (r->overrun || magic != kTvStreamMagic) return errTvMalformed;
  uint32_t typeId = r->Read32();
  if (r->overrun) return errTvMalformed;
  *def = FindStruct(callouts, typeId);
  if (!*def) return errTvNoDefinition;
  uint32_t checksum = r->Read32();
  if (r->overrun || checksum != (*def)->checksum) return errTvMalformed;
  return kZelOk;
}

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
  if (ZelStatus st = counter.Allocate(size, align, &cursor, &address)) return st;
  if (ZelStatus st = ReadMembers(callouts, def, &counting, &counter, &cursor, 0)) return st;
  if (counting.overrun) return errTvMalformed;
  if (counter.total == 0) return kZelOk;

  if (!callouts || !callouts->alloc) return errTvNoMemory;
  auto* block = static_cast<uint8_t*>(callouts->alloc(counter.total, callouts->userData));
  if (!block) return errTvNoMemory;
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

// ---- printing ----

struct TvPrintContext {
  FILE* out;
  int level = 0;
  void Indent() const {
    for (int i = 0; i < level; ++i) fputs("    ", out);
  }
};

const char* NameOr(const char* name) { return name ? name : ""; }

ZelStatus PrintValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvPrintContext* ctx, int depth);

ZelStatus PrintStruct(const TvMarshalCallouts* callouts, const TvBusStruct* def, TvStreamReader* r,
                      TvPrintContext* ctx, int depth) {
  if (!def) return errTvNoDefinition;
  if (depth > kMaxDepth) return errTvMalformed;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  fprintf(ctx->out, "%s {\n", NameOr(def->name));
  ctx->level++;
  ZelStatus st = kZelOk;
  for (uint32_t i = 0; i < def->vMember.count && !st; ++i) {
    const TvBusStructMember& member = def->vMember.elements[i];
    ctx->Indent();
    fprintf(ctx->out, "%s: ", NameOr(member.name));
    Desc md;
    st = MemberDesc(member, &md) ? PrintValue(callouts, md, r, ctx, depth + 1) : errTvMalformed;
    fputs("\n", ctx->out);
  }
  ctx->level--;
  ctx->Indent();
  fprintf(ctx->out, "} %s", NameOr(def->name));
  return st;
}

// A stream text, printed no further than the stream holds it and its first
// zero byte.
ZelStatus PrintText(TvStreamReader* r, TvPrintContext* ctx) {
  uint32_t length = r->Read32();
  const uint8_t* text = r->overrun ? nullptr : r->Skip(length);
  if (!text) return errTvMalformed;
  fputc('"', ctx->out);
  fwrite(text, 1, strnlen(reinterpret_cast<const char*>(text), length), ctx->out);
  fputs("\" ", ctx->out);
  return kZelOk;
}

ZelStatus PrintValue(const TvMarshalCallouts* callouts, Desc d, TvStreamReader* r, TvPrintContext* ctx, int depth) {
  if (depth > kMaxDepth || !WellFormed(d)) return errTvMalformed;
  FILE* out = ctx->out;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort: {
      unsigned v = r->Read16();
      fprintf(out, "%d (0x%04x) ", v, v);
      break;
    }
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong: {
      uint64_t v = r->Read64();
      fprintf(out, "%lld (0x%016llx)", static_cast<long long>(v), static_cast<unsigned long long>(v));
      break;
    }
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum: {
      // The 32-bit value: -1 prints as -1.
      uint32_t v = r->Read32();
      fprintf(out, "%ld (0x%08lx)", static_cast<long>(static_cast<int32_t>(v)), static_cast<unsigned long>(v));
      break;
    }
    case kTvTypeOctet: {
      unsigned v = r->Read8();
      fprintf(out, "%d (0x%02x) ", v, v);
      break;
    }
    case kTvTypeBoolean:
      fprintf(out, "%s ", r->Read8() ? "true" : "false");
      break;
    case kTvTypeString:
      return PrintText(r, ctx);
    case kTvTypeSequence: {
      uint32_t count = r->Read32();
      fputs("[ ", out);
      if (r->overrun || count > r->Remaining()) return errTvMalformed;
      for (uint32_t i = 0; i < count; ++i) {
        if (ZelStatus st = PrintValue(callouts, d.Rest(), r, ctx, depth + 1)) return st;
        if (r->overrun) return errTvMalformed;
      }
      fputs("] ", out);
      break;
    }
    case kTvTypeOptional:
      if (r->Read8()) return PrintValue(callouts, d.Rest(), r, ctx, depth + 1);
      fputs("<< not present >>", out);
      break;
    case kTvTypeStruct: {
      ctx->level++;
      fputs("\n", out);
      ctx->Indent();
      ZelStatus st = PrintStruct(callouts, FindStruct(callouts, d.w[1]), r, ctx, depth + 1);
      ctx->level--;
      return st;
    }
    default:
      break;
  }
  return kZelOk;
}

}  // namespace

const TvBusStruct* TvBuiltinStructDefinition(uint32_t typeId) {
  if (typeId == kTvBusStructMemberId) return &kBuiltinStructMember;
  if (typeId == kTvBusStructId) return &kBuiltinStruct;
  return nullptr;
}

ZelStatus TvMarshal(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure, uint8_t** bytes,
                    uint32_t* length) {
  return MarshalImpl(callouts, typeId, structure, bytes, length, true);
}

ZelStatus TvMarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure, uint8_t** bytes,
                       uint32_t* length) {
  return MarshalImpl(callouts, typeId, structure, bytes, length, false);
}

ZelStatus TvUnmarshal(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length, void** structure) {
  return UnmarshalImpl(callouts, true, 0, bytes, length, structure);
}

ZelStatus TvUnmarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* bytes, uint32_t length,
                         void** structure) {
  return UnmarshalImpl(callouts, false, typeId, bytes, length, structure);
}

uint32_t TvStreamTypeId(const void* bytes, uint32_t length) {
  if (!bytes || length < kTvStreamHeaderSize) return 0;
  TvStreamReader r(bytes, length);
  if (r.Read32() != kTvStreamMagic) return 0;
  return r.Read32();
}

ZelStatus TvPrintMessage(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length, FILE* out) {
  if (!out || (!bytes && length)) return errTvMalformed;
  TvStreamReader r(bytes, length);
  const TvBusStruct* def = nullptr;
  if (ZelStatus st = ReadHeader(callouts, &r, &def)) return st;
  // A structure that contains itself has no layout; refuse it before
  // printing it to the nesting bound.
  uint32_t size, align;
  if (ZelStatus st = StructLayout(def, callouts, 0, &size, &align)) return st;
  TvPrintContext ctx{out};
  if (ZelStatus st = PrintStruct(callouts, def, &r, &ctx, 0)) return st;
  fputs("\n", out);
  return r.overrun ? errTvMalformed : kZelOk;
}

const char* TvTypeName(uint32_t code) {
  static const char* const kNames[] = {
      nullptr,          "SHORT",  "UNSIGNED_SHORT", "LONG", "UNSIGNED_LONG", "LONG_LONG", "UNSIGNED_LONG_LONG",
      "STRING",         "TYPE_SEQUENCE", "TYPE_OPTIONAL", "STRUCT", "ENUM", "OCTET", "BOOLEAN",
  };
  if (code >= 1 && code <= 13) return kNames[code];
  static char buffer[32];
  snprintf(buffer, sizeof buffer, "Type(0x%x)", code);
  return buffer;
}

ZelStatus TvTypeSize(const uint32_t* descriptor, uint32_t words, const TvMarshalCallouts* callouts, uint32_t* size,
                     uint32_t* alignment) {
  uint32_t s = 0, a = 1;
  ZelStatus st = descriptor && words ? TypeSize(Desc{descriptor, words}, callouts, 0, &s, &a) : errTvMalformed;
  if (size) *size = s;
  if (alignment) *alignment = a;
  return st;
}

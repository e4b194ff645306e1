// Finding, counting, inserting and removing values inside one record, and
// the validation a record passes when it is opened and before it is written.
// A record is searched linearly; changes move its tail with one memmove.
#include "db/core/dbrecord.h"

#include <bitset>
#include <cstring>

#include "db/core/dberrorreport.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "runtime/zelassert.h"
#include "runtime/zelstring.h"

namespace {

// An object value is a DbObjId, two 4-byte words. Strings have no fixed size, so each caller
// handles that kind first.
uint32_t FixedValueSize(uint32_t kind) { return kind == kDbKindObject ? 8 : 4; }

}  // namespace

// ------------------------------------------------------------------ DbAttr

int32_t DbAttr::Count() const {
  // The division drops a partial last value: 12 value bytes of an object record count as 1.
  // Strings are counted by their NULs, so an empty string is a value too.
  uint32_t bytes = ValueBytes();
  if (Kind() != kDbKindString) return static_cast<int32_t>(bytes / FixedValueSize(Kind()));
  int32_t n = 0;
  for (const uint8_t* p = Values(); p < Values() + bytes; p++) n += *p == 0;
  return n;
}

// String values are found by walking from the start and using up i at each NUL. With the bytes a b
// NUL c NUL, i = 1 stops on c and i = 2 stops at the end.
uint8_t* DbAttr::PValue(int32_t i) {
  if (Kind() != kDbKindString) return Values() + FixedValueSize(Kind()) * static_cast<uint32_t>(i);
  uint8_t* p = Values();
  uint8_t* end = Values() + ValueBytes();
  for (; i > 0 && p < end; p++) i -= *p == 0;
  return p;
}

uint32_t DbAttr::ValueSize(const uint8_t* p) const {
  if (Kind() != kDbKindString) return FixedValueSize(Kind());
  const uint8_t* end = Values() + ValueBytes();
  const void* nul = memchr(p, 0, static_cast<size_t>(end - p));
  return nul ? static_cast<uint32_t>(static_cast<const uint8_t*>(nul) - p) + 1 : static_cast<uint32_t>(end - p);
}

// A length of 0 would answer this same record and keep a walk here for ever. Lengths 1 to 3 still
// move on, since AlignedSize rounds them up to 4.
DbAttr* DbAttr::PNext() {
  ZelRtAssert(Length() != 0, "PNext");
  return reinterpret_cast<DbAttr*>(Image() + AlignedSize());
}

// ---------------------------------------------------------- DbObjectHeader

void DbObjectHeader::Init(uint16_t sAlloc, uint16_t type, int32_t idSubobject) {
  SetSObject(kDbObjectHeaderBytes);
  SetSAlloc(sAlloc);
  SetType(type);
  SetBits(0);
  ZelPutBe32(headerM + kDbHdrReserved, 0);
  SetIdSubobject(idSubobject);
}

// Only the number is compared, because a head word stores no type. If two records carry the same
// number, the first is answered.
DbAttr* DbObjectHeader::FindAttribute(DbAttrId id) {
  ZelRtAssert(DbAttrType(id) == 0 || DbAttrType(id) == Type(), "FindAttribute");
  uint32_t number = DbAttrNumber(id);
  for (DbAttr* a = FirstAttr(); reinterpret_cast<uint8_t*>(a) < End(); a = a->PNext())
    if (a->Number() == number) return a;
  return nullptr;
}

int32_t DbObjectHeader::Count(DbAttrId id) const {
  const DbAttr* a = FindAttribute(id);
  return a ? a->Count() : 0;
}

uint8_t* DbObjectHeader::PrepareGet(DbAttrId id, uint32_t kind, int32_t i) {
  DbAttr* a = FindAttribute(id);
  ZelRtAssert(a != nullptr && a->Kind() == kind && i >= 0 && i < a->Count(), "PrepareGet");
  return a->PValue(i);
}

int32_t GetIntFromObject(const DbObjectHeader* header, DbAttrId id) {
  const DbAttr* a = header->FindAttribute(id);
  ZelRtAssert(a != nullptr && a->Kind() == kDbKindInt && a->Count() == 1, "GetIntFromObject");
  return DbGetIntValue(a->Values());
}

// End() depends on sObject, so the tail is measured before the size changes. With sObject 40, from
// at offset 24 and to at 28, the tail is 16 bytes and sObject becomes 44. Pointers into the tail
// are stale afterwards.
void DbObjectHeader::MoveTail(uint8_t* from, uint8_t* to) {
  uint32_t tail = static_cast<uint32_t>(End() - from);
  memmove(to, from, tail);
  SetSObject(static_cast<uint16_t>(to + tail - Bytes()));
}

// The value goes right behind the attribute's last one, and later records shift only when the
// padding cannot take it. A string record of length 7 given 3 more bytes gets length 10: its
// aligned size rises from 8 to 12, the tail moves by 4, and the answer is offset 7 in the record.
uint8_t* DbObjectHeader::InsertValue(DbAttrId id, uint32_t kind, uint32_t size) {
  ZelRtAssert(size <= kDbMaxRecordBytes && SObject() + DbAlign4(size) + kDbAttrHeaderBytes <= SAlloc(),
              "PrepareAdd");
  bool indexing = DbFIndexing();
  DbAttr* a = FindAttribute(id);
  if (a == nullptr) {
    uint32_t number = DbAttrNumber(id);
    ZelRtAssert(kind <= 3 && number <= kDbAttrNumberMask, "Init");
    // The new record starts at the old end, with length 4 and no values. sObject takes in its
    // header at once, so the MoveTail below meets an empty tail and just raises sObject.
    a = reinterpret_cast<DbAttr*>(Bytes() + SObject());
    a->SetHead(static_cast<uint16_t>(number | kind << 14 | (indexing ? kDbAttrIndexMadeBit : 0)));
    a->SetLength(kDbAttrHeaderBytes);
    SetSObject(static_cast<uint16_t>(SObject() + kDbAttrHeaderBytes));
  } else {
    ZelRtAssert(a->FIndexMade() == indexing, "PrepareAdd");
  }
  uint32_t length = a->Length();
  ZelRtAssert(length + size <= kDbMaxRecordBytes, "PrepareAdd");
  uint8_t* recordEnd = a->Image() + a->AlignedSize();
  MoveTail(recordEnd, recordEnd + (DbAlign4(length + size) - DbAlign4(length)));
  a->SetLength(static_cast<uint16_t>(length + size));
  return a->Image() + length;
}

void DbObjectHeader::RemoveValue(DbAttr* attr, int32_t i) {
  uint8_t* at = reinterpret_cast<uint8_t*>(attr);
  ZelRtAssert(at >= FirstAttr()->Image() && at + attr->AlignedSize() <= End() && i >= 0 && i < attr->Count(),
              "RemoveValue");
  if (attr->Count() < 2) {
    RemoveAttribute(attr);
    return;
  }
  uint32_t length = attr->Length();
  uint8_t* value = attr->PValue(i);
  uint32_t size = attr->ValueSize(value);
  // Later values close the gap first, then the length shrinks, then the following records move up.
  // MoveTail needs the old aligned length as source and the new one as target: from length 10 to
  // 7, the tail goes from offset 12 to 8.
  memmove(value, value + size, static_cast<size_t>(at + length - (value + size)));
  attr->SetLength(static_cast<uint16_t>(length - size));
  MoveTail(at + DbAlign4(length), at + attr->AlignedSize());
}

void DbObjectHeader::RemoveAttribute(DbAttr* attr) {
  uint8_t* at = reinterpret_cast<uint8_t*>(attr);
  // The header must lie inside the object before AlignedSize reads the length from it, so the
  // order of these tests matters.
  ZelRtAssert(at >= FirstAttr()->Image() && at + kDbAttrHeaderBytes <= End() && at + attr->AlignedSize() <= End(),
              "RemoveAttribute");
  MoveTail(at + attr->AlignedSize(), at);
}

void DbObjectHeader::SetNeedsIndexing() {
  ZelRtAssert((Bits() & INDEX_OBJECT) == 0, "SetNeedsIndexing");
  SetBits(Bits() | NEEDS_INDEXING);
}

// ---------------------------------------------------------------- validation

// The chain from offset 16 must end exactly at sObject. A zero length would
// stop the walk for good, so it counts as a link that does not move forward;
// so does a length below the record's own 4 bytes, whose next value would
// be written over its length.
bool DbObjectHeader::CheckStructure() const {
  if (SAlloc() < SObject()) {
    DbObjectLogError("Object size is wrong");
    return false;
  }
  // Starting at 16 also catches an sObject below 16: the loop does not run and the comparison
  // after it fails.
  uint32_t at = kDbObjectHeaderBytes;
  while (at < SObject()) {
    if (at + kDbAttrHeaderBytes > SObject()) break;
    const DbAttr* a = reinterpret_cast<const DbAttr*>(Bytes() + at);
    uint32_t step = a->AlignedSize();
    if (a->Length() < kDbAttrHeaderBytes) {
      DbObjectLogError("Attribute links go backwards");
      return false;
    }
    at += step;
  }
  if (at != SObject()) {
    DbObjectLogError("Attribute links go past end of object");
    return false;
  }
  return true;
}

namespace {

// The type's own single attributes (those with a name), counted once per
// type: every open checks that a record holds them all.
int32_t RequiredCount(uint32_t type) {
  // Storing the count plus one keeps a type with no required attributes apart from one not yet
  // counted. Relaxed access is enough: the table is constant, so threads that race here store the
  // same number, and no other data depends on it.
  static int32_t counted[kDbSchemaTypeCount];  // the count + 1; 0 until counted
  int32_t c = __atomic_load_n(&counted[type], __ATOMIC_RELAXED);
  if (c) return c - 1;
  const DbSchemaType& t = DbSchemaTypeRecord(type);
  int32_t n = 0;
  for (uint32_t k = t.first < kDbSchemaFirstOwnAttr ? kDbSchemaFirstOwnAttr : t.first; k < t.end; k++) {
    uint32_t at = k - t.first;
    n += t.attrNames[at] != nullptr && ((t.flags[at] & kDbAttrCardMask) >> 4) == kDbCardSingle;
  }
  __atomic_store_n(&counted[type], n + 1, __ATOMIC_RELAXED);
  return n;
}

}  // namespace

// REQUIRES: a sound chain and a valid type.
bool DbObjectHeader::CheckAttributes() const {
  uint32_t type = Type();
  int32_t required = 0;
  std::bitset<kDbAttrNumberMask + 1> seen;
  for (const DbAttr* a = FirstAttr(); a->Bytes() < End(); a = a->PNext()) {
    DbAttrId id = DbMakeAttrId(type, a->Number());
    // Numbers the schema does not name are passed over, so an unknown attribute is no violation.
    if (!DbSchemaFValidAttribute(id)) continue;
    int32_t count = a->Count();
    uint8_t flags = DbSchemaAttrFlags(id);
    uint32_t cardinality = (flags & kDbAttrCardMask) >> 4;
    if (a->Kind() != (flags & kDbAttrKindMask)) {
      DbObjectLogError("Attribute 0x%lx is wrong type (%d)", static_cast<unsigned long>(id), int(a->Kind()));
      return false;
    }
    if (cardinality == kDbCardOptional && count > 1) {
      DbObjectLogError("Optional 0x%lx with too many values (%d)", static_cast<unsigned long>(id), int(count));
      return false;
    }
    if (cardinality == kDbCardSingle) {
      // The seen set keeps a repeated record from counting twice, which could hide a missing
      // attribute. Common attributes are left out because RequiredCount leaves them out as well.
      required += a->Number() >= kDbSchemaFirstOwnAttr && !seen.test(a->Number());
      seen.set(a->Number());
      if (count != 1) {
        DbObjectLogError("Single attr 0x%lx with wrong # values (%d)", static_cast<unsigned long>(id), int(count));
        return false;
      }
    }
  }
  // Each one counted is a distinct attribute from the set RequiredCount counts, so equal counts
  // mean none is missing.
  if (required == RequiredCount(type)) return true;
  // One is missing: which, from the type's own numbers (a name marks a valid id).
  const DbSchemaType& t = DbSchemaTypeRecord(type);
  for (uint32_t n = t.first < kDbSchemaFirstOwnAttr ? kDbSchemaFirstOwnAttr : t.first; n < t.end; n++) {
    uint32_t at = n - t.first;
    bool single = ((t.flags[at] & kDbAttrCardMask) >> 4) == kDbCardSingle;
    if (t.attrNames[at] != nullptr && single && !seen.test(n)) {
      DbObjectLogError("Missing required attribute 0x%lx", static_cast<unsigned long>(DbMakeAttrId(type, n)));
      return false;
    }
  }
  return true;
}

ZelStatus DbObjectHeader::CheckSchema() const {
  // The chain must be proved first, since CheckAttributes walks it through PNext. The type must be
  // valid too, because it indexes the schema table and the cached counts.
  if (!CheckStructure()) return errDbCorruptObject;
  if (FConstruction() || DbFIgnoreSchema() || !DbSchemaFValidType(Type())) return kZelOk;
  if (!CheckAttributes()) return errDbSchemaViolation;
  return kZelOk;
}

// ------------------------------------------------------------------ bit sets

bool DbObjectHeader::GetBit(DbAttrId id, uint32_t n) const {
  const DbAttr* a = FindAttribute(id);
  if (a == nullptr || a->Kind() != kDbKindInt || n / 32 >= static_cast<uint32_t>(a->Count())) return false;
  return (static_cast<uint32_t>(DbGetIntValue(a->PValue(static_cast<int32_t>(n / 32)))) >> (n % 32)) & 1;
}

void DbObjectHeader::SetBit(DbAttrId id, uint32_t n, bool on) {
  int32_t word = static_cast<int32_t>(n / 32);
  int32_t had = Count(id);
  // A bit beyond the stored values already reads as zero, so clearing it adds nothing.
  if (word >= had && !on) return;
  for (int32_t k = had; k <= word; k++) DbPutIntValue(InsertValue(id, kDbKindInt, 4), 0);
  uint8_t* p = PrepareGet(id, kDbKindInt, word);
  uint32_t value = static_cast<uint32_t>(DbGetIntValue(p));
  value = on ? value | 1u << (n % 32) : value & ~(1u << (n % 32));
  DbPutIntValue(p, static_cast<int32_t>(value));
  // Trailing zeros go, from the last value that existed before.
  for (int32_t k = (had > word ? had : word + 1) - 1; k >= 0; k--) {
    // Clearing bit 69 of the values 5, 0, 0x20 turns value 2 into 0, so it goes, then value 1, and
    // value 0 stops the loop. If value 0 goes too, the record goes with it and the loop ends.
    DbAttr* a = FindAttribute(id);
    if (DbGetIntValue(a->PValue(k)) != 0) break;
    RemoveValue(a, k);
  }
}

// -------------------------------------------------------------- byte strings

void DbObjectHeader::SetBytes(DbAttrId id, const uint8_t* bytes, uint32_t length) {
  // The old record is removed, moving the tail, before bytes is read, so bytes must not point into
  // this object's record. The five bytes 1 to 5 become the values 5, 0x04030201 and 5; length 0
  // stores the single value 0.
  if (DbAttr* a = FindAttribute(id)) RemoveAttribute(a);
  DbPutIntValue(InsertValue(id, kDbKindInt, 4), static_cast<int32_t>(length));
  for (uint32_t at = 0; at < length; at += 4) {
    uint32_t value = 0;
    for (uint32_t b = 0; b < 4 && at + b < length; b++) value |= uint32_t{bytes[at + b]} << (8 * b);
    DbPutIntValue(InsertValue(id, kDbKindInt, 4), static_cast<int32_t>(value));
  }
}

void DbObjectHeader::GetBytes(DbAttrId id, ZelByteString* out) const {
  const DbAttr* a = FindAttribute(id);
  int32_t count = a && a->Kind() == kDbKindInt ? a->Count() : 0;
  int64_t length = count > 0 ? DbGetIntValue(a->Values()) : 0;
  // The first value is the length, so count - 1 values hold data. A stored length of 9 with two
  // data values is cut to 8. For an absent attribute the length is 0, so the loop never touches
  // the null record.
  int64_t held = 4 * int64_t{count > 0 ? count - 1 : 0};
  if (length < 0) length = 0;
  if (length > held) length = held;
  out->SetSize(static_cast<int32_t>(length));
  for (int32_t i = 0; i < length; i++) {
    uint32_t value = static_cast<uint32_t>(DbGetIntValue(a->PValue(1 + i / 4)));
    out->SetByte(i, static_cast<int32_t>(value >> (8 * (i % 4))));
  }
}

bool DbFSliceAttribute(DbAttrId id) {
  // Validity comes first because DbSchemaFDerived indexes the table without a check.
  return DbSchemaFValidAttribute(id) && id != kDbAttrVersion && !DbSchemaFDerived(id);
}

#pragma once
// A database object record: a 16-byte header, then a chain of attribute
// records, all big-endian, exactly as stored in an object file. The types
// below are views over those bytes (no host fields); a DbObjectHeader* points
// at the start of a record inside its file's buffer.
//
//   header: 0 sObject(2) | 2 sAlloc(2) | 4 type(2) | 6 bits(2) | 8 reserved(4)
//           | 12 idSubobject(4)
//   attr:   0 head(2: kind 15-14, index-made 13, number 11-0) | 2 length(2)
//           | 4 values, length - 4 bytes | padding to a multiple of 4
//
// The operations here neither allocate nor lock; the object handle grows the
// record's slot before an insertion and keeps the transaction rules.
#include <cstdint>

#include "db/core/dbobjid.h"
#include "db/core/dbschema.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstatus.h"

class ZelByteString;

constexpr uint32_t kDbObjectHeaderBytes = 16;
constexpr uint32_t kDbAttrHeaderBytes = 4;
constexpr uint32_t kDbMaxRecordBytes = 0xFFFF;  // sAlloc is 16 bits

enum DbObjectHeaderOffset : uint32_t {
  kDbHdrSObject = 0,
  kDbHdrSAlloc = 2,
  kDbHdrType = 4,
  kDbHdrBits = 6,
  kDbHdrReserved = 8,
  kDbHdrIdSubobject = 12,
};

// Head word of an attribute record.
constexpr uint16_t kDbAttrIndexMadeBit = 0x2000;
constexpr uint16_t kDbAttrNumberMask = 0x0FFF;

constexpr uint32_t DbAlign4(uint32_t n) { return (n + 3) & ~3u; }

class DbAttr {
 public:
  uint16_t Head() const { return ZelGetBe16(headM); }
  uint16_t Length() const { return ZelGetBe16(headM + 2); }
  uint32_t Kind() const { return Head() >> 14; }
  uint32_t Number() const { return Head() & kDbAttrNumberMask; }
  bool FIndexMade() const { return (Head() & kDbAttrIndexMadeBit) != 0; }
  // Bytes of the record with its padding.
  uint32_t AlignedSize() const { return DbAlign4(Length()); }

  const uint8_t* Bytes() const { return Image(); }
  uint8_t* Values() { return valuesM; }
  const uint8_t* Values() const { return valuesM; }
  // Bytes of values; a length below the record's own 4 bytes holds none.
  uint32_t ValueBytes() const { return Length() < kDbAttrHeaderBytes ? 0 : Length() - kDbAttrHeaderBytes; }
  // Values by kind: 4 bytes an int or file, 8 an object, one NUL a string.
  int32_t Count() const;
  // Address of value i (REQUIRES 0 <= i <= Count(); Count() gives the end).
  uint8_t* PValue(int32_t i);
  const uint8_t* PValue(int32_t i) const { return const_cast<DbAttr*>(this)->PValue(i); }
  // Size in bytes of the value at p (a string with its NUL).
  uint32_t ValueSize(const uint8_t* p) const;

  // The record after this one. REQUIRES: a non-zero length (assertion PNext).
  DbAttr* PNext();
  const DbAttr* PNext() const { return const_cast<DbAttr*>(this)->PNext(); }

 private:
  friend class DbObjectHeader;
  void SetHead(uint16_t head) { ZelPutBe16(headM, head); }
  void SetLength(uint16_t length) { ZelPutBe16(headM + 2, length); }
  // The record's bytes from its start, inside the object's buffer.
  uint8_t* Image() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* Image() const { return reinterpret_cast<const uint8_t*>(this); }

  uint8_t headM[kDbAttrHeaderBytes];
  // The values and padding: open-ended, so that a bounds checker measures
  // them against the buffer rather than this 4-byte type.
  uint8_t valuesM[];
};
static_assert(sizeof(DbAttr) == kDbAttrHeaderBytes, "attribute record header");

class DbObjectHeader {
 public:
  // Bits of bits(). Only the top four are ever stored.
  enum : uint16_t {
    INDEX_OBJECT = 0x8000,
    CONSTRUCTION = 0x4000,
    PRIMARY = 0x2000,
    SECONDARY = 0x1000,
    CREATED = 0x0080,
    MODIFIED = 0x0040,
    DELETED = 0x0020,
    REPLACED_SAME_TYPE = 0x0010,
    REPLACED_OTHER_TYPE = 0x0008,
    SWAPPED = 0x0004,
    REACHED = 0x0002,
    NEEDS_INDEXING = 0x0001,
    UNUSED_BITS = 0x0FFF,
  };

  // Writes an empty record: sObject 16, the slot size, type, no bits,
  // reserved 0 and the number. REQUIRES: 16 <= sAlloc bytes at this address.
  void Init(uint16_t sAlloc, uint16_t type, int32_t idSubobject);

  uint16_t SObject() const { return ZelGetBe16(headerM + kDbHdrSObject); }
  uint16_t SAlloc() const { return ZelGetBe16(headerM + kDbHdrSAlloc); }
  uint16_t Type() const { return ZelGetBe16(headerM + kDbHdrType); }
  uint16_t Bits() const { return ZelGetBe16(headerM + kDbHdrBits); }
  int32_t IdSubobject() const { return static_cast<int32_t>(ZelGetBe32(headerM + kDbHdrIdSubobject)); }
  void SetSObject(uint16_t n) { ZelPutBe16(headerM + kDbHdrSObject, n); }
  void SetSAlloc(uint16_t n) { ZelPutBe16(headerM + kDbHdrSAlloc, n); }
  void SetType(uint16_t type) { ZelPutBe16(headerM + kDbHdrType, type); }
  void SetBits(uint16_t bits) { ZelPutBe16(headerM + kDbHdrBits, bits); }
  void SetIdSubobject(int32_t id) { ZelPutBe32(headerM + kDbHdrIdSubobject, static_cast<uint32_t>(id)); }

  // PRIMARY set, or number 1 (which the file's counter never hands out).
  bool FPrimary() const { return (Bits() & PRIMARY) != 0 || IdSubobject() == 1; }
  bool FSecondary() const { return (Bits() & SECONDARY) != 0; }
  bool FConstruction() const { return (Bits() & CONSTRUCTION) != 0; }

  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this); }
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
  DbAttr* FirstAttr() { return reinterpret_cast<DbAttr*>(recordsM); }
  const DbAttr* FirstAttr() const { return const_cast<DbObjectHeader*>(this)->FirstAttr(); }
  // One past the last attribute record (header + sObject).
  const uint8_t* End() const { return Bytes() + SObject(); }

  // The record of the attribute, or null. REQUIRES: the id's type part is 0
  // or this type (assertion FindAttribute).
  DbAttr* FindAttribute(DbAttrId id);
  const DbAttr* FindAttribute(DbAttrId id) const { return const_cast<DbObjectHeader*>(this)->FindAttribute(id); }
  // Values the attribute holds; 0 when it has no record.
  int32_t Count(DbAttrId id) const;
  // Address of value i. REQUIRES: the record exists, is of the kind and
  // holds value i (assertion PrepareGet).
  uint8_t* PrepareGet(DbAttrId id, uint32_t kind, int32_t i);

  // Appends a value of `size` bytes to the attribute, making its record at
  // the end when there is none; answers the place, which the caller fills.
  // Values written while indexing are index-made, and one record never
  // mixes the two. REQUIRES: the slot holds sObject + align(size) + 4 bytes,
  // the kind fits 2 bits, the number 12 bits (assertions PrepareAdd, Init).
  uint8_t* InsertValue(DbAttrId id, uint32_t kind, uint32_t size);
  // Removes value i, or the whole record when it holds fewer than two.
  // REQUIRES: attr is a record of this object holding value i (RemoveValue).
  void RemoveValue(DbAttr* attr, int32_t i);
  // Removes the record and its values. REQUIRES: attr lies within sObject
  // (assertion RemoveAttribute).
  void RemoveAttribute(DbAttr* attr);

  // 0, errDbCorruptObject (links or sizes do not add up) or
  // errDbSchemaViolation (sound, but not what the type's schema asks); each
  // failure is logged through the database error report. Records under
  // construction, any record while the ignore-schema switch is set, and
  // records of types outside the table pass the schema part. The opening
  // stops the box only on errDbCorruptObject; a schema failure is its
  // status. REQUIRES: sAlloc bytes of the record lie in the caller's buffer.
  ZelStatus CheckSchema() const;
  // REQUIRES: not INDEX_OBJECT (assertion SetNeedsIndexing).
  void SetNeedsIndexing();

  // Bit n of an int attribute used as a bit set (bit n mod 32 of value
  // n / 32); missing values read as zero bits.
  bool GetBit(DbAttrId id, uint32_t n) const;
  // Sets or clears bit n; trailing zero values are removed, so the last
  // stored value is never 0. REQUIRES: room for the values it adds:
  // sObject + 4 + 4 * (n / 32 + 1) <= sAlloc.
  void SetBit(DbAttrId id, uint32_t n, bool on);

  // Replaces the attribute by a byte string: its length, then the bytes
  // four to a value, the first in the least significant byte. REQUIRES:
  // room for 4 + 4 * (1 + (length + 3) / 4) bytes after the removal.
  void SetBytes(DbAttrId id, const uint8_t* bytes, uint32_t length);
  // The byte string into out (resized); empty when the attribute is absent.
  // A stored length beyond the values held is cut to them.
  void GetBytes(DbAttrId id, ZelByteString* out) const;

 private:
  bool CheckStructure() const;
  bool CheckAttributes() const;
  // Moves [from, End()) to `to` and sets sObject to match.
  void MoveTail(uint8_t* from, uint8_t* to);

  uint8_t headerM[kDbObjectHeaderBytes];
  // The attribute records up to sAlloc, in the same buffer: open-ended, so
  // that a bounds checker measures them against the buffer rather than
  // this 16-byte type. The header alone is what sizeof counts.
  uint8_t recordsM[];
};
static_assert(sizeof(DbObjectHeader) == kDbObjectHeaderBytes, "object header");

// The single value of an int attribute, read straight from a record.
// REQUIRES: the record exists, is int and holds one value (assertion
// GetIntFromObject).
int32_t GetIntFromObject(const DbObjectHeader* header, DbAttrId id);

// Values stored big-endian, field by field.
inline int32_t DbGetIntValue(const uint8_t* p) { return static_cast<int32_t>(ZelGetBe32(p)); }
inline void DbPutIntValue(uint8_t* p, int32_t v) { ZelPutBe32(p, static_cast<uint32_t>(v)); }
inline DbObjId DbGetObjIdValue(const uint8_t* p) {
  return DbObjId{ZelGetBe32(p), static_cast<int32_t>(ZelGetBe32(p + 4))};
}
inline void DbPutObjIdValue(uint8_t* p, DbObjId id) {
  ZelPutBe32(p, id.idFile);
  ZelPutBe32(p + 4, static_cast<uint32_t>(id.idSubobject));
}

// Whether a slice carries the attribute: a valid attribute that is neither
// derived nor Version.
bool DbFSliceAttribute(DbAttrId id);

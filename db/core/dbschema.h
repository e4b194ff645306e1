#pragma once
// The compiled-in schema: 149 type codes, each with its attributes, one flag
// byte and one target type per attribute. The table is constant and shared by
// every process; nothing here allocates, locks or fails loudly.
#include <cstdint>

// Attribute id: type code << 16 | number. The common attributes 1..12 belong
// to type 0 whatever type carries them.
using DbAttrId = uint32_t;

constexpr uint32_t kDbSchemaTypeCount = 149;
constexpr uint32_t kDbSchemaFirstOwnAttr = 16;

// One type's entry. Arrays are indexed by (number - first); a null name means
// no attribute has that number.
struct DbSchemaType {
  uint32_t first;
  uint32_t end;
  const char* name;
  uint32_t subobject;
  const char* const* attrNames;
  const uint8_t* flags;
  const uint8_t* targets;
};

extern const DbSchemaType* const DbSchemaTable[kDbSchemaTypeCount];
// The retired attribute ids, ascending; and the types that get no generated
// classes (the retired ones among them), ascending.
extern const DbAttrId kDbObsoleteAttributes[];
extern const uint32_t kDbObsoleteAttributeCount;
extern const uint8_t kDbTypesWithoutClasses[];
extern const uint32_t kDbTypesWithoutClassesCount;

// DbAttrFlags, the flag byte.
enum : uint8_t {
  kDbAttrKindMask = 0x03,
  kDbAttrDependency = 0x04,
  kDbAttrDerived = 0x08,
  kDbAttrCardMask = 0x30,
  kDbAttrLinkMask = 0xC0,
};
enum DbAttrKind : uint8_t { kDbKindInt = 0, kDbKindString = 1, kDbKindObject = 2, kDbKindFile = 3 };
enum DbAttrCardinality : uint8_t { kDbCardOptional = 1, kDbCardSingle = 2, kDbCardMulti = 3 };
enum DbAttrLinkKind : uint8_t { kDbLinkNone = 0, kDbLinkPrimary = 1, kDbLinkSubobject = 2 };

// Type codes the store itself names.
enum : uint16_t {
  kDbTypeGeneric = 0,
  kDbTypePlaceHolder = 8,
  kDbTypeIndexAttr = 27,
};

// Common attributes (type 0).
enum : DbAttrId {
  kDbAttrVersion = 0x1,
  kDbAttrExpiration = 0x2,
  kDbAttrPath = 0x3,
  kDbAttrIndexPath = 0x4,
  kDbAttrIndexUsed = 0x5,
  kDbAttrIndexUsedBy = 0x6,
  kDbAttrIndexAttr = 0x7,
  kDbAttrServerId = 0x8,
  kDbAttrServerVersion = 0x9,
  kDbAttrUuid = 0xA,
  kDbAttrUnsatisfied = 0xB,
  kDbAttrBits = 0xC,
};

// IndexAttr's own attributes: the records that note what indexing wrote.
enum : DbAttrId {
  kDbIndexAttrTarget = 0x1B0010,
  kDbIndexAttrAttribute = 0x1B0011,
  kDbIndexAttrInt = 0x1B0012,
  kDbIndexAttrString = 0x1B0013,
  kDbIndexAttrFile = 0x1B0014,
  kDbIndexAttrObject = 0x1B0015,
};

// Validating tests: any argument is allowed.
bool DbSchemaFValidType(uint32_t typeCode);
bool DbSchemaFValidAttribute(DbAttrId id);
bool DbFObsoleteType(uint32_t typeCode);
bool DbFObsoleteAttribute(DbAttrId id);
// 0 for an invalid code.
uint32_t DbSchemaTypeEnd(uint32_t typeCode);
// Null for an invalid code / id.
const char* DbTypeName(uint32_t typeCode);
const char* DbAttrName(DbAttrId id);
// Codes 1..148 in order, first exact (case-sensitive) match; 0 when none.
uint16_t DbTypeCodeByName(const char* name);
// 0 for an invalid type; the type's own attributes first, then 1..12.
DbAttrId DbAttrIdByName(uint32_t typeCode, const char* name);

constexpr DbAttrId DbMakeAttrId(uint32_t typeCode, uint32_t number) {
  return number < kDbSchemaFirstOwnAttr ? number : (typeCode << 16 | number);
}
constexpr uint16_t DbAttrType(DbAttrId id) { return static_cast<uint16_t>(id >> 16); }
constexpr uint16_t DbAttrNumber(DbAttrId id) { return static_cast<uint16_t>(id & 0xFFFF); }

// REQUIRES (all below): a valid type code or attribute id; no check is made.
bool DbSchemaFSubobjectType(uint32_t typeCode);
bool DbSchemaFPrimaryType(uint32_t typeCode);
const DbSchemaType& DbSchemaTypeRecord(uint32_t typeCode);
uint8_t DbSchemaAttrFlags(DbAttrId id);
uint8_t DbSchemaAttrTarget(DbAttrId id);
inline uint8_t DbSchemaAttrKind(DbAttrId id) { return DbSchemaAttrFlags(id) & kDbAttrKindMask; }
inline uint8_t DbSchemaAttrCardinality(DbAttrId id) { return (DbSchemaAttrFlags(id) & kDbAttrCardMask) >> 4; }
inline bool DbSchemaFOptional(DbAttrId id) { return DbSchemaAttrCardinality(id) == kDbCardOptional; }
inline bool DbSchemaFSingle(DbAttrId id) { return DbSchemaAttrCardinality(id) == kDbCardSingle; }
inline bool DbSchemaFMulti(DbAttrId id) { return DbSchemaAttrCardinality(id) == kDbCardMulti; }
inline bool DbSchemaFDependency(DbAttrId id) { return DbSchemaAttrFlags(id) & kDbAttrDependency; }
inline bool DbSchemaFDerived(DbAttrId id) { return DbSchemaAttrFlags(id) & kDbAttrDerived; }
inline bool DbSchemaFLink(DbAttrId id) { return (DbSchemaAttrFlags(id) >> 6) == kDbLinkPrimary; }
inline bool DbSchemaFSubobjectLink(DbAttrId id) { return (DbSchemaAttrFlags(id) >> 6) == kDbLinkSubobject; }
// True for PlaceHolder (8), else when the target is the code or any (0).
bool DbSchemaFTargetAccepts(DbAttrId id, uint32_t typeCode);

// The shell's printable form: kind, cardinality, "dependency" or "{}",
// "derived" or "base", separated by single blanks. Writes at most size bytes
// (NUL included) and answers buf.
char* DbSchemaAttrDescription(DbAttrId id, char* buf, uint32_t size);

// Always false: the box is never the server.
bool DbFIsServer();

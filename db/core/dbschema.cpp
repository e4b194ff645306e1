// Look-ups and classification over the constant schema table. Flag tests are
// a direct index; only the by-name look-ups scan.
#include "db/core/dbschema.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// REQUIRES: a valid id. The entry that holds the id's flags: Generic for the
// common attributes, else the id's own type.
inline uint32_t Index(DbAttrId id) { return DbAttrNumber(id) - DbSchemaTable[DbAttrType(id)]->first; }

// Must stay ascending for the binary search in DbFObsoleteType.
constexpr uint8_t kObsoleteTypes[] = {9,  28, 29, 30, 31, 33, 35, 36, 37, 38,
                                      44, 54, 55, 59, 63, 71, 72, 73, 106, 107};

}  // namespace

bool DbSchemaFValidType(uint32_t typeCode) {
  // Only the low 16 bits count, so a code with higher bits set is judged by its low half;
  // DbFObsoleteType compares the whole number instead.
  uint32_t code = typeCode & 0xFFFF;
  return code < kDbSchemaTypeCount && DbSchemaTable[code] != nullptr;
}

bool DbSchemaFValidAttribute(DbAttrId id) {
  uint32_t type = DbAttrType(id);
  uint32_t number = DbAttrNumber(id);
  if (type >= kDbSchemaTypeCount) return false;
  const DbSchemaType* t = DbSchemaTable[type];
  // The range test comes before the array access, as the name array starts at first. Inside the
  // range, a null name still marks a number with no attribute.
  if (t == nullptr || number < t->first || number >= t->end) return false;
  return t->attrNames[number - t->first] != nullptr;
}

bool DbFObsoleteType(uint32_t typeCode) {
  return std::binary_search(std::begin(kObsoleteTypes), std::end(kObsoleteTypes), typeCode);
}

bool DbFObsoleteAttribute(DbAttrId id) {
  return std::binary_search(kDbObsoleteAttributes, kDbObsoleteAttributes + kDbObsoleteAttributeCount, id);
}

uint32_t DbSchemaTypeEnd(uint32_t typeCode) {
  return DbSchemaFValidType(typeCode) ? DbSchemaTable[typeCode & 0xFFFF]->end : 0;
}

const char* DbTypeName(uint32_t typeCode) {
  return DbSchemaFValidType(typeCode) ? DbSchemaTable[typeCode & 0xFFFF]->name : nullptr;
}

const char* DbAttrName(DbAttrId id) {
  return DbSchemaFValidAttribute(id) ? DbSchemaTable[DbAttrType(id)]->attrNames[Index(id)] : nullptr;
}

uint16_t DbTypeCodeByName(const char* name) {
  if (name == nullptr) return 0;
  // Generic, code 0, is not searched, which leaves 0 free to mean no match.
  for (uint16_t code = 1; code < kDbSchemaTypeCount; code++) {
    if (std::strcmp(DbSchemaTable[code]->name, name) == 0) return code;
  }
  return 0;
}

DbAttrId DbAttrIdByName(uint32_t typeCode, const char* name) {
  if (name == nullptr || !DbSchemaFValidType(typeCode)) return 0;
  typeCode &= 0xFFFF;
  const DbSchemaType* t = DbSchemaTable[typeCode];
  for (uint32_t n = t->first; n < t->end; n++) {
    const char* attr = t->attrNames[n - t->first];
    if (attr != nullptr && std::strcmp(attr, name) == 0) return DbMakeAttrId(typeCode, n);
  }
  // An own attribute hides a common one of the same name because it is met first. The index here
  // is n itself, which relies on Generic's first being 0, and n is also the whole id, since the
  // type part is 0.
  const DbSchemaType* generic = DbSchemaTable[kDbTypeGeneric];
  for (uint32_t n = 1; n < generic->end; n++) {
    if (std::strcmp(generic->attrNames[n], name) == 0) return n;
  }
  return 0;
}

bool DbSchemaFSubobjectType(uint32_t typeCode) { return DbSchemaTable[typeCode & 0xFFFF]->subobject != 0; }

bool DbSchemaFPrimaryType(uint32_t typeCode) { return !DbSchemaFSubobjectType(typeCode); }

const DbSchemaType& DbSchemaTypeRecord(uint32_t typeCode) { return *DbSchemaTable[typeCode & 0xFFFF]; }

uint8_t DbSchemaAttrFlags(DbAttrId id) { return DbSchemaTable[DbAttrType(id)]->flags[Index(id)]; }

uint8_t DbSchemaAttrTarget(DbAttrId id) { return DbSchemaTable[DbAttrType(id)]->targets[Index(id)]; }

bool DbSchemaFTargetAccepts(DbAttrId id, uint32_t typeCode) {
  // A placeholder is accepted before the target is read. The target is compared with the whole
  // typeCode, so that must be the bare code with no higher bits.
  if (typeCode == kDbTypePlaceHolder) return true;
  uint8_t target = DbSchemaAttrTarget(id);
  return target == 0 || target == typeCode;
}

char* DbSchemaAttrDescription(DbAttrId id, char* buf, uint32_t size) {
  static const char* const kKinds[] = {"int", "string", "object", "file"};
  // A cardinality field of 0 never occurs; it would read as "multi".
  static const char* const kCards[] = {"multi", "optional", "single", "multi"};
  // With no room even for the NUL, buf is left as it is.
  if (size == 0) return buf;
  // Flags 0x26 give kind 2, cardinality 2 and the dependency bit, so the text reads "object single
  // dependency base". A text longer than the buffer is cut by snprintf and still ends with a NUL.
  uint8_t flags = DbSchemaAttrFlags(id);
  std::snprintf(buf, size, "%s %s %s %s", kKinds[flags & kDbAttrKindMask], kCards[(flags & kDbAttrCardMask) >> 4],
                (flags & kDbAttrDependency) ? "dependency" : "{}", (flags & kDbAttrDerived) ? "derived" : "base");
  return buf;
}

bool DbFIsServer() { return false; }

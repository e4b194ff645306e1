#pragma once
// The layout of a generated data record, as constant data per type: every
// field with its attribute, kind, cardinality, has-value bit, dirty bit,
// generator default and byte position in the record. Dumps, the guide
// writer's designators and the tests read records through it.
#include <cstdint>

#include "db/core/dbschema.h"

constexpr uint8_t kDbNotSaved = 0xFF;  // dirty bit of a derived field

struct DbFieldLayout {
  const char* name;
  DbAttrId attribute;
  uint8_t kind;         // DbAttrKind
  uint8_t cardinality;  // DbAttrCardinality
  uint8_t hasBit;       // kDbNoHasBit (0xFF) when the field has none
  uint8_t dirtyBit;     // flag bit 5..31, kDbNotSaved for a derived field
  uint8_t hasDefault;
  int32_t defaultValue;
  uint16_t position;    // byte offset of the field in the record
};

struct DbTypeLayout {
  uint16_t typeCode;
  const char* name;
  uint8_t primary;
  uint8_t hasBitWidth;  // 0, 8, 16 or 32
  uint16_t fieldCount;
  const DbFieldLayout* fields;  // in field order
};

// The layout of the type's generated class; null for a code without one.
const DbTypeLayout* DbGetTypeLayout(uint32_t typeCode);

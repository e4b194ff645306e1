#pragma once
// The layout of one type's data record, computed from the compiled-in schema
// and the type's annotations: which attributes get fields and in what order,
// their kinds, has-value bits, dirty bits, defaults, the reference table and
// the arguments of New. Byte positions are left to the compiler.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "db/core/dbschema.h"
#include "db/schema/tool/gendef.h"

constexpr int32_t kGenNone = -1;

struct GenField {
  std::string name;
  DbAttrId attribute = 0;
  uint8_t kind = 0;         // DbAttrKind
  uint8_t cardinality = 0;  // DbAttrCardinality
  bool derived = false;
  bool subobjectLink = false;
  uint16_t target = 0;      // object attributes: 0 accepts any type
  bool hasDefault = false;
  int32_t defaultValue = 0;
  bool bytes = false;       // a multi int holding a packed byte string
  int32_t hasBit = kGenNone;
  int32_t savedIndex = kGenNone;  // k among the saved fields
  int32_t dirtyBit = kGenNone;    // flag bit 5 + (k mod 27)
  // Where saved fields share dirty bits: a single field's bit in the
  // record's set of singles given a value (Save writes no other single).
  int32_t writtenBit = kGenNone;
};

struct GenLayout {
  uint16_t typeCode = 0;
  std::string name;
  bool primary = true;
  bool readOnly = false;
  bool detached = false;
  bool custom = false;
  bool serverIdFields = false;  // carries ServerId, ServerVersion and Unsatisfied
  std::string fetchDefault;
  std::vector<std::string> members;
  std::vector<GenField> fields;  // in field order
  int32_t hasBitCount = 0;
  int32_t hasBitWidth = 0;       // 0, 8, 16 or 32
  int32_t savedCount = 0;
  int32_t writtenCount = 0;      // singles tracked by writtenBit
  std::vector<int32_t> referenceRows;  // field indexes, in field order
  std::vector<int32_t> newArgs;        // field indexes, in argument order
  std::vector<int32_t> detachedArgs;   // NewDetached's (New's unless the type says)
  bool hasNew = false;                 // New (or NewIn) exists

  // The field named name, or null.
  const GenField* Find(const std::string& fieldName) const;
};

// Whether code has generated classes: not on the schema's list of types
// without classes, or named in extra (test builds generate some of those).
bool GenFHasClasses(uint16_t code, const std::set<uint16_t>& extra);

// Computes def's layout. extraClasses and the schema's list decide which
// targets have classes (object attributes leading elsewhere get no field);
// allowWithoutClasses lets a test build generate a type of that list. False
// with *error set on an annotation that does not fit the schema.
bool GenComputeLayout(const GenTypeDef& def, const std::set<uint16_t>& extraClasses, bool allowWithoutClasses,
                      GenLayout* out, std::string* error);

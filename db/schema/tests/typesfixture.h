#pragma once
// Beside the schema classes' volume: stored values read without asserting,
// loose handles for a type's constant answers, and a check of a generated
// layout against the type's designed table.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "db/schema/dbtypelayout.h"
#include "db/schema/tests/schemafixture.h"
#include "runtime/zelstring.h"

namespace typestest {

constexpr int kNone = -1;  // no has-value bit, no default
constexpr int kAny = -2;   // a read-only type's table names no dirty bit

// One row of a type's table: field, attribute, has-value bit, dirty bit
// (kDbNotSaved for a derived field), generator default.
struct FieldRow {
  const char* name;
  DbAttrId attribute;
  int hasBit;
  int dirtyBit;
  int32_t defaultValue;  // kNone: no default
};

// One reference-table row: the field it designates, kind, target.
struct RefRow {
  const char* field;
  uint8_t kind;
  uint32_t target;
};

// Stored values, read without the object store's assertion on a missing
// one (a test that stops the process would end without its report).
constexpr int32_t kAbsent = INT32_MIN;
inline int32_t IntOf(DbObject* o, DbAttrId a, int32_t i = 0) {
  return i < o->GetCount(a) ? o->GetIntAt(a, i) : kAbsent;
}
inline std::string TextOf(DbObject* o, DbAttrId a, int32_t i = 0) {
  return i < o->GetCount(a) ? o->GetStringAt(a, i) : "<absent>";
}
inline DbObjId RefOf(DbObject* o, DbAttrId a, int32_t i = 0) {
  return i < o->GetCount(a) ? o->GetObjIdAt(a, i) : DbObjId{0xFFFFFFFF, -9};
}

struct TypesVolume : schematest::SchemaVolume {
  // A handle of T over a new record in no job, for the handle's constant
  // answers (reference table, creation slots).
  template <class T>
  static ref<DbCached> Loose() {
    ref<DbCachedData> data;
    T::MakeData(&data, pool);
    data->InitNew();
    ref<DbCached> h;
    T::MakeHandle(&h, pool, data.get(), 0);
    return h;
  }
};

// The generated layout of code against rows, in order, and the handle's
// reference table against refs.
inline void ExpectLayout(uint16_t code, bool primary, uint8_t width, const std::vector<FieldRow>& rows,
                         const std::vector<RefRow>& refs, DbCached* handle) {
  SCOPED_TRACE(DbTypeName(code));
  const DbTypeLayout* l = DbGetTypeLayout(code);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->primary, primary ? 1 : 0);
  EXPECT_EQ(handle->IsPrimary(), primary);
  EXPECT_EQ(l->hasBitWidth, width);
  ASSERT_EQ(l->fieldCount, rows.size());
  for (size_t i = 0; i < rows.size(); i++) {
    const DbFieldLayout& f = l->fields[i];
    const FieldRow& r = rows[i];
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(f.name, r.name);
    EXPECT_EQ(f.attribute, r.attribute);
    EXPECT_EQ(f.hasBit, r.hasBit == kNone ? kDbNoHasBit : static_cast<uint32_t>(r.hasBit));
    if (r.dirtyBit != kAny) {
      EXPECT_EQ(f.dirtyBit, r.dirtyBit);
    }
    EXPECT_EQ(f.hasDefault != 0, r.defaultValue != kNone);
    if (r.defaultValue != kNone) {
      EXPECT_EQ(f.defaultValue, r.defaultValue);
    }
  }
  const DbReferenceRow* row = handle->GetReferenceTable();
  for (const RefRow& want : refs) {
    SCOPED_TRACE(want.field);
    ASSERT_NE(row->target, 0u);
    const DbFieldLayout* f = nullptr;
    for (uint16_t i = 0; i < l->fieldCount; i++)
      if (std::string(l->fields[i].name) == want.field) f = &l->fields[i];
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(row->kind, want.kind);
    EXPECT_EQ(row->field, DbMakeFieldIndex(f->hasBit, f->position));
    EXPECT_EQ(row->target, want.target);
    row++;
  }
  EXPECT_EQ(row->target, 0u);
}

}  // namespace typestest

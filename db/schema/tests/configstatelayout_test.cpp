// The generated records of the configuration, state, line-up and
// downloaded-content types against their designed tables: field
// order, has-value bits and the set's width, dirty bits, defaults, derived
// fields, and the reference table a handle of each type answers.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbtypelayout.h"
#include "db/schema/tests/schemadb.h"

namespace {

using schematest::SchemaDb;

// One row of the included table: a type code, the width its set of has-value bits must have, and
// its fields as one string in the notation that Parse reads.
struct Expected {
  uint16_t type;
  uint8_t width;
  const char* fields;
};
const Expected kExpected[] = {
#include "db/schema/tests/configstatelayout_expected.inc"
};

// What Parse expects of one field. The initial values describe a bare name: no has-value bit, no
// default, saved, single, and target 0, which means no reference row is expected.
struct Want {
  std::string name;
  int32_t hasBit = kDbNoHasBit;
  bool hasDefault = false;
  int32_t defaultValue = 0;
  bool derived = false;
  bool multi = false;
  uint16_t target = 0;
};

// Splits the text at white space into one Want per word, in order. A word is a name followed by
// marks with their arguments, so "Foo#1=5" gives the name Foo, has-value bit 1 and default 5.
std::vector<Want> Parse(const char* text) {
  std::vector<Want> out;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    Want w;
    // For a bare name end is npos: substr then takes the whole word, and the loop over marks does
    // not run.
    size_t end = word.find_first_of("#=!*>");
    w.name = word.substr(0, end);
    for (size_t i = end; i < word.size(); i++) {
      size_t next = word.find_first_of("#=!*>", i + 1);
      // The argument is the text between this mark and the next. In "Ab#3=7" the first mark is at
      // 2 and the next at 4, so one character, "3", is taken. It is empty for the marks that stand
      // alone.
      std::string arg = word.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
      switch (word[i]) {
        case '#': w.hasBit = std::stoi(arg); break;
        case '=': w.hasDefault = true; w.defaultValue = std::stoi(arg); break;
        case '!': w.derived = true; break;
        case '*': w.multi = true; break;
        // An unknown type name gives 0, which would read as "no target" and drop the row check
        // further down, so it is reported here.
        case '>': w.target = DbTypeCodeByName(arg.c_str()); EXPECT_NE(w.target, 0) << arg; break;
      }
      if (next == std::string::npos) break;
      // The loop's own increment then lands exactly on the next mark.
      i = next - 1;
    }
    out.push_back(w);
  }
  return out;
}

TEST(ConfigStateLayout, FieldsBitsAndDefaultsAsTheTablesGiveThem) {
  for (const Expected& e : kExpected) {
    const DbTypeLayout* l = DbGetTypeLayout(e.type);
    ASSERT_NE(l, nullptr) << e.type;
    SCOPED_TRACE(l->name);
    EXPECT_EQ(l->hasBitWidth, e.width);
    std::vector<Want> want = Parse(e.fields);
    // Must stop the test on a mismatch, since the loop below indexes both lists with the same i.
    ASSERT_EQ(l->fieldCount, want.size());
    int32_t saved = 0;
    for (size_t i = 0; i < want.size(); i++) {
      const DbFieldLayout& f = l->fields[i];
      const Want& w = want[i];
      EXPECT_STREQ(f.name, w.name.c_str());
      EXPECT_EQ(f.hasBit, w.hasBit) << w.name;
      EXPECT_EQ(f.hasDefault != 0, w.hasDefault) << w.name;
      if (w.hasDefault) {
        EXPECT_EQ(f.defaultValue, w.defaultValue) << w.name;
      }
      EXPECT_EQ(f.cardinality == kDbCardMulti, w.multi) << w.name;
      // Saved fields take dirty bits 5 to 31 and then wrap: the first gets 5, the 27th gets 31 and
      // the 28th gets 5 again. A derived field takes no number, because saved++ is not evaluated
      // for it.
      EXPECT_EQ(f.dirtyBit, w.derived ? kDbNotSaved : 5 + saved++ % 27) << w.name;
    }
  }
}

// A handle of each type answers rows for its object fields with a target,
// in field order: kind, has-value bit, the field's position, the target.
struct ConfigStateReferences : SchemaDb {
  // A primary type and one of its attributes that holds subobjects of
  // type; for a type no attribute names, one that holds any type.
  static std::pair<uint16_t, DbAttrId> Parent(uint16_t type) {
    // Two passes, so that an attribute made for this very type wins over one that accepts any type
    // (target 0).
    for (uint16_t target : {type, uint16_t{0}}) {
      for (uint16_t p = 1; p < kDbSchemaTypeCount; p++) {
        if (!DbSchemaFValidType(p) || DbSchemaFSubobjectType(p)) continue;
        const DbSchemaType& s = DbSchemaTypeRecord(p);
        for (uint32_t n = s.first; n < s.end; n++) {
          DbAttrId id = DbMakeAttrId(p, n);
          // A null name is a gap in the type's attribute numbers and can't serve as a holder.
          if (s.attrNames[n - s.first] && DbSchemaFSubobjectLink(id) && DbSchemaAttrTarget(id) == target)
            return {p, id};
        }
      }
    }
    ADD_FAILURE() << "no parent for " << DbTypeName(type);
    return {0, 0};
  }
  // One stored primary per type (singletons allow no second), made once.
  std::map<uint16_t, uint32_t> primaries;
  // Made on demand and remembered, since the same type may be asked for both as a row of its own
  // and as the parent of several subobject types.
  uint32_t Primary(uint16_t type) {
    if (!primaries.count(type)) primaries[type] = Make(type, [](DbObject*) {});
    return primaries[type];
  }
  // A stored object of type: the primary, or a new subobject under one.
  DbObjId MakeStored(uint16_t type) {
    // Subobject number -1 stands for the primary object itself.
    if (!DbSchemaFSubobjectType(type)) return DbObjId{Primary(type), -1};
    auto [parentType, holder] = Parent(type);
    uint32_t parent = Primary(parentType);
    DbObjId id{};
    // The subobject is created and put into its parent's list in one transaction, and its id is
    // taken while the handle is still open.
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o, sub;
                ZelStatus s = DbActive::OpenObject(pool, parent, -1, &o);
                if (!s) s = DbDatabase::CreateSubobject(pool, type, o, &sub);
                if (s) return s;
                o->AddObject(holder, sub);
                id = sub->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }
};

TEST_F(ConfigStateReferences, EachTypeAnswersItsReferenceRows) {
  DbSetIgnoreSchema(true);
  for (const Expected& e : kExpected) {
    if (e.type == kDbTypePlaceHolder) continue;  // the cache never opens one
    const DbTypeLayout* l = DbGetTypeLayout(e.type);
    ASSERT_NE(l, nullptr);
    SCOPED_TRACE(l->name);
    DbObjId id = MakeStored(e.type);
    std::vector<Want> want = Parse(e.fields);
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbCached> h;
                ZelStatus s = DbCachedFetchAnyType(id, &h);
                if (s) return s;
                EXPECT_EQ(h->FPrimary(), !DbSchemaFSubobjectType(e.type));
                // row advances only on fields that have a target, so it stays in step with the
                // expected fields that have one.
                const DbReferenceRow* row = h->GetReferenceTable();
                for (size_t i = 0; i < want.size(); i++) {
                  if (!want[i].target) continue;
                  // A list is multi whether or not it has a has-value bit; the bit only separates
                  // optional from single.
                  const uint8_t kind = want[i].multi ? kDbRefMulti : want[i].hasBit != kDbNoHasBit ? kDbRefOptional
                                                                                                  : kDbRefSingle;
                  EXPECT_EQ(row->target, want[i].target) << want[i].name;
                  EXPECT_EQ(row->kind, kind) << want[i].name;
                  EXPECT_EQ(DbFieldHasBit(row->field), static_cast<uint32_t>(want[i].hasBit)) << want[i].name;
                  EXPECT_EQ(DbFieldPosition(row->field), l->fields[i].position) << want[i].name;
                  // Never steps past the closing row, whose target is 0, so a table that is too
                  // short fails the checks without being read beyond its end.
                  if (row->target) row++;
                }
                // Catches a table with more rows than expected.
                EXPECT_EQ(row->target, 0u);
                DbFieldIndex serverId, serverVersion, unsatisfied;
                // The marks are part of the search: ServerVersion and ServerId must have a
                // has-value bit and Unsatisfied must be a list for the type to count as having all
                // three.
                bool three = std::string(e.fields).find("ServerVersion#") != std::string::npos &&
                             std::string(e.fields).find("Unsatisfied*") != std::string::npos &&
                             std::string(e.fields).find("ServerId#") != std::string::npos;
                const ZelStatus wantStatus = three ? ZelStatus{kZelOk} : ZelStatus{errDbNoServerIdentity};
                EXPECT_EQ(h->GetServerIdFields(&serverId, &serverVersion, &unsatisfied), wantStatus);
                return kZelOk;
              }),
              0);
  }
}

}  // namespace

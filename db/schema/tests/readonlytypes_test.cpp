// Downloaded types the box only reads: whatever a handle does, saving one
// writes nothing but the Bits attribute, and the values the record has no
// field for (the obsolete ones among them) stay as the loader stored them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/tests/schemadb.h"

namespace {

using schematest::SchemaDb;

struct ReadOnlyTypes : SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    DbSetIgnoreSchema(true);  // the objects hold only ints and strings
  }

  // Every int and string attribute of the type, obsolete ones too (derived
  // ones are the indexing's to write).
  static void Fill(DbObject* o) {
    const uint16_t type = o->GetType();
    const DbSchemaType& schema = DbSchemaTypeRecord(type);
    for (uint32_t n = schema.first; n < schema.end; n++) {
      DbAttrId id = DbMakeAttrId(type, n);
      if (!schema.attrNames[n - schema.first] || DbSchemaFDerived(id)) continue;
      if (DbSchemaAttrKind(id) == kDbKindInt) o->AddInt(id, static_cast<int32_t>(n) * 3);
      if (DbSchemaAttrKind(id) == kDbKindString) o->AddStringUtf8(id, DbAttrName(id));
    }
    o->AddStringUtf8(kDbAttrUnsatisfied, "/Server/1");
  }

  // The parent's attribute that holds subobjects of type.
  static DbAttrId ParentAttribute(uint16_t parentType, uint16_t type) {
    const DbSchemaType& schema = DbSchemaTypeRecord(parentType);
    for (uint32_t n = schema.first; n < schema.end; n++) {
      DbAttrId id = DbMakeAttrId(parentType, n);
      if (schema.attrNames[n - schema.first] && DbSchemaFSubobjectLink(id) && DbSchemaAttrTarget(id) == type) return id;
    }
    ADD_FAILURE() << "no attribute of " << DbTypeName(parentType) << " holds " << DbTypeName(type);
    return 0;
  }

  // The values of every own attribute and of Bits, as text.
  static std::vector<std::string> Values(DbObjId id) {
    std::vector<std::string> v;
    EXPECT_EQ(Stored(id, [&](DbObject* o) {
                const uint16_t type = o->GetType();
                const DbSchemaType& schema = DbSchemaTypeRecord(type);
                std::vector<DbAttrId> ids = {kDbAttrBits, kDbAttrUnsatisfied};
                for (uint32_t n = schema.first; n < schema.end; n++) ids.push_back(DbMakeAttrId(type, n));
                for (DbAttrId a : ids) {
                  for (int32_t i = 0; i < o->GetCount(a); i++) {
                    bool text = DbSchemaAttrKind(a) == kDbKindString;
                    v.push_back(std::to_string(a) + "=" + (text ? o->GetStringAt(a, i) : std::to_string(o->GetIntAt(a, i))));
                  }
                }
              }),
              0);
    return v;
  }

  // A stored object of type (a subobject in a file of parentType), filled.
  DbObjId MakeStored(uint16_t type, uint16_t parentType) {
    DbObjId id{};
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus s = DbDatabase::CreateObject(pool, parentType ? parentType : type, &o);
                if (s) return s;
                if (parentType) {
                  ref<DbObject> sub;
                  s = DbDatabase::CreateSubobject(pool, type, o, &sub);
                  if (s) return s;
                  o->AddObject(ParentAttribute(parentType, type), sub);
                  o = sub;
                }
                Fill(o.get());
                id = o->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }
};

TEST_F(ReadOnlyTypes, SavingWritesOnlyBits) {
  struct Case {
    uint16_t type;
    uint16_t parent;  // 0 for a primary type
  };
  const Case cases[] = {
      {18, 0},  {19, 18}, {20, 0},  {21, 20}, {10, 0},  {11, 10},  {121, 0}, {123, 0}, {124, 123},
      {58, 0},  {57, 0},  {62, 0},  {12, 0},  {13, 0},  {132, 0},  {23, 0},  {45, 23}, {56, 23},
      {66, 0},  {67, 66}, {47, 0},  {46, 0},  {22, 0},  {53, 0},   {69, 0},  {70, 69}, {50, 0},
      {97, 0},  {65, 0},  {138, 109},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DbTypeName(c.type));
    DbObjId id = MakeStored(c.type, c.parent);
    std::vector<std::string> before = Values(id);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbCached> a, b;
                ZelStatus s = DbCachedFetchAnyType(id, &a);
                if (!s) s = DbCachedFetchAnyType(id, &b);
                if (s) return s;
                a->AssignFrom(b.get());  // every field dirty
                a->SetBitsFlag1(1);
                return kZelOk;
              }),
              0);
    std::vector<std::string> after = Values(id);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], "12=2");  // Bits bit 1, the only change
    after.erase(after.begin());
    EXPECT_EQ(after, before);
  }
}

}  // namespace

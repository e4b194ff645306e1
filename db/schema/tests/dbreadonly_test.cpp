// Downloaded types the box only reads: whatever a handle holds, the cache's
// save writes nothing but the Bits bits into the stored object.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbdatabase.h"
#include "db/schema/tests/typesfixture.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"

namespace typestest {
namespace {

// One row describes one type. fill must give variant 0 and variant 1 different values at probe,
// because the test asserts that difference before it relies on it. fill is a plain function
// pointer, so the lambdas in the table can capture nothing.
struct ReadOnlyCase {
  uint16_t type;
  uint16_t parentType;  // 0 for a primary type
  DbAttrId parentList;  // the parent's attribute that lists the subobject
  void (*fill)(DbObject* o, int variant);
  // The upper 16 bits of these ids are the type code: 0x3c0010 belongs to type 60, as 0x3c is 60.
  DbAttrId probe;       // a string or int attribute that tells the variants apart
};

void FillParent(DbObject* o) {
  if (o->GetType() == 3) o->SetStringUtf8(0x30011, "A film");  // Program's Title
}

const ReadOnlyCase kCases[] = {
    {60, 0, 0,
     [](DbObject* o, int v) {
       uint32_t file = 0;
       // The file has to exist before its id goes into the object, and it is put in the current
       // transaction, so fill must run inside one.
       ASSERT_EQ(FsFile::Put(TmTransaction::Current(), "frames", 6, &file), 0);
       o->SetStringUtf8(0x3c0010, v ? "other clip" : "clip");
       o->SetFile(0x3c0011, file);
     },
     0x3c0010},
    {66, 0, 0,
     [](DbObject* o, int v) {
       o->SetStringUtf8(0x420010, v ? "650" : "408");
       o->SetInt(kDbAttrServerVersion, v);
     },
     0x420010},
    {83, 0, 0,
     [](DbObject* o, int v) {
       o->SetInt(0x530010, 10 + v);
       o->AddInt(0x530011, v);
       o->AddInt(0x530012, 4000 + v);
     },
     0x530010},
    {89, 0, 0, [](DbObject* o, int v) { o->SetStringUtf8(0x590012, v ? "rain" : "surf"); }, 0x590012},
    {90, 89, 0x590010,
     [](DbObject* o, int v) {
       o->SetInt(0x5a0012, 100 + v);
       o->SetInt(0x5a0011, 2 + v);
     },
     0x5a0012},
    {105, 3, 0x30033, [](DbObject* o, int v) { o->SetStringUtf8(0x690010, v ? "http://b.invalid" : "http://a.invalid"); },
     0x690010},
};

void PrintTo(const ReadOnlyCase& c, std::ostream* os) { *os << DbTypeName(c.type); }

std::string Probe(DbObject* o, DbAttrId a) {
  return DbSchemaAttrKind(a) == kDbKindString ? TextOf(o, a) : std::to_string(IntOf(o, a));
}

struct ReadOnlyTest : TypesVolume, ::testing::WithParamInterface<ReadOnlyCase> {
  static DbObjId MakeCase(const ReadOnlyCase& c, int variant) {
    DbObjId id{};
    if (c.parentType == 0) {
      id = DbObjId{Make(c.type, [&](DbObject* o) { c.fill(o, variant); }), -1};
    } else {
      Make(c.parentType, [&](DbObject* o) {
        FillParent(o);
        ref<DbObject> sub;
        // The subobject is made inside the parent's job and then listed by the parent. If creation
        // fails, the assertion leaves the lambda and id stays zeroed, which the test's idFile
        // checks catch.
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, c.type, o, &sub), 0);
        c.fill(sub.get(), variant);
        o->AddObject(c.parentList, sub.get());
        id = sub->GetObjIdOf();
      });
    }
    return id;
  }
};

TEST_P(ReadOnlyTest, SaveWritesOnlyTheBitsBits) {
  const ReadOnlyCase& c = GetParam();
  DbObjId a = MakeCase(c, 0), b = MakeCase(c, 1);
  ASSERT_NE(a.idFile, 0u);
  ASSERT_NE(b.idFile, 0u);
  std::string before, other;
  Stored(a, [&](DbObject* o) { before = Probe(o, c.probe); });
  Stored(b, [&](DbObject* o) { other = Probe(o, c.probe); });
  // Without this difference the final comparison would pass even if b's value had been saved.
  ASSERT_NE(before, other);

  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbCached> ha, hb;
              if (ZelStatus s = DbCachedFetchAnyType(a, &ha)) return s;
              if (ZelStatus s = DbCachedFetchAnyType(b, &hb)) return s;
              EXPECT_EQ(ha->GetTypeCode(), c.type);
              ha->AssignFrom(hb.get());  // every field dirty, b's values
              ha->SetBitsFlag1(1);
              EXPECT_TRUE(ha->IsModified());
              return ZelStatus{kZelOk};
            }),
            0);
  // The commit succeeded, yet a's own value is still stored: for type 83 the probe reads 10, not
  // b's 11.
  Stored(a, [&](DbObject* o) {
    EXPECT_EQ(Probe(o, c.probe), before);
    EXPECT_TRUE(o->GetBit(kDbAttrBits, 1));
  });
}

INSTANTIATE_TEST_SUITE_P(Types, ReadOnlyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& param) {
                           // The type name becomes the test's suffix, and such names must be
                           // unique, so a type can appear in the table once.
                           return std::string(DbTypeName(param.param.type));
                         });

}  // namespace
}  // namespace typestest

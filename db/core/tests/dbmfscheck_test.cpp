// mfscheck as the box runs it (the linked keluapp) over objects this
// database wrote: records that break their type's schema are reported and
// destroyed, type names come from "/ObjectType", and a rebuilt name space
// takes its names from the objects' own IndexPath values.
#include <gtest/gtest.h>

#include <string>

#include "db/core/tests/dbfixture.h"
#include "mfs/fsfile.h"
#include "testing/kelurun.h"

namespace {

constexpr uint16_t kObjectType = 40;
constexpr DbAttrId kName = DbMakeAttrId(kObjectType, 0x10);
constexpr DbAttrId kIndex = DbMakeAttrId(kObjectType, 0x11);

struct DbMfsCheck : dbtest::DbVolume {
  kelutest::Outcome Run(std::vector<std::string> args) {
    DbReleaseThreadDatabaseState();
    if (FsHeapAttached()) FsShutdown();
    std::string link = kelutest::KeluappLink("mfscheck");
    args.insert(args.begin(), link);
    args.insert(args.begin() + 1, "-nokill");
    kelutest::Outcome r = kelutest::RunProgram(link, args, "", {{"SILENT_LOG", "1"}});
    EXPECT_EQ(Mount(true), 0);
    DbInitThreadDatabase(pool);
    return r;
  }
  static std::string Line(const char* format, uint32_t fsid, const char* text = "") {
    char line[256];
    snprintf(line, sizeof line, format, fsid, text);
    return line;
  }
  static bool Has(const std::string& out, const std::string& part) { return out.find(part) != std::string::npos; }
};

TEST_F(DbMfsCheck, SchemaTypeNamesAndPathNamesComeFromTheDatabase) {
  uint32_t good = Make(kObjectType, [](DbObject* o) {
    o->SetStringUtf8(kName, "ObjectType");
    o->SetInt(kIndex, kObjectType);
  });
  ASSERT_NE(good, 0u);
  ASSERT_EQ(Named("/ObjectType/ObjectType"), good);
  // Sound, but without its single Index: written past the schema.
  DbSetIgnoreSchema(true);
  uint32_t bad = Make(kObjectType, [](DbObject* o) { o->SetStringUtf8(kName, "Broken"); });
  DbSetIgnoreSchema(false);
  ASSERT_NE(bad, 0u);

  kelutest::Outcome r = Run({"-sizes"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_FALSE(Has(r.out, "Database schema not checked")) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Object %u does not obey schema\n", bad))) << r.out;
  EXPECT_FALSE(Has(r.out, Line("Object %u does not", good))) << r.out;
  // Two ObjectType files, under the name the good one gives its type; the
  // broken entry under "/ObjectType" is passed over.
  char row[64];
  snprintf(row, sizeof row, "\n%-20s   %6d   ", "ObjectType", 2);
  EXPECT_TRUE(Has(r.out, row)) << r.out;

  // The good object's name gone from its directory (its count kept), and a
  // name left dangling: the rebuild links the name the object holds.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelStatus s = FsFile::Ref(TmTransaction::Current(), good);
              return s ? s : NmPath::Unlink(pool, "/ObjectType/ObjectType");
            }),
            0);
  ASSERT_EQ(Named("/ObjectType/ObjectType"), 0u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              TmTransaction* t = TmTransaction::Current();
              uint32_t gone = 0;
              static const uint8_t kByte = 7;
              ZelStatus s = FsFile::Put(t, &kByte, 1, &gone);
              if (!s) s = NmPath::Link(pool, "/junk", gone);
              return s ? s : FsFile::Deref(t, gone);
            }),
            0);
  r = Run({"-fix"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(Has(r.out, Line("Destroying file %u\n", bad))) << r.out;
  EXPECT_TRUE(Has(r.out, Line("Link %6u %-30s (", good, "/ObjectType/ObjectType"))) << r.out;
  EXPECT_FALSE(Has(r.out, "Error re-")) << r.out;
  EXPECT_EQ(Named("/ObjectType/ObjectType"), good);
  EXPECT_EQ(Names(good), std::vector<std::string>{"/ObjectType/ObjectType"});
}

}  // namespace

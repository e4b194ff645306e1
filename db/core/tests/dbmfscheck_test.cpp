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
  // The message with its "%u" (or "%6u") replaced by the fsid and its
  // "%-30s", when it has one, by the text padded to 30.
  static std::string Line(std::string message, uint32_t fsid, const char* text = "") {
    std::string id = std::to_string(fsid);
    size_t at6 = message.find("%6u");
    if (at6 != std::string::npos) {
      if (id.size() < 6) id.insert(0, 6 - id.size(), ' ');
      message.replace(at6, 3, id);
    } else {
      message.replace(message.find("%u"), 2, id);
    }
    size_t at = message.find("%-30s");
    if (at != std::string::npos) {
      std::string padded = text;
      if (padded.size() < 30) padded.append(30 - padded.size(), ' ');
      message.replace(at, 5, padded);
    }
    return message;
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

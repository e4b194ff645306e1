// The ident's value sources on a mounted database: messages, disk space,
// signal sources and settings, the broadcast-data times and directories,
// and the data sets and software over more objects than a transaction holds.
#include "comm/identsources.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "comm/tests/commdbtest.h"
#include "db/cache/dbjob.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbactive.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbavalancheicebox.h"
#include "db/schema/dbavalancheiceboxsection.h"
#include "db/schema/dbavalanchestate.h"
#include "db/schema/dbdataset.h"
#include "db/schema/dbmessageitem.h"
#include "db/schema/dbswmodule.h"
#include "db/schema/dbswsystem.h"

namespace {

using Sources = commtest::CommDb<>;

uint32_t Loose(uint16_t type, const std::function<void(DbObject*)>& fill) {
  ZelStatus err = 0;
  DbSetIgnoreSchema(true);
  uint32_t id = schematest::SchemaDb::Make(type, fill, &err);
  DbSetIgnoreSchema(false);
  EXPECT_EQ(err, 0);
  return id;
}

std::string Text(const ref<ZelString>& s) { return s ? s->Utf8() : "<null>"; }

TEST_F(Sources, MessagesFromTheServiceAreListedOnce) {
  using M = DbMessageItemBaseData;
  auto message = [](const char* server, int32_t from, int32_t version, std::initializer_list<int32_t> dest) {
    return Loose(DbMessageItem::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(M::kAttrServerId, server);
      o->SetInt(M::kAttrFromId, from);
      o->SetInt(M::kAttrVersion, version);
      o->SetInt(M::kAttrDateGenerated, 14000);
      o->SetInt(M::kAttrTimeGenerated, 60);
      for (int32_t d : dest) o->AddInt(M::kAttrDestination, d);
    });
  };
  ASSERT_NE(message("m1", 1, 3, {1, 2}), 0u);
  ASSERT_NE(message("m2", 7, 1, {1}), 0u);
  ASSERT_NE(message("m3", 1, 4, {2}), 0u);
  MessageIndex index(pool);
  EXPECT_EQ(Text(index.messageList), "m1-3|m3-4|");
  EXPECT_TRUE(logs->Has("found message m2"));
  int found = 0;
  for (const std::string& t : logs->Texts()) found += t.rfind("found message m1 ", 0) == 0;
  EXPECT_EQ(found, 1) << "a message in both directories is read once";
}

TEST_F(Sources, DiskSpaceOfTheVolumeAndThePartitions) {
  setenv("KELU_SIMULATED_DISK_SIZE", "40000000", 1);
  MfsSpace space(pool);
  unsetenv("KELU_SIMULATED_DISK_SIZE");
  EXPECT_GT(space.appTotal, 0);
  EXPECT_GT(space.mediaTotal, 0);
  EXPECT_LE(space.mediaAvailable, space.mediaTotal);
  EXPECT_GT(space.clipsTotal, 0);
  EXPECT_EQ(space.clipsAvailable, space.clipsTotal) << "nothing stored in the clips";
  EXPECT_EQ(space.backgroundsAvailable, space.backgroundsTotal);
  ref<ZelString> text;
  space.ClipsTotal(&text);
  EXPECT_EQ(Text(text), std::to_string(space.clipsTotal));
}

TEST_F(Sources, SourceAndConfigurationLines) {
  struct Case {
    const char* name;
    const char* brand;
  } cases[] = {{"{Big  Box}", "Big_Box"}, {"", ""}, {"a b   c", "a_b_c"}, {"{}", ""}};
  for (const Case& c : cases) EXPECT_EQ(SourceParameters::BrandName(c.name), c.brand) << c.name;

  SetPostalCode(pool, ref<ZelString>(new (pool) ZelString("94043-12345678901234")).get());
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  ASSERT_EQ(CreateSignalSource(pool, 3, 4, -1, -1), 0);
  SourceParameters p(pool);
  std::string sources = Text(p.sourceList);
  EXPECT_EQ(sources.rfind("st=1,con=,drm=,ekr=", 0), 0u) << "the setup's own source first: " << sources;
  EXPECT_NE(sources.find(";st=2,con=1,drm=,ekr="), std::string::npos) << sources;
  EXPECT_NE(sources.find(";st=3,con=4,drm=,ekr="), std::string::npos) << sources;
  EXPECT_NE(sources.find(",ccn=,brn=,lin="), std::string::npos) << sources;
  std::string config = Text(p.configLine);
  EXPECT_EQ(config.rfind("zip=94043-123456,dar=0,rcq=", 0), 0u) << "the zip item is cut at 16: " << config;
  EXPECT_NE(config.find(",suc="), std::string::npos) << config;
  EXPECT_LE(config.size(), 99u);
}

TEST_F(Sources, BroadcastDataTimesAndDirectories) {
  ref<ZelString> last;
  BuildLastDownload(&last, pool);
  EXPECT_EQ(Text(last), "0,0 0,0");
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAvalancheState> state;
              ZelStatus s = FetchOrCreateAvalancheStateNoRetry(&state, pool);
              if (s) return s;
              state->SetLastSuccessDownloadDate(14001);
              state->SetLastSuccessDownloadTime(3600);
              return DbJobSaveObject(state.get());
            }),
            0);
  BuildLastDownload(&last, pool);
  EXPECT_EQ(Text(last), "14001,3600 0,0");
  EXPECT_TRUE(logs->Has("Error getting the last aval dir success time, using 0"));

  using I = DbAvalancheIceboxBaseData;
  using S = DbAvalancheIceboxSectionBaseData;
  struct Section {
    int32_t kind;
    const char* name;
  };
  const Section sections[] = {{1, "section1"}, {0, "section2"}, {7, "section3"}};
  auto icebox = [&](int32_t type, int32_t format, int32_t active, const char* name) {
    return Loose(DbAvalancheIcebox::kTypeCode, [&](DbObject* o) {
      o->SetInt(I::kAttrIceboxType, type);
      o->SetInt(I::kAttrDataFormat, format);
      o->SetInt(I::kAttrActive, active);
      o->SetStringUtf8(I::kAttrFileName, name);
      for (const Section& s : sections) {
        ref<DbObject> t;
        ASSERT_EQ(DbObject::CreateSubobject(o, DbAvalancheIceboxSection::kTypeCode, 0, &t), 0);
        t->SetInt(S::kAttrFileType, s.kind);
        t->SetStringUtf8(S::kAttrFileName, s.name);
        o->AddObject(I::kAttrSections, t.get());
      }
    });
  };
  ref<ZelString> info;
  BuildIceboxInfo(&info, pool);
  EXPECT_EQ(Text(info), "");
  ASSERT_NE(icebox(4, 2, 1, "name"), 0u);
  ASSERT_NE(icebox(3, 2, 1, "other type"), 0u);
  ASSERT_NE(icebox(4, 1, 1, "other format"), 0u);
  ASSERT_NE(icebox(4, 2, 0, "inactive"), 0u);
  BuildIceboxInfo(&info, pool);
  EXPECT_EQ(Text(info), "SF:name:section1|XX:name:section3|");
  EXPECT_TRUE(logs->Has("Icebox Reporting: SF:name:section1|XX:name:section3|"));
}

}  // namespace

namespace {

// More data sets and systems than one transaction may hold files (60): the
// index and the description read them in several, and lose none.
TEST_F(Sources, IndexesOfMoreObjectsThanOneTransactionHolds) {
  std::string showcases, others;
  for (int32_t i = 0; i < 130; ++i) {
    char name[16];
    snprintf(name, sizeof name, "%s%03d", i < 65 ? "SC_" : "XX_", static_cast<int>(i));
    ASSERT_NE(Loose(DbDataSet::kTypeCode, [&](DbObject* o) {
                o->SetStringUtf8(DbDataSetBaseData::kAttrName, name);
                o->SetInt(DbDataSetBaseData::kAttrServerVersion, i);
                o->SetInt(DbDataSetBaseData::kAttrDate, 20000);
              }),
              0u);
    (i < 65 ? showcases : others) += std::string(name) + "-" + std::to_string(i) + "|";
  }
  DataSetIndex sets(pool);
  EXPECT_EQ(Text(sets.premiumShowcases), showcases);
  EXPECT_EQ(Text(sets.otherDatasets), others);
  EXPECT_FALSE(logs->Has("DataSetIndex: error"));

  // 70 systems; the first three name 25 modules each, so the modules too
  // take more than one transaction and a batch ends inside a system's.
  auto served = [](uint16_t type, DbAttrId nameAttr, const std::string& name, int32_t version,
                   const std::function<void(DbObject*)>& more) {
    return Loose(type, [&](DbObject* o) {
      o->SetStringUtf8(nameAttr, name.c_str());
      o->SetStringUtf8(DbSwSystemBaseData::kAttrServerId, name.c_str());
      o->SetInt(DbSwSystemBaseData::kAttrServerVersion, version);
      if (more) more(o);
    });
  };
  std::string expected;
  for (int32_t s = 0; s < 70; ++s) {
    char name[16];
    snprintf(name, sizeof name, "s%02d", static_cast<int>(s));
    expected += std::string(name) + "-" + std::to_string(s) + "|";
    std::vector<uint32_t> modules;
    for (int32_t m = 0; s < 3 && m < 25; ++m) {
      const std::string module = std::string(name) + "m" + std::to_string(m);
      modules.push_back(served(DbSwModule::kTypeCode, DbSwModuleBaseData::kAttrName, module, m, [](DbObject* o) {
        o->SetStringUtf8(DbSwModuleBaseData::kAttrModuleVersion, "1");
        o->SetStringUtf8(DbSwModuleBaseData::kAttrModuleRelease, "1");
        o->AddFile(DbSwModuleBaseData::kAttrModuleFile, o->GetFsId());
      }));
      ASSERT_NE(modules.back(), 0u);
      expected += module + "-" + std::to_string(m) + "|";
    }
    ASSERT_NE(served(DbSwSystem::kTypeCode, DbSwSystemBaseData::kAttrName, name, s,
                     [&](DbObject* o) {
                       for (uint32_t m : modules) {
                         ref<DbObject> t;
                         ASSERT_EQ(DbActive::OpenObject(pool, m, -1, &t), 0);
                         o->AddObject(DbSwSystemBaseData::kAttrModule, t.get());
                       }
                     }),
              0u);
  }
  ref<SoftwareDesc> desc = new (pool) SoftwareDesc(1);
  EXPECT_EQ(std::string(desc->GetDescription()), expected);
  EXPECT_FALSE(logs->Has("SoftwareDesc: failed"));
  EXPECT_FALSE(logs->Has("SwSystemUtil: didn't get"));
}

// An object of another type among the names breaks the schema where it
// lies: the index reports nothing, the description keeps the systems before
// it (of earlier batches too) and leaves out the rest.
TEST_F(Sources, AnObjectOfAnotherTypeEndsTheListsWhereItLies) {
  std::string expected;
  for (int32_t i = 0; i < 60; ++i) {
    char name[16];
    snprintf(name, sizeof name, "s%02d", static_cast<int>(i));
    ASSERT_NE(Loose(DbSwSystem::kTypeCode, [&](DbObject* o) {
                o->SetStringUtf8(DbSwSystemBaseData::kAttrName, name);
                o->SetStringUtf8(DbSwSystemBaseData::kAttrServerId, name);
                o->SetInt(DbSwSystemBaseData::kAttrServerVersion, i);
              }),
              0u);
    if (i <= 55) expected += std::string(name) + "-" + std::to_string(i) + "|";
    ASSERT_NE(Loose(DbDataSet::kTypeCode, [&](DbObject* o) {
                o->SetStringUtf8(DbDataSetBaseData::kAttrName, (std::string("SC_") + name).c_str());
                o->SetInt(DbDataSetBaseData::kAttrServerVersion, i);
                o->SetInt(DbDataSetBaseData::kAttrDate, 20000);
              }),
              0u);
  }
  // Sorts after "s55" and "SC_s55", in the second batch of each directory.
  for (const char* path : {"/SwSystem/s55x", "/DataSet/SC_s55x"})
    ASSERT_NE(Loose(DbSwModule::kTypeCode, [&](DbObject* o) {
                o->SetStringUtf8(DbSwModuleBaseData::kAttrName, "stray");
                o->AddStringUtf8(kDbAttrPath, path);
              }),
              0u);
  DataSetIndex sets(pool);
  EXPECT_EQ(Text(sets.premiumShowcases), "<null>");
  EXPECT_TRUE(logs->Has("DataSetIndex: error 0x30008"));
  ref<SoftwareDesc> desc = new (pool) SoftwareDesc(1);
  EXPECT_EQ(std::string(desc->GetDescription()), expected);
  EXPECT_TRUE(logs->Has("SoftwareDesc: failed to open /SwSystem/s55x"));
}

}  // namespace

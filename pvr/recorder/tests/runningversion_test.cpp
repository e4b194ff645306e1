// The running version's fallbacks (active system, build file, compile date),
// the feature test and the upload permissions, on a mounted database with a
// real resource file.
#include "pvr/recorder/runningversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/config/dbarmconfigutil.h"
#include "db/config/dbsetupserviceconfig.h"
#include "graphics/tests/resourcefixture.h"
#include "platform/kelupath.h"
#include "testing/kelutest.h"

namespace {

// The compile date and time of the library, "%s, %s" of __DATE__ and __TIME__.
const std::string kCompileName = "(compile date)";
bool IsCompileName(const std::string& name) {
  // __DATE__ pads a day below 10 with a space, as in "Jan  5 2024", hence the blank allowed in the
  // first day position.
  return std::regex_match(name, std::regex("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}, [0-9]{2}:[0-9]{2}:[0-9]{2}"));
}

struct RunningVersion : rmtest::ResourceVolume {
  ref<DbCacheManager> manager;
  void SetUp() override {
    ResourceVolume::SetUp();
    DbCacheManager::Create(pool, 0, 0, 0, &manager);
  }
  void TearDown() override {
    // The fixture gives up its own reference before the manager is destroyed, and the volume
    // beneath both goes last.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbForgetGlobals();
    ResourceVolume::TearDown();
  }
  // The default version text in group 2 and an active system named `name`
  // (none for null).
  void MakeSystemNamed(const char* name) {
    // The group comes first because the system object links to it by id. Group 2 with number 0x112
    // makes the id 0x00020112, which shows up as text when no resources exist.
    std::vector<DbObjId> groups = {MakeGroup(2, {{0x112, "Default Build"}})};
    ASSERT_NE(Make(DbSwSystemBaseData::kTypeCode,
                   [&](DbObject* o) {
                     // A null name leaves the attribute unset, which is a different case from an
                     // empty name.
                     if (name) o->SetStringUtf8(DbSwSystemBaseData::kAttrName, name);
                     o->SetInt(DbSwSystemBaseData::kAttrActive, 1);
                     o->SetStringUtf8(DbSwSystemBaseData::kAttrResourceChecksum, kRmBuiltInChecksum);
                     ref<DbObject> group;
                     // A failed ASSERT returns from this lambda only: the test is marked as
                     // failed, but Make still goes on with an object that has no group.
                     ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, groups[0], &group), 0);
                     o->AddObject(DbSwSystemBaseData::kAttrResourceGroup, group);
                   }),
              0u);
    // The resource state is built last, when the active system and its group are already in the
    // database.
    ASSERT_EQ(CreateResourceManagerStateHeavy(pool), 0);
  }
  static void BuildFile(const std::string& text) { kelutest::WriteFile(KeluPath(kBuildVersionPath), text); }
  static std::string Name(void (*get)(ref<ZelString>*, ZelMempool*)) {
    ref<ZelString> s;
    get(&s, pool);
    // A getter that leaves the string null yields "(none)", so the comparison fails with readable
    // text instead of a null access.
    return s ? s->Utf8() : "(none)";
  }
};

TEST_F(RunningVersion, BuildFileGivesFirstAndThirdWord) {
  struct Case {
    const char* file;  // null: no file
    // Spaces and newlines separate words alike, and a run of spaces counts as one. With fewer than
    // three words, the compile date is expected.
    std::string name;
  } cases[] = {
      {"box 9.4 release-12 extra\n", "box/release-12"},
      {"box\n9.4\nrelease-12", "box/release-12"},
      {"box  9.4 r3", "box/r3"},
      {"onlyword\n", kCompileName},
      {"two words\n", kCompileName},
      {"", kCompileName},
      {nullptr, kCompileName},
  };
  for (const Case& c : cases) {
    // Removes the file of the previous case, which the null case would otherwise still read.
    unlink(KeluPath(kBuildVersionPath).c_str());
    if (c.file) BuildFile(c.file);
    std::string name = Name(GetBuildVersionName);
    if (c.name == kCompileName)
      EXPECT_TRUE(IsCompileName(name)) << name << " of " << (c.file ? c.file : "(no file)");
    else
      EXPECT_EQ(name, c.name) << (c.file ? c.file : "(no file)");
  }
  // Only the first 255 bytes count: a third word past them is not seen.
  BuildFile("a b" + std::string(300, ' ') + "c");
  // The "c" sits at index 303, beyond the 255 bytes read, so two words remain and the compile date
  // is used.
  EXPECT_TRUE(IsCompileName(Name(GetBuildVersionName)));
}

TEST_F(RunningVersion, ActiveSystemNameOrTheBuildFile) {
  BuildFile("box 9.4 r7\n");
  struct Case {
    const char* system;
    // A real name is used as it stands. "local", the default text, an empty name and a missing
    // name all lead to the build file.
    std::string name;
  } cases[] = {
      {"7.2-01-1-140", "7.2-01-1-140"},
      {"local", "box/r7"},
      {"Default Build", "box/r7"},
      {"", "box/r7"},
      {nullptr, "box/r7"},
  };
  for (const Case& c : cases) {
    // Restarting the fixture leaves the database with just the active system of the current case.
    TearDown();
    SetUp();
    BuildFile("box 9.4 r7\n");
    MakeSystemNamed(c.system);
    EXPECT_EQ(Name(GetRunningVersionName), c.name) << (c.system ? c.system : "(no name)");
  }
  // The active system's own name falls back to the default text.
  EXPECT_EQ(Name(GetActiveSwSystemName), "Default Build");
}

TEST_F(RunningVersion, NoActiveSystemReadsTheDefaultText) {
  BuildFile("box 9.4 r7\n");
  // No resources either: the default text is the id's own text.
  EXPECT_EQ(Name(GetActiveSwSystemName), "0x00020112");
  // The running version passes over the default text, even in its bare id form, and takes the
  // build file.
  EXPECT_EQ(Name(GetRunningVersionName), "box/r7");
}

TEST_F(RunningVersion, FeatureBySubstring) {
  // The temporary reference returned by Text lives until the end of the return statement, so the
  // raw pointer stays valid during the call.
  auto on = [](const char* name) { return IsServiceFeatureOn(pool, name ? rmtest::ResourceVolume::Text(name).get() : nullptr); };
  EXPECT_EQ(IsSerialLoggingFeatureOn(pool), 0) << "no list";
  ASSERT_EQ(AddDataGroupLists(pool, Text("GROUP_A").get()), 0);
  ASSERT_EQ(AddDataGroupLists(pool, Text("x;SF_SerialLogging;SF_Other").get()), 0);
  EXPECT_EQ(IsSerialLoggingFeatureOn(pool), 1);
  // Sharing the start "SF_Serial" with an entry is not enough; the whole name must occur in it.
  EXPECT_EQ(on("SF_SerialCtrl"), 0);
  // "GROUP" is found inside "GROUP_A", which also shows that the second AddDataGroupLists call
  // kept the first list.
  EXPECT_EQ(on("GROUP"), 1);
  EXPECT_EQ(on(""), 0) << "an empty name would be in every entry";
  EXPECT_EQ(on(nullptr), 0);
}

TEST_F(RunningVersion, LogsTheFirstLine) {
  struct Case {
    const char* file;
    // An empty file or an empty first line still logs the prefix with nothing after it; a missing
    // file logs no record.
    const char* record;  // null: nothing logged
  } cases[] = {
      {"9.4-01-2-123 box\nsecond\n", "Running version 9.4-01-2-123 box"},
      {"\nsecond\n", "Running version "},
      {"", "Running version "},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    unlink(KeluPath(kBuildVersionPath).c_str());
    if (c.file) BuildFile(c.file);
    // The result is dropped: this reads away earlier records so that they do not count for this
    // case.
    Logged();
    LogRunningVersion(pool);
    std::vector<std::string> records = Logged();
    bool found = false;
    // Each record is taken by value because its trailing zero bytes and newlines are cut off
    // before the comparison.
    for (std::string r : records)
      if (r.find("Running version") != std::string::npos) {
        found = true;
        while (!r.empty() && (r.back() == '\0' || r.back() == '\n')) r.pop_back();
        if (c.record) {
          EXPECT_NE(r.find("RunVismora"), std::string::npos) << r;
          // Compares just the end of the record, since other text such as the thread or function
          // name comes before the message.
          EXPECT_EQ(r.substr(r.size() - strlen(c.record)), c.record) << r;
        }
      }
    // For the null case a matching record sets found, and this comparison then fails.
    EXPECT_EQ(found, c.record != nullptr) << (c.file ? c.file : "(no file)");
  }
  // A first line longer than the buffer: 79 characters, less the last one.
  BuildFile(std::string(100, 'v') + "\n");
  Logged();
  LogRunningVersion(pool);
  EXPECT_TRUE(LoggedText("Running version " + std::string(78, 'v')));
}

TEST_F(RunningVersion, UploadPermissions) {
  for (int backhaul = 0; backhaul < 2; backhaul++)
    for (int personal = 0; personal < 2; personal++) {
      ASSERT_EQ(SetBackhaulDataOn(pool, backhaul), 0);
      ASSERT_EQ(SetPersonalDataOn(pool, personal), 0);
      // Both start at -1, a value neither flag can have here, so an output that was not written is
      // noticed.
      int32_t b = -1, p = -1;
      // The return value follows the personal flag alone: with backhaul 1 and personal 0 it is 0.
      EXPECT_EQ(GetBackhaulFlags(&b, &p), personal);
      EXPECT_EQ(b, backhaul);
      EXPECT_EQ(p, personal);
      // Personal upload needs both permissions, so one of the four combinations gives 1.
      EXPECT_EQ(FPersonalBackhaulOn(), backhaul && personal);
    }
  EXPECT_EQ(GetMinRecordQuality(), 0);
  EXPECT_EQ(GetMaxRecordQuality(), 100);
}

}  // namespace

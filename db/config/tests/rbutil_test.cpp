// The clean-up of expired loop sets and audio backgrounds on a mounted
// database: what goes, what stays, and the running system's own bundles.
#include <gtest/gtest.h>

#include <string>

#include "db/config/dbrbutil.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbloopset.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zeltime.h"

namespace {

// Stands for an absent expiration attribute. It is never stored, unlike 0, which is a case of its
// own.
constexpr int32_t kNoExpiration = -1;

struct RbUtilTest : schematest::SchemaDb {
  // Expirations are compared as whole day numbers, so the seconds within the day are dropped.
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, seconds = 0;
    now.ToDaySeconds(&day, &seconds);
    return day;
  }
  // Stores a bundle and returns its file id. The two types keep their name under different
  // attributes, so the type selects which one is set.
  static uint32_t Bundle(uint16_t type, const std::string& name, int32_t expiration) {
    return Make(type, [&](DbObject* o) {
      o->SetStringUtf8(type == DbLoopSet::kTypeCode ? DbLoopSetData::kAttrName : DbAudioBackgroundData::kAttrName,
                       name.c_str());
      if (expiration != kNoExpiration) o->SetInt(kDbAttrExpiration, expiration);
    });
  }
  // "/SwSystem/ACTIVE" with one resource group listing the bundle.
  static void Install(uint32_t bundle) {
    // The group is an object of its own, while the item is a subobject of the group and holds the
    // reference to the bundle. Each step runs only if the ones before it succeeded, and the links
    // are made once all four objects are there.
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> system, group, item, target;
                ZelStatus err = DbDatabase::CreateObject(pool, 12, &system);
                if (!err) err = DbDatabase::CreateObject(pool, 25, &group);
                if (!err) err = DbDatabase::OpenPrimaryObject(pool, bundle, &target);
                if (!err) err = DbDatabase::CreateSubobject(pool, 26, group, &item);
                if (err) return err;
                system->AddStringUtf8(0xC0010, "S");
                system->AddInt(0xC0011, 1);
                system->AddObject(0xC0013, group);
                group->AddInt(0x190010, 1);
                item->AddInt(0x1A0010, 1);
                group->AddObject(0x190011, item);
                item->AddObject(0x1A0012, target);
                return kZelOk;
              }),
              0);
    ASSERT_NE(Named("/SwSystem/ACTIVE"), 0u);
  }
  // Reads bit 0 of the object's bits by file id. This works after the clean-up too, when the
  // bundle can no longer be found by its name.
  static bool Rubbish(uint32_t fsid) {
    bool bit = false;
    EXPECT_EQ(Stored(DbObjId{fsid, -1}, [&](DbObject* o) { bit = o->GetBit(kDbAttrBits, 0); }), 0);
    return bit;
  }
};

// Expiration today already removes a bundle, while 0 does not, although it is a smaller day
// number. LsRunning expired ten days ago and stays because the active system lists it.
TEST_F(RbUtilTest, ExpiredBundlesGoFromBothFoldersAndTheOthersStay) {
  const int32_t today = Today();
  struct Case {
    uint16_t type;
    const char* name;
    int32_t expiration;
    bool active;
    bool removed;
  } cases[] = {
      {DbLoopSet::kTypeCode, "LsYesterday", today - 1, false, true},
      {DbLoopSet::kTypeCode, "LsToday", today, false, true},  // its day has begun
      {DbLoopSet::kTypeCode, "LsTomorrow", today + 1, false, false},
      {DbLoopSet::kTypeCode, "LsForever", kNoExpiration, false, false},
      {DbLoopSet::kTypeCode, "LsZero", 0, false, false},
      {DbLoopSet::kTypeCode, "LsRunning", today - 10, true, false},
      {DbAudioBackground::kTypeCode, "AbYesterday", today - 1, false, true},
      {DbAudioBackground::kTypeCode, "AbTomorrow", today + 1, false, false},
      {DbAudioBackground::kTypeCode, "AbForever", kNoExpiration, false, false},
  };
  // The ids are kept from creation because a removed bundle has no name left to look it up by.
  uint32_t fsids[std::size(cases)];
  for (size_t i = 0; i < std::size(cases); ++i) {
    fsids[i] = Bundle(cases[i].type, cases[i].name, cases[i].expiration);
    ASSERT_NE(fsids[i], 0u);
    // Must come before the clean-up, which would otherwise treat the bundle as any other expired
    // one.
    if (cases[i].active) Install(fsids[i]);
  }
  ASSERT_EQ(DbRbUtil::CleanUpRb(pool), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    std::string dir = c.type == DbLoopSet::kTypeCode ? "/Resource/LoopSet/" : "/Resource/AudioBackground/";
    // A bundle that stays must still have its own file id under its name; a removed one resolves
    // to 0.
    EXPECT_EQ(Named((dir + c.name).c_str()), c.removed ? 0u : fsids[i]);
    // Both effects go together: the bit is set on the bundles that left their folder and clear on
    // those that stayed.
    EXPECT_EQ(Rubbish(fsids[i]), c.removed);
  }
  // A second run finds nothing more to do.
  EXPECT_EQ(DbRbUtil::CleanUpRb(pool), 0);
  EXPECT_NE(Named("/Resource/LoopSet/LsRunning"), 0u);
}

// The first run has nothing to look at. The second has an expired bundle but no
// "/SwSystem/ACTIVE", and the bundle is still removed: without an active system nothing is held
// back.
TEST_F(RbUtilTest, NoBundlesAndNoSoftwareSystemIsNoError) {
  EXPECT_EQ(DbRbUtil::CleanUpRb(pool), 0);
  uint32_t old = Bundle(DbLoopSet::kTypeCode, "Old", Today() - 3);
  EXPECT_EQ(DbRbUtil::CleanUpRb(pool), 0);
  EXPECT_TRUE(Rubbish(old));
}

}  // namespace

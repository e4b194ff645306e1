// Showcase availability over clips named in "/Clips/Auth" and
// "/Clips/NotAuth", recordings of either state, items written as raw
// objects and a showcase program index built here.
#include "db/query/dbshowcasehelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/core/dbindexformat.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/dbshowing.h"
#include "db/schema/tests/guidefixture.h"
#include "mfs/nmpath.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

struct ShowcaseHelperTest : schematest::GuideVolume {
  // Recorded clips "abc:1" and "abcd", a later "abc:2" still recording,
  // and "xyz" and "xyz:9" only under NotAuth.
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders, 0, 0, &manager);
    uint32_t done = Recording(4), busy = Recording(7);
    abc1 = Clip(done, "/Clips/Auth/abc:1");
    Clip(busy, "/Clips/Auth/abc:2");
    abcd = Clip(done, "/Clips/Auth/abcd");
    Clip(done, "/Clips/NotAuth/xyz");
    xyz = Clip(done, "/Clips/NotAuth/xyz:9");  // the latest name of the two wins
    manager->Flush();
  }
  // Sets the reference attribute to the primary object fsid, as the
  // cache's save writes references. In the Tx.
  static void Link(DbObject* o, DbAttrId attr, uint32_t fsid) {
    DbSetCacheSave(true);
    o->SetObjId(attr, DbObjId{fsid, -1});
    DbSetCacheSave(false);
  }
  // Made in state 1 with its showing, then State written raw: the cache's
  // audit keeps a recording in a later state without parts from being saved.
  uint32_t Recording(int32_t state) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(0, 20, 60, 7, 2, 1, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    uint32_t fsid = r ? r->GetObjectRef().idFile : 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o)) return s;
                o->SetInt(DbRecordingBaseData::kAttrState, state);
                return kZelOk;
              }),
              0);
    return fsid;
  }
  // A clip of the recording, named at path. Recording is index-made: it is
  // written as the indexer would, once the clip is stored.
  static uint32_t Clip(uint32_t recording, const char* path) {
    uint32_t fsid = Make(DbClipBaseData::kTypeCode, [&](DbObject* o) { o->SetInt(DbClipBaseData::kAttrAuthorized, 1); });
    EXPECT_EQ(Tx([&] { return NmPath::LinkMakingDirectories(pool, path, fsid); }), 0);
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbActive::OpenObject(pool, fsid, -1, &o)) return s;
                DbSetIndexedObject(o.get());
                o->SetObjId(DbClipBaseData::kAttrRecording, DbObjId{recording, -1});
                DbSetIndexedObject(nullptr);
                return kZelOk;
              }),
              0);
    return fsid;
  }
  static void DaySeconds(int32_t daysFromNow, int32_t* day, int32_t* seconds) {
    ZelTime t;
    t.SetNow();
    (t + ZelTime(int64_t{daysFromNow} * 86400 * ZelTime::kNsPerSec)).ToDaySeconds(day, seconds);
  }
  // A ShowcaseItem of a new Showcase, expiring days from now; fill sets
  // what it points at.
  template <class Fill>
  static DbObjId Item(int32_t days, Fill fill) {
    int32_t day = 0, seconds = 0;
    DaySeconds(days, &day, &seconds);
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> showcase, item;
                if (ZelStatus s = DbDatabase::CreateObject(pool, DbShowcaseBaseData::kTypeCode, &showcase)) return s;
                if (ZelStatus s = DbDatabase::CreateSubobject(pool, DbShowcaseItemBaseData::kTypeCode, showcase.get(),
                                                              &item))
                  return s;
                showcase->SetStringUtf8(DbShowcaseBaseData::kAttrName, "Promo");
                item->SetInt(DbShowcaseItemBaseData::kAttrExpirationDate, day);
                item->SetInt(DbShowcaseItemBaseData::kAttrExpirationTime, seconds);
                fill(item.get());
                showcase->AddObject(DbShowcaseBaseData::kAttrItem, item.get());
                id = item->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }
  static uint32_t Looked(const char* ident) {
    ref<DbClip> clip = DbShowcaseLookup(pool, Text(ident).get());
    return clip ? clip->GetObjectRef().idFile : 0;
  }
  static int32_t Available(const DbObjId& item) {
    int32_t available = -1;
    ref<DbShowcaseItemHelper> helper;
    EXPECT_EQ(Job([&] { return DbShowcaseItemHelper::Create(pool, item, &helper); }), 0);
    if (!helper) return -1;
    EXPECT_EQ(helper->FAvailableRetried(pool, &available), 0);
    return available;
  }
  uint32_t abc1 = 0, abcd = 0, xyz = 0;
};

TEST_F(ShowcaseHelperTest, ClipLookupByIdentifier) {
  struct Case {
    const char* ident;
    uint32_t want;
  } cases[] = {
      {"abc", abc1},  // the later abc:2 is not recorded yet
      {"/abc", abc1},
      {"abcd", abcd},
      {"ab", 0},
      {"xyz", 0},  // the identifier alone is looked up under Auth only
      {"NotAuth/xyz", xyz},
      {"NotAuth/abc", abc1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ident);
    EXPECT_EQ(Looked(c.ident), c.want);
  }
  ref<DbClipPlayList> list;
  DbClipPlayList::NewDetached(&list, pool);
  for (const char* ident : {"abc", "xyz", "abcd", "none"}) list->AddClipToPlay(Text(ident).get());
  int32_t count = -1;
  ASSERT_EQ(DbCountPlayableClipsRetried(pool, list.get(), &count), 0);
  EXPECT_EQ(count, 2);
  int32_t has = -1;
  ASSERT_EQ(DbFAnyPlayableClipRetried(pool, list.get(), &has), 0);
  EXPECT_EQ(has, 1);
  ref<DbClipPlayList> unplayable;
  DbClipPlayList::NewDetached(&unplayable, pool);
  for (const char* ident : {"xyz", "none"}) unplayable->AddClipToPlay(Text(ident).get());
  ASSERT_EQ(DbFAnyPlayableClipRetried(pool, unplayable.get(), &has), 0);
  EXPECT_EQ(has, 0);

  // An item without a play list has no clip.
  ref<DbShowcaseItemHelper> item;
  DbObjId bare = Item(1, [](DbObject*) {});
  ASSERT_EQ(Job([&] { return DbShowcaseItemHelper::Create(pool, bare, &item); }), 0);
  int32_t none = -1;
  ASSERT_EQ(DbFItemHasNoClipRetried(pool, item.get(), &none), 0);
  EXPECT_EQ(none, 1);
  ASSERT_EQ(Job([&] { return DbFItemHasClip(pool, item.get(), &has); }), 0);
  EXPECT_EQ(has, 0);
}

TEST_F(ShowcaseHelperTest, ItemsAvailableWhileUnexpiredAndBacked) {
  auto program = [&](DbObject* o) { Link(o, DbShowcaseItemBaseData::kAttrProgram, programM.idFile); };
  EXPECT_EQ(Available(Item(1, program)), 1);
  EXPECT_EQ(Available(Item(-1, program)), 0) << "expired";
  EXPECT_EQ(Available(Item(1, [](DbObject*) {})), 0) << "nothing to watch";
  ref<DbShowcaseItemHelper> none;
  EXPECT_EQ(Job([&] { return DbShowcaseItemHelper::Create(pool, programM, &none); }), errDbCorruptObject);
}

// With a showcase program index that holds other programs only, a package
// is available only through a recorded clip of its own.
TEST_F(ShowcaseHelperTest, PackageItemNeedsAPromotionOrARecordedClip) {
  auto named = [](DbObject* o) { o->SetStringUtf8(DbPackageBaseData::kAttrName, "Bundle"); };
  uint32_t withClip = Make(DbPackage::kTypeCode, named);
  uint32_t without = Make(DbPackage::kTypeCode, named);
  ASSERT_NE(without, 0u);
  auto build = [&](const char* name, uint32_t size, DbCompareFn compare, std::vector<std::vector<uint8_t>> entries) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(size, 64 * 1024, 4096, kDbPaths.showcaseIndex, name, compare), 0);
    for (auto& e : entries) ASSERT_EQ(w->Add(e.data()), 0);
    ASSERT_EQ(w->Finish(100), 0);
  };
  int32_t day = 0, seconds = 0;
  DaySeconds(10, &day, &seconds);
  std::vector<uint8_t> promoted(16, 0), clip(64, 0);
  ZelPutBe32(promoted.data(), 0x7fff0);  // some other program
  ZelPutBe32(promoted.data() + 4, static_cast<uint32_t>(day));
  ZelPutBe32(promoted.data() + 12, 1);
  ZelPutBe32(clip.data(), withClip);
  ZelPutBe32(clip.data() + 4, static_cast<uint32_t>(day));
  memcpy(clip.data() + 12, "abc", 3);
  build("ShowcaseHasProgramIndex", 16, DbCompareKey16, {promoted});
  build("ShowcaseHasClipIndex", 64, DbCompareKey64, {clip});
  manager->Flush();
  auto package = [](uint32_t id) {
    return [id](DbObject* o) { Link(o, DbShowcaseItemBaseData::kAttrPackage, id); };
  };
  EXPECT_EQ(Available(Item(1, package(withClip))), 1);
  EXPECT_EQ(Available(Item(1, package(without))), 0);
}

}  // namespace

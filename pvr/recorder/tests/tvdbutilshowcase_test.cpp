// The clip icons of showcase items, from recorded clips named in
// "/Clips/Auth", play lists of them and a showcase clip index built here;
// and the showcases' id texts.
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
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/dbshowing.h"
#include "db/schema/tests/guidefixture.h"
#include "mfs/nmpath.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelbyteorder.h"

namespace {

// Builds showcases, packages, clips and a clip index on a test volume, then checks which icon
// TvDbUtil picks for a showcase item and how server ids are cut to text. SetUp makes one clip that
// can play, "abc", and one package the index lists it for. Item then combines a program, a package
// and a play list for each case. A clip name plays here when it is linked under "/Clips/Auth" and
// its recording is complete, so "none" stands for a clip that cannot be found. These two values
// are the icons expected for a clip and for a clip list.
constexpr uint32_t kClipIcon = 0x2A001A, kClipListIcon = 0x2A001B;

struct ShowcaseIcons : schematest::GuideVolume {
  uint32_t packageWithClip = 0, packageWithout = 0;
  // A recorded clip "abc", two packages and a clip index that lists "abc"
  // for the first.
  void SetUp() override {
    schematest::GuideVolume::SetUp();
    // The fixture's pointer is cleared before its manager is destroyed, so it never points to a
    // dead one. The replacement is created with index readers, which the package lookup needs to
    // read the index written below.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders, 0, 0, &manager);
    // The order matters: the clip stores the recording's id, so the recording has to exist first.
    uint32_t recording = Recording();
    Clip(recording, "/Clips/Auth/abc");
    auto named = [](DbObject* o) { o->SetStringUtf8(DbPackageBaseData::kAttrName, "Bundle"); };
    packageWithClip = Make(DbPackage::kTypeCode, named);
    packageWithout = Make(DbPackage::kTypeCode, named);
    int32_t day = 0, seconds = 0;
    // Taken from the clock, so the index entry lies ten days ahead whenever the test runs.
    DaySeconds(10, &day, &seconds);
    // An entry is 64 bytes: the package's id at 0 and the day at 4, both big-endian, then the clip
    // name at 12. The rest stays zero, which also ends the name.
    std::vector<uint8_t> clip(64, 0);
    ZelPutBe32(clip.data(), packageWithClip);
    ZelPutBe32(clip.data() + 4, static_cast<uint32_t>(day));
    memcpy(clip.data() + 12, "abc", 3);
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(64, 64 * 1024, 4096, kDbPaths.showcaseIndex, "ShowcaseHasClipIndex", DbCompareKey64), 0);
    ASSERT_EQ(w->Add(clip.data()), 0);
    ASSERT_EQ(w->Finish(100), 0);
    // The manager was created before this index existed, so it is flushed once the index is
    // finished.
    manager->Flush();
  }
  // Sets a link to a whole object, hence -1 as the second part of the id. The cache-save flag
  // belongs to the thread, so it is switched off again at once and does not cover later writes.
  static void Link(DbObject* o, DbAttrId attr, uint32_t fsid) {
    DbSetCacheSave(true);
    o->SetObjId(attr, DbObjId{fsid, -1});
    DbSetCacheSave(false);
  }
  // A complete recording (State written raw: the cache keeps a complete one
  // without parts from being saved).
  uint32_t Recording() {
    // Created in state 1 with its showing, then moved to state 4 in a second transaction on the
    // raw object.
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(0, 20, 60, 7, 2, 1, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    // A failed creation gives 0 here, so the helper reports the failure without touching a null
    // recording.
    uint32_t fsid = r ? r->GetObjectRef().idFile : 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                if (ZelStatus s = DbDatabase::OpenPrimaryObject(pool, fsid, &o)) return s;
                o->SetInt(DbRecordingBaseData::kAttrState, 4);
                return kZelOk;
              }),
              0);
    return fsid;
  }
  // Stores an authorized clip, links it under the path, then sets its recording. The last step
  // needs the stored clip, and is done with the thread marked as indexing it, just for that write.
  static void Clip(uint32_t recording, const char* path) {
    uint32_t fsid =
        Make(DbClipBaseData::kTypeCode, [&](DbObject* o) { o->SetInt(DbClipBaseData::kAttrAuthorized, 1); });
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
  }
  // The day count is widened to 64 bits before it is multiplied, since a few days in nanoseconds
  // are far beyond 32 bits.
  static void DaySeconds(int32_t daysFromNow, int32_t* day, int32_t* seconds) {
    ZelTime t;
    t.SetNow();
    (t + ZelTime(int64_t{daysFromNow} * 86400 * ZelTime::kNsPerSec)).ToDaySeconds(day, seconds);
  }
  // A ShowcaseItem of a new Showcase with the given links (0: none) and a
  // play list of the clip (null: none).
  DbObjId Item(uint32_t program, uint32_t package, const char* clip) {
    int32_t day = 0, seconds = 0;
    // Expires a day from now, so the item is still current while the test runs.
    DaySeconds(1, &day, &seconds);
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> showcase, item;
                if (ZelStatus s = DbDatabase::CreateObject(pool, DbShowcaseBaseData::kTypeCode, &showcase)) return s;
                // The item and the play list are both subobjects of the showcase, so they share
                // its file. Each must also be attached to its owner, the list to the item and the
                // item to the showcase.
                if (ZelStatus s = DbDatabase::CreateSubobject(pool, DbShowcaseItemBaseData::kTypeCode, showcase.get(),
                                                              &item))
                  return s;
                showcase->SetStringUtf8(DbShowcaseBaseData::kAttrName, "Promo");
                item->SetInt(DbShowcaseItemBaseData::kAttrExpirationDate, day);
                item->SetInt(DbShowcaseItemBaseData::kAttrExpirationTime, seconds);
                if (program) Link(item.get(), DbShowcaseItemBaseData::kAttrProgram, program);
                if (package) Link(item.get(), DbShowcaseItemBaseData::kAttrPackage, package);
                if (clip) {
                  ref<DbObject> list;
                  if (ZelStatus s = DbDatabase::CreateSubobject(pool, DbClipPlayListBaseData::kTypeCode,
                                                                showcase.get(), &list))
                    return s;
                  list->SetStringUtf8(DbClipPlayListBaseData::kAttrName, "Clips");
                  list->AddStringUtf8(DbClipPlayListBaseData::kAttrClipToPlay, clip);
                  item->AddObject(DbShowcaseItemBaseData::kAttrClipPlayList, list.get());
                }
                showcase->AddObject(DbShowcaseBaseData::kAttrItem, item.get());
                // Read inside the transaction, while the item is still open; the reference ends
                // with the lambda. If a step fails, the id returned stays null.
                id = item->GetObjIdOf();
                return kZelOk;
              }),
              0);
    return id;
  }
};

TEST_F(ShowcaseIcons, TheIconFollowsThePlayListThenThePackage) {
  struct Case {
    const char* name;
    bool program;
    // A pointer to member lets the table name a package of the fixture; null means no package.
    uint32_t ShowcaseIcons::*package;
    const char* clip;
    uint32_t icon;
  } cases[] = {
      {"clip list that plays", false, nullptr, "abc", kClipListIcon},
      {"package with a list that plays", false, &ShowcaseIcons::packageWithout, "abc", kClipListIcon},
      {"program with a list that plays", true, nullptr, "abc", kClipIcon},
      {"clip list that does not play", false, nullptr, "none", 0},
      {"package with a recorded clip", false, &ShowcaseIcons::packageWithClip, "none", kClipIcon},
      {"package without a list", false, &ShowcaseIcons::packageWithClip, nullptr, kClipIcon},
      {"package without clips", false, &ShowcaseIcons::packageWithout, nullptr, 0},
      {"program alone", true, nullptr, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbObjId item = Item(c.program ? programM.idFile : 0, c.package ? this->*c.package : 0, c.clip);
    EXPECT_EQ(TvDbUtil::GetShowcaseItemIcon(pool, item), c.icon);
  }
  // An id of another type gives no icon rather than an error or a crash.
  EXPECT_EQ(TvDbUtil::GetShowcaseItemIcon(pool, programM), 0u);  // not an item
}

TEST_F(ShowcaseIcons, ServerIdTextsAreCutToFifteenCharacters) {
  struct Case {
    bool package;
    const char* id;  // null: none
    const char* text;
  } cases[] = {
      {false, "SRV-1", "SRV-1"},   {false, "0123456789ABCDEFG", "0123456789ABCDE"}, {false, nullptr, "0"},
      {true, "PKG-1", "PKG-1"},    {true, "P123456789ABCDEFG", "P123456789ABCDE"},  {true, nullptr, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t type = c.package ? DbPackage::kTypeCode : DbShowcase::kTypeCode;
    uint32_t fsid = Make(type, [&](DbObject* o) {
      o->SetStringUtf8(c.package ? DbPackageBaseData::kAttrName : DbShowcaseBaseData::kAttrName, "Promo");
      if (c.id)
        o->SetStringUtf8(c.package ? DbPackageBaseData::kAttrServerId : DbShowcaseBaseData::kAttrServerId, c.id);
    });
    ASSERT_NE(fsid, 0u);
    // Fifteen characters and the terminator. The buffer is filled with 'x' first, so a missing
    // terminator would show up in the comparison instead of being hidden by zeros.
    char text[16];
    memset(text, 'x', sizeof text);
    ASSERT_EQ(Job([&]() -> ZelStatus {
                // The toolbox has one overload for packages and one for showcases, so the object
                // must be fetched as its own type.
                if (c.package) {
                  ref<DbPackage> p;
                  if (ZelStatus e = DbPackageBase::Fetch(DbObjId{fsid, -1}, &p)) return e;
                  TvDbUtil::GetShowcaseServerIdText(p.get(), text);
                } else {
                  ref<DbShowcase> s;
                  if (ZelStatus e = DbShowcaseBase::Fetch(DbObjId{fsid, -1}, &s)) return e;
                  TvDbUtil::GetShowcaseServerIdText(s.get(), text);
                }
                return kZelOk;
              }),
              0);
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace

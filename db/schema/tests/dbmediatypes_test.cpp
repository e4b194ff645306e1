// Background sounds, recording annotations and bit-rate tables, through
// jobs on a volume.
#include <gtest/gtest.h>

#include "db/core/dbactive.h"
#include "db/schema/dbarmconfig.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbaudiobackgrounditem.h"
#include "db/schema/dbauxinfo.h"
#include "db/schema/dbbitrateestimate.h"
#include "db/schema/dbbookmark.h"
#include "db/schema/tests/typesfixture.h"

namespace typestest {
namespace {

using MediaTypesTest = TypesVolume;

// Compares the five types with their designed tables, then checks which of them name server fields
// and which refuse to be built from a detached handle.
TEST_F(MediaTypesTest, LayoutsFollowTheTables) {
  ref<DbCached> background = Loose<DbAudioBackground>();
  // The four common attributes, with ids below 0x10, come first, followed by the type's own from
  // 0x590010 on. Six of the seven fields have a has-value bit, so the set is 8 wide.
  ExpectLayout(89, true, 8,
               {{"Expiration", 0x2, 0, kAny, kNone},
                {"ServerId", 0x8, 1, kAny, kNone},
                {"ServerVersion", 0x9, 2, kAny, kNone},
                {"Unsatisfied", 0xb, kNone, kAny, kNone},
                {"Enter", 0x590010, 3, kAny, kNone},
                {"Loop", 0x590011, 4, kAny, kNone},
                {"Name", 0x590012, 5, kAny, kNone}},
               {{"Enter", kDbRefOptional, 90}, {"Loop", kDbRefOptional, 90}}, background.get());
  // The false marks a subobject type. PlaybackFrequency has no has-value bit but a default of 0,
  // so a missing value reads as 0.
  ExpectLayout(90, false, 8,
               {{"AudioClip", 0x5a0010, 0, kAny, kNone},
                {"LastPlaybackTime", 0x5a0012, 1, kAny, kNone},
                {"PlaybackFrequency", 0x5a0011, kNone, kAny, 0}},
               {{"AudioClip", kDbRefOptional, 91}}, Loose<DbAudioBackgroundItem>().get());
  // Data accepts any type, so it has no row.
  ExpectLayout(114, true, 0,
               {{"Data", 0x720011, kNone, 5, kNone},
                {"Name", 0x720010, kNone, 6, kNone},
                {"OffsetNanos", 0x720013, kNone, 7, 0},
                {"OffsetSeconds", 0x720012, kNone, 8, 0}},
               {}, Loose<DbAuxInfo>().get());
  ExpectLayout(15, false, 0, {{"TimeMs", 0xf0010, kNone, 5, kNone}}, {}, Loose<DbBookmark>().get());
  ExpectLayout(83, true, 0,
               {{"Bitrate", 0x530012, kNone, kAny, kNone},
                {"Genre", 0x530011, kNone, kAny, kNone},
                {"ProgramGuideSource", 0x530010, kNone, kAny, kNone}},
               {}, Loose<DbBitrateEstimate>().get());

  // AudioBackground names its three server fields; the others have none.
  const DbTypeLayout* l = DbGetTypeLayout(89);
  // Set to known values first, so the comparisons below show what the call itself wrote.
  DbFieldIndex id = 0, version = 0, unsatisfied = 0;
  ASSERT_EQ(background->GetServerIdFields(&id, &version, &unsatisfied), 0);
  // A field index joins the has-value bit with the field's position. ServerId has bit 1 and is
  // second in the table above, hence fields[1].
  EXPECT_EQ(id, DbMakeFieldIndex(1, l->fields[1].position));
  EXPECT_EQ(version, DbMakeFieldIndex(2, l->fields[2].position));
  // Unsatisfied is a list without a has-value bit, so its index carries the "no bit" value
  // instead.
  EXPECT_EQ(unsatisfied, DbMakeFieldIndex(kDbNoHasBit, l->fields[3].position));
  ref<DbCached> out;
  for (ref<DbCached> h : {Loose<DbAudioBackgroundItem>(), Loose<DbAuxInfo>(), Loose<DbBookmark>(),
                          Loose<DbBitrateEstimate>()})
    EXPECT_EQ(h->GetServerIdFields(&id, &version, &unsatisfied), errDbNoServerIdentity);
  // AuxInfo is missing from these refusals because it can be stored from a detached handle, as a
  // later test does.
  EXPECT_EQ(background->CreatePrimaryObject(&out), errDbCannotCreate);
  EXPECT_EQ(Loose<DbBitrateEstimate>()->CreatePrimaryObject(&out), errDbCannotCreate);
  // Subobject types are asked through CreateSubobject, which takes the parent handle as well.
  EXPECT_EQ(Loose<DbBookmark>()->CreateSubobject(background.get(), &out), errDbCannotCreate);
  EXPECT_EQ(Loose<DbAudioBackgroundItem>()->CreateSubobject(background.get(), &out), errDbCannotCreate);
}

// Uses two stored backgrounds, one with only Loop and one with neither reference, to read optional
// references that are absent.
TEST_F(MediaTypesTest, AudioBackgroundWithoutEnter) {
  DbObjId loop{};
  DbObjId id{Make(89,
                  [&](DbObject* o) {
                    ref<DbObject> item;
                    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 90, o, &item), 0);
                    item->SetInt(0x5a0012, 77);  // LastPlaybackTime; no PlaybackFrequency
                    // 0x590011 is Loop. Enter is left unset on purpose, and the id is kept for
                    // comparison with what the handle returns.
                    o->AddObject(0x590011, item.get());
                    loop = item->GetObjIdOf();
                  }),
             -1};
  DbObjId empty{Make(89, [](DbObject*) {}), -1};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbAudioBackground> h;
              if (ZelStatus s = DbAudioBackground::Fetch(id, &h)) return s;
              EXPECT_FALSE(h->HasEnter());
              EXPECT_TRUE(h->HasLoop());
              EXPECT_TRUE(h->GetLoop() == loop);
              ref<DbAudioBackgroundItem> item;
              // Follows the reference to the item itself, whose missing PlaybackFrequency then
              // reads as its default.
              if (ZelStatus s = h->GetLoopObject(&item)) return s;
              EXPECT_EQ(item->GetPlaybackFrequency(), 0);
              // Rows whose has-value bit is clear are skipped: walking one
              // would meet its null reference (errDbCorruptObject).
              ref<DbAudioBackground> bare;
              if (ZelStatus s = DbAudioBackground::Fetch(empty, &bare)) return s;
              EXPECT_EQ(bare->ResolveReferences(), 0);
              return ZelStatus{kZelOk};
            }),
            0);
}

// Data can hold an object of any type, so the handle that comes back has to find out the type by
// itself.
TEST_F(MediaTypesTest, AuxInfoOffsetsAndDataOfAnyType) {
  ref<DbArmConfig> target;
  ref<DbAuxInfo> aux;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              // The target is made first because AddData needs an existing object to refer to;
              // both belong to the same transaction.
              if (ZelStatus s = DbArmConfig::New(&target)) return s;
              if (ZelStatus s = DbAuxInfo::New(&aux)) return s;
              // Setting the default explicitly must store nothing, while the 500 set next must be
              // stored.
              aux->SetOffsetSeconds(0);
              aux->SetOffsetNanos(500);
              aux->AddData(target.get());
              aux->AddName(Text("chapter").get());
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId id = aux->GetObjectRef();
  Stored(id, [](DbObject* o) {
    EXPECT_EQ(o->GetCount(0x720012), 0);
    EXPECT_EQ(IntOf(o, 0x720013), 500);
    EXPECT_EQ(TextOf(o, 0x720010), "chapter");
  });
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbAuxInfo> h;
              if (ZelStatus s = DbAuxInfo::Fetch(id, &h)) return s;
              EXPECT_EQ(h->GetOffsetSeconds(), 0);
              // Returns an error before entry 0 of an empty list would be read.
              if (h->GetDataCount() != 1) return ZelStatus{errDbCorruptObject};
              ref<DbCached> any;
              // The result is a plain DbCached, and its type code of 137 shows that it was opened
              // as the DbArmConfig it refers to.
              if (ZelStatus s = h->GetDataObject(0, &any)) return s;
              EXPECT_EQ(any->GetTypeCode(), 137);
              EXPECT_TRUE(any->GetObjectRef() == target->GetObjectRef());
              return ZelStatus{kZelOk};
            }),
            0);
}

// A detached handle collects its values with no stored object behind it; CreatePrimaryObject later
// turns them into one inside a transaction.
TEST_F(MediaTypesTest, DetachedAuxInfoIsStoredWithItsValues) {
  ref<DbAuxInfo> detached;
  DbAuxInfo::NewDetached(&detached, pool);
  detached->SetOffsetSeconds(12);
  detached->AddName(Text("start").get());
  ref<DbCached> stored;
  // The new object comes back through a second handle; the checks below go through that one, not
  // through detached.
  ASSERT_EQ(Commit([&] { return detached->CreatePrimaryObject(&stored); }), 0);
  ASSERT_TRUE(stored);
  // Once the commit is through, the handle no longer counts as new.
  EXPECT_FALSE(stored->FIsNew());
  Stored(stored->GetObjectRef(), [](DbObject* o) {
    EXPECT_EQ(o->GetType(), 114);
    EXPECT_EQ(IntOf(o, 0x720012), 12);
    // OffsetNanos was never set, so its default of 0 must not appear in the new object.
    EXPECT_EQ(o->GetCount(0x720013), 0);
    EXPECT_EQ(TextOf(o, 0x720010), "start");
  });
}

// Checks that a bookmark lives inside its parent's file and can afterwards be fetched and changed
// by its own id.
TEST_F(MediaTypesTest, BookmarkIsASubobjectWithItsTime) {
  // The box keeps bookmarks in a recording's Bookmark list; here an
  // AuxInfo's Data list holds one (a subobject nothing lists is dropped).
  ref<DbAuxInfo> parent;
  ref<DbBookmark> mark;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbAuxInfo::New(&parent)) return s;
              // The parent is needed at creation, since the bookmark gets its id within the
              // parent's file.
              if (ZelStatus s = DbBookmark::New(parent.get(), 90500, &mark)) return s;
              parent->AddData(mark.get());
              return ZelStatus{kZelOk};
            }),
            0);
  DbObjId id = mark->GetObjectRef();
  // Parent and bookmark share the file id; the subobject number of 0 or more sets the bookmark
  // apart from a primary object, which has -1.
  EXPECT_EQ(id.idFile, parent->GetObjectRef().idFile);
  EXPECT_GE(id.idSubobject, 0);
  Stored(id, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0xf0010), 90500); });
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbBookmark> h;
              if (ZelStatus s = DbBookmark::Fetch(id, &h)) return s;
              EXPECT_EQ(h->GetTimeMs(), 90500);
              // Changing the value through a handle fetched by id shows that a subobject is saved
              // at commit like a primary, without touching the parent.
              h->SetTimeMs(1000);
              return ZelStatus{kZelOk};
            }),
            0);
  Stored(id, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0xf0010), 1000); });
}

}  // namespace
}  // namespace typestest

// Removal: rubbish marks, the collector's deletion and its refusals, a
// PlaceHolder taking a deleted object's place, secondary versions emptied
// a budget at a time, and removals that end with a status when an index
// user never lets go.
#include "db/core/dbunloader.h"

#include <gtest/gtest.h>

#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "db/core/tests/dbfixture.h"

namespace {

using dbtest::DbVolume;

constexpr uint16_t kObjectType = 40, kObjectAttribute = 41, kTest1 = 1;
constexpr DbAttrId kName = DbMakeAttrId(kObjectType, 0x10), kIndex = DbMakeAttrId(kObjectType, 0x11),
                   kAttribute = DbMakeAttrId(kObjectType, 0x12), kTest1SM = 0x10015;

DbAttrId Id(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

struct Removal : DbVolume {
  ref<DbUnloader> unloader;
  void SetUp() override {
    DbVolume::SetUp();
    unloader = new (pool) DbUnloader();
  }
  void TearDown() override {
    unloader = nullptr;
    DbVolume::TearDown();
  }
  static uint32_t MakeType(const char* name) {
    return Make(kObjectType, [&](DbObject* o) {
      o->SetStringUtf8(kName, name);
      o->SetInt(kIndex, 7);
    });
  }
  // The file's reference count, or 0 when the file is gone.
  static uint32_t Refs(uint32_t fsid) {
    uint32_t count = 0;
    Tx([&]() -> ZelStatus {
      if (FsFile::GetRef(TmTransaction::Current(), fsid, &count)) count = 0;
      return kZelOk;
    });
    return count;
  }
  // Opens {fsid, id} and hands it to f in a transaction of its own.
  template <class F>
  static ZelStatus With(uint32_t fsid, int32_t id, F f) {
    return Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus err = DbActive::OpenObject(pool, fsid, id, &o);
      return err ? err : f(o.get());
    });
  }
  static uint32_t MakeTheme() {
    uint32_t theme = Make(75, [](DbObject* o) { o->AddStringUtf8(Id(75, "Name"), "t"); });
    EXPECT_NE(theme, 0u);
    return theme;
  }
  // A series pass that uses the theme; its fsid.
  static uint32_t MakePass(uint32_t theme) {
    uint32_t pass = 0;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> p, t;
                ZelStatus err = DbDatabase::CreateObject(pool, 48, &p);
                if (!err) err = DbDatabase::OpenPrimaryObject(pool, theme, &t);
                if (err) return err;
                p->AddObject(Id(48, "Theme"), t);
                pass = p->GetFsId();
                return kZelOk;
              }),
              0);
    return pass;
  }
  // Gives the file a secondary version under construction.
  static void AddSecondary(uint32_t fsid, uint16_t type, int32_t values) {
    ASSERT_EQ(With(fsid, kDbIdPrimary,
                   [&](DbObject* o) -> ZelStatus {
                     ref<DbObject> next;
                     ZelStatus err = DbCreateSecondaryObject(pool, type, o, &next);
                     for (int32_t i = 0; !err && i < values; i++) next->AddStringUtf8(kTest1SM, "a value");
                     return err;
                   }),
              0);
  }
};

TEST_F(Removal, RubbishMarksSetBitZero) {
  uint32_t a = MakeType("A"), b = MakeType("B");
  ASSERT_EQ(DbMarkRubbish(pool, a), 0);
  ASSERT_EQ(Tx([&]() { return DbMarkRubbishGone(unloader.get(), b); }), 0);
  for (uint32_t fsid : {a, b})
    EXPECT_EQ(With(fsid, kDbIdPrimary, [](DbObject* o) -> ZelStatus { return o->GetInt(kDbAttrBits) == 1 ? 0 : 1; }),
              0);
  EXPECT_EQ(DbMarkRubbish(pool, 999999), errDbNotFound);
}

// The names hold one reference each; another holder's goes, then the
// commit's removal of the last name frees the file.
TEST_F(Removal, DeleteByGcDropsForeignReferencesAndFreesTheFile) {
  uint32_t fsid = MakeType("Gone");
  ASSERT_EQ(Refs(fsid), 1u);
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ZelStatus err = FsFile::Ref(TmTransaction::Current(), fsid);
              return err ? err : FsFile::Ref(TmTransaction::Current(), fsid);
            }),
            0);
  ASSERT_EQ(Refs(fsid), 3u);
  EXPECT_EQ(With(fsid, kDbIdPrimary, [](DbObject* o) { return o->DeleteByGc(); }), 0);
  EXPECT_EQ(Named("/ObjectType/Gone"), 0u);
  EXPECT_EQ(Refs(fsid), 0u);
  EXPECT_EQ(DbMarkRubbish(pool, fsid), errDbNotFound);
}

TEST_F(Removal, DeleteByGcRefusesSubobjectsAndPrimariesWithASecondary) {
  int32_t sub = 0;
  uint32_t fsid = Make(kObjectType, [&](DbObject* o) {
    o->SetStringUtf8(kName, "WithSub");
    o->SetInt(kIndex, 7);
    ref<DbObject> s;
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, kObjectAttribute, o, &s), 0);
    s->SetStringUtf8(Id(kObjectAttribute, "Name"), "a");
    for (const char* n : {"Index", "Type", "Arity", "Level"}) s->SetInt(Id(kObjectAttribute, n), 1);
    o->AddObject(kAttribute, s);
    sub = s->Header()->IdSubobject();
  });
  ASSERT_NE(fsid, 0u);
  EXPECT_EQ(With(fsid, sub, [](DbObject* o) { return o->DeleteByGc(); }), errDbPlainSubobject);
  AddSecondary(fsid, kObjectType, 0);
  EXPECT_EQ(With(fsid, kDbIdPrimary, [](DbObject* o) { return o->DeleteByGc(); }), errDbHasSecondary);
  uint16_t type = 0;
  EXPECT_EQ(DbDeleteObjectQuick(unloader.get(), fsid, &type), errDbHasSecondary);
  EXPECT_EQ(Named("/ObjectType/WithSub"), fsid);
  EXPECT_EQ(With(fsid, kDbIdPrimary, [](DbObject* o) -> ZelStatus { return o->GetCount(kAttribute) == 1 ? 0 : 1; }),
            0);
}

TEST_F(Removal, PlaceHolderKeepsTheVersionAndTheOldObjectBecomesSecondary) {
  uint32_t fsid = MakeType("Held");
  int32_t version = 0;
  ASSERT_EQ(With(fsid, kDbIdPrimary, [&](DbObject* o) -> ZelStatus {
              version = o->GetInt(kDbAttrVersion);
              return kZelOk;
            }),
            0);
  ASSERT_EQ(DbReplaceByPlaceHolder(unloader.get(), fsid), 0);
  EXPECT_EQ(With(fsid, kDbIdPrimary, [&](DbObject* o) -> ZelStatus {
              EXPECT_EQ(o->GetType(), kDbTypePlaceHolder);
              EXPECT_EQ(o->GetInt(kDbAttrVersion), version);
              return kZelOk;
            }),
            0);
  EXPECT_EQ(With(fsid, kDbIdSecondary, [](DbObject* o) -> ZelStatus { return o->GetType() == kObjectType ? 0 : 1; }),
            0);
}

// A pending secondary of 600 values goes in three budgets; then the
// primary is replaced, emptied and the PlaceHolder deleted with the file.
TEST_F(Removal, DeleteObjectRemovesThePendingVersionThenTheObject) {
  uint32_t fsid = MakeType("Full");
  DbSetIgnoreSchema(true);
  AddSecondary(fsid, kTest1, 600);
  DbSetIgnoreSchema(false);
  uint16_t type = 0;
  EXPECT_EQ(DbDeleteObject(unloader.get(), fsid, &type), 0);
  EXPECT_EQ(type, kDbTypePlaceHolder);
  EXPECT_EQ(Named("/ObjectType/Full"), 0u);
  EXPECT_EQ(Refs(fsid), 0u);

  // Without a secondary the quick way does it, and answers the type.
  uint32_t quick = MakeType("Quick");
  EXPECT_EQ(DbDeleteObject(unloader.get(), quick, &type), 0);
  EXPECT_EQ(type, kObjectType);
  EXPECT_EQ(Refs(quick), 0u);
}

// A theme that a series pass uses: the collector leaves it, and its full
// removal ends with errDbStillIndexed, for the pass's re-indexing links the
// PlaceHolder that took the theme's place.
TEST_F(Removal, AnObjectAnIndexUsesIsKept) {
  uint32_t theme = MakeTheme();
  MakePass(theme);
  EXPECT_EQ(With(theme, kDbIdPrimary, [](DbObject* o) { return o->DeleteByGc(); }), errDbStillIndexed);
  uint16_t type = 0;
  EXPECT_EQ(DbDeleteObject(unloader.get(), theme, &type), errDbStillIndexed);
  EXPECT_NE(Refs(theme), 0u);
}

// Damaged bookkeeping: the theme lists the pass as its user but the pass
// does not list the theme, so re-indexing the pass never takes the link
// back. The removal marks the pass a bounded number of times and stops.
TEST_F(Removal, AOneSidedIndexLinkEndsTheRemovalWithAStatus) {
  uint32_t theme = MakeTheme();
  uint32_t pass = MakePass(theme);
  ASSERT_EQ(With(pass, kDbIdPrimary, [](DbObject* o) -> ZelStatus {
              DbSetIndexedObject(o);
              o->RemoveAttribute(kDbAttrIndexUsed);
              DbSetIndexedObject(nullptr);
              return kZelOk;
            }),
            0);
  uint16_t type = 0;
  EXPECT_EQ(DbDeleteObject(unloader.get(), theme, &type), errDbStillIndexed);
  EXPECT_EQ(With(theme, kDbIdSecondary,
                 [](DbObject* o) -> ZelStatus { return o->GetCount(kDbAttrIndexUsedBy) == 1 ? 0 : 1; }),
            0);
}

}  // namespace

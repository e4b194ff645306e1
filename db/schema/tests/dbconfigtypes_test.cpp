// The backhaul settings, the upgrade flag, the table types and the
// downloaded area codes, URLs and video clips, through jobs on a volume.
#include <gtest/gtest.h>

#include <cstdio>

#include "db/cache/dbwatchtable.h"
#include "db/schema/dbareacode.h"
#include "db/schema/dbarmconfig.h"
#include "db/schema/dbtable.h"
#include "db/schema/dbtest3.h"
#include "db/schema/dbupdatehistory.h"
#include "db/schema/dburl.h"
#include "db/schema/dbvideoclip.h"
#include "db/schema/tests/typesfixture.h"
#include "mfs/tmtrans.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"

namespace typestest {
namespace {

using ConfigTypesTest = TypesVolume;

// The numbers are written out so that a change in the generated tables shows up here. The upper
// half of an attribute id is the type code: 137 is 0x89, hence 0x890013.
TEST_F(ConfigTypesTest, LayoutsFollowTheTables) {
  // Five fields have a has-value bit, 0 to 4, and the set is 8 wide. The fourth column counts up
  // from 5 in field order, and the three fields without such a bit default to 0.
  ExpectLayout(137, true, 8,
               {{"BackhaulDataOn", 0x890013, kNone, 5, 0},
                {"ClientToken", 0x890015, 0, 6, kNone},
                {"ForceBackhaul", 0x890011, kNone, 7, 0},
                {"LastPrivateBackhaul", 0x890016, 1, 8, kNone},
                {"PersonalDataOn", 0x890014, kNone, 9, 0},
                {"PublicLogFilter", 0x890012, 2, 10, kNone},
                {"SetupDate", 0x890017, 3, 11, kNone},
                {"ThumbsLogMagicNumber", 0x890010, 4, 12, kNone}},
               {}, Loose<DbArmConfig>().get());
  // With no has-value bit in the type, the width is 0.
  ExpectLayout(103, true, 0, {{"WasUpgradedFrom1_3", 0x670010, kNone, 5, 0}}, {}, Loose<DbUpdateHistory>().get());
  ExpectLayout(99, true, 0,
               {{"Index", 0x630011, kNone, 5, kNone},
                {"Name", 0x630010, kNone, 6, kNone},
                {"StringData", 0x630012, kNone, 7, kNone}},
               {}, Loose<DbTable>().get());
  // Test3Object is a list that points at its own type, 85, so it has the one reference row.
  ExpectLayout(85, true, 0, {{"OptionalFile", 0x550011, kNone, 5, kNone}, {"Test3Object", 0x550010, kNone, 6, kNone}},
               {{"Test3Object", kDbRefMulti, 85}}, Loose<DbTest3>().get());
  // ServerVersion has an id without a type code in its upper half. It is an attribute common to
  // several types and stands ahead of the type's own fields.
  ExpectLayout(66, true, 8,
               {{"ServerVersion", 0x9, 0, kAny, kNone},
                {"CityPhoneNum", 0x420011, kNone, kAny, kNone},
                {"DBAreaCode", 0x420010, kNone, kAny, kNone}},
               {{"CityPhoneNum", kDbRefMulti, 67}}, Loose<DbAreaCode>().get());
  // Url keeps its stored order, OrqType first.
  ExpectLayout(105, false, 8,
               {{"OrqType", 0x690011, 0, kAny, kNone},
                {"Description", 0x690012, 1, kAny, kNone},
                {"Url", 0x690010, kNone, kAny, kNone}},
               {}, Loose<DbUrl>().get());
  ExpectLayout(60, true, 0, {{"File", 0x3c0011, kNone, kAny, kNone}, {"Name", 0x3c0010, kNone, kAny, kNone}}, {},
               Loose<DbVideoClip>().get());

  // No type here is built detached or carries the three server fields.
  ref<DbCached> out;
  DbFieldIndex a, b, c;
  // Url is left out of this list because it is a subobject; its own refusal is checked after the
  // loop through CreateSubobject.
  for (ref<DbCached> h : {Loose<DbArmConfig>(), Loose<DbUpdateHistory>(), Loose<DbTable>(), Loose<DbTest3>(),
                          Loose<DbAreaCode>(), Loose<DbVideoClip>()}) {
    EXPECT_EQ(h->CreatePrimaryObject(&out), errDbCannotCreate);
    EXPECT_EQ(h->GetServerIdFields(&a, &b, &c), errDbNoServerIdentity);
  }
  EXPECT_EQ(Loose<DbUrl>()->CreateSubobject(Loose<DbTable>().get(), &out), errDbCannotCreate);
}

// Follows one value through its whole life: absent after New, stored once it differs from the
// default, and removed when it is set back.
TEST_F(ConfigTypesTest, NewSingletonsStoreNoDefaults) {
  ref<DbArmConfig> arm;
  ref<DbUpdateHistory> history;
  // Both singletons are made in one transaction, and an error from the first New is returned
  // before the second is tried.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbArmConfig::New(&arm)) return s;
              return DbUpdateHistory::New(&history);
            }),
            0);
  DbObjId armId = arm->GetObjectRef(), historyId = history->GetObjectRef();
  // These are the three fields that the layout test gives a default of 0.
  for (DbAttrId a : {0x890013u, 0x890011u, 0x890014u}) EXPECT_EQ(Count(armId, a), 0) << std::hex << a;
  EXPECT_EQ(Count(historyId, 0x670010), 0);

  // ForceBackhaul 1 is stored, back to 0 it is removed.
  auto setForce = [&](int32_t v) {
    // Each call fetches a fresh handle in its own transaction, so the change reaches the stored
    // object when Commit ends.
    return Commit([&]() -> ZelStatus {
      ref<DbArmConfig> h;
      if (ZelStatus s = DbArmConfig::Fetch(armId, &h)) return s;
      h->SetForceBackhaul(v);
      return ZelStatus{kZelOk};
    });
  };
  ASSERT_EQ(setForce(1), 0);
  Stored(armId, [](DbObject* o) { EXPECT_EQ(IntOf(o, 0x890011), 1); });
  ASSERT_EQ(setForce(0), 0);
  EXPECT_EQ(Count(armId, 0x890011), 0);

  // Nothing is stored for these fields now, so the values seen here are supplied by the record.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbArmConfig> h;
              if (ZelStatus s = DbArmConfig::Fetch(armId, &h)) return s;
              EXPECT_EQ(h->GetBackhaulDataOn(), 0);
              EXPECT_EQ(h->GetForceBackhaul(), 0);
              EXPECT_EQ(h->GetPersonalDataOn(), 0);
              EXPECT_FALSE(h->HasLastPrivateBackhaul());
              EXPECT_EQ(h->GetLastPrivateBackhaul(), 0);
              EXPECT_FALSE(h->HasPublicLogFilter());
              // Starting from a non-null string shows that the getter overwrites its argument with
              // null when there is no value, rather than leaving it alone.
              ref<ZelString> filter = Text("stale");
              h->GetPublicLogFilter(&filter);
              EXPECT_EQ(filter.get(), nullptr);
              ref<DbUpdateHistory> u;
              if (ZelStatus s = DbUpdateHistory::Fetch(historyId, &u)) return s;
              EXPECT_EQ(u->GetWasUpgradedFrom1_3(), 0);
              return ZelStatus{kZelOk};
            }),
            0);
}

// FetchDefault has to work in three settings: outside a job, in a job without a transaction, and
// inside an open transaction. Each is tried on an empty database first; the first two are repeated
// once the object exists.
TEST_F(ConfigTypesTest, ArmConfigFetchDefault) {
  ref<DbArmConfig> found;
  // Outside any job, and in a job without a transaction: a transaction of
  // its own, gone again.
  EXPECT_EQ(DbArmConfig::FetchDefault(&found), errDbNotFound);
  // The transaction that FetchDefault opened for itself must be gone even though the lookup
  // failed.
  EXPECT_FALSE(TmTransaction::FCurrent());
  ASSERT_EQ(Job([&]() -> ZelStatus {
              EXPECT_EQ(DbArmConfig::FetchDefault(&found), errDbNotFound);
              EXPECT_FALSE(TmTransaction::FCurrent());
              return ZelStatus{kZelOk};
            }),
            0);
  EXPECT_EQ(found.get(), nullptr);
  // Inside the job's transaction: that transaction, left open.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              // The guard opens the transaction that FetchDefault has to join, and End closes it
              // after the comparison.
              DbTxnGuard guard;
              TmTransaction* before = TmTransaction::Current();
              EXPECT_EQ(DbArmConfig::FetchDefault(&found), errDbNotFound);
              // The same pointer means the call neither ended the caller's transaction nor left
              // another one on top of it.
              EXPECT_EQ(TmTransaction::Current(), before);
              return guard.End(kZelOk);
            }),
            0);

  ref<DbArmConfig> made;
  ASSERT_EQ(Commit([&] { return DbArmConfig::New(&made); }), 0);
  ASSERT_EQ(Job([&]() -> ZelStatus { return DbArmConfig::FetchDefault(&found); }), 0);
  ASSERT_NE(found.get(), nullptr);
  EXPECT_TRUE(found->GetObjectRef() == made->GetObjectRef());
  // Cleared so that the next check can't pass on the handle left from the job above.
  found = nullptr;
  EXPECT_EQ(DbArmConfig::FetchDefault(&found), 0);
  EXPECT_TRUE(found && found->GetObjectRef() == made->GetObjectRef());
}

// Two of the objects are made through their classes and the third directly as a stored object. All
// are then looked up by path, where a named object's last part is its name.
TEST_F(ConfigTypesTest, ObjectsAtTheirPaths) {
  ref<DbTable> table;
  ref<DbUpdateHistory> history;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbTable::New(Text("Affiliates").get(), &table)) return s;
              table->AddIndex(4);
              table->AddStringData(Text("ABC").get());
              return DbUpdateHistory::New(&history);
            }),
            0);
  // Type 66 with DBAreaCode "408", which is what places it at /AreaCode/408. ServerVersion is set
  // so that an optional field is seen as present.
  DbObjId area{Make(66,
                    [](DbObject* o) {
                      o->SetStringUtf8(0x420010, "408");
                      o->SetInt(kDbAttrServerVersion, 3);
                    }),
               -1};
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbTable> t;
              EXPECT_EQ(DbTable::FetchByPath("/Table/Affiliates", &t), 0);
              EXPECT_TRUE(t && t->GetObjectRef() == table->GetObjectRef());
              ref<DbUpdateHistory> u;
              EXPECT_EQ(DbUpdateHistory::FetchByPath("/State/UpdateHistory", &u), 0);
              EXPECT_TRUE(u && u->GetObjectRef() == history->GetObjectRef());
              ref<DbAreaCode> a;
              EXPECT_EQ(DbAreaCode::FetchByPath("/AreaCode/408", &a), 0);
              // Ends the job with an error, which fails the outer ASSERT_EQ, before the null
              // handle would be used.
              if (!a) return ZelStatus{errDbNotFound};
              EXPECT_TRUE(a->GetObjectRef() == area);
              EXPECT_TRUE(a->HasServerVersion());
              EXPECT_EQ(a->GetServerVersion(), 3);
              EXPECT_EQ(a->GetCityPhoneNumCount(), 0);
              EXPECT_EQ(DbAreaCode::FetchByPath("/AreaCode/650", &a), errDbNotFound);
              return ZelStatus{kZelOk};
            }),
            0);
}

// Builds the subobject by hand with only its Url set, so both optional fields are absent when it
// is read through DbUrl.
TEST_F(ConfigTypesTest, UrlWithoutTypeOrDescription) {
  DbObjId url{};
  uint32_t program = Make(3, [&](DbObject* o) {
    o->SetStringUtf8(0x30011, "A film");  // Title
    ref<DbObject> u;
    // Inside the lambda a failing ASSERT_EQ leaves only the lambda, so url keeps its initial
    // value.
    ASSERT_EQ(DbDatabase::CreateSubobject(pool, 105, o, &u), 0);
    u->SetStringUtf8(0x690010, "http://example.invalid/a");
    // The parent has to list the subobject within the same transaction, or it would not be kept.
    o->AddObject(0x30033, u.get());  // Program's Url
    url = u->GetObjIdOf();
  });
  ASSERT_NE(program, 0u);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbUrl> h;
              if (ZelStatus s = DbUrl::Fetch(url, &h)) return s;
              EXPECT_FALSE(h->HasOrqType());
              EXPECT_FALSE(h->HasDescription());
              ref<ZelString> text;
              h->GetUrl(&text);
              EXPECT_STREQ(ZelString::Utf8(text.get()), "http://example.invalid/a");
              return ZelStatus{kZelOk};
            }),
            0);
}

TEST_F(ConfigTypesTest, GoneTest3IsReportedAndStillAppended) {
  logtest::LogCollector log;
  ZelLogToStdout(0);
  DbObjId gone{Make(85, [](DbObject*) {}), -1};
  FsDibs* dibs = DbWatchTable();
  // loose owns the handle and t is only a plain pointer into it, so loose has to live as long as t
  // is used.
  ref<DbCached> loose = Loose<DbTest3>();
  DbTest3* t = static_cast<DbTest3*>(loose.get());
  ASSERT_EQ(Job([&]() -> ZelStatus {
              // The object counts as gone only between Mark and ClearMarks, so the append has to
              // happen in between. Clearing the marks keeps them from affecting later work.
              dibs->BeginMarking();
              dibs->Mark(gone.idFile);
              t->AddTest3ObjectRef(gone);
              dibs->ClearMarks();
              return ZelStatus{kZelOk};
            }),
            0);
  // The append reports the gone target but does not refuse it: the reference is in the list, and
  // the record carries the kDbCachedResolve flag.
  ASSERT_EQ(t->GetTest3ObjectCount(), 1);
  EXPECT_TRUE(t->GetTest3Object(0) == gone);
  EXPECT_NE(t->Data()->flagsM & kDbCachedResolve, 0u);
  // Even a ten-digit file id gives 76 characters, well within the buffer. The message names the
  // pointing type, 85, and its attribute 0x550010, whose upper half 0x55 is 85 again.
  char expected[112];
  snprintf(expected, sizeof expected, "of type 85 tried to point at GONE object %u/-1 in attribute 0x550010",
           gone.idFile);
  EXPECT_TRUE(log.Saw(expected));
}

}  // namespace
}  // namespace typestest

// The box's own state and settings objects: names given at commit, packed
// byte lists, has-value sets wider than a byte, values the record has no
// field for, and the preference element's Item, which a save keeps.
#include <gtest/gtest.h>

#include <vector>

#include "db/core/dbthreadstate.h"
#include "db/schema/dbdatabasestate.h"
#include "db/schema/dbmediastate.h"
#include "db/schema/dbnvram.h"
#include "db/schema/dbphoneconfig.h"
#include "db/schema/dbprefselement.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/tests/schemadb.h"
#include "runtime/zelstring.h"

namespace {

using schematest::SchemaDb;

struct StateTypes : SchemaDb {
  // A committed object of the type made outside the cache; fill sets it.
  template <class Fill>
  DbObjId Raw(uint16_t type, Fill fill) {
    uint32_t fsid = Make(type, fill);
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
  // change(handle) on a fetched T in a committed job.
  template <class T, class Change>
  ZelStatus Edit(DbObjId id, Change change) {
    return Commit([&]() -> ZelStatus {
      ref<T> h;
      ZelStatus s = T::Fetch(id, &h);
      if (!s) change(h.get());
      return s;
    });
  }
};

TEST_F(StateTypes, AnAccessCardBlockIsNamedByItsIndex) {
  DbObjId id{};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbNvRam> n;
              ZelStatus s = DbNvRam::New(3, &n);
              if (s) return s;
              EXPECT_EQ(n->GetIndex(), 3);
              EXPECT_EQ(n->GetPackedDataCount(), 0);
              id = n->GetObjectId();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(Named("/State/NvRam/3"), id.idFile);
  EXPECT_EQ(InJob([&]() -> ZelStatus {
              ref<DbNvRam> n;
              ZelStatus s = DbNvRam::FetchByPath("/State/NvRam/3", &n);
              if (s) return s;
              EXPECT_TRUE(n->GetObjectId() == id);
              return kZelOk;
            }),
            0);
}

// The byte count first, then four bytes to an int, the first byte lowest.
TEST_F(StateTypes, DiskConfigurationIsAPackedByteList) {
  DbObjId id{};
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xF5};
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbMediaState> m;
              ZelStatus s = DbMediaState::New(&m);
              if (s) return s;
              EXPECT_FALSE(m->HasDiskConfiguration());
              ref<ZelByteString> b = new (pool) ZelByteString();
              b->SetSize(5);
              for (int32_t i = 0; i < 5; i++) b->SetByte(i, bytes[i]);
              m->SetDiskConfigurationBytes(b);
              id = m->GetObjectId();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(Ints(id, DbMediaStateBaseData::kAttrDiskConfiguration),
            (std::vector<int32_t>{5, 0x04030201, 0xF5}));
  manager->Flush();
  EXPECT_EQ(InJob([&]() -> ZelStatus {
              ref<DbMediaState> m;
              ZelStatus s = DbMediaState::Fetch(id, &m);
              if (s) return s;
              ref<ZelByteString> b;
              m->GetDiskConfigurationBytes(&b);
              EXPECT_EQ(b->Size(), 5);
              for (int32_t i = 0; i < 5 && i < b->Size(); i++) EXPECT_EQ(b->GetByte(i), bytes[i]) << i;
              return kZelOk;
            }),
            0);
}

// Has-value bits past the first byte (PhoneConfig's 19, SignalSource's 16)
// survive a copy, a save and a load; bits past the set's width read false.
TEST_F(StateTypes, WideHasValueSetsSurviveCopiesAndSaves) {
  DbObjId phone{}, source{};
  ref<ZelString> number;
  ZelString::Create(&number, pool, "8005551234");
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbPhoneConfig> p;
              ref<DbSetup> setup;
              ref<DbSignalSource> s;
              ZelStatus e = DbPhoneConfig::New(&p);
              if (!e) e = DbSetup::New(&setup);
              if (!e) e = DbSignalSource::NewIn(setup, &s);
              if (e) return e;
              p->SetTollFreeNum(number);
              p->SetNextCallAttemptSecInDay(0);
              s->SetVariableBitrate(1);
              setup->AddSource(s);
              ref<DbCachedData> copy;
              p->Data()->Clone(&copy);
              EXPECT_TRUE(copy->IsSet(19));
              EXPECT_TRUE(copy->IsSet(18));
              EXPECT_FALSE(copy->IsSet(32));
              phone = p->GetObjectId();
              source = s->GetObjectId();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(Ints(phone, DbPhoneConfigBaseData::kAttrNextCallAttemptSecInDay), std::vector<int32_t>{0});
  EXPECT_EQ(Ints(source, DbSignalSourceBaseData::kAttrVariableBitrate), std::vector<int32_t>{1});
  manager->Flush();
  EXPECT_EQ(InJob([&]() -> ZelStatus {
              ref<DbPhoneConfig> p;
              ref<DbSignalSource> s;
              ZelStatus e = DbPhoneConfig::FetchDefault(&p);
              if (!e) e = DbSignalSource::Fetch(source, &s);
              if (e) return e;
              EXPECT_TRUE(p->HasTollFreeNum());
              EXPECT_TRUE(p->HasNextCallAttemptSecInDay());
              EXPECT_FALSE(p->HasLastCallStatus());
              EXPECT_TRUE(s->HasVariableBitrate());
              EXPECT_FALSE(s->Data()->IsSet(32));
              EXPECT_EQ(s->GetEnterKeyRequired(), 0);
              return kZelOk;
            }),
            0);
}

// A save rewrites only the written attributes: values the record has no
// field for stay, and a writable type's obsolete ones among them.
TEST_F(StateTypes, SavesKeepValuesWithoutAField) {
  const DbAttrId phoneObsolete = DbAttrIdByName(43, "PhoneNumberOBSOLETE");
  const DbAttrId cableType = DbSetupBaseData::kAttrCableType;
  DbObjId id = Raw(43, [&](DbObject* o) { o->AddStringUtf8(phoneObsolete, "5551234"); });
  ASSERT_EQ(Edit<DbSetup>(id, [](DbSetup* s) { s->SetCableType(5); }), 0);
  EXPECT_EQ(Ints(id, cableType), std::vector<int32_t>{5});
  EXPECT_EQ(Stored(id, [&](DbObject* o) {
              ASSERT_EQ(o->GetCount(phoneObsolete), 1);
              EXPECT_STREQ(o->GetStringAt(phoneObsolete, 0), "5551234");
            }),
            0);
  ASSERT_EQ(Edit<DbSetup>(id, [](DbSetup* s) { s->SetCableType(3); }), 0);
  EXPECT_EQ(Count(id, cableType), 0);
  EXPECT_EQ(Count(id, phoneObsolete), 1);
}

TEST_F(StateTypes, ZapRequestsAreAWholeList) {
  const DbAttrId zap = DbDatabaseStateBaseData::kAttrZapRequest;
  DbObjId id = Raw(74, [&](DbObject* o) {
    for (int32_t v : {4, 7, 4}) o->AddInt(zap, v);
  });
  ASSERT_EQ(Edit<DbDatabaseState>(id, [](DbDatabaseState* d) { d->RemoveZapRequest(4); }), 0);
  EXPECT_EQ(Ints(id, zap), std::vector<int32_t>{7});
  ASSERT_EQ(Edit<DbDatabaseState>(id, [](DbDatabaseState* d) {
              d->ClearZapRequest();
              d->AddZapRequest(5);
              d->SetGcCompletionDate(0);
            }),
            0);
  EXPECT_EQ(Ints(id, zap), std::vector<int32_t>{5});
  EXPECT_EQ(Count(id, DbDatabaseStateBaseData::kAttrGcCompletionDate), 0);
}

// Item is loaded, copied and saved like any base attribute: an edit of it
// reaches the stored object, and a save that did not touch it keeps it.
TEST_F(StateTypes, APreferenceElementKeepsItsItem) {
  const DbAttrId item = DbPrefsElementBaseData::kAttrItem;
  DbObjId first = Raw(53, [](DbObject* o) { o->AddInt(DbAttrIdByName(53, "Value"), 1); });
  DbObjId second = Raw(53, [](DbObject* o) { o->AddInt(DbAttrIdByName(53, "Value"), 2); });
  DbObjId id{};
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o, target;
              ZelStatus s = DbDatabase::CreateObject(pool, 51, &o);
              if (!s) s = DbActive::OpenObject(pool, first.idFile, -1, &target);
              if (s) return s;
              o->AddStringUtf8(DbPrefsElementBaseData::kAttrViewer, "v");
              o->AddInt(DbPrefsElementBaseData::kAttrType, 15);
              o->AddObject(item, target);
              id = o->GetObjIdOf();
              return kZelOk;
            }),
            0);
  auto storedItem = [&]() {
    DbObjId at{};
    EXPECT_EQ(Stored(id, [&](DbObject* o) { at = o->GetObjId(item); }), 0);
    return at.idFile;
  };
  ASSERT_EQ(Edit<DbPrefsElement>(id, [&](DbPrefsElement* p) {
              EXPECT_TRUE(p->GetItem().idFile == first.idFile);
              EXPECT_TRUE(p->HasItem());
              p->AssignFrom(p);  // every field dirty, Item kept
            }),
            0);
  EXPECT_EQ(storedItem(), first.idFile);
  ASSERT_EQ(Edit<DbPrefsElement>(id, [&](DbPrefsElement* p) { p->SetItemRef(second); }), 0);
  EXPECT_EQ(storedItem(), second.idFile);
}

}  // namespace

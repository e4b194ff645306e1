// The configuration singletons at their fixed paths: FetchDefault on an
// empty database, New with its defaults kept out of the stored object, and
// the writes that store a value only while it differs from its default.
#include <gtest/gtest.h>

#include "db/core/dbstatus.h"
#include "db/schema/dbgeneralconfig.h"
#include "db/schema/dblivecacheconfig.h"
#include "db/schema/dblocationconfig.h"
#include "db/schema/dbphoneconfig.h"
#include "db/schema/dbserviceconfig.h"
#include "db/schema/dbsetup.h"
#include "db/schema/tests/schemadb.h"

namespace {

using schematest::SchemaDb;

struct Singletons : SchemaDb {
  // A handle in no job, to see that a failing FetchDefault leaves *out alone.
  template <class T>
  static ref<T> Sentinel() {
    ref<DbCachedData> data;
    ref<DbCached> handle;
    T::MakeData(&data, pool);
    T::MakeHandle(&handle, pool, data.get(), 0);
    return ref<T>(static_cast<T*>(handle.get()));
  }

  // Not found outside a transaction, inside a job's transaction and in a job
  // without one; then New, commit, and found at the path with no attribute
  // of its own stored; check(handle) sees the defaults loaded back.
  template <class T, class Check>
  void Cycle(const char* path, Check check) {
    SCOPED_TRACE(path);
    ref<T> kept = Sentinel<T>();
    ref<T> out = kept;
    EXPECT_EQ(T::FetchDefault(&out), errDbNotFound);
    EXPECT_EQ(out.get(), kept.get());
    EXPECT_EQ(InJob([&]() { return T::FetchDefault(&out); }), errDbNotFound);
    EXPECT_EQ(out.get(), kept.get());
    ZelStatus inside = kZelOk;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                inside = T::FetchDefault(&out);
                return kZelOk;
              }),
              0);
    EXPECT_EQ(inside, errDbNotFound);
    EXPECT_EQ(out.get(), kept.get());

    DbObjId id{};
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<T> made;
                ZelStatus s = T::New(&made);
                if (s == kZelOk) id = made->GetObjectId();
                return s;
              }),
              0);
    EXPECT_EQ(Named(path), id.idFile);
    const DbSchemaType& schema = DbSchemaTypeRecord(T::kTypeCode);
    for (uint32_t n = schema.first; n < schema.end; n++)
      EXPECT_EQ(Count(id, DbMakeAttrId(T::kTypeCode, n)), 0) << DbAttrName(DbMakeAttrId(T::kTypeCode, n));

    manager->Flush();
    ref<T> outside;
    EXPECT_EQ(T::FetchDefault(&outside), 0);
    EXPECT_TRUE(outside && outside->GetObjectId() == id);
    outside = nullptr;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<T> found;
                ZelStatus s = T::FetchDefault(&found);
                if (s) return s;
                EXPECT_TRUE(found->GetObjectId() == id);
                check(found.get());
                return kZelOk;
              }),
              0);
  }
};

TEST_F(Singletons, FetchDefaultAnswersNotFoundUntilNewHasCommitted) {
  Cycle<DbSetup>("/Setup", [](DbSetup* h) {
    EXPECT_EQ(h->GetCableType(), 3);
    EXPECT_EQ(h->GetSourceCount(), 0);
  });
  Cycle<DbGeneralConfig>("/State/GeneralConfig", [](DbGeneralConfig* h) {
    EXPECT_EQ(h->GetAutoStatusBarDisplay(), 1);
    EXPECT_EQ(h->GetComplete(), 0);
    EXPECT_FALSE(h->HasBannerTimeout());
    EXPECT_FALSE(h->HasVcrIrCodeNum());
  });
  Cycle<DbPhoneConfig>("/State/PhoneConfig", [](DbPhoneConfig* h) {
    EXPECT_EQ(h->GetAuthTollFree(), 1);
    EXPECT_EQ(h->GetDialToneCheck(), 1);
    EXPECT_EQ(h->GetDialMethod(), 0);
    EXPECT_FALSE(h->HasTollFreeNum());
  });
  Cycle<DbServiceConfig>("/State/ServiceConfig", [](DbServiceConfig* h) {
    EXPECT_FALSE(h->HasSwSystemName());
    EXPECT_EQ(h->GetDataGroupListCount(), 0);
  });
  Cycle<DbLiveCacheConfig>("/State/LiveCacheConfig", [](DbLiveCacheConfig* h) {
    EXPECT_EQ(h->GetCacheDuration(), 1800);
    EXPECT_EQ(h->GetCacheMode(), 1);
    EXPECT_EQ(h->GetRecordingQuality(), 100);
  });
  Cycle<DbLocationConfig>("/State/LocationConfig", [](DbLocationConfig* h) {
    EXPECT_EQ(h->GetDaylightSavingsPolicy(), 2);
    EXPECT_EQ(h->GetTimeZoneOld(), 7);
    EXPECT_EQ(h->GetTimeZoneOldOffset(), 0);  // 7 has no offset
  });
}

// A defaulted value is stored while it differs from its default and removed
// again when set back; a has-value bit stores even a 0 until cleared.
TEST_F(Singletons, ValuesAreStoredOnlyAwayFromTheirDefaults) {
  DbObjId id{};
  auto edit = [&](auto change) {
    return Commit([&]() -> ZelStatus {
      ref<DbGeneralConfig> h;
      ZelStatus s = id.idFile ? DbGeneralConfig::FetchDefault(&h) : DbGeneralConfig::New(&h);
      if (s) return s;
      id = h->GetObjectId();
      change(h.get());
      return kZelOk;
    });
  };
  const DbAttrId autoBar = DbGeneralConfigBaseData::kAttrAutoStatusBarDisplay;
  const DbAttrId complete = DbGeneralConfigBaseData::kAttrComplete;
  const DbAttrId banner = DbGeneralConfigBaseData::kAttrBannerTimeout;
  ASSERT_EQ(edit([](DbGeneralConfig* h) {
              h->SetAutoStatusBarDisplay(0);
              h->SetComplete(6);
              h->SetBannerTimeout(0);
            }),
            0);
  EXPECT_EQ(Ints(id, autoBar), std::vector<int32_t>{0});
  EXPECT_EQ(Ints(id, complete), std::vector<int32_t>{6});
  EXPECT_EQ(Ints(id, banner), std::vector<int32_t>{0});
  ASSERT_EQ(edit([](DbGeneralConfig* h) {
              h->SetAutoStatusBarDisplay(1);
              h->SetComplete(0);
              h->ClearBannerTimeout();
            }),
            0);
  EXPECT_EQ(Count(id, autoBar), 0);
  EXPECT_EQ(Count(id, complete), 0);
  EXPECT_EQ(Count(id, banner), 0);
  EXPECT_EQ(InJob([&]() -> ZelStatus {
              ref<DbGeneralConfig> h;
              ZelStatus s = DbGeneralConfig::FetchDefault(&h);
              if (s) return s;
              EXPECT_EQ(h->GetAutoStatusBarDisplay(), 1);
              EXPECT_FALSE(h->HasBannerTimeout());
              return kZelOk;
            }),
            0);
}

}  // namespace

// The channel cache: entries made and refreshed from channel objects, the
// stored count, and the pending deletes flushed from the satellite source.
#include "satellite/guide/apgchannelcache.h"

#include <gtest/gtest.h>

#include <memory>

#include "db/config/dbsetuputil.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/objchannel.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

struct Channels : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    idInfo = std::make_unique<ApgIdInfoCache>(pool, 16, 4093, 61, 509, 61);
    cache = idInfo->ChannelCache();
  }
  void TearDown() override {
    cache = nullptr;
    idInfo.reset();
    StoreDb::TearDown();
  }
  ref<ApgChannelObject> Object(uint32_t id, uint16_t source, uint32_t number, uint8_t version = 1) {
    ref<ApgChannelObject> o = new (pool) ApgChannelObject(pool, id, version);
    o->sourceIdM = source;
    o->channelNumberM = number;
    return o;
  }
  std::unique_ptr<ApgIdInfoCache> idInfo;
  ApgChannelCache* cache = nullptr;
};

TEST_F(Channels, AddChannelMakesOneEntryAndFollowsASourceChangeOnlyFromAKnownSource) {
  ApgChannelEntry* e = cache->AddChannel(Object(10, 12, 501).get());
  e->stationIdM = 77;
  ApgChannelEntry* again = cache->AddChannel(Object(10, 15, 502, 2).get());
  EXPECT_EQ(again, e);
  EXPECT_EQ(e->sourceIdM, 15);
  EXPECT_EQ(e->stationIdM, 0u);
  EXPECT_EQ(e->channelNumberM, 502u);
  EXPECT_EQ(e->versionM, 2);
  EXPECT_EQ(cache->Stored(), 1u);

  ApgChannelEntry* none = cache->AddChannel(Object(11, 0xFFFF, 600).get());
  none->stationIdM = 88;
  ref<ApgChannelObject> hidden = Object(11, 20, 600);
  hidden->SetViewable(0);
  cache->AddChannel(hidden.get());
  EXPECT_EQ(none->sourceIdM, 0xFFFF);
  EXPECT_EQ(none->stationIdM, 88u);
  EXPECT_EQ(none->flagsM & ApgChannelEntry::kFlagViewable, 0);

  cache->ClearChannels();
  EXPECT_EQ(cache->Lookup(10), nullptr);
  EXPECT_EQ(cache->Stored(), 2u);

  cache->AddChannel(Object(12, 1, 1).get());
  int n = 0;
  ref<ApgChannelCacheIter> it = new (pool) ApgChannelCacheIter(cache);
  for (it->First(); it->IsValid(); it->Next()) n += it->Current()->guideIdM == 12;
  it->Done();
  EXPECT_EQ(n, 1);
  EXPECT_NE(cache->Lookup(12), nullptr) << "Done gave the lock back";
}

TEST_F(Channels, FlushDeletesTakesTheListedChannelsOutOfTheSatelliteSource) {
  // A satellite source with channels of guide ids 5, 6, 7 and 6 again.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ZelStatus s = GetSetupNoRetry(&setup);
              if (s) return s;
              ref<DbSignalSource> src;
              if ((s = DbSignalSource::New(setup.get(), &src))) return s;
              src->SetSignalType(kApgSatelliteSignalType);
              ref<ZelString> w = new (pool) ZelString("KSAT");
              ref<DbStation> st;
              if ((s = DbStation::New(w.get(), w.get(), &st))) return s;
              for (int32_t id : {5, 6, 7, 6}) {
                ref<DbChannel> ch;
                if ((s = DbChannel::New(setup.get(), id, st.get(), &ch))) return s;
                ch->SetServerVersion(id);
                src->AddChannel(ch.get());
              }
              setup->AddSource(src.get());
              return kZelOk;
            }),
            0);
  for (uint32_t id : {5u, 6u, 7u}) cache->AddChannel(Object(id, static_cast<uint16_t>(id), id).get());
  cache->FlushDeletes();  // nothing pending: nothing done
  EXPECT_FALSE(logs->Saw("Steady-State Delete", 100));

  ZelArray ids(pool, 16);
  ids.Append(6);
  ids.Append(7);
  cache->SetPendingDeletes(ids);
  cache->FlushDeletes();
  EXPECT_EQ(cache->PendingCount(), 0);
  EXPECT_EQ(cache->Lookup(6), nullptr);
  EXPECT_NE(cache->Lookup(5), nullptr);
  std::vector<int32_t> left;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> src;
              ZelStatus s = cache->FindSatelliteSource(&setup, &src);
              for (int32_t i = 0; s == 0 && i < src->GetChannelCount(); i++) {
                ref<DbChannel> ch;
                if ((s = src->GetChannelObject(i, &ch)) == 0) left.push_back(ch->GetServerVersion());
              }
              return s;
            }),
            0);
  EXPECT_EQ(left, std::vector<int32_t>{5});
  EXPECT_EQ(logs->Count("Steady-State Delete from ULO of Channel(ApgId 6)", 2), 2);
}

// The database work of a flush asks the cache meanwhile, as the main
// thread's network change may.
class AskingCache : public ApgChannelCache {
 public:
  using ApgChannelCache::ApgChannelCache;
  ZelStatus RemoveChannelsFromSignalSource(const ZelArray& ids) override {
    seen = Lookup(ids.Get(0)) != nullptr || Lookup(1) != nullptr;
    return kZelOk;
  }
  bool seen = false;
};

TEST_F(Channels, FlushDeletesDoesItsDatabaseWorkWithTheLockGivenBack) {
  ref<AskingCache> c = new (pool) AskingCache(pool, 16, idInfo.get(), 61, 1);
  c->AddChannel(Object(1, 1, 1).get());
  ZelArray ids(pool, 16);
  ids.Append(9);
  c->SetPendingDeletes(ids);
  c->FlushDeletes();  // held, the lookup would spin for ever
  EXPECT_TRUE(c->seen);
}

}  // namespace

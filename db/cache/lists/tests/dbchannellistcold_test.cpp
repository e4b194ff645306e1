// The lineup's first load from a cold object cache over more stations than
// one transaction holds object files, asked for inside a caller's
// transaction and outside one: no station is lost, and the caller's
// transaction keeps room for its own reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/tests/lineupfixture.h"
#include "db/core/dbactive.h"
#include "db/core/dbthreadstate.h"

namespace {

constexpr int32_t kStations = 90;

std::string CallsignOf(uint32_t number) {
  char text[16];
  snprintf(text, sizeof text, "K%03u", static_cast<unsigned>(number));
  return text;
}

struct ColdLineup : lineuptest::Lineup {
  void SetUp() override {
    Lineup::SetUp();
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                return kZelOk;
              }),
              0);
    // Made in commits that stay under the file limit themselves.
    for (int32_t first = 1; first <= kStations; first += 25)
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  ref<DbSetup> setup;
                  ref<DbSignalSource> source;
                  if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                  if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                  for (int32_t n = first; n < first + 25 && n <= kStations; n++) {
                    ref<DbStation> station;
                    std::string name = CallsignOf(static_cast<uint32_t>(n));
                    if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                    ref<DbChannel> channel;
                    if (ZelStatus s = DbChannel::New(setup.get(), n, station.get(), &channel)) return s;
                    source->AddChannel(channel.get());
                  }
                  return kZelOk;
                }),
                0);
    // A new cache manager: nothing cached, the lineup not yet loaded.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &manager);
    ASSERT_TRUE(manager);
  }

  // Asked in a job outside a transaction, where left-over reads are made.
  static void ExpectNothingLeft(DbChannelList* list) {
    bool needed = true;
    ASSERT_EQ(Job([&]() -> ZelStatus {
                needed = list->FNeedsReload();
                return kZelOk;
              }),
              0);
    EXPECT_FALSE(needed);
  }

  // Every entry, with its callsign and guide bit, asked for in a job of its
  // own outside any transaction.
  static void ExpectWholeLineup(const char* label) {
    SCOPED_TRACE(label);
    ref<DbChannelList> list;
    ASSERT_EQ(Job([&]() { return DbGetChannelList(&list); }), 0);
    ASSERT_TRUE(list);
    int32_t n = 0, changes = 0;
    list->GetCounts(&n, &changes);
    ASSERT_EQ(n, kStations);
    int32_t wrong = 0;
    for (int32_t i = 0; i < n; i++) {
      ref<DbChannelListItem> item = list->GetChannelAtIndex(i);
      if (CallsignOf(item->GetNumber()) != item->GetCallsign() || !item->FInGuide(true)) wrong++;
    }
    EXPECT_EQ(wrong, 0);
    ExpectNothingLeft(list.get());
  }
};

TEST_F(ColdLineup, AFirstLoadInsideACallersTransactionLosesNoStation) {
  struct Case {
    const char* label;
    bool insideTransaction;
  };
  const Case cases[] = {{"inside a caller's transaction", true}, {"outside a transaction", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList, 0, 0, &manager);
    int32_t filesLeft = -1;
    ZelStatus status = Job([&]() -> ZelStatus {
      if (!c.insideTransaction) {
        ref<DbChannelList> list;
        return DbGetChannelList(&list);
      }
      DbTxnGuard guard;
      ref<DbChannelList> list;
      ZelStatus s = DbGetChannelList(&list);
      DbActive* active = DbCurrentThreadGlobals()->pActiveM;
      filesLeft = kDbMaxFilesPerTransaction - (active ? active->FileCount() : 0);
      // The caller's own read after the load still finds a file slot.
      ref<DbSetup> setup;
      if (s == kZelOk) s = DbSetup::FetchDefault(&setup);
      return guard.End(s);
    });
    ASSERT_EQ(status, 0);
    if (c.insideTransaction) {
      EXPECT_GT(filesLeft, 0);
    }
    ExpectWholeLineup(c.label);
  }
}

TEST_F(ColdLineup, StationsLeftOverAreReadByTheNextLoadAfterTheTransaction) {
  // Asked for twice inside one transaction: the second ask neither loses
  // what the first read nor reloads under the caller.
  int32_t firstChanges = -1, secondChanges = -2, withCallsign = 0;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbTxnGuard guard;
              ref<DbChannelList> list;
              ZelStatus s = DbGetChannelList(&list);
              if (s) return guard.End(s);
              int32_t n = 0;
              list->GetCounts(&n, &firstChanges);
              for (int32_t i = 0; i < n; i++)
                withCallsign += list->CachedDataFor(list->Entry(i)) != nullptr;
              s = DbGetChannelList(&list);
              list->GetCounts(&n, &secondChanges);
              return guard.End(s);
            }),
            0);
  EXPECT_GT(withCallsign, 0);
  EXPECT_LT(withCallsign, kStations);
  EXPECT_EQ(firstChanges, secondChanges);
  ExpectWholeLineup("after the caller's transaction");
}

TEST_F(ColdLineup, ARenameOfALeftOverStationAfterTheTransactionShowsTheNewName) {
  // The first load inside a transaction leaves the last stations for later;
  // one of them is renamed before that later load: the new name wins.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              DbTxnGuard guard;
              ref<DbChannelList> list;
              return guard.End(DbGetChannelList(&list));
            }),
            0);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              ref<DbChannel> channel;
              ref<DbStation> station;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              if (ZelStatus s = source->GetChannelObject(kStations - 1, &channel)) return s;
              if (ZelStatus s = channel->GetStationObject(&station)) return s;
              station->SetCallSign(Text("RENAMED").get());
              return kZelOk;
            }),
            0);
  ref<DbChannelList> list;
  ASSERT_EQ(Job([&]() { return DbGetChannelList(&list); }), 0);
  int32_t n = 0, changes = 0;
  list->GetCounts(&n, &changes);
  ASSERT_EQ(n, kStations);
  EXPECT_STREQ(list->GetChannelAtIndex(kStations - 1)->GetCallsign(), "RENAMED");
  EXPECT_STREQ(list->GetChannelAtIndex(0)->GetCallsign(), "K001");
  ExpectNothingLeft(list.get());
}

}  // namespace

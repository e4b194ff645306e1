// The channel lineup over a real Setup on the file-backed volume: entry
// order, lookups, additions through the notifier queue, a load that fails
// part-way, and the satellite edition's refusal to load without evaluator.
#include "db/cache/lists/dbchannellist.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemafixture.h"
#include "mfs/nmpath.h"
#include "platform/kelupath.h"
#include "runtime/hwcap.h"
#include "testing/kelutest.h"

namespace {

constexpr uint32_t Two(uint32_t major, uint32_t minor) { return 0x80000000u | minor << 16 | major; }

struct Lineup : schematest::SchemaVolume {
  // One source with the numbers given, each on a station "S<number>".
  static DbObjId MakeSetup(const std::vector<uint32_t>& numbers) {
    DbObjId setupRef{};
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::New(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                for (uint32_t n : numbers) {
                  ref<DbStation> station;
                  std::string name = "S" + std::to_string(n & 0xFFFF) + "." + std::to_string(n >> 16 & 0x7FFF);
                  if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), static_cast<int32_t>(n), station.get(), &channel))
                    return s;
                  source->AddChannel(channel.get());
                }
                return kZelOk;
              }),
              0);
    return setupRef;
  }
  static ref<DbChannelList> MakeList() {
    ref<DbChannelList> list;
    DbChannelList::Create(pool, &list);
    return list;
  }
  static std::vector<uint32_t> Numbers(DbChannelList* list) {
    std::vector<uint32_t> out;
    int32_t n = 0, changes = 0;
    list->GetCounts(&n, &changes);
    for (int32_t i = 0; i < n; i++) out.push_back(list->GetChannelAtIndex(i)->GetNumber());
    return out;
  }
};

TEST_F(Lineup, EntriesSortPlainBeforeTwoPartAndLookupsAnswerFromThem) {
  MakeSetup({3, Two(2, 2), 2, Two(2, 1)});
  ref<DbChannelList> list = MakeList();
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, Two(2, 1), Two(2, 2), 3}));
  EXPECT_EQ(list->GetSourceCount(), 1);
  EXPECT_EQ(list->GetHighestChannelNumber(), 3u);

  ref<DbChannelListItem> item;
  ASSERT_EQ(list->GetChannelByNumber(Two(2, 1), -1, &item), 0);
  EXPECT_STREQ(item->GetCallsign(), "S2.1");
  EXPECT_TRUE(item->FInGuide(true));
  EXPECT_EQ(list->GetChannelByNumber(7, -1, &item), static_cast<ZelStatus>(errDbNotFound));
  ref<DbChannelListItem> byId;
  ASSERT_EQ(list->GetChannelById(list->GetChannelAtIndex(3)->GetChannelRef(), &byId), 0);
  EXPECT_EQ(byId->GetNumber(), 3u);

  // A number nobody carries: an in-guide synthetic item of the nearest source.
  ref<DbChannelListItem> best = list->GetBestChannelForNumber(9, -1);
  EXPECT_EQ(best->indexM, -1);
  EXPECT_TRUE(best->GetChannelRef() == (DbObjId{0, 0}));
  EXPECT_TRUE(best->FInGuide(true));
  EXPECT_EQ(list->GetBestChannelForNumber(2, -1)->indexM, 0);

  // Next from the last wraps only with 0x10; the wrapper answers the same.
  ref<DbChannelListItem> last = list->GetChannelAtIndex(3);
  EXPECT_EQ(list->GetNextChannel(last.get(), kDbChanInGuide | kDbChanWrap)->GetNumber(), 2u);
  EXPECT_FALSE(list->GetNextChannel(last.get(), kDbChanInGuide));
  EXPECT_EQ(list->GetNextChannelOrSame(last.get(), kDbChanInGuide).get(), last.get());
  EXPECT_FALSE(list->GetNextChannel(last.get(), 0));
  EXPECT_EQ(list->GetPrevChannel(list->GetChannelAtIndex(0).get(), kDbChanInGuide | kDbChanWrap)->GetNumber(), 3u);

  // An item from before a reload stops an iterator.
  ref<DbChannelList::Iterator> it = list->GetInGuideItems();
  ASSERT_TRUE(it->FValid());
  ASSERT_EQ(list->MarkChanged(), 0);
  ASSERT_EQ(list->LoadNow(), 0);
  it->Next();
  EXPECT_EQ(it->GetError(), static_cast<ZelStatus>(errDbRetryNow));
}

TEST_F(Lineup, EmptySetupGivesEmptyListAndDefaults) {
  ref<DbChannelList> list = MakeList();  // makes the Setup itself
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());
  EXPECT_EQ(list->GetSourceSignalType(0), 1);
  EXPECT_EQ(list->GetHighestChannelNumber(), 0u);
}

TEST_F(Lineup, AddChannelRefusesAUsedNumberAndANewOneArrivesWithoutFullReload) {
  MakeSetup({2, 3});
  ref<DbChannelList> list = MakeList();
  ASSERT_EQ(list->LoadNow(), 0);
  ref<DbChannelListItem> two = list->GetChannelAtIndex(0);
  ref<DbChannelListItem> added;
  EXPECT_EQ(list->AddChannel(two.get(), nullptr, nullptr, &added), static_cast<ZelStatus>(errDbCorruptObject));
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3}));

  ref<DbChannelListItem> five = list->GetBestChannelForNumber(5, 0);
  ref<DbStation> station;
  ASSERT_EQ(Commit([&]() { return DbStation::New(Text("NEW").get(), Text("n").get(), &station); }), 0);
  ASSERT_EQ(list->AddChannel(five.get(), station.get(), nullptr, &added), 0);
  EXPECT_EQ(added->GetNumber(), 5u);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3, 5}));
  ref<DbChannelListItem> found;
  ASSERT_EQ(list->GetChannelByNumber(5, 0, &found), 0);
  EXPECT_STREQ(found->GetCallsign(), "NEW");
}

TEST_F(Lineup, ALoadThatStopsPartWayCountsOnlyTheFilledEntries) {
  MakeSetup({4, 6});
  // A dangling reference between the two channels stops the load there.
  Vouch vouch;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbSetup> setup;
              ref<DbSignalSource> source;
              if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
              if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
              DbObjId second = source->GetChannel(1);
              source->RemoveChannelAt(1);
              source->AddChannelRef(DbObjId{second.idFile, 999});
              source->AddChannelRef(second);
              return kZelOk;
            }),
            0);
  ref<DbChannelList> list = MakeList();
  EXPECT_EQ(list->LoadNow(), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{4}));
  ref<DbChannelListItem> item;
  EXPECT_EQ(list->GetChannelByNumber(6, -1, &item), static_cast<ZelStatus>(errDbNotFound));
  EXPECT_EQ(list->GetBestChannelForNumber(kDbNoChannelNumber, -1)->indexM, -1);
}

struct SatelliteLineup : Lineup {
  void SetUp() override {
    Lineup::SetUp();
    kelutest::WriteFile(KeluPath("/dev/mswitch0"), "kind=2 digital=1 analog=0");
    ZelHwCap::ResetProbeForTesting();
  }
  void TearDown() override {
    unlink(KeluPath("/dev/mswitch0").c_str());
    ZelHwCap::ResetProbeForTesting();
    Lineup::TearDown();
  }
};

class AlwaysIn : public DbCondExprEvaluator {
 public:
  void SetExpression(const uint8_t*, int32_t) override {}
  void SetChannel(const DbObjId&) override {}
  ZelStatus Evaluate(int32_t* inGuide) override {
    *inGuide = 1;
    return kZelOk;
  }
};

TEST_F(SatelliteLineup, NoLoadingUntilAnEvaluatorIsSetAndTheListMarkedChanged) {
  MakeSetup({2, 3});
  ref<DbChannelList> list = MakeList();
  EXPECT_EQ(list->Helper()->GetCallsignObjectType(), 87);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());
  list->SetEvaluator(new (pool) AlwaysIn());
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_TRUE(Numbers(list.get()).empty());  // still current
  ASSERT_EQ(list->MarkChanged(), 0);
  ASSERT_EQ(list->LoadNow(), 0);
  EXPECT_EQ(Numbers(list.get()), (std::vector<uint32_t>{2, 3}));
  // Without an ApgChannel there is no cached data: out of the guide.
  ref<DbChannelListItem> item;
  EXPECT_EQ(list->GetChannelByNumber(2, -1, &item), static_cast<ZelStatus>(errDbNotFound));
}

}  // namespace

// Networks of interest on a mounted database: the dish set-up read into the
// user list with its events, statuses and placeholders, and the additional
// list made equal to the guide's.
#include "satellite/guide/apgnetworks.h"

#include <gtest/gtest.h>

#include <vector>

#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "runtime/zelbyteorder.h"
#include "satellite/card/satconfig.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

// One posted event, decoded. In these tests list 0 is the user list, and change 0 follows an
// addition, 1 a removal and 2 the clearing that opens a read, sent with id 0 and count 0. The
// count is the list's length after the change.
struct Change {
  uint32_t list, change, id, count;
  bool operator==(const Change&) const = default;
};

struct Networks : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    // Every event must carry the same first word, so the tests compare only the four decoded
    // fields. They are big-endian, and the id is just 16 bits at offset 16. The bytes checked for
    // zero below lie outside those fields.
    nets = std::make_unique<ApgNetworks>(pool, [this](const EvtEvent& e) {
      ASSERT_EQ(e.Word(0), (8u << 16) | 50u);
      const uint8_t* b = e.Bytes();
      changes.push_back({ZelGetBe32(b + 8), ZelGetBe32(b + 12), ZelGetBe16(b + 16), ZelGetBe32(b + 20)});
      for (int i : {4, 5, 6, 7, 18, 19, 24, 28}) EXPECT_EQ(b[i], 0) << i;
    });
  }
  void TearDown() override {
    // The networks were made with the base fixture's pool, so they go before the base is torn
    // down.
    nets.reset();
    StoreDb::TearDown();
  }
  // Commits one port for each id, repeats included, so a test can store duplicates. Once a step
  // fails, `s` keeps the remaining ids from adding anything, and the failure reaches the assertion
  // through Commit.
  void Ports(const std::vector<int32_t>& ids) {
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSatConfig> c;
                ZelStatus s = GetSatConfigNoRetry(&c);
                for (int32_t id : ids) {
                  ref<DbSatNetworkPortInfo> info;
                  if (s == kZelOk) s = DbSatNetworkPortInfo::New(c.get(), id, 1, 2, 3, 4, &info);
                  if (s == kZelOk) c->AddNetworkPortInfo(info.get());
                }
                return s;
              }),
              0);
  }
  static std::vector<uint32_t> Of(const ZelArray& a) {
    std::vector<uint32_t> v;
    for (int32_t i = 0; i < a.Count(); i++) v.push_back(a.Get(i));
    return v;
  }
  static void Fill(ZelArray* a, const std::vector<uint32_t>& ids) {
    a->Remove(0, a->Count());
    for (uint32_t id : ids) a->Append(id);
  }
  std::unique_ptr<ApgNetworks> nets;
  std::vector<Change> changes;
};

TEST_F(Networks, ASetUpWithoutPortsGivesTheTwoFixedNetworks) {
  ASSERT_EQ(nets->ReadNetworksFromDisk(), 0);
  EXPECT_EQ(Of(nets->UserNetworks()), (std::vector<uint32_t>{0, 0xA002}));
  // Both lists are cleared first, and only then are the fixed networks added. The counts 1 and 2
  // are therefore the user list's length after each addition.
  EXPECT_EQ(changes, (std::vector<Change>{{0, 2, 0, 0}, {1, 2, 0, 0}, {0, 0, 0, 1}, {0, 0, 0xA002, 2}}));
  EXPECT_EQ(nets->FindNetworkInfo(0xA002)->nStatusM, ApgNetworkInfo::kPlaceholder);
  EXPECT_TRUE(logs->Saw("User network 0xa002 not found in NetworkInfo. It may not fast-load."));
}

// The ids read from the disk are what the disk holds, whatever the list
// held before (emptying an array by SetCount(0) left it as it was).
TEST_F(Networks, ReadingFromTheDiskReplacesWhatTheListHeld) {
  Ports({0x1234});
  ZelArray ids(pool, kOwnerApg);
  // Neither stale id may turn up in the result, not even behind the three ids read from the disk.
  for (uint32_t stale : {0x99u, 0x98u}) ids.Append(stale);
  int32_t incomplete = 0;
  ASSERT_EQ(Commit([&]() -> ZelStatus { return nets->ReadNetworksFromDiskNoRetry(&ids, &incomplete); }), 0);
  EXPECT_EQ(Of(ids), (std::vector<uint32_t>{0, 0xA002, 0x1234}));
}

TEST_F(Networks, PortsAddEachOtherNetworkOnceAndKnownOnesBecomeInterested) {
  // Two of these ports name the fixed networks and one id comes twice, so five ports lengthen the
  // list by only two.
  Ports({0, 0xA002, 0x1234, 0x1234, 7});
  ref<ApgNetworkInfo> known = new (pool) ApgNetworkInfo(7);
  known->nStatusM = ApgNetworkInfo::kUninterested;
  nets->StoreNetworkInfo(known.get());
  ref<ApgNetworkInfo> loaded = new (pool) ApgNetworkInfo(0);
  loaded->nStatusM = ApgNetworkInfo::kLoaded;
  nets->StoreNetworkInfo(loaded.get());

  ASSERT_EQ(nets->ReadNetworksFromDisk(), 0);
  EXPECT_EQ(Of(nets->UserNetworks()), (std::vector<uint32_t>{0, 0xA002, 0x1234, 7}));
  EXPECT_EQ(nets->FindNetworkInfo(7)->nStatusM, ApgNetworkInfo::kInterested);
  EXPECT_EQ(nets->FindNetworkInfo(0)->nStatusM, ApgNetworkInfo::kLoaded) << "a loaded network keeps its status";
  // The first mention made a placeholder, the repeat found it.
  EXPECT_EQ(nets->FindNetworkInfo(0x1234)->nStatusM, ApgNetworkInfo::kInterested);
  // A port for a fixed network is passed over, so it does not raise the placeholder to interested
  // as the repeat of 0x1234 did.
  EXPECT_EQ(nets->FindNetworkInfo(0xA002)->nStatusM, ApgNetworkInfo::kPlaceholder);
  EXPECT_TRUE(logs->Saw("Interested in user network 7"));
  // The repeated id is posted twice, the list holds it once.
  ASSERT_EQ(changes.size(), 7u);
  // Index 5 is the repeat of 0x1234: two clearings, two fixed networks and its first mention come
  // before it. The count stays at 3 there, and network 7 then brings it to 4.
  EXPECT_EQ(changes[5], (Change{0, 0, 0x1234, 3}));
  EXPECT_EQ(changes[6], (Change{0, 0, 7, 4}));

  // Removal shortens the list but keeps the network's info, whose status falls back to
  // uninterested. The event carries the three networks left.
  nets->RemoveUserNetwork(7);
  EXPECT_EQ(Of(nets->UserNetworks()), (std::vector<uint32_t>{0, 0xA002, 0x1234}));
  EXPECT_EQ(nets->FindNetworkInfo(7)->nStatusM, ApgNetworkInfo::kUninterested);
  EXPECT_EQ(changes.back(), (Change{0, 1, 7, 3}));
}

TEST_F(Networks, TheAdditionalListBecomesTheGuidesAndAnswersWhetherOneIsNew) {
  // The cases build on each other: each starts from the list the one before left. `added` answers
  // yes or no and is not a number of networks, so two additions still give 1 and a call that only
  // drops gives 0. The second case shows that a new order alone changes nothing.
  struct Case {
    std::vector<uint32_t> set;
    int32_t added;
    std::vector<uint32_t> after;
  } cases[] = {
      {{0x10, 0x20}, 1, {0x10, 0x20}},
      {{0x20, 0x10}, 0, {0x10, 0x20}},
      {{0x30}, 1, {0x30}},  // two dropped side by side, one added
      {{}, 0, {}},
      {{0x1234, 0x1234}, 1, {0x1234}},
  };
  for (const Case& c : cases) {
    ZelArray l(pool, kOwnerApg);
    Fill(&l, c.set);
    EXPECT_EQ(nets->SetAdditionalNetworks(l, nullptr), c.added);
    EXPECT_EQ(Of(nets->AdditionalNetworks()), c.after);
  }
  EXPECT_TRUE(logs->Saw("Additional network 0x1234 not found in NetworkInfo. PGD may not be available."));
  EXPECT_TRUE(nets->UserNetworks().Count() == 0);

  nets->ClearNetworkInfoSeen();
  // Network 0x30 left the additional list several cases ago, yet its info is still found, because
  // dropping a network from the list does not delete it. Only ClearNetworkInfo below empties that
  // store.
  nets->FindNetworkInfo(0x30)->fSeenM = 1;
  nets->ClearNetworkInfoSeen();
  EXPECT_EQ(nets->FindNetworkInfo(0x30)->fSeenM, 0);
  nets->ClearNetworkInfo();
  EXPECT_EQ(nets->NetworkInfoCount(), 0);
}

}  // namespace

// The card's probe results and the stored port map: which results are
// readable, what a save stores (the first three entries, all or nothing),
// the satellites-added flag, and the dish type names.
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbsatconfig.h"
#include "db/schema/dbsatnetworkportinfo.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/satconfig.h"
#include "testing/cardpeer.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/satellite/stelvixutils.h"

namespace {

using kelutest::Bytes;

struct DishPortInfoTest : uitest::UiVolume {
  // The message as the card's receive buffer holds it.
  ref<AutoConfigureResultsReport> Message(uint8_t kind, uint16_t count, const std::vector<Bytes>& entries,
                                          uint32_t length = 0) {
    Bytes payload{static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), kind, 0};
    for (const Bytes& e : entries) payload.insert(payload.end(), e.begin(), e.end());
    if (!length) length = static_cast<uint32_t>(12 + payload.size());
    Bytes m = kelutest::CardMessage(kCamAutoConfigureResultsReport, length, 1, payload);
    m.resize(kCamReceiveBufferBytes, 0);
    return new (pool) AutoConfigureResultsReport(m.data());
  }
  static Bytes Entry(uint8_t network, uint8_t port) { return Bytes{0, network, 1, 3, port, 2, port, 0}; }
  // Network and port A of each stored entry, and the switch kind.
  std::vector<std::vector<int32_t>> Ports(int32_t* connection = nullptr) {
    std::vector<std::vector<int32_t>> out;
    EXPECT_EQ(DbRetryJob(pool,
                         [&]() -> ZelStatus {
                           out.clear();
                           ref<DbSatConfig> config;
                           if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
                           if (connection) *connection = config->GetConnectionType();
                           for (int32_t i = 0; i < config->GetNetworkPortInfoCount(); i++) {
                             ref<DbSatNetworkPortInfo> p;
                             if (ZelStatus s = config->GetNetworkPortInfoObject(i, &p)) return s;
                             out.push_back({p->GetNetworkId(), p->GetIsStacked(), p->GetPolarizationA(),
                                            p->GetPortNumberA(), p->GetPolarizationB(), p->GetPortNumberB()});
                           }
                           return kZelOk;
                         }),
              0);
    return out;
  }
  int32_t Process(AutoConfigureResultsReport* m, int32_t save, int32_t* count, int32_t* added,
                  const uint8_t** entries = nullptr) {
    uint8_t kind = 0xEE;
    const uint8_t* e = nullptr;
    ZelStatus stored = -1;
    const int32_t r = ProcessAutoConfigureResults(m, pool, save, &kind, count, entries ? entries : &e, added, &stored);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(kind, m->GetResult());
    return r;
  }
};

TEST_F(DishPortInfoTest, OnlyAnEntryListTheMessageHoldsIsRead) {
  struct Case {
    const char* name;
    uint16_t count;
    size_t entries;
    uint32_t length;  // 0: as filled
    int32_t readable;
  } cases[] = {
      {"two entries", 2, 2, 0, 1},
      {"no entries is readable", 0, 0, 0, 1},
      {"a count past the message", 3, 2, 0, 0},
      {"a length the buffer does not hold", 600, 0, 4900, 0},
  };
  for (const Case& c : cases) {
    std::vector<Bytes> entries(c.entries, Entry(0, 1));
    int32_t count = -1, added = 0;
    const uint8_t* at = nullptr;
    EXPECT_EQ(Process(Message(1, c.count, entries, c.length).get(), 0, &count, &added, &at), c.readable) << c.name;
    EXPECT_EQ(count, c.count) << c.name << ": the count is answered in any case";
    EXPECT_EQ(at != nullptr, c.readable == 1) << c.name;
  }
  EXPECT_TRUE(Ports().empty()) << "nothing saved without the flag";
}

TEST_F(DishPortInfoTest, ASaveStoresTheFirstThreeEntriesAndTheSwitchKind) {
  int32_t count = 0, added = 0, connection = 0;
  ASSERT_EQ(Process(Message(1, 2, {Entry(0, 1), Entry(3, 3)}).get(), 1, &count, &added), 1);
  EXPECT_EQ(added, 1) << "none stored before";
  EXPECT_EQ(Ports(&connection), (std::vector<std::vector<int32_t>>{{0, 1, 3, 1, 2, 1}, {3, 1, 3, 3, 2, 3}}));
  EXPECT_EQ(connection, 1);
  // The same count again adds nothing; five entries keep the first three.
  added = 0;
  ASSERT_EQ(Process(Message(0, 2, {Entry(2, 5), Entry(0, 6)}).get(), 1, &count, &added), 1);
  EXPECT_EQ(added, 0);
  ASSERT_EQ(Process(Message(2, 5, {Entry(1, 1), Entry(2, 2), Entry(3, 3), Entry(4, 4), Entry(5, 5)}).get(), 1,
                    &count, &added),
            1);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(Ports(&connection).size(), 3u);
  EXPECT_EQ(Ports()[2][0], 3);
  EXPECT_EQ(connection, 2);
  // An empty list stores nothing.
  ASSERT_EQ(Process(Message(0, 0, {}).get(), 1, &count, &added), 1);
  EXPECT_EQ(Ports(&connection).size(), 3u);
  EXPECT_EQ(connection, 2);
}

TEST_F(DishPortInfoTest, TheWritesOfAJobThatFailsLaterLeaveNothing) {
  const uint8_t one[8] = {0, 7, 0, 3, 1, 2, 2, 0};
  ASSERT_EQ(SaveNetworkPortInfo(pool, 1, one), 0);
  const uint8_t three[24] = {0, 1, 0, 3, 1, 2, 2, 0, 0, 2, 0, 3, 3, 2, 4, 0, 0, 3, 0, 3, 5, 2, 6, 0};
  EXPECT_EQ(DbRetryJob(pool,
                       [&]() -> ZelStatus {
                         DbTxnGuard guard;
                         ref<DbSatConfig> config;
                         ZelStatus s = GetSatConfigNoRetry(&config);
                         if (!s) s = WriteNetworkPortInfo(config.get(), 3, three);
                         // A later step of the same job fails.
                         return guard.End(s ? s : errDbNotFound);
                       }),
            errDbNotFound);
  EXPECT_EQ(Ports(), (std::vector<std::vector<int32_t>>{{7, 0, 3, 1, 2, 2}}));
  EXPECT_EQ(SaveNetworkPortInfo(pool, 1, nullptr), kErrNoPortEntries);
  EXPECT_EQ(DbRetryJob(pool,
                       [&]() -> ZelStatus {
                         ref<DbSatConfig> config;
                         if (ZelStatus s = GetSatConfigNoRetry(&config)) return s;
                         return WriteNetworkPortInfo(config.get(), 1, nullptr);
                       }),
            kErrNoPortEntries);
  EXPECT_EQ(Ports().size(), 1u);
}

TEST_F(DishPortInfoTest, TheDishTypeNameFollowsTheStoredDish) {
  struct Case {
    int32_t dish;
    RmId name;
  } cases[] = {{1, 0x220023}, {2, 0x220024}, {3, 0x220025}, {0, 0x220023}, {7, 0x220023}};
  for (const Case& c : cases) {
    ASSERT_EQ(DbRetryJob(pool,
                         [&]() -> ZelStatus {
                           DbTxnGuard guard;
                           ref<DbSatConfig> config;
                           ZelStatus s = GetSatConfigNoRetry(&config);
                           if (!s) {
                             config->SetDishType(c.dish);
                             s = DbJobSaveObject(config.get());
                           }
                           return guard.End(s);
                         }),
              0);
    ref<ZelString> name;
    EXPECT_EQ(GetDishTypeName(&name), c.dish);
    EXPECT_EQ(Str(name), Res(c.name)) << c.dish;
  }
}

}  // namespace

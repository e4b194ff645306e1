// Channel lists built from the guide data: the lineup-type table, the
// antenna set-up from the postal code, cable and satellite lineups with
// their companions, and the copy of the queue into the source in chunks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "db/config/dbsetuplineups.h"
#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbheadend.h"
#include "db/config/tests/lineupsdb.h"

namespace {

using namespace lineupstest;

// The offered table is keyed by lineup type and signal type together: type 1 is offered for
// signals 2 and 5 but not for 1. A type the table does not know, such as 99, gives 0.
TEST(LineupTable, OfferedTypesAndCompanions) {
  struct Case {
    int32_t type, signal, offered;
  };
  for (const Case& c : std::vector<Case>{{1, 2, 1}, {1, 5, 1}, {1, 1, 0}, {5, 2, 0}, {16, 1, 1}, {11, 2, 0},
                                         {12, 5, 1}, {3, 2, 0}, {17, 2, 0}, {99, 2, 0}}) {
    EXPECT_EQ(FLineupTypeForSignalType(c.type, c.signal), c.offered) << c.type << "/" << c.signal;
  }
  struct Pair {
    int32_t type, other, companion, value;
  };
  // The relation has a direction: 1 is a companion of 2, but 2 is not a companion of 1. A type is
  // not its own companion, yet the pair 2/2 has the value 1. That value shows up as Surf and
  // Record in the channel rows of the tests below.
  for (const Pair& p : std::vector<Pair>{{2, 1, 1, 1}, {2, 3, 1, 0}, {1, 2, 0, 0}, {2, 2, 0, 1}, {20, 17, 1, 1},
                                         {17, 20, 1, 0}, {70, 69, 1, 1}, {3, 4, 0, 0}}) {
    EXPECT_EQ(FLineupCompanion(p.type, p.other), p.companion) << p.type << "/" << p.other;
    EXPECT_EQ(GetLineupCompanionValue(p.type, p.other), p.value) << p.type << "/" << p.other;
  }
}

// The antenna headend stands second in the postal code's list, so it is found by its location and
// not by its place.
TEST_F(LineupsTest, AntennaChoosesTheAntennaHeadendAndNumbersByFcc) {
  EXPECT_EQ(SetupAntenna(pool, 0, 0), 0x9000a);  // no postal code

  DbObjId a = Station(7), b = Station(7), none = Station(-1), c = Station(9);
  DbObjId cable = Headend("Cable", {{1, {{50, a}}}});
  // Station a is listed twice and gives one row, while b has the same number 7 but is another
  // station and gets its own. The station without an over-the-air number is dropped. Types 1 and 6
  // are taken; the type 2 lineup with channel 60 is not.
  DbObjId antenna = Headend("Antenna", {{1, {{2, a}, {3, a}, {4, b}, {5, none}}}, {6, {{8, c}}}, {2, {{60, c}}}});
  PostalCode("94043", {cable, antenna});
  ASSERT_EQ(SetupAntenna(pool, 0, 0), 0);

  std::vector<DbObjId> stations;
  EXPECT_EQ(Channels(0, &stations), (std::vector<Row>{{7, 1, 1}, {7, 1, 1}, {9, 1, 1}}));
  ASSERT_EQ(stations.size(), 3u);
  EXPECT_TRUE(stations[0] == a);
  EXPECT_TRUE(stations[1] == b);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbSignalSource> s;
              ZelStatus r = GetSignalSourceNoRetry(0, &s);
              if (r) return r;
              EXPECT_TRUE(s->GetHeadend() == antenna);
              EXPECT_EQ(s->GetLineupTypeCount(), 1);
              // The source ends up with the single type 16, although the lineups that supplied its
              // channels have types 1 and 6.
              EXPECT_EQ(s->GetLineupType(0), 16);
              EXPECT_EQ(s->GetSignalType(), 1);
              return r;
            }),
            0);

  // Mode 1: the lineup's own numbers, neither surfed nor recorded.
  ASSERT_EQ(AddHeadendLineups(pool, 0, 1), 0);
  // With the lineup's own numbers, station a keeps both its channels 2 and 3, and channel 5
  // appears although its station has no over-the-air number.
  EXPECT_EQ(Channels(0), (std::vector<Row>{{2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {8, 0, 0}}));
  // Another mode queues nothing but still empties the list.
  ASSERT_EQ(AddHeadendLineups(pool, 0, 2), 0);
  EXPECT_TRUE(Channels(0).empty());
}

TEST_F(LineupsTest, AntennaFallsBackToTheFirstHeadend) {
  DbObjId s = Station(4);
  PostalCode("10001", {});
  EXPECT_EQ(SetupAntenna(pool, 0, 0), 0);  // no headend: logged, nothing changed
  EXPECT_TRUE(Channels(0).empty());

  // Neither headend is located at "Antenna", so the first in the list is used. Its channel 30 is
  // stored as 4, the station's over-the-air number.
  DbObjId unnamed = Headend(nullptr, {{11, {{30, s}}}});
  PostalCode("10002", {unnamed, Headend("Cable", {})});
  ASSERT_EQ(SetupAntenna(pool, 0, 0), 0);
  EXPECT_EQ(Channels(0), (std::vector<Row>{{4, 1, 1}}));
}

TEST_F(LineupsTest, CableSourceTakesItsTypesAndTheirCompanions) {
  DbObjId s = Station(-1);
  // Asked for type 2, the source gets lineup 2 and its companions 1 and 3, in the headend's order.
  // Types 0 and 6 are left out. The companion value decides Surf and Record: 1 for type 1, 0 for
  // type 3.
  DbObjId h = Headend("Cable", {{2, {{20, s}, {21, s}}}, {0, {{99, s}}}, {1, {{10, s}}}, {3, {{30, s}}}, {6, {{60, s}}}});
  CableSource(h, {2});
  ASSERT_EQ(AddHeadendLineups(pool, 1, 0), 0);
  EXPECT_EQ(Channels(1), (std::vector<Row>{{20, 1, 1}, {21, 1, 1}, {10, 1, 1}, {30, 0, 0}}));

  // A lineup matching two asked types is queued once for each.
  CableSource(h, {2, 1});
  ASSERT_EQ(AddHeadendLineups(pool, 2, 0), 0);
  // Channel 10 is queued as the companion of 2 and again for type 1 itself, and 30 as the
  // companion of both. Channels 20 and 21 appear once, because 2 is no companion of 1.
  EXPECT_EQ(Channels(2), (std::vector<Row>{{20, 1, 1}, {21, 1, 1}, {10, 1, 1}, {10, 1, 1}, {30, 0, 0}, {30, 0, 0}}));
}

TEST_F(LineupsTest, SourcesWithoutHeadendOrTypesAreRefused) {
  ASSERT_EQ(CreateSignalSource(pool, 2, 1, -1, -1), 0);
  EXPECT_EQ(AddHeadendLineups(pool, 1, 0), 0x9000a);
  int32_t has18 = -1;
  EXPECT_EQ(AddSatelliteLineups(pool, 1, &has18), 0x9000a);
  // The flag starts at -1 and is 0 afterwards, so it is written even when the call is refused.
  EXPECT_EQ(has18, 0);
  CableSource(Headend("Cable", {}), {});
  EXPECT_EQ(AddHeadendLineups(pool, 2, 0), 0x9000a);  // a headend but no types
}

TEST_F(LineupsTest, ChannelsAreWrittenTenPerChunk) {
  DbObjId s = Station(-1);
  std::vector<Listed> many;
  for (int32_t n = 1; n <= 25; n++) many.push_back({n, s});
  std::vector<DbObjId> lineups;
  DbObjId h = Headend("Cable", {{2, many}}, &lineups);
  CableSource(h, {2});
  ASSERT_EQ(AddLineup(pool, lineups[0], 1, 0), 0);
  std::vector<Row> rows = Channels(1);
  ASSERT_EQ(rows.size(), 25u);
  for (int32_t i = 0; i < 25; i++) EXPECT_EQ(rows[i], (Row{i + 1, 0, 0}));

  // A channel whose station is no station fails its chunk; the chunks
  // before it stay.
  many[14].station = h;
  // Headend appends to the vector, so without the clear lineups[0] would still be the first
  // headend's lineup.
  lineups.clear();
  Headend("Cable", {{2, many}}, &lineups);
  EXPECT_NE(AddLineup(pool, lineups[0], 1, 1), 0);
  rows = Channels(1);
  // Ten rows, not 25 or 35: the rows of the earlier call are gone, and of the new ones only the
  // first chunk was kept.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[9], (Row{10, 1, 1}));
}

TEST_F(LineupsTest, SatelliteLineupsPickTheirTypeAndReportType18) {
  DbObjId s = Station(-1);
  // Type 20 is picked, and 17 comes along as its companion with value 1. The type 18 lineup is
  // only reported through has18; its channel 200 is not stored.
  DbObjId h = Headend("Sat", {{17, {{100, s}}}, {18, {{200, s}}}, {20, {{300, s}}}});
  CableSource(h, {99});
  int32_t has18 = -1;
  ASSERT_EQ(AddSatelliteLineups(pool, 1, &has18), 0);
  EXPECT_EQ(has18, 1);
  EXPECT_EQ(Channels(1), (std::vector<Row>{{100, 1, 1}, {300, 0, 0}}));
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbSignalSource> source;
              ZelStatus r = GetSignalSourceNoRetry(1, &source);
              if (r) return r;
              // The type 99 that the source was created with has been replaced by the picked type,
              // not joined by it.
              EXPECT_EQ(source->GetLineupTypeCount(), 1);
              EXPECT_EQ(source->GetLineupType(0), 20);
              return r;
            }),
            0);
}

}  // namespace

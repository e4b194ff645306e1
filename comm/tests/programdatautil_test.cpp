/*
 * Checks how guide data coverage is summed up per station and per headend. The first fixture feeds
 * days straight into a StationDayAccumulator and reads back its masks, last days, histogram and
 * worst list. The second builds headends, sources and channels in a scratch database, links
 * /Schedule names for the days covered, and compares the texts and log lines that AccumulateStats
 * produces from them. Both work with a fixed today, so the expected values are constants.
 */
#include "comm/programdatautil.h"

#include <string>
#include <vector>

#include "comm/tests/commtest.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbheadend.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/schemadb.h"
#include "mfs/nmpath.h"
#include "runtime/zeltime.h"

namespace {

// An arbitrary fixed day number. The window used here begins four days earlier, at 10996, so today
// is bit 4 of a station's mask.
constexpr int32_t kToday = 11000;

// Holds an accumulator whose mask has 32 bits, one for each day from kToday - 4 to kToday + 27.
struct StationDays : commtest::CommTest {
  ref<StationDayAccumulator> days;
  void SetUp() override {
    CommTest::SetUp();
    days = new (pool) StationDayAccumulator(kToday - 4, kToday);
  }
  void TearDown() override {
    days = nullptr;
    CommTest::TearDown();
  }
  // Both ends are included, so from == to adds a single day.
  void Add(uint32_t station, int32_t from, int32_t to) {
    for (int32_t d = from; d <= to; ++d) days->AddDay(station, d);
  }
};

TEST_F(StationDays, WindowAndLastDays) {
  Add(1, kToday, kToday);          // today only
  Add(2, kToday + 1, kToday + 5);  // starts tomorrow
  days->AddDay(3, kToday + 40);    // past the window
  days->AddDay(3, kToday - 5);     // before it
  days->AddDay(4, kToday - 1);     // yesterday: bit 3, no run from today
  Add(5, kToday - 4, kToday + 40); // the whole window
  // last counts only where bit 4 is set; a station without data for today gets the caller's
  // default, -7. Station 2 covers bits 5 to 9, which is 0x3E << 4, and so has no run from today.
  // Days outside the window leave no bit, as station 3 shows, and station 5 is cut off at bit 31,
  // day 11027.
  struct Case {
    uint32_t station;
    uint32_t mask;
    int32_t last;
  } cases[] = {{1, 1u << 4, kToday},  {2, 0x3Eu << 4, kToday}, {3, 0, kToday},
               {4, 1u << 3, kToday},  {5, 0xFFFFFFFFu, kToday - 4 + 31}};
  for (const Case& c : cases) {
    EXPECT_EQ(days->GetMask(c.station), c.mask) << c.station;
    EXPECT_EQ(days->LastDay(c.station, -7), c.mask & 1u << 4 ? c.last : -7) << c.station;
  }
  // The station that runs out first decides: 11000 for station 1 against 11027 for station 5. An
  // empty list gives today.
  EXPECT_EQ(days->EarliestLastDay({5, 1}), kToday);
  EXPECT_EQ(days->EarliestLastDay({5}), kToday + 27);
  EXPECT_EQ(days->EarliestLastDay({}), kToday);
}

TEST_F(StationDays, HistogramAndWorstStations) {
  Add(1, kToday, kToday + 9);
  Add(2, kToday, kToday + 2);
  Add(6, kToday, kToday + 2);
  std::vector<int32_t> counts;
  // Station 2 twice (two channels): counted twice.
  days->Histogram({1, 2, 3, 2}, &counts);
  // The index is the number of days after today on which a station's run ends. Station 3 has no
  // data and falls under 0, station 2 counts twice under 2, and station 1 falls under 9, which
  // also sets the length of 10.
  EXPECT_EQ(counts, (std::vector<int32_t>{1, 0, 2, 0, 0, 0, 0, 0, 0, 1}));
  days->Histogram({}, &counts);
  EXPECT_TRUE(counts.empty());
  std::vector<uint32_t> worst;
  days->WorstStations({1, 6, 3, 2}, 10, &worst);
  // The shortest run comes first. Stations 6 and 2 both end after two days, and 6 stays ahead of 2
  // as in the list passed in.
  EXPECT_EQ(worst, (std::vector<uint32_t>{3, 6, 2, 1}));
  days->WorstStations({1, 6, 3, 2}, 2, &worst);
  EXPECT_EQ(worst, (std::vector<uint32_t>{3, 6}));
}

TEST(ProgramDataNames, EntryNames) {
  // The day must be followed by a colon: "12:00007:" parses as day 7, but "5:11000" fails. Station
  // and day are compared only for names that parse.
  struct Case {
    const char* name;
    ZelStatus status;
    uint32_t station;
    int32_t day;
  } cases[] = {{"5:11000:00000:03600:0:0", 0, 5, 11000}, {"12:00007:", 0, 12, 7}, {"5:11000", 0xffff, 0, 0},
               {"x5:1:", 0xffff, 0, 0},                   {"5::1", 0xffff, 0, 0},  {"junk", 0xffff, 0, 0}};
  for (const Case& c : cases) {
    uint32_t station = 0;
    int32_t day = 0;
    EXPECT_EQ(ProgramDataUtil::ParseEntryName(c.name, &station, &day), c.status) << c.name;
    if (c.status != 0) continue;
    EXPECT_EQ(station, c.station) << c.name;
    EXPECT_EQ(day, c.day) << c.name;
  }
}

struct ProgramDataTest : schematest::SchemaDb {
  std::unique_ptr<commtest::LogCollector> logs;
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    ASSERT_EQ(CommGlobals::Init(pool), 0);
    ZelTime noon;
    // 43200 seconds are 12 hours; starting at noon leaves half a day before the date could move
    // past kToday.
    noon.FromDaySeconds(kToday, 43200);
    ASSERT_EQ(noon.SetSystemTime(0), 1);
    // The Setup first: its creation looks its path up afresh.
    ASSERT_EQ(Commit([]() -> ZelStatus {
                ref<DbSetup> setup;
                return GetSetupNoRetry(&setup);
              }),
              0);
  }
  void TearDown() override {
    CommGlobals::Destroy();
    logs.reset();
    SchemaDb::TearDown();
  }
  static uint32_t Headend(const char* tms) {
    uint32_t id = Make(DbHeadend::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbHeadendBaseData::kAttrTmsHeadendId, tms);
      o->SetStringUtf8(DbHeadendBaseData::kAttrName, tms);
      o->AddStringUtf8(DbHeadendBaseData::kAttrPostalCode, "94043");
    });
    EXPECT_NE(id, 0u) << tms;
    return id;
  }
  struct Station {
    const char* serverId;  // null: none
    int32_t from, to;      // schedule days, none when from > to
  };
  // A source on headend (0: none) with one channel per station.
  static void AddSource(uint32_t headend, const std::vector<Station>& stations) {
    // The database ids of the stations, in the order of the list; they are needed after the commit
    // to name the schedule entries.
    std::vector<uint32_t> ids;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                // Cleared inside the body, where number also starts again at 2, so that running
                // the body more than once would not leave ids of an earlier pass.
                ids.clear();
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = GetSetupNoRetry(&setup)) return s;
                if (ZelStatus s = DbSignalSource::New(setup.get(), &source)) return s;
                setup->AddSource(source.get());
                if (headend) {
                  ref<DbHeadend> h;
                  if (ZelStatus s = DbHeadend::Fetch(DbObjId{headend, -1}, &h)) return s;
                  source->SetHeadend(h.get());
                }
                int32_t number = 2;
                for (const Station& st : stations) {
                  ref<DbStation> station;
                  if (ZelStatus s = DbStation::New(Text("CALL").get(), Text("n").get(), &station)) return s;
                  if (st.serverId) station->SetServerId(Text(st.serverId).get());
                  ref<DbChannel> channel;
                  if (ZelStatus s = DbChannel::New(setup.get(), number++, station.get(), &channel)) return s;
                  source->AddChannel(channel.get());
                  ids.push_back(channel->GetStation().idFile);
                }
                return kZelOk;
              }),
              0);
    for (size_t i = 0; i < stations.size(); ++i)
      for (int32_t d = stations[i].from; d <= stations[i].to; ++d) {
        // One entry covers a whole day: it starts at second 0 and lasts 86400. The station and day
        // in front are the fields ParseEntryName reads.
        std::string path = "/Schedule/" + std::to_string(ids[i]) + ":" + std::to_string(d) + ":00000:86400:0:0";
        ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, path.c_str(), ids[i]); }), 0);
      }
  }
  static ref<ZelString> Text(const char* t) { return new (pool) ZelString(t); }
};

TEST_F(ProgramDataTest, TextsPerHeadend) {
  AddSource(Headend("HE1"), {{"S1", kToday, kToday + 9}, {"S2", kToday, kToday + 2}, {"S3", kToday + 1, kToday + 3},
                             {nullptr, kToday, kToday + 20}});
  AddSource(0, {{"S9", kToday, kToday}});
  AddSource(Headend("HE2"), {{nullptr, kToday, kToday + 1}});
  ref<ProgramDataUtil> util;
  ProgramDataUtil::Create(pool, &util);
  ASSERT_EQ(util->AccumulateStats(), 0);
  EXPECT_STREQ(util->headendList->Utf8(), "HE1-11000|HE2-11000");
  // S1 has data up to day 11009 and S2 up to 11002, while S3 starts only tomorrow and so counts
  // under today. Stations without a server id are left out, which leaves HE2 with an empty list
  // although it has a channel.
  EXPECT_STREQ(util->histogramText->Utf8(), "HE1:11000-1,11002-1,11009-1|HE2:");
  EXPECT_STREQ(util->worstText->Utf8(), "HE1:S3,S2,S1|HE2:");
  EXPECT_TRUE(logs->Has("Signal source has no headend: ignoring"));
  EXPECT_TRUE(logs->Has("ProgramDataUtil: found 3 of 4 station IDs"));
  EXPECT_TRUE(logs->Has("ProgramDataUtil: station starts with day 11001, today is 11000"));
  EXPECT_TRUE(logs->Has("ProgramDataUtil: base date is 10996, today's date is 11000"));
  // Three stations fill a line of five with "0" pairs.
  EXPECT_TRUE(logs->Has("#S1-3ff0 #S2-70 #S3-e0 #0-0 #0-0"));
}

TEST_F(ProgramDataTest, NoHeadendSendsEmptyTexts) {
  AddSource(0, {{"S9", kToday, kToday}});
  ref<ProgramDataUtil> util;
  ProgramDataUtil::Create(pool, &util);
  ASSERT_EQ(util->AccumulateStats(), 0);
  EXPECT_STREQ(util->headendList->Utf8(), "");
  EXPECT_STREQ(util->histogramText->Utf8(), "");
  EXPECT_STREQ(util->worstText->Utf8(), "");
  // A name that does not parse stops the scan; the statistics go on.
  uint32_t target = Headend("X");
  ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, "/Schedule/0junk", target); }), 0);
  ASSERT_EQ(util->AccumulateStats(), 0);
  EXPECT_TRUE(logs->Has("ProgramDataUtil: parse failed, entryName = \"0junk\""));
}

}  // namespace

// Channel surfers over a real lineup: stepping by the flags with and
// without wrapping, a full cycle that finds nothing, genre acceptance from
// the stations' schedules and from the guide's genre index.
#include "db/query/dbchannelsurfer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/core/dbindexformat.h"
#include "db/core/dbindexwriter.h"
#include "db/core/dbnamepath.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/query/tests/lineupfixture.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"

namespace {

using lineuptest::Channel;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kDay = 200;
constexpr int32_t kHour = 3600;

void Put32(Bytes* b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b->push_back(static_cast<uint8_t>(v >> shift));
}

ZelTime At(int32_t seconds) {
  ZelTime t;
  t.FromDaySeconds(kDay, seconds);
  return t;
}

struct SurferTest : lineuptest::LineupVolume {
  // 2 surf, 3 favourite only, 4 neither, 5 surf, 6 favourite only.
  void SetUp() override {
    lineuptest::LineupVolume::SetUp();
    MakeLineup({{2, {}, true, false, false},
                {3, {}, false, true, false},
                {4, {}, false, false, false},
                {5, {}, true, false, false},
                {6, {}, false, true, false}});
  }
  // The channel number a surfer step answers, 0 for errDbNotFound.
  static int32_t Step(DbChannelSurfer* surfer, int32_t from, int32_t direction, bool start = false) {
    ref<DbChannelListItem> current = ByNumber(from);
    ref<DbChannelListItem> out;
    ZelStatus status = Job([&]() -> ZelStatus {
      return start ? surfer->SurfStart(current.get(), &out) : surfer->SurfNext(current.get(), direction, &out);
    });
    if (status == errDbNotFound) return 0;
    EXPECT_EQ(status, 0);
    return Number(out);
  }
};

TEST_F(SurferTest, TheAllChannelSurferStepsByItsFlags) {
  struct Case {
    uint32_t flags;
    int32_t from, direction;
    bool start;
    int32_t expected;
  } cases[] = {
      {kDbSurfAll | kDbSurfWrap, 6, +1, false, 2},  // wraps to the first
      {kDbSurfAll, 6, +1, false, 0},
      {kDbSurfAll, 2, -1, false, 0},
      {kDbSurfAll, 3, +1, false, 4},
      {kDbSurfSurf, 2, +1, false, 5},
      {kDbSurfSurf, 5, -1, false, 2},
      {kDbSurfSurf, 2, 0, true, 2},  // an accepted current channel stays
      {kDbSurfSurf, 4, 0, true, 5},
      {kDbSurfFavorite, 2, +1, false, 3},
      // The lineup steps favourites and surf channels, the acceptance
      // wants surf channels: 3 is passed over.
      {kDbSurfFavorite | kDbSurfSurf, 2, +1, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << " from " << c.from << " by " << c.direction);
    ref<DbChannelSurfer> surfer = new (pool) DbAllChannelSurfer(c.flags);
    EXPECT_EQ(Step(surfer.get(), c.from, c.direction, c.start), c.expected);
  }
}

struct GenreSurferTest : SurferTest {
  // A StationDay of the channel's station with one-hour showings, at hour k
  // a program with genres[k].
  void MakeDay(int32_t channel, const std::vector<std::vector<int32_t>>& genres) {
    int32_t k = channel - 2;
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> station;
                if (ZelStatus s = DbStation::Fetch(stations[k], &station)) return s;
                std::vector<ref<DbProgram>> programs;
                for (const std::vector<int32_t>& g : genres) {
                  ref<DbProgram> p;
                  if (ZelStatus s = DbProgram::New(Text("P").get(), &p)) return s;
                  for (int32_t v : g) p->AddGenre(v);
                  programs.push_back(p);
                }
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationDay::New(kDay, station, &day)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(programs.size()));
                for (size_t h = 0; h < programs.size(); h++) {
                  ref<DbShowing> showing;
                  int32_t start = static_cast<int32_t>(h) * kHour;
                  if (ZelStatus s = DbShowing::NewIn(day.get(), kDay, kHour, programs[h], station, start, &showing))
                    return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), start)) return s;
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
};

TEST_F(GenreSurferTest, TheSlowSurferAcceptsChannelsWhoseScheduleShowsEveryGenre) {
  MakeDay(2, {{10}, {20}});      // the genres, but never together
  MakeDay(5, {{30}, {20, 10}});  // both at hour 1
  struct Case {
    std::vector<uint32_t> genres;
    int32_t from, to;  // the window in hours
    int32_t current, direction;  // direction 0: SurfStart
    int32_t expected;
  } cases[] = {
      {{10, 20}, 0, 3, 2, 0, 5},
      {{10, 20}, 0, 1, 2, 0, 0},  // hour 1 lies outside the window
      {{10, 20}, 1, 2, 5, 0, 5},
      {{10, 20}, 0, 3, 5, +1, 5},  // round the end and back to 5
      {{99}, 0, 3, 2, +1, 0},     // one whole cycle, then nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " from " << c.current << " by " << c.direction);
    ZelArray genres(pool, 3);
    for (uint32_t g : c.genres) genres.Append(g);
    ref<DbChannelSurfer> surfer = new (pool)
        DbSlowGenreChannelSurfer(kDbSurfSurf | kDbSurfWrap, genres, At(c.from * kHour), At(c.to * kHour));
    EXPECT_EQ(Step(surfer.get(), c.current, c.direction, c.direction == 0), c.expected);
  }
}

struct IndexSurferTest : SurferTest {
  // Station-table positions 0, 1, 2 are the stations of channels 2, 5 and
  // 3; genre-table positions 0, 1, 2 hold genres 100, 200, 300.
  void SetUp() override {
    SurferTest::SetUp();
    Bytes table;
    Put32(&table, 3);
    for (int32_t channel : {2, 5, 3}) {
      Put32(&table, stations[channel - 2].idFile);
      Put32(&table, static_cast<uint32_t>(channel));
    }
    Write("ChannelTable", table);
    Bytes genres;
    Put32(&genres, 0);
    Put32(&genres, 3);
    for (uint32_t code : {100u, 200u, 300u}) {
      Put32(&genres, code);
      genres.resize(genres.size() + 44);
    }
    Write("GenreTable", genres);
    // Position 0 has genre 0 at 1:00 and both only in an entry that begins
    // 0x01 0x00; position 1 has both over two entries of one key; position
    // 2 has both, but its channel is not a surf channel.
    Build({Entry(kHour, 0, {0}), Entry(kHour, 1, {0}), Entry(kHour, 1, {1}), Entry(kHour, 2, {0, 1}),
           Entry(2 * kHour, 0, {1, 0, 0, 1})});
  }
  static void Write(const char* name, const Bytes& bytes) { guidetest::WriteGuideFile(name, bytes); }
  // key (seconds << 11 | position), duration, six genre positions.
  static Bytes Entry(int32_t seconds, int32_t position, std::vector<uint8_t> genres) {
    Bytes e;
    Put32(&e, static_cast<uint32_t>(seconds) << 11 | static_cast<uint32_t>(position));
    e.push_back(kHour >> 8);
    e.push_back(kHour & 0xFF);
    genres.resize(6, 0xFF);
    e.insert(e.end(), genres.begin(), genres.end());
    return e;
  }
  static void Build(const std::vector<Bytes>& entries) {
    ref<DbIndexWriter> w = new (pool) DbIndexWriter();
    ASSERT_EQ(w->Init(12, 64 * 1024, 6144, kDbPaths.guideIndex, "Genre", DbCompareKey4), 0);
    for (const Bytes& e : entries) ASSERT_EQ(w->Add(e.data()), 0);
    ASSERT_EQ(w->Finish(kDay), 0);
  }
};

TEST_F(IndexSurferTest, TheIndexSurferKeepsTheMatchingSurfChannels) {
  struct Case {
    std::vector<uint32_t> genres;
    uint32_t flags;
    int32_t current, direction;  // direction 0: SurfStart
    int32_t expected;
  } cases[] = {
      {{200, 100}, kDbSurfSurf, 5, 0, 5},  // in the list: it stays
      {{200, 100}, kDbSurfSurf, 2, 0, 5},  // below
      {{200, 100}, kDbSurfSurf, 6, 0, 5},  // nothing below: above
      {{100}, kDbSurfSurf, 2, 0, 2},
      {{999}, kDbSurfSurf, 2, 0, 0},  // a genre the table lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.genres[0] << " from " << c.current);
    ZelArray genres(pool, 3);
    for (uint32_t g : c.genres) genres.Append(g);
    ref<DbGenreChannelSurfer> surfer =
        new (pool) DbGenreChannelSurfer(c.flags, genres, At(kHour), At(4 * kHour));
    EXPECT_EQ(Step(surfer.get(), c.current, c.direction, c.direction == 0), c.expected);
  }
  // Steps over the built list wrap only with 0x10.
  ZelArray both(pool, 3);
  both.Append(100);
  both.Append(200);
  ref<DbGenreChannelSurfer> wrapping = new (pool) DbGenreChannelSurfer(kDbSurfSurf | kDbSurfWrap, both, At(kHour), At(4 * kHour));
  EXPECT_EQ(Step(wrapping.get(), 2, 0, true), 5);
  EXPECT_EQ(Step(wrapping.get(), 6, +1), 5);
  EXPECT_EQ(Step(wrapping.get(), 2, -1), 5);
  wrapping->flagsM = kDbSurfSurf;
  EXPECT_EQ(Step(wrapping.get(), 6, +1), 0);
}

}  // namespace

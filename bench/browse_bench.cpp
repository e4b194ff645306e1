// Browse by time over a lineup of many channels with a day of hour-long
// showings each and the guide's Showing index over all of them: a page of
// nine showings and the leading row from a half hour (`LoadShowings` down, then the rows drawn and
// pushed), beside `DbBrowseByTimeFromChannel` of the same nine plus a plain
// redraw of the screen's region, and SQLite's indexed query of the same nine
// plus the same redraw. Three runs: every channel, favourites (every other
// channel), and two genres (every other hour carries both). Per-page times
// give p50 and p99 counters; "ratio" is our p50 over the index query's,
// "sqlite_ratio" over SQLite's.
//
// The screen stands alone (initialized, not entered); the favourites and
// genre runs hand their choice to the index through the screen's query
// seam, as the genre filter screen's choice would. The lineup's size comes
// from KELU_GUIDE_BENCH_CHANNELS (default 200: the tests' volume holds about
// a thousand nodes, two a channel, and the guide box's own). It runs inside one test of the list
// guide's fixture (guide-index lineup, the cache's index readers, the
// toolkit's texts, the simulated OSD).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "bench/sqlitepeer.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/query/dbshowingindex.h"
#include "db/query/dbsimplequery.h"
#include "db/schema/dbchannel.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "graphics/osd.h"
#include "mfs/nmpath.h"
#include "platform/clock.h"
#include "testing/kelutest.h"
#include "ui/framework/uitime.h"  // before the guide box, which uses it
#include "ui/guide/browsebytimecontext.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;
using guidetest::Bytes;
using guidetest::kDay;
using guidetest::kHour;

// The rows the screen asks for: a screenful and one (the leading row makes ten).
constexpr int32_t kPage = BrowseByTimeContext::kVisibleRows + 1;
constexpr int32_t kFirstNumber = 10;
constexpr int32_t kBase = 3;  // the guide box's own stations

int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// The run's channel kind (0 favourites, 1 every guide channel) and genres.
int32_t gKindG = 1;
std::vector<uint32_t> gGenresG;

class BenchBrowse : public BrowseByTimeContext {
 public:
  explicit BenchBrowse(const ContextRow* row) : BrowseByTimeContext(row) {}

 protected:
  void PlaySound(int32_t) override {}
  void PlayBonk() override {}
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
  ZelStatus BrowseByTime(int32_t, const ZelArray*, const UiTime& start, DbChannelListItem* after, int32_t forward,
                         int32_t max, ZelCoreArray* out) override {
    ZelArray genres(Pool(), 3);
    for (uint32_t g : gGenresG) genres.Append(g);
    return BrowseByTimeContext::BrowseByTime(gKindG, gGenresG.empty() ? nullptr : &genres, start, after, forward,
                                             max, out);
  }
};

struct BrowseBench : guidebox::GuideBox {
  void TestBody() override {}
  void SetUp() override {
    GuideBox::SetUp();
    channels = std::max(Setting("KELU_GUIDE_BENCH_CHANNELS", 200), kBase);
    for (int32_t c = kBase; c < channels && !::testing::Test::HasFatalFailure(); c++) AddChannel(c);
    if (::testing::Test::HasFatalFailure()) return;
    WriteTables();
    if (::testing::Test::HasFatalFailure()) return;
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    manager->Flush();
    offset = KeluClockOffset();
    KeluClockSetOffset(offset + (At(600).Value() - KeluClockNow()));
    row = ContextRow{36, 0x60019, 2, nullptr};
    browse = new (pool) BenchBrowse(&row);
    ASSERT_EQ(browse->Initialize(), 0);
    BuildPeer();
  }
  void TearDown() override {
    browse = nullptr;
    peer.reset();
    for (const char* end : {"", "-wal", "-shm"}) unlink((peerPath + end).c_str());
    KeluClockSetOffset(offset);
    GuideBox::TearDown();
  }

  // Station c on channel kFirstNumber + c of the box's source (in the guide,
  // every other one a favourite) with a day of the box's programs.
  void AddChannel(int32_t c) {
    DbObjId id = DbNullObjId;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbSetup> setup;
                ref<DbSignalSource> source;
                if (ZelStatus s = DbSetup::FetchDefault(&setup)) return s;
                if (ZelStatus s = setup->GetSourceObject(0, &source)) return s;
                ref<DbStation> station;
                std::string name = "S";
                name += std::to_string(c);
                if (ZelStatus s = DbStation::New(Text(name.c_str()).get(), Text("n").get(), &station)) return s;
                ref<DbChannel> channel;
                if (ZelStatus s = DbChannel::New(setup.get(), kFirstNumber + c, station.get(), &channel)) return s;
                channel->SetRecord(true);
                channel->SetFavorite(c % 2 == 0);
                source->AddChannel(channel.get());
                id = station->GetObjectRef();
                return kZelOk;
              }),
              0);
    stations.push_back(id);
    ASSERT_EQ(static_cast<int32_t>(stations.size()), c + 1);
    MakeDay(c, programs[static_cast<size_t>(c % kBase)]);
  }
  // The channel table of every station and the Showing index of every
  // showing: even hours in genres 100 and 200, odd ones in 300.
  void WriteTables() {
    const std::string path = std::string(kDbPaths.guideIndex) + "/ChannelTable";
    ASSERT_EQ(dbtest::DbVolume::Tx([&]() { return NmPath::Unlink(pool, path.c_str(), false); }), 0);
    Bytes table;
    guidetest::Put32(&table, static_cast<uint32_t>(channels));
    for (int32_t i = 0; i < channels; i++) {
      guidetest::Put32(&table, stations[static_cast<size_t>(i)].idFile);
      guidetest::Put32(&table, static_cast<uint32_t>(kFirstNumber + i));
    }
    Write("ChannelTable", table);
    std::vector<Bytes> entries;
    for (int32_t h = 0; h < kHours; h++)
      for (int32_t c = 0; c < channels; c++)
        entries.push_back(ShowingEntry(h * kHour, c, 0, h % 2 == 0 ? std::vector<uint8_t>{0, 1} : std::vector<uint8_t>{2}));
    std::sort(entries.begin(), entries.end(), [](const Bytes& a, const Bytes& b) { return memcmp(a.data(), b.data(), 12) < 0; });
    Build("Showing", 16, DbCompareKey12, entries);
  }
  // The peer's table: every showing with its channel and genres, indexed
  // by start and channel.
  void BuildPeer() {
    peerPath = "/tmp/kelu-browsebench-" + std::to_string(getpid()) + ".db";
    peer = std::make_unique<sqlitepeer::Db>(peerPath);
    ASSERT_TRUE(peer->Ok());
    ASSERT_TRUE(peer->Exec(
        "CREATE TABLE showing(start INTEGER, channel INTEGER, favourite INTEGER, g100 INTEGER, g200 INTEGER, "
        "title TEXT);"
        "CREATE INDEX showing_at ON showing(start, channel);"));
    ASSERT_TRUE(peer->Exec("BEGIN"));
    sqlite3_stmt* put = peer->Prepare("INSERT INTO showing VALUES(?, ?, ?, ?, ?, ?)");
    ASSERT_NE(put, nullptr);
    for (int32_t h = 0; h < kHours; h++)
      for (int32_t c = 0; c < channels; c++) {
        if (c == 2) continue;  // the box's station that is not in the guide
        std::string title = "S" + std::to_string(c % kBase) + " h" + std::to_string(h);
        sqlite3_bind_int64(put, 1, int64_t{kDay} * 86400 + h * kHour);
        sqlite3_bind_int(put, 2, kFirstNumber + c);
        sqlite3_bind_int(put, 3, c % 2 == 0);
        sqlite3_bind_int(put, 4, h % 2 == 0);
        sqlite3_bind_int(put, 5, h % 2 == 0);
        sqlite3_bind_text(put, 6, title.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_TRUE(sqlitepeer::Db::Run(put));
      }
    ASSERT_TRUE(peer->Exec("COMMIT"));
    query = peer->Prepare(
        "SELECT start, channel, title FROM showing WHERE start >= ? AND (? OR favourite) AND (? OR (g100 AND g200)) "
        "ORDER BY start, channel LIMIT ?");
    ASSERT_NE(query, nullptr);
  }

  int32_t channels = 0;
  int64_t offset = 0;
  ContextRow row;
  ref<BenchBrowse> browse;
  std::string peerPath;
  std::unique_ptr<sqlitepeer::Db> peer;
  sqlite3_stmt* query = nullptr;
};

BrowseBench* gBenchG = nullptr;



// The screen's region copied back from memory and pushed.
class PlainRedraw {
 public:
  explicit PlainRedraw(BrowseByTimeContext* screen) : screenM(screen) {
    OsdRegion* shown = screen->GetMainRegion()->GetOsdRegion();
    area = shown->GetBounds();
    Osd::Current()->CreateMemoryRegion(&copy, GetOsdManager().get(), area.Width(), area.Height(), shown->GetFormat());
    shown->CopyTo(copy.get(), 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
  }
  void Run() {
    OsdRegion* shown = screenM->GetMainRegion()->GetOsdRegion();
    copy->CopyTo(shown, 0, 0, 0, 0, area.Width(), area.Height(), false, false, 0);
    shown->AddDirtyRect(Rect(0, 0, area.Width(), area.Height()));
    if (screenM->GetDrawingScreen()) screenM->GetDrawingScreen()->Update();
  }

 private:
  BrowseByTimeContext* screenM;
  ref<OsdRegion> copy;
  Rect area;
};

// Kind 1 every guide channel, 0 favourites; two genres or none.
void Page(benchmark::State& state, int32_t kind, bool twoGenres) {
  BrowseBench* f = gBenchG;
  ZelMempool* pool = BrowseBench::pool;
  gKindG = kind;
  gGenresG = twoGenres ? std::vector<uint32_t>{100, 200} : std::vector<uint32_t>{};
  BrowseByTimeContext* browse = f->browse.get();
  if (!browse->GetMainRegion()) {
    state.SkipWithError("the screen has no region");
    return;
  }
  UiTime at;
  at.SetDaysSeconds(kDay, 10 * kHour);
  browse->LoadShowings(at, nullptr, 0);
  browse->DisplayEverything(1, 0, 0);
  PlainRedraw redraw(browse);
  std::vector<double> ours, index, lite;
  int32_t step = 0, held = 0;
  for (auto _ : state) {
    // Half-hour steps through the day's first twenty hours.
    at.SetDaysSeconds(kDay, (step++ % 40) * 1800);
    auto a = Clock::now();
    browse->LoadShowings(at, nullptr, 0);
    browse->DisplayEverything(1, 0, 0);
    if (browse->GetDrawingScreen()) browse->GetDrawingScreen()->Update();
    auto b = Clock::now();
    held = browse->GetHeldCount();
    ZelCoreArray out(pool, 3);
    ZelArray genres(pool, 3);
    for (uint32_t g : gGenresG) genres.Append(g);
    auto c = Clock::now();
    const ZelStatus queried = DbRetryJob(pool, [&]() {
      return DbBrowseByTimeFromChannel(kind, twoGenres ? &genres : nullptr, at.ToZelTime(), nullptr, 1, kPage, &out);
    });
    redraw.Run();
    auto d = Clock::now();
    sqlite3_bind_int64(f->query, 1, static_cast<int64_t>(at.GetSeconds()));
    sqlite3_bind_int(f->query, 2, kind == 1);
    sqlite3_bind_int(f->query, 3, !twoGenres);
    sqlite3_bind_int(f->query, 4, kPage);
    int32_t rows = 0;
    while (sqlite3_step(f->query) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(f->query, 2));
      rows++;
    }
    sqlite3_reset(f->query);
    redraw.Run();
    auto e = Clock::now();
    if (queried || out.Count() != kPage || rows != kPage || held < kPage) {
      fprintf(stderr, "page at %d: status %s, index %d, sqlite %d, held %d\n", static_cast<int32_t>(at.GetSeconds() % 86400),
              ZelErrorName(queried), out.Count(), rows, held);
      state.SkipWithError("not a page");
      break;
    }
    ours.push_back(Ms(a, b));
    index.push_back(Ms(c, d));
    lite.push_back(Ms(d, e));
  }
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["index_p50_ms"] = Percentile(index, 0.5);
  state.counters["sqlite_p50_ms"] = Percentile(lite, 0.5);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(index, 0.5), 1e-9);
  state.counters["sqlite_ratio"] = Percentile(ours, 0.5) / std::max(Percentile(lite, 0.5), 1e-9);
  state.counters["channels"] = f->channels;
  state.counters["held"] = held;
  state.counters["pushed"] = browse->GetDrawingScreen() ? 1 : 0;
}

void BM_BrowsePageEveryChannel(benchmark::State& state) { Page(state, 1, false); }
BENCHMARK(BM_BrowsePageEveryChannel)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_BrowsePageFavourites(benchmark::State& state) { Page(state, 0, false); }
BENCHMARK(BM_BrowsePageFavourites)->Unit(benchmark::kMillisecond)->Iterations(200);
void BM_BrowsePageTwoGenres(benchmark::State& state) { Page(state, 1, true); }
BENCHMARK(BM_BrowsePageTwoGenres)->Unit(benchmark::kMillisecond)->Iterations(200);

TEST(BrowseBench, Runs) {
  BrowseBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

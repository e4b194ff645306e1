// The suggestions screen's rows rebuilt from the engine's 120 stored
// suggestions (a program of its own series each, with a showing in the next days on a
// guide channel), beside the 360 bare fetches of the same objects in one
// job (each entry's showing, program and series). Per-run times give p50
// and p99 counters; "ratio" is our p50 over the peer's.
//
// It runs inside one test of the recording screens' fixture (mounted
// database, the lineup, the simulated OSD), with a real engine.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "testing/kelutest.h"
#include "ui/recordings/suggestscontext.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kEntries = 120;  // all the engine keeps

struct SuggestionsBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    control = new (pool) EvtPipeControl();
    services = MakeBoxPrioritizerServices(pool);
    engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    PVRGlobals::SetPrioritizer(engine.get());
    station = LineupStation("KGDE", 5);
    ZelTime now;
    now.SetNow();
    int32_t second = 0;
    now.ToDaySeconds(&today, &second);
    // Tomorrow on: a day of 24 hour-long showings, each its own series.
    for (int32_t first = 0; first < kEntries && !::testing::Test::HasFatalFailure(); first += 24) Days(first);
  }
  void TearDown() override {
    PVRGlobals::SetPrioritizer(nullptr);
    engine = nullptr;
    control->Shutdown();
    control = nullptr;
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }
  static DbThumbsRating Rated() {
    DbThumbsRating rating;
    rating.SetLevel(3, 3);
    return rating;
  }
  // Entries first.. (up to 24): a guide day of theirs, each showing stored
  // as the engine's flush stores a suggestion.
  void Days(int32_t first) {
    const int32_t count = std::min<int32_t>(24, kEntries - first);
    std::vector<std::string> titles;
    std::vector<GuideShow> shows;
    for (int32_t i = first; i < first + count; i++) titles.push_back("Series number " + std::to_string(i));
    for (const std::string& title : titles) {
      ref<DbSeries> series;
      ASSERT_EQ(Commit([&]() { return DbSeries::New(Text(title.c_str()).get(), &series); }), 0);
      ASSERT_EQ(SetThumbsForSeries(series->GetObjectRef(), "", Rated()), 0);
      shows.push_back({title.c_str(), series->GetObjectRef()});
    }
    for (const GuideShowing& g : GuideDay(station, today + 1 + first / 24, shows)) {
      Top100Entry entry;
      entry.programM = g.program;
      entry.showingM = g.showing;
      entry.seriesM = g.series;
      const DbThumbsRating rating = Rated();
      DbObjId pending = DbNullObjId;
      ASSERT_EQ(services.pending.create(entry, rating, &pending), 0);
      made.push_back({g.showing, g.program, g.series});
    }
    drain->Take();
  }

  struct Made {
    DbObjId showing, program, series;
  };
  PrioritizerServices services;
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
  DbObjId station = DbNullObjId;
  int32_t today = 0;
  std::vector<Made> made;
};

SuggestionsBench* gBenchG = nullptr;



int32_t BareFetches() {
  int32_t fetched = 0;
  DbRetryJob(SuggestionsBench::pool, [&]() -> ZelStatus {
    fetched = 0;
    for (const SuggestionsBench::Made& m : gBenchG->made) {
      ref<DbShowing> showing;
      ref<DbProgram> program;
      ref<DbSeries> series;
      if (ZelStatus s = DbShowing::Fetch(m.showing, &showing)) return s;
      if (ZelStatus s = DbProgram::Fetch(m.program, &program)) return s;
      if (ZelStatus s = DbSeries::Fetch(m.series, &series)) return s;
      fetched += 3;
    }
    return kZelOk;
  });
  return fetched;
}

void BM_SuggestionsRebuild(benchmark::State& state) {
  SuggestionsBench* f = gBenchG;
  ZelMempool* pool = SuggestionsBench::pool;
  ref<Top100Series> rows = new (pool) Top100Series(pool);
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    rows->Invalidate();
    auto a = Clock::now();
    rows->Lock();
    const ZelStatus built = rows->Rebuild();
    rows->Unlock();
    auto b = Clock::now();
    const int32_t fetched = BareFetches();
    auto c = Clock::now();
    if (built || rows->GetCount() != kEntries || fetched != 3 * kEntries) {
      state.SkipWithError(("the rows or the fetches are short: " + std::to_string(rows->GetCount()) + " rows, " + std::to_string(fetched) + " fetches").c_str());
      break;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    f->drain->Take();
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["rows"] = rows->GetCount();
}
BENCHMARK(BM_SuggestionsRebuild)->Unit(benchmark::kMillisecond)->Iterations(30);

TEST(SuggestionsBench, Runs) {
  SuggestionsBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

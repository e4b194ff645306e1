// The suggestions screen's rows rebuilt from the engine's list of 150
// entries (a program of its own series each, with a showing tomorrow on a
// guide channel), beside the 450 bare fetches of the same objects in one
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
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/suggestions/prioritizer.h"
#include "pvr/suggestions/thumbsfunctions.h"
#include "testing/kelutest.h"
#include "ui/recordings/suggestscontext.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kEntries = 150;

struct SuggestionsBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    control = new (pool) EvtPipeControl();
    PrioritizerServices services;
    services.ratings = [](const Top100Entry& entry, DbThumbsRating* out) {
      if (GetThumbsForSeries(entry.seriesM, "", out)) *out = DbThumbsRating();
      return kZelOk;
    };
    engine = new (pool) Prioritizer(control.get(), 3, 0, services);
    PVRGlobals::SetPrioritizer(engine.get());
    station = LineupStation("KGDE", 5);
    ZelTime now;
    now.SetNow();
    int32_t second = 0;
    now.ToDaySeconds(&today, &second);
    for (int32_t i = 0; i < kEntries && !::testing::Test::HasFatalFailure(); i++) Suggest(i);
  }
  void TearDown() override {
    PVRGlobals::SetPrioritizer(nullptr);
    engine = nullptr;
    control->Shutdown();
    control = nullptr;
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }
  // Entry i: its series and program, a recording's showing tomorrow.
  void Suggest(int32_t i) {
    const std::string title = "Series number " + std::to_string(i);
    ref<DbSeries> series;
    ref<DbProgram> program;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbSeries::New(Text(title.c_str()).get(), &series)) return s;
                if (ZelStatus s = DbProgram::New(Text(title.c_str()).get(), &program)) return s;
                program->SetSeries(series.get());
                return kZelOk;
              }),
              0);
    DbObjId recording = NewRecording(1, program->GetObjectRef(), station, today + 1, (i % 40) * 1800, 1800, 0);
    ref<DbRecording> r;
    ASSERT_EQ(InJob([&] { return DbRecording::Fetch(recording, &r); }), 0);
    Top100::Offered offer;
    offer.entry.programM = program->GetObjectRef();
    offer.entry.showingM = r->GetShowing();
    offer.entry.seriesM = series->GetObjectRef();
    offer.entry.tEndM = ++ends;
    offer.entry.sTitleM = title;
    DbThumbsRating rating;
    rating.SetLevel(3, 3);
    Top100* list = engine->GetTop100();
    list->Lock();
    ASSERT_EQ(list->Offer(offer, rating, true), 0);
    list->Unlock();
    made.push_back({offer.entry.showingM, offer.entry.programM, offer.entry.seriesM});
    drain->Take();
  }

  struct Made {
    DbObjId showing, program, series;
  };
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
  DbObjId station = DbNullObjId;
  int32_t today = 0;
  int64_t ends = 0;
  std::vector<Made> made;
};

SuggestionsBench* gBenchG = nullptr;

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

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
  ref<Top100Series> rows = new (pool) Top100Series(pool, f->engine.get());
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
      state.SkipWithError("the rows or the fetches are short");
      break;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    f->drain->Take();
  }
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["peer_p50_ms"] = Percentile(theirs, 0.5);
  state.counters["peer_p99_ms"] = Percentile(theirs, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(theirs, 0.5), 1e-9);
  state.counters["rows"] = rows->GetCount();
}
BENCHMARK(BM_SuggestionsRebuild)->Unit(benchmark::kMillisecond)->Iterations(30);

TEST(SuggestionsBench, Runs) {
  SuggestionsBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

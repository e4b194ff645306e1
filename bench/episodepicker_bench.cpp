// The upcoming-showings list (context 70) of a series with 200 showings at
// 20 start times (ten channels, an hour apart): from entry until its 200
// rows are built (the showings fetched with their channels, sorted by start
// and channel, formatted), beside `std::sort` of the same 200 (start,
// channel) pairs with the channel order cached. The query hands the
// showings over channel by channel, so the sort has the work to do.
// Entry ends with the screen's slide-in, a paced animation of about half a
// second: it is timed again alone on the same region, and "build" is the
// entry without it. Per-entry times give p50 and p99 counters; "ratio" is
// the build's p50 over the sort's.
//
// It runs inside one test of the recording screens' fixture (mounted
// database, the lineup, the simulated OSD, the context manager).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/dbstationday.h"
#include "testing/kelutest.h"
#include "ui/guide/episodepickercontext.h"
#include "ui/recordings/episodepickerdata.h"
#include "ui/recordings/themeactionscontext.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kDay = 12000;
constexpr int32_t kHour = 3600;
constexpr int32_t kChannels = 10;
constexpr int32_t kStarts = 20;
constexpr int32_t kPickerContext = 70;

struct Made {
  DbObjId showing;
  int32_t channel;
  int64_t start;
};
std::vector<Made> gMadeG;  // channel by channel

class BenchPicker : public EpisodePickerContext {
 public:
  using EpisodePickerContext::EpisodePickerContext;

 protected:
  void Now(ZelTime* out) override { out->FromDaySeconds(kDay, 0); }
  void PlayBonk() override {}
  void PlaySound(int32_t) override {}
  int32_t IdleSeconds() override { return 0; }
  int32_t FDemoMode() override { return 0; }
  ZelStatus QueryShowingsOf(const DbObjId&, const ZelTime&, const ZelString*, int32_t limit,
                            ZelCoreArray* out) override {
    out->Remove(0, out->Count());
    for (const Made& m : gMadeG) {
      if (out->Count() >= limit) break;
      ref<DbShowing> showing;
      if (ZelStatus s = DbShowing::Fetch(m.showing, &showing)) return s;
      out->Append(showing.get());
    }
    return kZelOk;
  }
};

ZelStatus MakeBenchPicker(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) BenchPicker(row);
  return 0;
}

struct PickerBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    gMadeG.clear();
    ref<DbSeries> s;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus e = DbSeries::New(Text("Alpha").get(), &s)) return e;
                s->SetEpisodic(1);
                programs.clear();
                for (int32_t h = 0; h < kStarts; h++) {
                  ref<DbProgram> program;
                  if (ZelStatus e = DbProgram::New(Text("Alpha").get(), &program)) return e;
                  program->SetSeries(s.get());
                  program->SetEpisodeTitle(Text(("Ep " + std::to_string(h)).c_str()).get());
                  programs.push_back(program->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    series = s->GetObjectRef();
    for (int32_t c = 0; c < kChannels && !::testing::Test::HasFatalFailure(); c++) AddChannel(10 + c);
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheChannelList | kDbCacheRecordingList | kDbCachePendingList, 0, 0, &manager);
    contexts->FindContextStatus(kPickerContext)->rowM.factory = MakeBenchPicker;
  }
  void TearDown() override {
    contexts->GotoContext(kProbeContext, 0, nullptr);
    gMadeG.clear();
    RecBox::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }
  // Station "S<n>" on channel n: the series' twenty episodes, an hour apart.
  void AddChannel(int32_t number) {
    std::string call = "S";
    call += std::to_string(number);
    DbObjId station = LineupStation(call.c_str(), number);
    Vouch vouch;
    std::vector<Made> made;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                made.clear();
                ref<DbStation> st;
                ref<DbStationDay> day;
                if (ZelStatus e = DbStation::Fetch(station, &st)) return e;
                if (ZelStatus e = DbStationDay::New(kDay, st, &day)) return e;
                day->ReserveShowings(kStarts);
                for (int32_t h = 0; h < kStarts; h++) {
                  ref<DbProgram> program;
                  if (ZelStatus e = DbProgram::Fetch(programs[static_cast<size_t>(h)], &program)) return e;
                  ref<DbShowing> showing;
                  if (ZelStatus e = DbShowing::NewIn(day.get(), kDay, kHour, program, st, (h + 1) * kHour, &showing))
                    return e;
                  if (ZelStatus e = day->AddShowing(showing->GetObjectRef(), (h + 1) * kHour)) return e;
                  made.push_back({showing->GetObjectRef(), number, int64_t{kDay} * 86400 + (h + 1) * kHour});
                }
                return kZelOk;
              }),
              0);
    gMadeG.insert(gMadeG.end(), made.begin(), made.end());
    drain->Take();
  }
  EpisodePickerContext* Open() {
    contexts->GotoContext(kProbeContext, 0, nullptr);
    ref<EpisodePickerData> data = new (pool) EpisodePickerData();
    data->nModeM = EpisodePickerData::kModeSeries;
    data->fReloadM = 1;
    data->idsM.Append(series);
    contexts->GotoContext(kPickerContext, 0, data.get());
    return dynamic_cast<EpisodePickerContext*>(contexts->FindContextStatus(kPickerContext)->screenM.get());
  }

  DbObjId series = DbNullObjId;
  std::vector<DbObjId> programs;
};

PickerBench* gBenchG = nullptr;



void BM_PickerEntryTo200Rows(benchmark::State& state) {
  PickerBench* f = gBenchG;
  // The peer's channel order, looked up once.
  std::map<int32_t, int32_t> order;
  for (int32_t c = 0; c < kChannels; c++) order[10 + c] = c;
  std::vector<double> ours, slides, builds, theirs;
  int32_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->contexts->GotoContext(PickerBench::kProbeContext, 0, nullptr);
    f->drain->Take();
    state.ResumeTiming();
    auto a = Clock::now();
    EpisodePickerContext* picker = f->Open();
    auto b = Clock::now();
    struct Key {
      int64_t start;
      int32_t channel;
      DbObjId showing;
    };
    std::vector<Key> keys;
    keys.reserve(gMadeG.size());
    for (const Made& m : gMadeG) keys.push_back({m.start, order[m.channel], m.showing});
    std::sort(keys.begin(), keys.end(), [](const Key& x, const Key& y) {
      return x.start != y.start ? x.start < y.start : x.channel < y.channel;
    });
    benchmark::DoNotOptimize(keys.data());
    auto c = Clock::now();
    rows = picker ? picker->GetShowingCount() : 0;
    if (rows != kChannels * kStarts) {
      state.SkipWithError("not 200 rows");
      break;
    }
    state.PauseTiming();
    auto d = Clock::now();
    SlideIn(picker->GetMainRegion(), picker->GetDrawingScreen());
    auto e = Clock::now();
    state.ResumeTiming();
    ours.push_back(Ms(a, b));
    slides.push_back(Ms(d, e));
    builds.push_back(Ms(a, b) - Ms(d, e));
    theirs.push_back(Ms(b, c));
  }
  state.counters["entry_p50_ms"] = Percentile(ours, 0.5);
  state.counters["slide_p50_ms"] = Percentile(slides, 0.5);
  state.counters["build_p50_ms"] = Percentile(builds, 0.5);
  state.counters["build_p99_ms"] = Percentile(builds, 0.99);
  state.counters["sort_p50_ms"] = Percentile(theirs, 0.5);
  state.counters["sort_p99_ms"] = Percentile(theirs, 0.99);
  state.counters["ratio"] = Percentile(builds, 0.5) / std::max(Percentile(theirs, 0.5), 1e-9);
  state.counters["rows"] = rows;
}
BENCHMARK(BM_PickerEntryTo200Rows)->Unit(benchmark::kMillisecond)->Iterations(30);

TEST(EpisodePickerBench, Runs) {
  PickerBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

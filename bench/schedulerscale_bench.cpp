// The scheduler at scale: a guide of "KELU_SCHED_BENCH_CHANNELS" stations
// (500 by default) over "KELU_SCHED_BENCH_DAYS" days (14) of hour-long
// showings, and "KELU_SCHED_BENCH_PASSES" series passes (300 by default, at
// most 600), each on a station of its own with a new
// episode at a fixed hour every day (the hours spread over the day, two
// tuners: most hours have more wanted than the tuners take), and
// "KELU_SCHED_BENCH_SEARCHES" standing searches (0 by default, at most 50),
// each for the keyword in the title of a program shown
// "KELU_SCHED_BENCH_SEARCH_DAILY" times a day (1, at most 2) on one
// station.
// - The rebuild (DataChanged with the schedule bit: recount, then every
//   source), the first from an empty schedule and the later ones over the
//   built schedule, split into its abort checks' sleeps (checks x the
//   measured 5 ms sleep), its simulations (each source's candidates
//   simulated again over the built schedule, timed alone) and the rest
//   (the jobs: candidates, commits, the sources' reads); beside its guide
//   queries alone (every pass's iterator walked in a job of its own).
// - A screen's proposal of one showing over the built schedule, free and
//   in conflict, beside the 4,000 ms after which the screens flush a key
//   ("flush_over": how many times the proposal fits in it).
// Per-run times give p50 and p99 counters; "ratio" is our p50 over the
// peer's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/schema/dbtheme.h"
#include "platform/clock.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/recordingpolicy.h"
#include "pvr/scheduler/programsource.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/simrecords.h"
#include "pvr/scheduler/tests/largelineup.h"
#include "pvr/scheduler/themepass.h"

namespace {

using namespace guidetest;
using benchrun::Clock;
using benchrun::Ms;

constexpr int32_t kSearchesMost = 50;
constexpr int32_t kFillers = 2 * kSearchesMost;  // the first searched, the rest not
constexpr double kKeyFlushMs = 4000;

int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

// Filler program i's title word: "qzaa", "qzab", ...
std::string Keyword(int32_t i) {
  return std::string("qz") + static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26);
}

int32_t gChecks = 0;
ZelStatus CountingAbort(int32_t* reason) {
  gChecks++;
  *reason = 0;
  return kZelOk;
}

struct ScaleBench : ShowingIndexTest {
  void TestBody() override {}
  // The tests' application partition holds some 16,000 nodes; the guide need more.
  uint32_t AppSectors() const override { return 1u << 20; }
  uint32_t NodesWanted() const override { return 65536; }
  void SetUp() override {
    setenv("TUNER_COUNT", "2", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    // The stations are this fixture's own: the small guide's set-up is not run.
    schematest::GuideVolume::SetUp();
    channels = std::max(Setting("KELU_SCHED_BENCH_CHANNELS", 500), 1);
    passCount = std::clamp(Setting("KELU_SCHED_BENCH_PASSES", 300), 1, 600);
    days = std::clamp(Setting("KELU_SCHED_BENCH_DAYS", 14), 1, 20);
    searches = std::clamp(Setting("KELU_SCHED_BENCH_SEARCHES", 0), 0, kSearchesMost);
    searchDaily = std::clamp(Setting("KELU_SCHED_BENCH_SEARCH_DAILY", 1), 1, 2);
    auto a = Clock::now();
    Lineup();
    if (HasFatalFailure()) return;
    // The recorder globals hang on the main thread's context, and the
    // database globals on the thread group that made them.
    main = ZelThread::CreateMainThread(pool, "schedbench");
    ZelThread::SetCurrentPool(pool);
    recordingPolicy = new (pool) TvKeluRecordingPolicy();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheEpisodiaList | kDbCacheRecordingList |
                               kDbCachePendingList,
                           0, 0, &manager);
    Programs();
    if (HasFatalFailure()) return;
    for (int32_t c = 0; c < channels && !HasFatalFailure(); c++)
      for (int32_t d = 0; d < days && !HasFatalFailure(); d++) Day(c, d);
    ProgramIndex();
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    PVRGlobals::Create();
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    Passes();
    fprintf(stderr, "%d channels x %d days, %d series passes, %d searches built in %.1f s\n", channels, days, passCount,
            searches,
            std::chrono::duration<double>(Clock::now() - a).count());
  }
  void TearDown() override {
    passes.clear();
    scheduler = nullptr;
    controller = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    UnregisterRecordingPolicy();
    recordingPolicy = nullptr;
    PVRGlobals::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
    for (const char* name : {"TUNER_COUNT", "KELU_SIMULATED_DISK_SIZE", "KELU_SCHED_ABORT_PAUSE_TICKS",
                             "MFS_HOLDOFF_SECONDS"})
      unsetenv(name);
  }
  // The room the disk has after every ComputeDiskSpace: 100 GB.
  void Disk() {
    ref<TvSchedDiskManager> disk = new (pool) TvSchedDiskManager();
    disk->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    scheduler->pDiskAllocationsM = disk;
    scheduler->SetAbortCheck(&CountingAbort);
  }

  // Stations in the guide on channels 10.., in the channel table in that order.
  void Lineup() { largelineup::MakeStations(channels, &stations); }
  // Pass i's series airs on station i % channels at hour i % 24, a new
  // episode each day.
  int32_t PassStation(int32_t i) const { return i % channels; }
  static int32_t PassHour(int32_t i) { return i % 24; }
  // Programs in commits of 15 (the series are written with them).
  void Programs() {
    for (int32_t s = 0; s < passCount; s++) {
      ref<DbSeries> series;
      const std::string title = "Series " + std::to_string(s);
      ASSERT_EQ(Commit([&]() { return DbSeries::New(Text(title.c_str()).get(), &series); }), 0);
      seriesIds.push_back(series->GetObjectRef());
    }
    auto make = [&](int32_t count, auto fill, std::vector<DbObjId>* out, bool titled) {
      for (int32_t first = 0; first < count; first += 15) {
        std::vector<ref<DbProgram>> made;
        ASSERT_EQ(Commit([&]() -> ZelStatus {
                    made.clear();
                    for (int32_t p = first; p < first + 15 && p < count; p++) {
                      ref<DbProgram> program;
                      const std::string title = titled ? "Filler " + Keyword(p) : "Program " + std::to_string(p);
                      if (ZelStatus s = DbProgram::New(Text(title.c_str()), &program)) return s;
                      if (ZelStatus s = fill(p, program.get())) return s;
                      made.push_back(program);
                    }
                    return kZelOk;
                  }),
                  0);
        for (const ref<DbProgram>& program : made) out->push_back(program->GetObjectRef());
      }
    };
    make(kFillers, [](int32_t, DbProgram*) { return kZelOk; }, &fillers, true);
    // Episode d of series s is episodes[s * days + d].
    make(passCount * days,
         [&](int32_t p, DbProgram* program) -> ZelStatus {
           ref<DbSeries> owner;
           if (ZelStatus s = DbSeries::Fetch(seriesIds[static_cast<size_t>(p / days)], &owner)) return s;
           program->SetSeries(owner.get());
           program->SetIsEpisode(1);
           program->SetOriginalAirDate(kDay + p % days);
           return kZelOk;
         },
         &episodes, false);
  }
  // Searched program k airs on station k twelve hours (and, a second time,
  // six hours) after that station's first pass; the other fillers fill the
  // rest.
  DbObjId ProgramAt(int32_t station, int32_t day, int32_t hour) const {
    for (int32_t i = station; i < passCount; i += channels)
      if (PassHour(i) == hour) return episodes[static_cast<size_t>(i * days + day)];
    if (station < searches && (hour == (PassHour(station) + 12) % 24 ||
                               (searchDaily > 1 && hour == (PassHour(station) + 6) % 24)))
      return fillers[static_cast<size_t>(station)];
    return fillers[static_cast<size_t>(kSearchesMost + (station + day + hour) % (kFillers - kSearchesMost))];
  }
  void Day(int32_t station, int32_t day) {
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(stations[static_cast<size_t>(station)], &st)) return s;
                ref<DbStationDay> made;
                if (ZelStatus s = DbStationDay::New(kDay + day, st, &made)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                made->ReserveShowings(24);
                for (int32_t h = 0; h < 24; h++) {
                  ref<DbProgram> program;
                  if (ZelStatus s = DbProgram::Fetch(ProgramAt(station, day, h), &program)) return s;
                  ref<DbShowing> showing;
                  if (ZelStatus s = DbShowing::NewIn(made, kDay + day, kHour, program, st, h * kHour, &showing))
                    return s;
                  if (ZelStatus s = made->AddShowing(showing->GetObjectRef(), h * kHour)) return s;
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }
  // The series' showings, in key order.
  void ProgramIndex() {
    std::vector<Bytes> entries;
    for (int32_t i = 0; i < passCount; i++)
      for (int32_t d = 0; d < days; d++)
        entries.push_back(ProgramEntry(seriesIds[static_cast<size_t>(i)], d * 86400 + PassHour(i) * kHour, PassStation(i)));
    // The searched programs' showings too.
    for (int32_t c = 0; c < channels; c++)
      for (int32_t d = 0; d < days; d++)
        for (int32_t h = 0; h < 24; h++) {
          const DbObjId program = ProgramAt(c, d, h);
          if (c < searches && program == fillers[static_cast<size_t>(c)])
            entries.push_back(ProgramEntry(program, d * 86400 + h * kHour, c));
        }
    std::sort(entries.begin(), entries.end());
    Build("Program", 8, DbCompareKey8, entries);
    // The keyword index: each searched word names its program.
    std::string keywords = "\n";
    for (int32_t k = 0; k < searches; k++) {
      char line[48];
      std::string word = Keyword(k);
      std::transform(word.begin(), word.end(), word.begin(), ::toupper);
      snprintf(line, sizeof line, "%s\t%x\n", word.c_str(), fillers[static_cast<size_t>(k)].idFile);
      keywords += line;
    }
    Write("Keyword", Bytes(keywords.begin(), keywords.end()));
    manager->Flush();
  }
  void Passes() {
    for (int32_t i = 0; i < passCount; i++) {
      ref<TvEpisodia> pass;
      TvEpisodia::Create(pool, 75, searches + passCount - i, 0, 0, seriesIds[static_cast<size_t>(i)],
                         stations[static_cast<size_t>(PassStation(i))], &pass);
      ASSERT_EQ(TvProgramSource::Save(pass.get()), 0);
      passes.push_back(pass);
    }
    // The searches rank below the passes.
    for (int32_t k = 0; k < searches; k++) {
      ref<DbTheme> theme;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  if (ZelStatus s = DbTheme::New(&theme)) return s;
                  theme->SetThemeType(1);
                  theme->AddKeywordPhrase(Text(Keyword(k).c_str()).get());
                  theme->AddKeywordPhraseOp(1);
                  return kZelOk;
                }),
                0);
      ref<TvThemePass> search;
      ASSERT_EQ(TvThemePass::CreateAndSave(pool, 75, searches - k, 0, 0, theme->GetObjectRef(), kSourceThemePass, &search),
                0);
      passes.push_back(search);
    }
  }

  int32_t channels = 0, days = 0, searches = 0, searchDaily = 1, passCount = 300;
  std::vector<DbObjId> seriesIds, episodes, fillers;
  std::vector<ref<TvProgramSource>> passes;  // the series passes, then the searches
  ZelThread* main = nullptr;
  ref<TvRecordingPolicy> recordingPolicy;
  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  double firstRebuildMs = 0;
  int32_t firstChecks = 0;
};

ScaleBench* gBenchG = nullptr;

// The mean of a 5 ms sleep here.
double SleepMs() {
  auto a = Clock::now();
  for (int i = 0; i < 20; i++) usleep(5000);
  return Ms(a, Clock::now()) / 20;
}

int32_t Scheduled() {
  int32_t n = 0;
  DbRetryJob(ScaleBench::pool, [&]() -> ZelStatus {
    n = 0;
    ref<DbCacheList> l;
    if (ZelStatus s = gBenchG->manager->GetRecordingList(&l)) return s;
    ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(l.get())->CreateIterator();
    for (; it->FValid(); it->Next())
      if (it->GetItem()->GetState() == 6) n++;
    return kZelOk;
  });
  return n;
}

// Every source's candidates simulated over the stored schedule, the
// simulations alone timed; their sum.
double SimulationsMs(int32_t* candidates) {
  ScaleBench* f = gBenchG;
  double total = 0;
  *candidates = 0;
  for (const ref<TvProgramSource>& pass : f->passes) {
    DbRetryJob(ScaleBench::pool, [&]() -> ZelStatus {
      ZelCoreArray found(ScaleBench::pool, kOwnerScheduler);
      if (ZelStatus s = f->scheduler->GetCandidates(pass.get(), 0, &found)) return s;
      ref<SimConflictInfo> outcome;
      auto a = Clock::now();
      ZelStatus s = f->scheduler->Simulate(pass.get(), &found, 1, 0, 0, &outcome);
      total += Ms(a, Clock::now());
      *candidates += found.Count();
      return s;
    });
  }
  return total;
}

// Every pass's iterator over the guide walked, a job each.
int32_t GuideQueries() {
  int32_t upcoming = 0;
  for (const ref<TvProgramSource>& pass : gBenchG->passes)
    DbRetryJob(ScaleBench::pool, [&]() -> ZelStatus {
      ref<TvProgramSource::Iterator> it;
      ZelTime now;
      now.SetNow();
      if (ZelStatus s = pass->CreateIterator(now, 0, &it)) return s;
      for (; it->FMore(); it->Next()) upcoming++;
      return it->GetStatus();
    });
  return upcoming;
}

void BM_Rebuild(benchmark::State& state) {
  ScaleBench* f = gBenchG;
  const double sleepMs = SleepMs();
  std::vector<double> ours, theirs, checks;
  int32_t upcoming = 0;
  for (auto _ : state) {
    f->Disk();
    gChecks = 0;
    auto a = Clock::now();
    const ZelStatus s = f->scheduler->DataChanged(kSchedChangedSchedule);
    auto b = Clock::now();
    upcoming = GuideQueries();
    auto c = Clock::now();
    if (s != kZelOk || upcoming == 0) {
      state.SkipWithError(("the rebuild failed: " + std::string(ZelErrorName(s))).c_str());
      return;
    }
    // The first builds the schedule from nothing; the rest find it built.
    if (f->firstRebuildMs == 0) {
      f->firstRebuildMs = Ms(a, b);
      f->firstChecks = gChecks;
      continue;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    checks.push_back(gChecks);
  }
  int32_t candidates = 0;
  const double simulationMs = SimulationsMs(&candidates);
  benchrun::ReportAgainstPeer(state, ours, theirs);
  const double p50 = benchrun::Percentile(ours, 0.5);
  const double sleeps = benchrun::Percentile(checks, 0.5) * sleepMs;
  state.counters["first_ms"] = f->firstRebuildMs;
  state.counters["first_sleeps_ms"] = f->firstChecks * sleepMs;
  state.counters["sleeps_ms"] = sleeps;
  state.counters["simulation_ms"] = simulationMs;
  state.counters["jobs_ms"] = p50 - sleeps - simulationMs;
  state.counters["checks"] = benchrun::Percentile(checks, 0.5);
  state.counters["candidates"] = candidates;
  state.counters["scheduled"] = Scheduled();
  state.counters["upcoming"] = upcoming;
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->Iterations(4);

// A showing on a station without a pass: at hour 5 of the second day, where
// the passes fill both tuners, or on the day after the guide, where nothing
// is scheduled.
void BM_Proposal(benchmark::State& state) {
  ScaleBench* f = gBenchG;
  const bool conflict = state.range(0) != 0;
  ZelMempool* pool = ScaleBench::pool;
  const DbObjId station = f->stations[static_cast<size_t>(f->channels - 1)];
  const int32_t day = conflict ? kDay + 1 : kDay + f->days;
  const int32_t second = 5 * kHour;
  std::vector<double> ours;
  int32_t victims = 0;
  for (auto _ : state) {
    ref<DbShowing> showing;
    DbShowingBase::NewDetached(&showing, pool, day, kHour, second);
    showing->SetStationRef(station);
    // The guide's program of that hour (the first day's after the guide).
    showing->SetProgramRef(f->ProgramAt(f->channels - 1, conflict ? 1 : 0, 5));
    TvExplicitSelectionInfo request(pool);
    request.pShowingM = showing.get();
    request.nQualityM = 40;
    request.tExpireM = ZelTime((int64_t{day} * 86400 + second + 2 * 86400) * ZelTime::kNsPerSec);
    auto a = Clock::now();
    const ZelStatus s = TvSchedulerProposals::ProposeExplicitSelection(f->scheduler.get(), &request);
    auto b = Clock::now();
    if (s != kZelOk) {
      state.SkipWithError(("the proposal failed: " + std::string(ZelErrorName(s))).c_str());
      return;
    }
    victims = request.victimsM.Count();
    ours.push_back(Ms(a, b));
  }
  state.counters["p50_ms"] = benchrun::Percentile(ours, 0.5);
  state.counters["p99_ms"] = benchrun::Percentile(ours, 0.99);
  state.counters["flush_over"] = kKeyFlushMs / std::max(benchrun::Percentile(ours, 0.5), 1e-9);
  state.counters["victims"] = victims;
  state.counters["scheduled"] = Scheduled();
}
BENCHMARK(BM_Proposal)->Arg(0)->Arg(1)->ArgName("conflict")->Unit(benchmark::kMillisecond)->Iterations(20);

TEST(SchedulerScaleBench, Runs) {
  ScaleBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

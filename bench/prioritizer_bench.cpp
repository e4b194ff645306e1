// The suggestions engine on a large guide ("KELU_PRIO_BENCH_CHANNELS",
// 500 by default, of "KELU_PRIO_BENCH_HOURS" hour-long showings each, 6 by
// default; 1,500 programs of 300 series with genres and casts), with
// "KELU_PRIO_BENCH_PERSONS" person elements (10,000) and 150 pending
// suggestions:
// - the night walk's unit of work, ProcessOneFromIterator, unpaced over the
//   full search, with the rating trace written and without it (its file
//   cannot be opened), beside the bare fetches of the same showings, their
//   programs, series and genre lists in one job. "pacing" is how many
//   times over the walk keeps up with its night pace (a showing every
//   0.5 s);
// - the start-up, from the engine's construction to "Ready for abuse. Go
//   stress-tests.", beside as many empty read transactions as there are
//   person elements and pending suggestions.
// Per-run times give p50 and p99 counters; "ratio" is our p50 over the
// peer's.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/query/dbsimplequery.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "events/evtpipe.h"
#include "mfs/tmtrans.h"
#include "platform/kelupath.h"
#include "pvr/scheduler/prioritizerstart.h"
#include "pvr/scheduler/tests/largelineup.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/profile.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

using namespace guidetest;
using benchrun::Clock;
using benchrun::Ms;

constexpr int32_t kPrograms = 1500;
constexpr int32_t kSeries = 300;
constexpr int32_t kRatedSeries = 30;  // the pending suggestions' series
constexpr int32_t kPending = 150;
constexpr int32_t kGenres = 8;
constexpr int32_t kWalkStep = 100;  // showings per timed run of the walk
constexpr double kNightPaceMs = 500;

int32_t Setting(const char* name, int32_t fallback) {
  const char* v = getenv(name);
  return v && *v ? atoi(v) : fallback;
}

DbThumbsRating Rating(int32_t level, int32_t kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);
  return r;
}

std::string PersonName(int32_t i) { return "Person" + std::to_string(i) + "|First" + std::to_string(i % 97); }
int32_t RoleOf(int32_t i) {
  static constexpr int32_t kRoles[] = {Profile::kActorRole, Profile::kDirectorRole, Profile::kWriterRole};
  return kRoles[i % 3];
}

struct EngineBench : ShowingIndexTest {
  void TestBody() override {}
  // The tests' application partition holds some 16,000 nodes; the persons need more.
  uint32_t AppSectors() const override { return 1u << 20; }
  uint32_t NodesWanted() const override { return 65536; }
  void SetUp() override {
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    // The stations are this fixture's own: the small guide's set-up is not run.
    schematest::GuideVolume::SetUp();
    channels = std::clamp(Setting("KELU_PRIO_BENCH_CHANNELS", 500), 1, 2000);
    hours = std::clamp(Setting("KELU_PRIO_BENCH_HOURS", 6), 1, 24);
    persons = Setting("KELU_PRIO_BENCH_PERSONS", 10000);
    auto a = Clock::now();
    Lineup();
    if (HasFatalFailure()) return;
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheRecordingList, 0, 0, &manager);
    Persons();
    Genres();
    Programs();
    if (HasFatalFailure()) return;
    for (int32_t c = 0; c < channels && !HasFatalFailure(); c++) Day(c);
    ShowingIndex();
    services = MakeBoxPrioritizerServices(pool);
    // The guide lies six hours ahead: no showing is within the lead.
    services.now = [] { return At(0).Value() - int64_t{6} * kHour * ZelTime::kNsPerSec; };
    Pending();
    mkdir(KeluPath("/var").c_str(), 0700);
    mkdir(KeluPath("/var/tmp").c_str(), 0700);
    fprintf(stderr, "%d channels x %d hours, %d persons, %d pending built in %.1f s\n", channels, hours, persons,
            pending, std::chrono::duration<double>(Clock::now() - a).count());
  }
  void TearDown() override {
    engine = nullptr;
    if (control) control->Shutdown();
    control = nullptr;
    ShowingIndexTest::TearDown();
    unsetenv("MFS_HOLDOFF_SECONDS");
  }

  // Stations in the guide on channels 10.., in the channel table in that
  // order; genres 1 to kGenres.
  void Lineup() {
    largelineup::MakeStations(channels, &stations);
    if (HasFatalFailure()) return;
    std::vector<uint32_t> codes;
    for (uint32_t code = 1; code <= kGenres; code++) codes.push_back(code);
    largelineup::WriteGenreTable(codes);
  }
  // The viewer's verdicts on persons of the three roles, at levels -3..3.
  void Persons() {
    for (int32_t i = 0; i < persons; i++) {
      uint32_t id = 0;
      ASSERT_EQ(FindOrCreatePerson(PersonName(i), RoleOf(i), &id), 0);
      PrefsElement e;
      e.InitForPerson(PersonName(i), static_cast<int32_t>(id), "a", RoleOf(i));
      ASSERT_EQ(e.UpdateVector(4, i % 7 - 3), 0);
    }
  }
  // Counts for each genre, so the model has data.
  void Genres() {
    for (int32_t code = 1; code <= kGenres; code++)
      for (int32_t n = 0; n < code; n++) {
        PrefsElement e;
        e.InitForGenre(code, "a");
        ASSERT_EQ(e.UpdateVector(4, (code + n) % 7 - 3), 0);
      }
  }
  // Series (the first kRatedSeries rated by the viewer) and their programs,
  // each with two genres, three actors, a director and a writer.
  void Programs() {
    for (int32_t s = 0; s < kSeries; s++) {
      ref<DbSeries> series;
      const std::string title = "Series " + std::to_string(s);
      ASSERT_EQ(Commit([&]() { return DbSeries::New(Text(title.c_str()).get(), &series); }), 0);
      seriesIds.push_back(series->GetObjectRef());
      if (s < kRatedSeries) {
        ASSERT_EQ(SetThumbsForSeries(series->GetObjectRef(), "a", Rating(2, 3)), 0);
      }
    }
    // A transaction holds at most 60 object files (the series are written too).
    const int32_t perCommit = 15;
    for (int32_t first = 0; first < kPrograms; first += perCommit) {
      std::vector<ref<DbProgram>> made;
      ASSERT_EQ(Commit([&]() -> ZelStatus {
                  made.clear();
                  for (int32_t p = first; p < first + perCommit && p < kPrograms; p++) {
                    ref<DbProgram> program;
                    const std::string title = "Episode " + std::to_string(p);
                    if (ZelStatus s = DbProgram::New(Text(title.c_str()), &program)) return s;
                    ref<DbSeries> owner;
                    if (ZelStatus s = DbSeries::Fetch(seriesIds[static_cast<size_t>(p % kSeries)], &owner)) return s;
                    program->SetSeries(owner.get());
                    program->AddGenre(1 + p % kGenres);
                    program->AddGenre(1 + (p / kGenres) % kGenres);
                    // Persons 3k are actors, 3k+1 directors, 3k+2 writers.
                    const int32_t base = 3 * ((p * 7) % std::max(1, persons / 3 - 3));
                    for (int32_t k = 0; k < 3; k++) program->AddActor(Text(PersonName(base + 3 * k).c_str()));
                    program->AddDirector(Text(PersonName(base + 1).c_str()));
                    program->AddWriter(Text(PersonName(base + 2).c_str()));
                    made.push_back(program);
                  }
                  return kZelOk;
                }),
                0);
      // The new objects' ids are their own once committed.
      for (const ref<DbProgram>& program : made) programIds.push_back(program->GetObjectRef());
    }
  }
  DbObjId ProgramAt(int32_t station, int32_t hour) const {
    return programIds[static_cast<size_t>((station * hours + hour) % kPrograms)];
  }
  void Day(int32_t station) {
    std::vector<DbObjId> day;
    for (int32_t h = 0; h < hours; h++) day.push_back(ProgramAt(station, h));
    MakeDay(station, day);
  }
  // Every showing by start time, the programs' genre bytes with them.
  void ShowingIndex() {
    std::vector<Bytes> entries;
    for (int32_t h = 0; h < hours; h++)
      for (int32_t c = 0; c < channels; c++) {
        const int32_t p = (c * hours + h) % kPrograms;
        entries.push_back(ShowingEntry(h * kHour, c, 0,
                                       {static_cast<uint8_t>(p % kGenres), static_cast<uint8_t>((p / kGenres) % kGenres)}));
      }
    Build("Showing", 16, DbCompareKey12, entries);
    manager->Flush();
  }
  // Suggestions of the rated series' programs, each on a showing of its own
  // (kPending, when the guide has that many).
  void Pending() {
    int32_t made = 0;
    for (int32_t c = 0; c < channels && made < kPending; c++)
      for (int32_t h = 0; h < hours && made < kPending; h++) {
        const int32_t p = (c * hours + h) % kPrograms;
        if (p % kSeries >= kRatedSeries || pendingPrograms.count(p)) continue;
        ref<DbStationDay> day;
        ref<DbShowing> showing;
        int32_t index = 0;
        ASSERT_EQ(Job([&]() { return DbFindShowingAtTime(stations[static_cast<size_t>(c)], At(h * kHour), &day, &index, &showing); }), 0);
        Top100Entry e;
        e.programM = programIds[static_cast<size_t>(p)];
        e.showingM = showing->GetObjectRef();
        e.seriesM = seriesIds[static_cast<size_t>(p % kSeries)];
        DbObjId recording = DbNullObjId;
        ASSERT_EQ(services.pending.create(e, Rating(2, 3), &recording), 0);
        pendingPrograms.insert(p);
        made++;
      }
    // A small guide has fewer showings of the rated series.
    ASSERT_GT(made, 0);
    pending = made;
  }
  // The engine of the walk, started as at start-up.
  Prioritizer* Engine() {
    if (!engine) {
      control = new (pool) EvtPipeControl();
      engine = new (pool) Prioritizer(control.get(), 3, 0, services);
      engine->Initialize();
    }
    return engine.get();
  }

  int32_t channels = 0, hours = 0, persons = 0, pending = 0;
  std::vector<DbObjId> seriesIds, programIds;
  std::set<int32_t> pendingPrograms;
  PrioritizerServices services;
  ref<EvtPipeControl> control;
  ref<Prioritizer> engine;
};

EngineBench* gBenchG = nullptr;

// The trace's file can be written, or a directory stands in its place.
void SetTrace(bool on) {
  const std::string path = KeluPath("/var/tmp/rating_debug.txt");
  unlink(path.c_str());
  rmdir(path.c_str());
  if (!on) mkdir(path.c_str(), 0700);
}

// The showings' objects and each program's genre list in one job.
int32_t BareFetches(const std::vector<GuideShowing>& walked) {
  int32_t read = 0;
  DbRetryJob(EngineBench::pool, [&]() -> ZelStatus {
    read = 0;
    for (const GuideShowing& g : walked) {
      ref<DbShowing> showing;
      ref<DbProgram> program;
      ref<DbSeries> series;
      if (ZelStatus s = DbShowing::Fetch(g.showing, &showing)) return s;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      if (ZelStatus s = program->GetSeriesObject(&series)) return s;
      int32_t genres = 0;
      for (int32_t i = 0; i < program->GetGenreCount(); i++) genres += program->GetGenre(i);
      benchmark::DoNotOptimize(genres);
      read++;
    }
    return kZelOk;
  });
  return read;
}

// args: trace (1) or none (0).
void BM_WalkStep(benchmark::State& state) {
  EngineBench* f = gBenchG;
  Prioritizer* engine = f->Engine();
  SetTrace(state.range(0) != 0);
  FullSearch* search = engine->GetFullSearch();
  std::vector<double> ours, theirs;
  int64_t walked = 0, restarts = 0;
  for (auto _ : state) {
    std::vector<GuideShowing> step;
    auto a = Clock::now();
    for (int32_t i = 0; i < kWalkStep; i++) {
      if (!search->FValid()) {
        search->Reset();
        restarts++;
      }
      step.push_back(search->Current());
      int32_t more = 1;
      if (engine->ProcessOneFromIterator(search, &more)) {
        state.SkipWithError("a showing's rating failed");
        return;
      }
    }
    auto b = Clock::now();
    const int32_t read = BareFetches(step);
    auto c = Clock::now();
    if (read != kWalkStep) {
      state.SkipWithError("the bare fetches fell short");
      return;
    }
    walked += kWalkStep;
    ours.push_back(Ms(a, b) / kWalkStep);
    theirs.push_back(Ms(b, c) / kWalkStep);
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["pacing"] = kNightPaceMs / std::max(benchrun::Percentile(ours, 0.5), 1e-9);
  state.counters["showings"] = static_cast<double>(walked);
  // The walk's length over this guide: it starts again at its end.
  state.counters["per_walk"] = restarts ? static_cast<double>(walked) / static_cast<double>(restarts) : 0;
  Top100* list = engine->GetTop100();
  list->Lock();
  state.counters["listed"] = list->GetCount();
  list->Unlock();
  SetTrace(true);
}
BENCHMARK(BM_WalkStep)->Arg(1)->Arg(0)->ArgName("trace")->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_StartUp(benchmark::State& state) {
  EngineBench* f = gBenchG;
  const int32_t transactions = f->persons + f->pending;
  std::vector<double> ours, theirs;
  int32_t listed = 0, known = 0;
  for (auto _ : state) {
    ref<EvtPipeControl> control = new (EngineBench::pool) EvtPipeControl();
    auto a = Clock::now();
    ref<Prioritizer> engine = new (EngineBench::pool) Prioritizer(control.get(), 3, 0, f->services);
    engine->Initialize();
    auto b = Clock::now();
    for (int32_t i = 0; i < transactions; i++) {
      TmTransaction t;
      if (t.Commit() != 0) {
        state.SkipWithError("an empty transaction failed");
        return;
      }
    }
    auto c = Clock::now();
    Top100* list = engine->GetTop100();
    list->Lock();
    listed = list->GetCount();
    list->Unlock();
    known = engine->GetProfile()->Actors().GetEntryCount() + engine->GetProfile()->Directors().GetEntryCount() +
            engine->GetProfile()->Writers().GetEntryCount();
    engine = nullptr;
    control->Shutdown();
    // The list keeps the best 120 of what it loads.
    if (listed != std::min(f->pending, kTop100Keep) || known == 0) {
      state.SkipWithError(("the list or the profile came up short: " + std::to_string(listed) + " listed").c_str());
      return;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["listed"] = listed;
  state.counters["persons"] = known;
  state.counters["pending"] = f->pending;
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(10);

TEST(PrioritizerBench, Runs) {
  EngineBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

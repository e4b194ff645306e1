// The conflict dialog on the real scheduler with one tuner: a showing that
// overlaps 1 or 6 scheduled recordings, from the proposal through the
// dialog's body built, drawn and pushed (the dialog then times out at once:
// its seconds are 0 in the tests' texts, so it declines and the screen is
// restored); beside the proposal alone ("ratio": ours over the proposal's).
// The dialog hides the screen under it, which switches the OSD off, and the
// chip takes no write for 40 ms after that: about 40 ms of every dialog is
// that wait, on the box as here (the CPU column holds the rest).
//
// It runs inside one test of the recording screens' fixture (mounted
// database, the recording screens' texts, the simulated OSD, a context
// manager with the probe screen).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbshowing.h"
#include "pvr/scheduler/scheddisk.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/schedulerconflictinfo.h"
#include "pvr/scheduler/schedulerproposals.h"
#include "testing/kelutest.h"
#include "ui/recordings/conflictmanager.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kLength = 1800;
constexpr int32_t kMostScheduled = 6;

struct ConflictBench : rectest::RecBox {
  void TestBody() override {}
  void SetUp() override {
    setenv("TUNER_COUNT", "1", 1);
    setenv("KELU_SIMULATED_DISK_SIZE", "1", 1);
    setenv("KELU_SCHED_ABORT_PAUSE_TICKS", "0", 1);
    setenv("MFS_HOLDOFF_SECONDS", "0", 1);
    RecBox::SetUp();
    controller = new (pool) SchedulerController(nullptr);
    scheduler = TvScheduler::Get();
    ASSERT_TRUE(scheduler);
    scheduler->pDiskAllocationsM = new (pool) TvSchedDiskManager();
    scheduler->pDiskAllocationsM->AddPartition(new (pool) TvSchedPartitionInfo(10, 100000000, 0));
    scheduledStation = LineupStation("KAAA", 5);
    wantedStation = LineupStation("KBBB", 6);
    program = NewProgram(0, -1);
    ZelTime now;
    now.SetNow();
    // Tomorrow from a whole hour, well clear of now.
    first = (now.Value() / ZelTime::kNsPerSec / 3600 + 24) * 3600;
  }
  void TearDown() override {
    scheduler = nullptr;
    PVRGlobals::SetScheduler(nullptr);
    controller = nullptr;
    RecBox::TearDown();
    for (const char* name : {"TUNER_COUNT", "KELU_SIMULATED_DISK_SIZE", "KELU_SCHED_ABORT_PAUSE_TICKS",
                             "MFS_HOLDOFF_SECONDS"})
      unsetenv(name);
  }
  ref<DbShowing> Showing(DbObjId station, int64_t start, int32_t length) {
    int32_t day = 0, second = 0;
    ZelTime(start * ZelTime::kNsPerSec).ToDaySeconds(&day, &second);
    ref<DbShowing> s;
    DbShowingBase::NewDetached(&s, pool, day, length, second);
    s->SetStationRef(station);
    s->SetProgramRef(program);
    return s;
  }
  static void Fill(TvExplicitSelectionInfo* request, DbShowing* showing, int64_t start) {
    request->pShowingM = showing;
    request->nQualityM = 40;
    request->tExpireM = ZelTime((start + 2 * 86400) * ZelTime::kNsPerSec);
  }
  // Back-to-back recordings on the first station up to n.
  void Schedule(int32_t n) {
    for (; scheduled < n; scheduled++) {
      const int64_t start = first + int64_t{scheduled} * kLength;
      TvExplicitSelectionInfo request(pool);
      Fill(&request, Showing(scheduledStation, start, kLength).get(), start);
      // Created from its proposal, as the record road does.
      ASSERT_EQ(TvSchedulerProposals::ProposeExplicitSelection(scheduler.get(), &request), 0);
      ASSERT_EQ(TvSchedulerProposals::CreateExplicit(scheduler.get(), &request, nullptr), 0);
      manager->Flush();
      drain->Take();
    }
  }

  ref<SchedulerController> controller;
  ref<TvScheduler> scheduler;
  DbObjId scheduledStation = DbNullObjId, wantedStation = DbNullObjId, program = DbNullObjId;
  int64_t first = 0;
  int32_t scheduled = 0;
};

ConflictBench* gBenchG = nullptr;



// A showing on the other station over the first n recordings: each is a
// victim of the one tuner.
void BM_ConflictDialogFromProposal(benchmark::State& state) {
  ConflictBench* f = gBenchG;
  const int32_t n = static_cast<int32_t>(state.range(0));
  f->Schedule(n);
  if (::testing::Test::HasFatalFailure()) {
    state.SkipWithError("the recordings were not scheduled");
    return;
  }
  ZelMempool* pool = ConflictBench::pool;
  ref<DbShowing> wanted = f->Showing(f->wantedStation, f->first, n * kLength);
  std::vector<double> ours, theirs;
  int32_t victims = 0;
  for (auto _ : state) {
    TvExplicitSelectionInfo dialogRequest(pool), bareRequest(pool);
    ConflictBench::Fill(&dialogRequest, wanted.get(), f->first);
    ConflictBench::Fill(&bareRequest, wanted.get(), f->first);
    auto a = Clock::now();
    const int32_t answer = ConflictManager::DoRecordShowing(pool, &dialogRequest, 0, 0);
    auto b = Clock::now();
    const ZelStatus proposed = TvSchedulerProposals::ProposeExplicitSelection(f->scheduler.get(), &bareRequest);
    auto c = Clock::now();
    if (answer != ConflictManager::kDecline || proposed != 0) {
      fprintf(stderr, "answer %d, proposal %s, %d victims %d scheduled %d unscheduled\n", answer,
              ZelErrorName(proposed), bareRequest.victimsM.Count(), bareRequest.scheduledM.Count(),
              bareRequest.unscheduledM.Count());
      for (auto& r : f->drain->Take()) fprintf(stderr, "%s\n", r.c_str());
      state.SkipWithError("no conflict dialog");
      break;
    }
    victims = bareRequest.victimsM.Count();
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
    f->drain->Take();
    f->dialogs->shown.clear();
    f->dialogs->sounds.clear();
  }
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["proposal_p50_ms"] = Percentile(theirs, 0.5);
  state.counters["proposal_p99_ms"] = Percentile(theirs, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(theirs, 0.5), 1e-9);
  state.counters["victims"] = victims;
}
BENCHMARK(BM_ConflictDialogFromProposal)->Arg(1)->Arg(kMostScheduled)->Unit(benchmark::kMillisecond)->Iterations(50);

TEST(ConflictDialogBench, Runs) {
  ConflictBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

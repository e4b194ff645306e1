// The recording history's fill over fourteen days of entries (20 a day):
// its rows rebuilt from the names under "/Recording/History" and the 27
// rows round the selection read lazily (title and status), beside a bare
// `NmScanNoTrans` of the same directory and 27 fetches of a recording, its
// showing and its program in one job. Per-run times give p50 and p99
// counters; "ratio" is our p50 over the peer's.
//
// It runs inside one test of the To Do list tests' fixture (mounted
// database with the screens' texts and pictures, the cache's poll task,
// the simulated OSD, the real context manager and history screen).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/nmscan.h"
#include "runtime/tests/logdrain.h"
#include "testing/kelutest.h"
#include "ui/recordings/recordinghistorycontext.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

using benchrun::Ms;
using benchrun::Percentile;

using Clock = std::chrono::steady_clock;

constexpr int32_t kDays = 14;
constexpr int32_t kPerDay = 20;
constexpr int32_t kRead = 2 * RecordingHistoryContext::kWindow + 1;

struct HistoryBench : todotest::ToDoBox {
  void TestBody() override {}
  void SetUp() override {
    ToDoBox::SetUp();
    // The cache's poll task logs all the time; a full log socket would stop it.
    drain = std::make_unique<logtest::LogDrain>(log.get());
  }
  void TearDown() override {
    contexts->GotoContext(2, 0, nullptr);
    drain.reset();
    ToDoBox::TearDown();
  }
  // A cancelled recording (state 2) whose showing started offset seconds
  // before now.
  void Entry(int32_t offset) {
    UiTime now;
    now.Now();
    const int64_t at = static_cast<int64_t>(now.GetSeconds()) - offset;
    const int32_t day = static_cast<int32_t>(at / 86400), second = static_cast<int32_t>(at % 86400);
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                ref<DbRecording> r;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, day + 30, 0, 1, 6, 2, &r)) return s;
                ref<DbShowing> showing;
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), day, 1800, p, st, second, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                r->SetCancelReason(3);
                r->SetCancelDate(day);
                r->SetCancelTime(second);
                r->SetDeletionDate(day);
                r->SetDeletionTime(second);
                return kZelOk;
              }),
              0);
  }

  std::unique_ptr<logtest::LogDrain> drain;
};

HistoryBench* gBenchG = nullptr;



// The directory's names, then the first 27 entries read in one job.
int32_t ScanAndFetch() {
  NmScanNoTrans scan(HistoryBench::pool, "/Recording/History", nullptr, nullptr);
  std::vector<uint32_t> ids;
  for (; scan.FValid(); scan.Next()) ids.push_back(scan.GetFsId());
  int32_t read = 0;
  DbRetryJob(HistoryBench::pool, [&]() -> ZelStatus {
    read = 0;
    for (size_t i = 0; i < ids.size() && read < kRead; i++) {
      ref<DbRecording> recording;
      if (ZelStatus s = DbRecordingBase::Fetch(DbObjId{ids[i], -1}, &recording)) return s;
      ref<DbShowing> showing;
      if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
      ref<DbProgram> program;
      if (ZelStatus s = showing->GetProgramObject(&program)) return s;
      read++;
    }
    return kZelOk;
  });
  return read;
}

void BM_HistoryFill(benchmark::State& state) {
  HistoryBench* f = gBenchG;
  for (int32_t k = 0; k < kDays * kPerDay && !::testing::Test::HasFatalFailure(); k++)
    f->Entry(3600 + k * (86400 / kPerDay));
  f->manager->Flush();
  f->contexts->GotoContext(RecordingHistoryContext::kContextId, 0, nullptr);
  auto* list = dynamic_cast<RecordingHistoryContext*>(f->contexts->GetCurrentContext());
  if (::testing::Test::HasFatalFailure() || !list || list->GetRowCount() < kRead) {
    state.SkipWithError("no history of fourteen days");
    return;
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    auto a = Clock::now();
    list->FillList();
    list->UpdateData();
    auto b = Clock::now();
    const int32_t read = ScanAndFetch();
    auto c = Clock::now();
    if (read != kRead || list->GetLastLoaded() - list->GetFirstLoaded() + 1 < RecordingHistoryContext::kWindow + 1) {
      state.SkipWithError("the fill or the scan read too few");
      break;
    }
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["entries"] = list->GetRowCount();
}
BENCHMARK(BM_HistoryFill)->Unit(benchmark::kMillisecond)->Iterations(50);

TEST(RecordingHistoryBench, Runs) {
  HistoryBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

// The To Do list with 10, 100 and 500 scheduled recordings (the tests'
// volume holds no more nodes than that): from Enter
// (a refill) until the first screenful is in the list (the fill's first
// part ends), beside its floor, a raw NmScanNoTrans of "/Recording/Active"
// and nine fetches of a recording and its showing in one job ("ratio": the
// floor's time over ours). The query runs on the cache's task manager as on
// the box.
//
// The benchmarks run inside one test of the tests' fixture, so the box
// root, the volume and the teardown's leak check are the tests' own.
#include <chrono>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "mfs/nmscan.h"
#include "testing/kelutest.h"
#include "ui/recordings/tests/todofixture.h"

namespace {

struct ToDoBench : todotest::ToDoBox {
  void TestBody() override {}
  int32_t made = 0;
  // Scheduled recordings up to n, all at the same hour.
  void Grow(int32_t n) {
    for (; made < n; made++) {
      Recording(6, 0);
      log->Drain(0);
    }
  }
};

ToDoBench* gBenchG = nullptr;

// Enter with a refill, then the query's events until the first part of the
// fill is over (the rows a screen shows are in the list).
double gEnterG = 0;
void EnterToFirstScreen(todotest::ProbeToDo* s) {
  s->ForgetChanges();
  gBenchG->contexts->GotoContext(2, 0, nullptr);
  auto a = std::chrono::steady_clock::now();
  gBenchG->Enter(-1);
  gEnterG += std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
  for (int32_t i = 0; i < 4000 && s->FFilling(); i++) {
    gBenchG->log->Drain(0);
    ZelTime timeout(ZelTime::kNsPerSec / 4);
    gBenchG->forwarder->PollEvent(&timeout);
  }
}

void Floor() {
  NmScanNoTrans scan(todotest::ToDoBox::pool, "/Recording/Active", nullptr, nullptr);
  std::vector<uint32_t> ids;
  for (; scan.FValid(); scan.Next())
    if (scan.GetName()[0] != '1' && ids.size() < 9) ids.push_back(scan.GetFsId());
  DbRetryJob(todotest::ToDoBox::pool, [&]() -> ZelStatus {
    for (uint32_t id : ids) {
      ref<DbRecording> recording;
      if (ZelStatus s = DbRecordingBase::Fetch(DbObjId{id, -1}, &recording)) return s;
      ref<DbShowing> showing;
      if (ZelStatus s = recording->GetShowingObject(&showing)) return s;
    }
    return kZelOk;
  });
}

void BM_ToDoEnterToFirstScreen(benchmark::State& state) {
  gBenchG->Grow(static_cast<int32_t>(state.range(0)));
  auto* s = gBenchG->Enter(-1);
  std::chrono::duration<double> ours{0}, floor{0};
  for (auto _ : state) {
    auto a = std::chrono::steady_clock::now();
    EnterToFirstScreen(s);
    auto b = std::chrono::steady_clock::now();
    Floor();
    auto c = std::chrono::steady_clock::now();
    ours += b - a;
    floor += c - b;
    if (s->GetRowCount() < std::min<int64_t>(state.range(0), 9) + 1) state.SkipWithError("short list");
  }
  state.counters["ours_ms"] = 1000 * ours.count() / static_cast<double>(state.iterations());
  state.counters["floor_ms"] = 1000 * floor.count() / static_cast<double>(state.iterations());
  state.counters["ratio"] = floor.count() / ours.count();
  state.counters["enter_ms"] = 1000 * gEnterG / static_cast<double>(state.iterations());
  gEnterG = 0;
}
BENCHMARK(BM_ToDoEnterToFirstScreen)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

TEST(ToDoListBench, Runs) {
  ToDoBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

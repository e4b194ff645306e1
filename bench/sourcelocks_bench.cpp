// The lock check of a series pass's upcoming showings while locks are on:
// its iterator over the guide index and 100 showings each checked against
// the viewer's limits (none refused, so all are checked), beside 100 bare
// fetches of the same showings in one database job. Per-run times give p50
// and p99 counters; "ratio" is our p50 over the peer's.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "bench/fixturerun.h"
#include "bench/runstats.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "platform/clock.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/userbroker.h"
#include "pvr/scheduler/seriespass.h"
#include "runtime/zelthread.h"
#include "testing/kelutest.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/userbroker.h"
#include "ui/recordings/contextutil.h"

namespace {

using namespace guidetest;
using benchrun::Ms;

using Clock = std::chrono::steady_clock;

// Setup, the index lines, the fetch loop and the benchmark's own checks all use this count, so a
// change here carries through all of them.
constexpr int32_t kShowings = 100;
// The last showing starts at 99 * 840 = 83160 s and ends at 84000 s, inside the 86400 s of a day.
// Raising either constant can push the product past that.
constexpr int32_t kLength = 840;  // 100 of them fit in the day

// Holds the same 100 showings twice: as stored objects on a station day, and as lines of the
// Program index. Both are laid out at k * kLength, and the two layouts must stay in step.
struct LocksBench : ShowingIndexTest {
  // Test declares this pure virtual; the empty body lets the fixture be made as a plain local
  // object in the Runs test.
  void TestBody() override {}
  void SetUp() override {
    ShowingIndexTest::SetUp();
    // The recorder globals hang on the main thread's context, and the
    // database globals on the thread group that made them.
    main = ZelThread::CreateMainThread(pool, "locksbench");
    ZelThread::SetCurrentPool(pool);
    manager = nullptr;
    // The held reference is dropped first, then the old manager is replaced by one created with
    // the index reader and channel list flags.
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList, 0, 0, &manager);
    ASSERT_TRUE(manager);
    ref<DbSeries> s;
    ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Soap"), &s); }), 0);
    series = s->GetObjectRef();
    DbObjId program = NewProgram(series);
    Day(program);
    std::vector<Bytes> entries;
    for (int32_t k = 0; k < kShowings; k++) entries.push_back(ProgramEntry(series, k * kLength, 0));
    Build("Program", 8, DbCompareKey8, entries);
    manager->Flush();
    // The clock is set ten minutes before At(0), so even the showing at time 0 is still upcoming
    // when the pass is asked for showings from now on.
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
    DbSetCachedTimeZoneOffset(0);
    DbSetCachedDaylightSaving(0);
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    // The benchmark checks FLocksOff() before timing, so a lock state that did not take stops the
    // run instead of timing an unlocked path.
    ASSERT_EQ(SetLockCode("1234"), 0);
    SetLocksState(1);
  }
  void TearDown() override {
    // The global pointer is cleared before the fixture's own reference is released, and both
    // before the globals are destroyed.
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    PVRGlobals::Destroy();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(pool);
    // Undoes the wall clock set in SetUp.
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
  }
  // Station 0's day: the program every kLength seconds.
  void Day(const DbObjId& programId) {
    // Declared outside the job's lambda so that it lives until Commit has returned.
    std::unique_ptr<Vouch> vouch;
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                // The body can be run again from the top, so ids gathered by an earlier attempt
                // are dropped; otherwise the list could exceed 100.
                showings.clear();
                ref<DbStation> st;
                if (ZelStatus s = DbStation::Fetch(stations[0], &st)) return s;
                ref<DbStationDay> day;
                if (ZelStatus s = DbStationDay::New(kDay, st, &day)) return s;
                // The old object is destroyed before the next is built; assigning make_unique
                // directly would construct the new one while the old still existed.
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(kShowings);
                ref<DbProgram> program;
                if (ZelStatus s = DbProgram::Fetch(programId, &program)) return s;
                for (int32_t k = 0; k < kShowings; k++) {
                  ref<DbShowing> showing;
                  const int32_t time = k * kLength;
                  if (ZelStatus s = DbShowing::NewIn(day, kDay, kLength, program, st, time, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), time)) return s;
                  showings.push_back(showing->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    manager->Flush();
  }

  DbObjId series;
  std::vector<DbObjId> showings;
  ref<UserBroker> broker;
  ZelThread* main = nullptr;
};

// Benchmark functions are free functions and take no fixture, so they reach it through this
// pointer, whose address Runs hands to RunBenchmarksIn.
LocksBench* gBenchG = nullptr;

// The job's status is not returned: a failure shows as a low count, for example 3 when the fourth
// fetch fails, which the caller compares with kShowings.
int32_t BareFetches(const std::vector<DbObjId>& ids) {
  int32_t read = 0;
  DbRetryJob(LocksBench::pool, [&]() -> ZelStatus {
    // Restarted with each attempt, so a retried job does not count its fetches twice.
    read = 0;
    for (const DbObjId& id : ids) {
      ref<DbShowing> showing;
      if (ZelStatus s = DbShowing::Fetch(id, &showing)) return s;
      read++;
    }
    return kZelOk;
  });
  return read;
}

void BM_SourceShowingLocks(benchmark::State& state) {
  LocksBench* f = gBenchG;
  ref<TvEpisodia> pass;
  TvEpisodia::Create(LocksBench::pool, 75, 3, 0, 0, f->series, f->stations[0], &pass);
  int32_t upcoming = 0;
  // An untimed walk that proves the pass really finds all the showings before anything is
  // measured.
  DbRetryJob(LocksBench::pool, [&]() -> ZelStatus {
    upcoming = 0;
    ZelTime now;
    now.SetNow();
    ref<TvProgramSource::Iterator> it;
    if (ZelStatus s = pass->CreateIterator(now, 0, &it)) return s;
    for (; it->FMore(); it->Next()) upcoming++;
    // The loop also ends when the iterator fails, so its status decides whether the job succeeded.
    return it->GetStatus();
  });
  if (FLocksOff() || upcoming != kShowings || static_cast<int32_t>(f->showings.size()) != kShowings) {
    state.SkipWithError("locks off or not 100 upcoming showings");
    return;
  }
  std::vector<double> ours, theirs;
  for (auto _ : state) {
    // A new, empty reference for each run, made before the clock is read and released after the
    // last reading, so neither is timed.
    ref<RatingsLimits> result;
    auto a = Clock::now();
    const bool locked = FProgramSourceLocked(LocksBench::pool, pass.get(), &result);
    // One reading ends our time and starts the peer's.
    auto b = Clock::now();
    const int32_t read = BareFetches(f->showings);
    auto c = Clock::now();
    if (locked || read != kShowings) {
      state.SkipWithError("the pass was refused or the fetches fell short");
      break;
    }
    // Samples are kept only after the check above, so a failed run does not enter the percentiles.
    ours.push_back(Ms(a, b));
    theirs.push_back(Ms(b, c));
  }
  benchrun::ReportAgainstPeer(state, ours, theirs);
  state.counters["showings"] = upcoming;
}
// The fixed count gives up to 50 samples a side, whatever each run costs.
BENCHMARK(BM_SourceShowingLocks)->Unit(benchmark::kMillisecond)->Iterations(50);

TEST(SourceLocksBench, Runs) {
  LocksBench fixture;
  benchrun::RunBenchmarksIn(&fixture, &gBenchG);
}

}  // namespace

int main(int argc, char** argv) { return benchrun::MainInBuildTree(argc, argv, KELU_BUILD_DIR_DEFAULT); }

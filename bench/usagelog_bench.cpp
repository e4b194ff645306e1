// The usage log under four posting processes: each posts screen changes
// (event 27) to the event log, which its own thread hands to the
// interface's policy, one "ContextChange" line written and flushed an event
// into "/var/log/keluLog.prv". Beside it, four processes that write the same
// lines themselves with fwrite and fflush, each on its own stream of one
// file opened for appending.
//
// Posters hold back while the ring is almost full (the test the policy's
// own serial records use), so no event is dropped and every line must
// arrive. Counters: the per-call cost in the posting process (p50, p99, in
// microseconds) beside the per-line cost of the writers', and lines per
// second from the release of the four until the last line is in the file.
#include <sched.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/runstats.h"
#include "events/evtpipe.h"
#include "platform/kelupath.h"
#include "pvr/recorder/eventlog.h"
#include "pvr/recorder/pvrglobals.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"
#include "testing/boxroot.h"
#include "ui/framework/eventlogpolicy.h"

namespace {

constexpr int kPosters = 4;
constexpr int kEvents = 5000;  // per poster and round
constexpr int kRounds = 5;

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// No inventories: the log's own ticks write nothing but what a day brings.
// No volume is mounted, so the version line names a fixed version instead
// of the database's active software system.
struct ScreenPolicy : EventLogPolicy {
  ScreenPolicy(EventLog* log, ZelMempool* pool) : EventLogPolicy(log, pool), logM(log) {}
  EventLog* logM;
  void WriteHeader(const EvtBufferedEntry& entry) override {
    if (FILE* out = logM->PrivateLog()) {
      fprintf(out, "%ld|Ver|%s\n", static_cast<long>(entry.time.Value() / ZelTime::kNsPerSec), "bench");
      fflush(out);
    }
  }
  ZelStatus ReadInventory(int32_t, std::vector<uint32_t>* ids) override {
    ids->clear();
    return kZelOk;
  }
};

// What the posting processes share, in pool memory.
struct Shared {
  volatile int32_t go;
  int64_t costs[kPosters][kEvents];
};

struct Fixture {
  kelutest::BoxRoot root{"b_"};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<EvtPipeControl> graph;
  ref<EventLog> log;
  Shared* shared = nullptr;
  std::string peerPath;

  Fixture() {
    setenv("SILENT_LOG", "1", 1);
    setenv("ZEL_RTPRI", "none", 1);
    mkdir(KeluPath("/var").c_str(), 0700);
    mkdir(KeluPath("/var/log").c_str(), 0700);
    peerPath = KeluPath("/var/log/peer");
    if (ZelMempool::CreatePrivate("usagelogbench", 16u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, "usagelogbench");
    ZelThread::SetCurrentPool(pool);
    shared = static_cast<Shared*>(pool->AllocZero(sizeof(Shared), kOwnerZel));
    graph = new (pool) EvtPipeControl();
    PVRGlobals::Create();
    EventLog::Create(pool, graph.get(), &log);
    ref<ScreenPolicy> policy = new (pool) ScreenPolicy(log.get(), pool);
    log->SetPolicy(policy.get());
  }
  // In the program's own process only: the posting processes end through
  // exit(), which must not run this.
  void TearDown() {
    StopEventLog();
    log = nullptr;
    graph->Shutdown();
    graph = nullptr;
    PVRGlobals::Destroy();
  }
};

// Made on first use and torn down by main: never by a static destructor,
// which the forked processes would run too.
Fixture* gFixtureG = nullptr;

Fixture& TheFixture() {
  if (!gFixtureG) gFixtureG = new Fixture();
  return *gFixtureG;
}

void WaitForGo() {
  while (!gFixtureG->shared->go) sched_yield();
}

// Poster i: screen ids i * kEvents on, one event a call.
ZelStatus Post(int32_t poster) {
  Fixture& f = *gFixtureG;
  WaitForGo();
  for (int i = 0; i < kEvents; i++) {
    while (f.log->FBufferAlmostFull()) sched_yield();
    EvtEvent e = EvtEvent::Make(kEvtContextChange, 0);
    e.SetWord(1, static_cast<uint32_t>(poster * kEvents + i));
    int64_t t0 = NowNs();
    f.log->postEvent(e);
    f.shared->costs[poster][i] = NowNs() - t0;
  }
  return kZelOk;
}

// Writer i: the policy's line for the same screens, written and flushed.
ZelStatus Write(int32_t writer) {
  Fixture& f = *gFixtureG;
  FILE* out = fopen(f.peerPath.c_str(), "a");
  if (!out) return 1;
  WaitForGo();
  for (int i = 0; i < kEvents; i++) {
    char line[64];
    int64_t t0 = NowNs();
    int n = snprintf(line, sizeof line, "%ld|ContextChange|%ld\n", static_cast<long>(t0 / 1000000000),
                     static_cast<long>(writer * kEvents + i));
    fwrite(line, 1, static_cast<size_t>(n), out);
    fflush(out);
    f.shared->costs[writer][i] = NowNs() - t0;
  }
  fclose(out);
  return kZelOk;
}

// Lines of the file after `from` bytes that hold the text.
int CountLines(const std::string& path, off_t from, const char* text) {
  FILE* in = fopen(path.c_str(), "r");
  if (!in) return 0;
  fseeko(in, from, SEEK_SET);
  char line[256];
  int n = 0;
  while (fgets(line, sizeof line, in))
    if (strstr(line, text)) n++;
  fclose(in);
  return n;
}

off_t Size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Runs the four, releases them and waits until `lines` more lines of the
// file hold the text (bounded); the seconds from the release, or -1.
double Round(ZelThreadEntry entry, const std::string& path, int lines) {
  Fixture& f = *gFixtureG;
  const off_t from = Size(path);
  f.shared->go = 0;
  std::vector<ZelThread*> threads;
  for (int i = 0; i < kPosters; i++) {
    ZelThread* t = new (f.pool) ZelThread(entry, "usagelogbench");
    if (t->Start(i) != kZelOk) abort();
    threads.push_back(t);
  }
  int64_t start = NowNs();
  f.shared->go = 1;
  for (ZelThread* t : threads) {
    t->Join();
    ZelCore::Unref(t);
  }
  // The log's thread may still be writing what was posted last.
  for (int waited = 0; CountLines(path, from, "|ContextChange|") < lines; waited++) {
    if (waited > 20000) return -1;
    struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return static_cast<double>(NowNs() - start) / 1e9;
}

void Report(benchmark::State& state, const std::vector<double>& costs, const std::vector<double>& seconds) {
  state.counters["p50_us"] = benchrun::Percentile(costs, 0.5);
  state.counters["p99_us"] = benchrun::Percentile(costs, 0.99);
  state.counters["lines_per_s"] = kPosters * kEvents / benchrun::Percentile(seconds, 0.5);
}

std::vector<double> Costs(const Shared* shared) {
  std::vector<double> out;
  for (int p = 0; p < kPosters; p++)
    for (int i = 0; i < kEvents; i++) out.push_back(static_cast<double>(shared->costs[p][i]) / 1000.0);
  return out;
}

void BM_UsageEvents(benchmark::State& state) {
  Fixture& f = TheFixture();
  const std::string path = KeluPath(kEventLogPrivate);
  std::vector<double> costs, seconds;
  for (auto _ : state) {
    double s = Round(Post, path, kPosters * kEvents);
    if (s < 0) {
      state.SkipWithError("the log lost lines");
      break;
    }
    state.SetIterationTime(s);
    seconds.push_back(s);
    std::vector<double> c = Costs(f.shared);
    costs.insert(costs.end(), c.begin(), c.end());
  }
  Report(state, costs, seconds);
}
BENCHMARK(BM_UsageEvents)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Fwrite(benchmark::State& state) {
  Fixture& f = TheFixture();
  std::vector<double> costs, seconds;
  for (auto _ : state) {
    double s = Round(Write, f.peerPath, kPosters * kEvents);
    if (s < 0) {
      state.SkipWithError("the writers lost lines");
      break;
    }
    state.SetIterationTime(s);
    seconds.push_back(s);
    std::vector<double> c = Costs(f.shared);
    costs.insert(costs.end(), c.begin(), c.end());
  }
  Report(state, costs, seconds);
}
BENCHMARK(BM_Fwrite)->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gFixtureG) {
    gFixtureG->TearDown();
    delete gFixtureG;
  }
  return 0;
}

// The box's wall clock (host time plus the shared offset) against the bare
// host clock it stands on.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "runtime/zeltime.h"

namespace {

// A root of its own with an offset set, as in a running box.
class BoxRoot {
 public:
  BoxRoot() {
    char tmpl[] = "/tmp/kelu-clockbench-XXXXXX";
    if (!mkdtemp(tmpl)) abort();
    root_ = tmpl;
    setenv("KELU_ROOT", root_.c_str(), 1);
    if (!KeluClockSetOffset(3600LL * 1000000000LL)) abort();
  }
  ~BoxRoot() {
    unlink((root_ + "/var/run/clock-offset").c_str());
    unlink((root_ + "/var/run/clock-offset.lock").c_str());
    rmdir((root_ + "/var/run").c_str());
    rmdir((root_ + "/var").c_str());
    rmdir(root_.c_str());
  }

 private:
  std::string root_;
};

void BM_HostClock(benchmark::State& state) {
  for (auto _ : state) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    benchmark::DoNotOptimize(ts);
  }
}
BENCHMARK(BM_HostClock);

void BM_KeluClockNow(benchmark::State& state) {
  BoxRoot root;
  for (auto _ : state) benchmark::DoNotOptimize(KeluClockNow());
}
BENCHMARK(BM_KeluClockNow);

void BM_ZelTimeNow(benchmark::State& state) {
  BoxRoot root;
  ZelTime t;
  for (auto _ : state) {
    t.Now();
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_ZelTimeNow);

}  // namespace

BENCHMARK_MAIN();

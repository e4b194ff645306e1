// What a log record costs: a suppressed one must cost next to nothing, since
// debug records stand in hot paths.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "runtime/zellog.h"

static void BM_ZelLogSuppressed(benchmark::State& state) {
  ZelSetLogMin(priinfo);
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, pridebug, "Bench", "suppressed %d %s", i++, "text");
}
BENCHMARK(BM_ZelLogSuppressed);

static void BM_ZelLogMin(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ZelLogMin());
}
BENCHMARK(BM_ZelLogMin);

// A record that is formatted in full and then dropped (standard output with
// "SILENT_LOG"): the header, the time stamp and the message.
static void BM_ZelLogFormattedSilent(benchmark::State& state) {
  setenv("SILENT_LOG", "1", 1);
  ZelLogToStdout(1);
  int32_t i = 0;
  for (auto _ : state) ZelLog(0, priinfo, "Bench", "formatted %d %s", i++, "text");
  ZelLogToStdout(0);
  unsetenv("SILENT_LOG");
}
BENCHMARK(BM_ZelLogFormattedSilent);

BENCHMARK_MAIN();

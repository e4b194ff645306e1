// Start-up of a program: a forked child runs InitializeTestOrDie (layout,
// main pool of 0x800000, main thread and group, every registered record)
// and CommonShutdown (leak check, pool destroyed), then exits. The fork
// and reap are in the figure, the exec of a personality is not yet.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "runtime/zelinit.h"
#include "testing/boxroot.h"

namespace {

char benchName[] = "startup_bench";

void BM_StartupAndShutdown(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) {
      int argc = 1;
      char* argv[] = {benchName, nullptr};
      InitializeTestOrDie(&argc, argv);
      CommonShutdown();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("start-up child failed");
      break;
    }
  }
}
BENCHMARK(BM_StartupAndShutdown)->Unit(benchmark::kMicrosecond);

// The same child doing nothing: what fork and reap cost alone.
void BM_ForkAndReap(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
  }
}
BENCHMARK(BM_ForkAndReap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  kelutest::BoxRoot root("bench_");
  setenv("SILENT_LOG", "1", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

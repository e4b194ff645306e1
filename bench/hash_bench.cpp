// Throughput of the system's string hash (Jenkins lookup2), in bytes per
// second over texts of several lengths.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/hash.h"

namespace {

void BM_Lookup2(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = char('a' + (i * 7) % 26);
  uint32_t value = 0;
  for (auto _ : state) {
    ZelHashBytesJenkins(text.c_str(), &value);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Lookup2)->Arg(8)->Arg(16)->Arg(64)->Arg(256)->Arg(4096);

// The raw byte form, without the strlen of the text form.
void BM_Lookup2Bytes(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'q');
  uint32_t value = 0;
  for (auto _ : state) {
    value = ZelHashJenkins(text.data(), uint32_t(text.size()), value);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Lookup2Bytes)->Arg(16)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

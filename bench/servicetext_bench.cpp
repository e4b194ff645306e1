// The card-text cleaner per byte beside memcpy of the same bytes: a card
// message of printable text with the odd tilde, tab and line break, into a
// buffer as large as the text, as the pay-per-view and mail screens call it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "ui/satellite/tvapgutil.h"

namespace {

std::string CardText(size_t n) {
  static const char kWords[] = "Press ~ to order this showing\tnow\r\nfor $3.99 (tax incl.) ";
  std::string text;
  while (text.size() < n) text += kWords;
  text.resize(n);
  return text;
}

void BM_FormatServiceText(benchmark::State& state) {
  const std::string text = CardText(static_cast<size_t>(state.range(0)));
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    int32_t n = FormatServiceText(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                  static_cast<int32_t>(out.size()), -1, -1, 1, 0);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatServiceText)->Arg(82)->Arg(512)->Arg(4096);

// Printable text only: the cleaner's copy runs alone.
void BM_FormatPlainText(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    int32_t n = FormatServiceText(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                  static_cast<int32_t>(out.size()), -1, -1, 1, 0);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FormatPlainText)->Arg(82)->Arg(4096);

// The same buffer cleared and filled by memcpy: the cleaner clears its
// destination first too.
void BM_ClearAndCopy(benchmark::State& state) {
  const std::string text = CardText(static_cast<size_t>(state.range(0)));
  std::vector<char> out(text.size() + 1);
  for (auto _ : state) {
    memset(out.data(), 0, out.size());
    memcpy(out.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ClearAndCopy)->Arg(82)->Arg(512)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();

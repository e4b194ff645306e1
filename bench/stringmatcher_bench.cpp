// Person-table lookups (a hit and a miss) at 1,000, 5,000 and 20,000
// persons beside std::unordered_map keyed by the same names.
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "pvr/suggestions/stringmatcher.h"

namespace {

// Names are distinct because i is part of each: i = 2 gives "Person2|First14".
std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; i++) names.push_back("Person" + std::to_string(i) + "|First" + std::to_string(i * 7));
  return names;
}

// Hits walk the names in turn, so the one-entry cache helps only on repeats.
void BM_StringMatcherHit(benchmark::State& state) {
  auto names = Names(static_cast<int>(state.range(0)));
  StringMatcher m;
  // Stored at level 2, the same level that the timed GetCount asks for.
  for (const auto& n : names) m.AddLevel(n, 2, false);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.GetCount(names[i], 2));
    // 7919 shares no factor with 1000, 5000 or 20000, so every name is visited once before any
    // repeats. With 1000 names the indexes run 0, 919, 838, 757.
    i = (i + 7919) % names.size();
  }
}
BENCHMARK(BM_StringMatcherHit)->Arg(1000)->Arg(5000)->Arg(20000);

void BM_StringMatcherMiss(benchmark::State& state) {
  auto names = Names(static_cast<int>(state.range(0)));
  StringMatcher m;
  for (const auto& n : names) m.AddLevel(n, 2, false);
  // Every generated name starts with "Person", so this one is never found.
  std::string missing = "Nobody|Here";
  for (auto _ : state) benchmark::DoNotOptimize(m.HasExplicit(missing));
}
BENCHMARK(BM_StringMatcherMiss)->Arg(1000)->Arg(5000)->Arg(20000);

void BM_UnorderedMapHit(benchmark::State& state) {
  auto names = Names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, uint8_t[8]> m;
  // operator[] zero-fills a new entry's eight bytes, so only byte 5 is set.
  for (const auto& n : names) m[n][5] = 1;
  size_t i = 0;
  for (auto _ : state) {
    // The result of find is dereferenced unchecked, which holds because every name was inserted
    // above.
    benchmark::DoNotOptimize(m.find(names[i])->second[5]);
    i = (i + 7919) % names.size();
  }
}
BENCHMARK(BM_UnorderedMapHit)->Arg(1000)->Arg(5000)->Arg(20000);

// Uses the same absent name as the matcher's miss, so the two compare directly.
void BM_UnorderedMapMiss(benchmark::State& state) {
  auto names = Names(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, uint8_t[8]> m;
  for (const auto& n : names) m[n][5] = 1;
  std::string missing = "Nobody|Here";
  for (auto _ : state) benchmark::DoNotOptimize(m.find(missing) == m.end());
}
BENCHMARK(BM_UnorderedMapMiss)->Arg(1000)->Arg(5000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();

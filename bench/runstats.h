#pragma once
// Per-run times of a benchmark: percentiles for its counters.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

namespace benchrun {

using Clock = std::chrono::steady_clock;

// The p-th fraction (0 to 1) of the values; 0 when there are none.
inline double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

inline double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// Our p50 and p99 beside the peer's, in milliseconds, and the ratio of the
// two p50s.
inline void ReportAgainstPeer(benchmark::State& state, const std::vector<double>& ours,
                              const std::vector<double>& peer) {
  state.counters["p50_ms"] = Percentile(ours, 0.5);
  state.counters["p99_ms"] = Percentile(ours, 0.99);
  state.counters["peer_p50_ms"] = Percentile(peer, 0.5);
  state.counters["peer_p99_ms"] = Percentile(peer, 0.99);
  state.counters["ratio"] = Percentile(ours, 0.5) / std::max(Percentile(peer, 0.5), 1e-9);
}

}  // namespace benchrun

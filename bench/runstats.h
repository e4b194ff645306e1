#pragma once
// Per-run times of a benchmark: percentiles for its counters.
#include <algorithm>
#include <chrono>
#include <vector>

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

}  // namespace benchrun

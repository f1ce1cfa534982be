// Benchmarks that time each step of a sequence themselves report the spread
// of those times, not only their mean.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// Median, 99th percentile (nearest rank) and maximum of the times in seconds,
// as a label: "p50 0.52 ms, p99 4 ms, max 5 ms".
inline std::string PercentileLabel(std::vector<double> seconds) {
  if (seconds.empty()) return "";
  std::sort(seconds.begin(), seconds.end());
  auto rank = [&](double q) {
    return seconds[std::min(seconds.size() - 1, size_t(std::ceil(q * double(seconds.size()))) - 1)];
  };
  auto ms = [](double s) {
    char text[32];
    std::snprintf(text, sizeof text, s < 0.1 ? "%.3g ms" : "%.0f ms", s * 1e3);
    return std::string(text);
  };
  return "p50 " + ms(rank(0.5)) + ", p99 " + ms(rank(0.99)) + ", max " + ms(seconds.back());
}

// The same as the benchmark's label.
inline void ReportPercentiles(benchmark::State& state, std::vector<double> seconds) {
  if (!seconds.empty()) state.SetLabel(PercentileLabel(std::move(seconds)));
}

}  // namespace bench

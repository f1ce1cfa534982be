// One table from the JSON results of the project's Google Benchmark programs:
// the engine's real-time factor per crossover order, the whole plug-in's cost
// beside the engine's, the process overhead per block with and without
// automation, frame render times per scale, the
// present time and the editor's idle tick, and every other benchmark under a
// readable name.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "tools/host/text/json.h"

namespace tools::host {

struct BenchmarkResults {
  std::string area;     // engine, bridge, gfx, native, picture, editor, ...
  std::string program;  // the executable's name
  JSONValue document;   // its --benchmark_format=json output
};

struct SummaryRow {
  std::string area;
  std::string measurement;
  std::string result;
};

// The rows in the order of the results given; within an area, benchmarks keep
// their program's order. Repeated benchmarks are reported by their mean;
// variants of one measurement (an engine order with either gain curve) share
// a row, their results joined.
std::expected<std::vector<SummaryRow>, base::Error> SummarizeBenchmarks(const std::vector<BenchmarkResults>& results);

// A time given in a benchmark unit ("ns", "us", "ms", "s") in a readable unit.
std::string FormatDuration(double value, const std::string& unit);

}  // namespace tools::host

// The benchmark summary table from Google Benchmark's JSON output.
#include <gtest/gtest.h>

#include "tools/host/benchsummary/benchsummary.h"

namespace tools::host {
namespace {

// Turns a JSON literal into a document for the tests. A literal that does not parse fails the test
// without stopping it: EXPECT_TRUE records the error, and the default JSONValue keeps the caller
// from dereferencing a failed result.
JSONValue parse(const char* text) {
  auto v = ParseJSON(text);
  EXPECT_TRUE(v) << v.error().Text();
  return v ? *v : JSONValue();
}

// Feeds two programs at once, so row order, joined variants and the choice among repeated runs are
// checked together. The nine entries become six rows: the two Programme runs share one, the three
// TickIdle entries share one, and the other four get one each.
TEST(BenchSummary, NamesTheMeasurementsAndMergesVariants) {
  // Both runs are order 3 and differ in straight, which is 0 for the soft knee and 1 for the
  // limiter. Only the second carries per_frame, a time in seconds.
  BenchmarkResults engine{"engine", "engine_bench", parse(R"({"benchmarks": [
    {"name": "BM_Programme/order:3/straight:0", "run_name": "BM_Programme/order:3/straight:0", "run_type": "iteration",
     "real_time": 1500.0, "time_unit": "ns", "realtime_48k": 812.4},
    {"name": "BM_Programme/order:3/straight:1", "run_name": "BM_Programme/order:3/straight:1", "run_type": "iteration",
     "real_time": 1000.0, "time_unit": "ns", "realtime_48k": 1203.6, "per_frame": 1.731e-08}]})")};
  // The plain TickIdle run of 9.0 us comes after the aggregates, so code that simply kept the last
  // entry of a name would show the wrong time.
  BenchmarkResults editor{"editor", "editor_bench", parse(R"({"benchmarks": [
    {"name": "BM_TickIdle_mean", "run_name": "BM_TickIdle", "run_type": "aggregate", "aggregate_name": "mean",
     "real_time": 3.25, "time_unit": "us"},
    {"name": "BM_TickIdle_stddev", "run_name": "BM_TickIdle", "run_type": "aggregate", "aggregate_name": "stddev",
     "real_time": 0.5, "time_unit": "us"},
    {"name": "BM_TickIdle", "run_name": "BM_TickIdle", "run_type": "iteration", "real_time": 9.0, "time_unit": "us"},
    {"name": "BM_Frame/200", "run_name": "BM_Frame/200", "run_type": "iteration", "real_time": 12.5,
     "time_unit": "ms", "label": "952x826"},
    {"name": "BM_Mystery/size:8/3", "run_name": "BM_Mystery/size:8/3", "run_type": "iteration",
     "real_time": 2000000000, "time_unit": "ns", "error_occurred": true, "error_message": "no display"},
    {"name": "BM_EditorGlowCycle/scale:8/iterations:428/manual_time",
     "run_name": "BM_EditorGlowCycle/scale:8/iterations:428/manual_time", "run_type": "iteration",
     "real_time": 4.5, "time_unit": "ms", "label": "p50 4 ms, p99 9 ms"},
    {"name": "BM_EditorResidentMemory/scale:8/iterations:1/manual_time",
     "run_name": "BM_EditorResidentMemory/scale:8/iterations:1/manual_time", "run_type": "iteration",
     "real_time": 31.0, "time_unit": "ms", "label": "resident MB: ...", "resident_before_MB": 5.81,
     "resident_open_MB": 220.57, "resident_closed_MB": 9.44, "resident_cycled_MB": 9.4}]})")};
  auto rows = SummarizeBenchmarks({engine, editor});
  ASSERT_TRUE(rows) << rows.error().Text();
  ASSERT_EQ(rows->size(), 6u);
  EXPECT_EQ((*rows)[0].area, "engine");
  EXPECT_EQ((*rows)[0].measurement, "real-time factor, order 3");
  // 812.4 rounds to 812x and 1203.6 to 1204x. The per_frame of 1.731e-08 s is 17.31 ns; it belongs
  // to the limiter run and so stands just before that run's factor.
  EXPECT_EQ((*rows)[0].result, "812x (soft knee), 17.3 ns/stereo sample, 1204x (limiter)");
  EXPECT_EQ((*rows)[1].measurement, "editor tick, idle");
  EXPECT_EQ((*rows)[1].result, "3.25 µs") << "the mean of the repetitions, not a single run";
  // The argument is a percentage: 200 gives scale 2.
  EXPECT_EQ((*rows)[2].measurement, "frame render at scale 2 (952x826)");
  EXPECT_EQ((*rows)[2].result, "12.5 ms");
  // A benchmark without special wording loses its BM_ prefix; size:8 turns into size=8 and the
  // bare argument 3 stays as it is.
  EXPECT_EQ((*rows)[3].measurement, "Mystery size=8 3");
  // The error message takes the place of the time, so the 2000000000 ns do not appear as 2 s.
  EXPECT_EQ((*rows)[3].result, "error: no display");
  EXPECT_EQ((*rows)[4].measurement, "EditorGlowCycle scale=8 (p50 4 ms, p99 9 ms)") << "without the run settings";
  EXPECT_EQ((*rows)[4].result, "4.5 ms");
  EXPECT_EQ((*rows)[5].measurement,
            "editor resident memory at scale 8: before opening, open, closed, after 8 cycles");
  // The result comes from the four counters, each rounded to one decimal (220.57 gives 220.6), not
  // from the 31 ms of run time.
  EXPECT_EQ((*rows)[5].result, "5.8, 220.6, 9.4, 9.4 MB");
}

// A single entry yields two rows, the engine first. They are built from the per-frame counters;
// the 26000 ns of real_time show up in neither, and the ratio 1.02505 is cut to three decimals.
TEST(BenchSummary, EngineAndWholePluginSideBySide) {
  BenchmarkResults bridge{"bridge", "bassdrune_overhead_bench", parse(R"({"benchmarks": [
    {"name": "BM_Overhead/order:2", "run_name": "BM_Overhead/order:2", "run_type": "iteration",
     "real_time": 26000.0, "time_unit": "ns", "engine_per_frame_ns": 24.71, "plugin_per_frame_ns": 25.33,
     "plugin_vs_engine": 1.02505}]})")};
  auto rows = SummarizeBenchmarks({bridge});
  ASSERT_TRUE(rows) << rows.error().Text();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].measurement, "engine alone, 512-frame blocks, order 2 (soft knee)");
  EXPECT_EQ((*rows)[0].result, "24.7 ns/stereo sample");
  EXPECT_EQ((*rows)[1].measurement, "whole plug-in through the exports, 512-frame blocks, order 2 (soft knee)");
  EXPECT_EQ((*rows)[1].result, "25.3 ns/stereo sample, 1.025x the engine");
}

// Both texts are valid JSON, so the refusal has to come from SummarizeBenchmarks: the first is an
// object without a benchmarks array, the second is no object at all.
TEST(BenchSummary, RejectsDocumentsThatAreNoBenchmarkOutput) {
  EXPECT_FALSE(SummarizeBenchmarks({{"gfx", "x", parse(R"({"context": {}})")}}));
  EXPECT_FALSE(SummarizeBenchmarks({{"gfx", "x", parse(R"([1, 2])")}}));
}

// The unit can move either way: 1500 ns go up to 1.5 µs and 0.25 us go down to 250 ns, while 950
// ns stay put.
TEST(BenchSummary, DurationsGetAReadableUnit) {
  EXPECT_EQ(FormatDuration(950, "ns"), "950 ns");
  EXPECT_EQ(FormatDuration(1500, "ns"), "1.5 µs");
  EXPECT_EQ(FormatDuration(2.5, "ms"), "2.5 ms");
  EXPECT_EQ(FormatDuration(4200, "ms"), "4.2 s");
  EXPECT_EQ(FormatDuration(0.25, "us"), "250 ns");
}

}  // namespace
}  // namespace tools::host

// The bass engine per stereo sample: every crossover order with both
// limiters, on programme material and on the silence after a loud passage,
// and the cost of one Frequency change.
//
// Counters: per_frame is the time of one stereo sample (both channels);
// realtime_48k is how many times faster than real time at 48 kHz one core
// runs the engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plugins/bass/bass-drune/engine.h"
#include "plugins/bass/bass-drune/testsignal.h"

namespace bassdrune {
namespace {

constexpr double rate = 48000;
constexpr int blockFrames = 4096;

settings settingsFor(int order, bool straight) {
  settings s;
  s.frequency = 80;
  s.lowcut = 20;
  s.response = 10;
  s.input = 1;
  s.high = 1;
  s.mix = 0.5;
  s.output = 1;
  s.order = order;
  // The plain limiter needs a changed algorithm type; the soft knee is the
  // never-changed default.
  s.algorithm = 0;
  s.algorithmRevision = straight ? 1 : 0;
  return s;
}

engine started(const settings& s) {
  engine e = newEngine(rate);
  e.configure(s);
  e.resume();
  return e;
}

void counters(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_48k"] = benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void run(engine& e, const testsignal::Stereo& in, std::vector<float>& l, std::vector<float>& r, int offset) {
  e.processStereo(&in.left[offset], &in.right[offset], l.data(), r.data(), blockFrames);
}

// The block path on the two-lane kernel that every x86-64 processor has.
void runSSE2(engine& e, const testsignal::Stereo& in, std::vector<float>& l, std::vector<float>& r, int offset) {
  e.processStereo(engine::stereoKernel::sse2, &in.left[offset], &in.right[offset], l.data(), r.data(), blockFrames);
}

// The per-sample entry, channel after channel: what the block path is
// measured against.
void runSampleBySample(engine& e, const testsignal::Stereo& in, std::vector<float>& l, std::vector<float>& r,
                       int offset) {
  for (int i = 0; i < blockFrames; ++i) l[i] = static_cast<float>(e.sample(0, in.left[offset + i]));
  for (int i = 0; i < blockFrames; ++i) r[i] = static_cast<float>(e.sample(1, in.right[offset + i]));
}

// Programme material: the generated chord, sweep and transients.
enum class path { block, sse2, sampleBySample };

template <path p>
void BM_Programme(benchmark::State& state) {
  const settings s = settingsFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  engine e = started(s);
  const testsignal::Stereo in = testsignal::Generate(rate, 48 * blockFrames);
  std::vector<float> l(blockFrames), r(blockFrames);
  int offset = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    if constexpr (p == path::block) {
      run(e, in, l, r, offset);
    } else if constexpr (p == path::sse2) {
      runSSE2(e, in, l, r, offset);
    } else {
      runSampleBySample(e, in, l, r, offset);
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    offset = (offset + blockFrames) % (47 * blockFrames);
    frames += blockFrames;
  }
  counters(state, frames);
}

// Silence after a loud passage: the first 20 seconds, in which the filter
// states decay from full level through the subnormal range. Every iteration
// starts again right after the passage.
void BM_SilenceAfterLoud(benchmark::State& state) {
  const settings s = settingsFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  engine loud = started(s);
  testsignal::Stereo passage = testsignal::Generate(rate, static_cast<int>(rate));
  for (float& v : passage.left) v *= 1.1f;
  for (float& v : passage.right) v *= 1.1f;
  std::vector<float> l(blockFrames), r(blockFrames);
  for (int i = 0; i < static_cast<int>(rate); ++i) {
    loud.sample(0, passage.left[i]);
    loud.sample(1, passage.right[i]);
  }
  const testsignal::Stereo silence{std::vector<float>(blockFrames, 0.0f), std::vector<float>(blockFrames, 0.0f)};
  const int blocks = static_cast<int>(20 * rate / blockFrames);
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    engine e = loud;
    state.ResumeTiming();
    for (int b = 0; b < blocks; ++b) {
      run(e, silence, l, r, 0);
      benchmark::DoNotOptimize(l.data());
    }
    frames += static_cast<int64_t>(blocks) * blockFrames;
  }
  counters(state, frames);
}

// Long silence: the state the engine settles in once the passage has died
// away (what a host's idle track costs).
void BM_SettledSilence(benchmark::State& state) {
  const settings s = settingsFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  engine e = started(s);
  const testsignal::Stereo passage = testsignal::Generate(rate, static_cast<int>(rate));
  for (int i = 0; i < static_cast<int>(rate); ++i) {
    e.sample(0, passage.left[i]);
    e.sample(1, passage.right[i]);
  }
  for (int i = 0; i < static_cast<int>(60 * rate); ++i) {
    e.sample(0, 0);
    e.sample(1, 0);
  }
  const testsignal::Stereo silence{std::vector<float>(blockFrames, 0.0f), std::vector<float>(blockFrames, 0.0f)};
  std::vector<float> l(blockFrames), r(blockFrames);
  int64_t frames = 0;
  for (auto _ : state) {
    run(e, silence, l, r, 0);
    benchmark::DoNotOptimize(l.data());
    frames += blockFrames;
  }
  counters(state, frames);
}

// One Frequency change while playing: the reconfiguration of both channels'
// splits, either a small move whose section states are carried over
// (rescaled) or a large one that restarts them.
void BM_FrequencyChange(benchmark::State& state) {
  const bool carried = state.range(1) != 0;
  settings s = settingsFor(static_cast<int>(state.range(0)), false);
  engine e = started(s);
  const testsignal::Stereo in = testsignal::Generate(rate, blockFrames);
  std::vector<float> l(blockFrames), r(blockFrames);
  run(e, in, l, r, 0);
  const double moved = carried ? 96 : 200;
  for (auto _ : state) {
    s.frequency = s.frequency == 80 ? moved : 80;
    e.configure(s);
    benchmark::DoNotOptimize(e.channels[0].split.low.sections[0].d0);
  }
}

void orders(benchmark::internal::Benchmark* b) {
  b->ArgNames({"order", "straight"});
  for (int straight : {0, 1}) {
    for (int order = 1; order <= 5; ++order) b->Args({order, straight});
  }
}

BENCHMARK(BM_Programme<path::block>)->Name("BM_Programme")->Apply(orders);
BENCHMARK(BM_Programme<path::sse2>)->Name("BM_ProgrammeSSE2")->Apply(orders);
BENCHMARK(BM_Programme<path::sampleBySample>)->Name("BM_ProgrammeSampleBySample")->Apply(orders);
BENCHMARK(BM_SilenceAfterLoud)->Apply(orders)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettledSilence)->Apply(orders);
BENCHMARK(BM_FrequencyChange)->ArgsProduct({{1, 2, 3, 4, 5}, {1, 0}})->ArgNames({"order", "carried"});

}  // namespace
}  // namespace bassdrune

BENCHMARK_MAIN();

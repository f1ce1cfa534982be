// The bass engine per stereo sample: every crossover order with both
// limiters, on programme material and on the silence after a loud passage,
// with bad input samples, and around Frequency moves.
//
// Counters: per_frame is the time of one stereo sample (both channels);
// realtime_48k is how many times faster than real time at 48 kHz one core
// runs the engine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <xmmintrin.h>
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

// The per-sample path, channel after channel: what the block path is
// measured against.
void runSampleBySample(engine& e, const testsignal::Stereo& in, std::vector<float>& l, std::vector<float>& r,
                       int offset) {
  e.processChannel(0, &in.left[offset], l.data(), blockFrames);
  e.processChannel(1, &in.right[offset], r.data(), blockFrames);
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

// Bad samples: NaN in every sample of both channels, or one NaN in every
// block, against the same blocks of programme material (bad = 0). Taken as
// silence, NaN leaves the plain limiter's follower to decay into the
// subnormal range, so this runs with subnormals flushed, as the plug-in's
// process calls do.
void BM_BadInput(benchmark::State& state) {
  const unsigned host = _mm_getcsr();
  _mm_setcsr(host | 0x8040);  // flush to zero, denormals are zero
  const int bad = static_cast<int>(state.range(2));
  const settings s = settingsFor(static_cast<int>(state.range(0)), state.range(1) != 0);
  engine e = started(s);
  testsignal::Stereo in = testsignal::Generate(rate, 48 * blockFrames);
  const float nan = std::nanf("");
  for (size_t i = 0; i < in.left.size(); ++i) {
    if (bad == 2 || (bad == 1 && i % blockFrames == 1000)) in.left[i] = in.right[i] = nan;
  }
  std::vector<float> l(blockFrames), r(blockFrames);
  int offset = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    run(e, in, l, r, offset);
    benchmark::DoNotOptimize(l.data());
    offset = (offset + blockFrames) % (47 * blockFrames);
    frames += blockFrames;
  }
  _mm_setcsr(host);
  counters(state, frames);
}

// A Frequency move while playing and the samples after it, 4096 frames in
// all (the block path's cost per stereo sample over them): no move, a small
// one whose section states are carried over (rescaled), and a large one,
// which starts a new crossover over the latest input and fades over to it.
void BM_FrequencyMove(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(1));
  settings s = settingsFor(static_cast<int>(state.range(0)), false);
  engine e = started(s);
  const testsignal::Stereo in = testsignal::Generate(rate, 48 * blockFrames);
  std::vector<float> l(blockFrames), r(blockFrames);
  run(e, in, l, r, 0);
  const double moved = kind == 1 ? 82 : 200;
  int offset = blockFrames;
  int64_t frames = 0;
  for (auto _ : state) {
    if (kind != 0) {
      s.frequency = s.frequency == 80 ? moved : 80;
      e.configure(s);
    }
    run(e, in, l, r, offset);
    benchmark::DoNotOptimize(l.data());
    offset = (offset + blockFrames) % (47 * blockFrames);
    frames += blockFrames;
  }
  counters(state, frames);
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
BENCHMARK(BM_BadInput)->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1}, {0, 1, 2}})->ArgNames({"order", "straight", "bad"});
BENCHMARK(BM_FrequencyMove)->ArgsProduct({{1, 2, 3, 4, 5}, {0, 1, 2}})->ArgNames({"order", "move"});

}  // namespace
}  // namespace bassdrune

BENCHMARK_MAIN();

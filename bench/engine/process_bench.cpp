// The "Bass Drune" module as a host runs it: 512-frame stereo blocks at
// 48 kHz through IAudioProcessor::process, for every crossover order with both
// limiters, without and with a parameter change in every block, and with NaN
// in every input sample.
//
// Counters: per_frame is the time of one stereo sample; realtime_48k is how
// many times faster than real time one core runs the module.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "plugins/bass/bass-drune/plugin.h"
#include "plugins/bass/bass-drune/testsignal.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/host/host.h"

namespace {

namespace abi = tarvik::vst3::abi;
using namespace tarvik::testhost;

constexpr double rate = 48000;
constexpr int blockFrames = 512;

Module& bassModule() {
  static Module m(BASS_DRUNE_BUNDLE);
  return m;
}

std::array<uint8_t, 16> classID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

void BM_Process(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
  const bool straight = state.range(1) != 0;
  const bool automated = state.range(2) != 0;
  const bool bad = state.range(3) != 0;  // NaN in every input sample
  Instance in(bassModule().Factory(), classID().data());
  if (!in.Ok()) {
    state.SkipWithError("no instance");
    return;
  }
  abi::IEditController* ec = in.controller;
  ec->lpVtbl->setParamNormalized(ec, 2, (order - 1) / 4.0);  // FilterType
  if (straight) {  // Algorithm Type changed once and back: the plain limiter
    ec->lpVtbl->setParamNormalized(ec, 4, 1);
    ec->lpVtbl->setParamNormalized(ec, 4, 0);
  }
  if (in.StartProcessing(rate, blockFrames) != abi::kResultOk) {
    state.SkipWithError("processing refused");
    return;
  }
  auto signal = bassdrune::testsignal::Generate(rate, 64 * blockFrames);
  if (bad) {
    std::fill(signal.left.begin(), signal.left.end(), std::nanf(""));
    std::fill(signal.right.begin(), signal.right.end(), std::nanf(""));
  }
  Block block({2}, {2}, blockFrames);
  ParamQueue* frequency = automated ? &block.changes.Add(1, {{blockFrames / 2, 0.5}}) : nullptr;
  int offset = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    std::copy_n(&signal.left[offset], blockFrames, block.In(0, 0));
    std::copy_n(&signal.right[offset], blockFrames, block.In(0, 1));
    if (frequency) frequency->points[0].second = 0.3 + 0.4 * offset / signal.left.size();
    in.processor->lpVtbl->process(in.processor, block.Data(blockFrames));
    benchmark::DoNotOptimize(block.Out(0, 0));
    offset = (offset + blockFrames) % (63 * blockFrames);
    frames += blockFrames;
  }
  in.StopProcessing();
  state.SetItemsProcessed(frames);
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime_48k"] = benchmark::Counter(static_cast<double>(frames) / rate, benchmark::Counter::kIsRate);
}

void configurations(benchmark::internal::Benchmark* b) {
  b->ArgNames({"order", "straight", "automated", "nan"});
  for (int automated : {0, 1}) {
    for (int straight : {0, 1}) {
      for (int order = 1; order <= 5; ++order) b->Args({order, straight, automated, 0});
    }
  }
  for (int straight : {0, 1}) {
    for (int order = 1; order <= 5; ++order) b->Args({order, straight, 0, 1});
  }
}

BENCHMARK(BM_Process)->Apply(configurations);

}  // namespace

BENCHMARK_MAIN();

// What the plug-in costs around its engine: the same 512-frame stereo blocks
// of the same signal at 48 kHz, once straight into the engine and once through
// the "Bass Drune" module's exports as a host calls it, for every crossover
// order with the soft knee. The engine is configured exactly as the module's
// processor configures its own, so the two differ only by what the bridge and
// the processor do per block.
//
// Counters: engine_per_frame_ns and plugin_per_frame_ns are the times of one
// stereo sample, plugin_vs_engine their ratio.
//
//   BASS_DRUNE_BUNDLE=<other build>/Bass\ Drune.vst3 bassdrune_overhead_bench
//                              measures another build's module
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/engine.h"
#include "plugins/bass/bass-drune/params.h"
#include "plugins/bass/bass-drune/plugin.h"
#include "plugins/bass/bass-drune/processor.h"
#include "plugins/bass/bass-drune/testsignal.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/host/host.h"

namespace {

namespace abi = tarvik::vst3::abi;
using namespace tarvik::testhost;

constexpr double rate = 48000;
constexpr int blockFrames = 512;
constexpr int signalBlocks = 64;

const bassdrune::testsignal::Stereo& signal() {
  static const auto s = bassdrune::testsignal::Generate(rate, signalBlocks * blockFrames);
  return s;
}

// The bundle built beside the benchmark, or the one BASS_DRUNE_BUNDLE names
// (to compare two builds).
Module& bassModule() {
  static Module m(std::getenv("BASS_DRUNE_BUNDLE") ? std::getenv("BASS_DRUNE_BUNDLE") : BASS_DRUNE_BUNDLE);
  return m;
}

std::array<uint8_t, 16> classID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

double filterType(int order) { return (order - 1) / 4.0; }

// The engine alone and the whole plug-in, block for block in one loop (their
// order swapped every block), so that whatever else the machine does weighs
// on both alike. The engine is set up as the processor sets up its own, and
// both get the same input in the same kind of host buffers.
void BM_Overhead(benchmark::State& state) {
  using clock = std::chrono::steady_clock;
  const int order = static_cast<int>(state.range(0));

  auto p = bassdrune::newProcessor();
  p->Controls()[bassdrune::filterTypeID]->SetNormalized(filterType(order));
  if (p->Initialize(rate, blockFrames)) {
    state.SkipWithError("processor refused the rate");
    return;
  }
  bassdrune::engine e = bassdrune::newEngine(rate);
  e.configure(p->snapshot());
  e.resume();
  std::vector<float> inL(blockFrames), inR(blockFrames), l(blockFrames), r(blockFrames);

  Instance in(bassModule().Factory(), classID().data());
  if (!in.Ok()) {
    state.SkipWithError("no instance");
    return;
  }
  in.controller->lpVtbl->setParamNormalized(in.controller, bassdrune::filterTypeID, filterType(order));
  if (in.StartProcessing(rate, blockFrames) != abi::kResultOk) {
    state.SkipWithError("processing refused");
    return;
  }
  Block block({2}, {2}, blockFrames);

  const auto& sig = signal();
  auto runEngine = [&] { e.processStereo(inL.data(), inR.data(), l.data(), r.data(), blockFrames); };
  auto runPlugin = [&] { in.processor->lpVtbl->process(in.processor, block.Data(blockFrames)); };
  clock::duration engineTime{}, pluginTime{};
  size_t offset = 0;
  int64_t frames = 0;
  bool pluginFirst = false;
  for (auto _ : state) {
    std::copy_n(&sig.left[offset], blockFrames, inL.data());
    std::copy_n(&sig.right[offset], blockFrames, inR.data());
    std::copy_n(&sig.left[offset], blockFrames, block.In(0, 0));
    std::copy_n(&sig.right[offset], blockFrames, block.In(0, 1));
    const auto t0 = clock::now();
    pluginFirst ? runPlugin() : runEngine();
    const auto t1 = clock::now();
    pluginFirst ? runEngine() : runPlugin();
    const auto t2 = clock::now();
    (pluginFirst ? pluginTime : engineTime) += t1 - t0;
    (pluginFirst ? engineTime : pluginTime) += t2 - t1;
    pluginFirst = !pluginFirst;
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(block.Out(0, 0));
    offset = (offset + blockFrames) % ((signalBlocks - 1) * blockFrames);
    frames += blockFrames;
  }
  in.StopProcessing();
  // Both ran the same blocks from the same state: the last block is the same
  // to the bit, or the comparison means nothing.
  if (!std::equal(l.begin(), l.end(), block.Out(0, 0)) || !std::equal(r.begin(), r.end(), block.Out(0, 1))) {
    state.SkipWithError("the plug-in's output differs from the engine's");
    return;
  }
  const double n = static_cast<double>(std::max<int64_t>(frames, 1));
  const double engineNs = std::chrono::duration<double, std::nano>(engineTime).count() / n;
  const double pluginNs = std::chrono::duration<double, std::nano>(pluginTime).count() / n;
  state.SetItemsProcessed(frames);
  state.counters["engine_per_frame_ns"] = engineNs;
  state.counters["plugin_per_frame_ns"] = pluginNs;
  state.counters["plugin_vs_engine"] = engineNs > 0 ? pluginNs / engineNs : 0;
}

BENCHMARK(BM_Overhead)->ArgNames({"order"})->DenseRange(1, 5);

}  // namespace

BENCHMARK_MAIN();

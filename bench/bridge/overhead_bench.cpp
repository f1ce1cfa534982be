// What the plug-in costs around its engine: the same 512-frame stereo blocks
// of the same signal at 48 kHz, once straight into the engine and once through
// the "Bass Drune" module's exports as a host calls it, for every crossover
// order with the soft knee. The engine is configured exactly as the module's
// processor configures its own, so the two rows of an order differ only by
// what the bridge and the processor do per block.
//
// Counters: per_frame is the time of one stereo sample.
#include <benchmark/benchmark.h>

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

Module& bassModule() {
  static Module m(BASS_DRUNE_BUNDLE);
  return m;
}

std::array<uint8_t, 16> classID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

double filterType(int order) { return (order - 1) / 4.0; }

void counters(benchmark::State& state, int64_t frames) {
  state.SetItemsProcessed(frames);
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine alone, set up as the processor sets up its own.
void BM_EngineBlock(benchmark::State& state) {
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
  const auto& sig = signal();
  // The host's buffers, filled as the plug-in row fills them.
  std::vector<float> inL(blockFrames), inR(blockFrames), l(blockFrames), r(blockFrames);
  size_t offset = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    std::copy_n(&sig.left[offset], blockFrames, inL.data());
    std::copy_n(&sig.right[offset], blockFrames, inR.data());
    e.processStereo(inL.data(), inR.data(), l.data(), r.data(), blockFrames);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
    offset = (offset + blockFrames) % ((signalBlocks - 1) * blockFrames);
    frames += blockFrames;
  }
  counters(state, frames);
}

// The whole plug-in: the host's process call with the same blocks.
void BM_PluginBlock(benchmark::State& state) {
  const int order = static_cast<int>(state.range(0));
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
  const auto& sig = signal();
  Block block({2}, {2}, blockFrames);
  size_t offset = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    std::copy_n(&sig.left[offset], blockFrames, block.In(0, 0));
    std::copy_n(&sig.right[offset], blockFrames, block.In(0, 1));
    in.processor->lpVtbl->process(in.processor, block.Data(blockFrames));
    benchmark::DoNotOptimize(block.Out(0, 0));
    offset = (offset + blockFrames) % ((signalBlocks - 1) * blockFrames);
    frames += blockFrames;
  }
  in.StopProcessing();
  counters(state, frames);
}

// The two rows of one order run one right after the other.
const bool registered = [] {
  for (int order = 1; order <= 5; ++order) {
    benchmark::RegisterBenchmark("BM_EngineBlock", BM_EngineBlock)->ArgNames({"order"})->Arg(order);
    benchmark::RegisterBenchmark("BM_PluginBlock", BM_PluginBlock)->ArgNames({"order"})->Arg(order);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();

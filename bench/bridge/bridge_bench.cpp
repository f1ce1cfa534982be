// Cost of one host block through the real exports: the bridge's process path
// around a processor that only scales its input, with and without automation.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>

#include "tests/host/host.h"

namespace {

using namespace tarvik::testhost;

// The "Tarvik Plain" class of the test bundle.
const char* plainClassID(abi::IPluginFactory* f) {
  // Static because the returned pointer refers into it; the next call overwrites the contents.
  static abi::PClassInfo info{};
  for (int32_t i = 0; i < f->lpVtbl->countClasses(f); ++i) {
    f->lpVtbl->getClassInfo(f, i, &info);
    if (FromChar8(info.name, 64) == "Tarvik Plain") return info.cid;
  }
  return nullptr;
}

Module& module() {
  // Never deleted, so the bundle is not unloaded by a static destructor at exit.
  static Module* m = new Module(TARVIK_TEST_BUNDLE);
  return *m;
}

void BM_ProcessBlock(benchmark::State& state) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const auto pointsPerBlock = static_cast<int>(state.range(1));
  abi::IPluginFactory* f = module().Factory();
  if (f == nullptr) {
    state.SkipWithError("test bundle not loadable");
    return;
  }
  Instance in(f, plainClassID(f));
  if (!in.Ok() || in.StartProcessing(48000, samples) != abi::kResultOk) {
    state.SkipWithError("instance not ready");
    return;
  }
  Block block({2}, {2}, samples);
  if (pointsPerBlock > 0) {
    std::vector<std::pair<int32_t, double>> points;
    // Spreads the points evenly in rising offset order: 4 points in 64 samples fall at 0, 16, 32
    // and 48, with values 0, 0.1, 0.2 and 0.3. Values start over after ten points.
    for (int i = 0; i < pointsPerBlock; ++i) points.emplace_back(i * samples / pointsPerBlock, (i % 10) / 10.0);
    block.changes.Add(0, points);
  }
  // Prepared once outside the timed loop, so every iteration processes the same input and the same
  // automation points.
  abi::ProcessData* data = block.Data(samples);
  for (auto _ : state) {
    benchmark::DoNotOptimize(in.processor->lpVtbl->process(in.processor, data));
    benchmark::ClobberMemory();
  }
  // Counts samples per channel, which makes rates comparable between block sizes.
  state.SetItemsProcessed(state.iterations() * samples);
}

// The automated runs all carry one point per 16 samples, so their density stays equal as the block
// grows.
BENCHMARK(BM_ProcessBlock)
    ->ArgNames({"samples", "automation"})
    ->Args({64, 0})
    ->Args({256, 0})
    ->Args({1024, 0})
    ->Args({64, 4})
    ->Args({256, 16})
    ->Args({1024, 64});

}  // namespace

BENCHMARK_MAIN();

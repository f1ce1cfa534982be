// The samples tarvik-host moves per block between the interleaved frames of
// an audio file and the planar channels of the plug-in, both ways, for the
// block sizes a render uses and for mono and stereo files.
//
// Counter: per_sample is the time of one sample of one channel.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tools/host/media/channels.h"

namespace tools::host {
namespace {

void counters(benchmark::State& state, int64_t samples) {
  state.SetItemsProcessed(samples);
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A block of a stereo bus from a file with the given channels; the last block
// of a file is short (got < block).
void BM_Deinterleave(benchmark::State& state) {
  const int fileChannels = static_cast<int>(state.range(0));
  const int64_t block = state.range(1);
  const int64_t got = state.range(2) ? block : block * 3 / 4;
  std::vector<float> file(static_cast<size_t>(block * fileChannels));
  for (size_t i = 0; i < file.size(); ++i) file[i] = std::sin(0.001f * static_cast<float>(i));
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  float* planar[] = {left.data(), right.data()};
  for (auto _ : state) {
    Deinterleave(file.data(), fileChannels, got, planar, block);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
    benchmark::ClobberMemory();
  }
  counters(state, state.iterations() * block * 2);
}
BENCHMARK(BM_Deinterleave)
    ->ArgNames({"file_channels", "block", "full"})
    ->Args({2, 512, 1})
    ->Args({1, 512, 1})
    ->Args({2, 64, 1})
    ->Args({2, 4096, 1})
    ->Args({2, 512, 0});

void BM_Interleave(benchmark::State& state) {
  const int64_t block = state.range(0);
  std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
  for (int64_t i = 0; i < block; ++i) left[i] = right[i] = std::sin(0.001f * static_cast<float>(i));
  const float* planar[] = {left.data(), right.data()};
  std::vector<float> file(static_cast<size_t>(block * 2));
  for (auto _ : state) {
    Interleave(planar, 0, block, file.data());
    benchmark::DoNotOptimize(file.data());
    benchmark::ClobberMemory();
  }
  counters(state, state.iterations() * block * 2);
}
BENCHMARK(BM_Interleave)->ArgNames({"block"})->Arg(64)->Arg(512)->Arg(4096);

}  // namespace
}  // namespace tools::host

BENCHMARK_MAIN();

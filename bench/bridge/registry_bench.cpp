// What the instance registry costs as a host sees it, through the real
// exports of the "Bass Drune" bundle:
//
//   BM_CallOwnInstance       one cheap bridge call (getLatencySamples) per
//                            iteration, each thread on its own instance;
//                            ns_per_call is the wall time of one call as one
//                            thread sees it (averaged over the threads), so
//                            equal figures for 1 and 16 threads mean the
//                            lookup scales.
//   BM_ProcessOwnInstance    the same with a 32-frame stereo process block.
//   BM_CreateRelease         one createInstance and final release after
//                            `ever` instances have been created and released
//                            before (the cost must not grow with it).
//   BM_ReleaseBesideBusy     10,000 create/release cycles on one thread while 8
//                            threads process their own instances without a
//                            pause (an offline bounce beside a plug-in scan);
//                            rss_growth_MB is the resident set afterwards
//                            minus before.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/bass/bass-drune/plugin.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/host/host.h"

namespace {

namespace abi = tarvik::vst3::abi;
using namespace tarvik::testhost;

Module& bassModule() {
  static Module* m = new Module(BASS_DRUNE_BUNDLE);
  return *m;
}

const std::array<uint8_t, 16>& classID() {
  static const std::array<uint8_t, 16> cid = [] {
    tarvik::plugin::Info info;
    info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
    return tarvik::plugin::UID(info);
  }();
  return cid;
}

// Runs `call` once per iteration and reports the wall time per call of this
// thread, averaged over the benchmark's threads.
template <class F>
void timePerCall(benchmark::State& state, F&& call) {
  int64_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    call();
    ++calls;
  }
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - start;
  const double perCall = calls > 0 ? spent.count() / static_cast<double>(calls) : 0;
  state.counters["ns_per_call"] = benchmark::Counter(perCall, benchmark::Counter::kAvgThreads);
  // The summary of scripts/bench shows the label: one thread's figure.
  if (state.thread_index() == 0) state.SetLabel(std::to_string(static_cast<int64_t>(perCall + 0.5)) + " ns per call");
}

std::string formatMB(double mb) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f MB", mb);
  return text;
}

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_CallOwnInstance(benchmark::State& state) {
  abi::IPluginFactory* f = bassModule().Factory();
  if (f == nullptr) {
    state.SkipWithError("bundle not loadable");
    return;
  }
  Instance in(f, classID().data());
  if (!in.Ok()) {
    state.SkipWithError("no instance");
    return;
  }
  abi::IAudioProcessor* p = in.processor;
  timePerCall(state, [p] { benchmark::DoNotOptimize(p->lpVtbl->getLatencySamples(p)); });
}
BENCHMARK(BM_CallOwnInstance)->ThreadRange(1, 16);

void BM_ProcessOwnInstance(benchmark::State& state) {
  constexpr int32_t frames = 32;
  abi::IPluginFactory* f = bassModule().Factory();
  if (f == nullptr) {
    state.SkipWithError("bundle not loadable");
    return;
  }
  Instance in(f, classID().data());
  if (!in.Ok() || in.StartProcessing(48000, frames) != abi::kResultOk) {
    state.SkipWithError("instance not ready");
    return;
  }
  Block block({2}, {2}, frames);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i) block.In(0, c)[i] = 0.25f * static_cast<float>((i % 8) - 4) / 4.0f;
  abi::ProcessData* data = block.Data(frames);
  timePerCall(state, [&] {
    benchmark::DoNotOptimize(in.processor->lpVtbl->process(in.processor, data));
    benchmark::ClobberMemory();
  });
  in.StopProcessing();
}
BENCHMARK(BM_ProcessOwnInstance)->ThreadRange(1, 16);

void BM_CreateRelease(benchmark::State& state) {
  abi::IPluginFactory* f = bassModule().Factory();
  if (f == nullptr) {
    state.SkipWithError("bundle not loadable");
    return;
  }
  // Instances created so far in this process, across the benchmark's runs.
  static int64_t created = 0;
  const int64_t ever = state.range(0);
  for (; created < ever; ++created) Instance warm(f, classID().data());
  for (auto _ : state) {
    Instance in(f, classID().data());
    benchmark::DoNotOptimize(in.component);
    ++created;
  }
}
BENCHMARK(BM_CreateRelease)->ArgName("ever")->Arg(0)->Arg(10000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_ReleaseBesideBusy(benchmark::State& state) {
  constexpr int busyThreads = 8;
  constexpr int cycles = 10000;
  constexpr int32_t frames = 32;
  abi::IPluginFactory* f = bassModule().Factory();
  if (f == nullptr) {
    state.SkipWithError("bundle not loadable");
    return;
  }
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<int64_t> blocks{0};
    std::vector<std::thread> busy;
    for (int t = 0; t < busyThreads; ++t) {
      busy.emplace_back([&] {
        Instance in(f, classID().data());
        in.StartProcessing(48000, frames);
        Block block({2}, {2}, frames);
        abi::ProcessData* data = block.Data(frames);
        ready.fetch_add(1);
        int64_t n = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          in.processor->lpVtbl->process(in.processor, data);
          ++n;
        }
        blocks.fetch_add(n);
        in.StopProcessing();
      });
    }
    while (ready.load() < busyThreads) std::this_thread::yield();
    // One instance created and released first, so that one-time growth of the
    // module's own tables does not count as growth per cycle.
    { Instance first(f, classID().data()); }
    const double before = residentMB();
    for (int i = 0; i < cycles; ++i) {
      Instance in(f, classID().data());
      benchmark::DoNotOptimize(in.component);
    }
    const double after = residentMB();
    stop.store(true);
    for (std::thread& t : busy) t.join();
    state.counters["rss_growth_MB"] = after - before;
    state.counters["busy_blocks"] = static_cast<double>(blocks.load());
    state.SetLabel(formatMB(after - before) + " resident after 10000 cycles");
  }
}
BENCHMARK(BM_ReleaseBesideBusy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

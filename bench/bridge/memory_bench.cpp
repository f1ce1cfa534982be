// Memory the module holds on to, through the "Bass Drune" bundle's exports:
//
//   BM_SetupResident     resident memory one instance gains from
//                        setupProcessing with a host's announced maximum
//                        block size (rss_growth_MB), before any audio runs.
//   BM_LoadUnload        heap left behind per scanner-style cycle of dlopen,
//                        ModuleEntry, GetPluginFactory, one instance, release,
//                        ModuleExit and dlclose (heap_bytes_per_cycle).
//
// Each benchmark loads and unloads the bundle itself, so nothing else in this
// program may keep it loaded.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "plugins/bass/bass-drune/plugin.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/host/host.h"

namespace {

namespace abi = tarvik::vst3::abi;
using namespace tarvik::testhost;

std::array<uint8_t, 16> classID() {
  tarvik::plugin::Info info;
  info.ID = std::string(bassdrune::vendorPrefix) + ".bass-drune";
  return tarvik::plugin::UID(info);
}

double residentMB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Heap bytes in use, including blocks the allocator mapped on their own.
double heapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

void BM_SetupResident(benchmark::State& state) {
  const auto maxBlock = static_cast<int32_t>(state.range(0));
  Module module(BASS_DRUNE_BUNDLE);
  for (auto _ : state) {
    Instance in(module.Factory(), classID().data());
    if (!in.Ok()) {
      state.SkipWithError("no instance");
      return;
    }
    const double before = residentMB();
    const abi::tresult r = in.StartProcessing(48000, maxBlock);
    const double growth = residentMB() - before;
    state.counters["rss_growth_MB"] = growth;
    state.counters["accepted"] = r == abi::kResultOk ? 1 : 0;
    char label[64];
    std::snprintf(label, sizeof label, "%+.2f MB resident%s", growth, r == abi::kResultOk ? "" : ", refused");
    state.SetLabel(label);
    in.StopProcessing();
  }
}
BENCHMARK(BM_SetupResident)->ArgName("max_block")->Arg(8192)->Arg(1 << 20)->Arg(100000000)->Iterations(1);

void BM_LoadUnload(benchmark::State& state) {
  constexpr int cycles = 50;
  auto cycle = [] {
    Module module(BASS_DRUNE_BUNDLE);
    Instance in(module.Factory(), classID().data());
    benchmark::DoNotOptimize(in.component);
  };
  for (auto _ : state) {
    cycle();  // what the first load leaves for good (the loader's own records)
    const double before = heapBytes();
    for (int i = 0; i < cycles; ++i) cycle();
    const double perCycle = (heapBytes() - before) / cycles;
    state.counters["heap_bytes_per_cycle"] = perCycle;
    state.SetLabel(std::to_string(static_cast<int64_t>(perCycle)) + " heap bytes left per cycle");
  }
}
BENCHMARK(BM_LoadUnload)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// What one stereo sample costs through the LV2 plug-in, in the same LV2 host
// (lilv) as the peer Calf Bass Enhancer, beside the VST 3 module through the
// test host; the same generated input at 48 kHz in 512-frame blocks, every
// parameter at its default. Benchmarks only measure.
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "plugins/bass/bass-drune/testsignal.h"
#include "tests/host/host.h"

namespace {

// Replays one generated stereo signal, block by block, through a plug-in and reports the wall time
// per stereo sample. Two benchmarks share throughLilv, which finds a plug-in by URI, connects its
// ports to local buffers and runs it; the third drives a VST 3 module with the same loop and the
// same report. Each plug-in is set up once before its timed loop, so its internal state carries
// over from one iteration to the next. The signal and the lilv world are function statics, built
// on first use and shared by later benchmarks.
constexpr double kRate = 48000;
constexpr int kBlock = 512;
// Two seconds at kRate. 96000 / 512 is 187.5, so the block loops run 187 whole blocks (95744
// frames) and leave out the last 256.
constexpr int kFrames = 48000 * 2;

const bassdrune::testsignal::Stereo& input() {
  static const auto s = bassdrune::testsignal::Generate(kRate, kFrames);
  return s;
}

class urids {
 public:
  // The first URI gets 1, the next new one 2, and so on; 0 stays unused because LV2 reserves it
  // for "no URID". emplace leaves an existing entry alone, so a URI mapped again keeps its number.
  LV2_URID map(const char* uri) { return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second; }
  // The handle is this object's own address, so an instance must stay where it was built: a copy's
  // feature would still map into the original.
  LV2_URID_Map feature{this, [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<urids*>(h)->map(uri); }};

 private:
  std::map<std::string, LV2_URID> ids;
};

LilvWorld* world() {
  static LilvWorld* w = [] {
    // The system's plug-ins and this build's bundle, nothing of the user's.
    setenv("LV2_PATH", "/usr/lib/lv2:/usr/local/lib/lv2", 1);
    LilvWorld* lw = lilv_world_new();
    // Discovery reads LV2_PATH, so the variable has to be set before this call.
    lilv_world_load_all(lw);
    // A bundle URI names a directory and needs the trailing slash for relative paths inside the
    // bundle to resolve.
    LilvNode* bundle = lilv_new_file_uri(lw, nullptr, BASS_DRUNE_LV2_BUNDLE "/");
    lilv_world_load_bundle(lw, bundle);
    lilv_node_free(bundle);
    return lw;
  }();
  return w;
}

// One plug-in run through lilv with every control at its default.
void throughLilv(benchmark::State& state, const char* uri) {
  LilvWorld* w = world();
  LilvNode* u = lilv_new_uri(w, uri);
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), u);
  lilv_node_free(u);
  if (plugin == nullptr) {
    state.SkipWithError((std::string(uri) + " is not installed").c_str());
    return;
  }
  // The instance is handed pointers to this map, to block and to the feature structs, so they are
  // locals that last until after lilv_instance_free.
  urids ids;
  int32_t block = kBlock;
  LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, ids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), ids.map(LV2_ATOM__Int), &block},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  LV2_Feature mapF{LV2_URID__map, &ids.feature}, optF{LV2_OPTIONS__options, options},
      bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  const LV2_Feature* features[] = {&mapF, &optF, &bounded, nullptr};
  LilvInstance* inst = lilv_plugin_instantiate(plugin, kRate, features);
  if (inst == nullptr) {
    state.SkipWithError("cannot instantiate");
    return;
  }
  LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
  LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
  LilvNode* inputPort = lilv_new_uri(w, LV2_CORE__InputPort);
  LilvNode* atomPort = lilv_new_uri(w, LV2_ATOM__AtomPort);
  const uint32_t n = lilv_plugin_get_num_ports(plugin);
  std::vector<float> mins(n), maxs(n), defs(n);
  lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
  // Ports hold raw pointers into these vectors and into atoms, so none may be resized once
  // connecting starts.
  std::vector<float> controls(n, 0), in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)},
                                      out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  // A sequence header followed directly by space for its events.
  struct atomBuffer {
    LV2_Atom_Sequence seq;
    uint8_t room[4096];
  };
  std::vector<atomBuffer> atoms(n);
  std::vector<std::pair<uint32_t, bool>> atomPorts;
  int ins = 0, outs = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
    const bool isInput = lilv_port_is_a(plugin, port, inputPort);
    if (lilv_port_is_a(plugin, port, audio)) {
      // Channels alternate left, right; a third or fourth port of the same direction wraps round
      // and shares the first two buffers.
      lilv_instance_connect_port(inst, i, isInput ? in[ins++ % 2].data() : out[outs++ % 2].data());
    } else if (lilv_port_is_a(plugin, port, control)) {
      // lilv reports NaN for a port that declares no default.
      controls[i] = std::isnan(defs[i]) ? 0 : defs[i];
      lilv_instance_connect_port(inst, i, &controls[i]);
    } else if (lilv_port_is_a(plugin, port, atomPort)) {
      atomPorts.push_back({i, isInput});
      lilv_instance_connect_port(inst, i, &atoms[i]);
    } else {
      lilv_instance_connect_port(inst, i, nullptr);
    }
  }
  lilv_node_free(audio);
  lilv_node_free(control);
  lilv_node_free(inputPort);
  lilv_node_free(atomPort);
  // Mapped ahead of the loop to keep string lookups out of the timed part.
  const LV2_URID sequence = ids.map(LV2_ATOM__Sequence), chunk = ids.map(LV2_ATOM__Chunk);
  lilv_instance_activate(inst);

  const auto& s = input();
  int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos + kBlock <= kFrames; pos += kBlock) {
      std::copy_n(&s.left[pos], kBlock, in[0].data());
      std::copy_n(&s.right[pos], kBlock, in[1].data());
      // Atom headers are rewritten before every run because the plug-in overwrites its outputs. An
      // input is an empty sequence, whose size counts the body alone; an output is a chunk whose
      // size tells the plug-in how many bytes it may write.
      for (auto [i, isInput] : atomPorts) {
        atoms[i].seq.atom.type = isInput ? sequence : chunk;
        atoms[i].seq.atom.size = isInput ? sizeof(LV2_Atom_Sequence_Body) : sizeof(atoms[i].room);
        atoms[i].seq.body = {0, 0};
      }
      lilv_instance_run(inst, kBlock);
      benchmark::DoNotOptimize(out[0].data());
      frames += kBlock;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  lilv_instance_deactivate(inst);
  lilv_instance_free(inst);
  char label[64];
  // For example, 95744 frames in 1 ms give 10.4 ns. The time includes copying the input and
  // resetting the atom headers.
  std::snprintf(label, sizeof label, "%.1f ns per stereo sample", seconds / static_cast<double>(frames) * 1e9);
  state.SetLabel(label);
  // Seconds of audio processed per second of the library's own measured time: an iteration holds
  // about 1.99 s of audio, so one taking 1 ms gives about 1995.
  state.counters["realtime_48k"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void LV2BassDrune(benchmark::State& state) { throughLilv(state, "urn:example.orvane-audio:bass-drune"); }
void LV2CalfBassEnhancer(benchmark::State& state) { throughLilv(state, "http://calf.sourceforge.net/plugins/BassEnhancer"); }

// The VST 3 module through the test host, as a VST 3 host drives it.
void VST3BassDrune(benchmark::State& state) {
  namespace th = tarvik::testhost;
  // Declared before inst so that it is destroyed after it; the instance runs code from this
  // module.
  th::Module module(BASS_DRUNE_BUNDLE);
  if (!module.Ok()) {
    state.SkipWithError(module.Error().c_str());
    return;
  }
  tarvik::vst3::abi::PClassInfo info{};
  auto* f = module.Factory();
  f->lpVtbl->getClassInfo(f, 0, &info);
  th::Instance inst(f, info.cid);
  inst.StartProcessing(kRate, kBlock);
  th::Block block({2}, {2}, kBlock);
  const auto& s = input();
  int64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int pos = 0; pos + kBlock <= kFrames; pos += kBlock) {
      std::copy_n(&s.left[pos], kBlock, block.In(0, 0));
      std::copy_n(&s.right[pos], kBlock, block.In(0, 1));
      // The interface is a C-style table of functions, so the object is passed explicitly as the
      // first argument.
      inst.processor->lpVtbl->process(inst.processor, block.Data(kBlock));
      benchmark::DoNotOptimize(block.Out(0, 0));
      frames += kBlock;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  inst.StopProcessing();
  char label[64];
  std::snprintf(label, sizeof label, "%.1f ns per stereo sample", seconds / static_cast<double>(frames) * 1e9);
  state.SetLabel(label);
  state.counters["realtime_48k"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

// The time column covers a whole iteration of 187 blocks, hence milliseconds; the cost per sample
// is in the label.
BENCHMARK(LV2BassDrune)->Unit(benchmark::kMillisecond);
BENCHMARK(VST3BassDrune)->Unit(benchmark::kMillisecond);
BENCHMARK(LV2CalfBassEnhancer)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

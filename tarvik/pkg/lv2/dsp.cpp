// The plug-in side: instances, the audio run and the state interface.
//
// A run applies the control ports whose values changed since the last run,
// in one group at the start of the run, as the VST 3 bridge applies a group
// of changes at one sample offset: a program change first, then every other
// value, each told to the processor as automation. Hosts split their blocks
// where they move a control, so this is sample-accurate. The run allocates
// nothing, takes no lock and makes no system call: everything it touches is
// sized when the instance is made.
//
// After a state restore a host writes the control values it saved with the
// state back into the ports. Those come from the host's own copies, which
// keep what the host last set: a program chosen through its port changes the
// other parameters without the host's copies following (a plug-in cannot
// write its input ports). The restored state is what the plug-in had, so the
// first run after a restore takes the ports' values as seen without applying
// them; from then on every change applies as usual.

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

#include "base/fault.h"
#include "base/log.h"
#include "tarvik/pkg/framework/process/process.h"
#include "tarvik/pkg/lv2/bridge.h"
#include "tarvik/pkg/plugin/component.h"

namespace tarvik::lv2 {

namespace {

constexpr int32_t defaultMaxBlock = 8192;

template <class R, class F>
R guarded(const char* entry, R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    base::LogPanic(entry);
    return failure;
  }
}

template <class F>
void guardedVoid(const char* entry, F&& body) noexcept {
  try {
    body();
  } catch (...) {
    base::LogPanic(entry);
  }
}

class dspInstance {
 public:
  std::shared_ptr<plugin::componentWrapper> wrapper;
  plugin::componentImpl* component = nullptr;
  plugin::Processor* processor = nullptr;
  plugin::AutomationParameterProcessor* automation = nullptr;
  Layout layout;
  std::unique_ptr<process::Context> ctx;
  int32_t maxBlock = defaultMaxBlock;
  LV2_URID stateKey = 0;
  LV2_URID chunkType = 0;

  // Per audio port (inputs, then outputs) the host's buffer.
  std::vector<float*> audio;
  // Per control port: the host's value, the value seen in the last run and
  // the parameter.
  std::vector<const float*> controls;
  std::vector<float> seen;
  std::vector<param::Parameter*> params;
  int32_t programControl = -1;  // the control port of the program parameter
  // Set by a state restore: the next run takes the ports as seen.
  std::atomic<bool> adopt{false};

  void run(uint32_t frames);

 private:
  void applyControls();
  void processChunk(uint32_t start, uint32_t frames);
};

// The values of one control port that count as a change: any other finite
// value than the one seen (a host may leave a port at NaN; it changes
// nothing).
bool changed(float now, float seen) { return std::isfinite(now) && std::bit_cast<uint32_t>(now) != std::bit_cast<uint32_t>(seen); }

void dspInstance::applyControls() {
  const bool adopting = adopt.exchange(false, std::memory_order_acq_rel);
  ctx->ResetParameterChanges();
  const size_t n = controls.size();
  // The program first, so that the values the host sets with it land on
  // the program it chose.
  if (programControl >= 0) {
    const auto k = static_cast<size_t>(programControl);
    if (controls[k] != nullptr) {
      const float v = *controls[k];
      if (changed(v, seen[k])) {
        seen[k] = v;
        if (!adopting) {
          const double normalized = params[k]->Normalize(v);
          ctx->AddParameterChange(params[k]->ID, normalized, 0);
          if (auto index = component->programs->index(normalized)) component->programs->applyIndex(*index);
        }
      }
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (static_cast<int32_t>(k) == programControl || controls[k] == nullptr) continue;
    const float v = *controls[k];
    if (!changed(v, seen[k])) continue;
    seen[k] = v;
    if (adopting) continue;
    param::Parameter& p = *params[k];
    const double normalized = p.Normalize(v);
    ctx->AddParameterChange(p.ID, normalized, 0);
    p.SetNormalized(normalized);
    if (automation != nullptr) automation->AutomationParameterChanged(p.ID, std::clamp(normalized, 0.0, 1.0));
  }
}

void dspInstance::processChunk(uint32_t start, uint32_t frames) {
  process::Context& c = *ctx;
  c.Input.clear();
  c.Output.clear();
  for (uint32_t i = 0; i < layout.audioInputs; ++i) c.Input.push_back(process::Channel(audio[i] + start, frames));
  for (uint32_t i = 0; i < layout.audioOutputs; ++i)
    c.Output.push_back(process::Channel(audio[layout.audioInputs + i] + start, frames));
  if (c.Buses) {
    size_t in = 0, out = 0;
    for (process::BusBuffers& b : c.Buses->InputBuses) {
      const auto count = static_cast<size_t>(std::max(b.BusInfo.ChannelCount, 0));
      b.Channels = std::span<const process::Channel>(c.Input.data() + in, count);
      in += count;
    }
    for (process::BusBuffers& b : c.Buses->OutputBuses) {
      const auto count = static_cast<size_t>(std::max(b.BusInfo.ChannelCount, 0));
      b.Channels = std::span<const process::Channel>(c.Output.data() + out, count);
      out += count;
    }
  }
  c.SetNumSamples(frames);
  processor->ProcessAudio(c);
}

void dspInstance::run(uint32_t frames) {
  applyControls();
  for (float* buffer : audio) {
    if (buffer == nullptr) return;  // every audio port must be connected
  }
  // Hosts may run more frames than they announced; the processor never
  // sees more than the context was made for.
  const auto most = static_cast<uint32_t>(std::max(maxBlock, 1));
  for (uint32_t start = 0; start < frames; start += std::min(most, frames - start))
    processChunk(start, std::min(most, frames - start));
}

const lv2Class* classOf(const LV2_Descriptor* d) {
  for (const auto& c : classTable()) {
    if (&c->descriptor == d) return c.get();
  }
  return nullptr;
}

// The host's maximum block length, when its options tell one.
int32_t maxBlockOption(const LV2_Feature* const* features, LV2_URID_Map* map) {
  const auto* options = static_cast<const LV2_Options_Option*>(feature(features, LV2_OPTIONS__options));
  if (options == nullptr) return defaultMaxBlock;
  const LV2_URID maxLength = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID intType = map->map(map->handle, LV2_ATOM__Int);
  for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
    if (o->key == maxLength && o->type == intType && o->size == sizeof(int32_t) && o->value != nullptr) {
      const int32_t v = *static_cast<const int32_t*>(o->value);
      if (v > 0) return v;
    }
  }
  return defaultMaxBlock;
}

LV2_Handle instantiate(const LV2_Descriptor* d, double rate, const char*, const LV2_Feature* const* features) {
  return guarded("lv2.instantiate", LV2_Handle(nullptr), [&]() -> LV2_Handle {
    const lv2Class* cls = classOf(d);
    auto* map = static_cast<LV2_URID_Map*>(const_cast<void*>(feature(features, LV2_URID__map)));
    if (cls == nullptr) return nullptr;
    auto inst = std::make_unique<dspInstance>();
    inst->wrapper = plugin::newInstance(*cls->plugin);
    if (!inst->wrapper) return nullptr;
    inst->component = inst->wrapper->component.get();
    inst->processor = inst->component->processorPtr();
    inst->automation = inst->component->automation;
    // Without URIDs (hosts that keep no state offer none) there is no state.
    if (map != nullptr) {
      inst->maxBlock = maxBlockOption(features, map);
      inst->stateKey = map->map(map->handle, cls->names.StateKey.c_str());
      inst->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }

    // As a VST 3 host brings an instance up: initialize, the processing
    // setup at the host's rate, every bus active.
    if (base::Error err = inst->component->Initialize()) {
      base::Diagf("%s: %v", cls->info.Name, err);
      return nullptr;
    }
    if (base::Error err = inst->processor->Initialize(rate, inst->maxBlock)) {
      base::Diagf("%s: %v", cls->info.Name, err);
      return nullptr;
    }
    auto reg = inst->component->parameterRegistry();
    if (!reg) return nullptr;
    std::shared_ptr<const bus::Configuration> buses = inst->processor->GetBuses();
    inst->layout = NewLayout(buses.get(), **reg);
    inst->ctx = process::NewContext(inst->maxBlock, *reg);
    if (!inst->ctx) return nullptr;
    inst->ctx->SampleRate = rate;
    inst->ctx->Input.reserve(inst->layout.audioInputs);
    inst->ctx->Output.reserve(inst->layout.audioOutputs);
    if (buses) {
      process::MultiBusContext& multi = process::NewMultiBusContext(*inst->ctx, *buses);
      int32_t index[2] = {0, 0};
      for (const bus::Info& b : buses->AudioBuses()) {
        (b.Direction == bus::DirectionInput ? multi.InputBuses : multi.OutputBuses).push_back({{}, b});
        inst->component->ActivateBus(bus::MediaTypeAudio, b.Direction, index[b.Direction]++, true);
      }
    }
    inst->audio.assign(inst->layout.audioInputs + inst->layout.audioOutputs, nullptr);
    for (const Port& p : inst->layout.ports) {
      if (p.kind != Port::Control) continue;
      if (inst->component->programs && p.parameter == inst->component->programs->parameter)
        inst->programControl = static_cast<int32_t>(inst->params.size());
      inst->params.push_back(p.parameter.get());
      inst->controls.push_back(nullptr);
      // A host starts every port at its default, which is no change.
      inst->seen.push_back(static_cast<float>(p.parameter->GetPlain()));
    }
    return inst.release();
  });
}

void connectPort(LV2_Handle h, uint32_t port, void* data) {
  auto* inst = static_cast<dspInstance*>(h);
  if (port >= inst->layout.ports.size()) return;
  const Port& p = inst->layout.ports[port];
  if (p.kind == Port::Audio) {
    inst->audio[port] = static_cast<float*>(data);
  } else {
    inst->controls[port - inst->layout.firstControl()] = static_cast<const float*>(data);
  }
}

void activate(LV2_Handle h) {
  guardedVoid("lv2.activate", [&] {
    auto* inst = static_cast<dspInstance*>(h);
    if (base::Error err = inst->component->SetActive(true)) base::Diagf("activate: %v", err);
  });
}

void run(LV2_Handle h, uint32_t frames) {
  guardedVoid("lv2.run", [&] { static_cast<dspInstance*>(h)->run(frames); });
}

void deactivate(LV2_Handle h) {
  guardedVoid("lv2.deactivate", [&] { static_cast<dspInstance*>(h)->component->SetActive(false); });
}

void cleanup(LV2_Handle h) {
  guardedVoid("lv2.cleanup", [&] {
    std::unique_ptr<dspInstance> inst(static_cast<dspInstance*>(h));
    if (base::Error err = inst->component->terminateOnce()) base::Diagf("terminate on cleanup: %v", err);
  });
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
  return guarded("lv2.state.save", LV2_STATE_ERR_UNKNOWN, [&] {
    auto* inst = static_cast<dspInstance*>(h);
    if (inst->stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    auto bytes = inst->component->GetState();
    if (!bytes) {
      base::Diagf("%v", bytes.error());
      return LV2_STATE_ERR_UNKNOWN;
    }
    return store(handle, inst->stateKey, bytes->data(), bytes->size(), inst->chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  });
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
  return guarded("lv2.state.restore", LV2_STATE_ERR_UNKNOWN, [&] {
    auto* inst = static_cast<dspInstance*>(h);
    if (inst->stateKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* data = retrieve(handle, inst->stateKey, &size, &type, &flags);
    // A preset made of port values only carries no state of ours.
    if (data == nullptr) return LV2_STATE_SUCCESS;
    if (type != inst->chunkType) return LV2_STATE_ERR_BAD_TYPE;
    if (base::Error err = inst->component->SetState({static_cast<const uint8_t*>(data), size})) {
      base::Diagf("%v", err);
      return LV2_STATE_ERR_UNKNOWN;
    }
    inst->adopt.store(true, std::memory_order_release);
    return LV2_STATE_SUCCESS;
  });
}

const LV2_State_Interface stateInterface = {save, restore};

const void* extensionData(const char* uri) {
  if (uri != nullptr && std::strcmp(uri, LV2_STATE__interface) == 0) return &stateInterface;
  return nullptr;
}

}  // namespace

void fillDescriptor(lv2Class& cls) {
  cls.descriptor.URI = cls.names.Plugin.c_str();
  cls.descriptor.instantiate = instantiate;
  cls.descriptor.connect_port = connectPort;
  cls.descriptor.activate = activate;
  cls.descriptor.run = run;
  cls.descriptor.deactivate = deactivate;
  cls.descriptor.cleanup = cleanup;
  cls.descriptor.extension_data = extensionData;
}

}  // namespace tarvik::lv2

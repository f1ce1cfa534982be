// Shared set-up of the fuzz targets that drive the built "Bass Drune" bundle:
// the module loaded through its exports (dlopen, ModuleEntry,
// GetPluginFactory) exactly as a host loads it, one instance of its class, and
// what a host learns about its parameters. An oracle that does not hold stops
// the run with a message, so libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/host/host.h"

namespace bundlefuzz {

namespace abi = tarvik::vst3::abi;
using tarvik::testhost::HostStream;
using tarvik::testhost::Instance;
using tarvik::testhost::Module;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "bundle fuzz: %s\n", what);
  std::abort();
}

inline Module& module() {
  static Module* m = [] {
    auto* loaded = new Module(BASS_DRUNE_BUNDLE);
    if (loaded->Factory() == nullptr) fail("the bundle gives no factory");
    return loaded;
  }();
  return *m;
}

// A new instance of the bundle's one class, initialised as a host does.
inline Instance* newInstance() {
  abi::IPluginFactory* f = module().Factory();
  abi::PClassInfo info{};
  if (f->lpVtbl->getClassInfo(f, 0, &info) != abi::kResultOk) fail("no class");
  auto* in = new Instance(f, info.cid);
  if (!in->Ok()) fail("no instance");
  if (in->component->lpVtbl->initialize(in->component, nullptr) != abi::kResultOk) fail("initialize refused");
  return in;
}

// The parameters the controller lists, in its order.
inline std::vector<abi::ParameterInfo> parameters(Instance& in) {
  std::vector<abi::ParameterInfo> out;
  const int32_t n = in.controller->lpVtbl->getParameterCount(in.controller);
  for (int32_t i = 0; i < n; ++i) {
    abi::ParameterInfo p{};
    if (in.controller->lpVtbl->getParameterInfo(in.controller, i, &p) == abi::kResultOk) out.push_back(p);
  }
  return out;
}

// The component (or controller) state, as a host saves it.
inline std::vector<uint8_t> componentState(Instance& in) {
  HostStream s;
  if (in.component->lpVtbl->getState(in.component, s.get()) != abi::kResultOk) fail("getState refused");
  return s.data;
}
inline std::vector<uint8_t> controllerState(Instance& in) {
  HostStream s;
  if (in.controller->lpVtbl->getState(in.controller, s.get()) != abi::kResultOk) fail("controller getState refused");
  return s.data;
}
inline abi::tresult loadComponentState(Instance& in, const std::vector<uint8_t>& bytes) {
  HostStream s(bytes);
  return in.component->lpVtbl->setState(in.component, s.get());
}

}  // namespace bundlefuzz

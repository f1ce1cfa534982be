// State loads into the built "Bass Drune" bundle through its exports: the
// component's setState, the controller's setState and setComponentState, with
// host streams of every kind. The bytes are either taken as they come or, to
// reach the plug-in's own blocks (program bank, custom state), a valid saved
// state with the input's edits applied.
//
// Oracles: a refused state changes nothing (getState answers the same bytes
// as before the call); an accepted state round-trips (its own save loads and
// saves to the same bytes); the controller's state is the component's.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/bridge/bundle_fuzz_support.h"

using namespace bundlefuzz;

namespace {

struct fixture {
  Instance* in = newInstance();
  // Saved states to start edits from: the defaults and every factory program.
  std::vector<std::vector<uint8_t>> bases;
  std::vector<uint8_t> defaults;

  fixture() {
    defaults = componentState(*in);
    bases.push_back(defaults);
    for (const abi::ParameterInfo& p : parameters(*in)) {
      if (p.stepCount <= 0 || (p.flags & abi::kIsProgramChange) == 0) continue;
      for (int32_t i = 0; i <= p.stepCount; ++i) {
        in->controller->lpVtbl->setParamNormalized(in->controller, p.id, static_cast<double>(i) / p.stepCount);
        bases.push_back(componentState(*in));
      }
    }
    if (loadComponentState(*in, defaults) != abi::kResultOk) fail("the default state does not load");
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module();  // load the bundle before fuzzing starts, so its coverage counts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture* fx = new fixture();
  Instance& in = *fx->in;
  FuzzedDataProvider input(data, size);

  // Every input starts from the same plug-in state.
  if (loadComponentState(in, fx->defaults) != abi::kResultOk) fail("the default state does not load");

  HostStream::Options options;
  options.seekable = input.ConsumeBool();
  options.tellFails = input.ConsumeBool();
  if (input.ConsumeBool()) options.maxReadPerCall = input.ConsumeIntegralInRange<int32_t>(1, 64);
  if (!options.seekable && input.ConsumeBool()) {
    options.failReadAt = input.ConsumeIntegralInRange(0, 4);
    options.readFailure = input.PickValueInArray<abi::tresult>({abi::kResultFalse, abi::kNotImplemented, -1});
  }
  const int target = input.ConsumeIntegralInRange(0, 2);

  std::vector<uint8_t> bytes;
  if (input.ConsumeBool()) {
    bytes = input.ConsumeRemainingBytes<uint8_t>();
  } else {
    bytes = fx->bases[input.ConsumeIntegralInRange<size_t>(0, fx->bases.size() - 1)];
    const int edits = input.ConsumeIntegralInRange(0, 16);
    for (int e = 0; e < edits && !bytes.empty(); ++e) {
      const size_t at = input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
      switch (input.ConsumeIntegralInRange(0, 3)) {
        case 0: bytes[at] = input.ConsumeIntegral<uint8_t>(); break;
        case 1: bytes[at] ^= static_cast<uint8_t>(1u << input.ConsumeIntegralInRange(0, 7)); break;
        case 2: bytes.resize(at); break;
        case 3: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), input.ConsumeIntegral<uint8_t>()); break;
      }
    }
  }

  const std::vector<uint8_t> before = componentState(in);
  HostStream stream(bytes, options);
  abi::tresult r = abi::kResultFalse;
  switch (target) {
    case 0: r = in.component->lpVtbl->setState(in.component, stream.get()); break;
    case 1: r = in.controller->lpVtbl->setState(in.controller, stream.get()); break;
    case 2: r = in.controller->lpVtbl->setComponentState(in.controller, stream.get()); break;
  }
  const std::vector<uint8_t> after = componentState(in);
  if (controllerState(in) != after) fail("the controller's state differs from the component's");
  if (r != abi::kResultOk) {
    if (after != before) fail("a refused state changed the plug-in");
    return 0;
  }
  if (loadComponentState(in, after) != abi::kResultOk) fail("the state saved after a load is refused");
  if (componentState(in) != after) fail("an accepted state does not round-trip");
  return 0;
}

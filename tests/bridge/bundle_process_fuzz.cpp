// Audio through the built "Bass Drune" bundle's exports: runs of blocks of any
// length up to the announced maximum, with parameter changes of every
// parameter at any offset and value (the program parameter included), program
// selections and edits from the controller between blocks, transports, and
// sample rates from 8 to 192 kHz.
//
// Oracles: finite input gives finite output; nothing is written behind the
// block's numSamples; the silence flags say exactly which channels are zero.

#include <fuzzer/FuzzedDataProvider.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/bridge/bundle_fuzz_support.h"

using namespace bundlefuzz;
using tarvik::testhost::Block;
using tarvik::testhost::ParamQueue;

namespace {

constexpr int32_t maxBlock = 1024;
constexpr int32_t guard = 64;  // samples behind the largest block, watched for writes
constexpr uint32_t untouched = 0x7FC0DEADu;

struct fixture {
  Instance* in = newInstance();
  std::vector<abi::ParameterInfo> params = parameters(*in);
  std::vector<uint8_t> defaults = componentState(*in);
  Block block{{2}, {2}, maxBlock + guard};
};

// A normalized value as a host might send it: mostly in range, sometimes not.
double value(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: return in.ConsumeFloatingPoint<double>();
    case 1: return std::numeric_limits<double>::quiet_NaN();
    case 2: return in.ConsumeBool() ? INFINITY : -INFINITY;
    default: return in.ConsumeProbability<double>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module();  // load the bundle before fuzzing starts, so its coverage counts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture* fx = new fixture();
  Instance& in = *fx->in;
  Block& block = fx->block;
  FuzzedDataProvider input(data, size);

  // Every input starts from the same settings and a fresh signal path.
  in.processor->lpVtbl->setProcessing(in.processor, 0);
  in.component->lpVtbl->setActive(in.component, 0);
  if (loadComponentState(in, fx->defaults) != abi::kResultOk) fail("the default state does not load");
  const double rate = input.PickValueInArray<double>({8000, 22050, 44100, 48000, 88200, 96000, 192000});
  abi::ProcessSetup setup{input.PickValueInArray<int32_t>({abi::kRealtime, abi::kPrefetch, abi::kOffline}),
                          abi::kSample32, maxBlock, rate};
  if (in.processor->lpVtbl->setupProcessing(in.processor, &setup) != abi::kResultOk) fail("setup refused");
  in.component->lpVtbl->setActive(in.component, 1);
  in.processor->lpVtbl->setProcessing(in.processor, 1);

  const int blocks = input.ConsumeIntegralInRange(1, 24);
  for (int b = 0; b < blocks && input.remaining_bytes() > 0; ++b) {
    // The controller between blocks, as a host's UI thread would.
    while (input.ConsumeBool()) {
      const abi::ParameterInfo& p = fx->params[input.ConsumeIntegralInRange<size_t>(0, fx->params.size() - 1)];
      in.controller->lpVtbl->setParamNormalized(in.controller, p.id, value(input));
    }

    const int32_t n = input.ConsumeIntegralInRange<int32_t>(0, maxBlock);
    // A finite input: a tone of any level and frequency, with samples of any
    // finite value dropped in.
    const float level = input.ConsumeFloatingPointInRange<float>(-4, 4) *
                        (input.ConsumeBool() ? input.ConsumeFloatingPointInRange<float>(0, 1e6f) : 1.0f);
    const double step = input.ConsumeProbability<double>() * 3.1;
    for (int c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < maxBlock + guard; ++i) {
        block.In(0, c)[i] = static_cast<float>(level * std::sin(step * (i + 13 * c)));
        block.Out(0, c)[i] = std::bit_cast<float>(untouched);
      }
    }
    for (int k = input.ConsumeIntegralInRange(0, 8); k > 0 && n > 0; --k) {
      block.In(0, input.ConsumeIntegralInRange(0, 1))[input.ConsumeIntegralInRange<int32_t>(0, n - 1)] =
          input.ConsumeFloatingPoint<float>();
    }

    block.changes.Clear();
    for (int q = input.ConsumeIntegralInRange(0, 6); q > 0; --q) {
      const abi::ParameterInfo& p = fx->params[input.ConsumeIntegralInRange<size_t>(0, fx->params.size() - 1)];
      std::vector<std::pair<int32_t, double>> points;
      for (int k = input.ConsumeIntegralInRange(0, 8); k > 0; --k)
        points.emplace_back(input.ConsumeIntegralInRange<int32_t>(-2, n + 2), value(input));
      block.changes.Add(p.id, std::move(points));
    }
    block.passContext = input.ConsumeBool();
    block.context.state = input.ConsumeIntegral<uint32_t>();
    block.context.tempo = input.ConsumeFloatingPoint<double>();
    block.context.projectTimeMusic = input.ConsumeFloatingPoint<double>();
    block.context.projectTimeSamples = input.ConsumeIntegral<int64_t>();
    block.context.continousTimeSamples = input.ConsumeIntegral<int64_t>();

    if (in.processor->lpVtbl->process(in.processor, block.Data(n)) != abi::kResultOk) fail("a block was refused");
    for (int c = 0; c < 2; ++c) {
      bool zero = true;
      for (int32_t i = 0; i < n; ++i) {
        const float v = block.Out(0, c)[i];
        if (!std::isfinite(v)) fail("finite input gave output that is not finite");
        zero = zero && v == 0;
      }
      for (int32_t i = n; i < maxBlock + guard; ++i) {
        if (std::bit_cast<uint32_t>(block.Out(0, c)[i]) != untouched) fail("output written behind numSamples");
      }
      if (((block.outputs[0].silenceFlags >> c) & 1) != (zero ? 1u : 0u)) fail("a silence flag is wrong");
    }
  }
  return 0;
}

// Typed parameter values into the built "Bass Drune" bundle's exports:
// getParamValueByString for every parameter with any text a host's entry
// field could send (any UTF-16 units, terminated or filling the whole
// field), and the texts the parameter shows for any value.
//
// Oracles: a text that is accepted gives a normalized value (finite, 0 to 1)
// that the parameter can show again; an unknown parameter accepts nothing.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/bridge/bundle_fuzz_support.h"

using namespace bundlefuzz;

namespace {

struct fixture {
  Instance* in = newInstance();
  std::vector<abi::ParameterInfo> params = parameters(*in);
};

void checkParse(Instance& in, uint32_t id, const char16_t* text, bool known) {
  double v = -1;
  const abi::tresult r = in.controller->lpVtbl->getParamValueByString(in.controller, id, const_cast<char16_t*>(text), &v);
  if (r != abi::kResultOk) return;
  if (!known) fail("an unknown parameter accepted a text");
  if (!std::isfinite(v) || v < 0 || v > 1) fail("an accepted text gave a value outside 0 to 1");
  abi::String128 shown{};
  if (in.controller->lpVtbl->getParamStringByValue(in.controller, id, v, shown) != abi::kResultOk)
    fail("the value of an accepted text cannot be shown");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  module();  // load the bundle before fuzzing starts, so its coverage counts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fixture* fx = new fixture();
  Instance& in = *fx->in;
  FuzzedDataProvider input(data, size);

  const bool known = input.ConsumeIntegralInRange(0, 15) != 0;
  const uint32_t id = known ? fx->params[input.ConsumeIntegralInRange<size_t>(0, fx->params.size() - 1)].id
                            : input.ConsumeIntegral<uint32_t>() | 0x1000;

  // What the parameter shows for a value, typed back as a host would.
  abi::String128 text{};
  if (input.ConsumeBool()) {
    const double v = input.ConsumeBool() ? input.ConsumeProbability<double>() : input.ConsumeFloatingPoint<double>();
    in.controller->lpVtbl->getParamStringByValue(in.controller, id, v, text);
    checkParse(in, id, text, known);
  }

  // Any units, as ASCII-range text or as raw UTF-16 (surrogates and all);
  // one field in eight is filled to its end without a terminator.
  std::memset(text, 0, sizeof text);
  const bool full = input.ConsumeIntegralInRange(0, 7) == 0;
  const size_t room = full ? 128 : 127;
  const bool ascii = input.ConsumeBool();
  size_t units = 0;
  while (units < room && input.remaining_bytes() > 0) {
    text[units++] = ascii ? static_cast<char16_t>(input.ConsumeIntegralInRange<int>(32, 126))
                          : static_cast<char16_t>(input.ConsumeIntegral<uint16_t>());
  }
  if (full) {
    while (units < 128) text[units++] = u'9';
  }
  checkParse(in, id, text, known);
  return 0;
}

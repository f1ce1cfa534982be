// Arbitrary process-data shapes: bus and channel counts that match or do not,
// null channel pointers, negative and odd sample counts, events of every type
// at any offset, parameter changes with any offsets and values, transports,
// bus activation and controller edits between blocks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/bridge/fuzz_support.h"

namespace abi = tarvik::vst3::abi;
using tarvik::testhost::EventList;
using tarvik::testhost::Instance;
using tarvik::testhost::ParameterChanges;

namespace {

// Turns each fuzzer input into one process call on a long-lived probe instance, sometimes with a
// parameter edit and a bus activation before it. The input decides the shape of the buses, events,
// parameter changes and transport, and these are then tied together in one ProcessData. Buffers
// are sized from the real sample count, while the counts told to the bridge may be lower or
// negative. A run fails by crashing or by returning an event outside the block.
constexpr int32_t maxBlock = 1024;

// Owns three linked layers: buses point into pointers, which point into storage. It must stay
// alive and unchanged until process returns.
struct busSet {
  std::vector<abi::AudioBusBuffers> buses;
  std::vector<std::vector<float*>> pointers;
  std::vector<std::vector<float>> storage;

  void build(FuzzedDataProvider& in, int32_t samples) {
    const int n = in.ConsumeIntegralInRange(0, 3);
    buses.assign(static_cast<size_t>(n), abi::AudioBusBuffers{});
    pointers.assign(static_cast<size_t>(n), {});
    for (int b = 0; b < n; ++b) {
      const int channels = in.ConsumeIntegralInRange(0, 3);
      for (int c = 0; c < channels; ++c) {
        // Growing storage moves the inner vectors but not their heap buffers, so channel pointers
        // taken earlier stay valid.
        storage.emplace_back(static_cast<size_t>(samples), 0.5f);
        pointers[static_cast<size_t>(b)].push_back(in.ConsumeBool() ? storage.back().data() : nullptr);
      }
      // The claimed channel count is true about half the time and otherwise anything from -2 to 4.
      buses[static_cast<size_t>(b)].numChannels = in.ConsumeBool() ? channels : in.ConsumeIntegralInRange(-2, 4);
      if (in.ConsumeBool() && channels > 0) {
        buses[static_cast<size_t>(b)].numChannels = channels;
        // The array's address is taken after the channel loop, because push_back could have moved
        // it before.
        buses[static_cast<size_t>(b)].channelBuffers32 = pointers[static_cast<size_t>(b)].data();
      } else if (channels >= buses[static_cast<size_t>(b)].numChannels && channels > 0) {
        // A wrong claim gets the array only when it is long enough. With 2 channels and a claim of
        // -1 it is set; with a claim of 4 it stays null, since reading 4 entries would overrun the
        // harness's own memory.
        buses[static_cast<size_t>(b)].channelBuffers32 = pointers[static_cast<size_t>(b)].data();
      }
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Static, so the lambda below can use it without a capture, and declared first because that
  // lambda reads it.
  static const auto probeCID = fuzzsupport::classID(testmodule::probeID);
  // Built once and kept for the whole process. Parameter and bus changes made by one input
  // therefore carry over to the next.
  static Instance* probe = [] {
    auto* in = new Instance(fuzzsupport::factory(), probeCID.data());
    in->StartProcessing(48000, maxBlock);
    in->controller->lpVtbl->setParamNormalized(in->controller, testmodule::echoID, 1.0);
    return in;
  }();
  FuzzedDataProvider in(data, size);

  // Controller side first, as a host's UI thread would between blocks.
  if (in.ConsumeBool()) {
    const uint32_t id = in.PickValueInArray<uint32_t>({testmodule::gainID, testmodule::latencyID, testmodule::programID,
                                                       testmodule::echoID, 9999});
    // The value spans the finite doubles rather than 0 to 1, so the bridge meets values far out of
    // range.
    probe->controller->lpVtbl->setParamNormalized(probe->controller, id, in.ConsumeFloatingPoint<double>());
  }
  if (in.ConsumeBool()) {
    probe->component->lpVtbl->activateBus(probe->component, in.ConsumeIntegralInRange(-1, 2),
                                          in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                                          in.ConsumeIntegral<uint8_t>());
  }

  const int32_t samples = in.ConsumeIntegralInRange<int32_t>(0, maxBlock);
  // Never more than samples, because the buffers hold just that many. With 512 samples the claim
  // may be 100 or -7, but not 513.
  const int32_t claimed = in.ConsumeBool() ? samples : in.ConsumeIntegralInRange<int32_t>(-64, samples);
  busSet inputs, outputs;
  inputs.build(in, samples);
  outputs.build(in, samples);

  EventList events(64), outEvents(4096);
  const int nEvents = in.ConsumeIntegralInRange(0, 40);
  for (int i = 0; i < nEvents; ++i) {
    abi::Event e{};
    // Types 0 and 1 are listed twice to be picked twice as often as the others. The noteOn fields
    // are filled whatever the type says.
    e.type = in.PickValueInArray<uint16_t>({0, 0, 1, 1, 2, 3, 4, 7, 0xFFFF});
    e.sampleOffset = in.ConsumeIntegralInRange<int32_t>(-8, samples + 8);
    e.noteOn.channel = in.ConsumeIntegral<int16_t>();
    e.noteOn.pitch = in.ConsumeIntegral<int16_t>();
    e.noteOn.velocity = in.ConsumeFloatingPoint<float>();
    events.events.push_back(e);
  }
  // The pushed events are 0 to nEvents - 1, so -1 and nEvents name none of them.
  events.failGetAt = in.ConsumeIntegralInRange(-1, nEvents);

  ParameterChanges changes;
  const int nQueues = in.ConsumeIntegralInRange(0, 8);
  for (int q = 0; q < nQueues; ++q) {
    const uint32_t id = in.PickValueInArray<uint32_t>({testmodule::gainID, testmodule::echoID, testmodule::latencyID,
                                                       testmodule::longNameID, testmodule::programID, 7777});
    // The remainder keeps the sign of the number drawn, so offsets run from -(samples + 15) to
    // samples + 15. Adding 16 also keeps the divisor from being zero when samples is 0.
    std::vector<std::pair<int32_t, double>> points;
    const int nPoints = in.ConsumeIntegralInRange(0, 24);
    for (int p = 0; p < nPoints; ++p)
      points.emplace_back(in.ConsumeIntegral<int32_t>() % (samples + 16), in.ConsumeFloatingPoint<double>());
    changes.Add(id, std::move(points)).failPointAt = in.ConsumeIntegralInRange(-1, nPoints);
    if (in.ConsumeBool()) changes.queues.push_back(nullptr);
  }

  abi::ProcessContext context{};
  context.state = in.ConsumeIntegral<uint32_t>();
  context.tempo = in.ConsumeFloatingPoint<double>();
  context.projectTimeMusic = in.ConsumeFloatingPoint<double>();
  context.projectTimeSamples = in.ConsumeIntegral<int64_t>();
  context.continousTimeSamples = in.ConsumeIntegral<int64_t>();

  abi::ProcessData d{};
  d.symbolicSampleSize = in.ConsumeBool() ? abi::kSample32 : in.ConsumeIntegral<int32_t>();
  d.numSamples = claimed;
  d.numInputs = static_cast<int32_t>(inputs.buses.size());
  d.numOutputs = static_cast<int32_t>(outputs.buses.size());
  d.inputs = inputs.buses.empty() ? nullptr : inputs.buses.data();
  d.outputs = outputs.buses.empty() ? nullptr : outputs.buses.data();
  d.inputParameterChanges = in.ConsumeBool() ? changes.get() : nullptr;
  d.inputEvents = in.ConsumeBool() ? events.get() : nullptr;
  d.outputEvents = in.ConsumeBool() ? outEvents.get() : nullptr;
  d.processContext = in.ConsumeBool() ? &context : nullptr;
  // The result is ignored, since refusing a malformed block is a valid answer.
  probe->processor->lpVtbl->process(probe->processor, &d);

  // Every note sent back lies inside the block.
  for (const abi::Event& e : outEvents.events) {
    // The trap ends the process, so the fuzzer records the input as a crash. With samples at 0 any
    // event sent back trips it.
    if (e.sampleOffset < 0 || e.sampleOffset >= samples) __builtin_trap();
  }
  return 0;
}

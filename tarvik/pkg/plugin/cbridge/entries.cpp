// Bridge entries of an instance: look the handle up, run the plug-in side
// under the failure guard, answer a result code.

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tarvik/pkg/plugin/cbridge/guard.h"
#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/plugin/strings.h"
#include "tarvik/pkg/vst3/stream.h"

namespace tarvik::cbridge {

namespace {

using plugin::componentImpl;
using plugin::componentLookup;

// Carries each host call from a numeric handle to the plug-in object and back to a plain ABI
// value. Most entries go through withComponent or its result-code form call, which look the handle
// up inside the failure guard and pass the component to a small lambda. Errors from the plug-in
// side become kResultFalse, while null output pointers are often refused before the lookup. State
// travels as whole byte blocks: streams are read completely before loading and written after
// saving has succeeded, and both the component and the controller entries share those paths.
abi::tresult result(const base::Error& err) { return err ? abi::kResultFalse : abi::kResultOk; }

// Flush-to-zero and denormals-are-zero while one block runs, and the host's
// own floating-point control word back afterwards, also when the block ends in
// a fault (the guard is unwound before the fault is logged). Without them the
// signal path's decaying states settle at subnormal values after loud input,
// and many processors take a large penalty on every operation on those.
class denormalsOff {
 public:
#if defined(__x86_64__)
  // These are the two mode bits of the SSE control register: the first turns subnormal results
  // into zero, the second treats subnormal inputs as zero.
  static constexpr unsigned flushToZero = 0x8000;
  static constexpr unsigned denormalsAreZero = 0x0040;
  // Writing the control word is slow next to reading it, so it is written
  // only when it differs: many hosts run their audio thread flushed already.
  denormalsOff() noexcept : host(_mm_getcsr()) {
    // With the usual default of 0x1F80 the combined value is 0x9FC0, which differs, so it is
    // written. If the host already runs with 0x9FC0, the OR changes nothing and the write is
    // skipped.
    if ((host | flushToZero | denormalsAreZero) != host) _mm_setcsr(host | flushToZero | denormalsAreZero);
  }
  ~denormalsOff() {
    // The comparison covers the whole register, including the sticky exception flags that
    // arithmetic in the block may have set. The host therefore gets back the exact value it had,
    // even if both mode bits were on already.
    if (_mm_getcsr() != host) _mm_setcsr(host);
  }

 private:
  // The register value at construction. It belongs to the thread that read it, so the object has
  // to be created and destroyed on the same thread, as a local variable guarantees.
  unsigned host;
#endif
};

// Runs body(component) for a registered handle; `unregistered` otherwise, and
// `failure` after a caught fault.
template <class R, class F>
R withComponent(const char* name, uintptr_t h, R unregistered, R failure, F&& body) noexcept {
  // The lookup object is created inside the guarded lambda, so it lasts for the whole body and a
  // fault in the lookup itself is caught too. Two separate fallbacks let an entry tell a dead
  // handle from a fault, which audioProcess and the value conversions use.
  return guarded(name, failure, [&]() -> R {
    componentLookup found(h);
    if (!found) return unregistered;
    return body(*found->component);
  });
}

// Shorthand for entries that answer a result code: a dead handle and a caught fault both give
// kResultFalse, so the host cannot tell them apart.
template <class F>
abi::tresult call(const char* name, uintptr_t h, F&& body) noexcept {
  return withComponent(name, h, abi::kResultFalse, abi::kResultFalse, std::forward<F>(body));
}

// IComponent::setState: the whole stream, then the state format.
abi::tresult loadComponentState(componentImpl& c, abi::IBStream* stream) {
  if (stream == nullptr) return abi::kResultFalse;
  // The stream is drained before the component is touched, so a read error leaves the current
  // state as it was.
  auto bytes = vst3::StreamWrapper(stream).ReadAll();
  if (!bytes) return abi::kResultFalse;
  // Latency is measured just when a latencyChange is present; otherwise the two extra processor
  // queries are skipped and no notification is sent.
  const bool watchLatency = c.latencyChange != nullptr;
  const int32_t latencyBefore = watchLatency ? c.processorPtr()->GetLatencySamples() : 0;
  // SetState returns an error that tests true on failure, so this branch is the failing one. It
  // leaves before pending programs are cleared or the host is notified.
  if (c.SetState(*bytes)) return abi::kResultFalse;
  // A program change still waiting from before the load must not be applied on top of the state
  // just restored.
  if (c.programs) c.programs->clearPending();
  // Compared after the load, so the host is told just about a real change: going from 64 to 64
  // samples stays silent, 64 to 128 notifies. The wrapper may be absent, in which case the new
  // latency is not announced here.
  if (watchLatency && c.processorPtr()->GetLatencySamples() != latencyBefore && c.wrapper != nullptr)
    c.wrapper->notifyLatencyChanged();
  return abi::kResultOk;
}

// The state is gathered completely before the stream is used, so a failing GetState writes
// nothing. A write error is still reported, through the Err part of the result.
abi::tresult saveComponentState(componentImpl& c, abi::IBStream* stream) {
  if (stream == nullptr) return abi::kResultFalse;
  auto bytes = c.GetState();
  if (!bytes) return abi::kResultFalse;
  return result(vst3::StreamWrapper(stream).Write(*bytes).Err);
}

}  // namespace

namespace entry {

// IComponent ----------------------------------------------------------------

abi::tresult componentInitialize(uintptr_t h, abi::FUnknown*) {
  return call("IComponent.initialize", h, [](componentImpl& c) { return result(c.Initialize()); });
}

abi::tresult componentTerminate(uintptr_t h) {
  return call("IComponent.terminate", h, [](componentImpl& c) { return result(c.Terminate()); });
}

abi::tresult componentSetIoMode(uintptr_t h, int32_t mode) {
  return call("IComponent.setIoMode", h, [&](componentImpl& c) { return result(c.SetIOMode(mode)); });
}

// A count has no room for an error code, so both a dead handle and a fault read as no buses.
int32_t componentGetBusCount(uintptr_t h, int32_t type, int32_t dir) {
  return withComponent("IComponent.getBusCount", h, 0, 0,
                       [&](componentImpl& c) { return c.GetBusCount(type, dir); });
}

abi::tresult componentGetBusInfo(uintptr_t h, int32_t type, int32_t dir, int32_t index, abi::BusInfo* info) {
  // Checked ahead of the lookup because the lambda dereferences info. A null pointer therefore
  // gives kInvalidArgument even for an unregistered handle.
  if (info == nullptr) return abi::kInvalidArgument;
  return call("IComponent.getBusInfo", h, [&](componentImpl& c) { return result(c.GetBusInfo(type, dir, index, *info)); });
}

// TBool is an integer type from the C side; comparing with zero makes any nonzero value count as
// true, here and in the other on/off entries.
abi::tresult componentActivateBus(uintptr_t h, int32_t type, int32_t dir, int32_t index, abi::TBool state) {
  return call("IComponent.activateBus", h,
              [&](componentImpl& c) { return result(c.ActivateBus(type, dir, index, state != 0)); });
}

abi::tresult componentSetActive(uintptr_t h, abi::TBool state) {
  return call("IComponent.setActive", h, [&](componentImpl& c) { return result(c.SetActive(state != 0)); });
}

abi::tresult componentSetState(uintptr_t h, abi::IBStream* stream) {
  return call("IComponent.setState", h, [&](componentImpl& c) { return loadComponentState(c, stream); });
}

abi::tresult componentGetState(uintptr_t h, abi::IBStream* stream) {
  return call("IComponent.getState", h, [&](componentImpl& c) { return saveComponentState(c, stream); });
}

// IAudioProcessor -----------------------------------------------------------

abi::tresult audioSetBusArrangements(uintptr_t h, abi::SpeakerArrangement* in, int32_t numIns,
                                     abi::SpeakerArrangement* out, int32_t numOuts) {
  return call("IAudioProcessor.setBusArrangements", h,
              [&](componentImpl& c) { return result(c.SetBusArrangements(in, numIns, out, numOuts)); });
}

abi::tresult audioGetBusArrangement(uintptr_t h, int32_t dir, int32_t index, abi::SpeakerArrangement* arr) {
  if (arr == nullptr) return abi::kInvalidArgument;
  return call("IAudioProcessor.getBusArrangement", h, [&](componentImpl& c) {
    // The arrangement comes back as an optional-like value, and *arr is written just when it holds
    // one, so the caller's variable survives a bad bus index.
    auto a = c.GetBusArrangement(dir, index);
    if (!a) return abi::kResultFalse;
    *arr = *a;
    return abi::kResultOk;
  });
}

abi::tresult audioCanProcessSampleSize(uintptr_t h, int32_t size) {
  return call("IAudioProcessor.canProcessSampleSize", h,
              [&](componentImpl& c) { return result(c.CanProcessSampleSize(size)); });
}

uint32_t audioGetLatencySamples(uintptr_t h) {
  return withComponent("IAudioProcessor.getLatencySamples", h, 0u, 0u,
                       [](componentImpl& c) { return c.GetLatencySamples(); });
}

abi::tresult audioSetupProcessing(uintptr_t h, abi::ProcessSetup* setup) {
  return call("IAudioProcessor.setupProcessing", h, [&](componentImpl& c) { return result(c.SetupProcessing(setup)); });
}

abi::tresult audioSetProcessing(uintptr_t h, abi::TBool state) {
  return call("IAudioProcessor.setProcessing", h, [&](componentImpl& c) { return result(c.SetProcessing(state != 0)); });
}

abi::tresult audioProcess(uintptr_t h, abi::ProcessData* data) {
  // A fault inside a block must not make the host drop the plug-in: the block
  // is answered as processed and the next one starts afresh.
  return withComponent("IAudioProcessor.process", h, abi::kResultFalse, abi::kResultOk, [&](componentImpl& c) {
    // Declared inside the body, so the floating-point mode is switched after the lookup and
    // restored before withComponent returns to the host. Errors that Process returns still give
    // kResultFalse; it is caught faults that are answered with kResultOk.
    denormalsOff flushed;
    return result(c.Process(data));
  });
}

// Zero is also a valid answer meaning that no context fields are needed, so a fault or dead handle
// looks like a processor without requirements.
uint32_t audioProcessContextRequirements(uintptr_t h) {
  return withComponent("IProcessContextRequirements.getProcessContextRequirements", h, 0u, 0u,
                       [](componentImpl& c) { return c.GetProcessContextRequirements(); });
}

uint32_t audioGetTailSamples(uintptr_t h) {
  return withComponent("IAudioProcessor.getTailSamples", h, 0u, 0u, [](componentImpl& c) { return c.GetTailSamples(); });
}

// IEditController -----------------------------------------------------------

abi::tresult controllerSetComponentState(uintptr_t h, abi::IBStream* stream) {
  return call("IEditController.setComponentState", h, [&](componentImpl& c) {
    c.trace("IEditController.setComponentState");
    return loadComponentState(c, stream);
  });
}

abi::tresult controllerSetState(uintptr_t h, abi::IBStream* stream) {
  return call("IEditController.setState", h, [&](componentImpl& c) {
    c.trace("IEditController.setState");
    // Without a separate editor state, the controller's state is the component's state. This must
    // agree with the branch in controllerGetState, since a stream saved on one path is read back
    // on the same path.
    if (c.editorState == nullptr) return loadComponentState(c, stream);
    if (stream == nullptr) return abi::kResultFalse;
    auto bytes = vst3::StreamWrapper(stream).ReadAll();
    if (!bytes) return abi::kResultFalse;
    // The reader works on bytes, which stays alive until LoadEditorState has returned.
    state::MemoryReader r(*bytes);
    return result(c.editorState->LoadEditorState(r));
  });
}

abi::tresult controllerGetState(uintptr_t h, abi::IBStream* stream) {
  return call("IEditController.getState", h, [&](componentImpl& c) {
    c.trace("IEditController.getState");
    if (c.editorState == nullptr) return saveComponentState(c, stream);
    if (stream == nullptr) return abi::kResultFalse;
    // The editor writes into memory first, so an error in SaveEditorState leaves the host's stream
    // untouched instead of half written.
    state::MemoryWriter w;
    if (c.editorState->SaveEditorState(w)) return abi::kResultFalse;
    return result(vst3::StreamWrapper(stream).Write(w.Bytes()).Err);
  });
}

int32_t controllerGetParameterCount(uintptr_t h) {
  return withComponent("IEditController.getParameterCount", h, 0, 0,
                       [](componentImpl& c) { return c.GetParameterCount(); });
}

abi::tresult controllerGetParameterInfo(uintptr_t h, int32_t index, abi::ParameterInfo* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  return call("IEditController.getParameterInfo", h,
              [&](componentImpl& c) { return result(c.GetParameterInfo(index, *info)); });
}

abi::tresult controllerGetParamStringByValue(uintptr_t h, uint32_t id, double value, char16_t* string) {
  return call("IEditController.getParamStringByValue", h,
              [&](componentImpl& c) { return result(c.GetParamStringByValue(id, value, string)); });
}

// Parses text into a value; *value is assigned just on success, so text that cannot be parsed
// leaves the caller's number alone.
abi::tresult controllerGetParamValueByString(uintptr_t h, uint32_t id, const char16_t* string, double* value) {
  if (value == nullptr) return abi::kInvalidArgument;
  return call("IEditController.getParamValueByString", h, [&](componentImpl& c) {
    auto v = c.GetParamValueByString(id, string);
    if (!v) return abi::kResultFalse;
    *value = *v;
    return abi::kResultOk;
  });
}

double controllerNormalizedParamToPlain(uintptr_t h, uint32_t id, double value) {
  // An unregistered handle gives the input back unchanged, as if plain and normalized values were
  // the same: 0.25 returns 0.25. After a fault the answer is 0.0.
  return withComponent("IEditController.normalizedParamToPlain", h, value, 0.0,
                       [&](componentImpl& c) { return c.NormalizedParamToPlain(id, value); });
}

double controllerPlainParamToNormalized(uintptr_t h, uint32_t id, double value) {
  return withComponent("IEditController.plainParamToNormalized", h, value, 0.0,
                       [&](componentImpl& c) { return c.PlainParamToNormalized(id, value); });
}

double controllerGetParamNormalized(uintptr_t h, uint32_t id) {
  return withComponent("IEditController.getParamNormalized", h, 0.0, 0.0,
                       [&](componentImpl& c) { return c.GetParamNormalized(id); });
}

abi::tresult controllerSetParamNormalized(uintptr_t h, uint32_t id, double value) {
  return call("IEditController.setParamNormalized", h,
              [&](componentImpl& c) { return result(c.SetParamNormalized(id, value)); });
}

abi::tresult controllerSetComponentHandler(uintptr_t h, abi::IComponentHandler* handler) {
  // Uses guarded directly, because the handler is set on the looked-up registry entry and not on
  // the component, which is all that withComponent would pass on.
  return guarded("IEditController.setComponentHandler", abi::kResultFalse, [&] {
    componentLookup found(h);
    if (!found) return abi::kResultFalse;
    // Traces whether a handler was given, as 1 or 0; null is passed on as well, so a host can take
    // its handler away.
    found->component->trace("IEditController.setComponentHandler", handler != nullptr ? 1 : 0);
    found->setComponentHandler(handler);
    return abi::kResultOk;
  });
}

// IMidiMapping --------------------------------------------------------------

int32_t hasMidiMapping(uintptr_t h) {
  // Tested by the instance object's query before it hands out the mapping face, so 0 hides the
  // interface from the host.
  return withComponent("IMidiMapping query", h, 0, 0, [](componentImpl& c) { return c.midiMapper != nullptr ? 1 : 0; });
}

abi::tresult midiGetControllerAssignment(uintptr_t h, int32_t busIndex, int16_t channel, int16_t controller,
                                         uint32_t* id) {
  if (id == nullptr) return abi::kInvalidArgument;
  return call("IMidiMapping.getMidiControllerAssignment", h, [&](componentImpl& c) {
    // Repeats the hasMidiMapping test, so this entry holds even when called without a prior query.
    if (c.midiMapper == nullptr) return abi::kResultFalse;
    auto buses = c.processorPtr()->GetBuses();
    // When there is no bus list the count is 0, and the range check below then rejects every bus
    // index.
    const int32_t eventInputs = buses ? buses->GetBusCount(bus::MediaTypeEvent, bus::DirectionInput) : 0;
    // Channel and controller are read as unsigned, so negative values fail too.
    if (busIndex < 0 || busIndex >= eventInputs || static_cast<uint16_t>(channel) > 15 ||
        static_cast<uint16_t>(controller) >= static_cast<uint16_t>(abi::kCountCtrlNumber))
      return abi::kResultFalse;
    // The mapper is asked just for a bus, channel and controller in range. As an example, channel
    // -1 becomes 65535 as unsigned and has already failed the limit of 15.
    auto assigned = c.midiMapper->MIDIControllerAssignment(busIndex, channel, controller);
    if (!assigned || *assigned == abi::kNoParamId) return abi::kResultFalse;
    auto reg = c.parameterRegistry();
    // An assignment counts just if the registry knows that parameter. This keeps the host from
    // receiving an id that it could not find among the listed parameters.
    if (!reg || !(*reg)->Get(*assigned)) return abi::kResultFalse;
    *id = *assigned;
    return abi::kResultOk;
  });
}

// IUnitInfo -----------------------------------------------------------------

int32_t programListCount(uintptr_t h) {
  // At most one list exists, so the count is 1 or 0; it also decides whether the instance object
  // offers its unit face.
  return withComponent("IUnitInfo.getProgramListCount", h, 0, 0, [](componentImpl& c) { return c.programs ? 1 : 0; });
}

abi::tresult programListInfo(uintptr_t h, abi::ProgramListInfo* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  return call("IUnitInfo.getProgramListInfo", h, [&](componentImpl& c) {
    // Tested before *info is cleared, so an instance without programs leaves the caller's record
    // as it was.
    if (!c.programs) return abi::kResultFalse;
    *info = abi::ProgramListInfo{};
    info->id = c.programs->list.ID;
    // The capacity is passed in UTF-16 units, not bytes, matching the fixed-size name field.
    plugin::putUTF16(c.programs->list.Name, info->name, abi::kString128Units);
    info->programCount = static_cast<int32_t>(c.programs->list.Names.size());
    return abi::kResultOk;
  });
}

abi::tresult programName(uintptr_t h, int32_t listId, int32_t index, char16_t* name) {
  if (name == nullptr) return abi::kInvalidArgument;
  return call("IUnitInfo.getProgramName", h, [&](componentImpl& c) {
    // The negative test must come before the cast, since -1 as size_t would be a huge number. With
    // 3 names, indexes 0 to 2 pass and 3 fails; a listId other than the one reported by
    // programListInfo fails as well.
    if (!c.programs || listId != c.programs->list.ID || index < 0 ||
        static_cast<size_t>(index) >= c.programs->list.Names.size())
      return abi::kResultFalse;
    // The host's buffer must hold kString128Units units, because that capacity is assumed here and
    // cannot be checked through a bare pointer.
    plugin::putUTF16(c.programs->list.Names[static_cast<size_t>(index)], name, abi::kString128Units);
    return abi::kResultOk;
  });
}

}  // namespace entry
}  // namespace tarvik::cbridge

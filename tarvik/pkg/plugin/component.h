// The plug-in side of one instance: the component the bridge entries call,
// its registry entry (componentWrapper) and its factory programs.
//
// These types are the plug-in side's own; the bridge entries in cbridge are
// their only users besides this package.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/framework/bus/bus.h"
#include "tarvik/pkg/framework/param/param.h"
#include "tarvik/pkg/framework/process/process.h"
#include "tarvik/pkg/framework/state/state.h"
#include "tarvik/pkg/midi/midi.h"
#include "tarvik/pkg/plugin/plugin.h"
#include "tarvik/pkg/plugin/registry.h"
#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::plugin {

namespace abi = tarvik::vst3::abi;

// Errors of the process path.
extern const base::Error errNilProcessData;   // "process: nil process data"
extern const base::Error errNoProcessConfig;  // "process: processing not set up"
extern const base::Error errSampleSize;       // "process: host requested an unsupported sample size"

// The speaker arrangement a bus of that many channels has.
uint64_t speakerArrangement(int32_t channels);

// MIDI velocity of a 0..1 host velocity: rounded, clamped to 0..127.
uint8_t velocityToMIDI(float velocity);

// Bit 31 of the selection word: processing is on, so a selection made by the
// controller is left for the audio thread.
inline constexpr uint32_t programsRunning = 0x80000000u;

class factoryPrograms {
 public:
  FactoryProgramList list;
  param::ParameterPtr parameter;
  FactoryProgramProvider* apply = nullptr;
  std::atomic<uint32_t> selection{0};
  // Every parameter of the instance, the program parameter among them: what
  // applying a program may change.
  std::vector<param::ParameterPtr> watched;
  // The audio thread's cells for their values before a program is applied.
  std::vector<uint64_t> audioBefore;
  // The same for a program applied on the UI thread.
  std::vector<uint64_t> uiBefore;
  // One flag per watched parameter: a program changed its value, and the
  // host has not been told so through its component handler yet. Either
  // thread sets them, the UI thread takes them (componentImpl::tellOwedEdits).
  // The program parameter has none: the host itself chose the program.
  std::unique_ptr<std::atomic<bool>[]> owed;

  // The program index a normalized value of the program parameter selects;
  // nothing for NaN and infinities.
  std::optional<int32_t> index(double normalized) const;
  // Loads program i unless it is already the current one; answers whether it
  // did.
  bool applyIndex(int32_t i);
  // applyIndex, then changed(id, normalized value) for every watched
  // parameter whose value the program changed, each of which (but the
  // program parameter) becomes owed to the host. `before` holds one cell per
  // watched parameter, so the audio thread allocates nothing here.
  template <class F>
  bool applyIndexReporting(int32_t i, std::span<uint64_t> before, F&& changed);
  // A selection from the controller thread: applied here (true), or left
  // pending for the next block while processing runs (false). "invalid
  // argument" for a value that selects nothing.
  std::expected<bool, base::Error> selectFromController(double normalized);
  // Once per block on the audio thread, before the changes are sorted: the
  // controller's pending selection that is to be applied at the start of this
  // block, if any. A selection the block carries itself is left to the block.
  std::optional<int32_t> takePending(std::span<const process::ParameterChange> changes);
  void setRunning(bool running);
  // Drops a pending selection (the running bit stays).
  void clearPending();
  // The host has been told of parameter id's value some other way.
  void settle(uint32_t id);
};

template <class F>
bool factoryPrograms::applyIndexReporting(int32_t i, std::span<uint64_t> before, F&& changed) {
  const size_t n = std::min(before.size(), watched.size());
  for (size_t k = 0; k < n; ++k) before[k] = std::bit_cast<uint64_t>(watched[k]->GetNormalized());
  if (!applyIndex(i)) return false;
  for (size_t k = 0; k < n; ++k) {
    const double now = watched[k]->GetNormalized();
    if (std::bit_cast<uint64_t>(now) == before[k]) continue;
    if (watched[k] != parameter) owed[k].store(true, std::memory_order_release);
    changed(watched[k]->ID, now);
  }
  return true;
}

// Builds the program list of a FactoryProgramProvider and registers its
// "Program" parameter.
std::expected<std::unique_ptr<factoryPrograms>, base::Error> newFactoryPrograms(
    FactoryProgramProvider& provider, const std::shared_ptr<param::Registry>& registry);

class componentWrapper;

class componentImpl {
 public:
  explicit componentImpl(std::shared_ptr<Processor> processor);
  ~componentImpl();
  componentImpl(const componentImpl&) = delete;
  componentImpl& operator=(const componentImpl&) = delete;

  // IComponent
  base::Error Initialize();
  base::Error Terminate();
  // The processor's own terminate, run successfully at most once.
  base::Error terminateOnce();
  base::Error SetIOMode(int32_t mode);
  int32_t GetBusCount(int32_t mediaType, int32_t direction);
  base::Error GetBusInfo(int32_t mediaType, int32_t direction, int32_t index, abi::BusInfo& out);
  base::Error ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state);
  base::Error SetActive(bool state);
  base::Error SetState(std::span<const uint8_t> data);
  std::expected<std::vector<uint8_t>, base::Error> GetState();

  // IAudioProcessor
  base::Error SetBusArrangements(const uint64_t* inputs, int32_t numIns, const uint64_t* outputs, int32_t numOuts);
  std::expected<uint64_t, base::Error> GetBusArrangement(int32_t direction, int32_t index);
  base::Error CanProcessSampleSize(int32_t symbolicSize);
  uint32_t GetLatencySamples();
  uint32_t GetTailSamples();
  // IProcessContextRequirements: the host's ProcessContext flags for what the
  // processor reads of the transport.
  uint32_t GetProcessContextRequirements();
  base::Error SetupProcessing(const abi::ProcessSetup* setup);
  base::Error SetProcessing(bool state);
  base::Error Process(abi::ProcessData* data);

  // Tells the host, one performEdit each, of the values programs changed
  // since it was last told. Only on the host's UI thread and never while the
  // plug-in is itself calling the host; anywhere else it does nothing, and
  // the values stay owed for the next time.
  //
  // A program the host chooses reaches the plug-in inside the host's own
  // setParamNormalized, which a host may make while it holds locks of its own
  // (Ardour 7 holds its process lock there, and takes it again in
  // restartComponent), so nothing can be told at that point. The host hears
  // of the values instead at the next moment that is safe: a tick of the
  // editor's timer, or its next call asking for a value to show
  // (getParamNormalized, normalizedParamToPlain, getParamStringByValue).
  // performEdit is what Ardour 7 moves its own controls on; a program applied
  // in a block is also reported with that block's output parameter changes,
  // which only update Ardour's shadow copy of the values.
  void tellOwedEdits();

  // IEditController
  int32_t GetParameterCount();
  base::Error GetParameterInfo(int32_t index, abi::ParameterInfo& out);
  base::Error GetParamStringByValue(uint32_t id, double normalized, char16_t* out);
  std::expected<double, base::Error> GetParamValueByString(uint32_t id, const char16_t* text);
  double NormalizedParamToPlain(uint32_t id, double normalized);
  double PlainParamToNormalized(uint32_t id, double plain);
  double GetParamNormalized(uint32_t id);
  base::Error SetParamNormalized(uint32_t id, double value);
  // The same for a value the editor sets: the processor hears it as the
  // editor's (EditorParameterChanged).
  base::Error SetParamNormalizedFromEditor(uint32_t id, double value);

  // The registry of the processor ("processor has no parameter registry").
  std::expected<std::shared_ptr<param::Registry>, base::Error> parameterRegistry() const;
  // A state manager over the registry, with the processor's custom block.
  std::expected<state::Manager, base::Error> stateManager() const;

  // Reports a host call to the observer, if there is one.
  void trace(std::string_view method, int64_t a = 0, int64_t b = 0, int64_t c = 0, double f = 0) const {
    if (hostCallObserver != nullptr) traceCall(method, a, b, c, f);
  }

  Processor* processorPtr() const { return processor.get(); }

  // Capabilities of the processor, found once.
  TerminatingProcessor* terminating = nullptr;
  ProcessingStateProcessor* processingState = nullptr;
  OutputEventCapacityProvider* outputCapacity = nullptr;
  AutomationParameterProcessor* automation = nullptr;
  ControllerParameterProcessor* controllerObserver = nullptr;
  LatencyChangeProcessor* latencyChange = nullptr;
  MIDIControllerMapper* midiMapper = nullptr;
  StatefulProcessor* stateful = nullptr;
  FactoryProgramProvider* programProvider = nullptr;
  EditorProvider* editorProvider = nullptr;
  EditorStateProvider* editorState = nullptr;
  HostCallObserver* hostCallObserver = nullptr;
  TransportReader* transportReader = nullptr;

  std::unique_ptr<factoryPrograms> programs;
  componentWrapper* wrapper = nullptr;
  // The host's UI thread: the one that hands over the component handler.
  std::atomic<std::thread::id> uiThread{};

 private:
  void traceCall(std::string_view method, int64_t a, int64_t b, int64_t c, double f) const;
  base::Error setParamNormalized(uint32_t id, double value, bool fromEditor);
  std::shared_ptr<const bus::Configuration> buses();

  // Process path pieces.
  void updateTransport(process::Context& ctx, const abi::ProcessContext* host);
  void mapBuffers(process::Context& ctx, const abi::ProcessData& data);
  void collectEvents(abi::IEventList* list);
  void collectChanges(process::Context& ctx, abi::IParameterChanges* changes);
  void publishEvents(process::Context& ctx, int64_t start, int64_t end);
  void processSampleAccurate(process::Context& ctx, const abi::ProcessData& data);
  void applyParameterChanges(process::Context& ctx, std::span<const process::ParameterChange> group);
  // Applies program i on the audio thread and reports every parameter it
  // changed as a point at `offset` of the block's output parameter changes.
  void applyProgramInBlock(const process::Context& ctx, int32_t i, int64_t offset);
  void processChunk(process::Context& ctx, const abi::ProcessData& data, int64_t start, int64_t end);
  void sendOutputNotes(process::Context& ctx, abi::IEventList* list, int64_t base);
  // Sets the silence flag of every output channel the block left all zero,
  // and clears the others, on each output bus it wrote.
  void markSilentOutputs(process::Context& ctx, abi::ProcessData& data);

  std::shared_ptr<Processor> processor;

  std::atomic<process::Context*> processCtx{nullptr};
  std::unique_ptr<process::Context> ownedCtx;  // the one processCtx points at
  std::atomic<int32_t> inProcess{0};           // process calls running right now
  std::shared_ptr<const bus::Configuration> busConfig;
  std::atomic<uint64_t> sampleRateBits{std::bit_cast<uint64_t>(48000.0)};
  std::atomic<bool> processing{false};
  int32_t maxBlockSize = 8192;
  bool active = false;
  bool terminated = false;
  std::mutex mu;

  // Scratch of the process path, sized at setupProcessing.
  std::vector<process::Channel> chunkInput;
  std::vector<process::Channel> chunkOutput;
  std::vector<midi::Event> blockEvents;
  std::vector<midi::Event> outputEvents;
  std::optional<bus::Info> noteOutputBus;
  std::vector<process::BusBuffers> chunkInputBuses;
  std::vector<process::BusBuffers> chunkOutputBuses;
  int32_t cSampleOffset = 0;
  double cValue = 0;
  abi::Event cEvent{};
  // The output parameter changes of the block being processed, or null.
  abi::IParameterChanges* outputChanges = nullptr;
};

// The registry entry of one instance.
class componentWrapper : public std::enable_shared_from_this<componentWrapper> {
 public:
  explicit componentWrapper(std::shared_ptr<componentImpl> component) : component(std::move(component)) {}
  ~componentWrapper();
  componentWrapper(const componentWrapper&) = delete;
  componentWrapper& operator=(const componentWrapper&) = delete;

  std::shared_ptr<componentImpl> component;
  std::atomic<void*> handle{nullptr};  // the instance's interface object, once it exists
  uintptr_t id = 0;

  // Holds one reference on the new handler and drops the previous one.
  void setComponentHandler(abi::IComponentHandler* handler);
  void releaseComponentHandler();
  // The handler with one reference added for the caller, or null.
  abi::IComponentHandler* retainComponentHandler() const;

  void notifyParamBeginEdit(uint32_t id) const;
  void notifyParamPerformEdit(uint32_t id, double value) const;
  void notifyParamEndEdit(uint32_t id) const;
  void notifyLatencyChanged() const;
  // Success only when the host's IComponentHandler2 accepted setDirty;
  // ErrNotImplemented otherwise.
  base::Error markEditorDirty() const;

 private:
  mutable std::shared_mutex handlerMu;
  abi::IComponentHandler* componentHandler = nullptr;
};

// Builds the plug-in side of a new instance of `plugin` (null when the class
// gives no processor or its program list is invalid; the latter is logged).
std::shared_ptr<componentWrapper> newInstance(Plugin& plugin);

// The component of a freshly created processor.
std::shared_ptr<componentImpl> newComponent(std::shared_ptr<Processor> processor);

// Final release of an instance: unregister, terminate, release the handler.
void finalRelease(uintptr_t handle);

}  // namespace tarvik::plugin

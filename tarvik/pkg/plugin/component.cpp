/*
 * Answers the host's component, audio configuration and controller calls for one plug-in instance,
 * mostly by passing them to its Processor and parameter registry, and calls the host back through
 * its component handler. newInstance wires the pieces together, and finalRelease takes them apart.
 * The wrapper owns the component, which points back at it without owning it. Initialize, SetActive
 * and terminateOnce exclude each other through mu, while handlerMu guards only the handler pointer
 * and is not held during calls to the host. Value changes made by factory programs are flagged and
 * told to the host later, from its UI thread.
 */
#include "tarvik/pkg/plugin/component.h"

#include <cmath>

#include "base/format.h"
#include "base/log.h"
#include "tarvik/pkg/plugin/cbridge/host.h"
#include "tarvik/pkg/plugin/strings.h"
#include "tarvik/pkg/vst3/errors.h"

namespace tarvik::plugin {

namespace {

const base::Error errNoProcessor = base::Error::New("component has no processor");
const base::Error errNoRegistry = base::Error::New("processor has no parameter registry");

// How deep this thread is in calls of the plug-in to the host's component
// handler: the host may call back into the plug-in from inside one.
thread_local int callingHost = 0;

// Null when the processor lacks the interface, and also when p itself is null, so the constructor
// can probe without a check of its own.
template <class T>
T* capability(Processor* p) {
  return dynamic_cast<T*>(p);
}

}  // namespace

// Channel counts without a case of their own get one bit per channel from the lowest up: 3
// channels give (1 << 3) - 1 = 7. SetBusArrangements compares the host's wishes with this value
// and GetBusArrangement reports it, so both must keep using the same mapping.
uint64_t speakerArrangement(int32_t channels) {
  switch (channels) {
    case 1: return abi::kMono;
    case 2: return abi::kStereo;
    case 4: return abi::k40Music;
    case 5: return abi::k50;
    case 6: return abi::k51;
    case 7: return abi::k70Music;
    case 8: return abi::k71Music;
    default: break;
  }
  if (channels <= 0) return 0;
  // Shifting a 64-bit value by 64 or more is undefined, so these counts get all bits set instead.
  if (channels >= 64) return ~uint64_t{0};
  return (uint64_t{1} << channels) - 1;
}

componentImpl::componentImpl(std::shared_ptr<Processor> p) : processor(std::move(p)) {
  // The capability pointers found below point into the object that processor owns, so they stay
  // valid exactly as long as this component holds it.
  Processor* raw = processor.get();
  terminating = capability<TerminatingProcessor>(raw);
  processingState = capability<ProcessingStateProcessor>(raw);
  outputCapacity = capability<OutputEventCapacityProvider>(raw);
  automation = capability<AutomationParameterProcessor>(raw);
  controllerObserver = capability<ControllerParameterProcessor>(raw);
  latencyChange = capability<LatencyChangeProcessor>(raw);
  midiMapper = capability<MIDIControllerMapper>(raw);
  stateful = capability<StatefulProcessor>(raw);
  programProvider = capability<FactoryProgramProvider>(raw);
  editorProvider = capability<EditorProvider>(raw);
  editorState = capability<EditorStateProvider>(raw);
  hostCallObserver = capability<HostCallObserver>(raw);
  transportReader = capability<TransportReader>(raw);

  ownedCtx = process::NewContext(maxBlockSize, raw ? raw->GetParameters() : nullptr);
  processCtx.store(ownedCtx.get());
}

componentImpl::~componentImpl() = default;

// Dereferences the observer unchecked; trace has already made sure there is one.
void componentImpl::traceCall(std::string_view method, int64_t a, int64_t b, int64_t c, double f) const {
  HostCall call;
  call.Method = method;
  call.Int[0] = a;
  call.Int[1] = b;
  call.Int[2] = c;
  call.Float = f;
  hostCallObserver->ObserveHostCall(call);
}

std::expected<std::shared_ptr<param::Registry>, base::Error> componentImpl::parameterRegistry() const {
  if (!processor) return std::unexpected(errNoProcessor);
  auto reg = processor->GetParameters();
  if (!reg) return std::unexpected(errNoRegistry);
  return reg;
}

std::expected<state::Manager, base::Error> componentImpl::stateManager() const {
  auto reg = parameterRegistry();
  if (!reg) return std::unexpected(reg.error());
  state::Manager m(*reg);
  // The callbacks capture the processor's raw pointer, so the manager must not outlive this
  // component. SetState and GetState build a fresh one for each call and drop it before returning.
  if (StatefulProcessor* s = stateful) {
    m.SetCustomSaveFunc([s](state::Writer& w) { return s->SaveCustomState(w); });
    m.SetCustomLoadFunc([s](state::Reader& r) { return s->LoadCustomState(r); });
    m.SetPostLoadFunc([s] { s->CustomStateApplied(); });
  }
  return m;
}

std::shared_ptr<const bus::Configuration> componentImpl::buses() {
  // Before Initialize has cached a configuration, the processor is asked directly, so bus queries
  // can already be answered then.
  if (busConfig) return busConfig;
  return processor->GetBuses();
}

// ---------------------------------------------------------------------------
// IComponent

base::Error componentImpl::Initialize() {
  trace("IComponent.initialize");
  std::lock_guard<std::mutex> lock(mu);
  if (base::Error err = processor->Initialize(48000, maxBlockSize)) return err;
  // Cached only after the processor initialised successfully; ActivateBus depends on it.
  busConfig = processor->GetBuses();
  return {};
}

base::Error componentImpl::Terminate() {
  trace("IComponent.terminate");
  return terminateOnce();
}

// Reached from both the host's terminate call and finalRelease. The flag is set only after
// success, so a terminate that failed is tried again on final release, while one that succeeded is
// not repeated.
base::Error componentImpl::terminateOnce() {
  if (terminating == nullptr) return {};
  std::lock_guard<std::mutex> lock(mu);
  if (terminated) return {};
  if (base::Error err = terminating->Terminate()) return err;
  terminated = true;
  return {};
}

base::Error componentImpl::SetIOMode(int32_t mode) {
  trace("IComponent.setIoMode", mode);
  return {};
}

int32_t componentImpl::GetBusCount(int32_t mediaType, int32_t direction) {
  trace("IComponent.getBusCount", mediaType, direction);
  auto cfg = buses();
  if (!cfg) return 0;
  return cfg->GetBusCount(static_cast<bus::MediaType>(mediaType), static_cast<bus::Direction>(direction));
}

base::Error componentImpl::GetBusInfo(int32_t mediaType, int32_t direction, int32_t index, abi::BusInfo& out) {
  trace("IComponent.getBusInfo", mediaType, direction, index);
  auto cfg = buses();
  if (!cfg) return bus::ErrBusNotFound;
  auto info = cfg->GetBusInfo(static_cast<bus::MediaType>(mediaType), static_cast<bus::Direction>(direction), index);
  if (!info) return vst3::ErrNotImplemented;
  out.mediaType = info->MediaType;
  out.direction = info->Direction;
  out.channelCount = info->ChannelCount;
  putUTF16(info->Name, out.name, abi::kString128Units);
  out.busType = info->BusType;
  out.flags = info->DefaultActive() ? abi::kDefaultActive : 0;
  return {};
}

base::Error componentImpl::ActivateBus(int32_t mediaType, int32_t direction, int32_t index, bool state) {
  // The trace has three integer slots, all taken here, so the state travels in the floating-point
  // one.
  trace("IComponent.activateBus", mediaType, direction, index, state ? 1.0 : 0.0);
  // Uses the cached configuration rather than buses(), so activating a bus before a successful
  // Initialize answers ErrBusNotFound.
  if (!busConfig) return bus::ErrBusNotFound;
  return busConfig->SetBusActive(static_cast<bus::MediaType>(mediaType), static_cast<bus::Direction>(direction), index,
                                 state);
}

base::Error componentImpl::SetActive(bool state) {
  trace("IComponent.setActive", state ? 1 : 0);
  std::lock_guard<std::mutex> lock(mu);
  active = state;
  // The context belongs to the audio thread while a block may run; a host
  // that deactivates while processing gets it reset by the next block.
  if (!state && !processing.load() && inProcess.load() == 0) {
    if (process::Context* ctx = processCtx.load()) {
      ctx->ResetParameterChanges();
      ctx->ClearAllEvents();
    }
  }
  return processor->SetActive(state);
}

base::Error componentImpl::SetState(std::span<const uint8_t> data) {
  trace("IComponent.setState", static_cast<int64_t>(data.size()));
  auto mgr = stateManager();
  if (!mgr) return base::Errorf("set component state: %w", mgr.error());
  state::MemoryReader r(data);
  if (base::Error err = mgr->Load(r)) return base::Errorf("set component state: %w", err);
  return {};
}

std::expected<std::vector<uint8_t>, base::Error> componentImpl::GetState() {
  trace("IComponent.getState");
  auto mgr = stateManager();
  if (!mgr) return std::unexpected(base::Errorf("get component state: %w", mgr.error()));
  state::MemoryWriter w;
  if (base::Error err = mgr->Save(w)) return std::unexpected(base::Errorf("get component state: %w", err));
  return w.Take();
}

// ---------------------------------------------------------------------------
// IAudioProcessor configuration

base::Error componentImpl::SetBusArrangements(const uint64_t* inputs, int32_t numIns, const uint64_t* outputs,
                                              int32_t numOuts) {
  // A null array is acceptable only with a count of zero. Checking this first keeps the loop in
  // check from reading through null.
  if (numIns < 0 || numOuts < 0 || (inputs == nullptr && numIns > 0) || (outputs == nullptr && numOuts > 0))
    return vst3::ErrInvalidArgument;
  trace("IAudioProcessor.setBusArrangements", numIns, numOuts);
  auto cfg = buses();
  // Accepts only what the buses already have; nothing is reconfigured. The count must match and
  // every wanted arrangement must equal that of the bus: a host asking for mono on a two-channel
  // bus is refused. Without a configuration the count is 0, so only empty requests pass.
  auto check = [&](const uint64_t* wanted, int32_t count, bus::Direction dir) -> bool {
    int32_t have = cfg ? cfg->GetBusCount(bus::MediaTypeAudio, dir) : 0;
    if (count != have) return false;
    for (int32_t i = 0; i < count; ++i) {
      auto info = cfg->GetBusInfo(bus::MediaTypeAudio, dir, i);
      if (!info || wanted[i] != speakerArrangement(info->ChannelCount)) return false;
    }
    return true;
  };
  if (!check(inputs, numIns, bus::DirectionInput) || !check(outputs, numOuts, bus::DirectionOutput))
    return vst3::ErrInvalidArgument;
  return {};
}

std::expected<uint64_t, base::Error> componentImpl::GetBusArrangement(int32_t direction, int32_t index) {
  trace("IAudioProcessor.getBusArrangement", direction, index);
  auto cfg = buses();
  if (!cfg) return std::unexpected(bus::ErrBusNotFound);
  auto info = cfg->GetBusInfo(bus::MediaTypeAudio, static_cast<bus::Direction>(direction), index);
  if (!info) return std::unexpected(bus::ErrBusNotFound);
  return speakerArrangement(info->ChannelCount);
}

base::Error componentImpl::CanProcessSampleSize(int32_t symbolicSize) {
  trace("IAudioProcessor.canProcessSampleSize", symbolicSize);
  if (symbolicSize == abi::kSample32) return {};
  return vst3::ErrNotImplemented;
}

uint32_t componentImpl::GetLatencySamples() {
  trace("IAudioProcessor.getLatencySamples");
  return static_cast<uint32_t>(processor->GetLatencySamples());
}

uint32_t componentImpl::GetTailSamples() {
  trace("IAudioProcessor.getTailSamples");
  return static_cast<uint32_t>(processor->GetTailSamples());
}

// ---------------------------------------------------------------------------
// IEditController

int32_t componentImpl::GetParameterCount() {
  trace("IEditController.getParameterCount");
  auto reg = parameterRegistry();
  return reg ? (*reg)->Count() : 0;
}

base::Error componentImpl::GetParameterInfo(int32_t index, abi::ParameterInfo& out) {
  trace("IEditController.getParameterInfo", index);
  auto reg = parameterRegistry();
  if (!reg) return reg.error();
  param::ParameterPtr p = (*reg)->GetByIndex(index);
  if (!p) return vst3::ErrInvalidArgument;
  out.id = p->ID;
  putUTF16(p->Name, out.title, abi::kString128Units);
  putUTF16(p->ShortName, out.shortTitle, abi::kString128Units);
  putUTF16(p->Unit, out.units, abi::kString128Units);
  out.stepCount = p->StepCount;
  out.defaultNormalizedValue = p->DefaultValue;
  out.unitId = p->UnitID;
  out.flags = static_cast<int32_t>(p->Flags);
  return {};
}

base::Error componentImpl::GetParamStringByValue(uint32_t id, double normalized, char16_t* out) {
  // Owed edits go out first, so the host has been told of values a program changed before it gets
  // the text it asked for.
  tellOwedEdits();
  trace("IEditController.getParamStringByValue", id, 0, 0, normalized);
  auto reg = parameterRegistry();
  if (!reg) return reg.error();
  param::ParameterPtr p = (*reg)->Get(id);
  if (!p) return vst3::ErrInvalidArgument;
  std::string text = p->FormatValue(normalized);
  // With a null buffer the text is dropped and the call still succeeds.
  if (out != nullptr) putUTF16(text, out, abi::kString128Units);
  return {};
}

std::expected<double, base::Error> componentImpl::GetParamValueByString(uint32_t id, const char16_t* text) {
  trace("IEditController.getParamValueByString", id);
  auto reg = parameterRegistry();
  if (!reg) return std::unexpected(reg.error());
  param::ParameterPtr p = (*reg)->Get(id);
  if (!p) return std::unexpected(vst3::ErrInvalidArgument);
  return p->ParseValue(takeUTF16(text, abi::kString128Units));
}

double componentImpl::NormalizedParamToPlain(uint32_t id, double normalized) {
  tellOwedEdits();
  trace("IEditController.normalizedParamToPlain", id, 0, 0, normalized);
  auto reg = parameterRegistry();
  // Without a registry or a matching parameter the value comes back unchanged, since this call has
  // no way to report an error.
  if (!reg) return normalized;
  param::ParameterPtr p = (*reg)->Get(id);
  return p ? p->Denormalize(normalized) : normalized;
}

double componentImpl::PlainParamToNormalized(uint32_t id, double plain) {
  trace("IEditController.plainParamToNormalized", id, 0, 0, plain);
  auto reg = parameterRegistry();
  if (!reg) return plain;
  param::ParameterPtr p = (*reg)->Get(id);
  return p ? p->Normalize(plain) : plain;
}

void componentImpl::tellOwedEdits() {
  // Until a handler has been set, uiThread holds the default id, which equals that of no running
  // thread, so nothing is sent. A callingHost above zero means the host has called back from
  // inside one of our own calls, and telling it more now would nest another.
  if (!programs || wrapper == nullptr || callingHost > 0 || std::this_thread::get_id() != uiThread.load()) return;
  for (size_t k = 0; k < programs->watched.size(); ++k) {
    // Takes the flag before reading the value. If the audio thread applies another program in
    // between, it sets the flag again and the newer value is told next time; clearing after the
    // read could lose that change. The acquire pairs with the release store in
    // applyIndexReporting.
    if (!programs->owed[k].exchange(false, std::memory_order_acq_rel)) continue;
    const param::ParameterPtr& p = programs->watched[k];
    wrapper->notifyParamPerformEdit(p->ID, p->GetNormalized());
  }
}

double componentImpl::GetParamNormalized(uint32_t id) {
  tellOwedEdits();
  double value = 0;
  if (auto reg = parameterRegistry()) {
    if (param::ParameterPtr p = (*reg)->Get(id)) value = p->GetNormalized();
  }
  // Traced after the lookup, unlike the other calls, so that the observer sees the value being
  // returned; an unknown id shows as 0.
  trace("IEditController.getParamNormalized", id, 0, 0, value);
  return value;
}

base::Error componentImpl::SetParamNormalized(uint32_t id, double value) {
  return setParamNormalized(id, value, false);
}

base::Error componentImpl::SetParamNormalizedFromEditor(uint32_t id, double value) {
  return setParamNormalized(id, value, true);
}

// Common path for host and editor values; fromEditor decides which observer method hears of the
// change and whether the owed flag is settled.
base::Error componentImpl::setParamNormalized(uint32_t id, double value, bool fromEditor) {
  trace("IEditController.setParamNormalized", id, 0, 0, value);
  // The program parameter selects a program instead of taking a plain value, so it skips the
  // clamping and the observer below. A selection left pending for the audio thread counts as
  // success, just like one applied at once.
  if (programs && id == programs->parameter->ID) {
    auto applied = programs->selectFromController(value);
    if (!applied) return applied.error();
    return {};
  }
  auto reg = parameterRegistry();
  if (!reg) return reg.error();
  param::ParameterPtr p = (*reg)->Get(id);
  if (!p) return vst3::ErrInvalidArgument;
  // NaN would pass through std::clamp unchanged, and infinities would jump to an end of the range,
  // so both are ignored while still reporting success. Finite values are clamped: 1.5 is stored
  // and reported as 1.0.
  if (!std::isfinite(value)) return {};
  double clamped = std::clamp(value, 0.0, 1.0);
  p->SetNormalized(clamped);
  // The editor's edit reaches the host right after this, with its own
  // performEdit.
  if (fromEditor && programs) programs->settle(id);
  if (controllerObserver != nullptr) {
    if (fromEditor) {
      controllerObserver->EditorParameterChanged(id, clamped);
    } else {
      controllerObserver->ControllerParameterChanged(id, clamped);
    }
  }
  return {};
}

// ---------------------------------------------------------------------------
// componentWrapper

componentWrapper::~componentWrapper() { releaseComponentHandler(); }

void componentWrapper::setComponentHandler(abi::IComponentHandler* handler) {
  component->uiThread.store(std::this_thread::get_id());
  // The new reference is taken before the old one is dropped, so handing over the same handler
  // twice cannot bring its count to zero in between.
  if (handler != nullptr) cbridge::funknown_addRef(handler);
  abi::IComponentHandler* previous;
  {
    std::unique_lock<std::shared_mutex> lock(handlerMu);
    previous = componentHandler;
    componentHandler = handler;
  }
  // Released outside the lock, because the release runs the host's code, and a call from there
  // back into this wrapper would block on handlerMu.
  if (previous != nullptr) cbridge::funknown_release(previous);
}

// Run by finalRelease and again by the destructor. The pointer is cleared as it is taken, so the
// second run finds null and releases nothing.
void componentWrapper::releaseComponentHandler() {
  abi::IComponentHandler* previous;
  {
    std::unique_lock<std::shared_mutex> lock(handlerMu);
    previous = componentHandler;
    componentHandler = nullptr;
  }
  if (previous != nullptr) cbridge::funknown_release(previous);
}

abi::IComponentHandler* componentWrapper::retainComponentHandler() const {
  std::shared_lock<std::shared_mutex> lock(handlerMu);
  // The reference is added while the shared lock is held. A replacement needs the exclusive lock
  // and drops the old reference only afterwards, so the handler cannot lose the wrapper's
  // reference between the read and this call.
  if (componentHandler != nullptr) cbridge::funknown_addRef(componentHandler);
  return componentHandler;
}

namespace {
// Runs f with a retained handler, outside the lock, and releases it after.
template <class F>
void withHandler(const componentWrapper& w, F&& f) {
  abi::IComponentHandler* h = w.retainComponentHandler();
  if (h == nullptr) return;
  // A counter rather than a flag, since the calls can nest: if the host calls back and that leads
  // to another notification, the count goes from 1 to 2 and back to 1, and the outer call is still
  // seen as running.
  ++callingHost;
  f(h);
  --callingHost;
  cbridge::funknown_release(h);
}
}  // namespace

void componentWrapper::notifyParamBeginEdit(uint32_t pid) const {
  withHandler(*this, [&](abi::IComponentHandler* h) { cbridge::componentHandler_beginEdit(h, pid); });
}

void componentWrapper::notifyParamPerformEdit(uint32_t pid, double value) const {
  withHandler(*this, [&](abi::IComponentHandler* h) { cbridge::componentHandler_performEdit(h, pid, value); });
}

void componentWrapper::notifyParamEndEdit(uint32_t pid) const {
  withHandler(*this, [&](abi::IComponentHandler* h) { cbridge::componentHandler_endEdit(h, pid); });
}

void componentWrapper::notifyLatencyChanged() const {
  withHandler(*this, [&](abi::IComponentHandler* h) { cbridge::componentHandler_latencyChanged(h); });
}

base::Error componentWrapper::markEditorDirty() const {
  // Starts as not implemented, so having no handler gives the same answer as a host that declines.
  abi::tresult r = abi::kNotImplemented;
  withHandler(*this, [&](abi::IComponentHandler* h) { r = cbridge::componentHandler_setDirty(h, true); });
  if (r == abi::kResultOk) return {};
  return vst3::ErrNotImplemented;
}

// ---------------------------------------------------------------------------
// Instances

std::shared_ptr<componentImpl> newComponent(std::shared_ptr<Processor> processor) {
  return std::make_shared<componentImpl>(std::move(processor));
}

// Builds the instance without entering it in the registry: the wrapper's id is still 0 on return.
// The programs are created before the wrapper, so an invalid list ends the attempt before anything
// refers to a half-built instance.
std::shared_ptr<componentWrapper> newInstance(Plugin& plugin) {
  std::shared_ptr<Processor> processor = plugin.CreateProcessor();
  if (!processor) return nullptr;
  auto component = newComponent(std::move(processor));
  if (component->programProvider != nullptr) {
    auto reg = component->parameterRegistry();
    if (!reg) {
      base::Diagf("%v", base::Errorf("invalid factory program list: %w", vst3::ErrInvalidArgument));
      return nullptr;
    }
    auto programs = newFactoryPrograms(*component->programProvider, *reg);
    if (!programs) {
      base::Diagf("%v", programs.error());
      return nullptr;
    }
    component->programs = std::move(*programs);
  }
  auto wrapper = std::make_shared<componentWrapper>(component);
  // A plain pointer, because the wrapper already owns the component and a shared one would keep
  // both alive forever.
  component->wrapper = wrapper.get();
  if (component->latencyChange != nullptr) {
    // The processor is owned by the component, and that by the wrapper, so a notifier holding a
    // shared pointer could close a cycle. Once the wrapper is gone, the lock fails and a late
    // latency notice does nothing.
    std::weak_ptr<componentWrapper> weak = wrapper;
    component->latencyChange->SetLatencyChangeNotifier([weak] {
      if (auto w = weak.lock()) w->notifyLatencyChanged();
    });
  }
  return wrapper;
}

void finalRelease(uintptr_t handle) {
  if (handle == 0) return;
  std::shared_ptr<componentWrapper> w = unregisterComponent(handle);
  if (!w) return;
  // A failed terminate is only logged, so the handler is released either way.
  if (base::Error err = w->component->terminateOnce()) base::Diagf("terminate component on final release: %v", err);
  // Done explicitly rather than left to the destructor, since another holder of the wrapper could
  // delay that and keep the host's handler referenced.
  w->releaseComponentHandler();
}

}  // namespace tarvik::plugin

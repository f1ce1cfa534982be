// What a plug-in offers the host bridge.
//
// A plug-in class implements Plugin; every instance the host creates gets its
// own Processor. The bridge discovers optional features at run time: a
// processor that also implements one of the capability interfaces below (by
// plain C++ inheritance) is asked for that feature, one that does not simply
// goes without it.
//
//   class MyProcessor : public plugin::Processor,
//                       public plugin::StatefulProcessor,
//                       public plugin::FactoryProgramProvider { ... };
//
// Threads: ProcessAudio and AutomationParameterChanged run on the host's
// audio thread and must neither allocate nor lock; everything else runs on the
// host's UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/framework/plugin/info.h"
#include "tarvik/pkg/plugin/editor.h"

namespace tarvik::param {
class Registry;
}
namespace tarvik::bus {
class Configuration;
}
namespace tarvik::process {
class Context;
}
namespace tarvik::state {
class Reader;
class Writer;
}

namespace tarvik::plugin {

class Processor {
 public:
  virtual ~Processor() = default;

  // The buses; asked at initialize (and kept), or while none is kept.
  virtual std::shared_ptr<const bus::Configuration> GetBuses() = 0;
  virtual int32_t GetLatencySamples() = 0;
  // The instance's parameters; the same registry every time.
  virtual std::shared_ptr<param::Registry> GetParameters() = 0;
  virtual int32_t GetTailSamples() = 0;
  // Called at initialize with 48000 Hz and again at every setupProcessing
  // with the host's sample rate and maximum block size.
  virtual base::Error Initialize(double sampleRate, int32_t maxBlockSize) = 0;
  // One block or sub-block of audio (audio thread).
  virtual void ProcessAudio(process::Context& ctx) = 0;
  virtual base::Error SetActive(bool active) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // The class description; asked once at registration.
  virtual Info GetInfo() = 0;
  // A new, independent processor for one instance (null: no instance).
  virtual std::shared_ptr<Processor> CreateProcessor() = 0;
};

// ---------------------------------------------------------------------------
// Optional capabilities of a processor.

// Terminated at most once per instance (host terminate or final release).
class TerminatingProcessor {
 public:
  virtual ~TerminatingProcessor() = default;
  virtual base::Error Terminate() = 0;
};

// Told when the host switches processing on and off (may be the audio thread).
class ProcessingStateProcessor {
 public:
  virtual ~ProcessingStateProcessor() = default;
  virtual base::Error SetProcessing(bool processing) = 0;
};

// Announces how many output events a block of the given size may produce.
class OutputEventCapacityProvider {
 public:
  virtual ~OutputEventCapacityProvider() = default;
  virtual int32_t OutputEventCapacity(int32_t maxBlockSize) = 0;
};

// Told of every parameter change applied during processing (audio thread).
class AutomationParameterProcessor {
 public:
  virtual ~AutomationParameterProcessor() = default;
  virtual void AutomationParameterChanged(uint32_t id, double value) = 0;
};

// Told of every value the host or the editor sets through the controller.
class ControllerParameterProcessor {
 public:
  virtual ~ControllerParameterProcessor() = default;
  virtual void ControllerParameterChanged(uint32_t id, double value) = 0;
  // A value the editor set within an edit gesture of the user's. A processor
  // that treats the user's edits apart from the host's overrides this; by
  // default it is one more controller change.
  virtual void EditorParameterChanged(uint32_t id, double value) { ControllerParameterChanged(id, value); }
};

// Receives, once at instance creation, a function that tells the host the
// latency changed.
class LatencyChangeProcessor {
 public:
  virtual ~LatencyChangeProcessor() = default;
  virtual void SetLatencyChangeNotifier(std::function<void()> notify) = 0;
};

// Maps MIDI controllers of an event input bus to parameters.
class MIDIControllerMapper {
 public:
  virtual ~MIDIControllerMapper() = default;
  // The parameter for that controller, or nothing.
  virtual std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller) = 0;
};

// Adds a custom block to the component state.
class StatefulProcessor {
 public:
  virtual ~StatefulProcessor() = default;
  virtual base::Error SaveCustomState(state::Writer& w) = 0;
  // The reader ends where the block ends. The state's parameter values are
  // applied after this returns.
  virtual base::Error LoadCustomState(state::Reader& r) = 0;
  // Runs once a state whose block LoadCustomState took has been applied
  // completely, parameter values included: the place for whatever part of the
  // block only makes sense together with the restored values.
  virtual void CustomStateApplied() {}
};

// A factory program list: becomes a "Program" parameter and the host's
// program list.
struct FactoryProgramList {
  int32_t ID = 0;                  // list id, >= 0
  std::string Name;                // list name, also the root unit's name; not empty
  uint32_t ParameterID = 0;        // id of the program-change parameter created for it
  std::vector<std::string> Names;  // program names, none empty
  int32_t DefaultIndex = 0;        // 0 <= DefaultIndex < Names.size()
};

class FactoryProgramProvider {
 public:
  virtual ~FactoryProgramProvider() = default;
  virtual FactoryProgramList FactoryPrograms() = 0;
  // Loads program `index`. Called from the UI thread, or from the audio thread
  // when the host selects programs while processing.
  virtual void ApplyFactoryProgram(int32_t index) = 0;
};

// Says which parts of the host's transport ProcessAudio reads (the
// process::Need... flags), so that the host knows what to deliver. A
// processor without it reads nothing of the transport beyond
// ProjectTimeSamples.
class TransportReader {
 public:
  virtual ~TransportReader() = default;
  virtual uint32_t TransportReads() = 0;
};

class EditorProvider {
 public:
  virtual ~EditorProvider() = default;
  // The editor for one view, or null for none.
  virtual std::shared_ptr<EditorView> CreateEditor(EditorContext ctx) = 0;
};

// Gives the controller state its own content instead of the component state.
class EditorStateProvider {
 public:
  virtual ~EditorStateProvider() = default;
  virtual base::Error SaveEditorState(state::Writer& w) = 0;
  virtual base::Error LoadEditorState(state::Reader& r) = 0;
};

// One host call as reported to a HostCallObserver. Method is a static text
// ("IComponent.setActive"); members a call does not use are zero.
struct HostCall {
  std::string_view Method;
  int64_t Int[3] = {0, 0, 0};
  double Float = 0;
};

// A diagnostic hook: sees host calls before the bridge acts on them. It is
// called on whatever thread made the call (the audio thread for process), so it
// must be thread-safe and, there, must not allocate.
class HostCallObserver {
 public:
  virtual ~HostCallObserver() = default;
  virtual void ObserveHostCall(const HostCall& call) = 0;
};

// ---------------------------------------------------------------------------
// Registration

// The vendor record the factory reports.
struct FactoryInfo {
  std::string Vendor;
  std::string URL;
  std::string Email;
  bool operator==(const FactoryInfo&) const = default;
};

// The framework's defaults, reported until SetFactoryInfo replaces them.
FactoryInfo DefaultFactoryInfo();
// Replaces the whole vendor record.
void SetFactoryInfo(FactoryInfo info);
// The record currently reported.
FactoryInfo CurrentFactoryInfo();

// Validates the classes and publishes them as the factory's class list in one
// step; a failing call leaves the published list as it was.
base::Error RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins);

// Start-up registration failed: the factory is withheld from the host, which
// then sees an unusable module instead of a crashed process.
void MarkRegistrationFailed(const base::Error& err);
bool RegistrationFailed();

}  // namespace tarvik::plugin

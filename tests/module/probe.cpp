/*
 * Supplies plug-ins that record what a host does to them and misbehave on request. The richest
 * processor keeps counters, logs and per-block records, and writes them as text through its custom
 * state, where a test reads them back. Two choice parameters pick the operation that returns an
 * error or panics, so a test steers failures with ordinary parameter changes. A host process call
 * is expected to be announced through ObserveHostCall first, because that clears the block records
 * which automation changes and ProcessAudio then fill. Editor views write into the same
 * processor's log, so they depend on it staying alive. Two smaller plug-ins cover a processor
 * without optional capabilities and one with an odd program list.
 */
#include "tests/module/probe.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "base/fault.h"
#include "base/format.h"
#include "base/log.h"
#include "tarvik/pkg/framework/process/process.h"
#include "tarvik/pkg/framework/state/io.h"

namespace testmodule {

namespace bus = tarvik::bus;
namespace process = tarvik::process;
namespace state = tarvik::state;
namespace midi = tarvik::midi;

// The position in this table is what counts: targetOptions makes it the option's value, and is()
// compares that value with a Target. Entries must therefore stand in the order of the enum, or
// choosing one name would trigger another operation.
const char* const targetNames[targetCount] = {
    "None",       "Initialize",   "SetActive",    "Terminate",    "SetProcessing", "Process",    "SaveState",
    "GetBuses",   "Automation",   "EditorAttach", "EditorResize", "EditorScale",   "EditorTick",
};
// Names and gains are paired by index, so both lists must keep the same length and order. Index 1
// is "Half" and gives a gain of 0.5.
const std::vector<std::string> programNames = {"Init", "Half", "Quiet"};
const double programGains[3] = {1.0, 0.5, 0.1};

namespace {

// The option's value is its index, so the parameter's plain value can be compared directly with a
// Target: "Process" stands at index 5 and yields 5.
std::vector<param::ChoiceOption> targetOptions() {
  std::vector<param::ChoiceOption> out;
  for (int i = 0; i < targetCount; ++i) out.push_back({static_cast<double>(i), targetNames[i], {}});
  return out;
}

// A parameter that cannot be built is a mistake in this code rather than a condition to handle, so
// it panics here and a constructor does not go on with an unusable pointer.
param::ParameterPtr must(param::Builder b) {
  param::BuildResult r = b.TryBuild();
  if (r.Err) base::Panic(r.Err);
  return r.Param;
}

// A host-call counter that never allocates: methods are static texts.
struct observedCall {
  // The view does not own its characters, so the method text has to outlive the record.
  std::string_view method;
  int64_t count = 0;
  plugin::HostCall last;
};

// What one ProcessAudio call received. The events field counts all input events while event keeps
// the first 16, so the count can exceed what is stored and readers must clamp it.
struct chunkRecord {
  int64_t numSamples = 0;
  size_t inputs = 0;
  size_t outputs = 0;
  size_t inputBuses = 0;
  size_t outputBuses = 0;
  int64_t projectTimeSamples = 0;
  double projectTimeMusic = 0;
  int64_t continuousTimeSamples = 0;
  double gain = 0;
  int events = 0;
  std::array<midi::Event, 16> event{};
};

// State falls into two groups. Lifecycle, memo and editor records are guarded by mu, while the
// block records use fixed arrays without a lock so that recording them neither waits nor
// allocates. The fail parameter makes the chosen operation return an error, and fault makes it
// panic. An operation reacts only if its own method tests for its target.
class probeProcessor final : public plugin::Processor,
                             public plugin::TerminatingProcessor,
                             public plugin::ProcessingStateProcessor,
                             public plugin::OutputEventCapacityProvider,
                             public plugin::AutomationParameterProcessor,
                             public plugin::ControllerParameterProcessor,
                             public plugin::LatencyChangeProcessor,
                             public plugin::MIDIControllerMapper,
                             public plugin::StatefulProcessor,
                             public plugin::FactoryProgramProvider,
                             public plugin::EditorStateProvider,
                             public plugin::EditorProvider,
                             public plugin::TransportReader,
                             public plugin::HostCallObserver {
 public:
  // Parameters, registry and buses are all set up here, so GetBuses and GetParameters hand out the
  // same objects for the processor's whole life.
  probeProcessor() : registry(param::NewRegistry()) {
    gain = must(param::New(gainID, "Gain").Default(1));
    fail = must(param::Choice(failID, "Fail", targetOptions()));
    fault = must(param::Choice(faultID, "Fault", targetOptions()));
    echo = must(param::Choice(echoID, "Echo", {{0, "Off", {}}, {1, "Echo", {}}, {2, "Echo+Invalid", {}}}));
    // With 512 steps over a range of 0 to 512, one step is one sample.
    latency = must(param::New(latencyID, "Latency").Range(0, 512).Steps(512).Unit("samples"));
    // Tests shortening of long names. In UTF-16 the 126 letters are followed by a surrogate pair
    // at units 127 and 128, so a cut after 127 units would split a character.
    longName = must(param::New(longNameID, std::string(126, 'a') + "\xF0\x9F\x8E\xB5tail").ShortName("Long"));
    editor = must(param::Choice(editorID, "Editor", {{0, "Full", {}}, {1, "Basic", {}}, {2, "None", {}}, {3, "Empty", {}}}));
    if (base::Error err = registry->Add({gain, fail, fault, echo, latency, longName, editor})) base::Panic(err);
    buses = std::make_shared<const bus::Configuration>(bus::NewBuilder()
                                                           .WithAudioInput("Input", 2)
                                                           .WithAudioOutput("Output", 2)
                                                           .WithEventInput(std::string(200, 'b'), 1)
                                                           .WithEventOutput("Notes Out", 1)
                                                           .MustBuild());
  }

  // Processor ---------------------------------------------------------------

  std::shared_ptr<const bus::Configuration> GetBuses() override {
    // The return type has no room for an error, so this operation offers a panic but no refusal.
    if (is(fault, targetGetBuses)) base::Panic("probe: fault in GetBuses");
    return buses;
  }
  // Reads the parameter at each call, so a new latency is visible as soon as the parameter
  // changes. ControllerParameterChanged is what announces it.
  int32_t GetLatencySamples() override { return static_cast<int32_t>(latency->GetPlain()); }
  std::shared_ptr<param::Registry> GetParameters() override { return registry; }
  int32_t GetTailSamples() override { return 77; }

  // The count and arguments are stored before the fault and fail tests, so a refused or panicking
  // call still shows up in the report. SetActive and Terminate keep the same order.
  base::Error Initialize(double sampleRate, int32_t maxBlockSize) override {
    std::lock_guard<std::mutex> lock(mu);
    ++initializeCount;
    lastRate = sampleRate;
    lastMaxBlock = maxBlockSize;
    if (is(fault, targetInitialize)) base::Panic("probe: fault in Initialize");
    if (is(fail, targetInitialize)) return base::Error::New("probe: initialize refused");
    return {};
  }

  base::Error SetActive(bool active) override {
    std::lock_guard<std::mutex> lock(mu);
    ++setActiveCount;
    lastActive = active;
    if (is(fault, targetSetActive)) base::Panic("probe: fault in SetActive");
    if (is(fail, targetSetActive)) return base::Error::New("probe: activation refused");
    return {};
  }

  // Scales the input by the gain, records the block, then sends events according to the echo mode.
  // It takes no lock and writes to fixed storage.
  void ProcessAudio(process::Context& ctx) override {
    processControlWord = _mm_getcsr();  // the floating-point mode the block runs in
    // Tested after the control word is stored but before audio or records are touched, so a
    // faulting block leaves no chunk entry.
    if (is(fault, targetProcess)) base::Panic("probe: fault in ProcessAudio");
    // Read once, so the whole sub-block uses one gain and the recorded gain is the one applied.
    const double g = gain->GetNormalized();
    const size_t n = static_cast<size_t>(ctx.NumSamples());
    for (size_t c = 0; c < ctx.Output.size(); ++c) {
      process::Channel out = ctx.Output[c];
      const size_t len = std::min(n, out.size());
      for (size_t i = 0; i < len; ++i) {
        // A missing input channel or sample counts as silence. With one input and two output
        // channels, the second output is filled with zeros rather than left with old content.
        float in = c < ctx.Input.size() && i < ctx.Input[c].size() ? ctx.Input[c][i] : 0.0f;
        out[i] = static_cast<float>(in * g);
      }
    }

    std::vector<midi::Event>& events = ctx.EventScratch();
    // The scratch vector belongs to the context and may hold events from earlier use; without
    // clearing, those would be recorded and echoed again.
    events.clear();
    ctx.AppendInputEvents(events);
    // After 64 sub-blocks in one host call, further ones are processed but not recorded.
    if (chunkCount < chunks.size()) {
      chunkRecord& r = chunks[chunkCount++];
      // Slots are reused after each reset of chunkCount. The bus and event counters below add to
      // what is there, so the old record has to be wiped first.
      r = chunkRecord{};
      r.numSamples = ctx.NumSamples();
      r.inputs = ctx.Input.size();
      r.outputs = ctx.Output.size();
      if (ctx.Buses) {
        // Counts the buses that have channels in this block; a bus with an empty channel list adds
        // nothing.
        for (const auto& b : ctx.Buses->InputBuses) r.inputBuses += b.Channels.empty() ? 0 : 1;
        for (const auto& b : ctx.Buses->OutputBuses) r.outputBuses += b.Channels.empty() ? 0 : 1;
      }
      r.projectTimeSamples = ctx.Transport.ProjectTimeSamples;
      r.projectTimeMusic = ctx.Transport.ProjectTimeMusic;
      r.continuousTimeSamples = ctx.Transport.ContinuousTimeSamples;
      r.gain = g;
      // With 20 events, the first 16 are stored and the count still reaches 20.
      for (const midi::Event& e : events) {
        if (r.events < static_cast<int>(r.event.size())) r.event[static_cast<size_t>(r.events)] = e;
        ++r.events;
      }
    }
    // Advanced after the sub-block, so an automation change arriving next is stamped with the
    // start of the following one. After a first sub-block of 64 samples, that stamp is 64.
    blockPosition += ctx.NumSamples();
    const auto mode = static_cast<int32_t>(echo->GetPlain());
    // A threshold rather than an equality, so the mode with invalid events echoes the input as
    // well.
    if (mode >= echoNotes) {
      for (const midi::Event& e : events) ctx.AddOutputEvent(e);
    }
    // Each event is wrong in one respect: channel 16 is above the last channel 15, note 128 is
    // above 127, offset n lies just past the last sample n - 1, and the last one carries a control
    // change type. They follow the echoed events, so a test can see whether the good ones survive.
    if (mode == echoWithInvalid) {
      midi::Event badChannel = midi::NewNoteOn(0, 60, 100, 0);
      badChannel.Channel = 16;
      midi::Event badNote = midi::NewNoteOn(0, 60, 100, 0);
      badNote.Data1 = 128;
      midi::Event late = midi::NewNoteOn(0, 61, 100, static_cast<int32_t>(n));
      midi::Event controller = midi::NewNoteOn(0, 62, 100, 0);
      controller.Type = midi::EventTypeControlChange;
      ctx.AddOutputEvent(badChannel);
      ctx.AddOutputEvent(badNote);
      ctx.AddOutputEvent(late);
      ctx.AddOutputEvent(controller);
    }
  }

  // Capabilities --------------------------------------------------------------

  base::Error Terminate() override {
    std::lock_guard<std::mutex> lock(mu);
    ++terminateCount;
    base::Diagf("probe: terminate %d", terminateCount);
    if (is(fault, targetTerminate)) base::Panic("probe: fault in Terminate");
    if (is(fail, targetTerminate)) return base::Error::New("probe: terminate refused");
    return {};
  }

  // Works without mu, which is why its two fields are atomic.
  base::Error SetProcessing(bool processing) override {
    ++setProcessingCount;
    lastProcessing = processing;
    if (is(fail, targetSetProcessing)) return base::Error::New("probe: processing refused");
    return {};
  }

  // ProcessAudio records the positions of every sub-block.
  uint32_t TransportReads() override { return process::NeedContinuousTime | process::NeedMusicalTime; }

  // At least 256, and a quarter of the block size once that is larger: 512 samples give 256, 4096
  // give 1024.
  int32_t OutputEventCapacity(int32_t maxBlockSize) override { return std::max(256, maxBlockSize / 4); }

  // Stores the change with the current chunkCount, which is the index of the sub-block about to be
  // recorded, and with its start position. Changes beyond 256 in one host call are dropped, as the
  // array must not grow.
  void AutomationParameterChanged(uint32_t id, double value) override {
    if (is(fault, targetAutomation)) base::Panic("probe: fault in AutomationParameterChanged");
    if (automationCount < automation.size()) automation[automationCount++] = {id, value, chunkCount, blockPosition};
  }

  void ControllerParameterChanged(uint32_t id, double value) override {
    std::lock_guard<std::mutex> lock(mu);
    controllerLog.push_back({id, value, 0});
    // The notifier runs while mu is held. It must not call, on the same thread, a method that
    // locks mu, such as SetActive or SaveCustomState; GetLatencySamples takes no lock and can be
    // called.
    if (id == latencyID && notifyLatency) notifyLatency();
  }

  // An empty function is accepted and switches the notification off, since the caller tests it
  // before use.
  void SetLatencyChangeNotifier(std::function<void()> notify) override {
    std::lock_guard<std::mutex> lock(mu);
    ++notifierCount;
    notifyLatency = std::move(notify);
  }

  // Answers for the first channel of the first bus and leaves the rest unassigned. Besides valid
  // ids it returns two that name no parameter here, so a test can see how the host treats them.
  std::optional<uint32_t> MIDIControllerAssignment(int32_t busIndex, int16_t channel, int16_t controller) override {
    if (busIndex != 0 || channel != 0) return std::nullopt;
    switch (controller) {
      case 7: return gainID;
      case 1: return 99;          // not a parameter of this plug-in
      case 2: return 0xFFFFFFFFu;  // the "no parameter" id
      case 129: return latencyID;
      default: return std::nullopt;
    }
  }

  // The report is built before writing, and report() takes mu itself. Locking mu here too would
  // deadlock, because std::mutex is not recursive.
  base::Error SaveCustomState(state::Writer& w) override {
    if (is(fail, targetSaveState)) return base::Error::New("probe: save refused");
    std::string text = report();
    return state::WriteFull(w, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  // Restores nothing but the memo from a saved report; the other lines are ignored. Two special
  // memo texts trigger a panic or an error, and both are tested before anything is stored, so a
  // refused load leaves memo and loadCount as they were.
  base::Error LoadCustomState(state::Reader& r) override {
    auto bytes = state::ReadAtMost(r, 1 << 20);
    if (!bytes) return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    std::string m;
    // The memo runs from byte 5 to the first newline, or to the end if there is none. In
    // "memo=abc\nloads=3" the newline is at 8, so 8 - 5 = 3 characters are taken. Text without the
    // prefix yields an empty memo.
    if (text.starts_with("memo=")) m = text.substr(5, text.find('\n') == std::string::npos ? std::string::npos : text.find('\n') - 5);
    if (m == memoFaultLoad) base::Panic("probe: fault in LoadCustomState");
    if (m == memoFailLoad) return base::Error::New("probe: load refused");
    std::lock_guard<std::mutex> lock(mu);
    memo = m;
    ++loadCount;
    return {};
  }

  plugin::FactoryProgramList FactoryPrograms() override {
    return plugin::FactoryProgramList{programListID, "Factory", programID, programNames, 0};
  }

  // Logs the index even when it is out of range, so the test sees what the host sent, but changes
  // the gain for 0 to 2 only. Index 1 sets it to 0.5. The log stops at 64 entries.
  void ApplyFactoryProgram(int32_t index) override {
    if (programLogCount < programLog.size()) programLog[programLogCount++] = index;
    if (index >= 0 && index < 3) gain->SetNormalized(programGains[index]);
  }

  base::Error SaveEditorState(state::Writer& w) override {
    std::string text;
    {
      // Held just long enough to copy the memo, so the writer is not called with the lock taken.
      std::lock_guard<std::mutex> lock(mu);
      text = "editor:" + editorMemo;
    }
    return state::WriteFull(w, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  }

  base::Error LoadEditorState(state::Reader& r) override {
    auto bytes = state::ReadAtMost(r, 1 << 16);
    if (!bytes) return bytes.error();
    std::string text(bytes->begin(), bytes->end());
    // The check precedes the assignment, so foreign data leaves the current editor memo in place.
    // The prefix is 7 characters long, which is where the memo starts.
    if (!text.starts_with("editor:")) return base::Error::New("probe: not an editor state");
    std::lock_guard<std::mutex> lock(mu);
    editorMemo = text.substr(7);
    return {};
  }

  std::shared_ptr<plugin::EditorView> CreateEditor(plugin::EditorContext ctx) override;

  // The editor's record of what reached it.
  void logView(std::string line) {
    // Takes mu itself, so callers must not hold it.
    std::lock_guard<std::mutex> lock(mu);
    viewLog.push_back(std::move(line));
  }
  // Called by the editor's timer. The counter is atomic, so it needs no lock, and a tick that
  // panics is not counted.
  void countTick() {
    if (is(fault, targetEditorTick)) base::Panic("probe: fault in the editor's tick");
    ++ticks;
  }
  bool failing(Target t) const { return is(fail, t); }
  bool faulting(Target t) const { return is(fault, t); }
  int32_t editorKind() const { return static_cast<int32_t>(editor->GetPlain()); }

  // Counts host calls by method and keeps the latest arguments of each. It also marks the start of
  // a host block.
  void ObserveHostCall(const plugin::HostCall& call) override {
    // The reset has to come before the block's automation and sub-blocks are delivered. From then
    // on the report describes the latest process call only, whereas the call counters and the
    // program log keep accumulating.
    if (call.Method == "IAudioProcessor.process") {
      chunkCount = 0;
      automationCount = 0;
      blockPosition = 0;
    }
    for (size_t i = 0; i < observedCount; ++i) {
      // Method texts are static, so the same call always brings the same pointer.
      if (observed[i].method.data() == call.Method.data() || observed[i].method == call.Method) {
        // A repeated method reuses its entry, so the table grows with the number of different
        // methods and not with the number of calls.
        ++observed[i].count;
        observed[i].last = call;
        return;
      }
    }
    // A 65th different method is left out rather than allocated for.
    if (observedCount < observed.size()) observed[observedCount++] = {call.Method, 1, call};
  }

 private:
  // Plain values of these choices are the option indexes, so the cast loses nothing. "None"
  // matches no target that is tested.
  static bool is(const param::ParameterPtr& p, Target t) { return static_cast<int32_t>(p->GetPlain()) == t; }

  // What the probe saw, as "key=value" lines: the test reads it back through
  // the component state.
  std::string report() {
    // Call this between blocks: mu does not cover the chunk, automation, program and host call
    // arrays, which are written without it.
    std::lock_guard<std::mutex> lock(mu);
    // The memo line must stay first, because LoadCustomState looks for its prefix at the very
    // start.
    std::string out = "memo=" + memo + "\n";
    out += base::Format("initialize=%d %v %d\n", initializeCount, lastRate, lastMaxBlock);
    out += base::Format("mxcsr=%d\n", processControlWord);
    out += base::Format("terminate=%d\n", terminateCount);
    out += base::Format("setActive=%d %t\n", setActiveCount, lastActive);
    out += base::Format("setProcessing=%d %t\n", setProcessingCount.load(), lastProcessing.load());
    out += base::Format("notifiers=%d\n", notifierCount);
    out += base::Format("loads=%d\n", loadCount);
    out += "programs=";
    for (size_t i = 0; i < programLogCount; ++i) out += base::Format("%s%d", i ? "," : "", programLog[i]);
    out += "\ncontroller=";
    for (size_t i = 0; i < controllerLog.size(); ++i)
      out += base::Format("%s%d:%v", i ? "," : "", controllerLog[i].id, controllerLog[i].value);
    out += "\nautomation=";
    for (size_t i = 0; i < automationCount; ++i)
      out += base::Format("%s%d:%v@%d", i ? "," : "", automation[i].id, automation[i].value, automation[i].chunk);
    // The same changes with the sample of the host block they took effect at.
    out += "\napplied=";
    // Unlike the list above, which gives the sub-block's index, this one gives samples. A change
    // made after a first sub-block of 64 samples reads "@1" there and "@64" here.
    for (size_t i = 0; i < automationCount; ++i)
      out += base::Format("%s%d:%v@%d", i ? "," : "", automation[i].id, automation[i].value, automation[i].position);
    out += base::Format("\nticks=%d", ticks.load());
    for (const std::string& v : viewLog) out += "\nview=" + v;
    out += base::Format("\nchunks=%d\n", chunkCount);
    for (size_t i = 0; i < chunkCount; ++i) {
      const chunkRecord& r = chunks[i];
      out += base::Format("chunk=%d %d %d %d %d %d %v %d %v", r.numSamples, r.inputs, r.outputs, r.inputBuses,
                          r.outputBuses, r.projectTimeSamples, r.projectTimeMusic, r.continuousTimeSamples, r.gain);
      // Clamped because the count may be larger than the 16 stored events.
      for (int e = 0; e < std::min<int>(r.events, static_cast<int>(r.event.size())); ++e) {
        out.push_back(' ');
        out.append(r.event[static_cast<size_t>(e)].String());
      }
      out += "\n";
    }
    for (size_t i = 0; i < observedCount; ++i) {
      const observedCall& c = observed[i];
      out += base::Format("call=%s %d %d %d %d %v\n", c.method, c.count, c.last.Int[0], c.last.Int[1], c.last.Int[2],
                          c.last.Float);
    }
    return out;
  }

  // Shared by both change logs. Controller changes leave chunk and position at 0, and the report
  // prints just their id and value.
  struct valueRecord {
    uint32_t id;
    double value;
    size_t chunk;
    int64_t position = 0;  // samples of the host block processed before it
  };

  std::shared_ptr<param::Registry> registry;
  param::ParameterPtr gain, fail, fault, echo, latency, longName, editor;
  std::shared_ptr<const bus::Configuration> buses;

  // Guards the memos, the lifecycle counters and their last arguments, the notifier, controllerLog
  // and viewLog.
  std::mutex mu;
  std::string memo;
  std::string editorMemo;
  int initializeCount = 0;
  unsigned processControlWord = 0;
  double lastRate = 0;
  int32_t lastMaxBlock = 0;
  int terminateCount = 0;
  int setActiveCount = 0;
  bool lastActive = false;
  std::atomic<int> setProcessingCount{0};
  std::atomic<bool> lastProcessing{false};
  int notifierCount = 0;
  int loadCount = 0;
  std::function<void()> notifyLatency;
  std::vector<valueRecord> controllerLog;
  std::vector<std::string> viewLog;
  std::atomic<int> ticks{0};

  // Written on the audio thread: fixed storage only.
  std::array<chunkRecord, 64> chunks{};
  // Both the number of filled slots and the index of the next one, which is why an automation
  // change can use it to name the sub-block that follows.
  size_t chunkCount = 0;
  std::array<valueRecord, 256> automation{};
  size_t automationCount = 0;
  // Samples of the current host block already processed; set back to 0 with the other block
  // records.
  int64_t blockPosition = 0;
  std::array<int32_t, 64> programLog{};
  size_t programLogCount = 0;
  std::array<observedCall, 64> observed{};
  size_t observedCount = 0;
};

// The probe's editor: records every call and acts on a few keys so that a
// test can reach the editor context through the host's view calls.
class probeView : public plugin::EditorView {
 public:
  probeView(probeProcessor& p, plugin::EditorContext ctx) : p(p), ctx(std::move(ctx)) {
    // Asks for a timer before the view is attached and logs the outcome, so a test can check how
    // the host side answers. The member is written as this->ctx because the parameter of the same
    // name has already been moved from.
    auto early = this->ctx.StartTimer(std::chrono::milliseconds(40), [] {});
    this->p.logView(std::string("early-timer:") + (early ? "ok" : early.error().Text()));
  }

  // The timer is started before the fail test, so a refused attach can leave a started timer
  // behind it, and a test can observe what becomes of it.
  base::Error Attach(const plugin::EditorPlatform& platform, uintptr_t parent) override {
    p.logView(base::Format("attach %s %d", platform, parent));
    if (p.faulting(targetEditorAttach)) base::Panic("probe: fault in Attach");
    // The callback holds the processor and not the view, so a tick does not touch the view. The
    // processor must outlive the timer.
    probeProcessor* proc = &p;
    auto timer = ctx.StartTimer(std::chrono::microseconds(1500), [proc] { proc->countTick(); });
    if (timer) {
      stop = *timer;
      p.logView("timer:ok");
    } else {
      p.logView("timer:" + timer.error().Text());
    }
    if (p.failing(targetEditorAttach)) return base::Error::New("probe: attach refused");
    return {};
  }
  // The empty kind reports a size of 0 by 0 to show how the host handles an editor without an
  // area.
  plugin::EditorSize InitialSize() override {
    return p.editorKind() == editorEmpty ? plugin::EditorSize{0, 0} : plugin::EditorSize{300, 200};
  }
  void Remove() override { p.logView("remove"); }
  base::Error Resize(plugin::EditorSize size) override {
    p.logView(base::Format("resize %dx%d", size.Width, size.Height));
    if (p.failing(targetEditorResize)) return base::Error::New("probe: resize refused");
    return {};
  }
  bool SupportsPlatform(const plugin::EditorPlatform& platform) override { return platform == "X11EmbedWindowID"; }

 protected:
  // A plain reference: the view does not keep the processor alive.
  probeProcessor& p;
  plugin::EditorContext ctx;
  // Empty until Attach obtains a timer, so it must be tested before it is called.
  plugin::StopTimerFunc stop;
};

// Adds input, resizing and scaling. The basic view lacks these interfaces altogether, which lets a
// test compare a host's handling of both.
class fullProbeView final : public probeView,
                            public plugin::EditorInput,
                            public plugin::ResizableEditor,
                            public plugin::ScalableEditor {
 public:
  using probeView::probeView;

  void OnFocus(bool focused) override { p.logView(base::Format("focus %t", focused)); }

  // The result tells whether the key was used. On release that is true for 'a' alone, while 'e',
  // 'r' and 's' act on the press and leave the release unclaimed.
  bool OnKey(plugin::EditorKey key, bool down) override {
    p.logView(base::Format("key %d %d %d %t", key.Character, key.Code, key.Modifiers, down));
    if (!down) return key.Character == u'a';
    switch (key.Character) {
      case u'a': return true;
      case u'e': {  // a complete edit of the gain, and two refused ones
        const auto& params = ctx.Parameters;
        auto text = [](const base::Error& e) { return e ? e.Text() : std::string("ok"); };
        p.logView("begin:" + text(params.BeginEdit(gainID)));
        p.logView("perform:" + text(params.PerformEdit(gainID, 0.25)));
        // The not-a-number value comes inside the open edit, after a valid one, so the value read
        // back below shows whether it had an effect.
        p.logView("perform-nan:" + text(params.PerformEdit(gainID, std::nan(""))));
        p.logView("end:" + text(params.EndEdit(gainID)));
        // No parameter of this processor has id 999.
        p.logView("begin-unknown:" + text(params.BeginEdit(999)));
        auto [value, found] = params.Normalized(gainID);
        p.logView(base::Format("value %v %t", value, found));
        p.logView("dirty:" + text(ctx.MarkDirty()));
        return true;
      }
      case u'r': {
        base::Error err = ctx.RequestResize(plugin::EditorSize{400, 300});
        p.logView("request:" + (err ? err.Text() : std::string("ok")));
        // A width of 0 gives an area nothing could be drawn in; its answer is logged apart from
        // that of the valid request.
        base::Error bad = ctx.RequestResize(plugin::EditorSize{0, 300});
        p.logView("request-empty:" + (bad ? bad.Text() : std::string("ok")));
        return true;
      }
      case u's':
        if (stop) {
          stop();
          stop();  // a second stop does nothing
        }
        p.logView("stopped");
        return true;
      default: return false;
    }
  }

  bool OnWheel(float distance) override {
    p.logView(base::Format("wheel %v", distance));
    return distance > 0;
  }

  // Rounds down to multiples of 10 and then applies the minimum of 100: 347 by 95 becomes 340 by
  // 100. A width above 5000 returns an empty size instead, whatever the height.
  plugin::EditorSize ConstrainSize(plugin::EditorSize size) override {
    if (size.Width > 5000) return {0, 0};
    return {std::max(100, size.Width / 10 * 10), std::max(100, size.Height / 10 * 10)};
  }

  base::Error SetScaleFactor(float factor) override {
    // Tested before logging, so a refused scale leaves no line, while a refused resize does.
    if (p.failing(targetEditorScale)) return base::Error::New("probe: scale refused");
    p.logView(base::Format("scale %v", factor));
    return {};
  }
};

// The call is logged even when the kind is "None" and no view results. "Full" and "Empty" both get
// the full view; they differ in InitialSize.
std::shared_ptr<plugin::EditorView> probeProcessor::CreateEditor(plugin::EditorContext ctx) {
  logView("create");
  switch (editorKind()) {
    case editorNone: return nullptr;
    case editorBasic: return std::make_shared<probeView>(*this, std::move(ctx));
    default: return std::make_shared<fullProbeView>(*this, std::move(ctx));
  }
}

class probePlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override {
    return plugin::Info{probeID, "Tarvik Test", "0.1.0", "Tarvik Test Works", "Fx|Test"};
  }
  // Each call makes a separate processor, so records of different instances do not mix.
  std::shared_ptr<plugin::Processor> CreateProcessor() override { return std::make_shared<probeProcessor>(); }
};

// A processor with nothing but the required operations.
class plainProcessor : public plugin::Processor {
 public:
  plainProcessor() : registry(param::NewRegistry()) {
    level = must(param::New(0, "Level").Default(1));
    if (base::Error err = registry->Add(level)) base::Panic(err);
    buses = std::make_shared<const bus::Configuration>(
        bus::NewBuilder().WithAudioInput("In", 2).WithAudioOutput("Out", 2).MustBuild());
  }
  std::shared_ptr<const bus::Configuration> GetBuses() override { return buses; }
  int32_t GetLatencySamples() override { return 0; }
  std::shared_ptr<param::Registry> GetParameters() override { return registry; }
  int32_t GetTailSamples() override { return 0; }
  base::Error Initialize(double, int32_t) override { return {}; }
  base::Error SetActive(bool) override { return {}; }
  void ProcessAudio(process::Context& ctx) override {
    const double g = level->GetNormalized();
    // Stops at the smaller of the two channel counts, and below at the shorter channel, so neither
    // side is read or written past its end.
    for (size_t c = 0; c < ctx.Output.size() && c < ctx.Input.size(); ++c) {
      for (size_t i = 0; i < ctx.Output[c].size() && i < ctx.Input[c].size(); ++i)
        ctx.Output[c][i] = static_cast<float>(ctx.Input[c][i] * g);
    }
  }

 protected:
  std::shared_ptr<param::Registry> registry;
  param::ParameterPtr level;
  std::shared_ptr<const bus::Configuration> buses;
};

class plainPlugin final : public plugin::Plugin {
 public:
  plugin::Info GetInfo() override { return plugin::Info{plainID, "Tarvik Plain", "0.1.0", "", ""}; }
  std::shared_ptr<plugin::Processor> CreateProcessor() override { return std::make_shared<plainProcessor>(); }
};

class badProgramsProcessor final : public plainProcessor, public plugin::FactoryProgramProvider {
 public:
  // The last field is 2, although two names have only the indexes 0 and 1; probeProcessor passes 0
  // there.
  plugin::FactoryProgramList FactoryPrograms() override { return {1, "Broken", 50, {"One", "Two"}, 2}; }
  void ApplyFactoryProgram(int32_t) override {}
};

class badProgramsPlugin final : public plugin::Plugin {
 public:
  // 62 ASCII bytes, then a two-byte character on bytes 63 and 64: the class
  // name field cannot hold it whole.
  plugin::Info GetInfo() override {
    // The letter z is no hexadecimal digit, so it ends the escape and stands as a byte of its own,
    // making 65 bytes in all.
    return plugin::Info{badProgramsID, std::string(62, 'n') + "\xC3\xA9z", "0.1.0", "", ""};
  }
  std::shared_ptr<plugin::Processor> CreateProcessor() override { return std::make_shared<badProgramsProcessor>(); }
};

}  // namespace

// Each call returns a new object with the same identifier, so registering two of them in one
// product creates a duplicate.
std::shared_ptr<plugin::Plugin> NewProbePlugin() { return std::make_shared<probePlugin>(); }
std::shared_ptr<plugin::Plugin> NewPlainPlugin() { return std::make_shared<plainPlugin>(); }
std::shared_ptr<plugin::Plugin> NewBadProgramsPlugin() { return std::make_shared<badProgramsPlugin>(); }

}  // namespace testmodule

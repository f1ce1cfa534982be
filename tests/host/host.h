// A host for tests: loads a bundle through its exports and plays the host's
// side of every interface the module talks to.
//
// Each host object is a C-layout face (a table pointer and a back pointer)
// owned by a C++ object, so the module calls it exactly as it would call a
// real host. Objects record what the module did to them; tests read the
// records. Nothing here includes module code: only the interface declarations.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::testhost {

namespace abi = tarvik::vst3::abi;

// ---------------------------------------------------------------------------
// Text helpers

std::u16string ToUTF16(std::string_view s);
// The text of a NUL-terminated UTF-16 field of at most `units` units, as UTF-8.
std::string FromUTF16(const char16_t* s, size_t units = abi::kString128Units);
// The text of a NUL-terminated byte field of at most `size` bytes.
std::string FromChar8(const char* s, size_t size);
// 32 upper-case hex digits of 16 identifier bytes.
std::string HexID(const void* id16);

// ---------------------------------------------------------------------------
// Loading a module

// The module file inside a bundle directory (Contents/x86_64-linux/<Name>.so),
// or the path itself when it names a file.
std::string ModulePath(const std::string& bundle);

// One loaded module: dlopen, ModuleEntry, GetPluginFactory; the destructor
// releases the factory, calls ModuleExit and dlcloses.
class Module {
 public:
  explicit Module(const std::string& bundle);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Ok() const { return handle != nullptr && entry != nullptr && exit != nullptr && getFactory != nullptr; }
  const std::string& Error() const { return error; }
  // The factory (one reference owned by the Module), fetched on first use;
  // null when the module refuses to hand one out.
  abi::IPluginFactory* Factory();
  // Releases the Module's factory reference; Factory() fetches a new one.
  void ReleaseFactory();

  void* handle = nullptr;
  abi::ModuleEntryFunc entry = nullptr;
  abi::ModuleExitFunc exit = nullptr;
  abi::GetPluginFactoryFunc getFactory = nullptr;
  bool entryResult = false;

 private:
  std::string error;
  abi::IPluginFactory* factory = nullptr;
  bool factoryFetched = false;
};

// The interface pointer `obj` answers for `iid`, or null (a reference is
// added on success).
void* Query(void* obj, const abi::IID& iid);
// addRef / release through any face; both return the new count.
uint32_t AddRef(void* obj);
uint32_t Release(void* obj);

// One instance created through the factory, with its three main faces. The
// destructor releases every reference it holds.
class Instance {
 public:
  Instance(abi::IPluginFactory* factory, const void* cid);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool Ok() const { return component != nullptr && processor != nullptr && controller != nullptr; }

  // initialize, setupProcessing(realtime, 32-bit, maxBlock, rate), setActive(1),
  // setProcessing(1): the usual way to processing. Answers the first failure.
  abi::tresult StartProcessing(double sampleRate = 48000, int32_t maxBlock = 512);
  // setProcessing(0), setActive(0).
  void StopProcessing();

  abi::IComponent* component = nullptr;
  abi::IAudioProcessor* processor = nullptr;
  abi::IEditController* controller = nullptr;
};

// ---------------------------------------------------------------------------
// IBStream

class HostStream {
 public:
  struct Options {
    bool seekable = true;          // false: tell and seek answer kNotImplemented
    bool tellFails = false;        // tell answers kResultFalse even when seekable
    int32_t maxReadPerCall = -1;   // short reads: at most this many bytes per read
    int32_t maxWritePerCall = -1;  // short writes: at most this many bytes per write
    int failReadAt = -1;           // the read call with this index (from 0) answers readFailure
    abi::tresult readFailure = abi::kResultFalse;
    int bogusCountAt = -1;         // the read call with this index reports bogusCount bytes
    int32_t bogusCount = 0;
    int64_t pretendLength = -1;    // seek to the end lands here instead of at the data's end
  };

  HostStream() : HostStream(std::vector<uint8_t>{}, Options{}) {}
  explicit HostStream(std::vector<uint8_t> bytes) : HostStream(std::move(bytes), Options{}) {}
  HostStream(std::vector<uint8_t> bytes, Options options);

  abi::IBStream* get() { return &face.iface; }

  std::vector<uint8_t> data;
  int64_t pos = 0;
  Options options;
  int readCalls = 0;
  int writeCalls = 0;
  int seekCalls = 0;
  int tellCalls = 0;
  std::atomic<int32_t> refs{1};

 private:
  struct Face {
    abi::IBStream iface;
    HostStream* owner;
  } face;
  static HostStream* of(abi::IBStream* s) { return reinterpret_cast<Face*>(s)->owner; }
  static abi::tresult read(abi::IBStream*, void*, int32_t, int32_t*);
  static abi::tresult write(abi::IBStream*, void*, int32_t, int32_t*);
  static abi::tresult seek(abi::IBStream*, int64_t, int32_t, int64_t*);
  static abi::tresult tell(abi::IBStream*, int64_t*);
  static abi::tresult queryInterface(abi::IBStream*, const char*, void**);
  static uint32_t addRef(abi::IBStream*);
  static uint32_t release(abi::IBStream*);
  static const abi::IBStreamVtbl vtbl;
};

// ---------------------------------------------------------------------------
// IParameterChanges / IParamValueQueue

class ParamQueue {
 public:
  explicit ParamQueue(uint32_t id);
  abi::IParamValueQueue* get() { return &face.iface; }

  uint32_t id;
  std::vector<std::pair<int32_t, double>> points;  // (offset, value)
  int failPointAt = -1;                            // getPoint of this index answers kResultFalse

 private:
  struct Face {
    abi::IParamValueQueue iface;
    ParamQueue* owner;
  } face;
  static const abi::IParamValueQueueVtbl vtbl;
  friend struct ParamQueueCalls;
};

class ParameterChanges {
 public:
  ParameterChanges();
  abi::IParameterChanges* get() { return &face.iface; }

  // A new queue for id with the given (offset, value) points.
  ParamQueue& Add(uint32_t id, std::vector<std::pair<int32_t, double>> points);
  // Empties the list; its queues are kept for reuse.
  void Clear();
  // Makes room for `queues` queues of `points` points each, so that a module
  // adding to the list (as output parameter changes) allocates nothing in
  // the host either.
  void Reserve(size_t queues, size_t points);
  // The points of the queue for id, or none.
  std::vector<std::pair<int32_t, double>> Points(uint32_t id) const;

  std::vector<std::unique_ptr<ParamQueue>> queues;  // a null entry answers a null queue

 private:
  std::vector<std::unique_ptr<ParamQueue>> spare;
  struct Face {
    abi::IParameterChanges iface;
    ParameterChanges* owner;
  } face;
  static const abi::IParameterChangesVtbl vtbl;
  friend struct ParameterChangesCalls;
};

// ---------------------------------------------------------------------------
// IEventList

class EventList {
 public:
  // Room is reserved up front so that addEvent on the audio path does not
  // allocate in the host either.
  explicit EventList(size_t reserve = 4096);
  abi::IEventList* get() { return &face.iface; }

  void AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity, int32_t noteId = -1);
  void AddNoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity = 0, int32_t noteId = -1);
  void Clear() { events.clear(); }

  std::vector<abi::Event> events;
  int failGetAt = -1;  // getEvent of this index answers kResultFalse

 private:
  struct Face {
    abi::IEventList iface;
    EventList* owner;
  } face;
  static const abi::IEventListVtbl vtbl;
  friend struct EventListCalls;
};

// ---------------------------------------------------------------------------
// IComponentHandler (+ IComponentHandler2)

class ComponentHandler {
 public:
  struct Call {
    std::string method;  // "beginEdit", "performEdit", "endEdit", "restartComponent", "setDirty"
    uint32_t id = 0;
    double value = 0;
    int32_t flags = 0;
    std::thread::id thread;  // the thread the module called from
  };

  explicit ComponentHandler(bool withHandler2 = true);
  abi::IComponentHandler* get() { return &face.iface; }

  std::vector<Call> Calls() const;
  size_t CallCount() const;
  void ClearCalls();

  std::atomic<int32_t> refs{1};
  bool withHandler2;
  abi::tresult setDirtyResult = abi::kResultOk;

 private:
  void record(std::string method, uint32_t id, double value, int32_t flags);

  struct Face {
    abi::IComponentHandler iface;
    ComponentHandler* owner;
  } face;
  struct Face2 {
    abi::IComponentHandler2 iface;
    ComponentHandler* owner;
  } face2;
  mutable std::mutex mu;
  std::vector<Call> calls;
  static const abi::IComponentHandlerVtbl vtbl;
  static const abi::IComponentHandler2Vtbl vtbl2;
  friend struct HandlerCalls;
};

// ---------------------------------------------------------------------------
// IRunLoop (timers only) and IPlugFrame

class RunLoop {
 public:
  RunLoop();
  abi::IRunLoop* get() { return &face.iface; }

  // Calls onTimer of every registered timer once per round (each one kept
  // alive across its call, as a host's event loop would).
  void Fire(int rounds = 1);

  struct Timer {
    abi::ITimerHandler* handler;
    uint64_t milliseconds;
  };
  std::vector<Timer> timers;  // registered and not yet unregistered; one reference each
  int registered = 0;
  int unregistered = 0;
  abi::tresult registerResult = abi::kResultOk;
  std::atomic<int32_t> refs{1};

 private:
  struct Face {
    abi::IRunLoop iface;
    RunLoop* owner;
  } face;
  static const abi::IRunLoopVtbl vtbl;
  friend struct RunLoopCalls;
};

class PlugFrame {
 public:
  // withRunLoop: the frame answers IRunLoop (with `loop`).
  explicit PlugFrame(bool withRunLoop = true);
  abi::IPlugFrame* get() { return &face.iface; }

  struct Resize {
    abi::IPlugView* view;
    abi::ViewRect rect;
  };
  std::vector<Resize> resizes;
  abi::tresult resizeResult = abi::kResultOk;
  // A host that accepts a resize gives the view its new size inside the call.
  bool callOnSize = true;
  bool withRunLoop;
  RunLoop loop;
  std::atomic<int32_t> refs{1};

 private:
  struct Face {
    abi::IPlugFrame iface;
    PlugFrame* owner;
  } face;
  static const abi::IPlugFrameVtbl vtbl;
  friend struct FrameCalls;
};

// ---------------------------------------------------------------------------
// One host block: buses with their channel buffers and the ProcessData that
// points at them.

class Block {
 public:
  // Channel counts of the audio input and output buses the host passes, and
  // the largest block the buffers must hold.
  Block(std::vector<int32_t> inputChannels, std::vector<int32_t> outputChannels, int32_t maxSamples);

  float* In(int bus, int channel) { return inBuffers[bus][channel].data(); }
  float* Out(int bus, int channel) { return outBuffers[bus][channel].data(); }
  // Fills every output sample with v (to see what the module left untouched).
  void FillOutputs(float v);
  // The ProcessData for a block of n samples (32-bit), with parameter changes,
  // events and transport attached as set in the members below.
  abi::ProcessData* Data(int32_t numSamples);

  std::vector<abi::AudioBusBuffers> inputs;
  std::vector<abi::AudioBusBuffers> outputs;
  std::vector<std::vector<std::vector<float>>> inBuffers;
  std::vector<std::vector<std::vector<float>>> outBuffers;
  std::vector<std::vector<float*>> inPointers;
  std::vector<std::vector<float*>> outPointers;

  ParameterChanges changes;
  // The module's output parameter changes of the last block (Data empties
  // them for the next one).
  ParameterChanges outChanges;
  EventList inEvents;
  EventList outEvents;
  abi::ProcessContext context{};
  bool passChanges = true;
  bool passOutChanges = true;
  bool passInEvents = true;
  bool passOutEvents = true;
  bool passContext = false;
  abi::ProcessData data{};
};

// ---------------------------------------------------------------------------
// Standard error of the whole process (the module's own copy of the logging
// code writes to file descriptor 2), captured while the object lives.

class StderrCapture {
 public:
  StderrCapture();
  ~StderrCapture();
  // Everything written so far.
  std::string Text();

 private:
  int saved = -1;
  int file = -1;
};

}  // namespace tarvik::testhost

/*
 * Plays the host's side of the plug-in interfaces in tests: it loads a module with dlopen, creates
 * instances through the module's factory and hands them host objects that are called through C
 * function tables. A table function casts the interface pointer back to its face, follows the
 * owner pointer to the C++ object, and there records the call, serves test data or answers a
 * preset failure. Block gathers sample buffers, parameter lists and event lists into the
 * ProcessData for one process call. The C++ owners decide the lifetime of the host objects; a
 * reference count reaching zero frees nothing here.
 */
#include "tests/host/host.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/format.h"
#include "base/utf.h"

namespace tarvik::testhost {

// ---------------------------------------------------------------------------
// Text helpers

std::u16string ToUTF16(std::string_view s) { return base::UTF8ToUTF16(s); }

std::string FromUTF16(const char16_t* s, size_t units) { return base::UTF16ToUTF8(s, units); }

// strnlen bounds the scan, so a field filled to its last byte with no terminator yields all `size`
// bytes.
std::string FromChar8(const char* s, size_t size) { return std::string(s, strnlen(s, size)); }

std::string HexID(const void* id16) {
  return base::Format("%X", std::span<const uint8_t>(static_cast<const uint8_t*>(id16), 16));
}

// ---------------------------------------------------------------------------
// Loading a module

std::string ModulePath(const std::string& bundle) {
  struct stat st {};
  if (stat(bundle.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return bundle;
  std::string dir = bundle;
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
  // name. "/x/Foo.vst3/" loses its trailing slash, gives the name "Foo.vst3", then "Foo", and ends
  // as "/x/Foo.vst3/Contents/x86_64-linux/Foo.so".
  std::string name = dir.substr(dir.find_last_of('/') + 1);
  // The size test keeps a directory called just ".vst3" from ending up with an empty name.
  if (name.size() > 5 && name.ends_with(".vst3")) name.resize(name.size() - 5);
  return dir + "/Contents/x86_64-linux/" + name + ".so";
}

Module::Module(const std::string& bundle) {
  std::string path = ModulePath(bundle);
  // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, and not at some
  // later call. RTLD_LOCAL keeps the module's symbols from resolving references in libraries
  // loaded after it.
  handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = dlerror();
    error = e ? e : "dlopen failed";
    return;
  }
  entry = reinterpret_cast<abi::ModuleEntryFunc>(dlsym(handle, "ModuleEntry"));
  exit = reinterpret_cast<abi::ModuleExitFunc>(dlsym(handle, "ModuleExit"));
  getFactory = reinterpret_cast<abi::GetPluginFactoryFunc>(dlsym(handle, "GetPluginFactory"));
  if (!Ok()) {
    error = "missing module entry points";
    return;
  }
  // The module's answer is only stored. Ok() does not look at it, so a test that cares must check
  // entryResult itself.
  entryResult = entry(handle);
}

// The order matters: the factory's release function lives in the module, so it has to run before
// ModuleExit, and both before dlclose unmaps the code.
Module::~Module() {
  if (factory != nullptr) factory->lpVtbl->release(factory);
  if (exit != nullptr) exit();
  if (handle != nullptr) dlclose(handle);
}

abi::IPluginFactory* Module::Factory() {
  if (!factoryFetched && Ok()) {
    // Set before the call, so a null answer is remembered too and the module is not asked again
    // until ReleaseFactory clears the flag.
    factoryFetched = true;
    factory = getFactory();
  }
  return factory;
}

void Module::ReleaseFactory() {
  if (factory != nullptr) factory->lpVtbl->release(factory);
  factory = nullptr;
  factoryFetched = false;
}

// Viewing an arbitrary face as FUnknown works because the interface tables start with
// queryInterface, addRef and release. A null obj gives null without a call, and on failure null is
// returned whatever the callee left in `out`. The caller owes one Release for a non-null result.
void* Query(void* obj, const abi::IID& iid) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  void* out = nullptr;
  if (u == nullptr || u->lpVtbl->queryInterface(u, iid.data(), &out) != abi::kResultOk) return nullptr;
  return out;
}

uint32_t AddRef(void* obj) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  return u->lpVtbl->addRef(u);
}

uint32_t Release(void* obj) {
  auto* u = static_cast<abi::FUnknown*>(obj);
  return u->lpVtbl->release(u);
}

// The component keeps the reference that createInstance hands out, and each successful Query adds
// one for its own face; the destructor gives back one per non-null pointer. If creation fails all
// three stay null, which Ok() reports.
Instance::Instance(abi::IPluginFactory* factory, const void* cid) {
  if (factory == nullptr) return;
  void* obj = nullptr;
  if (factory->lpVtbl->createInstance(factory, static_cast<const char*>(cid), abi::IComponent_iid.data(), &obj) !=
      abi::kResultOk)
    return;
  component = static_cast<abi::IComponent*>(obj);
  processor = static_cast<abi::IAudioProcessor*>(Query(component, abi::IAudioProcessor_iid));
  controller = static_cast<abi::IEditController*>(Query(component, abi::IEditController_iid));
}

Instance::~Instance() {
  if (controller != nullptr) Release(controller);
  if (processor != nullptr) Release(processor);
  if (component != nullptr) Release(component);
}

// Needs an instance for which Ok() is true, since the pointers are used unchecked. The steps
// follow the order the interface expects: initialise, set up, activate, then process. On a failure
// the earlier steps are not undone, so the instance stays in whatever state it had reached.
abi::tresult Instance::StartProcessing(double sampleRate, int32_t maxBlock) {
  if (abi::tresult r = component->lpVtbl->initialize(component, nullptr); r != abi::kResultOk) return r;
  abi::ProcessSetup setup{abi::kRealtime, abi::kSample32, maxBlock, sampleRate};
  if (abi::tresult r = processor->lpVtbl->setupProcessing(processor, &setup); r != abi::kResultOk) return r;
  if (abi::tresult r = component->lpVtbl->setActive(component, 1); r != abi::kResultOk) return r;
  return processor->lpVtbl->setProcessing(processor, 1);
}

void Instance::StopProcessing() {
  // Undoes the last two steps of StartProcessing in reverse. The results are dropped, and the
  // component stays initialised, so terminate is not called here.
  processor->lpVtbl->setProcessing(processor, 0);
  component->lpVtbl->setActive(component, 0);
}

// ---------------------------------------------------------------------------
// HostStream

const abi::IBStreamVtbl HostStream::vtbl = {queryInterface, addRef, release, read, write, seek, tell};

HostStream::HostStream(std::vector<uint8_t> bytes, Options o) : data(std::move(bytes)), options(o) {
  // The module sees only &face.iface. That is the first member of Face, which is what lets of()
  // cast the pointer back and find the owner.
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

abi::tresult HostStream::queryInterface(abi::IBStream* s, const char* iid, void** obj) {
  if (obj == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, abi::IBStream_iid) || abi::SameIID(iid, abi::FUnknown_iid)) {
    addRef(s);
    *obj = s;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}
uint32_t HostStream::addRef(abi::IBStream* s) { return static_cast<uint32_t>(++of(s)->refs); }
// Reaching zero destroys nothing; the count lets a test see whether the module balanced its
// references.
uint32_t HostStream::release(abi::IBStream* s) { return static_cast<uint32_t>(--of(s)->refs); }

abi::tresult HostStream::read(abi::IBStream* self, void* buffer, int32_t n, int32_t* got) {
  HostStream* s = of(self);
  // The index is taken before any check, so a rejected call uses one up as well. With failReadAt =
  // 1 the second call fails, moves no data and leaves pos alone.
  int call = s->readCalls++;
  if (call == s->options.failReadAt) return s->options.readFailure;
  if (n < 0 || (buffer == nullptr && n > 0)) return abi::kInvalidArgument;
  // A seek may have put pos past the end. The difference is then negative and is clamped to 0, so
  // the read succeeds with no bytes.
  int64_t avail = std::max<int64_t>(0, static_cast<int64_t>(s->data.size()) - s->pos);
  int64_t take = std::min<int64_t>(n, avail);
  // With 10 bytes of data, pos 4, n 8 and maxReadPerCall 3, avail is 6, take is first 6 and then
  // 3, and pos moves to 7. A limit of 0 makes every accepted read come back empty.
  if (s->options.maxReadPerCall >= 0) take = std::min<int64_t>(take, s->options.maxReadPerCall);
  if (take > 0) std::memcpy(buffer, s->data.data() + s->pos, static_cast<size_t>(take));
  s->pos += take;
  // Only the reported number is falsified: the bytes copied and the move of pos still follow
  // `take`.
  if (got != nullptr) *got = call == s->options.bogusCountAt ? s->options.bogusCount : static_cast<int32_t>(take);
  return abi::kResultOk;
}

abi::tresult HostStream::write(abi::IBStream* self, void* buffer, int32_t n, int32_t* put) {
  HostStream* s = of(self);
  s->writeCalls++;
  if (n < 0 || (buffer == nullptr && n > 0)) return abi::kInvalidArgument;
  int32_t take = n;
  if (s->options.maxWritePerCall >= 0) take = std::min(take, s->options.maxWritePerCall);
  // Writing past the end fills the gap with zeros. With 4 bytes of data, pos 6 and take 2 the
  // vector grows to 8, and bytes 4 and 5 are zero.
  if (s->pos + take > static_cast<int64_t>(s->data.size())) s->data.resize(static_cast<size_t>(s->pos + take));
  if (take > 0) std::memcpy(s->data.data() + s->pos, buffer, static_cast<size_t>(take));
  s->pos += take;
  if (put != nullptr) *put = take;
  return abi::kResultOk;
}

abi::tresult HostStream::seek(abi::IBStream* self, int64_t pos, int32_t mode, int64_t* result) {
  HostStream* s = of(self);
  s->seekCalls++;
  if (!s->options.seekable) return abi::kNotImplemented;
  // Only seeks from the end use the pretended length; reads still stop at the real data. With 10
  // bytes and pretendLength 1000, seeking to the end sets pos to 1000 and the next read gets 0
  // bytes.
  int64_t end = s->options.pretendLength >= 0 ? s->options.pretendLength : static_cast<int64_t>(s->data.size());
  // An unknown mode falls through to the seek-from-end formula, but the next line rejects it
  // before pos changes. There is no upper limit on target.
  int64_t target = mode == abi::kIBSeekSet ? pos : mode == abi::kIBSeekCur ? s->pos + pos : end + pos;
  if (mode < 0 || mode > 2 || target < 0) return abi::kInvalidArgument;
  s->pos = target;
  if (result != nullptr) *result = target;
  return abi::kResultOk;
}

abi::tresult HostStream::tell(abi::IBStream* self, int64_t* pos) {
  HostStream* s = of(self);
  // Counted before the refusals below, so a test can see that the module tried tell on a stream
  // that does not support it.
  s->tellCalls++;
  if (!s->options.seekable) return abi::kNotImplemented;
  if (s->options.tellFails) return abi::kResultFalse;
  if (pos == nullptr) return abi::kInvalidArgument;
  *pos = s->pos;
  return abi::kResultOk;
}

// ---------------------------------------------------------------------------
// Parameter changes

namespace {
// Serves the faces that keep no reference count. No reference is added on success, which matches
// one() below, and *obj is cleared when the interface is unknown.
template <class Face>
abi::tresult plainQuery(Face* self, const char* iid, void** obj, const abi::IID& own) {
  if (obj == nullptr) return abi::kInvalidArgument;
  if (abi::SameIID(iid, own) || abi::SameIID(iid, abi::FUnknown_iid)) {
    *obj = self;
    return abi::kResultOk;
  }
  *obj = nullptr;
  return abi::kNoInterface;
}
// Fills both the addRef and the release slot of the uncounted objects, so the module is told 1
// each time. Such an object lives exactly as long as its C++ owner, and references the module
// takes do not prolong that.
template <class Face>
uint32_t one(Face*) {
  return 1;
}
}  // namespace

// Holds the table functions outside ParamQueue; the friend declaration there is what lets them
// name the private Face.
struct ParamQueueCalls {
  static ParamQueue* of(abi::IParamValueQueue* q) { return reinterpret_cast<ParamQueue::Face*>(q)->owner; }
  static abi::tresult qi(abi::IParamValueQueue* q, const char* iid, void** obj) {
    return plainQuery(q, iid, obj, abi::IParamValueQueue_iid);
  }
  static uint32_t id(abi::IParamValueQueue* q) { return of(q)->id; }
  static int32_t count(abi::IParamValueQueue* q) { return static_cast<int32_t>(of(q)->points.size()); }
  static abi::tresult point(abi::IParamValueQueue* q, int32_t index, int32_t* offset, double* value) {
    ParamQueue* p = of(q);
    // The range is checked before the index is cast to size_t. failPointAt makes one valid index
    // fail, while count still includes that point.
    if (index < 0 || index >= static_cast<int32_t>(p->points.size()) || index == p->failPointAt) return abi::kResultFalse;
    if (offset == nullptr || value == nullptr) return abi::kInvalidArgument;
    *offset = p->points[static_cast<size_t>(index)].first;
    *value = p->points[static_cast<size_t>(index)].second;
    return abi::kResultOk;
  }
  static abi::tresult add(abi::IParamValueQueue* q, int32_t offset, double value, int32_t* index) {
    ParamQueue* p = of(q);
    // Appends in call order: points are neither sorted by offset nor merged when an offset
    // repeats. The reported index is the new last position.
    p->points.emplace_back(offset, value);
    if (index != nullptr) *index = static_cast<int32_t>(p->points.size()) - 1;
    return abi::kResultOk;
  }
};

const abi::IParamValueQueueVtbl ParamQueue::vtbl = {ParamQueueCalls::qi,    one<abi::IParamValueQueue>,
                                                    one<abi::IParamValueQueue>, ParamQueueCalls::id,
                                                    ParamQueueCalls::count, ParamQueueCalls::point,
                                                    ParamQueueCalls::add};

ParamQueue::ParamQueue(uint32_t id) : id(id) {
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

struct ParameterChangesCalls {
  static ParameterChanges* of(abi::IParameterChanges* c) { return reinterpret_cast<ParameterChanges::Face*>(c)->owner; }
  static abi::tresult qi(abi::IParameterChanges* c, const char* iid, void** obj) {
    return plainQuery(c, iid, obj, abi::IParameterChanges_iid);
  }
  static int32_t count(abi::IParameterChanges* c) { return static_cast<int32_t>(of(c)->queues.size()); }
  static abi::IParamValueQueue* data(abi::IParameterChanges* c, int32_t index) {
    ParameterChanges* p = of(c);
    // A null entry is still included in count, so a test can offer the module an index that is in
    // range but has no queue.
    if (index < 0 || index >= static_cast<int32_t>(p->queues.size()) || !p->queues[static_cast<size_t>(index)])
      return nullptr;
    return p->queues[static_cast<size_t>(index)]->get();
  }
  // Gives back the existing queue when the id is already listed, so a module asking twice for one
  // id keeps adding to the same points. Otherwise a queue is appended and its index reported.
  static abi::IParamValueQueue* add(abi::IParameterChanges* c, const uint32_t* id, int32_t* index) {
    if (id == nullptr) return nullptr;
    ParameterChanges* p = of(c);
    for (size_t i = 0; i < p->queues.size(); ++i) {
      if (p->queues[i] && p->queues[i]->id == *id) {
        if (index != nullptr) *index = static_cast<int32_t>(i);
        return p->queues[i]->get();
      }
    }
    // The empty point list matters: Add then clears the reused queue in place and keeps its
    // reserved room.
    ParamQueue& q = p->Add(*id, {});
    if (index != nullptr) *index = static_cast<int32_t>(p->queues.size()) - 1;
    return q.get();
  }
};

const abi::IParameterChangesVtbl ParameterChanges::vtbl = {ParameterChangesCalls::qi, one<abi::IParameterChanges>,
                                                           one<abi::IParameterChanges>, ParameterChangesCalls::count,
                                                           ParameterChangesCalls::data, ParameterChangesCalls::add};

ParameterChanges::ParameterChanges() {
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

// Takes a queue from `spare` if there is one and allocates otherwise. It does not look for an
// existing queue with the same id; only the table's add function does. The returned reference
// survives growth of `queues`, because the vector holds pointers, but after Clear the same object
// may come back under another id.
ParamQueue& ParameterChanges::Add(uint32_t id, std::vector<std::pair<int32_t, double>> points) {
  if (spare.empty()) {
    queues.push_back(std::make_unique<ParamQueue>(id));
    // Every queue is in `queues` now; room for all of them in `spare` keeps
    // Clear from allocating.
    spare.reserve(queues.size());
  } else {
    queues.push_back(std::move(spare.back()));
    spare.pop_back();
    queues.back()->id = id;
    // A failure set for the queue's earlier use must not carry over to the new one.
    queues.back()->failPointAt = -1;
  }
  if (points.empty()) {
    queues.back()->points.clear();  // keeps the room a reused queue has
  } else {
    // Takes over the caller's buffer, so the room reserved earlier in this queue is replaced by
    // whatever the given vector has.
    queues.back()->points = std::move(points);
  }
  return *queues.back();
}

// Moves the queues to `spare` and drops null entries. Old points stay in a spare queue until Add
// overwrites them. A queue pointer the module kept from the last block now refers to a recycled
// object.
void ParameterChanges::Clear() {
  for (auto& q : queues) {
    if (q) spare.push_back(std::move(q));
  }
  queues.clear();
}

// Prepares spare queues only; queues already in the list get no extra point room. The id 0 is a
// placeholder that Add overwrites. After Reserve(64, 64) on an empty list, 64 ids with up to 64
// points each fit without allocating, while a 65th id allocates a new queue.
void ParameterChanges::Reserve(size_t count, size_t points) {
  queues.reserve(count);
  spare.reserve(count);
  while (spare.size() < count) spare.push_back(std::make_unique<ParamQueue>(0));
  for (auto& q : spare) q->points.reserve(points);
}

// Returns a copy of the first match, so the result outlives Clear. A queue without points and a
// missing id look the same.
std::vector<std::pair<int32_t, double>> ParameterChanges::Points(uint32_t id) const {
  for (const auto& q : queues) {
    if (q && q->id == id) return q->points;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Event lists

struct EventListCalls {
  static EventList* of(abi::IEventList* l) { return reinterpret_cast<EventList::Face*>(l)->owner; }
  static abi::tresult qi(abi::IEventList* l, const char* iid, void** obj) {
    return plainQuery(l, iid, obj, abi::IEventList_iid);
  }
  static int32_t count(abi::IEventList* l) { return static_cast<int32_t>(of(l)->events.size()); }
  static abi::tresult get(abi::IEventList* l, int32_t index, abi::Event* e) {
    EventList* p = of(l);
    if (e == nullptr) return abi::kInvalidArgument;
    // failGetAt makes one valid index fail while count still includes it, which shows how the
    // module copes with a list that breaks off in the middle.
    if (index < 0 || index >= static_cast<int32_t>(p->events.size()) || index == p->failGetAt) return abi::kResultFalse;
    *e = p->events[static_cast<size_t>(index)];
    return abi::kResultOk;
  }
  static abi::tresult add(abi::IEventList* l, abi::Event* e) {
    if (e == nullptr) return abi::kInvalidArgument;
    // Stores a copy, so the module may reuse its Event at once. Allocation is avoided only while
    // the list stays within the room reserved by the constructor.
    of(l)->events.push_back(*e);
    return abi::kResultOk;
  }
};

const abi::IEventListVtbl EventList::vtbl = {EventListCalls::qi,    one<abi::IEventList>, one<abi::IEventList>,
                                             EventListCalls::count, EventListCalls::get,  EventListCalls::add};

EventList::EventList(size_t reserve) {
  events.reserve(reserve);
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

void EventList::AddNoteOn(int32_t offset, int16_t channel, int16_t pitch, float velocity, int32_t noteId) {
  // Value-initialised so that the fields not set below are zero. Events are appended in call order
  // and not sorted by offset, so a test that wants them in time order must add them that way.
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOnEvent;
  // The initialisers are positional and the two note structs differ: velocity comes fourth and
  // noteId sixth here, but third and fourth in NoteOffEvent below.
  e.noteOn = abi::NoteOnEvent{channel, pitch, 0.0f, velocity, 0, noteId};
  events.push_back(e);
}

void EventList::AddNoteOff(int32_t offset, int16_t channel, int16_t pitch, float velocity, int32_t noteId) {
  abi::Event e{};
  e.sampleOffset = offset;
  e.type = abi::kNoteOffEvent;
  e.noteOff = abi::NoteOffEvent{channel, pitch, velocity, noteId, 0.0f};
  events.push_back(e);
}

// ---------------------------------------------------------------------------
// Component handler

struct HandlerCalls {
  static ComponentHandler* of(abi::IComponentHandler* h) { return reinterpret_cast<ComponentHandler::Face*>(h)->owner; }
  // The second face has its own back pointer, so a pointer to it must go through of2: the two
  // faces sit at different addresses inside the handler.
  static ComponentHandler* of2(abi::IComponentHandler2* h) {
    return reinterpret_cast<ComponentHandler::Face2*>(h)->owner;
  }
  // Shared by both faces, so the answer depends on the id and not on the face that was asked.
  // FUnknown gives the first face either way, which keeps the object's identity the same. Both
  // faces also share one reference count.
  static abi::tresult query(ComponentHandler* h, const char* iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IComponentHandler_iid)) {
      *obj = &h->face;
    } else if (h->withHandler2 && abi::SameIID(iid, abi::IComponentHandler2_iid)) {
      *obj = &h->face2;
    } else {
      *obj = nullptr;
      return abi::kNoInterface;
    }
    ++h->refs;
    return abi::kResultOk;
  }
  static abi::tresult qi(abi::IComponentHandler* h, const char* iid, void** obj) { return query(of(h), iid, obj); }
  static uint32_t addRef(abi::IComponentHandler* h) { return static_cast<uint32_t>(++of(h)->refs); }
  static uint32_t release(abi::IComponentHandler* h) { return static_cast<uint32_t>(--of(h)->refs); }
  static abi::tresult begin(abi::IComponentHandler* h, uint32_t id) {
    of(h)->record("beginEdit", id, 0, 0);
    return abi::kResultOk;
  }
  static abi::tresult perform(abi::IComponentHandler* h, uint32_t id, double v) {
    of(h)->record("performEdit", id, v, 0);
    return abi::kResultOk;
  }
  static abi::tresult end(abi::IComponentHandler* h, uint32_t id) {
    of(h)->record("endEdit", id, 0, 0);
    return abi::kResultOk;
  }
  static abi::tresult restart(abi::IComponentHandler* h, int32_t flags) {
    of(h)->record("restartComponent", 0, 0, flags);
    return abi::kResultOk;
  }
  static abi::tresult qi2(abi::IComponentHandler2* h, const char* iid, void** obj) { return query(of2(h), iid, obj); }
  static uint32_t addRef2(abi::IComponentHandler2* h) { return static_cast<uint32_t>(++of2(h)->refs); }
  static uint32_t release2(abi::IComponentHandler2* h) { return static_cast<uint32_t>(--of2(h)->refs); }
  static abi::tresult setDirty(abi::IComponentHandler2* h, abi::TBool state) {
    // Recorded before the preset result is returned, so a refused setDirty shows up in the calls
    // as well.
    of2(h)->record("setDirty", 0, 0, state);
    return of2(h)->setDirtyResult;
  }
  static abi::tresult requestOpenEditor(abi::IComponentHandler2* h, const char*) {
    of2(h)->record("requestOpenEditor", 0, 0, 0);
    return abi::kResultOk;
  }
  static abi::tresult startGroup(abi::IComponentHandler2* h) {
    of2(h)->record("startGroupEdit", 0, 0, 0);
    return abi::kResultOk;
  }
  static abi::tresult finishGroup(abi::IComponentHandler2* h) {
    of2(h)->record("finishGroupEdit", 0, 0, 0);
    return abi::kResultOk;
  }
};

const abi::IComponentHandlerVtbl ComponentHandler::vtbl = {HandlerCalls::qi,    HandlerCalls::addRef,
                                                           HandlerCalls::release, HandlerCalls::begin,
                                                           HandlerCalls::perform, HandlerCalls::end,
                                                           HandlerCalls::restart};
const abi::IComponentHandler2Vtbl ComponentHandler::vtbl2 = {
    HandlerCalls::qi2,      HandlerCalls::addRef2,           HandlerCalls::release2,  HandlerCalls::setDirty,
    HandlerCalls::requestOpenEditor, HandlerCalls::startGroup, HandlerCalls::finishGroup};

ComponentHandler::ComponentHandler(bool withHandler2) : withHandler2(withHandler2) {
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
  face2.iface.lpVtbl = &vtbl2;
  face2.owner = this;
}

void ComponentHandler::record(std::string method, uint32_t id, double value, int32_t flags) {
  // Built before the lock is taken, which keeps the locked part to the append. The thread id is
  // that of the caller, since the table functions call record directly.
  Call c{std::move(method), id, value, flags, std::this_thread::get_id()};
  std::lock_guard<std::mutex> lock(mu);
  calls.push_back(std::move(c));
}

// Returns a copy made under the lock, so a test can walk it while the module keeps reporting from
// other threads.
std::vector<ComponentHandler::Call> ComponentHandler::Calls() const {
  std::lock_guard<std::mutex> lock(mu);
  return calls;
}

size_t ComponentHandler::CallCount() const {
  std::lock_guard<std::mutex> lock(mu);
  return calls.size();
}

void ComponentHandler::ClearCalls() {
  std::lock_guard<std::mutex> lock(mu);
  calls.clear();
}

// ---------------------------------------------------------------------------
// Run loop and frame

struct RunLoopCalls {
  static RunLoop* of(abi::IRunLoop* l) { return reinterpret_cast<RunLoop::Face*>(l)->owner; }
  static abi::tresult qi(abi::IRunLoop* l, const char* iid, void** obj) {
    if (obj == nullptr) return abi::kInvalidArgument;
    if (abi::SameIID(iid, abi::IRunLoop_iid) || abi::SameIID(iid, abi::FUnknown_iid)) {
      ++of(l)->refs;
      *obj = l;
      return abi::kResultOk;
    }
    *obj = nullptr;
    return abi::kNoInterface;
  }
  static uint32_t addRef(abi::IRunLoop* l) { return static_cast<uint32_t>(++of(l)->refs); }
  static uint32_t release(abi::IRunLoop* l) { return static_cast<uint32_t>(--of(l)->refs); }
  static abi::tresult registerHandler(abi::IRunLoop*, abi::IEventHandler*, int) { return abi::kNotImplemented; }
  static abi::tresult unregisterHandler(abi::IRunLoop*, abi::IEventHandler*) { return abi::kNotImplemented; }
  static abi::tresult registerTimer(abi::IRunLoop* l, abi::ITimerHandler* h, uint64_t ms) {
    RunLoop* r = of(l);
    if (h == nullptr) return abi::kInvalidArgument;
    // A preset failure returns before the handler is referenced or listed, so there is nothing to
    // undo.
    if (r->registerResult != abi::kResultOk) return r->registerResult;
    // The list owns this reference until unregisterTimer gives it back. Registering one handler
    // twice makes two entries, and each unregister call removes one of them.
    h->lpVtbl->addRef(h);
    r->timers.push_back({h, ms});
    ++r->registered;
    return abi::kResultOk;
  }
  static abi::tresult unregisterTimer(abi::IRunLoop* l, abi::ITimerHandler* h) {
    RunLoop* r = of(l);
    for (auto it = r->timers.begin(); it != r->timers.end(); ++it) {
      if (it->handler == h) {
        // The entry is erased before the release, because release may destroy the handler, whose
        // code could call back into the loop. By then the list is already consistent, and the
        // erased iterator is not used again.
        r->timers.erase(it);
        ++r->unregistered;
        h->lpVtbl->release(h);
        return abi::kResultOk;
      }
    }
    return abi::kResultFalse;
  }
};

const abi::IRunLoopVtbl RunLoop::vtbl = {RunLoopCalls::qi,
                                         RunLoopCalls::addRef,
                                         RunLoopCalls::release,
                                         RunLoopCalls::registerHandler,
                                         RunLoopCalls::unregisterHandler,
                                         RunLoopCalls::registerTimer,
                                         RunLoopCalls::unregisterTimer};

RunLoop::RunLoop() {
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

// Fires without waiting: the stored intervals are not consulted. Each round works on a snapshot,
// because onTimer may register or unregister timers and so change the list being walked. A timer
// removed during a round still gets that round's call, and one added during it starts with the
// next: added in the first of 3 rounds, it is called twice.
void RunLoop::Fire(int rounds) {
  for (int i = 0; i < rounds; ++i) {
    std::vector<abi::ITimerHandler*> now;
    for (const Timer& t : timers) {
      t.handler->lpVtbl->addRef(t.handler);
      now.push_back(t.handler);
    }
    for (abi::ITimerHandler* h : now) h->lpVtbl->onTimer(h);
    // Released in a pass of its own, so that no handler in the snapshot loses its last reference
    // before all onTimer calls of the round are done.
    for (abi::ITimerHandler* h : now) h->lpVtbl->release(h);
  }
}

struct FrameCalls {
  static PlugFrame* of(abi::IPlugFrame* f) { return reinterpret_cast<PlugFrame::Face*>(f)->owner; }
  static abi::tresult qi(abi::IPlugFrame* f, const char* iid, void** obj) {
    PlugFrame* p = of(f);
    if (obj == nullptr) return abi::kInvalidArgument;
    if (abi::SameIID(iid, abi::IPlugFrame_iid) || abi::SameIID(iid, abi::FUnknown_iid)) {
      ++p->refs;
      *obj = f;
      return abi::kResultOk;
    }
    if (p->withRunLoop && abi::SameIID(iid, abi::IRunLoop_iid)) {
      // The reference is counted on the loop and not on the frame. The loop is a member of the
      // frame, so the pointer is valid only while the frame exists.
      ++p->loop.refs;
      *obj = p->loop.get();
      return abi::kResultOk;
    }
    *obj = nullptr;
    return abi::kNoInterface;
  }
  static uint32_t addRef(abi::IPlugFrame* f) { return static_cast<uint32_t>(++of(f)->refs); }
  static uint32_t release(abi::IPlugFrame* f) { return static_cast<uint32_t>(--of(f)->refs); }
  static abi::tresult resizeView(abi::IPlugFrame* f, abi::IPlugView* view, abi::ViewRect* rect) {
    PlugFrame* p = of(f);
    if (view == nullptr || rect == nullptr) return abi::kInvalidArgument;
    // Recorded before the result is decided, so refused requests are listed too. The rectangle is
    // copied, as it belongs to the caller.
    p->resizes.push_back({view, *rect});
    if (p->resizeResult != abi::kResultOk) return p->resizeResult;
    // Calls back into the view before resizeView returns, so the module's onSize runs nested
    // inside its own resize request.
    if (p->callOnSize) view->lpVtbl->onSize(view, rect);
    return abi::kResultOk;
  }
};

const abi::IPlugFrameVtbl PlugFrame::vtbl = {FrameCalls::qi, FrameCalls::addRef, FrameCalls::release,
                                             FrameCalls::resizeView};

PlugFrame::PlugFrame(bool withRunLoop) : withRunLoop(withRunLoop) {
  face.iface.lpVtbl = &vtbl;
  face.owner = this;
}

// ---------------------------------------------------------------------------
// Block

Block::Block(std::vector<int32_t> inputChannels, std::vector<int32_t> outputChannels, int32_t maxSamples) {
  // Builds one direction: samples, then channel pointers, then bus structs. Counts {2, 1} with
  // maxSamples 512 give a first bus with two zeroed vectors of 512 floats and two pointers, and a
  // second bus with one of each.
  auto build = [&](const std::vector<int32_t>& counts, std::vector<std::vector<std::vector<float>>>& buffers,
                   std::vector<std::vector<float*>>& pointers, std::vector<abi::AudioBusBuffers>& buses) {
    buffers.resize(counts.size());
    pointers.resize(counts.size());
    buses.resize(counts.size());
    for (size_t b = 0; b < counts.size(); ++b) {
      buffers[b].assign(static_cast<size_t>(counts[b]), std::vector<float>(static_cast<size_t>(maxSamples), 0.0f));
      // The pointers are taken only after all channels of the bus exist. Resizing these vectors
      // later would leave the pointers stale.
      for (auto& ch : buffers[b]) pointers[b].push_back(ch.data());
      buses[b] = abi::AudioBusBuffers{};
      buses[b].numChannels = counts[b];
      buses[b].channelBuffers32 = pointers[b].empty() ? nullptr : pointers[b].data();
    }
  };
  build(inputChannels, inBuffers, inPointers, inputs);
  build(outputChannels, outBuffers, outPointers, outputs);
  // As a host's, the output list has its room up front: the module adding to
  // it makes no allocation on the audio path.
  outChanges.Reserve(64, 64);
}

void Block::FillOutputs(float v) {
  // Covers the full maxSamples of each channel and not just the current block, so a write past
  // numSamples can be spotted as well.
  for (auto& bus : outBuffers)
    for (auto& ch : bus) std::fill(ch.begin(), ch.end(), v);
}

// Rebuilds the struct from the members on each call and returns a pointer to the one member, which
// the next call overwrites. numSamples is not checked against the buffer size, so the caller must
// keep it within maxSamples.
abi::ProcessData* Block::Data(int32_t numSamples) {
  data = abi::ProcessData{};
  data.processMode = abi::kRealtime;
  data.symbolicSampleSize = abi::kSample32;
  data.numSamples = numSamples;
  data.numInputs = static_cast<int32_t>(inputs.size());
  data.numOutputs = static_cast<int32_t>(outputs.size());
  data.inputs = inputs.empty() ? nullptr : inputs.data();
  data.outputs = outputs.empty() ? nullptr : outputs.data();
  // A cleared pass flag hands the module a null pointer, which lets a test cover hosts that leave
  // the list out.
  data.inputParameterChanges = passChanges ? changes.get() : nullptr;
  // Read the output changes before asking for the next block. The other lists are not emptied
  // here: input changes and both event lists keep their contents until the test clears them.
  outChanges.Clear();
  data.outputParameterChanges = passOutChanges ? outChanges.get() : nullptr;
  data.inputEvents = passInEvents ? inEvents.get() : nullptr;
  data.outputEvents = passOutEvents ? outEvents.get() : nullptr;
  data.processContext = passContext ? &context : nullptr;
  return &data;
}

// ---------------------------------------------------------------------------
// StderrCapture

StderrCapture::StderrCapture() {
  // Pushes out buffered text first, so that it reaches the old destination and not the capture.
  std::fflush(stderr);
  // A writable array, because mkstemp replaces the X characters in place.
  char name[] = "/tmp/tarvik-stderr-XXXXXX";
  file = mkstemp(name);
  if (file < 0) return;
  // The open descriptor keeps the file alive without its name, so nothing remains in /tmp even if
  // the test crashes.
  unlink(name);
  saved = dup(STDERR_FILENO);
  // Redirects the descriptor and not the stdio stream, so writes that go straight to descriptor 2
  // are caught too.
  dup2(file, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  if (saved >= 0) {
    // Puts the old standard error back before the duplicate is closed. `saved` stays -1 when no
    // temporary file could be made, and then descriptor 2 was never changed.
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  if (file >= 0) close(file);
}

std::string StderrCapture::Text() {
  if (file < 0) return {};
  std::string out;
  char buf[4096];
  off_t off = 0;
  for (;;) {
    // Descriptor 2 is a duplicate of `file` and shares its file offset. pread reads at its own
    // offset and leaves the shared one alone; a plain read after a seek would change where the
    // next output lands.
    ssize_t n = pread(file, buf, sizeof buf, off);
    // Zero is the end of the file. An error also ends the loop, and the text gathered up to then
    // is returned.
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    off += n;
  }
  return out;
}

}  // namespace tarvik::testhost

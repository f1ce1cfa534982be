// The instance object: six faces, one count, one handle.

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <new>

#include "tarvik/pkg/plugin/cbridge/bridge.h"

namespace tarvik::cbridge {

namespace {

// Turns the calls a host makes through C function tables into bridge calls keyed by one instance
// handle. Each face starts with its table pointer, so the pointer the host passes back can be cast
// to its face struct, whose back pointer leads to the shared Component. Queries, adds and releases
// from any face end in the same three helpers, so the object lives until the references taken
// through all faces are gone. createComponent wires the faces and hands out the first reference;
// the last release gives up the handle, then frees the record holding them all.
Component* fromComponent(abi::IComponent* self) { return reinterpret_cast<Component*>(self); }
// An embedded face lies at an offset inside Component, so its address cannot be cast to Component
// the way fromComponent does. The cast goes to the face struct, and the stored back pointer yields
// the object. This relies on lpVtbl staying the first member of each face struct.
Component* fromAudio(abi::IAudioProcessor* self) { return reinterpret_cast<AudioProcessorInterface*>(self)->component; }
Component* fromController(abi::IEditController* self) {
  return reinterpret_cast<EditControllerInterface*>(self)->component;
}
Component* fromMidi(abi::IMidiMapping* self) { return reinterpret_cast<MIDIMappingInterface*>(self)->component; }
Component* fromRequirements(abi::IProcessContextRequirements* self) {
  return reinterpret_cast<ProcessContextRequirementsInterface*>(self)->component;
}
// Stops at the face rather than the Component, because this face keeps its own copy of the handle
// in componentID. Reference counting goes one step further, through ownerOf.
ProgramInfoInterface* fromUnits(abi::IUnitInfo* self) { return reinterpret_cast<ProgramInfoInterface*>(self); }

// fetch_add yields the count before the addition, so one is added to report the new count: with
// one reference held it yields 1 and the caller gets 2.
uint32_t addRef(Component* c) { return static_cast<uint32_t>(c->refCount.fetch_add(1) + 1); }

// Drops one reference and tears the object down with the last. The decision rests on the result of
// the atomic subtraction, not on a second read: when two holders of a count of 2 release at once,
// one gets n = 1 and the other n = 0, and just the latter destroys.
uint32_t release(Component* c) {
  int32_t n = c->refCount.fetch_sub(1) - 1;
  if (n == 0) {
    // The handle is given up first, while the record that stores it can still be read.
    entry::finalRelease(c->componentHandle);
    // The record was built with placement new in calloc memory, so the destructor is run by hand
    // and the memory goes back through free; a delete here would not match the allocation.
    c->~Component();
    std::free(c);
  }
  // n is a local copy, so it can be returned even though c may already be freed. A result of 0
  // tells the caller that its pointer, and those to the other faces, are dead.
  return static_cast<uint32_t>(n);
}

// Shared by the queryInterface of every face, so the answer does not depend on which face was
// asked. A null iid or obj is refused before *obj is touched; an id that is unknown or not offered
// by this instance sets *obj to null and takes no reference.
abi::tresult query(Component* c, const char* iid, void** obj) {
  if (iid == nullptr || obj == nullptr) return abi::kInvalidArgument;
  void* face = nullptr;
  // FUnknown resolves to the Component address from each face. COM-style callers compare that
  // pointer to tell whether two interfaces belong to the same object, so it must not vary by face.
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPluginBase_iid) ||
      abi::SameIID(iid, abi::IComponent_iid)) {
    face = c;
  } else if (abi::SameIID(iid, abi::IAudioProcessor_iid)) {
    face = &c->audioProcessor;
  } else if (abi::SameIID(iid, abi::IEditController_iid)) {
    face = &c->editController;
  } else if (abi::SameIID(iid, abi::IProcessContextRequirements_iid)) {
    face = &c->contextRequirements;
  } else if (abi::SameIID(iid, abi::IUnitInfo_iid)) {
    // Offered just when the plug-in has a program list. Otherwise face stays null and the host is
    // told there is no such interface, instead of getting a unit with an empty list.
    if (entry::programListCount(c->componentHandle) != 0) face = &c->programs;
  } else if (abi::SameIID(iid, abi::IMidiMapping_iid)) {
    // Also conditional: without a mapper on the plug-in side, the face exists in the record but is
    // not handed out.
    if (entry::hasMidiMapping(c->componentHandle) != 0) face = &c->midiMapping;
  }
  if (face == nullptr) {
    *obj = nullptr;
    return abi::kNoInterface;
  }
  // The caller owns the returned pointer, so the reference is taken before it is handed over and
  // must be matched by a release through any face.
  addRef(c);
  *obj = face;
  return abi::kResultOk;
}

// IComponent ----------------------------------------------------------------

abi::tresult component_queryInterface(abi::IComponent* self, const char* iid, void** obj) {
  return query(fromComponent(self), iid, obj);
}
uint32_t component_addRef(abi::IComponent* self) { return addRef(fromComponent(self)); }
uint32_t component_release(abi::IComponent* self) { return release(fromComponent(self)); }
// The one initialize that reaches the plug-in side; the controller face answers its own without
// forwarding.
abi::tresult component_initialize(abi::IComponent* self, abi::FUnknown* context) {
  return entry::componentInitialize(fromComponent(self)->componentHandle, context);
}
abi::tresult component_terminate(abi::IComponent* self) {
  return entry::componentTerminate(fromComponent(self)->componentHandle);
}
// The edit controller is a face of this same object, reached through query, so there is no
// separate controller class to name. The id buffer is left unwritten.
abi::tresult component_getControllerClassId(abi::IComponent*, char*) { return abi::kNotImplemented; }
abi::tresult component_setIoMode(abi::IComponent* self, int32_t mode) {
  return entry::componentSetIoMode(fromComponent(self)->componentHandle, mode);
}
int32_t component_getBusCount(abi::IComponent* self, int32_t type, int32_t dir) {
  return entry::componentGetBusCount(fromComponent(self)->componentHandle, type, dir);
}
abi::tresult component_getBusInfo(abi::IComponent* self, int32_t type, int32_t dir, int32_t index, abi::BusInfo* bus) {
  return entry::componentGetBusInfo(fromComponent(self)->componentHandle, type, dir, index, bus);
}
// Neither routing record is read or written, so the caller must go by the result code.
abi::tresult component_getRoutingInfo(abi::IComponent*, abi::RoutingInfo*, abi::RoutingInfo*) {
  return abi::kNotImplemented;
}
abi::tresult component_activateBus(abi::IComponent* self, int32_t type, int32_t dir, int32_t index, abi::TBool state) {
  return entry::componentActivateBus(fromComponent(self)->componentHandle, type, dir, index, state);
}
abi::tresult component_setActive(abi::IComponent* self, abi::TBool state) {
  return entry::componentSetActive(fromComponent(self)->componentHandle, state);
}
abi::tresult component_setState(abi::IComponent* self, abi::IBStream* stream) {
  return entry::componentSetState(fromComponent(self)->componentHandle, stream);
}
abi::tresult component_getState(abi::IComponent* self, abi::IBStream* stream) {
  return entry::componentGetState(fromComponent(self)->componentHandle, stream);
}

// Initialised by position: the entries must keep the slot order of the ABI struct, or the host
// would call the wrong function through a slot. The table is constant and shared by all instances,
// so per-instance data has to come from self.
const abi::IComponentVtbl componentVtbl = {
    component_queryInterface, component_addRef,         component_release,     component_initialize,
    component_terminate,      component_getControllerClassId, component_setIoMode, component_getBusCount,
    component_getBusInfo,     component_getRoutingInfo, component_activateBus, component_setActive,
    component_setState,       component_getState,
};

// IAudioProcessor -----------------------------------------------------------

abi::tresult audio_queryInterface(abi::IAudioProcessor* self, const char* iid, void** obj) {
  return query(fromAudio(self), iid, obj);
}
uint32_t audio_addRef(abi::IAudioProcessor* self) { return addRef(fromAudio(self)); }
uint32_t audio_release(abi::IAudioProcessor* self) { return release(fromAudio(self)); }
abi::tresult audio_setBusArrangements(abi::IAudioProcessor* self, abi::SpeakerArrangement* in, int32_t numIns,
                                      abi::SpeakerArrangement* out, int32_t numOuts) {
  return entry::audioSetBusArrangements(fromAudio(self)->componentHandle, in, numIns, out, numOuts);
}
abi::tresult audio_getBusArrangement(abi::IAudioProcessor* self, int32_t dir, int32_t index,
                                     abi::SpeakerArrangement* arr) {
  return entry::audioGetBusArrangement(fromAudio(self)->componentHandle, dir, index, arr);
}
abi::tresult audio_canProcessSampleSize(abi::IAudioProcessor* self, int32_t size) {
  return entry::audioCanProcessSampleSize(fromAudio(self)->componentHandle, size);
}
uint32_t audio_getLatencySamples(abi::IAudioProcessor* self) {
  return entry::audioGetLatencySamples(fromAudio(self)->componentHandle);
}
abi::tresult audio_setupProcessing(abi::IAudioProcessor* self, abi::ProcessSetup* setup) {
  return entry::audioSetupProcessing(fromAudio(self)->componentHandle, setup);
}
abi::tresult audio_setProcessing(abi::IAudioProcessor* self, abi::TBool state) {
  return entry::audioSetProcessing(fromAudio(self)->componentHandle, state);
}
// Called for each audio block, so nothing is added on this path beyond the two pointer steps to
// the handle; block-level protection lives in the bridge entry.
abi::tresult audio_process(abi::IAudioProcessor* self, abi::ProcessData* data) {
  return entry::audioProcess(fromAudio(self)->componentHandle, data);
}
uint32_t audio_getTailSamples(abi::IAudioProcessor* self) {
  return entry::audioGetTailSamples(fromAudio(self)->componentHandle);
}

// Its first three slots repeat the FUnknown methods, which is what lets the host treat a pointer
// to this face as a plain FUnknown.
const abi::IAudioProcessorVtbl audioProcessorVtbl = {
    audio_queryInterface,     audio_addRef,          audio_release,       audio_setBusArrangements,
    audio_getBusArrangement,  audio_canProcessSampleSize, audio_getLatencySamples, audio_setupProcessing,
    audio_setProcessing,      audio_process,         audio_getTailSamples,
};

// IEditController -----------------------------------------------------------

abi::tresult controller_queryInterface(abi::IEditController* self, const char* iid, void** obj) {
  return query(fromController(self), iid, obj);
}
uint32_t controller_addRef(abi::IEditController* self) { return addRef(fromController(self)); }
uint32_t controller_release(abi::IEditController* self) { return release(fromController(self)); }
// Component and controller are one object, and component_initialize does the work. A host that
// initialises both faces therefore runs the plug-in side once through them; this one reports
// success and ignores the context.
abi::tresult controller_initialize(abi::IEditController*, abi::FUnknown*) { return abi::kResultOk; }
// Mirrors controller_initialize: shutting down is left to component_terminate, so ending the
// controller face does not stop a component still in use.
abi::tresult controller_terminate(abi::IEditController*) { return abi::kResultOk; }
abi::tresult controller_setComponentState(abi::IEditController* self, abi::IBStream* stream) {
  return entry::controllerSetComponentState(fromController(self)->componentHandle, stream);
}
abi::tresult controller_setState(abi::IEditController* self, abi::IBStream* stream) {
  return entry::controllerSetState(fromController(self)->componentHandle, stream);
}
abi::tresult controller_getState(abi::IEditController* self, abi::IBStream* stream) {
  return entry::controllerGetState(fromController(self)->componentHandle, stream);
}
int32_t controller_getParameterCount(abi::IEditController* self) {
  return entry::controllerGetParameterCount(fromController(self)->componentHandle);
}
abi::tresult controller_getParameterInfo(abi::IEditController* self, int32_t index, abi::ParameterInfo* info) {
  return entry::controllerGetParameterInfo(fromController(self)->componentHandle, index, info);
}
abi::tresult controller_getParamStringByValue(abi::IEditController* self, uint32_t id, double value, char16_t* s) {
  return entry::controllerGetParamStringByValue(fromController(self)->componentHandle, id, value, s);
}
abi::tresult controller_getParamValueByString(abi::IEditController* self, uint32_t id, char16_t* s, double* value) {
  return entry::controllerGetParamValueByString(fromController(self)->componentHandle, id, s, value);
}
double controller_normalizedParamToPlain(abi::IEditController* self, uint32_t id, double value) {
  return entry::controllerNormalizedParamToPlain(fromController(self)->componentHandle, id, value);
}
double controller_plainParamToNormalized(abi::IEditController* self, uint32_t id, double value) {
  return entry::controllerPlainParamToNormalized(fromController(self)->componentHandle, id, value);
}
double controller_getParamNormalized(abi::IEditController* self, uint32_t id) {
  return entry::controllerGetParamNormalized(fromController(self)->componentHandle, id);
}
abi::tresult controller_setParamNormalized(abi::IEditController* self, uint32_t id, double value) {
  return entry::controllerSetParamNormalized(fromController(self)->componentHandle, id, value);
}
abi::tresult controller_setComponentHandler(abi::IEditController* self, abi::IComponentHandler* handler) {
  return entry::controllerSetComponentHandler(fromController(self)->componentHandle, handler);
}
// self is passed along with the handle as the view's owning controller, so the bridge receives the
// very interface pointer the host called through.
abi::IPlugView* controller_createView(abi::IEditController* self, const char* name) {
  return entry::controllerCreateView(fromController(self)->componentHandle, self, name);
}

// The same positional rule holds here: moving a pair of entries shifts the meaning of the slots,
// and where signatures match, as with setState and getState, the compiler would not object.
const abi::IEditControllerVtbl editControllerVtbl = {
    controller_queryInterface,        controller_addRef,
    controller_release,               controller_initialize,
    controller_terminate,             controller_setComponentState,
    controller_setState,              controller_getState,
    controller_getParameterCount,     controller_getParameterInfo,
    controller_getParamStringByValue, controller_getParamValueByString,
    controller_normalizedParamToPlain, controller_plainParamToNormalized,
    controller_getParamNormalized,    controller_setParamNormalized,
    controller_setComponentHandler,   controller_createView,
};

// IMidiMapping --------------------------------------------------------------

abi::tresult midi_queryInterface(abi::IMidiMapping* self, const char* iid, void** obj) {
  return query(fromMidi(self), iid, obj);
}
uint32_t midi_addRef(abi::IMidiMapping* self) { return addRef(fromMidi(self)); }
uint32_t midi_release(abi::IMidiMapping* self) { return release(fromMidi(self)); }
// The bus and controller checks are left to the bridge entry, which also decides what happens with
// a null id.
abi::tresult midi_getMidiControllerAssignment(abi::IMidiMapping* self, int32_t bus, int16_t channel, int16_t ctrl,
                                              uint32_t* id) {
  return entry::midiGetControllerAssignment(fromMidi(self)->componentHandle, bus, channel, ctrl, id);
}

const abi::IMidiMappingVtbl midiMappingVtbl = {midi_queryInterface, midi_addRef, midi_release,
                                               midi_getMidiControllerAssignment};

// IProcessContextRequirements -----------------------------------------------

abi::tresult requirements_queryInterface(abi::IProcessContextRequirements* self, const char* iid, void** obj) {
  return query(fromRequirements(self), iid, obj);
}
uint32_t requirements_addRef(abi::IProcessContextRequirements* self) { return addRef(fromRequirements(self)); }
uint32_t requirements_release(abi::IProcessContextRequirements* self) { return release(fromRequirements(self)); }
// Returns the requirement flags straight as the value, not as a result code, so 0 reads as no
// requirements.
uint32_t requirements_getProcessContextRequirements(abi::IProcessContextRequirements* self) {
  return entry::audioProcessContextRequirements(fromRequirements(self)->componentHandle);
}

const abi::IProcessContextRequirementsVtbl contextRequirementsVtbl = {
    requirements_queryInterface, requirements_addRef, requirements_release,
    requirements_getProcessContextRequirements};

// IUnitInfo: one root unit carrying the factory program list -----------------

Component* ownerOf(abi::IUnitInfo* self) { return reinterpret_cast<Component*>(fromUnits(self)->owner); }

// owner was stored as an FUnknown pointer but is the Component itself, so ownerOf can cast it back
// and this face shares the count and the query of the others.
abi::tresult programs_queryInterface(abi::IUnitInfo* self, const char* iid, void** obj) {
  return query(ownerOf(self), iid, obj);
}
uint32_t programs_addRef(abi::IUnitInfo* self) { return addRef(ownerOf(self)); }
uint32_t programs_release(abi::IUnitInfo* self) { return release(ownerOf(self)); }
// Fixed at one: the root unit. Index 0 is therefore the sole index that programs_getUnitInfo
// accepts.
int32_t programs_getUnitCount(abi::IUnitInfo*) { return 1; }
// The single list has index 0; index 1 or -1 is refused here without reaching the bridge. The
// list's id is a separate number, which the entry fills in.
abi::tresult programs_getProgramListInfo(abi::IUnitInfo* self, int32_t index, abi::ProgramListInfo* info) {
  if (index != 0 || info == nullptr) return abi::kInvalidArgument;
  return entry::programListInfo(fromUnits(self)->componentID, info);
}
// Describes the root unit by borrowing from the program list: its name becomes the unit's name and
// its id links the two. The list is read into a local first, so a failure returns that code and
// leaves *info untouched.
abi::tresult programs_getUnitInfo(abi::IUnitInfo* self, int32_t index, abi::UnitInfo* info) {
  if (index != 0 || info == nullptr) return abi::kInvalidArgument;
  abi::ProgramListInfo list{};
  if (abi::tresult r = programs_getProgramListInfo(self, 0, &list); r != abi::kResultOk) return r;
  *info = abi::UnitInfo{};
  info->id = abi::kRootUnitId;
  info->parentUnitId = abi::kNoParentUnitId;
  // The copy below moves the whole name array, terminator included, so it relies on both arrays
  // having equal size; a change to either ABI struct stops the build here.
  static_assert(sizeof info->name == sizeof list.name);
  std::copy(std::begin(list.name), std::end(list.name), std::begin(info->name));
  // This link is how a host gets from the unit to its programs: the id set here is what it passes
  // back to programs_getProgramName as listId.
  info->programListId = list.id;
  return abi::kResultOk;
}
int32_t programs_getProgramListCount(abi::IUnitInfo* self) { return entry::programListCount(fromUnits(self)->componentID); }
// listId and index go through unchecked, since just the bridge side knows the list's id and
// length.
abi::tresult programs_getProgramName(abi::IUnitInfo* self, int32_t listId, int32_t index, char16_t* name) {
  if (name == nullptr) return abi::kInvalidArgument;
  return entry::programName(fromUnits(self)->componentID, listId, index, name);
}
// Programs here carry names but no further attributes, so the answer is no for any list and index,
// and the output string is not written.
abi::tresult programs_getProgramInfo(abi::IUnitInfo*, int32_t, int32_t, const char*, char16_t*) {
  return abi::kResultFalse;
}
abi::tresult programs_hasProgramPitchNames(abi::IUnitInfo*, int32_t, int32_t) { return abi::kResultFalse; }
abi::tresult programs_getProgramPitchName(abi::IUnitInfo*, int32_t, int32_t, int16_t, char16_t*) {
  return abi::kResultFalse;
}
int32_t programs_getSelectedUnit(abi::IUnitInfo*) { return abi::kRootUnitId; }
// No selection is stored, because programs_getSelectedUnit answers the root unit regardless.
// Choosing the root succeeds without effect and any other unit is refused.
abi::tresult programs_selectUnit(abi::IUnitInfo*, int32_t unit) {
  return unit == abi::kRootUnitId ? abi::kResultOk : abi::kInvalidArgument;
}
// No bus is tied to a unit, so the unit id output stays unwritten and the caller must check the
// result.
abi::tresult programs_getUnitByBus(abi::IUnitInfo*, int32_t, int32_t, int32_t, int32_t, int32_t*) {
  return abi::kResultFalse;
}
abi::tresult programs_setUnitProgramData(abi::IUnitInfo*, int32_t, int32_t, abi::IBStream*) {
  return abi::kNotImplemented;
}

const abi::IUnitInfoVtbl programs_vtable = {
    programs_queryInterface,     programs_addRef,          programs_release,
    programs_getUnitCount,       programs_getUnitInfo,     programs_getProgramListCount,
    programs_getProgramListInfo, programs_getProgramName,  programs_getProgramInfo,
    programs_hasProgramPitchNames, programs_getProgramPitchName, programs_getSelectedUnit,
    programs_selectUnit,         programs_getUnitByBus,    programs_setUnitProgramData,
};

// Sets up the face that differs from the rest: its owner is typed as FUnknown, and the handle is
// duplicated into componentID. The copy must equal componentHandle, or unit calls would reach a
// different instance than the other faces.
void initProgramInfo(Component* c, uintptr_t handle) {
  c->programs.lpVtbl = &programs_vtable;
  c->programs.owner = reinterpret_cast<abi::FUnknown*>(c);
  c->programs.componentID = handle;
}

}  // namespace

// Builds the record in one pass and returns it with a count of 1, which belongs to the caller.
// Nobody else can see the object until it returns, so the order of the assignments does not matter
// to other threads.
Component* createComponent(uintptr_t handle) {
  // calloc pairs with the free in release. When it fails, null is returned before anything is
  // built, and the handle has not been passed to finalRelease.
  void* mem = std::calloc(1, sizeof(Component));
  if (mem == nullptr) return nullptr;
  // Placement new starts the lifetime of the members, the atomic count among them, which raw
  // zeroed memory alone would not do.
  auto* c = new (mem) Component();
  c->lpVtbl = &componentVtbl;
  // The back pointers aim into this same allocation, so a Component must stay at its address for
  // life; copying or moving the bytes would leave its faces pointing at the old one.
  c->audioProcessor = {&audioProcessorVtbl, c};
  c->editController = {&editControllerVtbl, c};
  c->midiMapping = {&midiMappingVtbl, c};
  c->contextRequirements = {&contextRequirementsVtbl, c};
  // Uses the handle argument, not c->componentHandle, which is still zero at this point.
  initProgramInfo(c, handle);
  c->refCount.store(1);
  c->componentHandle = handle;
  return c;
}

}  // namespace tarvik::cbridge

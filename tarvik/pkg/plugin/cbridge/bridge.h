// The C-layout objects the host holds and the bridge entries they forward to.
//
// An instance is one C-allocated record with six faces (IComponent,
// IAudioProcessor, IEditController, IMidiMapping, IProcessContextRequirements,
// IUnitInfo) sharing one
// reference count; it stores nothing but the instance handle. Each method
// forwards, handle first, to its bridge entry, which looks the handle up in the
// registry, runs the plug-in side under the failure guard and turns the
// outcome into a result code.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarvik/pkg/vst3/abi/abi.h"

namespace tarvik::cbridge {

namespace abi = tarvik::vst3::abi;

struct Component;

struct AudioProcessorInterface {
  const abi::IAudioProcessorVtbl* lpVtbl;
  Component* component;
};
struct EditControllerInterface {
  const abi::IEditControllerVtbl* lpVtbl;
  Component* component;
};
struct MIDIMappingInterface {
  const abi::IMidiMappingVtbl* lpVtbl;
  Component* component;
};
struct ProcessContextRequirementsInterface {
  const abi::IProcessContextRequirementsVtbl* lpVtbl;
  Component* component;
};
struct ProgramInfoInterface {
  const abi::IUnitInfoVtbl* lpVtbl;
  abi::FUnknown* owner;
  uintptr_t componentID;
};

struct Component {
  const abi::IComponentVtbl* lpVtbl;
  AudioProcessorInterface audioProcessor;
  EditControllerInterface editController;
  MIDIMappingInterface midiMapping;
  ProcessContextRequirementsInterface contextRequirements;
  ProgramInfoInterface programs;
  std::atomic<int32_t> refCount;
  uintptr_t componentHandle;
};

// A new instance object for the handle, holding one reference; null when it
// cannot be allocated.
Component* createComponent(uintptr_t handle);

// One table serves IPluginFactory, IPluginFactory2 and IPluginFactory3: each
// extends the one before it in place.
struct PluginFactory {
  const abi::IPluginFactory3Vtbl* lpVtbl;
  std::atomic<int32_t> refCount;
};

// The module's entry points behind the three exports.
bool tarvikModuleEntry(void* sharedLibraryHandle);
bool tarvikModuleExit();
abi::IPluginFactory* tarvikGetPluginFactory();

// ---------------------------------------------------------------------------
// Bridge entries (handle first). Each answers the neutral value for an
// unregistered handle and its failure value after a caught fault.
namespace entry {

// Factory
void getFactoryInfo(char* vendor, char* url, char* email, int32_t* flags);
int32_t countClasses();
abi::tresult getClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name);
// The full class records; kResultFalse for an index outside the list.
abi::tresult getClassInfo2(int32_t index, abi::PClassInfo2* info);
abi::tresult getClassInfoUnicode(int32_t index, abi::PClassInfoW* info);
Component* createInstance(const char* cid);

void finalRelease(uintptr_t h);

// IComponent
abi::tresult componentInitialize(uintptr_t h, abi::FUnknown* context);
abi::tresult componentTerminate(uintptr_t h);
abi::tresult componentSetIoMode(uintptr_t h, int32_t mode);
int32_t componentGetBusCount(uintptr_t h, int32_t type, int32_t dir);
abi::tresult componentGetBusInfo(uintptr_t h, int32_t type, int32_t dir, int32_t index, abi::BusInfo* info);
abi::tresult componentActivateBus(uintptr_t h, int32_t type, int32_t dir, int32_t index, abi::TBool state);
abi::tresult componentSetActive(uintptr_t h, abi::TBool state);
abi::tresult componentSetState(uintptr_t h, abi::IBStream* stream);
abi::tresult componentGetState(uintptr_t h, abi::IBStream* stream);

// IAudioProcessor
abi::tresult audioSetBusArrangements(uintptr_t h, abi::SpeakerArrangement* in, int32_t numIns,
                                     abi::SpeakerArrangement* out, int32_t numOuts);
abi::tresult audioGetBusArrangement(uintptr_t h, int32_t dir, int32_t index, abi::SpeakerArrangement* arr);
abi::tresult audioCanProcessSampleSize(uintptr_t h, int32_t size);
uint32_t audioGetLatencySamples(uintptr_t h);
abi::tresult audioSetupProcessing(uintptr_t h, abi::ProcessSetup* setup);
abi::tresult audioSetProcessing(uintptr_t h, abi::TBool state);
abi::tresult audioProcess(uintptr_t h, abi::ProcessData* data);
uint32_t audioGetTailSamples(uintptr_t h);
// IProcessContextRequirements (0 for an unregistered handle)
uint32_t audioProcessContextRequirements(uintptr_t h);

// IEditController
abi::tresult controllerSetComponentState(uintptr_t h, abi::IBStream* stream);
abi::tresult controllerSetState(uintptr_t h, abi::IBStream* stream);
abi::tresult controllerGetState(uintptr_t h, abi::IBStream* stream);
int32_t controllerGetParameterCount(uintptr_t h);
abi::tresult controllerGetParameterInfo(uintptr_t h, int32_t index, abi::ParameterInfo* info);
abi::tresult controllerGetParamStringByValue(uintptr_t h, uint32_t id, double value, char16_t* string);
abi::tresult controllerGetParamValueByString(uintptr_t h, uint32_t id, const char16_t* string, double* value);
double controllerNormalizedParamToPlain(uintptr_t h, uint32_t id, double value);
double controllerPlainParamToNormalized(uintptr_t h, uint32_t id, double value);
double controllerGetParamNormalized(uintptr_t h, uint32_t id);
abi::tresult controllerSetParamNormalized(uintptr_t h, uint32_t id, double value);
abi::tresult controllerSetComponentHandler(uintptr_t h, abi::IComponentHandler* handler);
abi::IPlugView* controllerCreateView(uintptr_t h, abi::IEditController* owner, const char* name);

// IMidiMapping
int32_t hasMidiMapping(uintptr_t h);
abi::tresult midiGetControllerAssignment(uintptr_t h, int32_t busIndex, int16_t channel, int16_t controller,
                                         uint32_t* id);

// IUnitInfo
int32_t programListCount(uintptr_t h);
abi::tresult programListInfo(uintptr_t h, abi::ProgramListInfo* info);
abi::tresult programName(uintptr_t h, int32_t listId, int32_t index, char16_t* name);

}  // namespace entry
}  // namespace tarvik::cbridge

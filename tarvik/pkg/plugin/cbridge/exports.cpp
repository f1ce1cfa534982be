// The three symbols the host looks up; everything else in the module is
// hidden.

#include "tarvik/pkg/plugin/cbridge/bridge.h"

extern "C" {

__attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle) {
  return tarvik::cbridge::tarvikModuleEntry(sharedLibraryHandle);
}

__attribute__((visibility("default"))) bool ModuleExit() { return tarvik::cbridge::tarvikModuleExit(); }

__attribute__((visibility("default"))) tarvik::vst3::abi::IPluginFactory* GetPluginFactory() {
  return tarvik::cbridge::tarvikGetPluginFactory();
}
}

// The three symbols the host looks up; everything else in the module is
// hidden.

#include <dlfcn.h>

#include "tarvik/pkg/plugin/cbridge/bridge.h"

// libstdc++'s hook that frees its exception emergency pool; not declared in
// any header. Weak, so a runtime without it leaves the address null.
namespace __gnu_cxx {
__attribute__((weak)) void __freeres();
}

namespace {

// A module that carries its own copy of the C++ runtime also carries that
// runtime's exception emergency pool, allocated when the module is loaded and
// never freed by the runtime itself: every load and unload of the module would
// leave it behind in the host. This object is constructed before any other of
// the module's static objects, so it is destroyed after all of them, when the
// module is unloaded (or the process ends), and frees the pool then. A runtime
// shared with the host (the sanitizer builds) is the host's, and its pool is
// left alone.
struct runtimePoolRelease {
  ~runtimePoolRelease() {
    if (&__gnu_cxx::__freeres == nullptr) return;
    Dl_info runtime{}, module{};
    if (dladdr(reinterpret_cast<void*>(&__gnu_cxx::__freeres), &runtime) == 0 ||
        dladdr(reinterpret_cast<void*>(&tarvik::cbridge::tarvikModuleEntry), &module) == 0)
      return;
    if (runtime.dli_fbase == module.dli_fbase) __gnu_cxx::__freeres();
  }
};
__attribute__((init_priority(101))) runtimePoolRelease poolRelease;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool ModuleEntry(void* sharedLibraryHandle) {
  return tarvik::cbridge::tarvikModuleEntry(sharedLibraryHandle);
}

__attribute__((visibility("default"))) bool ModuleExit() { return tarvik::cbridge::tarvikModuleExit(); }

__attribute__((visibility("default"))) tarvik::vst3::abi::IPluginFactory* GetPluginFactory() {
  return tarvik::cbridge::tarvikGetPluginFactory();
}
}

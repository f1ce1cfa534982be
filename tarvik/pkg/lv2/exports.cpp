// The two symbols an LV2 host looks up; everything else in the module is
// hidden.

#include <dlfcn.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include "tarvik/pkg/lv2/lv2.h"

namespace __gnu_cxx {
__attribute__((weak)) void __freeres();
}

namespace {

// The module's own copy of the C++ runtime keeps an exception emergency pool
// that the runtime never frees; released when the module is unloaded, as in
// the VST 3 module (and left alone when the runtime is the host's).
struct runtimePoolRelease {
  ~runtimePoolRelease() {
    if (&__gnu_cxx::__freeres == nullptr) return;
    Dl_info runtime{}, module{};
    if (dladdr(reinterpret_cast<void*>(&__gnu_cxx::__freeres), &runtime) == 0 ||
        dladdr(reinterpret_cast<void*>(&tarvik::lv2::Descriptor), &module) == 0)
      return;
    if (runtime.dli_fbase == module.dli_fbase) __gnu_cxx::__freeres();
  }
};
__attribute__((init_priority(101))) runtimePoolRelease poolRelease;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return tarvik::lv2::Descriptor(index);
}

__attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return tarvik::lv2::UIDescriptor(index);
}
}

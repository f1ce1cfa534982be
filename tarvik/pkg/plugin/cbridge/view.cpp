// Plug views (filled in with the view bridge).

#include "tarvik/pkg/plugin/cbridge/bridge.h"

namespace tarvik::cbridge::entry {

abi::IPlugView* controllerCreateView(uintptr_t, abi::IEditController*, const char*) { return nullptr; }

}  // namespace tarvik::cbridge::entry

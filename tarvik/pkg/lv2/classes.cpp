/*
 * Builds the table of plug-in classes on first use and answers descriptor lookups by index from
 * it. Both lookups turn an exception or an index past the end into null, which is how an LV2 host
 * learns that the enumeration is over.
 */
#include <cstring>
#include <mutex>

#include "tarvik/pkg/lv2/bridge.h"
#include "tarvik/pkg/plugin/classes.h"

namespace tarvik::lv2 {

const std::vector<std::unique_ptr<lv2Class>>& classTable() {
  static std::vector<std::unique_ptr<lv2Class>> table;
  static std::once_flag once;
  std::call_once(once, [] {
    auto classes = plugin::factoryClasses();
    if (!classes || plugin::RegistrationFailed()) return;
    for (const plugin::factoryClass& c : *classes) {
      // Held by pointer so that descriptor addresses survive the table's growth; classOf on the
      // plug-in side finds a class by that address.
      auto cls = std::make_unique<lv2Class>();
      cls->plugin = c.plugin;
      cls->info = c.plugin->GetInfo();
      cls->names = NamesOf(cls->info);
      // The names must be set by now, because the descriptor's URI points into their strings.
      fillDescriptor(*cls);
      fillUIDescriptor(*cls);
      table.push_back(std::move(cls));
    }
  });
  return table;
}

const void* feature(const LV2_Feature* const* features, const char* uri) {
  if (features == nullptr) return nullptr;
  for (; *features != nullptr; ++features) {
    if (std::strcmp((*features)->URI, uri) == 0) return (*features)->data;
  }
  return nullptr;
}

const LV2_Descriptor* Descriptor(uint32_t index) noexcept {
  try {
    const auto& t = classTable();
    return index < t.size() ? &t[index]->descriptor : nullptr;
  } catch (...) {
    return nullptr;
  }
}

const LV2UI_Descriptor* UIDescriptor(uint32_t index) noexcept {
  try {
    const auto& t = classTable();
    return index < t.size() ? &t[index]->ui : nullptr;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace tarvik::lv2

// The published class list, as the factory entries read it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarvik/pkg/plugin/plugin.h"

namespace tarvik::plugin {

struct factoryClass {
  std::shared_ptr<Plugin> plugin;
  std::array<uint8_t, 16> cid{};
  std::string name;
  // The rest of the class description, for the full class record.
  std::string version;
  std::string vendor;
  std::string subCategories;
};

using factoryClassList = std::vector<factoryClass>;

// The classes published by the last successful RegisterClasses, or null.
std::shared_ptr<const factoryClassList> factoryClasses();

// The class whose identifier is the 16 bytes at cid (first match in list
// order), or null.
std::shared_ptr<Plugin> findClass(const void* cid);

}  // namespace tarvik::plugin

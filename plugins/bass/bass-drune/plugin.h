// The Bass Drune plug-in class and the vendor it is registered under.
#pragma once

#include <memory>
#include <string_view>

#include "tarvik/pkg/framework/plugin/info.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace bassdrune {

// The vendor's record, in one place: the factory reports the name and the web
// address, and the class identifier is derived from the reverse-domain prefix.
inline constexpr std::string_view vendorName = "Orvane";
inline constexpr std::string_view vendorURL = "https://www.orvane-audio.example";
inline constexpr std::string_view vendorPrefix = "example.orvane-audio";

inline constexpr std::string_view pluginName = "Bass Drune";
inline constexpr std::string_view pluginVersion = "1.0.0";
inline constexpr std::string_view pluginCategory = "Fx|Dynamics";

class bassDrunePlugin : public tarvik::plugin::Plugin {
 public:
  // ID: the vendor prefix followed by ".bass-drune".
  tarvik::plugin::Info GetInfo() override;
  std::shared_ptr<tarvik::plugin::Processor> CreateProcessor() override;
};

}  // namespace bassdrune

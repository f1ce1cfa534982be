/*
 * Describes the plug-in to the framework using the constants from its header, with the identifier
 * built on the vendor prefix, and makes a new processor for each request.
 */
#include "plugins/bass/bass-drune/plugin.h"

#include <string>

#include "plugins/bass/bass-drune/processor.h"

namespace bassdrune {

tarvik::plugin::Info bassDrunePlugin::GetInfo() {
  tarvik::plugin::Info info;
  info.ID = std::string(vendorPrefix) + ".bass-drune";
  info.Name = std::string(pluginName);
  info.Version = std::string(pluginVersion);
  info.Vendor = std::string(vendorName);
  info.Category = std::string(pluginCategory);
  return info;
}

std::shared_ptr<tarvik::plugin::Processor> bassDrunePlugin::CreateProcessor() { return newProcessor(); }

}  // namespace bassdrune

// The bridge's table of classes, shared by the plug-in and the UI side.
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <memory>
#include <vector>

#include "tarvik/pkg/lv2/lv2.h"
#include "tarvik/pkg/plugin/plugin.h"

namespace tarvik::lv2 {

struct lv2Class {
  std::shared_ptr<plugin::Plugin> plugin;
  plugin::Info info;
  ClassNames names;
  LV2_Descriptor descriptor{};
  LV2UI_Descriptor ui{};
};

// The registered classes, built once on first use (empty when registration
// failed).
const std::vector<std::unique_ptr<lv2Class>>& classTable();

// The descriptor tables of each side, filled in by that side.
void fillDescriptor(lv2Class& cls);
void fillUIDescriptor(lv2Class& cls);

// The feature with this URI, or null.
const void* feature(const LV2_Feature* const* features, const char* uri);

}  // namespace tarvik::lv2

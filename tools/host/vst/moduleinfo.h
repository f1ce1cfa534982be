// moduleinfo.json: the class list a host can read from an installed bundle
// without loading its module. It is generated from what the loaded module's
// factory reports, so it cannot drift from the module it describes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tools/host/text/json.h"
#include "tools/host/vst/module.h"

namespace tools::host {

// A moduleinfo.json describes a handful of classes in a few kilobytes.
inline constexpr uint64_t kMaxModuleInfoFileBytes = uint64_t{16} << 20;

// The document for a loaded module. The factory does not report a module
// version, so the caller supplies it.
std::expected<JSONValue, base::Error> BuildModuleInfo(const Module& module, std::string_view version);

// Where a bundle keeps the file.
std::string ModuleInfoPath(const Module& module);

// The differences between a moduleinfo document and the module's own report,
// one line each ("Classes[0].Name: file has \"X\", module reports \"Y\"").
// The Version field is free text and only checked to be a string. An empty
// list means the document matches.
std::vector<std::string> CompareModuleInfo(const JSONValue& document, const JSONValue& reported);

}  // namespace tools::host

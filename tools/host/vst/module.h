// Loading a VST 3 module the way a host does: find the shared library inside
// the bundle, dlopen it, call ModuleEntry, take the factory from
// GetPluginFactory, and at the end release the factory, call ModuleExit and
// dlclose. Nothing else of the module is used.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "tarvik/pkg/vst3/abi/abi.h"
#include "tools/host/vst/preset.h"

namespace tools::host {

namespace abi = tarvik::vst3::abi;

struct FactoryInfo {
  std::string vendor;
  std::string url;
  std::string email;
  int32_t flags = 0;
};

struct ClassInfo {
  ClassID cid{};
  int32_t cardinality = 0;
  std::string category;
  std::string name;
};

// Errors a caller may want to tell apart.
extern const base::Error ErrNotABundle;   // the path is no VST 3 bundle or module
extern const base::Error ErrNoFactory;    // the library lacks an entry point or gives no factory

class Module {
 public:
  // path: a bundle directory (NAME.vst3), or a module file directly.
  static std::expected<std::shared_ptr<Module>, base::Error> Load(const std::string& path);

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // The bundle directory, or the module file when it was given directly.
  const std::string& BundlePath() const { return bundle_; }
  // The bundle's name without ".vst3".
  const std::string& Name() const { return name_; }
  const std::string& LibraryPath() const { return library_; }

  abi::IPluginFactory* Factory() const { return factory_; }
  std::expected<FactoryInfo, base::Error> Info() const;
  std::expected<std::vector<ClassInfo>, base::Error> Classes() const;

  // The class to use: the one whose name or CID (32 hex digits) equals
  // `wanted`, or, when wanted is empty, the first audio effect class.
  std::expected<ClassInfo, base::Error> FindClass(std::string_view wanted) const;

 private:
  Module() = default;
  std::string bundle_, name_, library_;
  void* handle_ = nullptr;
  abi::ModuleExitFunc exit_ = nullptr;
  abi::IPluginFactory* factory_ = nullptr;
};

// The machine folder inside a bundle's Contents on this system ("x86_64-linux").
std::string MachineFolder();

// A fixed-size char8 field up to its terminator (or its end).
std::string FixedString(const char* field, size_t size);

}  // namespace tools::host

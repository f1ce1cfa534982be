#include "tools/host/vst/module.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace tools::host {

const base::Error ErrNotABundle = base::Error::New("not a VST 3 bundle");
const base::Error ErrNoFactory = base::Error::New("not a VST 3 module");

namespace {

bool isDirectory(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegular(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool hasELFMagic(const std::string& p) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {};
  ssize_t n = read(fd, magic, 4);
  close(fd);
  return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::string stripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string MachineFolder() {
  struct utsname u {};
  if (uname(&u) != 0) return "x86_64-linux";
  return std::string(u.machine) + "-linux";
}

std::string FixedString(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::expected<std::shared_ptr<Module>, base::Error> Module::Load(const std::string& given) {
  std::string path = stripSlashes(given);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::unexpected(base::Errorf("cannot open bundle %q: %s", given, std::strerror(errno)));
  }
  auto mod = std::shared_ptr<Module>(new Module());
  mod->bundle_ = path;
  if (S_ISDIR(st.st_mode)) {
    std::string base = baseName(path);
    if (!base.ends_with(".vst3") || base.size() == 5) {
      return std::unexpected(
          base::Errorf("%w: %q is a directory whose name does not end in .vst3", ErrNotABundle, given));
    }
    mod->name_ = base.substr(0, base.size() - 5);
    std::string contents = path + "/Contents";
    if (!isDirectory(contents)) {
      return std::unexpected(base::Errorf("%w: %q has no Contents folder", ErrNotABundle, given));
    }
    mod->library_ = contents + "/" + MachineFolder() + "/" + mod->name_ + ".so";
    if (!isRegular(mod->library_)) {
      return std::unexpected(base::Errorf("%w: %q has no module for this machine (want Contents/%s/%s.so)",
                                          ErrNotABundle, given, MachineFolder(), mod->name_));
    }
  } else if (S_ISREG(st.st_mode)) {
    std::string base = baseName(path);
    size_t dot = base.rfind('.');
    mod->name_ = dot == std::string::npos ? base : base.substr(0, dot);
    mod->library_ = path;
  } else {
    return std::unexpected(base::Errorf("%w: %q is neither a bundle directory nor a module file", ErrNotABundle, given));
  }
  if (!hasELFMagic(mod->library_)) {
    return std::unexpected(base::Errorf("%w: %q is not a shared library", ErrNotABundle, mod->library_));
  }

  mod->handle_ = dlopen(mod->library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mod->handle_) {
    const char* why = dlerror();
    return std::unexpected(
        base::Errorf("%w: cannot load %q: %s", ErrNotABundle, mod->library_, why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<abi::ModuleEntryFunc>(dlsym(mod->handle_, "ModuleEntry"));
  auto exit = reinterpret_cast<abi::ModuleExitFunc>(dlsym(mod->handle_, "ModuleExit"));
  auto getFactory = reinterpret_cast<abi::GetPluginFactoryFunc>(dlsym(mod->handle_, "GetPluginFactory"));
  std::vector<std::string> missing;
  if (!entry) missing.push_back("ModuleEntry");
  if (!exit) missing.push_back("ModuleExit");
  if (!getFactory) missing.push_back("GetPluginFactory");
  if (!missing.empty()) {
    std::string names;
    for (const std::string& m : missing) {
      if (!names.empty()) names += ", ";
      names += m;
    }
    return std::unexpected(base::Errorf("%w: %q does not export %s", ErrNoFactory, mod->library_, names));
  }
  if (!entry(mod->handle_)) {
    return std::unexpected(base::Errorf("%w: %q refused to start (ModuleEntry answered false)", ErrNoFactory,
                                        mod->library_));
  }
  mod->exit_ = exit;
  mod->factory_ = getFactory();
  if (!mod->factory_) {
    return std::unexpected(base::Errorf("%w: GetPluginFactory of %q gave no factory", ErrNoFactory, mod->library_));
  }
  return mod;
}

Module::~Module() {
  if (factory_) factory_->lpVtbl->release(factory_);
  if (exit_) exit_();
  if (handle_) dlclose(handle_);
}

std::expected<FactoryInfo, base::Error> Module::Info() const {
  abi::PFactoryInfo raw{};
  abi::tresult r = factory_->lpVtbl->getFactoryInfo(factory_, &raw);
  if (r != abi::kResultOk) return std::unexpected(base::Errorf("getFactoryInfo failed with result %d", r));
  return FactoryInfo{FixedString(raw.vendor, sizeof raw.vendor), FixedString(raw.url, sizeof raw.url),
                     FixedString(raw.email, sizeof raw.email), raw.flags};
}

std::expected<std::vector<ClassInfo>, base::Error> Module::Classes() const {
  std::vector<ClassInfo> out;
  int32_t n = factory_->lpVtbl->countClasses(factory_);
  for (int32_t i = 0; i < n; ++i) {
    abi::PClassInfo raw{};
    abi::tresult r = factory_->lpVtbl->getClassInfo(factory_, i, &raw);
    if (r != abi::kResultOk) return std::unexpected(base::Errorf("getClassInfo(%d) failed with result %d", i, r));
    ClassInfo c;
    std::memcpy(c.cid.data(), raw.cid, 16);
    c.cardinality = raw.cardinality;
    c.category = FixedString(raw.category, sizeof raw.category);
    c.name = FixedString(raw.name, sizeof raw.name);
    out.push_back(std::move(c));
  }
  return out;
}

std::expected<ClassInfo, base::Error> Module::FindClass(std::string_view wanted) const {
  auto classes = Classes();
  if (!classes) return std::unexpected(classes.error());
  for (const ClassInfo& c : *classes) {
    if (wanted.empty() ? c.category == abi::kVstAudioEffectClass : (c.name == wanted || ClassIDHex(c.cid) == wanted))
      return c;
  }
  if (wanted.empty()) {
    return std::unexpected(base::Errorf("%q offers no audio effect class (category %q)", bundle_,
                                        abi::kVstAudioEffectClass));
  }
  std::string names;
  for (const ClassInfo& c : *classes) {
    if (!names.empty()) names += ", ";
    names += base::Quote(c.name);
  }
  return std::unexpected(base::Errorf("%q has no class %q (it has %s)", bundle_, wanted,
                                      names.empty() ? std::string("none") : names));
}

}  // namespace tools::host

/*
 * Finds a plug-in's shared library, loads it and reads what its factory offers. Load accepts a
 * bundle directory or a bare library file, works out the library path, checks the file's ELF
 * structure and only then lets the dynamic loader map it. It then resolves the entry points,
 * starts the module and fetches the factory, recording each step in the Module so that the
 * destructor undoes just what was reached. Info, Classes and FindClass query that factory, so they
 * need a Module that Load has returned.
 */
#include "tools/host/vst/module.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// A file shorter than four bytes fails the length test, so it is refused like one with other
// contents.
bool hasELFMagic(const std::string& p) {
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char magic[4] = {};
  ssize_t n = read(fd, magic, 4);
  close(fd);
  return n == 4 && magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

// Reads exactly size bytes or fails. One pread may deliver fewer than asked, so the loop continues
// behind what has arrived. An interrupted call is repeated, and a return of 0 means the file ended
// early.
bool readAt(int fd, void* out, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, static_cast<char*>(out) + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_NONE;  // not checked
#endif

// The dynamic loader maps a library's segments as its program headers
// describe them; where a segment lies past the end of the file (a copy cut
// short), touching it kills the process with SIGBUS instead of failing. So
// the headers are checked against the file first: a 64-bit little-endian
// shared object for this machine whose every segment (and its section
// header table) lies inside it.
base::Error checkLibrary(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Errorf("cannot open %q: %s", path, std::strerror(errno));
  // Closes the descriptor on every return path below.
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return base::Errorf("cannot open %q: %s", path, std::strerror(errno));
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  auto cut = [&](uint64_t needed, std::string_view what) {
    return base::Errorf("%w: %q is cut short (truncated?): it holds %d bytes, and its %s at byte %d",
                        ErrNotABundle, path, size, what, needed);
  };
  Elf64_Ehdr h{};
  // The size is tested first, so a file too short for the header is reported as cut short without
  // being read.
  if (size < sizeof h || !readAt(fd, &h, sizeof h, 0)) return cut(sizeof h, "ELF header ends");
  // Class and byte order come before the other fields, because they decide how wide those are and
  // how their bytes are arranged.
  if (h.e_ident[EI_CLASS] != ELFCLASS64 || h.e_ident[EI_DATA] != ELFDATA2LSB) {
    return base::Errorf("%w: %q is no 64-bit little-endian library, as this machine loads", ErrNotABundle, path);
  }
  if (h.e_type != ET_DYN) return base::Errorf("%w: %q is an ELF file but no shared library", ErrNotABundle, path);
  if (kMachine != EM_NONE && h.e_machine != kMachine) {
    return base::Errorf("%w: %q is a library for another processor (ELF machine %d, this one is %d)", ErrNotABundle,
                        path, h.e_machine, kMachine);
  }
  // The table is read below as an array of Elf64_Phdr, which holds only if the file's entries have
  // that same size.
  if (h.e_phnum == 0 || h.e_phentsize != sizeof(Elf64_Phdr)) {
    return base::Errorf("%w: %q has no program headers a loader can read", ErrNotABundle, path);
  }
  // The end of the program header table: at offset 64 with 10 headers of 56 bytes it is 64 + 560 =
  // 624. The offset is also compared alone, since a huge one could wrap the sum round to a small
  // number.
  const uint64_t tableEnd = h.e_phoff + uint64_t{h.e_phnum} * sizeof(Elf64_Phdr);
  if (h.e_phoff > size || tableEnd > size) return cut(tableEnd, "program headers end");
  std::vector<Elf64_Phdr> segments(h.e_phnum);
  if (!readAt(fd, segments.data(), segments.size() * sizeof(Elf64_Phdr), h.e_phoff)) return cut(tableEnd, "program headers end");
  uint64_t end = 0;
  for (const Elf64_Phdr& p : segments) {
    // A segment without file bytes, such as one of zeroed memory only, needs nothing from the
    // file, so its offset does not matter.
    if (p.p_filesz == 0) continue;
    // Guards the addition below: a wrapped sum would look small and pass the size check.
    if (p.p_offset > UINT64_MAX - p.p_filesz) return cut(UINT64_MAX, "segments end");
    // Takes the furthest end, whatever the order of the headers. Segments at 0 with 4096 bytes and
    // at 8192 with 1280 bytes need a file of 9472 bytes. The file size counts here, not the size
    // in memory, which may be larger.
    end = std::max<uint64_t>(end, p.p_offset + p.p_filesz);
  }
  if (end > size) return cut(end, "segments end");
  // The section headers come last; the loader does without them, but a file
  // that lost them is an incomplete copy all the same.
  if (h.e_shnum > 0 && h.e_shoff > 0) {
    const uint64_t sections = h.e_shoff + uint64_t{h.e_shnum} * h.e_shentsize;
    if (h.e_shoff > size || sections > size) return cut(sections, "section headers end");
  }
  // An empty error means the library passed; Load tests it as a condition.
  return {};
}

// Without this, a path such as Foo.vst3/ would have an empty base name. A lone slash is kept, so
// the root does not turn into an empty path.
std::string stripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string baseName(const std::string& p) {
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

// Names the folder inside Contents that holds the library for the running machine, for example
// aarch64-linux. Should uname fail, the x86_64 name is used.
std::string MachineFolder() {
  struct utsname u {};
  if (uname(&u) != 0) return "x86_64-linux";
  return std::string(u.machine) + "-linux";
}

// The field may be filled to its last byte with no terminator, so the search for one stops at
// size.
std::string FixedString(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

std::expected<std::shared_ptr<Module>, base::Error> Module::Load(const std::string& given) {
  std::string path = stripSlashes(given);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    return std::unexpected(base::Errorf("cannot open bundle %q: %s", given, std::strerror(errno)));
  }
  // Created early so that any later failure drops it and its destructor cleans up.
  auto mod = std::shared_ptr<Module>(new Module());
  mod->bundle_ = path;
  if (S_ISDIR(st.st_mode)) {
    std::string base = baseName(path);
    // A length of 5 is the bare suffix, which would leave the plug-in without a name.
    if (!base.ends_with(".vst3") || base.size() == 5) {
      return std::unexpected(
          base::Errorf("%w: %q is a directory whose name does not end in .vst3", ErrNotABundle, given));
    }
    mod->name_ = base.substr(0, base.size() - 5);
    std::string contents = path + "/Contents";
    if (!isDirectory(contents)) {
      return std::unexpected(base::Errorf("%w: %q has no Contents folder", ErrNotABundle, given));
    }
    // The library must carry the bundle's name: Foo.vst3 on an x86_64 machine leads to
    // Contents/x86_64-linux/Foo.so. A renamed bundle directory therefore no longer finds its
    // library.
    mod->library_ = contents + "/" + MachineFolder() + "/" + mod->name_ + ".so";
    if (!isRegular(mod->library_)) {
      return std::unexpected(base::Errorf("%w: %q has no module for this machine (want Contents/%s/%s.so)",
                                          ErrNotABundle, given, MachineFolder(), mod->name_));
    }
  } else if (S_ISREG(st.st_mode)) {
    std::string base = baseName(path);
    size_t dot = base.rfind('.');
    // Only the last extension goes, so a.b.so is named a.b.
    mod->name_ = dot == std::string::npos ? base : base.substr(0, dot);
    mod->library_ = path;
  } else {
    return std::unexpected(base::Errorf("%w: %q is neither a bundle directory nor a module file", ErrNotABundle, given));
  }
  if (!hasELFMagic(mod->library_)) {
    return std::unexpected(base::Errorf("%w: %q is not a shared library", ErrNotABundle, mod->library_));
  }
  // Must come before dlopen, which maps the file.
  if (base::Error err = checkLibrary(mod->library_)) return std::unexpected(err);

  // RTLD_NOW resolves all symbols at once, so a missing dependency fails here and not in the
  // middle of a later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
  // afterwards.
  mod->handle_ = dlopen(mod->library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!mod->handle_) {
    // Called once and kept, because dlerror clears the message as it returns it.
    const char* why = dlerror();
    return std::unexpected(
        base::Errorf("%w: cannot load %q: %s", ErrNotABundle, mod->library_, why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<abi::ModuleEntryFunc>(dlsym(mod->handle_, "ModuleEntry"));
  auto exit = reinterpret_cast<abi::ModuleExitFunc>(dlsym(mod->handle_, "ModuleExit"));
  auto getFactory = reinterpret_cast<abi::GetPluginFactoryFunc>(dlsym(mod->handle_, "GetPluginFactory"));
  // All missing names are collected first, so one error lists them together.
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
  // Stored only after ModuleEntry has agreed, so the destructor does not call ModuleExit for a
  // module that refused to start.
  mod->exit_ = exit;
  mod->factory_ = getFactory();
  if (!mod->factory_) {
    return std::unexpected(base::Errorf("%w: GetPluginFactory of %q gave no factory", ErrNoFactory, mod->library_));
  }
  return mod;
}

// The order matters: the factory's code lives in the library, so it is released before the module
// shuts down, and the library is unmapped last. Each test skips a step that Load never reached.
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

// Lists the classes in the factory's order. A single failing entry fails the whole call rather
// than leaving a gap, and a count of zero or less gives an empty list.
std::expected<std::vector<ClassInfo>, base::Error> Module::Classes() const {
  std::vector<ClassInfo> out;
  int32_t n = factory_->lpVtbl->countClasses(factory_);
  for (int32_t i = 0; i < n; ++i) {
    abi::PClassInfo raw{};
    abi::tresult r = factory_->lpVtbl->getClassInfo(factory_, i, &raw);
    if (r != abi::kResultOk) return std::unexpected(base::Errorf("getClassInfo(%d) failed with result %d", i, r));
    ClassInfo c;
    // The class id is 16 raw bytes, which may include zeros, so it is copied whole and not treated
    // as a string.
    std::memcpy(c.cid.data(), raw.cid, 16);
    c.cardinality = raw.cardinality;
    c.category = FixedString(raw.category, sizeof raw.category);
    c.name = FixedString(raw.name, sizeof raw.name);
    out.push_back(std::move(c));
  }
  return out;
}

// With an empty argument the first audio effect class is chosen. Otherwise the first class whose
// name or hexadecimal id equals the argument exactly is returned, whatever its category.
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
  // The error names the classes that do exist, so the user can pick one.
  std::string names;
  for (const ClassInfo& c : *classes) {
    if (!names.empty()) names += ", ";
    names += base::Quote(c.name);
  }
  return std::unexpected(base::Errorf("%q has no class %q (it has %s)", bundle_, wanted,
                                      names.empty() ? std::string("none") : names));
}

}  // namespace tools::host

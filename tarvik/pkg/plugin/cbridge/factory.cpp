// The module's entry points and its one plug-in factory.

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "tarvik/pkg/plugin/cbridge/bridge.h"
#include "tarvik/pkg/plugin/cbridge/guard.h"
#include "tarvik/pkg/plugin/classes.h"
#include "tarvik/pkg/plugin/component.h"
#include "tarvik/pkg/plugin/strings.h"

namespace tarvik::cbridge {

namespace {

// The factory now handed out, or null when none is alive. This pointer holds no reference of its
// own: the count belongs to the callers, and factory_release clears it when the last one lets go.
std::atomic<PluginFactory*> globalFactory{nullptr};

// The cast holds only while lpVtbl stays the first member of PluginFactory, since the host looks
// for the function table at the address it was given.
PluginFactory* self(abi::IPluginFactory3* f) { return reinterpret_cast<PluginFactory*>(f); }

abi::tresult factory_queryInterface(abi::IPluginFactory3* f, const char* iid, void** obj) {
  if (obj == nullptr) return abi::kInvalidArgument;
  *obj = nullptr;
  if (iid == nullptr) return abi::kInvalidArgument;
  // One object answers all four ids with the same pointer, because the IPluginFactory3 table
  // begins with the slots of the older interfaces.
  if (abi::SameIID(iid, abi::FUnknown_iid) || abi::SameIID(iid, abi::IPluginFactory_iid) ||
      abi::SameIID(iid, abi::IPluginFactory2_iid) || abi::SameIID(iid, abi::IPluginFactory3_iid)) {
    self(f)->refCount.fetch_add(1);
    *obj = f;
    return abi::kResultOk;
  }
  return abi::kNoInterface;
}

uint32_t factory_addRef(abi::IPluginFactory3* f) { return static_cast<uint32_t>(self(f)->refCount.fetch_add(1) + 1); }

uint32_t factory_release(abi::IPluginFactory3* f) {
  PluginFactory* pf = self(f);
  // fetch_sub returns the count before the drop: a previous value of 1 makes n 0, and this call
  // destroys the factory.
  int32_t n = pf->refCount.fetch_sub(1) - 1;
  if (n == 0) {
    PluginFactory* expected = pf;
    // Forgets the factory before its memory goes, so a later tarvikGetPluginFactory builds a new
    // one. The exchange leaves the global alone if it already names another factory.
    globalFactory.compare_exchange_strong(expected, nullptr);
    // The storage came from calloc, so the destructor is run by hand and the memory goes back
    // through free, not delete.
    pf->~PluginFactory();
    std::free(pf);
  }
  return static_cast<uint32_t>(n);
}

abi::tresult factory_getFactoryInfo(abi::IPluginFactory3*, abi::PFactoryInfo* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  *info = abi::PFactoryInfo{};
  // The guarded body reports nothing back, so the answer is kResultOk either way; the clearing
  // above gives fields that were not filled a defined value.
  entry::getFactoryInfo(info->vendor, info->url, info->email, &info->flags);
  return abi::kResultOk;
}

int32_t factory_countClasses(abi::IPluginFactory3*) { return entry::countClasses(); }

abi::tresult factory_getClassInfo(abi::IPluginFactory3*, int32_t index, abi::PClassInfo* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  // Cleared before the lookup, so a bad index leaves the host a zeroed record along with
  // kResultFalse.
  std::memset(info, 0, sizeof *info);
  return entry::getClassInfo(index, info->cid, &info->cardinality, info->category, info->name);
}

// On success the new component's count goes from 1 at creation to 2 after the query and back to 1
// after the release; that remaining reference is the caller's.
abi::tresult factory_createInstance(abi::IPluginFactory3*, const char* cid, const char* iid, void** obj) {
  if (obj == nullptr) return abi::kInvalidArgument;
  *obj = nullptr;
  if (cid == nullptr || iid == nullptr) return abi::kInvalidArgument;
  Component* c = entry::createInstance(cid);
  if (c == nullptr) return abi::kNoInterface;
  auto* unknown = reinterpret_cast<abi::IComponent*>(c);
  abi::tresult r = unknown->lpVtbl->queryInterface(unknown, iid, obj);
  // Drops the creation reference: with a failed query this destroys the instance.
  unknown->lpVtbl->release(unknown);
  if (r != abi::kResultOk) {
    *obj = nullptr;
    return abi::kNoInterface;
  }
  return abi::kResultOk;
}

abi::tresult factory_getClassInfo2(abi::IPluginFactory3*, int32_t index, abi::PClassInfo2* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  return entry::getClassInfo2(index, info);
}

abi::tresult factory_getClassInfoUnicode(abi::IPluginFactory3*, int32_t index, abi::PClassInfoW* info) {
  if (info == nullptr) return abi::kInvalidArgument;
  std::memset(info, 0, sizeof *info);
  return entry::getClassInfoUnicode(index, info);
}

// The module needs nothing from the host's context.
abi::tresult factory_setHostContext(abi::IPluginFactory3*, abi::FUnknown*) { return abi::kResultOk; }

// Filled by position: the order must match the slots declared in IPluginFactory3Vtbl, because the
// host calls by slot.
const abi::IPluginFactory3Vtbl factoryVtbl = {
    factory_queryInterface, factory_addRef,         factory_release,       factory_getFactoryInfo,
    factory_countClasses,   factory_getClassInfo,   factory_createInstance, factory_getClassInfo2,
    factory_getClassInfoUnicode, factory_setHostContext};

}  // namespace

// There is nothing to set up here, and a failed registration is not reported here either: it shows
// up as a null factory from tarvikGetPluginFactory.
bool tarvikModuleEntry(void*) { return true; }

bool tarvikModuleExit() { return true; }

// Returns the living factory with one more reference, or builds one with a count of 1. Two calls
// with no release between them give the same pointer and a count of 2, so it takes two releases to
// destroy it.
abi::IPluginFactory* tarvikGetPluginFactory() {
  // A module whose start-up registration failed hands out no factory: the
  // host sees an unusable module instead of a dead process.
  if (plugin::RegistrationFailed()) return nullptr;
  if (PluginFactory* f = globalFactory.load()) {
    f->refCount.fetch_add(1);
    return reinterpret_cast<abi::IPluginFactory*>(f);
  }
  void* mem = std::calloc(1, sizeof(PluginFactory));
  if (mem == nullptr) return nullptr;
  auto* f = new (mem) PluginFactory();
  f->lpVtbl = &factoryVtbl;
  f->refCount.store(1);
  // Published last, once the table and the count are in place, because other calls use whatever
  // the global names.
  globalFactory.store(f);
  return reinterpret_cast<abi::IPluginFactory*>(f);
}

namespace entry {

void getFactoryInfo(char* vendor, char* url, char* email, int32_t* flags) {
  guardedVoid("IPluginFactory.getFactoryInfo", [&] {
    plugin::FactoryInfo info = plugin::CurrentFactoryInfo();
    // Plain pointers carry no length, so 64, 256 and 128 must equal the sizes of the PFactoryInfo
    // fields behind them.
    plugin::copyStringToChar8(info.Vendor, vendor, 64);
    plugin::copyStringToChar8(info.URL, url, 256);
    plugin::copyStringToChar8(info.Email, email, 128);
    *flags = abi::kUnicode;
  });
}

int32_t countClasses() {
  return guarded("IPluginFactory.countClasses", int32_t{0}, [] {
    auto list = plugin::factoryClasses();
    return list ? static_cast<int32_t>(list->size()) : 0;
  });
}

abi::tresult getClassInfo(int32_t index, char* cid, int32_t* cardinality, char* category, char* name) {
  return guarded("IPluginFactory.getClassInfo", abi::kResultFalse, [&] {
    auto list = plugin::factoryClasses();
    // With two classes published, indexes 0 and 1 pass, while -1 and 2 get kResultFalse.
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return abi::kResultFalse;
    const plugin::factoryClass& c = (*list)[static_cast<size_t>(index)];
    std::memcpy(cid, c.cid.data(), 16);
    *cardinality = abi::kManyInstances;
    plugin::copyStringToChar8(abi::kVstAudioEffectClass, category, 32);
    plugin::copyStringToChar8(c.name, name, 64);
    return abi::kResultOk;
  });
}

namespace {

// The class at index, or null outside the published list.
const plugin::factoryClass* classAt(const std::shared_ptr<const plugin::factoryClassList>& list, int32_t index) {
  // The result points into the list, so the caller has to keep its shared_ptr for as long as it
  // uses the class.
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return &(*list)[static_cast<size_t>(index)];
}

// A class without a vendor of its own is the factory's.
std::string classVendor(const plugin::factoryClass& c) {
  return c.vendor.empty() ? plugin::CurrentFactoryInfo().Vendor : c.vendor;
}

// Text into a fixed field of a class record: 8-bit fields take UTF-8, the
// wide record's fields UTF-16.
template <size_t N>
void putText(std::string_view text, char (&field)[N]) {
  plugin::copyStringToChar8(text, field, N);
}
// N comes from the array type, so the limit follows the field's declaration; here it counts
// char16_t units, not bytes.
template <size_t N>
void putText(std::string_view text, char16_t (&field)[N]) {
  plugin::putUTF16(text, field, N);
}

// The full class record, PClassInfo2 or its wide twin PClassInfoW, which
// differ only in the character type of some fields.
template <class Record>
abi::tresult fullClassInfo(const char* entryName, int32_t index, Record* info) {
  return guarded(entryName, abi::kResultFalse, [&] {
    // Kept in a local for the whole body, because c below points into this list.
    auto list = plugin::factoryClasses();
    const plugin::factoryClass* c = classAt(list, index);
    if (c == nullptr) return abi::kResultFalse;
    std::memcpy(info->cid, c->cid.data(), 16);
    info->cardinality = abi::kManyInstances;
    putText(abi::kVstAudioEffectClass, info->category);
    putText(c->name, info->name);
    info->classFlags = 0;
    putText(c->subCategories, info->subCategories);
    putText(classVendor(*c), info->vendor);
    putText(c->version, info->version);
    putText(abi::kSDKVersionString, info->sdkVersion);
    return abi::kResultOk;
  });
}

}  // namespace

abi::tresult getClassInfo2(int32_t index, abi::PClassInfo2* info) {
  return fullClassInfo("IPluginFactory2.getClassInfo2", index, info);
}

abi::tresult getClassInfoUnicode(int32_t index, abi::PClassInfoW* info) {
  return fullClassInfo("IPluginFactory3.getClassInfoUnicode", index, info);
}

// Builds an instance in steps: find the class, create its wrapper, register the wrapper to get a
// handle, then make the C-layout object around that handle. A failure at any step answers null.
Component* createInstance(const char* cid) {
  // The return type is spelled out because the body returns both nullptr and a Component*, which
  // would not deduce to one type.
  return guarded("IPluginFactory.createInstance", static_cast<Component*>(nullptr), [&]() -> Component* {
    std::shared_ptr<plugin::Plugin> cls = plugin::findClass(cid);
    if (!cls) return nullptr;
    std::shared_ptr<plugin::componentWrapper> wrapper = plugin::newInstance(*cls);
    if (!wrapper) return nullptr;
    uintptr_t handle = plugin::registerComponent(wrapper);
    if (handle == 0) return nullptr;
    Component* c = createComponent(handle);
    if (c == nullptr) {
      // The registration is already in place at this point, so it is taken back or the handle
      // would outlive the failed instance.
      plugin::unregisterComponent(handle);
      return nullptr;
    }
    // Links the wrapper back to its C-layout object, which exists only from this point on.
    wrapper->handle.store(c);
    return c;
  });
}

void finalRelease(uintptr_t h) {
  guardedVoid("final release", [&] { plugin::finalRelease(h); });
}

}  // namespace entry
}  // namespace tarvik::cbridge

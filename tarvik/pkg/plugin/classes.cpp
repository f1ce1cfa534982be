/*
 * Turns a list of plugins into class records with 16-byte identifiers and serves lookups from
 * them. RegisterClasses builds a new list privately and publishes it only once every entry has
 * passed, so a reader on another thread sees either the former list or the complete new one. The
 * vendor record and the failure flag live beside it and change independently of the list.
 */
#include "tarvik/pkg/plugin/classes.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/format.h"
#include "base/log.h"

namespace tarvik::plugin {

namespace {

// Null until the first successful registration. A reader that has loaded a list keeps it alive
// even if a later registration replaces it.
std::atomic<std::shared_ptr<const factoryClassList>> published;

// The vendor record; written at start-up, read by getFactoryInfo.
std::mutex factoryInfoMu;
FactoryInfo& factoryInfoCell() {
  static FactoryInfo info = DefaultFactoryInfo();
  return info;
}

std::atomic<bool> registrationFailed{false};

}  // namespace

FactoryInfo DefaultFactoryInfo() {
  return FactoryInfo{"Tarvik", "https://tarvik-framework.example", "hello@tarvik-framework.example"};
}

void SetFactoryInfo(FactoryInfo info) {
  std::lock_guard<std::mutex> lock(factoryInfoMu);
  factoryInfoCell() = std::move(info);
}

FactoryInfo CurrentFactoryInfo() {
  std::lock_guard<std::mutex> lock(factoryInfoMu);
  return factoryInfoCell();
}

base::Error RegisterClasses(const std::vector<std::shared_ptr<Plugin>>& plugins) {
  if (plugins.empty()) return base::Error::New("register classes: at least one plugin is required");
  auto list = std::make_shared<factoryClassList>();
  for (size_t i = 0; i < plugins.size(); ++i) {
    const auto& p = plugins[i];
    if (!p) return base::Errorf("register class %d: plugin is nil", i);
    Info info = p->GetInfo();
    if (base::Error err = ValidateUID(info)) return base::Errorf("register class %d: %w", i, err);
    auto cid = UID(info);
    // Compares derived identifiers within this call's list only, so registering the same plugins
    // again in a later call is no duplicate.
    for (const factoryClass& earlier : *list) {
      if (earlier.cid == cid) return base::Errorf("register class %d: duplicate class ID for %q", i, info.ID);
    }
    list->push_back(factoryClass{p, cid, info.Name, info.Version, info.Vendor, info.Category});
  }
  published.store(std::shared_ptr<const factoryClassList>(std::move(list)));
  return {};
}

std::shared_ptr<const factoryClassList> factoryClasses() { return published.load(); }

std::shared_ptr<Plugin> findClass(const void* cid) {
  if (cid == nullptr) return nullptr;
  auto list = factoryClasses();
  if (!list) return nullptr;
  // Exactly 16 bytes are read from cid, which needs no particular alignment.
  uint8_t want[16];
  std::memcpy(want, cid, 16);
  for (const factoryClass& c : *list) {
    if (std::memcmp(c.cid.data(), want, 16) == 0) return c.plugin;
  }
  return nullptr;
}

void MarkRegistrationFailed(const base::Error& err) {
  registrationFailed.store(true);
  base::Diagf("%v", err);
}

bool RegistrationFailed() { return registrationFailed.load(); }

}  // namespace tarvik::plugin

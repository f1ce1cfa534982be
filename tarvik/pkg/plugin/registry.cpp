#include "tarvik/pkg/plugin/registry.h"

#include <atomic>
#include <vector>

#include "tarvik/pkg/plugin/component.h"

namespace tarvik::plugin {

namespace {

using componentArray = std::vector<std::shared_ptr<componentWrapper>>;

std::atomic<const componentArray*> componentTable{nullptr};
// Lookups in progress. A lookup counts itself before it loads the table, so
// once this reads zero no lookup can hold a replaced table.
std::atomic<int64_t> activeLookups{0};

struct registryState {
  std::mutex componentsMu;
  uintptr_t nextID = 1;
  std::vector<std::unique_ptr<const componentArray>> retired;  // replaced, maybe still read
  std::unique_ptr<const componentArray> current;
};

// Created on first use and kept while anything may still call in; see
// registryReclaimer for when it goes.
registryState*& statePointer() {
  static registryState* s = new registryState();
  return s;
}

registryState& state() { return *statePointer(); }

// Frees replaced tables when no lookup is running. Called with componentsMu held.
void reclaim(registryState& s) {
  if (activeLookups.load(std::memory_order_seq_cst) == 0) s.retired.clear();
}

// Publishes a copy of the table with `wrapper` at `handle`. componentsMu held.
void storeComponent(registryState& s, uintptr_t handle, std::shared_ptr<componentWrapper> wrapper) {
  const componentArray* old = s.current.get();
  size_t len = old ? old->size() : 0;
  if (handle + 1 > len) len = handle + 1;
  auto next = std::make_unique<componentArray>(len);
  if (old != nullptr) std::copy(old->begin(), old->end(), next->begin());
  (*next)[handle] = std::move(wrapper);
  componentTable.store(next.get(), std::memory_order_seq_cst);
  if (s.current) s.retired.push_back(std::move(s.current));
  s.current = std::move(next);
  reclaim(s);
}

}  // namespace

uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper) {
  registryState& s = state();
  std::lock_guard<std::mutex> lock(s.componentsMu);
  uintptr_t handle = s.nextID++;
  wrapper->id = handle;
  storeComponent(s, handle, std::move(wrapper));
  return handle;
}

std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle) {
  registryState& s = state();
  std::lock_guard<std::mutex> lock(s.componentsMu);
  if (handle == 0 || static_cast<intptr_t>(handle) < 0 || !s.current || handle >= s.current->size()) return nullptr;
  std::shared_ptr<componentWrapper> removed = (*s.current)[handle];
  if (!removed) return nullptr;
  storeComponent(s, handle, nullptr);
  return removed;
}

componentLookup::componentLookup(uintptr_t handle) noexcept {
  activeLookups.fetch_add(1, std::memory_order_seq_cst);
  if (handle == 0) return;
  const componentArray* table = componentTable.load(std::memory_order_seq_cst);
  if (table != nullptr && handle < table->size()) wrapper = (*table)[handle].get();
}

componentLookup::~componentLookup() { activeLookups.fetch_sub(1, std::memory_order_seq_cst); }

uintptr_t handleTable::add(std::shared_ptr<handleObject> object) {
  std::lock_guard<std::mutex> lock(mu);
  uintptr_t h = next++;
  objects.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<handleObject> handleTable::get(uintptr_t handle) const {
  std::lock_guard<std::mutex> lock(mu);
  auto it = objects.find(handle);
  return it == objects.end() ? nullptr : it->second;
}

void handleTable::remove(uintptr_t handle) {
  std::shared_ptr<handleObject> gone;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = objects.find(handle);
    if (it == objects.end()) return;
    gone = std::move(it->second);
    objects.erase(it);
  }
  // `gone` is destroyed here, outside the lock: its destructor may come back.
}

size_t handleTable::size() const {
  std::lock_guard<std::mutex> lock(mu);
  return objects.size();
}

handleTable*& handlesPointer() {
  static handleTable* t = new handleTable();
  return t;
}

handleTable& handles() { return *handlesPointer(); }

namespace {

// When the host unloads the module (or the process exits) the registries are
// freed, but only when nothing can reach them any more: no instance or view
// left and no lookup running. A host that still holds objects keeps them
// working for as long as the process lives.
struct registryReclaimer {
  ~registryReclaimer() {
    if (activeLookups.load(std::memory_order_seq_cst) != 0) return;
    if (handlesPointer()->size() != 0) return;
    registryState* s = statePointer();
    if (s->current) {
      for (const auto& wrapper : *s->current) {
        if (wrapper) return;
      }
    }
    componentTable.store(nullptr, std::memory_order_seq_cst);
    delete s;
    statePointer() = nullptr;
    delete handlesPointer();
    handlesPointer() = nullptr;
  }
} reclaimer;

}  // namespace

}  // namespace tarvik::plugin

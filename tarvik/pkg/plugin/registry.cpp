#include "tarvik/pkg/plugin/registry.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <new>
#include <vector>

#include "tarvik/pkg/plugin/component.h"

namespace tarvik::plugin {

// One handle's entry. Lookups read `wrapper` and count themselves in
// `inFlight`; `owner` (the table's reference) is touched only under
// componentsMu. Alone on its cache line, so calls into different instances
// never write the same line.
struct alignas(64) componentSlot {
  std::atomic<componentWrapper*> wrapper{nullptr};
  std::atomic<int64_t> inFlight{0};
  std::shared_ptr<componentWrapper> owner;
};
static_assert(sizeof(componentSlot) == 64);

namespace {

// Segment k holds firstSegmentSlots << k slots, so segmentCount segments
// cover every 64-bit handle and the directory never grows.
constexpr unsigned firstSegmentBits = 8;
constexpr uint64_t firstSegmentSlots = uint64_t{1} << firstSegmentBits;
constexpr size_t segmentCount = 65 - firstSegmentBits;

struct slotPosition {
  size_t segment;
  uint64_t index;
};

// Handles [s·(2^k − 1), s·(2^(k+1) − 1)) live in segment k, s the first
// segment's size.
constexpr slotPosition locate(uint64_t handle) noexcept {
  const uint64_t q = (handle >> firstSegmentBits) + 1;
  const auto k = static_cast<size_t>(std::bit_width(q) - 1);
  return {k, handle - (((uint64_t{1} << k) - 1) << firstSegmentBits)};
}
static_assert(locate(0).segment == 0 && locate(255).index == 255 && locate(256).segment == 1 &&
              locate(256).index == 0 && locate(767).segment == 1 && locate(767).index == 511 &&
              locate(768).segment == 2 && locate(~uint64_t{0}).segment < segmentCount);

size_t segmentBytes(size_t k) { return static_cast<size_t>(firstSegmentSlots << k) * sizeof(componentSlot); }

// Every handle below issuedLimit has a constructed slot. The directory and the
// limit are written only under componentsMu; the release store of the limit
// publishes the slot (and the segment) of the handle it admits.
constinit std::atomic<uint64_t> issuedLimit{1};
constinit std::atomic<componentSlot*> segments[segmentCount] = {};
// The allocations the segments were cut from (aligned to a cache line
// inside them); only touched under componentsMu and at unload.
constinit void* segmentMemory[segmentCount] = {};

// A zeroed segment. Large allocations come straight from fresh pages of the
// system, which cost nothing until touched, so even the largest segment costs
// no more to set up than the first; and segments are set up only when the
// handles reach them, never copied. They stay on the heap so that leak
// checkers see the references the slots hold.
componentSlot* newSegment(size_t k) {
  void* mem = std::calloc(1, segmentBytes(k) + alignof(componentSlot));
  if (mem == nullptr) return nullptr;
  segmentMemory[k] = mem;
  const auto at = (reinterpret_cast<uintptr_t>(mem) + alignof(componentSlot) - 1) & ~(alignof(componentSlot) - 1);
  return reinterpret_cast<componentSlot*>(at);
}

componentSlot& slotOf(uint64_t handle) noexcept {
  const slotPosition at = locate(handle);
  return segments[at.segment].load(std::memory_order_relaxed)[at.index];
}

struct retiredWrapper {
  componentSlot* slot;
  std::shared_ptr<componentWrapper> wrapper;
};

struct registryState {
  std::mutex componentsMu;
  uint64_t nextID = 1;
  // Removed while a call was inside them; freed once that call has left.
  std::vector<retiredWrapper> retired;
};

// Created on first use and kept while anything may still call in; see
// registryReclaimer for when it goes.
registryState*& statePointer() {
  static registryState* s = new registryState();
  return s;
}

registryState& state() { return *statePointer(); }

// Moves the retired wrappers that no call is inside any more to `garbage`,
// which the caller drops after leaving componentsMu (a wrapper's destructor
// may call the host). componentsMu held.
void sweep(registryState& s, std::vector<std::shared_ptr<componentWrapper>>& garbage) {
  std::erase_if(s.retired, [&](retiredWrapper& r) {
    if (r.slot->inFlight.load(std::memory_order_seq_cst) != 0) return false;
    garbage.push_back(std::move(r.wrapper));
    return true;
  });
}

}  // namespace

uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper) {
  registryState& s = state();
  std::vector<std::shared_ptr<componentWrapper>> garbage;
  std::lock_guard<std::mutex> lock(s.componentsMu);
  sweep(s, garbage);
  const uint64_t handle = s.nextID;
  const slotPosition at = locate(handle);
  componentSlot* segment = segments[at.segment].load(std::memory_order_relaxed);
  if (segment == nullptr) {
    segment = newSegment(at.segment);
    if (segment == nullptr) return 0;
    segments[at.segment].store(segment, std::memory_order_relaxed);
  }
  componentSlot* slot = new (&segment[at.index]) componentSlot();
  wrapper->id = handle;
  slot->wrapper.store(wrapper.get(), std::memory_order_relaxed);
  slot->owner = std::move(wrapper);
  s.nextID = handle + 1;
  issuedLimit.store(s.nextID, std::memory_order_release);
  return handle;
}

std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle) {
  registryState& s = state();
  std::vector<std::shared_ptr<componentWrapper>> garbage;
  std::shared_ptr<componentWrapper> removed;
  {
    std::lock_guard<std::mutex> lock(s.componentsMu);
    sweep(s, garbage);
    if (handle == 0 || static_cast<intptr_t>(handle) < 0 || handle >= s.nextID) return nullptr;
    componentSlot& slot = slotOf(handle);
    if (!slot.owner) return nullptr;
    removed = std::move(slot.owner);
    // Paired with the lookup's count-then-load: once the null is stored, a
    // lookup that still finds the wrapper has counted itself before this
    // load, so a zero here means no call can be inside the instance.
    slot.wrapper.store(nullptr, std::memory_order_seq_cst);
    if (slot.inFlight.load(std::memory_order_seq_cst) != 0) s.retired.push_back({&slot, removed});
  }
  return removed;
}

componentLookup::componentLookup(uintptr_t handle) noexcept {
  if (handle == 0 || handle >= issuedLimit.load(std::memory_order_acquire)) return;
  componentSlot& s = slotOf(handle);
  s.inFlight.fetch_add(1, std::memory_order_seq_cst);
  componentWrapper* w = s.wrapper.load(std::memory_order_seq_cst);
  if (w == nullptr) {
    s.inFlight.fetch_sub(1, std::memory_order_release);
    return;
  }
  slot = &s;
  wrapper = w;
}

componentLookup::~componentLookup() {
  if (slot != nullptr) slot->inFlight.fetch_sub(1, std::memory_order_release);
}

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
// left and no call inside a removed one. A host that still holds objects keeps
// them working for as long as the process lives.
struct registryReclaimer {
  ~registryReclaimer() {
    registryState* s = statePointer();
    if (s == nullptr || handlesPointer()->size() != 0) return;
    std::vector<std::shared_ptr<componentWrapper>> garbage;
    {
      std::lock_guard<std::mutex> lock(s->componentsMu);
      sweep(*s, garbage);
      if (!s->retired.empty()) return;
      for (uint64_t h = 1; h < s->nextID; ++h) {
        if (slotOf(h).owner) return;
      }
      issuedLimit.store(1, std::memory_order_release);
      for (uint64_t h = 1; h < s->nextID; ++h) slotOf(h).~componentSlot();
      for (size_t k = 0; k < segmentCount; ++k) {
        segments[k].store(nullptr, std::memory_order_relaxed);
        std::free(segmentMemory[k]);
        segmentMemory[k] = nullptr;
      }
    }
    garbage.clear();
    delete s;
    statePointer() = nullptr;
    delete handlesPointer();
    handlesPointer() = nullptr;
  }
} reclaimer;

}  // namespace

}  // namespace tarvik::plugin

// The process-wide registry of instances, and the handle table of views and
// timers.
//
// The host's objects carry only an integer handle; every call looks it up
// here, so a stale handle finds nothing instead of freed memory. Handles start
// at 1 and are never reused.
//
// The instance table is a list of segments that are never moved or copied:
// segment k holds 256 << k slots, so a handle's segment and index follow from
// its bits. Each slot sits alone on one cache line and holds the instance's
// wrapper and the number of calls inside that instance right now. A lookup
// (done on every audio block) is one acquire load of the issued-handle limit,
// a bound check and an indexed read, and then counts itself in on the slot's
// own line, which only the instance's own callers touch; nothing is written
// that other instances' threads read or write. A removed wrapper is freed as
// soon as no call is inside that instance: at once when none is, otherwise by
// the next create or release (or module unload) after those calls have left.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tarvik::plugin {

class componentWrapper;

// Assigns the next handle to the wrapper, records it in wrapper.id and enters
// it; 0 when the table cannot grow (out of memory).
uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper);
// Takes the wrapper out of the table (null for 0, unknown or removed handles).
std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle);

struct componentSlot;

// A lookup for the duration of one bridge call. The pointer it answers stays
// valid while the componentLookup lives, even if the instance is released
// meanwhile.
class componentLookup {
 public:
  explicit componentLookup(uintptr_t handle) noexcept;
  ~componentLookup();
  componentLookup(const componentLookup&) = delete;
  componentLookup& operator=(const componentLookup&) = delete;

  componentWrapper* get() const noexcept { return wrapper; }
  explicit operator bool() const noexcept { return wrapper != nullptr; }
  componentWrapper* operator->() const noexcept { return wrapper; }

 private:
  componentSlot* slot = nullptr;
  componentWrapper* wrapper = nullptr;
};

// Something a view or timer handle stands for.
class handleObject {
 public:
  virtual ~handleObject() = default;
};

// Handles of views and timers: integers mapped to shared objects under a
// mutex (these are UI-thread calls, not the audio path).
class handleTable {
 public:
  uintptr_t add(std::shared_ptr<handleObject> object);
  std::shared_ptr<handleObject> get(uintptr_t handle) const;
  template <class T>
  std::shared_ptr<T> getAs(uintptr_t handle) const {
    return std::dynamic_pointer_cast<T>(get(handle));
  }
  void remove(uintptr_t handle);
  size_t size() const;

 private:
  mutable std::mutex mu;
  uintptr_t next = 1;
  std::unordered_map<uintptr_t, std::shared_ptr<handleObject>> objects;
};

handleTable& handles();

}  // namespace tarvik::plugin

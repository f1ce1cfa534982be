// The process-wide registry of instances, and the handle table of views and
// timers.
//
// The host's objects carry only an integer handle; every call looks it up
// here, so a stale handle finds nothing instead of freed memory. Handles start
// at 1 and are never reused.
//
// The instance table is an immutable array published through one atomic
// pointer: a lookup (done on every audio block) is one atomic load, one bound
// check and one indexed read, without a lock. Replaced arrays are kept until
// no lookup can still be reading them, so a wrapper found by a call that raced
// with its removal stays alive for the rest of that call.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace tarvik::plugin {

class componentWrapper;

// Assigns the next handle to the wrapper, records it in wrapper.id and enters it.
uintptr_t registerComponent(std::shared_ptr<componentWrapper> wrapper);
// Takes the wrapper out of the table (null for 0, unknown or removed handles).
std::shared_ptr<componentWrapper> unregisterComponent(uintptr_t handle);

// A lookup for the duration of one bridge call. The pointer it answers stays
// valid while the componentLookup lives.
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

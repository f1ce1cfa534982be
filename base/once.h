// Resources built once per process, on first use.
//
// Lazy<T> runs its builder the first time Get is called (concurrent first
// callers wait for that one run) and keeps the result for the life of the
// process. A builder that fails (throws) is remembered: every later Get raises
// the same failure again instead of retrying.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace base {

template <class T>
class Lazy {
 public:
  explicit Lazy(std::function<T()> build) : build_(std::move(build)) {}
  Lazy(const Lazy&) = delete;
  Lazy& operator=(const Lazy&) = delete;

  const T& Get() const {
    std::call_once(once_, [this] {
      try {
        value_.emplace(build_());
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
    if (failure_) std::rethrow_exception(failure_);
    return *value_;
  }

 private:
  std::function<T()> build_;
  mutable std::once_flag once_;
  mutable std::optional<T> value_;
  mutable std::exception_ptr failure_;
};

}  // namespace base

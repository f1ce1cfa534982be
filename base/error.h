// Errors as values.
//
// An Error is either empty (no error) or a shared, immutable record carrying a
// text, the errors it wraps and, optionally, a typed detail. Errors made with
// New are sentinels: they compare by identity, so callers can ask Is(err,
// ErrSomething) no matter how many layers of context were wrapped around it.
//
//   static const base::Error ErrClosed = base::Error::New("native: window closed");
//   return base::Errorf("open %q: %w", name, ErrClosed);   // text and cause
//   if (base::Is(err, ErrClosed)) ...
//
// Join combines several errors into one whose text is their texts separated by
// newlines and which Is-matches each of them.
#pragma once

#include <any>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Error {
 public:
  Error() noexcept = default;

  // A new error with the given text and no cause. Every call makes a distinct
  // identity, which is what makes sentinels work.
  static Error New(std::string text);
  // An error whose full text is `text` and which unwraps to `cause`.
  static Error Wrap(std::string text, Error cause);
  // Like Wrap with several causes (used by Errorf with several %w).
  static Error WrapAll(std::string text, std::vector<Error> causes);
  // An error carrying a typed value that As<T>() gives back.
  template <class T>
  static Error WithDetail(std::string text, Error cause, T detail) {
    Error e = Wrap(std::move(text), std::move(cause));
    std::const_pointer_cast<Data>(e.d_)->detail = std::move(detail);
    return e;
  }

  explicit operator bool() const noexcept { return d_ != nullptr; }
  bool IsNil() const noexcept { return d_ == nullptr; }

  // The error's text; empty for no error.
  const std::string& Text() const noexcept;
  // The errors this one wraps (empty when it wraps nothing).
  const std::vector<Error>& Causes() const noexcept;
  // The first wrapped error, or no error.
  Error Unwrap() const;

  // The typed detail of this error itself (not of its causes), or null.
  template <class T>
  const T* Detail() const {
    if (!d_) return nullptr;
    return std::any_cast<T>(&d_->detail);
  }

  // Identity comparison: two errors are equal when they are the same record.
  friend bool operator==(const Error& a, const Error& b) noexcept { return a.d_ == b.d_; }

 private:
  struct Data {
    std::string text;
    std::vector<Error> causes;
    std::any detail;
  };
  explicit Error(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
  std::shared_ptr<const Data> d_;
};

// True when err is target or wraps it, at any depth (joined errors included).
bool Is(const Error& err, const Error& target);

// The first error in err's chain (itself first) whose detail has type T.
template <class T>
const T* As(const Error& err) {
  if (!err) return nullptr;
  if (const T* d = err.Detail<T>()) return d;
  for (const Error& c : err.Causes()) {
    if (const T* d = As<T>(c)) return d;
  }
  return nullptr;
}

// Joins the non-empty errors: no error when none is left, the error itself when
// one is left, otherwise an error whose text is the texts separated by "\n".
Error Join(const std::vector<Error>& errs);
Error Join(std::initializer_list<Error> errs);

}  // namespace base

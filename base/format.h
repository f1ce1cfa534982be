// printf-style formatting with the placeholders our messages use:
//
//   %v  a value in its natural form: integers in decimal, doubles in their
//       shortest round-trip form (exponent notation when the decimal exponent is
//       below -4 or at least 6, as in 1e+06), booleans as true/false, errors as
//       their text ("<nil>" for no error), byte lists as [1 2 3]
//   %g  a floating-point value; without a precision in shortest form (as %v),
//       with one (%.4g) in that many significant digits, trailing zeros dropped
//   %e %f   exponent and fixed-point forms (default precision 6)
//   %d  a decimal integer     %x %X  hexadecimal (integers, or the bytes of a text)
//   %s  a text                %q     a text in double quotes with backslash escapes
//   %t  a boolean             %c     a character
//   %w  an error's text; base::Errorf also records it as the wrapped cause
//   %%  a percent sign
//
// Flags '-', '+', ' ', '0' and '#', a width and a precision work as in C.
// Infinities print as +Inf and -Inf, not-a-number as NaN.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace base {

// One argument of Format, captured without copying texts.
class FormatArg {
 public:
  enum class Kind { Int, Uint, Float, Float32, Bool, String, Bytes, Err, Pointer };

  FormatArg(bool v) : kind_(Kind::Bool), u_(v) {}
  FormatArg(char v) : kind_(Kind::Int), i_(v) {}
  FormatArg(char32_t v) : kind_(Kind::Uint), u_(v) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(float v) : kind_(Kind::Float32), f_(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char> && !std::is_same_v<T, bool>)
  FormatArg(T v) : kind_(Kind::Int), i_(static_cast<int64_t>(v)) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t>)
  FormatArg(T v) : kind_(Kind::Uint), u_(static_cast<uint64_t>(v)) {}
  template <class T>
    requires std::is_enum_v<T>
  FormatArg(T v) : FormatArg(static_cast<std::underlying_type_t<T>>(v)) {}
  FormatArg(const char* s) : kind_(Kind::String), s_(s ? std::string_view(s) : std::string_view()) {}
  FormatArg(std::string_view s) : kind_(Kind::String), s_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::String), s_(s) {}
  FormatArg(std::span<const uint8_t> b) : kind_(Kind::Bytes), b_(b) {}
  FormatArg(const std::vector<uint8_t>& b) : kind_(Kind::Bytes), b_(b) {}
  FormatArg(const Error& e) : kind_(Kind::Err), e_(&e) {}
  FormatArg(const void* p) : kind_(Kind::Pointer), u_(reinterpret_cast<uintptr_t>(p)) {}

  Kind kind() const { return kind_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }
  std::string_view s() const { return s_; }
  std::span<const uint8_t> bytes() const { return b_; }
  const Error& err() const { return *e_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
    double f_;
  };
  std::string_view s_;
  std::span<const uint8_t> b_;
  const Error* e_ = nullptr;
};

std::string FormatArgs(std::string_view format, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatArgs(format, list);
  }
}

// Formats and wraps every %w argument as a cause of the new error.
Error ErrorfArgs(std::string_view format, std::span<const FormatArg> args);

template <class... A>
Error Errorf(std::string_view format, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return ErrorfArgs(format, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return ErrorfArgs(format, list);
  }
}

// The shortest text that reads back as exactly v, in the %v form above.
std::string ShortestDouble(double v);
// The same for a single-precision value.
std::string ShortestFloat(float v);
// A text in double quotes with backslash escapes (the %q form).
std::string Quote(std::string_view s);

}  // namespace base

// Unexpected failures.
//
// A fault is a failure that no code path reports as an error: a broken
// invariant, corrupt built-in data, a failed start-up check. It is raised as a
// C++ exception (Panic) that records the stack where it was raised. The host
// bridge catches everything at its entries and reports the fault with
// LogPanic, so nothing ever unwinds into the host.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

class Fault : public std::exception {
 public:
  explicit Fault(std::string message, Error cause = Error());
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Message() const noexcept { return message_; }
  // The error the fault carries, when it was raised from one.
  const Error& Cause() const noexcept { return cause_; }
  // Stack of the place that raised the fault, one frame per line.
  const std::string& Stack() const noexcept { return stack_; }

 private:
  std::string message_;
  Error cause_;
  std::string stack_;
};

// Raises a fault with the given message.
[[noreturn]] void Panic(std::string message);
// Raises a fault carrying an error; its message is the error's text.
[[noreturn]] void Panic(const Error& err);

// The current call stack, innermost first, skipping `skip` frames of its own.
std::string StackTrace(int skip = 0);

// Inside a catch block: a description of the exception being handled and the
// best stack trace available (the raising site for a Fault, the catching site
// otherwise).
struct CaughtFailure {
  std::string description;
  std::string stack;
};
CaughtFailure DescribeCurrentException();

// Inside a catch block: writes "tarvik: panic in <entry>: <failure>\n<stack>\n"
// to standard error in one write.
void LogPanic(std::string_view entry) noexcept;

}  // namespace base

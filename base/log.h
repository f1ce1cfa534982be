// Diagnostic lines. Everything the module says goes to standard error, one
// line per write, each line starting with "tarvik: ".
#pragma once

#include <string>
#include <string_view>

#include "base/format.h"

namespace base {

// Writes the bytes to standard error in as few write calls as possible,
// without buffering and without throwing.
void WriteStderr(std::string_view text) noexcept;

// Writes "tarvik: <message>\n".
void Diag(std::string_view message) noexcept;

template <class... A>
void Diagf(std::string_view format, const A&... args) noexcept {
  try {
    Diag(Format(format, args...));
  } catch (...) {
  }
}

// A test may redirect the diagnostic stream (for example to a pipe it reads).
// -1 restores standard error.
void SetDiagnosticFd(int fd) noexcept;

}  // namespace base

// The failure guard every bridge entry runs its body under: an exception that
// escapes the plug-in side is written to standard error with the entry's name
// and a stack trace, and the entry answers its failure value instead. Nothing
// ever unwinds into the host.
#pragma once

#include <utility>

#include "base/fault.h"

namespace tarvik::cbridge {

template <class R, class F>
R guarded(const char* entry, R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    base::LogPanic(entry);
    return failure;
  }
}

template <class F>
void guardedVoid(const char* entry, F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
    base::LogPanic(entry);
  }
}

}  // namespace tarvik::cbridge

/*
 * Writes diagnostic text to a chosen file descriptor, or to standard error while none is set.
 * Failures are dropped silently because there is nowhere left to report them.
 */
#include "base/log.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace base {

namespace {
std::atomic<int> diagFd{-1};
}

void SetDiagnosticFd(int fd) noexcept { diagFd.store(fd, std::memory_order_relaxed); }

void WriteStderr(std::string_view text) noexcept {
  int fd = diagFd.load(std::memory_order_relaxed);
  if (fd < 0) fd = STDERR_FILENO;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    // A write may accept only part of the text, so the loop continues from there.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Diag(std::string_view message) noexcept {
  try {
    std::string line = "tarvik: ";
    line.append(message);
    line.push_back('\n');
    WriteStderr(line);
  } catch (...) {
  }
}

}  // namespace base

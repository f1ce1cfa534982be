// The lock entry points of the C library, interposed so that the locks one
// thread takes can be counted (see thread_watch.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvik::testhost::locks {

// Counting on the calling thread on or off; the other threads are unaffected.
void SetCounting(bool on) noexcept;
bool Counting() noexcept;

// The interposed functions, by index: their names and how many calls each had
// from threads that were counting.
size_t FunctionCount() noexcept;
const char* Name(size_t fn) noexcept;
int64_t Calls(size_t fn) noexcept;

}  // namespace tarvik::testhost::locks

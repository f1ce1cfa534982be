// Counts heap allocations made anywhere in the process (the test executable
// and every module it loaded), by interposing the C allocator. Link the
// tarvik_test_alloc_counter object library into a test executable to use it.
//
//   testhost::AllocCounter counter;   // starts counting
//   ... run blocks ...
//   EXPECT_EQ(counter.Stop(), 0);
#pragma once

#include <cstdint>

namespace tarvik::testhost {

class AllocCounter {
 public:
  AllocCounter();
  ~AllocCounter();
  // Stops counting and answers the number of allocations seen.
  int64_t Stop();
  // False in builds whose allocator cannot be interposed (the sanitizers
  // bring their own).
  static bool Supported();
};

// The allocations the calling thread has made so far. Counted in every
// build: where the allocator cannot be interposed, the sanitizers report
// allocations through their hooks.
int64_t ThreadAllocations() noexcept;

}  // namespace tarvik::testhost

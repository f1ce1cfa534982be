// Counts, on the calling thread only, the calls into lock and system-call
// wrappers of the C library that any code in the process makes (modules
// included), by interposing them. Link the tests_lv2_rt_counter object
// library into a test executable to use it.
//
//   lv2test::BlockingCounter c;   // starts counting on this thread
//   ... run ...
//   EXPECT_EQ(c.Stop(), "");       // what was called, or empty
#pragma once

#include <string>

namespace lv2test {

class BlockingCounter {
 public:
  BlockingCounter();
  ~BlockingCounter();
  // Stops counting; answers the functions called ("name xN, ..."), or "".
  std::string Stop();
};

}  // namespace lv2test

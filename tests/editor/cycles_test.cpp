// Opening and closing the editor many times, in every way a host closes it,
// leaves nothing behind: no X connection, no timer, no reference on the
// host's frame, and (under the sanitizer build) no leaked memory.
#include <gtest/gtest.h>

#include "tests/editor/editor_test.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tests::editor {
namespace {

TEST_F(EditorTest, TwoHundredOpenCloseCycles) {
  for (int i = 0; i < 200; ++i) {
    ASSERT_NO_FATAL_FAILURE(Open());
    Tick();
    switch (i % 3) {
      case 0:  // removed, then released
        Remove();
        ReleaseView();
        break;
      case 1:  // released while attached
        ReleaseView();
        break;
      case 2:  // removed and attached again before the release
        Remove();
        ASSERT_NO_FATAL_FAILURE(Open());
        Remove();
        ReleaseView();
        break;
    }
    ASSERT_EQ(frame.Timers(), 0u) << "cycle " << i;
    ASSERT_EQ(frame.refs, 1) << "cycle " << i;
    ASSERT_EQ(OpenFiles(), files) << "cycle " << i;
  }
#if defined(__SANITIZE_ADDRESS__)
  // Checked here, with the module still loaded: memory the module keeps for
  // its lifetime is reachable now, so whatever is reported was lost by the
  // cycles.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

}  // namespace
}  // namespace tests::editor

// The editor's reset of Lowcut after a state load, end to end: the bundle
// loaded through its exports, its view in a private X server, Control and a
// right click on the Lowcut dial sent with XTEST.
//
// A host restoring a state writes the restored Lowcut back; that keeps the
// startup cut the state carries. The user's reset is an edit of its own and
// ends it, although the dial already shows the reset value.
#include <gtest/gtest.h>

#include "plugins/bass/bass-drune/layout.h"
#include "plugins/bass/bass-drune/params.h"
#include "tests/editor/editor_test.h"

namespace basstest {
namespace {

using namespace bassdrune;
namespace testhost = tarvik::testhost;
namespace abi = tarvik::vst3::abi;

constexpr uint32_t controlKeysym = 0xFFE3;
constexpr uint8_t startupCutInForce = 63;            // every slot untouched, the startup cut on
constexpr uint8_t resetInSlot0 = 63 & ~(32 | 1);     // the startup cut over, slot 0 given a Lowcut

class ResetAfterLoad : public tests::editor::EditorTest {
 protected:
  std::vector<uint8_t> State() {
    testhost::HostStream s;
    EXPECT_EQ(inst->component->lpVtbl->getState(inst->component, s.get()), abi::kResultOk);
    return s.data;
  }
  void Load(const std::vector<uint8_t>& state) {
    testhost::HostStream s(state);
    ASSERT_EQ(inst->component->lpVtbl->setState(inst->component, s.get()), abi::kResultOk);
  }
  // The cutoff-state byte of the saved custom block (after the ten entries,
  // the marker and the length, past "BD01").
  uint8_t Cutoffs() {
    const std::vector<uint8_t> s = State();
    return s.at(14 + 12 * 10 + 4 + 8 + 4);
  }
};

TEST_F(ResetAfterLoad, ControlRightClickEndsTheRestoredStartupCut) {
  const std::vector<uint8_t> saved = State();
  ASSERT_EQ(saved.at(14 + 12 * 10 + 12), 'B');
  ASSERT_EQ(Cutoffs(), startupCutInForce);
  Load(saved);
  SetNormalized(lowcutID, 0);  // the host writes the restored value back
  EXPECT_EQ(Cutoffs(), startupCutInForce);

  ASSERT_NO_FATAL_FAILURE(Open());
  const irect r = newDruneLayout(editorWidth, editorHeight).dialBounds(lowcutID);
  Move((r.Min.X + r.Max.X) / 2, (r.Min.Y + r.Max.Y) / 2);
  const uint8_t control = x->Keycode(controlKeysym);
  ASSERT_NE(control, 0);
  x->Key(control, true);
  Click(3);
  x->Key(control, false);
  Settle();
  EXPECT_EQ(handler.Log(), "beginEdit 3, performEdit 3, endEdit 3");
  EXPECT_EQ(handler.Performed(lowcutID), std::vector<double>{0});
  EXPECT_EQ(Cutoffs(), resetInSlot0);
}

}  // namespace
}  // namespace basstest

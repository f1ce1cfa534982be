// The bridge under the "Bass Drune" module, loaded through its exports as a
// host loads it: what it asks of the host's transport, dense automation, and
// the audio thread.

#include <cmath>
#include <vector>

#include "tarvik/pkg/framework/plugin/info.h"
#include "tests/bridge/support.h"

namespace bridgetest {
namespace {

using tarvik::testhost::Query;
using tarvik::testhost::Release;

constexpr uint32_t bassParameters = 10;  // nine controls and the program
constexpr uint32_t programID = 9;

Module& BassModule() {
  static Module* m = new Module(BASS_DRUNE_BUNDLE);
  return *m;
}

std::array<uint8_t, 16> BassCID() { return ClassID("example.orvane-audio.bass-drune"); }

TEST(BassBridge, AsksNothingOfTheTransport) {
  Instance in(BassModule().Factory(), BassCID().data());
  ASSERT_TRUE(in.Ok());
  auto* needs = static_cast<abi::IProcessContextRequirements*>(Query(in.component, abi::IProcessContextRequirements_iid));
  ASSERT_NE(needs, nullptr);
  EXPECT_EQ(needs->lpVtbl->getProcessContextRequirements(needs), 0u);
  Release(needs);
}

// A per-sample ramp of parameter `id` over a block of n samples, from `from`
// to `to` (both reached).
std::vector<std::pair<int32_t, double>> ramp(int32_t n, double from, double to) {
  std::vector<std::pair<int32_t, double>> points;
  for (int32_t i = 0; i < n; ++i) points.emplace_back(i, n == 1 ? to : from + (to - from) * i / (n - 1));
  return points;
}

// Hosts that send a point per sample for one, two or every parameter: however
// many points a block brings, every parameter ends the block at its last
// point's value.
TEST(BassBridge, DenseRampsLeaveNoParameterBehind) {
  struct shape {
    uint32_t parameters;
    int32_t block;
  };
  for (const shape s : {shape{1, 1}, shape{1, 32}, shape{1, 128}, shape{1, 4096}, shape{2, 1}, shape{2, 32},
                        shape{2, 128}, shape{2, 4096}, shape{bassParameters, 1}, shape{bassParameters, 32},
                        shape{bassParameters, 128}, shape{bassParameters, 4096}}) {
    SCOPED_TRACE(testing::Message() << s.parameters << " ramped, block " << s.block);
    Instance in(BassModule().Factory(), BassCID().data());
    ASSERT_TRUE(in.Ok());
    ASSERT_EQ(in.StartProcessing(48000, s.block), abi::kResultOk);
    Block block({2}, {2}, s.block);
    for (int c = 0; c < 2; ++c) std::fill_n(block.In(0, c), s.block, 0.25f);
    block.outChanges.Reserve(bassParameters, 8);
    // Two blocks: up the ramps, then back down, so that a parameter left
    // behind by either shows.
    for (int pass = 0; pass < 2; ++pass) {
      block.changes.Clear();
      for (uint32_t k = 0; k < s.parameters; ++k) {
        // Spread the parameters over the range; the program ramps across
        // two programs, the others across most of their travel.
        const uint32_t id = s.parameters == bassParameters ? k : (k == 0 ? 7 : 1);
        const double low = id == programID ? 0.25 : 0.1 + 0.02 * k;
        const double high = id == programID ? 0.5 : 0.9 - 0.03 * k;
        block.changes.Add(id, pass == 0 ? ramp(s.block, low, high) : ramp(s.block, high, low));
      }
      ASSERT_EQ(in.processor->lpVtbl->process(in.processor, block.Data(s.block)), abi::kResultOk);
      for (const auto& q : block.changes.queues) {
        // A program change loads the program's values, which later points of
        // the other ramps then move again; the program parameter itself
        // ends where its ramp ends.
        EXPECT_DOUBLE_EQ(ParamValue(in, q->id), q->points.back().second) << "parameter " << q->id;
      }
      for (int c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < s.block; ++i) ASSERT_TRUE(std::isfinite(block.Out(0, c)[i]));
      }
    }
  }
}

}  // namespace
}  // namespace bridgetest

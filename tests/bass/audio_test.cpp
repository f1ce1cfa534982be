// Audio through the real module: every crossover order with both limiters at
// the usual sample rates, with sample-accurate automation, bit for bit what the
// processor computes when driven directly; the same bits on every run and
// whatever the block lengths; and no allocation on the audio thread.

#include <cmath>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"
#include "tests/host/alloc_counter.h"

namespace basstest {
namespace {

using namespace bassdrune;

// A second of changes at awkward places: single frames, several parameters at
// one frame, block starts, and switches of the crossover order and of the
// algorithm type in the middle of the signal.
std::vector<Change> automation(int64_t frames, double otherType) {
  std::vector<Change> c;
  for (int64_t f = 0; f < frames; f += 37) {
    const double t = static_cast<double>(f) / frames;
    c.push_back({f, frequencyID, 0.2 + 0.6 * t});
    if (f % (37 * 5) == 0) c.push_back({f, responseID, 0.3 + 0.5 * std::fabs(std::sin(7 * t))});
  }
  c.push_back({frames / 8, lowcutID, 0.4});
  c.push_back({frames / 8, inputLevelID, 1.0});  // +1 dB: drive the limiter
  c.push_back({frames / 8, bassMixID, 0.9});
  c.push_back({frames / 4, hfLevelID, 0.6});
  c.push_back({frames / 3, lowcutID, 0.0});
  c.push_back({frames / 2, algorithmID, 1.0});
  c.push_back({frames / 2 + 1, outputLevelID, 0.8});
  c.push_back({3 * frames / 4, filterTypeID, otherType});
  c.push_back({7 * frames / 8, algorithmID, 0.0});
  std::stable_sort(c.begin(), c.end(), [](const Change& a, const Change& b) { return a.frame < b.frame; });
  return c;
}

TEST(Audio, EveryOrderAndLimiterMatchesTheProcessor) {
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    const Stereo in = testsignal::Generate(rate, static_cast<int>(rate / 4));
    const int64_t frames = static_cast<int64_t>(in.left.size());
    for (int type = 0; type < 5; ++type) {
      for (bool straight : {false, true}) {
        Render r;
        r.rate = rate;
        r.blocks = {512, 100, 333, 1};
        r.initial = {{filterTypeID, type / 4.0}, {inputLevelID, 0.9}};
        if (straight) {  // a changed type, back at 0: the plain limiter
          r.initial.push_back({algorithmID, 1});
          r.initial.push_back({algorithmID, 0});
        }
        r.changes = automation(frames, ((type + 2) % 5) / 4.0);
        SCOPED_TRACE(testing::Message() << rate << " Hz, type " << type << (straight ? ", straight" : ", soft knee"));
        const std::vector<float> bundle = ThroughBundle(r, in);
        ASSERT_EQ(bundle.size(), 2 * in.left.size());
        EXPECT_TRUE(SameBits(bundle, ThroughProcessor(r, in)));
        double energy = 0, loudest = 0;
        for (float v : bundle) {
          ASSERT_TRUE(std::isfinite(v));
          energy += static_cast<double>(v) * v;
          loudest = std::max(loudest, static_cast<double>(std::fabs(v)));
        }
        EXPECT_GT(std::sqrt(energy / bundle.size()), 0.05);
        EXPECT_LT(loudest, 4);
      }
    }
  }
}

TEST(Audio, SameBitsOnEveryRunAndForEveryBlockSplit) {
  const Stereo in = testsignal::Generate(48000, 24000);
  Render r;
  r.initial = {{filterTypeID, 0.75}, {algorithmID, 1}};
  r.blocks = {4096};
  const std::vector<float> whole = ThroughBundle(r, in);
  EXPECT_TRUE(SameBits(whole, ThroughBundle(r, in)));
  for (std::vector<int> blocks : {std::vector<int>{1, 77, 512, 1000}, {64}, {4095, 3}}) {
    r.blocks = blocks;
    EXPECT_TRUE(SameBits(whole, ThroughBundle(r, in))) << blocks[0];
  }
  // With changes, the same blocks give the same bits.
  r.changes = automation(24000, 0);
  r.blocks = {300, 7};
  EXPECT_TRUE(SameBits(ThroughBundle(r, in), ThroughBundle(r, in)));
}

TEST(Audio, NoAllocationWhileProcessing) {
  if (!tarvik::testhost::AllocCounter::Supported()) GTEST_SKIP() << "the allocator cannot be counted in this build";
  BassInstance in;
  ASSERT_EQ(in.StartProcessing(48000, 512), abi::kResultOk);
  const Stereo sig = testsignal::Generate(48000, 512);
  // Two blocks whose changes move every parameter back and forth, built before
  // counting: everything allocated during the loop is the module's.
  Block a({2}, {2}, 512), b({2}, {2}, 512);
  for (Block* blk : {&a, &b}) {
    std::copy(sig.left.begin(), sig.left.end(), blk->In(0, 0));
    std::copy(sig.right.begin(), sig.right.end(), blk->In(0, 1));
    const double v = blk == &a ? 0.2 : 0.8;
    for (uint32_t id = 0; id < controlsCount; ++id) blk->changes.Add(id, {{static_cast<int32_t>(17 * id), v}, {300, 1 - v}});
    blk->changes.Add(programID, {{100, blk == &a ? 0.25 : 0.5}});
  }
  ASSERT_EQ(in.processor->lpVtbl->process(in.processor, a.Data(512)), abi::kResultOk);
  tarvik::testhost::AllocCounter counter;
  for (int k = 0; k < 40; ++k) {
    Block& blk = k % 2 ? a : b;
    ASSERT_EQ(in.processor->lpVtbl->process(in.processor, blk.Data(512)), abi::kResultOk);
  }
  EXPECT_EQ(counter.Stop(), 0);
}

}  // namespace
}  // namespace basstest

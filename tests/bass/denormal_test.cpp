// Silence after loud input through the real module: the module processes with
// subnormals flushed to zero, so its output is the processor's (computed here
// with the host's default floating-point mode) bit for bit until the decay has
// fallen far below any audible level, then exact zeros, flagged silent, where
// the processor alone keeps subnormal and near-subnormal values for as long as
// the silence lasts. Loud material itself is covered bit for bit by the audio
// tests, which compare the module with the same processor.

#include <cmath>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using namespace bassdrune;

constexpr double rate = 48000;
constexpr int loudFrames = 24000;
constexpr int silentFrames = 4 * 48000;

bool subnormal(float v) { return v != 0 && std::fabs(v) < 0x1p-126f; }

Stereo loudThenSilent() {
  Stereo in = testsignal::Generate(rate, loudFrames);
  for (float& v : in.left) v *= 3;  // into the limiter
  for (float& v : in.right) v *= 3;
  in.left.resize(loudFrames + silentFrames, 0.0f);
  in.right.resize(loudFrames + silentFrames, 0.0f);
  return in;
}

TEST(Denormals, SilentTailEndsInExactZerosForEveryOrderAndLimiter) {
  const Stereo in = loudThenSilent();
  const size_t lastSecond = 2 * static_cast<size_t>(loudFrames + silentFrames - static_cast<int>(rate));
  for (int type = 0; type < 5; ++type) {
    for (bool straight : {false, true}) {
      SCOPED_TRACE(testing::Message() << "type " << type << (straight ? ", straight" : ", soft knee"));
      Render r;
      r.initial = {{filterTypeID, type / 4.0}, {lowcutID, 0.3}};
      if (straight) {
        r.initial.push_back({algorithmID, 1});
        r.initial.push_back({algorithmID, 0});
      }
      const std::vector<float> module = ThroughBundle(r, in);
      const std::vector<float> plain = ThroughProcessor(r, in);
      ASSERT_EQ(module.size(), plain.size());

      size_t subnormals = 0, differing = 0, soundingAtTheEnd = 0, plainSoundingAtTheEnd = 0;
      float largestDifference = 0;
      for (size_t i = 0; i < module.size(); ++i) {
        subnormals += subnormal(module[i]) ? 1 : 0;
        if (std::bit_cast<uint32_t>(module[i]) != std::bit_cast<uint32_t>(plain[i])) {
          ++differing;
          largestDifference = std::max({largestDifference, std::fabs(module[i]), std::fabs(plain[i])});
        }
        if (i >= lastSecond) {
          soundingAtTheEnd += module[i] != 0 ? 1 : 0;
          plainSoundingAtTheEnd += plain[i] != 0 ? 1 : 0;
        }
      }
      EXPECT_EQ(subnormals, 0u);
      EXPECT_EQ(soundingAtTheEnd, 0u) << "non-zero samples in the last second";
      // The two part only where the signal is below 2^-60 (-361 dBFS).
      EXPECT_LT(largestDifference, 0x1p-60f);
      EXPECT_GT(differing, 0u);
      EXPECT_GT(plainSoundingAtTheEnd, 0u);  // what the flushing removes
    }
  }
}

TEST(Denormals, BlocksOfTheSilentTailAreFlaggedSilent) {
  const Stereo in = loudThenSilent();
  BassInstance inst;
  ASSERT_TRUE(inst.Ok());
  ASSERT_EQ(inst.StartProcessing(rate, 512), abi::kResultOk);
  Block block({2}, {2}, 512);
  std::vector<uint64_t> flags;
  int wrongFlags = 0;
  for (size_t pos = 0; pos + 512 <= in.left.size(); pos += 512) {
    std::copy_n(&in.left[pos], 512, block.In(0, 0));
    std::copy_n(&in.right[pos], 512, block.In(0, 1));
    ASSERT_EQ(inst.processor->lpVtbl->process(inst.processor, block.Data(512)), abi::kResultOk);
    const bool zero = std::all_of(block.Out(0, 0), block.Out(0, 0) + 512, [](float v) { return v == 0; }) &&
                      std::all_of(block.Out(0, 1), block.Out(0, 1) + 512, [](float v) { return v == 0; });
    flags.push_back(block.outputs[0].silenceFlags);
    wrongFlags += flags.back() != (zero ? 3u : 0u) ? 1 : 0;
  }
  inst.StopProcessing();
  EXPECT_EQ(wrongFlags, 0);
  EXPECT_EQ(flags.front(), 0u);
  EXPECT_EQ(flags.back(), 3u);
}

}  // namespace
}  // namespace basstest

// What a host's mix gets from the real module when something goes wrong on the
// way in: a bad sample on one channel, a huge one, a Frequency jump while
// loud bass plays.

#include <cmath>
#include <limits>
#include <numbers>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using namespace bassdrune;

constexpr double rate = 48000;

// Two bass tones, as in a bass line under a kick.
Stereo bassTones(int frames) {
  Stereo in;
  in.left.resize(static_cast<size_t>(frames));
  in.right.resize(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    const double t = i / rate;
    const double v = 0.45 * std::sin(2 * std::numbers::pi * 55 * t) + 0.45 * std::sin(2 * std::numbers::pi * 90 * t);
    in.left[static_cast<size_t>(i)] = static_cast<float>(v);
    in.right[static_cast<size_t>(i)] = static_cast<float>(0.8 * v);
  }
  return in;
}

bool allFinite(const std::vector<float>& v) {
  return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

TEST(Recovery, ANonFiniteInputSampleIsTakenAsSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float value;
    bool left;
  } cases[] = {{"NaN on the left", nan, true}, {"+inf on the right", inf, false}, {"-inf on the left", -inf, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stereo bad = bassTones(48000), zero = bad;
    (c.left ? bad.left : bad.right)[12345] = c.value;
    (c.left ? zero.left : zero.right)[12345] = 0.0f;
    Render r;
    r.initial = {{filterTypeID, 0.25}};
    const std::vector<float> got = ThroughBundle(r, bad);
    EXPECT_TRUE(allFinite(got));
    EXPECT_TRUE(SameBits(got, ThroughBundle(r, zero)));
  }
}

TEST(Recovery, AChannelOverflowedByAHugeSampleComesBack) {
  // A finite sample near the float limit overflows the running state; the
  // channel restarts and plays on, and the other channel does not notice.
  Stereo in = bassTones(48000), calm = in;
  in.left[20000] = 3.4e38f;
  Render r;
  r.initial = {{filterTypeID, 1.0}};
  const std::vector<float> got = ThroughBundle(r, in);
  const std::vector<float> plain = ThroughBundle(r, calm);
  ASSERT_TRUE(allFinite(got));
  double lateLeft = 0;
  int rightChanged = 0, leftLoud = 0;
  for (size_t f = 0; f < got.size() / 2; ++f) {
    rightChanged += std::bit_cast<uint32_t>(got[2 * f + 1]) != std::bit_cast<uint32_t>(plain[2 * f + 1]) ? 1 : 0;
    if (f >= 40000) {
      lateLeft = std::max(lateLeft, std::fabs(static_cast<double>(got[2 * f])));
      leftLoud += std::fabs(got[2 * f]) >= 2.0f ? 1 : 0;
    }
  }
  EXPECT_EQ(rightChanged, 0);
  EXPECT_EQ(leftLoud, 0) << "the left channel is still blown up a second later";
  EXPECT_GT(lateLeft, 0.1) << "the left channel stays silent after the overflow";
}

TEST(Recovery, AFrequencyJumpStaysNearTheLevelOfTheNewSetting) {
  // From 300 Hz to 30 Hz in one step, at the steepest and a middle slope;
  // the output stays near the peak it settles to at 30 Hz.
  const int frames = 72000, step = 24000;
  const Stereo in = bassTones(frames);
  for (double type : {0.75, 1.0}) {
    SCOPED_TRACE(testing::Message() << "FilterType " << type);
    Render jump;
    jump.initial = {{filterTypeID, type}, {frequencyID, 1.0}};
    jump.changes = {{step, frequencyID, 0.0}};
    Render steady;
    steady.initial = {{filterTypeID, type}, {frequencyID, 0.0}};
    const std::vector<float> got = ThroughBundle(jump, in);
    const std::vector<float> settled = ThroughBundle(steady, in);
    double after = 0, level = 0;
    for (size_t i = 2 * step; i < got.size(); ++i) after = std::max(after, std::fabs(static_cast<double>(got[i])));
    for (size_t i = 2 * step; i < settled.size(); ++i) {
      level = std::max(level, std::fabs(static_cast<double>(settled[i])));
    }
    ASSERT_GT(level, 0.1);
    EXPECT_LT(after / level, 1.25);
  }
}

}  // namespace
}  // namespace basstest

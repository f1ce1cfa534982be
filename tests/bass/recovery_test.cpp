// What a host's mix gets from the real module when something goes wrong on the
// way in: a bad sample on one channel, of any value, a Frequency jump while
// loud bass plays.

#include <bit>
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

TEST(Recovery, OneBadSampleOfAnyValueLeavesNoTrace) {
  // Non-finite samples and finite ones beyond +60 dBFS, in every limiter
  // mode, at every order, with and without a low cut: 100 ms later the left
  // channel is back within -60 dBFS of the clean render for good, and the
  // right channel never changed. (Near the float limit, and from 1e8 on
  // without a low cut, such a sample used to leave a lasting offset.)
  const float inf = std::numeric_limits<float>::infinity();
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3.4e38f, -3.4e38f, 1e10f, 1e8f, -1e4f,
                          std::nextafter(1000.0f, inf)};
  struct Mode {
    const char* name;
    std::vector<std::pair<uint32_t, double>> values;
  } modes[] = {{"fresh soft knee", {}},
               {"soft knee", {{algorithmID, 1}}},
               {"straight", {{algorithmID, 1}, {algorithmID, 0}}}};
  struct Cut {
    const char* name;
    std::vector<std::pair<uint32_t, double>> values;
  } cuts[] = {{"startup 20 Hz", {}}, {"none", {{programID, 0.25}}}, {"4 Hz", {{lowcutID, 0}}}};
  const int at = 4800, frames = 24000, later = at + 4800;
  const Stereo clean = bassTones(frames);
  for (const Mode& m : modes) {
    for (const Cut& c : cuts) {
      for (int type = 0; type < 5; ++type) {
        Render r;
        r.initial = c.values;
        r.initial.push_back({filterTypeID, type / 4.0});
        r.initial.insert(r.initial.end(), m.values.begin(), m.values.end());
        const std::vector<float> want = ThroughBundle(r, clean);
        for (float v : values) {
          SCOPED_TRACE(testing::Message() << m.name << ", low cut " << c.name << ", type " << type << ", sample " << v);
          Stereo bad = clean;
          bad.left[at] = v;
          const std::vector<float> got = ThroughBundle(r, bad);
          double lateDiff = 0;
          int rightChanged = 0;
          for (int f = 0; f < frames; ++f) {
            if (f >= later) lateDiff = std::max(lateDiff, std::fabs(static_cast<double>(got[2 * f]) - want[2 * f]));
            rightChanged += std::bit_cast<uint32_t>(got[2 * f + 1]) != std::bit_cast<uint32_t>(want[2 * f + 1]);
          }
          EXPECT_LE(lateDiff, 1e-3);
          EXPECT_EQ(rightChanged, 0);
        }
      }
    }
  }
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

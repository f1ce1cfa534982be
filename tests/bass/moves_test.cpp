// A host moving the crossover while a tone plays, through the real module:
// Frequency steps, ramps of every speed and per-frame random jumps, and
// FilterType switches, at every order with both limiters; and the gain curve
// switched under loud bass. The output stays near the steady levels of the
// settings it moves between.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "plugins/bass/bass-drune/params.h"
#include "tests/bass/support.h"

namespace basstest {
namespace {

using namespace bassdrune;

constexpr double rate = 48000;
constexpr int64_t settle = 14400;  // the move starts at 0.3 s
constexpr int64_t frames = 48000;

// A 200 Hz sine at -6 dBFS: between the crossover's extremes, so a move
// takes it from one band to the other.
Stereo tone() {
  Stereo in;
  for (int64_t n = 0; n < frames; ++n) {
    in.left.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 200 * static_cast<double>(n) / rate)));
  }
  in.right = in.left;
  return in;
}

double peakAfter(const std::vector<float>& interleaved, int64_t from) {
  double p = 0;
  for (size_t i = 2 * static_cast<size_t>(from); i < interleaved.size(); ++i) {
    p = std::max(p, std::fabs(static_cast<double>(interleaved[i])));
  }
  return p;
}

std::vector<std::pair<uint32_t, double>> limiter(bool straight, std::vector<std::pair<uint32_t, double>> values) {
  // A changed algorithm type: 1 is the soft knee, back at 0 the plain limiter.
  values.push_back({algorithmID, 1});
  if (straight) values.push_back({algorithmID, 0});
  return values;
}

// The largest steady output at each of the given settings of one parameter.
double steadyPeak(const std::vector<std::pair<uint32_t, double>>& base, uint32_t id, const std::vector<double>& values,
                  const Stereo& in) {
  double level = 0;
  for (double v : values) {
    Render r;
    r.initial = base;
    r.initial.insert(r.initial.begin(), {id, v});
    level = std::max(level, peakAfter(ThroughBundle(r, in), settle));
  }
  return level;
}

// The whole mix, and the untouched low band alone (no processed bass, the
// high band at -50 dB), where the tone's steady level at 30 Hz is tiny.
TEST(Moves, FrequencyAutomationStaysNearTheSteadyLevels) {
  const Stereo in = tone();
  struct Shape {
    const char* name;
    int frames, every;  // a ramp of `frames` with a point every `every`; 0: a step
    bool random;        // a random value at every point instead
  } shapes[] = {{"step", 0, 1, false},
                {"1 ms ramp, every frame", 48, 1, false},
                {"10 ms ramp, every 16 frames", 480, 16, false},
                {"50 ms ramp, every 16 frames", 2400, 16, false},
                {"random jumps, every frame for 100 ms", 4800, 1, true}};
  const std::vector<std::pair<uint32_t, double>> mixes[] = {{}, {{bassMixID, 0}, {hfLevelID, 0}}};
  for (int order = 1; order <= 5; ++order) {
    for (int mode = 0; mode < 4; ++mode) {
      const bool straight = mode % 2 != 0;
      auto base = limiter(straight, {{filterTypeID, (order - 1) / 4.0}});
      base.insert(base.end(), mixes[mode / 2].begin(), mixes[mode / 2].end());
      // The steady levels at the ends and (for the random jumps) across the range.
      const double ends = steadyPeak(base, frequencyID, {0, 1}, in);
      const double range = steadyPeak(base, frequencyID, {0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1}, in);
      for (const Shape& sh : shapes) {
        for (const auto& [from, to] : {std::pair{1.0, 0.0}, std::pair{0.0, 1.0}}) {
          Render r;
          r.initial = base;
          r.initial.insert(r.initial.begin(), {frequencyID, from});
          std::mt19937 g(static_cast<uint32_t>(order));
          std::uniform_real_distribution<double> u(0, 1);
          for (int k = 0; k <= sh.frames; k += sh.every) {
            const double v = sh.random ? u(g) : sh.frames == 0 ? to : from + (to - from) * k / sh.frames;
            r.changes.push_back({settle + k, frequencyID, v});
          }
          const double ratio = peakAfter(ThroughBundle(r, in), settle) / (sh.random ? range : ends);
          EXPECT_LE(ratio, 1.5) << "order " << order << (straight ? ", straight" : ", soft knee") << ", " << sh.name
                                << ", " << from << " -> " << to << (mode / 2 ? ", low band alone" : "");
        }
      }
    }
  }
}

TEST(Moves, FilterTypeSwitchesStayNearTheSteadyLevels) {
  const Stereo in = tone();
  // The whole mix, and the untouched low band alone (no processed bass, the
  // high band at -50 dB), where a crossover restarted from rest rang up to
  // fifteen times its steady level.
  const std::vector<std::pair<uint32_t, double>> mixes[] = {{}, {{bassMixID, 0}, {hfLevelID, 0}}};
  for (int m = 0; m < 2; ++m) {
    for (bool straight : {false, true}) {
      auto base = limiter(straight, {{frequencyID, 0.5}});
      base.insert(base.end(), mixes[m].begin(), mixes[m].end());
      for (int from = 1; from <= 5; ++from) {
        for (int to = 1; to <= 5; ++to) {
          if (to == from) continue;
          const double level = steadyPeak(base, filterTypeID, {(from - 1) / 4.0, (to - 1) / 4.0}, in);
          Render r;
          r.initial = base;
          r.initial.insert(r.initial.begin(), {filterTypeID, (from - 1) / 4.0});
          r.changes = {{settle, filterTypeID, (to - 1) / 4.0}};
          const double ratio = peakAfter(ThroughBundle(r, in), settle) / level;
          EXPECT_LE(ratio, 1.5) << (straight ? "straight" : "soft knee") << ", order " << from << " -> " << to
                                << (m == 1 ? ", low band alone" : "");
        }
      }
    }
  }
}

// Switching the gain curve while loud bass plays (the processed bass alone,
// driven): the new curve takes over at the level already followed. Started
// from rest again, the follower let about 1.5 times the steady level through.
TEST(Moves, AlgorithmTypeSwitchesStayNearTheSteadyLevels) {
  const std::vector<std::pair<uint32_t, double>> loud = {{programID, 0.25}, {bassMixID, 1}, {inputLevelID, 1}};
  for (double hz : {40.0, 90.0}) {
    Stereo in;
    for (int64_t n = 0; n < frames; ++n) {
      in.left.push_back(static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(n) / rate)));
    }
    in.right = in.left;
    for (int type = 0; type < 5; ++type) {
      auto base = loud;
      base.push_back({filterTypeID, type / 4.0});
      struct Switch {
        const char* name;
        std::vector<std::pair<uint32_t, double>> from;  // the mode before (after `base`)
        double to;                                     // the Algorithm Type written
        bool toStraight;
      } switches[] = {{"fresh -> soft knee", {}, 1, false},
                      {"straight -> soft knee", {{algorithmID, 1}, {algorithmID, 0}}, 1, false},
                      {"soft knee -> straight", {{algorithmID, 1}}, 0, true}};
      for (const Switch& sw : switches) {
        Render before, after, moved;
        before.initial = base;
        before.initial.insert(before.initial.end(), sw.from.begin(), sw.from.end());
        after.initial = limiter(sw.toStraight, base);
        moved.initial = before.initial;
        moved.changes = {{settle, algorithmID, sw.to}};
        const double level =
            std::max(peakAfter(ThroughBundle(before, in), settle), peakAfter(ThroughBundle(after, in), settle));
        const double ratio = peakAfter(ThroughBundle(moved, in), settle) / level;
        EXPECT_LE(ratio, 1.4) << sw.name << ", type " << type << ", " << hz << " Hz";
      }
    }
  }
}

// Choosing a program while bass plays in a fresh instance ends its startup
// cut (20 Hz), so the cut goes away, and moves the crossover: a second later
// the output is that of an instance that had the program from the start. The
// cut's carried state used to stay behind as an offset for good.
TEST(Moves, AProgramChosenWhilePlayingLeavesNoOffset) {
  Stereo in;
  for (int64_t n = 0; n < 2 * frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    in.left.push_back(static_cast<float>(0.45 * std::sin(2 * std::numbers::pi * 55 * t) +
                                         0.45 * std::sin(2 * std::numbers::pi * 90 * t)));
  }
  in.right = in.left;
  for (int program = 1; program < 5; ++program) {
    // The fresh soft knee and the plain limiter (a program brings its own
    // Algorithm Type, 0, so both stay as they are).
    for (bool straight : {false, true}) {
      Render chosen, from;
      if (straight) from.initial = {{algorithmID, 1}, {algorithmID, 0}};
      chosen.initial = from.initial;
      chosen.initial.insert(chosen.initial.begin(), {programID, program / 4.0});
      from.changes = {{settle, programID, program / 4.0}};
      const std::vector<float> a = ThroughBundle(from, in), b = ThroughBundle(chosen, in);
      double diff = 0;
      for (size_t i = 2 * static_cast<size_t>(settle + frames); i < a.size(); ++i) {
        diff = std::max(diff, std::fabs(static_cast<double>(a[i]) - b[i]));
      }
      EXPECT_LT(diff, 1e-3) << "program " << program << (straight ? ", straight" : ", fresh");
    }
  }
}

}  // namespace
}  // namespace basstest

#include "plugins/bass/bass-drune/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "dsp/filter/design/pass/pass.h"
#include "plugins/bass/bass-drune/testsignal.h"

namespace bassdrune {
namespace {

settings defaults() {
  settings s;
  s.frequency = 80;
  s.lowcut = 20;
  s.response = 10;
  s.input = 1;
  s.high = 1;
  s.mix = 0.5;
  s.output = 1;
  s.order = 2;
  return s;
}

engine configured(double rate, const settings& s) {
  engine e = newEngine(rate);
  e.configure(s);
  e.resume();
  return e;
}

TEST(Engine, Constants) {
  EXPECT_EQ(std::bit_cast<uint64_t>(decay), 0x3FB6C310E0000000u);
  EXPECT_EQ(decay, 0.08891396969556808);
  EXPECT_EQ(kneeMakeup, 1.4125375446227544);
  EXPECT_EQ(kneeCurve.thresholdLog2(), 0.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(kneeCurve.kneeSquared()), 0x407E404Bu);
}

TEST(Engine, LimiterFollowsTheAlgorithmWord) {
  settings s = defaults();
  engine e = newEngine(48000);
  e.configure(s);
  // Never changed: the soft knee, timed at the real rate; the followers are
  // only started by resume.
  EXPECT_EQ(e.limiterRate, 48000);
  EXPECT_FALSE(e.straight);
  EXPECT_EQ(e.channels[0].peak, 0);
  EXPECT_EQ(e.responseFactor, -std::expm1(-std::numbers::ln2 / (48 * 10.0)));

  s.algorithmRevision = 1;  // changed once, now type 0: the plain limiter
  e.configure(s);
  EXPECT_EQ(e.limiterRate, 44100);
  EXPECT_TRUE(e.straight);
  EXPECT_EQ(e.responseFactor, 0.0015705277427110812);

  s.algorithm = 1;
  s.algorithmRevision = 2;
  e.configure(s);
  EXPECT_EQ(e.limiterRate, 44100);
  EXPECT_FALSE(e.straight);

  // A fresh engine whose state says the type was changed starts its
  // followers at rest with the first settings.
  engine loaded = newEngine(48000);
  loaded.configure(s);
  EXPECT_EQ(loaded.channels[0].peak, 1e-24);
  EXPECT_EQ(loaded.channels[1].peak, 1e-24);
}

// A limiter change, by the algorithm type or by a state load that flips it
// without a revision change (algorithm word 2 becomes 3 or back), takes the
// new curve over at the level the followers follow: started again from rest,
// they let a loud passage through at up to full scale for a while.
TEST(Engine, ALimiterChangeKeepsTheFollowedLevel) {
  settings s = defaults();
  s.algorithmRevision = 1;
  engine e = configured(44100, s);
  ASSERT_TRUE(e.straight);
  const std::vector<float> in = testsignal::Generate(44100, 2000).left;
  for (float v : in) e.sample(0, v);
  const double level = e.channels[0].peak;
  ASSERT_GT(level, 0.1);

  s.algorithm = 1;  // a state load: the soft knee, revision unchanged
  e.configure(s);
  EXPECT_FALSE(e.straight);
  EXPECT_EQ(e.channels[0].peak, level);

  s.algorithm = 0;
  s.algorithmRevision = 2;
  e.configure(s);
  EXPECT_TRUE(e.straight);
  EXPECT_EQ(e.channels[0].peak, level);
}

// The transfer function of a branch at angular frequency w, from its
// coefficients and input gain.
std::complex<double> response(const filterBranch& b, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
  std::complex<double> h = b.gain;
  for (int i = 0; i < b.count; ++i) {
    const auto& c = b.sections[i].coefficients;
    h *= (c.B0 + c.B1 * z1 + c.B2 * z2) / (1.0 + c.A1 * z1 + c.A2 * z2);
  }
  return h;
}

// Each split is a digital Butterworth pair: |H|² = 1 / (1 + (t/tc)^±2n) with
// t = tan(w/2), the bilinear transform of the analogue prototype.
TEST(SplitFilter, IsAButterworthPair) {
  const double rate = 48000;
  for (int order = 1; order <= 5; ++order) {
    for (double cutoff : {30.0, 80.0, 300.0}) {
      splitFilter f;
      f.configure(order, rate, cutoff, false);
      const double tc = std::tan(std::numbers::pi * cutoff / rate);
      for (double hz : {5.0, 20.0, cutoff, 150.0, 1000.0, 15000.0}) {
        const double w = 2 * std::numbers::pi * hz / rate;
        const double r = std::pow(std::tan(w / 2) / tc, 2 * order);
        EXPECT_NEAR(std::abs(response(f.low, w)), 1 / std::sqrt(1 + r), 1e-9) << order << " " << cutoff << " " << hz;
        EXPECT_NEAR(std::abs(response(f.high, w)), 1 / std::sqrt(1 + 1 / r), 1e-9) << order << " " << cutoff << " " << hz;
      }
    }
  }
}

TEST(SplitFilter, SectionsPerOrder) {
  struct Case {
    int order, count;
    bool odd;
  } cases[] = {{1, 1, true}, {2, 1, false}, {3, 2, true}, {4, 2, false}, {5, 3, true}};
  for (const Case& c : cases) {
    splitFilter f;
    f.configure(c.order, 44100, 100, false);
    EXPECT_EQ(f.low.count, c.count) << c.order;
    EXPECT_EQ(f.high.count, c.count) << c.order;
    EXPECT_EQ(f.low.odd, c.odd) << c.order;
    EXPECT_EQ(f.high.odd, c.odd) << c.order;
    EXPECT_EQ(f.low.sections[0].coefficients.B0, 1);
  }
}

// The low branch's input gain holds k^order as one pow, not as a chain of
// products: at these cutoffs the chain rounds to a neighbouring double.
TEST(SplitFilter, LowGainTakesThePowerOfK) {
  struct Case {
    double rate, cutoff;
    int order;
  } cases[] = {{44100, 30, 4}, {44100, 30, 5}, {44100, 0x1.e00004p+4, 3}, {48000, 0x1.e00002p+4, 4}, {48000, 80, 2}};
  bool chainDiffers = false;
  for (const Case& c : cases) {
    splitFilter f;
    f.configure(c.order, c.rate, c.cutoff, false);
    const double k = std::tan(std::numbers::pi * c.cutoff / c.rate);
    const double kn = std::pow(k, c.order);
    EXPECT_EQ(f.low.gain, kn * f.high.gain) << c.rate << " " << c.cutoff << " " << c.order;
    // k^n by repeated squaring, the chain this replaced
    double chain = 1, square = k;
    for (int n = c.order; n > 0; n >>= 1, square *= square) {
      if (n & 1) chain *= square;
    }
    chainDiffers = chainDiffers || chain * f.high.gain != kn * f.high.gain;
  }
  // The table must keep showing the difference, or it tests nothing.
  EXPECT_TRUE(chainDiffers);
}

TEST(SplitFilter, FirstOrderBandsSumToTheInput) {
  splitFilter f;
  f.configure(1, 44100, 80, false);
  const std::vector<float> in = testsignal::Generate(44100, 20000).left;
  for (float v : in) {
    const double sum = f.low.sample(v) + f.high.sample(v);
    ASSERT_NEAR(sum, v, 1e-6);
  }
}

// The time-domain filter, with its single-precision rounding, still has the
// designed magnitude: 1/√2 per split at the cutoff.
TEST(SplitFilter, SampledSineAtTheCutoff) {
  const double rate = 48000, cutoff = 100;
  for (int order = 1; order <= 5; ++order) {
    splitFilter f;
    f.configure(order, rate, cutoff, false);
    double lowPeak = 0, highPeak = 0;
    for (int n = 0; n < 48000; ++n) {
      const double x = single(0.5 * std::sin(2 * std::numbers::pi * cutoff * n / rate));
      const double l = f.low.sample(x), h = f.high.sample(x);
      if (n > 24000) {
        lowPeak = std::max(lowPeak, std::fabs(l));
        highPeak = std::max(highPeak, std::fabs(h));
      }
    }
    EXPECT_NEAR(lowPeak, 0.5 / std::sqrt(2), 1e-4) << order;
    EXPECT_NEAR(highPeak, 0.5 / std::sqrt(2), 1e-4) << order;
  }
}

std::vector<double> sectionStates(const engine& e) {
  std::vector<double> v;
  for (const channel& c : e.channels) {
    for (const splitFilter* f : {&c.split, &c.second}) {
      for (const filterBranch* b : {&f->low, &f->high}) {
        for (const auto& s : b->sections) {
          v.push_back(s.d0);
          v.push_back(s.d1);
        }
      }
    }
  }
  return v;
}

// The gain each section of a branch is normalized by, written out from the
// design: a low-pass biquad's is its high-pass B0 times k², the first-order
// low-pass's k/(1 + k); the high-pass sections' are B0 and 1/(1 + k).
std::vector<double> sectionGains(int order, double rate, double cutoff, bool lowBranch) {
  const double k = std::tan(std::numbers::pi * cutoff / rate);
  std::vector<double> f;
  for (int i = 0; i < order / 2; ++i) {
    const double q = 0.5 / std::sin((2.0 * i + 1) * std::numbers::pi / (2.0 * order));
    const double b0 = dsp::pass::HighpassRBJ(cutoff, q, rate).B0;
    f.push_back(lowBranch ? (b0 * k) * k : b0);
  }
  if (order % 2) f.push_back(lowBranch ? k * (1 / (1 + k)) : 1 / (1 + k));
  return f;
}

// A carried cutoff move carries every section's state over, scaled by how
// much the gains of the sections after it changed; the last section's state
// stays exactly.
TEST(SplitFilter, CarriedFrequencyMoveRescalesTheStates) {
  const double rate = 48000, from = 80;
  for (int order = 1; order <= 5; ++order) {
    for (double to : {100.0, 84.0, 76.2, 64.0, 79.99}) {
      splitFilter f;
      f.configure(order, rate, from, false);
      const std::vector<float> in = testsignal::Generate(rate, 3000).left;
      for (float v : in) {
        f.low.sample(v);
        f.high.sample(v);
      }
      const splitFilter before = f;
      f.configure(order, rate, to, true);
      for (bool lowBranch : {true, false}) {
        const filterBranch& b = lowBranch ? f.low : f.high;
        const filterBranch& a = lowBranch ? before.low : before.high;
        const std::vector<double> fOld = sectionGains(order, rate, from, lowBranch);
        const std::vector<double> fNew = sectionGains(order, rate, to, lowBranch);
        for (int j = 0; j < b.count; ++j) {
          double pOld = 1, pNew = 1;
          if (j + 1 < b.count) {
            pOld = fOld[j + 1];
            pNew = fNew[j + 1];
            for (int i = j + 2; i < b.count; ++i) {
              pOld = pOld * fOld[i];
              pNew = pNew * fNew[i];
            }
          }
          const double r = pNew / pOld;
          ASSERT_NE(a.sections[j].d0, 0);
          EXPECT_EQ(b.sections[j].d0, a.sections[j].d0 * r) << order << " " << to << " " << lowBranch << " " << j;
          EXPECT_EQ(b.sections[j].d1, a.sections[j].d1 * r) << order << " " << to << " " << lowBranch << " " << j;
        }
        EXPECT_EQ(b.sections[b.count - 1].State(), a.sections[b.count - 1].State());
      }
    }
  }
}

// A move that is not carried, and an order change even when asked to carry,
// start both branches from rest.
TEST(SplitFilter, FreshMoveOrOrderChangeResetsTheStates) {
  const double rate = 48000;
  struct Case {
    int order, toOrder;
    double to;
    bool carry;
  } cases[] = {{2, 2, 81, false}, {5, 5, 300, false}, {1, 1, 30, false}, {2, 4, 80, true}, {5, 3, 81, true}};
  for (const Case& c : cases) {
    splitFilter f;
    f.configure(c.order, rate, 80, false);
    const std::vector<float> in = testsignal::Generate(rate, 3000).left;
    for (float v : in) {
      f.low.sample(v);
      f.high.sample(v);
    }
    ASSERT_NE(f.low.sections[0].d0, 0);
    f.configure(c.toOrder, rate, c.to, c.carry);
    for (const filterBranch* b : {&f.low, &f.high}) {
      for (const auto& sec : b->sections) EXPECT_EQ(sec.State(), (std::array<double, 2>{0, 0})) << c.order << " " << c.to;
    }
  }
}

// A signal for the crossover-move tests: a bass tone under a tone between
// the crossover's extremes, or that tone alone.
double moveTone(double rate, long n, int kind) {
  const double t = n / rate, tau = 2 * std::numbers::pi;
  if (kind == 0) return single(0.5 * std::sin(tau * 200 * t));
  return single(0.45 * std::sin(tau * 55 * t) + 0.45 * std::sin(tau * 90 * t));
}

// The worst output peak while and after the crossover moves, over several
// phases of the tone, relative to the larger of the steady peaks at the two
// settings. A move's step (rampFrames 0) or ramp (a new value every `every`
// frames, geometric in frequency) goes from `from` to `to` Hz and from one
// order to another. Carried over rescaled at every step, states made a 10 ms
// ramp from 300 to 30 Hz peak over four times the steady level; restarted,
// an order switch rang up to three times it.
TEST(Engine, CrossoverMovesStayNearTheSteadyLevels) {
  const double rate = 48000;
  const long settle = 12000, after = 12000;
  auto started = [&](int order, double hz, bool straight) {
    settings s = defaults();
    s.order = order;
    s.frequency = hz;
    s.algorithmRevision = straight ? 1 : 0;
    return configured(rate, s);
  };
  auto steady = [&](int order, double hz, bool straight, int tone) {
    engine e = started(order, hz, straight);
    double peak = 0;
    for (long n = 0; n < settle + after; ++n) {
      const double y = std::fabs(e.sample(0, moveTone(rate, n, tone)));
      if (n >= settle) peak = std::max(peak, y);
    }
    return peak;
  };
  struct Case {
    int order, toOrder;
    double from, to;
    int rampFrames, every;
  } cases[] = {
      {1, 1, 300, 30, 0, 1},  {2, 2, 300, 30, 0, 1},  {3, 3, 300, 30, 0, 1},   {4, 4, 300, 30, 0, 1},
      {5, 5, 300, 30, 0, 1},  {5, 5, 30, 300, 0, 1},  {4, 4, 120, 30, 0, 1},   {4, 4, 80, 100, 0, 1},
      {4, 4, 300, 30, 480, 16}, {4, 4, 300, 30, 48, 1}, {2, 2, 300, 30, 480, 1}, {5, 5, 300, 30, 480, 1},
      {3, 3, 30, 300, 48, 1}, {4, 4, 120, 30, 4800, 32}, {1, 2, 80, 80, 0, 1},  {2, 5, 80, 80, 0, 1},
      {5, 2, 80, 80, 0, 1},   {4, 3, 80, 80, 0, 1},   {1, 4, 300, 30, 0, 1},
  };
  for (const Case& c : cases) {
    for (bool straight : {false, true}) {
      for (int tone : {0, 1}) {
        double worst = 0;
        for (int phase = 0; phase < 3; ++phase) {
          engine e = started(c.order, c.from, straight);
          settings s = e.current;
          const long at = settle + phase * 61;
          long n = 0;
          for (; n < at; ++n) e.sample(0, moveTone(rate, n, tone));
          for (long k = 0; k < after; ++k, ++n) {
            if (k % c.every == 0 && k <= c.rampFrames) {
              const double f = static_cast<double>(k) / std::max(c.rampFrames, 1);
              s.frequency = c.rampFrames == 0 ? c.to : single(c.from * std::pow(c.to / c.from, f));
              s.order = k == c.rampFrames ? c.toOrder : c.order;
              e.configure(s);
            }
            worst = std::max(worst, std::fabs(e.sample(0, moveTone(rate, n, tone))));
          }
        }
        const double level = std::max(steady(c.order, c.from, straight, tone), steady(c.toOrder, c.to, straight, tone));
        EXPECT_LE(worst / level, 1.5) << "order " << c.order << " -> " << c.toOrder << ", " << c.from << " -> " << c.to
                                      << " Hz, ramp " << c.rampFrames << "/" << c.every << ", straight " << straight
                                      << ", tone " << tone;
      }
    }
  }
}

// A crossover started by a move runs as one that had been running at the
// new setting all along, once its fade is over: its bands match that one's
// to -60 dB of the signal.
TEST(Engine, ANewCrossoverRunsAsIfItHadAlwaysBeen) {
  const double rate = 48000;
  struct Case {
    int order, toOrder;
    double from, to;
  } cases[] = {{4, 4, 300, 30}, {5, 5, 300, 30}, {2, 2, 30, 300}, {1, 5, 80, 31}, {5, 4, 30, 30}, {2, 4, 300, 80}};
  const testsignal::Stereo in = testsignal::Generate(rate, 30000);
  for (const Case& c : cases) {
    settings s = defaults();
    s.order = c.order;
    s.frequency = c.from;
    engine moved = configured(rate, s);
    settings t = s;
    t.order = c.toOrder;
    t.frequency = c.to;
    engine always = configured(rate, t);
    size_t n = 0;
    for (; n < 20000; ++n) {
      moved.sample(0, in.left[n]);
      always.sample(0, in.left[n]);
    }
    moved.configure(t);
    for (; moved.channels[0].fadeLeft > 0; ++n) {
      moved.sample(0, in.left[n]);
      always.sample(0, in.left[n]);
    }
    // The bands from here on, of the crossover alone.
    channel a = moved.channels[0], b = always.channels[0];
    double diff = 0, level = 0;
    for (; n < in.left.size(); ++n) {
      const double x = single(in.left[n] * t.input);
      double la = a.split.low.sample(x), ha = a.split.high.sample(x);
      double lb = b.split.low.sample(x), hb = b.split.high.sample(x);
      if (t.order % 2 == 0) {
        la = a.second.low.sample(la);
        ha = a.second.high.sample(ha);
        lb = b.second.low.sample(lb);
        hb = b.second.high.sample(hb);
      }
      diff = std::max({diff, std::fabs(la - lb), std::fabs(ha - hb)});
      level = std::max({level, std::fabs(lb), std::fabs(hb)});
    }
    EXPECT_LT(diff, 0.001 * level) << c.order << " -> " << c.toOrder << ", " << c.from << " -> " << c.to;
  }
}

// A low cut that moves, above all one that goes away (its corner then
// 1e-10 Hz, which forgets nothing), leaves no offset: a second later the
// output is that of an engine that had the new cut all along. Carried over,
// the cut's state held on to a part of the bass for good, up to 0.4 at the
// output.
TEST(Engine, ALowCutMoveLeavesNoOffset) {
  const double rate = 48000;
  for (double hz : {40.0, 90.0}) {
    for (const auto& [from, to] : {std::pair{300.0, 0.0}, std::pair{20.0, 0.0}, std::pair{100.0, 4.0},
                                   std::pair{0.0, 300.0}}) {
      for (bool straight : {false, true}) {
        settings s = defaults();
        s.order = 1;
        s.mix = 1;
        s.lowcut = from;
        s.algorithmRevision = straight ? 1 : 0;
        engine moved = configured(rate, s);
        settings t = s;
        t.lowcut = to;
        engine always = configured(rate, t);
        long n = 0;
        for (; n < 24000; ++n) {
          const double x = single(0.5 * std::sin(2 * std::numbers::pi * hz * n / rate));
          moved.sample(0, x);
          always.sample(0, x);
        }
        moved.configure(t);
        double diff = 0;
        for (; n < 24000 + 96000; ++n) {
          const double x = single(0.5 * std::sin(2 * std::numbers::pi * hz * n / rate));
          const double a = moved.sample(0, x), b = always.sample(0, x);
          if (n >= 24000 + 48000) diff = std::max(diff, std::fabs(a - b));
        }
        EXPECT_LT(diff, 1e-3) << hz << " Hz, low cut " << from << " -> " << to << ", straight " << straight;
      }
    }
  }
}

// Moves that arrive during a fade are not lost: the crossover ends at the
// latest settings. And resume during a move settles at once on the current
// settings: the engine then runs exactly as a fresh one.
TEST(Engine, MovesDuringAFadeEndAtTheLatestSettings) {
  const double rate = 44100;
  const testsignal::Stereo in = testsignal::Generate(rate, 20000);
  settings s = defaults();
  engine e = configured(rate, s);
  size_t n = 0;
  const std::pair<int, double> moves[] = {{2, 300}, {2, 299}, {4, 31}, {1, 100}, {5, 101}, {3, 40}};
  for (const auto& [order, hz] : moves) {
    s.order = order;
    s.frequency = hz;
    e.configure(s);
    for (size_t end = n + 300; n < end; ++n) e.sample(0, in.left[n]);
  }
  engine resumed = e;
  for (size_t end = n + 5000; n < end; ++n) e.sample(0, in.left[n]);
  EXPECT_EQ(e.channels[0].fadeLeft, 0);
  splitFilter latest;
  latest.configure(3, rate, 40, false);
  EXPECT_EQ(e.channels[0].split.low.gain, latest.low.gain);
  EXPECT_EQ(e.channels[0].split.high.sections[1].coefficients, latest.high.sections[1].coefficients);

  resumed.resume();
  engine fresh = configured(rate, s);
  for (size_t i = 0; i < 5000; ++i) {
    const double a = resumed.sample(0, in.left[i]), b = fresh.sample(0, in.left[i]);
    ASSERT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)) << i;
  }
}

TEST(Engine, LowcutZeroMeansAnAlmostZeroCorner) {
  settings s = defaults();
  for (double lowcut : {0.0, -4.0, 1e-12}) {
    s.lowcut = lowcut;
    engine e = configured(44100, s);
    s.lowcut = 1e-10;
    engine ref = configured(44100, s);
    EXPECT_EQ(e.channels[0].cut.coefficients, ref.channels[0].cut.coefficients) << lowcut;
    EXPECT_LT(e.channels[0].cut.coefficients.B0, 1);
    EXPECT_GT(e.channels[0].cut.coefficients.B0, 0.999999999);
  }
}

TEST(Engine, SilenceSettlesTheSoftKneeFollowerAboveZero) {
  engine e = configured(44100, defaults());
  const std::vector<float> in = testsignal::Generate(44100, 4410).left;
  for (float v : in) e.sample(0, v);
  ASSERT_GT(e.channels[0].peak, 1e-3);
  for (int n = 0; n < 441000; ++n) e.sample(0, 0);
  // The follower's target never drops below 1e-24, so it settles there (to
  // the last bits of its own rounding), not at 0 or in the subnormal range.
  EXPECT_NEAR(e.channels[0].peak, 1e-24, 1e-36);
}

TEST(Engine, ResumeClearsEveryStage) {
  for (int order = 1; order <= 5; ++order) {
    settings s = defaults();
    s.order = order;
    engine e = configured(44100, s);
    const testsignal::Stereo in = testsignal::Generate(44100, 4410);
    for (int n = 0; n < 4410; ++n) {
      e.sample(0, in.left[n]);
      e.sample(1, in.right[n]);
    }
    engine tail = e;
    EXPECT_NE(tail.sample(0, 0), 0) << order;
    e.resume();
    for (int n = 0; n < 1000; ++n) {
      ASSERT_EQ(e.sample(0, 0), 0) << order;
      ASSERT_EQ(e.sample(1, 0), 0) << order;
    }
  }
}

// In straight mode the gain is exactly 1 while the peak is below 1 and the
// clamp holds the processed bass within full scale however loud the input.
TEST(Engine, StraightLimiterClampsTheProcessedBass) {
  settings s = defaults();
  s.algorithmRevision = 1;
  s.mix = 1;
  s.high = 0;
  s.input = 20;
  engine e = configured(44100, s);
  const std::vector<float> in = testsignal::Generate(44100, 20000).left;
  double loudest = 0;
  for (float v : in) loudest = std::max(loudest, std::fabs(e.sample(0, v)));
  EXPECT_LE(loudest, 1);
  EXPECT_GT(loudest, 0.9);
}

// ---------------------------------------------------------------------------
// A plain transcription of the signal path, kept deliberately simple and
// separate from the engine's data layout. The engine must match it bit for bit
// at every order and with both limiters; anything that makes the engine faster
// must keep this test green.

struct refSection {
  double b1 = 0, b2 = 0, a1 = 0, a2 = 0, d0 = 0, d1 = 0;
  bool first = false;
};

struct refBranch {
  double gain = 0;
  std::vector<refSection> sections;
  double run(double x) {
    x = static_cast<float>(x * gain);
    for (refSection& s : sections) {
      const double y = static_cast<float>(x + s.d0);
      if (s.first) {
        s.d0 = s.b1 * x - s.a1 * y;
      } else {
        s.d0 = s.b1 * x - s.a1 * y + s.d1;
        s.d1 = s.b2 * x - s.a2 * y;
      }
      x = y;
    }
    return x;
  }
};

void refSplit(int order, double rate, double cutoff, refBranch& low, refBranch& high) {
  const double k = std::tan(std::numbers::pi * cutoff / rate);
  double scale = 1;
  low.sections.clear();
  high.sections.clear();
  for (int i = 0; i < order / 2; ++i) {
    const double q = 0.5 / std::sin((2.0 * i + 1) * std::numbers::pi / (2.0 * order));
    const auto c = dsp::pass::HighpassRBJ(cutoff, q, rate);
    low.sections.push_back({2, 1, c.A1, c.A2});
    high.sections.push_back({-2, 1, c.A1, c.A2});
    scale *= c.B0;
  }
  if (order % 2) {
    const double b = 1 / (1 + k);
    refSection lo{1, 0, (k - 1) * b, 0}, hi{-1, 0, (k - 1) * b, 0};
    lo.first = hi.first = true;
    low.sections.push_back(lo);
    high.sections.push_back(hi);
    scale *= b;
  }
  low.gain = std::pow(k, order) * scale;
  high.gain = scale;
}

struct refChannel {
  refBranch low, high, low2, high2;
  double c0 = 0, c1 = 0, ca = 0, cd = 0;
  double peak = 1e-24;
};

std::vector<float> reference(double rate, const settings& s, const std::vector<float>& in) {
  refChannel ch;
  refSplit(s.order, rate, s.frequency, ch.low, ch.high);
  refSplit(s.order, rate, s.frequency, ch.low2, ch.high2);
  const double k = std::tan(std::numbers::pi * std::max(s.lowcut, 1e-10) / rate);
  const double b = 1 / (1 + k);
  ch.c0 = b;
  ch.c1 = -b;
  ch.ca = (k - 1) * b;
  const bool straight = s.algorithmRevision != 0 && s.algorithm == 0;
  const double limiterRate = s.algorithmRevision == 0 ? rate : 44100;
  const double factor = -std::expm1(-std::log(2.0) / ((0.001 * limiterRate) * s.response));
  const double dec = static_cast<float>(0.5 * std::pow(10.0, -0.75));
  std::vector<float> out;
  for (float v : in) {
    const double x = static_cast<float>(v * s.input);
    double low = ch.low.run(x), high = ch.high.run(x);
    if (s.order % 2 == 0) {
      low = ch.low2.run(low);
      high = ch.high2.run(high);
    }
    const double harm = (1 - ((dec + dec) * low)) * low;
    const double y = ch.c0 * harm + ch.cd;
    ch.cd = ch.c1 * harm - ch.ca * y;
    const double lvl = std::fabs(4 * y);
    const double t = straight ? lvl : static_cast<float>(lvl) + 1e-24;
    ch.peak = ch.peak + (t - ch.peak) * factor;
    const double gain = straight ? 1 / std::max(ch.peak, 1.0) : kneeCurve.Gain(ch.peak) * std::pow(10.0, 0.15);
    const double g = std::clamp((gain * 0.5) * (4 * y), -1.0, 1.0);
    out.push_back(static_cast<float>((high * s.high + (s.mix * static_cast<float>(g) + low * (1 - s.mix))) * s.output));
  }
  return out;
}

TEST(Engine, MatchesTheReferenceBitForBit) {
  const testsignal::Stereo in = testsignal::Generate(48000, 24000);
  for (int order = 1; order <= 5; ++order) {
    for (int algo : {0, 1, 2}) {  // never changed; plain limiter; soft knee after a change
      settings s = defaults();
      s.order = order;
      s.frequency = 30 + 54 * order;
      s.lowcut = order == 3 ? 0 : 20;
      s.input = 1.5;
      s.high = 0.7;
      s.mix = 0.35;
      s.output = 0.9;
      s.response = algo == 1 ? 0.5 : 30;
      s.algorithmRevision = algo == 0 ? 0 : 1;
      s.algorithm = algo == 2 ? 1 : 0;
      engine e = newEngine(48000);
      e.configure(s);
      e.resume();
      const std::vector<float> want = reference(48000, s, in.left);
      for (size_t n = 0; n < want.size(); ++n) {
        const float got = static_cast<float>(e.sample(0, in.left[n]));
        e.sample(1, in.right[n]);
        ASSERT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want[n])) << "order " << order << " algo " << algo << " sample " << n;
      }
    }
  }
}

// The block path's kernels this processor runs.
std::vector<engine::stereoKernel> kernels() {
  std::vector<engine::stereoKernel> k;
  for (engine::stereoKernel kernel : {engine::stereoKernel::sse2, engine::stereoKernel::avx2}) {
    if (engine::hasKernel(kernel)) k.push_back(kernel);
  }
  return k;
}

// The stereo block path is the per-sample path rearranged for speed: the
// same bits for every order, limiter and kernel, whatever the block lengths,
// in place or not.
TEST(Engine, StereoBlocksMatchSampleBySample) {
  const testsignal::Stereo in = testsignal::Generate(44100, 9000);
  EXPECT_TRUE(engine::hasKernel(engine::stereoKernel::sse2));
  for (int order = 1; order <= 5; ++order) {
    for (int algo : {0, 1, 2}) {
      for (engine::stereoKernel kernel : kernels()) {
        settings s = defaults();
        s.order = order;
        s.lowcut = algo == 1 ? 0 : 35;
        s.input = 2.5;  // drive the limiters and the clamp
        s.algorithmRevision = algo == 0 ? 0 : 1;
        s.algorithm = algo == 2 ? 1 : 0;
        engine a = configured(44100, s);
        engine b = a;
        testsignal::Stereo out = in;  // processed in place
        size_t pos = 0;
        for (size_t len : {1u, 63u, 64u, 65u, 1000u, 7u, 4096u}) {
          len = std::min(len, in.left.size() - pos);
          b.processStereo(kernel, &out.left[pos], &out.right[pos], &out.left[pos], &out.right[pos], len);
          pos += len;
        }
        b.processStereo(kernel, &out.left[pos], &out.right[pos], &out.left[pos], &out.right[pos], in.left.size() - pos);
        const int k = static_cast<int>(kernel);
        for (size_t i = 0; i < in.left.size(); ++i) {
          const float l = static_cast<float>(a.sample(0, in.left[i]));
          const float r = static_cast<float>(a.sample(1, in.right[i]));
          ASSERT_EQ(std::bit_cast<uint32_t>(out.left[i]), std::bit_cast<uint32_t>(l)) << order << " " << algo << " " << k << " " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(out.right[i]), std::bit_cast<uint32_t>(r)) << order << " " << algo << " " << k << " " << i;
        }
        // And the states it leaves are the per-sample path's.
        EXPECT_EQ(sectionStates(b), sectionStates(a));
        EXPECT_EQ(b.channels[1].peak, a.channels[1].peak);
        EXPECT_EQ(b.channels[0].cut.d0, a.channels[0].cut.d0);
      }
    }
  }
}

// The engine's output for a stereo signal, sample by sample or through a
// kernel of the block path in blocks of uneven lengths (in place).
testsignal::Stereo render(engine e, const testsignal::Stereo& in, std::optional<engine::stereoKernel> kernel) {
  testsignal::Stereo out = in;
  if (kernel) {
    size_t pos = 0;
    for (size_t len : {1u, 63u, 64u, 65u, 1000u, 7u, 4096u}) {
      len = std::min(len, in.left.size() - pos);
      e.processStereo(*kernel, &out.left[pos], &out.right[pos], &out.left[pos], &out.right[pos], len);
      pos += len;
    }
    e.processStereo(*kernel, &out.left[pos], &out.right[pos], &out.left[pos], &out.right[pos], in.left.size() - pos);
  } else {
    for (size_t i = 0; i < in.left.size(); ++i) {
      out.left[i] = static_cast<float>(e.sample(0, in.left[i]));
      out.right[i] = static_cast<float>(e.sample(1, in.right[i]));
    }
  }
  return out;
}

// Sample by sample, then every kernel of the block path.
std::vector<std::optional<engine::stereoKernel>> paths() {
  std::vector<std::optional<engine::stereoKernel>> p{std::nullopt};
  for (engine::stereoKernel k : kernels()) p.push_back(k);
  return p;
}

settings driven(int order, int algo) {
  settings s = defaults();
  s.order = order;
  s.input = 1.5;
  s.algorithmRevision = algo == 0 ? 0 : 1;  // never changed; plain limiter; soft knee after a change
  s.algorithm = algo == 2 ? 1 : 0;
  return s;
}

// Settings that change before the first sample (a host that sets its
// values in the first block, or one sample after a resume) sound as if they
// had been there from the start, on every path: there is nothing to fade
// from yet.
TEST(Engine, MovesBeforeTheFirstSampleSoundAsAFreshStart) {
  const testsignal::Stereo in = testsignal::Generate(48000, 4800);
  struct move {
    const char* what;
    double frequency, lowcut;
    int order;
  } moves[] = {{"Frequency", 250, 20, 2}, {"order", 80, 20, 5}, {"Lowcut", 80, 0, 2}, {"everything", 31, 150, 4}};
  for (const move& m : moves) {
    SCOPED_TRACE(m.what);
    settings moved = defaults();
    moved.frequency = m.frequency;
    moved.lowcut = m.lowcut;
    moved.order = m.order;
    for (bool afterResume : {false, true}) {
      engine e = configured(48000, defaults());
      if (afterResume) {
        for (int n = 0; n < 480; ++n) e.sample(0, in.left[n]), e.sample(1, in.right[n]);
        e.resume();
      }
      e.configure(moved);
      for (const auto& path : paths()) {
        const testsignal::Stereo got = render(e, in, path), want = render(configured(48000, moved), in, path);
        EXPECT_EQ(got.left, want.left) << (afterResume ? "after a resume" : "fresh");
        EXPECT_EQ(got.right, want.right) << (afterResume ? "after a resume" : "fresh");
      }
    }
  }
}

// The per-sample entry, the per-channel one and every kernel of the block
// path give the same bits through crossover and low-cut moves of every kind
// (carried, faded, waiting for a fade, order changes, during bad samples),
// and leave the same states.
TEST(Engine, PathsAgreeThroughMoves) {
  const double rate = 48000;
  testsignal::Stereo in = testsignal::Generate(rate, 30000);
  in.left[7001] = std::numeric_limits<float>::quiet_NaN();
  in.right[7002] = 5e4f;
  in.left[12345] = -1000;
  struct Move {
    size_t frame;
    int order;
    double hz, lowcut;
  } moves[] = {{3000, 2, 82, 20},     {3100, 2, 84, 20},    {5000, 2, 300, 20},   {5001, 2, 299, 0},
               {5500, 4, 30, 0},      {7000, 4, 120, 0},    {7400, 1, 120, 150},  {9999, 5, 200, 150},
               {10000, 5, 201, 152},  {12000, 5, 201, 300}, {14000, 3, 55, 300},  {14010, 3, 56.5, 4},
               {20000, 3, 56.6, 4.1}, {20500, 5, 40, 4.1}};
  for (int algo : {0, 1}) {
    settings s = driven(2, algo);
    s.frequency = 80;
    const engine start = configured(rate, s);
    // How each path renders frames [from, to).
    enum class path { sample, channel, sse2, avx2 };
    std::vector<path> all = {path::sample, path::channel, path::sse2};
    if (engine::hasKernel(engine::stereoKernel::avx2)) all.push_back(path::avx2);
    std::vector<testsignal::Stereo> outs;
    std::vector<engine> ends;
    for (path p : all) {
      engine e = start;
      testsignal::Stereo out = in;  // in place
      settings t = s;
      size_t pos = 0, next = 0;
      const size_t lengths[] = {1, 63, 64, 65, 1000, 7, 4096};
      size_t li = 0;
      while (pos < in.left.size()) {
        if (next < std::size(moves) && moves[next].frame == pos) {
          t.order = moves[next].order;
          t.frequency = moves[next].hz;
          t.lowcut = moves[next].lowcut;
          e.configure(t);
          ++next;
        }
        size_t end = std::min(in.left.size(), pos + lengths[li++ % std::size(lengths)]);
        if (next < std::size(moves)) end = std::min(end, moves[next].frame);
        const size_t n = end - pos;
        float *l = &out.left[pos], *r = &out.right[pos];
        switch (p) {
          case path::sample:
            for (size_t i = 0; i < n; ++i) {
              l[i] = static_cast<float>(e.sample(0, l[i]));
              r[i] = static_cast<float>(e.sample(1, r[i]));
            }
            break;
          case path::channel:
            e.processChannel(0, l, l, n);
            e.processChannel(1, r, r, n);
            break;
          case path::sse2: e.processStereo(engine::stereoKernel::sse2, l, r, l, r, n); break;
          case path::avx2: e.processStereo(engine::stereoKernel::avx2, l, r, l, r, n); break;
        }
        pos = end;
      }
      outs.push_back(out);
      ends.push_back(e);
    }
    for (size_t k = 1; k < outs.size(); ++k) {
      for (size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(outs[k].left[i]), std::bit_cast<uint32_t>(outs[0].left[i])) << algo << " " << k << " " << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(outs[k].right[i]), std::bit_cast<uint32_t>(outs[0].right[i])) << algo << " " << k << " " << i;
      }
      EXPECT_EQ(sectionStates(ends[k]), sectionStates(ends[0])) << algo << " " << k;
      EXPECT_EQ(ends[k].channels[1].peak, ends[0].channels[1].peak) << algo << " " << k;
      EXPECT_EQ(ends[k].channels[0].history, ends[0].channels[0].history) << algo << " " << k;
    }
  }
}

// Bad samples from the host, not finite or beyond the input limit, are taken
// as silence: the output is exactly what the same signal with a 0 there
// gives, on every path and channel. Samples at the limit are taken as they
// are.
TEST(Engine, BadInputCountsAsZero) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float payload = std::bit_cast<float>(0xFFC01234u);  // a negative NaN with a payload
  const float above = std::nextafter(1000.0f, inf);
  struct Bad {
    int ch;
    size_t frame;
    float value;
  } bad[] = {{0, 0, nan},       {1, 0, inf},      {0, 63, -inf},     {0, 64, nan},     {1, 64, payload},
             {1, 1100, nan},    {1, 1101, 1e8f},  {1, 1102, inf},    {0, 1102, -3.4e38f}, {0, 2000, above},
             {1, 2500, -above}, {0, 3000, 2e3f},  {1, 3001, 1e30f},  {0, 5000, inf}};
  const testsignal::Stereo clean0 = testsignal::Generate(44100, 6000);
  testsignal::Stereo clean = clean0, dirty = clean0, loud = clean0;
  for (const Bad& b : bad) {
    (b.ch == 0 ? clean.left : clean.right)[b.frame] = 0;
    (b.ch == 0 ? dirty.left : dirty.right)[b.frame] = b.value;
  }
  loud.left[4000] = 1000;
  loud.right[4100] = -1000;
  testsignal::Stereo loudZero = loud;
  loudZero.left[4000] = loudZero.right[4100] = 0;
  for (int order = 1; order <= 5; ++order) {
    for (int algo : {0, 1, 2}) {
      const engine e = configured(44100, driven(order, algo));
      const testsignal::Stereo want = render(e, clean, std::nullopt);
      for (std::optional<engine::stereoKernel> kernel : paths()) {
        const testsignal::Stereo got = render(e, dirty, kernel);
        const int blocks = kernel ? static_cast<int>(*kernel) : -1;
        for (size_t i = 0; i < want.left.size(); ++i) {
          ASSERT_EQ(std::bit_cast<uint32_t>(got.left[i]), std::bit_cast<uint32_t>(want.left[i]))
              << order << " " << algo << " " << blocks << " " << i;
          ASSERT_EQ(std::bit_cast<uint32_t>(got.right[i]), std::bit_cast<uint32_t>(want.right[i]))
              << order << " " << algo << " " << blocks << " " << i;
        }
      }
      const testsignal::Stereo kept = render(e, loud, std::nullopt), zeroed = render(e, loudZero, std::nullopt);
      EXPECT_NE(kept.left[4000], zeroed.left[4000]) << order << " " << algo;
      EXPECT_NE(kept.right[4100], zeroed.right[4100]) << order << " " << algo;
    }
  }
}

// A channel whose state leaves the range that input within the limit can
// produce (here with gains no parameter reaches) outputs 0 for that sample
// and starts again from rest, exactly as a freshly resumed engine fed what
// follows; the other channel runs on untouched.
TEST(Engine, StateOutOfRangeRestartsOnlyThatChannel) {
  struct Case {
    int algo;
    double high, output;
    float spike;
  } cases[] = {{0, 1, 1e9, 1000}, {2, 1, 1e9, -1000}, {1, 1e9, 1, 1000}, {1, 1, 1e9, -999}};
  const testsignal::Stereo in = testsignal::Generate(44100, 4000);
  const size_t at = 1017;  // inside a chunk of the block path
  for (const Case& c : cases) {
    for (int order = 1; order <= 5; ++order) {
      for (int ch : {0, 1}) {
        settings s = driven(order, c.algo);
        s.input = 1;
        s.high = c.high;
        s.output = c.output;
        const engine e = configured(44100, s);
        testsignal::Stereo spiked = in;
        (ch == 0 ? spiked.left : spiked.right)[at] = c.spike;
        const testsignal::Stereo untouched = render(e, in, std::nullopt);
        testsignal::Stereo rest;
        rest.left.assign(in.left.begin() + at + 1, in.left.end());
        rest.right.assign(in.right.begin() + at + 1, in.right.end());
        const testsignal::Stereo restarted = render(e, rest, std::nullopt);
        for (std::optional<engine::stereoKernel> kernel : paths()) {
          const testsignal::Stereo got = render(e, spiked, kernel);
          const int blocks = kernel ? static_cast<int>(*kernel) : -1;
          const std::vector<float>& hit = ch == 0 ? got.left : got.right;
          const std::vector<float>& other = ch == 0 ? got.right : got.left;
          const std::vector<float>& otherWant = ch == 0 ? untouched.right : untouched.left;
          const std::vector<float>& after = ch == 0 ? restarted.left : restarted.right;
          const auto where = [&] { return ::testing::Message() << c.algo << " " << c.spike << " order " << order << " ch " << ch << " blocks " << blocks; };
          EXPECT_EQ(std::bit_cast<uint32_t>(hit[at]), 0u) << where();
          for (size_t i = at + 1; i < hit.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(hit[i]), std::bit_cast<uint32_t>(after[i - at - 1])) << where() << " " << i;
          }
          for (size_t i = 0; i < other.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(other[i]), std::bit_cast<uint32_t>(otherWant[i])) << where() << " " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace bassdrune

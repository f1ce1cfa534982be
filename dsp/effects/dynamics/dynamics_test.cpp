#include "dsp/effects/dynamics/dynamics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace dsp::dynamics {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

ORVSoftKneeGain pluginCurve() {
  auto g = NewORVSoftKneeGain(0, 6);
  EXPECT_TRUE(g.has_value());
  return *g;
}

TEST(SoftKnee, ConstructionRoundsToSinglePrecision) {
  const ORVSoftKneeGain g = pluginCurve();
  EXPECT_EQ(g.thresholdLog2(), 0.0f);
  EXPECT_EQ(std::bit_cast<uint32_t>(g.kneeSquared()), 0x407E404Bu);
  EXPECT_EQ(static_cast<double>(g.kneeSquared()), 3.9726741313934326);

  auto h = NewORVSoftKneeGain(-12, 0);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->kneeSquared(), 0.0f);
  EXPECT_EQ(h->thresholdLog2(), static_cast<float>(-12 * 0.16609640419483185));
}

TEST(SoftKnee, RejectsInvalidSettings) {
  struct Case {
    double threshold, knee;
    const char* text;
  } cases[] = {
      {0, -1, "invalid ORV soft knee: threshold 0 dB, knee -1 dB"},
      {0, nan, "invalid ORV soft knee: threshold 0 dB, knee NaN dB"},
      {0, 1e30, "invalid ORV soft knee: threshold 0 dB, knee 1e+30 dB"},
      {1e300, 6, "invalid ORV soft knee: threshold 1e+300 dB, knee 6 dB"},
      {nan, 6, "invalid ORV soft knee: threshold NaN dB, knee 6 dB"},
      {-inf, 6, "invalid ORV soft knee: threshold -Inf dB, knee 6 dB"},
  };
  for (const Case& c : cases) {
    auto g = NewORVSoftKneeGain(c.threshold, c.knee);
    ASSERT_FALSE(g.has_value()) << c.text;
    EXPECT_EQ(g.error().Text(), c.text);
  }
}

TEST(SoftKnee, GainEdges) {
  const ORVSoftKneeGain g = pluginCurve();
  EXPECT_EQ(g.Gain(0), 1);
  EXPECT_EQ(g.Gain(-1), 1);
  EXPECT_EQ(g.Gain(nan), 1);
  EXPECT_EQ(g.Gain(inf), 0);
  // Peaks beyond the single-precision range are clamped, not lost.
  EXPECT_EQ(g.Gain(1e-300), g.Gain(0x1p-126));
  EXPECT_EQ(g.Gain(1e300), g.Gain(3.4028234663852886e38));
  EXPECT_GT(g.Gain(1e300), 0);
}

// The exact curve 2^((d - sqrt(d² + w²)) / 2), d = log2(threshold / peak).
double exactCurve(const ORVSoftKneeGain& g, double peak) {
  const double d = g.thresholdLog2() - std::log2(peak);
  return std::exp2((d - std::sqrt(d * d + g.kneeSquared())) / 2);
}

TEST(SoftKnee, GainFollowsTheExactCurve) {
  const ORVSoftKneeGain g = pluginCurve();
  // Values of the approximation, to half a unit of the last digit given.
  struct Case {
    double peak, approx, halfUnit;
  } table[] = {
      {1e-24, 0.99140, 5e-6}, {0.001, 0.93389, 5e-6}, {1, 0.50119, 5e-6}, {10, 0.082585, 5e-7}, {1000, 0.00093382, 5e-9},
  };
  for (const Case& c : table) EXPECT_NEAR(g.Gain(c.peak), c.approx, c.halfUnit) << c.peak;
  // Across the whole single-precision range the approximation stays within
  // the error budget of its logarithm (1.2e-4 in log2 units) and its power
  // (1.2e-4 relative) of the exact curve.
  for (double peak = 1e-37; peak < 1e37; peak *= 1.0137) {
    const double want = exactCurve(g, peak);
    ASSERT_NEAR(g.Gain(peak), want, 2.5e-4 * want) << peak;
  }
}

TEST(SoftKnee, Log2Polynomial) {
  // At m = 1 the quartic is 1.0000000149, one above log2(1).
  EXPECT_NEAR(orvLog2Extended(1.0f), 1.49e-8, 1e-9);
  EXPECT_EQ(orvLog2(8.0f), static_cast<float>(orvLog2Extended(8.0f)));
  for (float v = 1e-37f; v < 1e37f; v *= 1.0013f) {
    ASSERT_NEAR(orvLog2Extended(v), std::log2(static_cast<double>(v)), 1.2e-4) << v;
  }
}

TEST(SoftKnee, SqrtNewtonSteps) {
  for (float v = 0x1p-126f; v < 3e38f; v *= 1.0007f) {
    const double want = std::sqrt(static_cast<double>(v));
    ASSERT_NEAR(orvSqrt(v), want, 2e-6 * want) << v;
  }
  // Outside the normal range the correctly rounded root is used.
  for (float v : {0.0f, 1e-40f, 0x1p-149f, std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(orvSqrt(v), std::sqrt(v)) << v;
  }
  EXPECT_TRUE(std::isnan(orvSqrt(-4.0f)));
  // The seed halves the exponent: for 4 it is exactly 2.
  EXPECT_EQ(orvSqrtSeed(4.0f), 2.0);
}

TEST(SoftKnee, Power2SplitsAtTheNearestInteger) {
  for (double x = -120; x < 120; x += 0.00371) {
    const double want = std::exp2(x);
    ASSERT_NEAR(orvPower2Extended(x), want, 1.25e-4 * want) << x;
  }
  EXPECT_EQ(orvPower2Extended(0), 1);
  EXPECT_EQ(orvPower2Extended(-3), 0.125);
  EXPECT_EQ(orvPower2Extended(1000), 0x1p1000);
  // Halves go to the even integer: 0.5 keeps n = 0, 1.5 and 2.5 take n = 2.
  EXPECT_EQ(orvPower2Extended(0.5), orvPower2Residual(0.5));
  EXPECT_EQ(orvPower2Extended(1.5), 4 * orvPower2Residual(-0.5));
  EXPECT_EQ(orvPower2Extended(2.5), 4 * orvPower2Residual(0.5));
  EXPECT_EQ(orvPower2Extended(-1075.5), 0);
  EXPECT_EQ(orvPower2Extended(1024.5), inf);
  EXPECT_GT(orvPower2Extended(-1074), 0);
  EXPECT_EQ(orvPower2(-2.0f), 0.25f);
}

// The scaling and rounding are done without library calls for speed; they must
// give exactly what ldexp and nearbyint give, including the subnormal range.
TEST(SoftKnee, Power2MatchesTheLibraryFormulation) {
  auto reference = [](double x) {
    if (x < -1075) return 0.0;
    if (x > 1024) return inf;
    const double n = std::nearbyint(x);
    return std::ldexp(orvPower2Residual(x - n), static_cast<int>(n));
  };
  std::vector<double> xs = {-1075, -1074.5, -1074.4, -1074, -1073.5, -1060.25, -1022.5, -1022, -1021.5,
                            -0.5,  -0.0,    0.0,     0.5,   1.5,     1022.5,   1023.4,   1023.5, 1024};
  for (uint32_t b = 0; b < 0xFF800000u; b += 997) {
    const float f = std::bit_cast<float>(b);
    if (std::fabs(f) <= 1100) xs.push_back(f);
  }
  for (double x : xs) {
    ASSERT_EQ(std::bit_cast<uint64_t>(orvPower2Extended(x)), std::bit_cast<uint64_t>(reference(x))) << x;
  }
  EXPECT_TRUE(std::isnan(orvPower2Extended(nan)));
}

// The packed pair must give exactly what Gain gives, lane by lane, for every
// kind of peak and for curves that push the square root and the power out of
// their normal range.
TEST(SoftKnee, GainPairMatchesGain) {
  std::vector<ORVSoftKneeGain> curves;
  // The plug-in's curve, a hard knee, and curves that push the power into
  // the subnormal range and the squared knee to the top of single precision.
  for (auto [threshold, knee] : {std::pair{0.0, 6.0}, {0.0, 0.0}, {-40.0, 24.0}, {3000.0, 1.0}, {-3000.0, 0.5},
                                 {-6500.0, 0.5}, {0.0, 5e19}}) {
    auto g = NewORVSoftKneeGain(threshold, knee);
    ASSERT_TRUE(g.has_value()) << threshold << " " << knee;
    curves.push_back(*g);
  }
  std::vector<double> peaks = {0, -0.0, -1, nan, inf, -inf, 1e-300, 0x1p-126, 0x1p-127, 1, 1e-24, 0.5,
                               3.4028234663852886e38, 3.5e38, 1e300, std::numeric_limits<double>::denorm_min()};
  for (double p = 1e-40; p < 1e40; p *= 1.0123) peaks.push_back(p);
  for (const ORVSoftKneeGain& g : curves) {
    for (size_t i = 0; i < peaks.size(); ++i) {
      const double a = peaks[i], b = peaks[(i * 7 + 3) % peaks.size()];
      alignas(16) double out[2];
      _mm_store_pd(out, g.GainPair(_mm_set_pd(b, a)));
      ASSERT_EQ(std::bit_cast<uint64_t>(out[0]), std::bit_cast<uint64_t>(g.Gain(a))) << a << " threshold " << g.thresholdLog2();
      ASSERT_EQ(std::bit_cast<uint64_t>(out[1]), std::bit_cast<uint64_t>(g.Gain(b))) << b << " threshold " << g.thresholdLog2();
    }
    // Eight pairs side by side, and the batch with the widest instructions
    // the machine has, for lengths that leave every kind of remainder.
    for (size_t at = 0; at + 16 <= peaks.size(); at += 16) {
      __m128d in[8], out[8];
      for (int j = 0; j < 8; ++j) in[j] = _mm_loadu_pd(&peaks[at + 2 * j]);
      g.GainPairs<8>(in, out);
      alignas(16) double lanes[2];
      for (int j = 0; j < 8; ++j) {
        _mm_store_pd(lanes, out[j]);
        for (int l = 0; l < 2; ++l) {
          ASSERT_EQ(std::bit_cast<uint64_t>(lanes[l]), std::bit_cast<uint64_t>(g.Gain(peaks[at + 2 * j + l])));
        }
      }
    }
    for (size_t count : {peaks.size(), size_t{1}, size_t{15}, size_t{17}, size_t{33}}) {
      std::vector<double> gains(count);
      g.Gains(peaks.data(), gains.data(), count);
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(gains[i]), std::bit_cast<uint64_t>(g.Gain(peaks[i]))) << peaks[i];
      }
    }
  }
}

}  // namespace
}  // namespace dsp::dynamics

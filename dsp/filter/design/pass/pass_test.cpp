#include "dsp/filter/design/pass/pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace dsp::pass {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Pass, ValidPassband) {
  struct Case {
    double freq, rate;
    bool want;
  } cases[] = {
      {1000, 48000, true},  {23999.99, 48000, true}, {24000, 48000, false}, {0, 48000, false},
      {-5, 48000, false},   {nan, 48000, false},     {inf, 48000, false},   {100, 0, false},
      {100, -48000, false}, {100, inf, false},       {100, nan, false},     {1e-10, 44100, true},
  };
  for (const Case& c : cases) EXPECT_EQ(validPassband(c.freq, c.rate), c.want) << c.freq << " at " << c.rate;
}

TEST(Pass, NormalizedQ) {
  EXPECT_EQ(normalizedQ(0.5), 0.5);
  EXPECT_EQ(normalizedQ(12), 12);
  for (double q : {0.0, -1.0, nan, inf}) EXPECT_EQ(normalizedQ(q), 0.7071067811865476) << q;
}

// The response of a normalized section at angular frequency w (radians per
// sample), evaluated in extended precision.
long double magnitude(const biquad::Coefficients& c, long double w) {
  const std::complex<long double> z1 = std::polar(1.0L, -w), z2 = z1 * z1;
  using L = long double;
  const std::complex<L> num = L(c.B0) + L(c.B1) * z1 + L(c.B2) * z2;
  const std::complex<L> den = 1.0L + L(c.A1) * z1 + L(c.A2) * z2;
  return std::abs(num / den);
}

// The cookbook high-pass blocks DC, passes the Nyquist frequency unchanged and
// has magnitude Q at its corner frequency.
TEST(Pass, HighpassRBJHasTheCookbookResponse) {
  struct Case {
    double freq, q, rate;
  } cases[] = {
      {80, 0.7071067811865476, 44100}, {30, 0.5411961001461969, 48000}, {300, 1.3065629648763766, 96000},
      {5000, 4, 48000},                {20, 0.5, 44100},
  };
  for (const Case& c : cases) {
    const biquad::Coefficients k = HighpassRBJ(c.freq, c.q, c.rate);
    const long double w0 = 2 * std::numbers::pi_v<long double> * c.freq / c.rate;
    EXPECT_NEAR(static_cast<double>(magnitude(k, 0)), 0, 1e-12) << c.freq;
    EXPECT_NEAR(static_cast<double>(magnitude(k, std::numbers::pi_v<long double>)), 1, 1e-12) << c.freq;
    EXPECT_NEAR(static_cast<double>(magnitude(k, w0)), c.q, 1e-9 * c.q) << c.freq;
    EXPECT_EQ(k.B2, k.B0);
    EXPECT_EQ(k.B1, -2 * k.B0);
  }
}

TEST(Pass, HighpassRBJFallsBackToIdentity) {
  for (double f : {0.0, -100.0, 24000.0, 50000.0, nan, inf}) EXPECT_EQ(HighpassRBJ(f, 0.7, 48000), biquad::Identity) << f;
  EXPECT_EQ(HighpassRBJ(100, 0.7, 0), biquad::Identity);
  // An invalid q falls back to the Butterworth value instead of failing.
  EXPECT_EQ(HighpassRBJ(100, -3, 48000), HighpassRBJ(100, 0.7071067811865476, 48000));
}

}  // namespace
}  // namespace dsp::pass

#include "dsp/filter/biquad/biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace dsp::biquad {
namespace {

// Direct form I in extended precision: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2]
// - a1 y[n-1] - a2 y[n-2]. The transposed form must compute the same filter.
std::vector<long double> directForm(const Coefficients& c, const std::vector<double>& x) {
  std::vector<long double> y(x.size());
  long double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (size_t n = 0; n < x.size(); ++n) {
    const long double v = c.B0 * static_cast<long double>(x[n]) + c.B1 * x1 + c.B2 * x2 - c.A1 * y1 - c.A2 * y2;
    x2 = x1;
    x1 = x[n];
    y2 = y1;
    y1 = v;
    y[n] = v;
  }
  return y;
}

std::vector<double> noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-1, 1);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

TEST(Section, MatchesDirectFormReference) {
  // A resonant low-pass, a notch-like section and a first-order section.
  const Coefficients cases[] = {
      {0.0200834, 0.0401667, 0.0200834, -1.5610181, 0.6413515},
      {0.9, -1.7, 0.9, -1.6, 0.95},
      {0.5, 0.5, 0, -0.2, 0},
  };
  const std::vector<double> x = noise(4000, 7);
  for (const Coefficients& c : cases) {
    Section s{c};
    const std::vector<long double> want = directForm(c, x);
    for (size_t n = 0; n < x.size(); ++n) {
      const double got = s.ProcessSample(x[n]);
      ASSERT_NEAR(got, static_cast<double>(want[n]), 1e-12) << "sample " << n << " B0 " << c.B0;
    }
  }
}

TEST(Section, StateMovesTheFilterMemory) {
  const Coefficients c{0.3, 0.2, 0.1, -0.5, 0.25};
  const std::vector<double> x = noise(64, 3);
  Section whole{c};
  Section first{c};
  for (size_t n = 0; n < 32; ++n) {
    whole.ProcessSample(x[n]);
    first.ProcessSample(x[n]);
  }
  Section second{c};
  second.SetState(first.State());
  for (size_t n = 32; n < x.size(); ++n) EXPECT_EQ(second.ProcessSample(x[n]), whole.ProcessSample(x[n]));

  // After Reset the section answers an impulse exactly like a new one.
  whole.Reset();
  EXPECT_EQ(whole.State(), (std::array<double, 2>{0, 0}));
  Section fresh{c};
  for (int n = 0; n < 8; ++n) {
    const double in = n == 0 ? 1.0 : 0.0;
    EXPECT_EQ(whole.ProcessSample(in), fresh.ProcessSample(in));
  }
}

TEST(Section, IdentityPassesThrough) {
  Section s{Identity};
  for (double v : {0.0, 1.0, -0.25, 1e-300, 3.5e10}) EXPECT_EQ(s.ProcessSample(v), v);
}

}  // namespace
}  // namespace dsp::biquad

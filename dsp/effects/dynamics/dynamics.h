// Level-dependent gain curves for dynamics processors.
//
// ORVSoftKneeGain maps a peak level to a gain that stays near 1 well below the
// threshold, falls as threshold/peak well above it, and bends smoothly between
// the two over the knee width:
//
//   gain = 2^((d - sqrt(d² + w²)) / 2),   d = log2(threshold / peak)
//
// It is evaluated per sample, so the logarithm, square root and power below
// are short polynomial and Newton steps in single precision rather than
// library calls; the library is used only when the square root overflows.
// Every rounding to single precision is deliberate and part of the result.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>

#include "base/error.h"

namespace dsp::dynamics {

// single(v): v rounded to single precision.
inline float toSingle(double v) { return static_cast<float>(v); }

// log2 of a positive normal single, as exponent plus a quartic in the
// mantissa m in [1, 2) (the quartic approximates log2(m) + 1, so the exponent
// part is one less than the unbiased exponent).
inline double orvLog2Extended(float v) {
  constexpr double L4 = -0.08213435113430023;
  constexpr double L3 = 0.6497324705123901;
  constexpr double L2 = -2.1341779232025146;
  constexpr double L1 = 4.086421966552734;
  constexpr double L0 = -1.5198421478271484;
  const uint32_t b = std::bit_cast<uint32_t>(v);
  const int e = static_cast<int>(b >> 23) - 128;
  const double m = std::bit_cast<float>((b & 0x007FFFFFu) | 0x3F800000u);
  return e + ((((L4 * m + L3) * m + L2) * m + L1) * m + L0);
}

inline float orvLog2(float v) { return toSingle(orvLog2Extended(v)); }

// Initial square-root estimate from the exponent and mantissa bits: halving
// the bit pattern (after removing one exponent step) halves the exponent.
inline double orvSqrtSeed(float v) {
  const uint32_t b = std::bit_cast<uint32_t>(v);
  return std::bit_cast<float>(((b - 0x00800000u) >> 1) + 0x20000000u);
}

// Square root of a single: two Newton steps from the seed for normal values;
// the correctly rounded root for zero, negatives, subnormals and infinity.
inline float orvSqrt(float v) {
  if (v < 0x1p-126f || v == std::numeric_limits<float>::infinity()) return std::sqrt(v);
  const double x = v;
  const double seed = orvSqrtSeed(v);
  const double s1 = toSingle(x / seed + seed);  // twice a Newton estimate
  return toSingle(0.25 * s1 + x / s1);
}

// 2^f for |f| ≤ 0.5, a cubic: f·(P1 + (P2 + P3·f)·f) + 1.
inline double orvPower2Residual(double f) {
  constexpr double P1 = 0.6932926774024963;
  constexpr double P2 = 0.24216297268867493;
  constexpr double P3 = 0.05486688390374184;
  double t = P3 * f;
  t = P2 + t;
  t = t * f;
  t = P1 + t;
  return f * t + 1;
}

// 2^x split into the nearest integer n (ties to even) and the residual.
inline double orvPower2Extended(double x) {
  if (x < -1075) return 0;
  if (x > 1024) return std::numeric_limits<double>::infinity();
  const double n = std::nearbyint(x);
  const double f = x - n;
  return std::ldexp(orvPower2Residual(f), static_cast<int>(n));
}

inline float orvPower2(float v) { return toSingle(orvPower2Extended(v)); }

class ORVSoftKneeGain {
 public:
  ORVSoftKneeGain() = default;

  // The threshold in log2 units of amplitude, and the squared knee width.
  float thresholdLog2() const { return thresholdLog2_; }
  float kneeSquared() const { return kneeSquared_; }

  // The linear gain for a peak level: 1 for a peak that is not positive
  // (NaN included), 0 for an infinite one.
  double Gain(double peak) const {
    if (!(peak > 0)) return 1;
    if (peak == std::numeric_limits<double>::infinity()) return 0;
    double p = peak < 0x1p-126 ? 0x1p-126 : peak;
    p = p > 3.4028234663852886e38 ? 3.4028234663852886e38 : p;
    const float logPeak = orvLog2(toSingle(p));
    const double delta = static_cast<float>(thresholdLog2_ - logPeak);
    const double squared = delta * delta + kneeSquared_;
    const double root = orvSqrt(toSingle(squared));
    if (std::isinf(root)) return std::exp2((delta - std::sqrt(squared)) * 0.5);
    return orvPower2(toSingle((delta - root) * 0.5));
  }

 private:
  friend std::expected<ORVSoftKneeGain, base::Error> NewORVSoftKneeGain(double thresholdDB, double kneeDB);
  float thresholdLog2_ = 0;
  float kneeSquared_ = 0;
};

// A soft-knee curve with its threshold and knee width given in decibels.
// Fails with "invalid ORV soft knee: threshold %g dB, knee %g dB" for a
// negative or NaN knee, or values that do not fit single precision.
std::expected<ORVSoftKneeGain, base::Error> NewORVSoftKneeGain(double thresholdDB, double kneeDB);

}  // namespace dsp::dynamics

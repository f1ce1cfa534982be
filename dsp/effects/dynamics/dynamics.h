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

#include <emmintrin.h>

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

// Exact power-of-two scaling r·2^n, rounded once like ldexp, but without the
// library call: 2^n is built from its bits. Scaling by a normal power of two
// is exact, so only the last step of the subnormal path rounds.
inline double scaleByPowerOfTwo(double r, int n) {
  auto pow2 = [](int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); };
  if (n >= -1022 && n <= 1023) return r * pow2(n);
  if (n > 1023) return (r * pow2(1023)) * pow2(n - 1023);
  return (r * pow2(n + 200)) * pow2(-200);
}

// The nearest integer to x, halves to even, for |x| below 2^51: adding and
// removing 1.5·2^52 leaves no fraction bits, and the addition rounds to
// nearest even. (The same rule as nearbyint in the default rounding mode.)
inline double nearestEven(double x) {
  constexpr double shifter = 0x1.8p52;
  return (x + shifter) - shifter;
}

// 2^x split into the nearest integer n (ties to even) and the residual.
inline double orvPower2Extended(double x) {
  if (x < -1075) return 0;
  if (x > 1024) return std::numeric_limits<double>::infinity();
  if (std::isnan(x)) return x;
  const double n = nearestEven(x);
  const double f = x - n;
  return scaleByPowerOfTwo(orvPower2Residual(f), static_cast<int>(n));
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

  // Gains of 2·N peaks at once (N packed pairs), lane by lane bit for bit
  // what Gain gives: the same operations in the same order on packed values,
  // each step done for all N pairs before the next, so that N independent
  // chains are in flight together. Lanes whose values leave the ordinary range
  // (peaks that are not positive or are infinite, square roots or powers
  // outside the normal range) take Gain itself.
  template <int N>
  void GainPairs(const __m128d* peaks, __m128d* gains) const {
    const __m128d tiny = _mm_set1_pd(0x1p-126), huge = _mm_set1_pd(3.4028234663852886e38);
    const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
    __m128d special[N], delta[N], vd[N], root[N], x[N];
    __m128 f[N];
    for (int j = 0; j < N; ++j) {
      // Lanes Gain answers without the curve: not > 0 (NaN included) or +inf.
      special[j] = _mm_or_pd(_mm_cmpngt_pd(peaks[j], _mm_setzero_pd()), _mm_cmpeq_pd(peaks[j], infinity));
      // min(max(peak, 2^-126), largest single), as Gain's comparisons.
      f[j] = _mm_cvtpd_ps(_mm_min_pd(_mm_max_pd(peaks[j], tiny), huge));
    }
    for (int j = 0; j < N; ++j) {  // orvLog2
      const __m128i b = _mm_castps_si128(f[j]);
      const __m128d e = _mm_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(128)));
      const __m128d m = _mm_cvtps_pd(
          _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(b, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000))));
      __m128d poly = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(-0.08213435113430023), m), _mm_set1_pd(0.6497324705123901));
      poly = _mm_add_pd(_mm_mul_pd(poly, m), _mm_set1_pd(-2.1341779232025146));
      poly = _mm_add_pd(_mm_mul_pd(poly, m), _mm_set1_pd(4.086421966552734));
      poly = _mm_add_pd(_mm_mul_pd(poly, m), _mm_set1_pd(-1.5198421478271484));
      const __m128 logPeak = _mm_cvtpd_ps(_mm_add_pd(e, poly));
      // delta in single precision, its square plus the knee in double
      delta[j] = _mm_cvtps_pd(_mm_sub_ps(_mm_set1_ps(thresholdLog2_), logPeak));
      const __m128 v = _mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(delta[j], delta[j]), _mm_set1_pd(kneeSquared_)));
      vd[j] = _mm_cvtps_pd(v);
      special[j] = _mm_or_pd(special[j], _mm_cmpnge_pd(vd[j], tiny));
      special[j] = _mm_or_pd(special[j], _mm_cmpeq_pd(vd[j], infinity));
      const __m128i vb = _mm_castps_si128(v);
      root[j] = _mm_cvtps_pd(_mm_castsi128_ps(
          _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(vb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000))));
    }
    for (int j = 0; j < N; ++j) {  // orvSqrt, normal range: two Newton steps from the seed
      const __m128d seed = root[j];
      const __m128d s1 = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_div_pd(vd[j], seed), seed)));
      root[j] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.25), s1), _mm_div_pd(vd[j], s1))));
    }
    for (int j = 0; j < N; ++j) {  // orvPower2 with a normal power of two
      x[j] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(_mm_sub_pd(delta[j], root[j]), _mm_set1_pd(0.5))));
      special[j] = _mm_or_pd(special[j], _mm_cmpnge_pd(x[j], _mm_set1_pd(-1022)));
      special[j] = _mm_or_pd(special[j], _mm_cmpngt_pd(_mm_set1_pd(1023), x[j]));
      const __m128d shifter = _mm_set1_pd(0x1.8p52);
      const __m128d n = _mm_sub_pd(_mm_add_pd(x[j], shifter), shifter);
      const __m128d fr = _mm_sub_pd(x[j], n);
      __m128d t = _mm_mul_pd(_mm_set1_pd(0.05486688390374184), fr);
      t = _mm_add_pd(_mm_set1_pd(0.24216297268867493), t);
      t = _mm_mul_pd(t, fr);
      t = _mm_add_pd(_mm_set1_pd(0.6932926774024963), t);
      const __m128d r = _mm_add_pd(_mm_mul_pd(fr, t), _mm_set1_pd(1));
      // 2^n from its exponent bits; a special lane's n may be anything.
      const __m128i ni = _mm_add_epi32(_mm_cvtpd_epi32(_mm_andnot_pd(special[j], n)), _mm_set1_epi32(1023));
      const __m128d pow2 = _mm_castsi128_pd(_mm_slli_epi64(_mm_unpacklo_epi32(ni, _mm_setzero_si128()), 52));
      gains[j] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_mul_pd(r, pow2)));
    }
    for (int j = 0; j < N; ++j) {
      const int odd = _mm_movemask_pd(special[j]);
      if (odd != 0) [[unlikely]] {
        alignas(16) double in[2], out[2];
        _mm_store_pd(in, peaks[j]);
        _mm_store_pd(out, gains[j]);
        if (odd & 1) out[0] = Gain(in[0]);
        if (odd & 2) out[1] = Gain(in[1]);
        gains[j] = _mm_load_pd(out);
      }
    }
  }

  // GainPairs for one pair.
  __m128d GainPair(__m128d peaks) const {
    __m128d gain;
    GainPairs<1>(&peaks, &gain);
    return gain;
  }

  // gains[i] = Gain(peaks[i]) for count values, bit for bit, with the widest
  // packed instructions the processor has. Allocates nothing.
  void Gains(const double* peaks, double* gains, size_t count) const;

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

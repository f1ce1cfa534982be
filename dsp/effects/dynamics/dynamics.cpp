#include "dsp/effects/dynamics/dynamics.h"

#include "base/format.h"

#include <immintrin.h>

namespace dsp::dynamics {

namespace {
// 1/(20·log10 2) rounded to single precision: decibels to log2 units.
constexpr double dbToLog2 = static_cast<float>(0.16609640474436813);
static_assert(std::bit_cast<uint32_t>(static_cast<float>(dbToLog2)) == 0x3E2A152Du);
}  // namespace

std::expected<ORVSoftKneeGain, base::Error> NewORVSoftKneeGain(double thresholdDB, double kneeDB) {
  const double t = toSingle(thresholdDB);
  const double kn = toSingle(kneeDB);
  const double knee = (kn * 2) * dbToLog2;
  const float squared = toSingle(knee * knee);
  const float threshold = toSingle(t * dbToLog2);
  if (!(kneeDB >= 0) || !std::isfinite(squared) || !std::isfinite(threshold)) {
    return std::unexpected(base::Errorf("invalid ORV soft knee: threshold %g dB, knee %g dB", thresholdDB, kneeDB));
  }
  ORVSoftKneeGain g;
  g.thresholdLog2_ = threshold;
  g.kneeSquared_ = squared;
  return g;
}

namespace {

const bool haveAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// GainPairs on four lanes: the same operations with 256-bit instructions, for
// 4·N values. Answers how many values it did (a multiple of 4·N).
template <int N>
__attribute__((target("avx2"))) size_t gainsAVX2(const ORVSoftKneeGain& g, const double* peaks, double* gains,
                                                  size_t count) {
  const __m256d tiny = _mm256_set1_pd(0x1p-126), huge = _mm256_set1_pd(3.4028234663852886e38);
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const float threshold = g.thresholdLog2();
  const double knee = g.kneeSquared();
  size_t done = 0;
  for (; done + 4 * N <= count; done += 4 * N) {
    __m256d p[N], special[N], delta[N], vd[N], root[N], out[N];
    __m128 f[N];
    for (int j = 0; j < N; ++j) {
      p[j] = _mm256_loadu_pd(peaks + done + 4 * j);
      special[j] = _mm256_or_pd(_mm256_cmp_pd(p[j], _mm256_setzero_pd(), _CMP_NGT_UQ),
                                _mm256_cmp_pd(p[j], infinity, _CMP_EQ_OQ));
      f[j] = _mm256_cvtpd_ps(_mm256_min_pd(_mm256_max_pd(p[j], tiny), huge));
    }
    for (int j = 0; j < N; ++j) {
      const __m128i b = _mm_castps_si128(f[j]);
      const __m256d e = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(b, 23), _mm_set1_epi32(128)));
      const __m256d m = _mm256_cvtps_pd(
          _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(b, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000))));
      __m256d poly = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(-0.08213435113430023), m),
                                   _mm256_set1_pd(0.6497324705123901));
      poly = _mm256_add_pd(_mm256_mul_pd(poly, m), _mm256_set1_pd(-2.1341779232025146));
      poly = _mm256_add_pd(_mm256_mul_pd(poly, m), _mm256_set1_pd(4.086421966552734));
      poly = _mm256_add_pd(_mm256_mul_pd(poly, m), _mm256_set1_pd(-1.5198421478271484));
      const __m128 logPeak = _mm256_cvtpd_ps(_mm256_add_pd(e, poly));
      delta[j] = _mm256_cvtps_pd(_mm_sub_ps(_mm_set1_ps(threshold), logPeak));
      const __m128 v = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(delta[j], delta[j]), _mm256_set1_pd(knee)));
      vd[j] = _mm256_cvtps_pd(v);
      special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(vd[j], tiny, _CMP_NGE_UQ));
      special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(vd[j], infinity, _CMP_EQ_OQ));
      const __m128i vb = _mm_castps_si128(v);
      root[j] = _mm256_cvtps_pd(_mm_castsi128_ps(
          _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(vb, _mm_set1_epi32(0x00800000)), 1), _mm_set1_epi32(0x20000000))));
    }
    for (int j = 0; j < N; ++j) {
      const __m256d seed = root[j];
      const __m256d s1 = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(_mm256_div_pd(vd[j], seed), seed)));
      root[j] = _mm256_cvtps_pd(
          _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.25), s1), _mm256_div_pd(vd[j], s1))));
    }
    for (int j = 0; j < N; ++j) {
      const __m256d x =
          _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_sub_pd(delta[j], root[j]), _mm256_set1_pd(0.5))));
      special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(x, _mm256_set1_pd(-1022), _CMP_NGE_UQ));
      special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(_mm256_set1_pd(1023), x, _CMP_NGT_UQ));
      const __m256d shifter = _mm256_set1_pd(0x1.8p52);
      const __m256d n = _mm256_sub_pd(_mm256_add_pd(x, shifter), shifter);
      const __m256d fr = _mm256_sub_pd(x, n);
      __m256d t = _mm256_mul_pd(_mm256_set1_pd(0.05486688390374184), fr);
      t = _mm256_add_pd(_mm256_set1_pd(0.24216297268867493), t);
      t = _mm256_mul_pd(t, fr);
      t = _mm256_add_pd(_mm256_set1_pd(0.6932926774024963), t);
      const __m256d r = _mm256_add_pd(_mm256_mul_pd(fr, t), _mm256_set1_pd(1));
      const __m128i ni = _mm_add_epi32(_mm256_cvtpd_epi32(_mm256_andnot_pd(special[j], n)), _mm_set1_epi32(1023));
      const __m256d pow2 = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_cvtepu32_epi64(ni), 52));
      out[j] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(r, pow2)));
    }
    for (int j = 0; j < N; ++j) {
      _mm256_storeu_pd(gains + done + 4 * j, out[j]);
      const int odd = _mm256_movemask_pd(special[j]);
      if (odd != 0) [[unlikely]] {
        for (int lane = 0; lane < 4; ++lane) {
          if (odd & (1 << lane)) gains[done + 4 * j + lane] = g.Gain(peaks[done + 4 * j + lane]);
        }
      }
    }
  }
  return done;
}

}  // namespace

void ORVSoftKneeGain::Gains(const double* peaks, double* gains, size_t count) const {
  size_t i = 0;
  if (haveAVX2) i = gainsAVX2<4>(*this, peaks, gains, count);
  for (; i + 16 <= count; i += 16) {
    __m128d in[8], out[8];
    for (int j = 0; j < 8; ++j) in[j] = _mm_loadu_pd(peaks + i + 2 * j);
    GainPairs<8>(in, out);
    for (int j = 0; j < 8; ++j) _mm_storeu_pd(gains + i + 2 * j, out[j]);
  }
  for (; i + 2 <= count; i += 2) _mm_storeu_pd(gains + i, GainPair(_mm_loadu_pd(peaks + i)));
  if (i < count) gains[i] = Gain(peaks[i]);
}

}  // namespace dsp::dynamics

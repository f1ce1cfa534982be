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
// 4·N values at a time. Answers how many values it did (a multiple of 4·N).
//
// Each operation is done for all N vectors before the next one starts
// (EACH). The curve is one long chain of dependent steps per value, several
// of them slow (divisions, conversions); written this way, consecutive
// instructions are independent and the processor keeps N chains in flight
// instead of waiting on one.
#define EACH for (int j = 0; j < N; ++j)
template <int N>
__attribute__((target("avx2"))) size_t gainsAVX2(const ORVSoftKneeGain& g, const double* peaks, double* gains,
                                                  size_t count) {
  const __m256d tiny = _mm256_set1_pd(0x1p-126), huge = _mm256_set1_pd(3.4028234663852886e38);
  const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d zero = _mm256_setzero_pd();
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m128 threshold = _mm_set1_ps(g.thresholdLog2());
  const __m256d knee = _mm256_set1_pd(g.kneeSquared());
  const __m256d shifter = _mm256_set1_pd(0x1.8p52);
  // The bits of shifter + n are those of shifter plus n, for the integers n
  // here; adding this and moving the sum into the exponent field gives 2^n.
  const __m256i toExponent = _mm256_set1_epi64x(1023 - static_cast<int64_t>(std::bit_cast<uint64_t>(0x1.8p52)));
  size_t done = 0;
  for (; done + 4 * N <= count; done += 4 * N) {
    __m256d p[N], special[N], a[N], b[N], c[N];
    __m128 f[N], delta[N];
    __m128i bits[N];
    EACH p[j] = _mm256_loadu_pd(peaks + done + 4 * j);
    // Lanes Gain answers without the curve: not > 0 (NaN included) or +inf.
    EACH special[j] = _mm256_cmp_pd(p[j], zero, _CMP_NGT_UQ);
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(p[j], infinity, _CMP_EQ_OQ));
    // min(max(peak, 2^-126), largest single), as Gain's comparisons.
    EACH p[j] = _mm256_min_pd(_mm256_max_pd(p[j], tiny), huge);
    EACH f[j] = _mm256_cvtpd_ps(p[j]);
    // orvLog2: exponent and mantissa from the bits, the quartic in double
    EACH bits[j] = _mm_castps_si128(f[j]);
    EACH a[j] = _mm256_cvtepi32_pd(_mm_sub_epi32(_mm_srli_epi32(bits[j], 23), _mm_set1_epi32(128)));
    EACH bits[j] = _mm_or_si128(_mm_and_si128(bits[j], _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000));
    EACH b[j] = _mm256_cvtps_pd(_mm_castsi128_ps(bits[j]));
    EACH c[j] = _mm256_mul_pd(_mm256_set1_pd(-0.08213435113430023), b[j]);
    EACH c[j] = _mm256_add_pd(c[j], _mm256_set1_pd(0.6497324705123901));
    EACH c[j] = _mm256_mul_pd(c[j], b[j]);
    EACH c[j] = _mm256_add_pd(c[j], _mm256_set1_pd(-2.1341779232025146));
    EACH c[j] = _mm256_mul_pd(c[j], b[j]);
    EACH c[j] = _mm256_add_pd(c[j], _mm256_set1_pd(4.086421966552734));
    EACH c[j] = _mm256_mul_pd(c[j], b[j]);
    EACH c[j] = _mm256_add_pd(c[j], _mm256_set1_pd(-1.5198421478271484));
    EACH f[j] = _mm256_cvtpd_ps(_mm256_add_pd(a[j], c[j]));  // logPeak
    // delta in single precision (a), its square plus the knee in double (b)
    EACH delta[j] = _mm_sub_ps(threshold, f[j]);
    EACH a[j] = _mm256_cvtps_pd(delta[j]);
    EACH f[j] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a[j], a[j]), knee));
    EACH b[j] = _mm256_cvtps_pd(f[j]);
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(b[j], tiny, _CMP_NGE_UQ));
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(b[j], infinity, _CMP_EQ_OQ));
    // orvSqrt, normal range: two Newton steps from the seed (c)
    EACH bits[j] = _mm_castps_si128(f[j]);
    EACH bits[j] = _mm_add_epi32(_mm_srli_epi32(_mm_sub_epi32(bits[j], _mm_set1_epi32(0x00800000)), 1),
                                 _mm_set1_epi32(0x20000000));
    EACH c[j] = _mm256_cvtps_pd(_mm_castsi128_ps(bits[j]));
    EACH c[j] = _mm256_add_pd(_mm256_div_pd(b[j], c[j]), c[j]);
    EACH c[j] = _mm256_cvtps_pd(_mm256_cvtpd_ps(c[j]));  // s1
    EACH b[j] = _mm256_div_pd(b[j], c[j]);
    EACH f[j] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.25), c[j]), b[j]));  // root
    // orvPower2 of x = single((delta - root) · 0.5), with a normal power of
    // two. delta and root are singles, and double precision has more than
    // twice their precision plus two bits, so rounding their difference to
    // double and then to single gives the single-precision difference: x is
    // the single-precision (delta - root) · 0.5 while that is a normal
    // single or 0 (the halving is then exact either way). Lanes with a
    // smaller x take Gain.
    EACH f[j] = _mm_mul_ps(_mm_sub_ps(delta[j], f[j]), _mm_set1_ps(0.5f));
    EACH a[j] = _mm256_cvtps_pd(f[j]);  // x
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(_mm256_and_pd(a[j], magnitude), tiny, _CMP_LT_OQ));
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(a[j], _mm256_set1_pd(-1022), _CMP_NGE_UQ));
    EACH special[j] = _mm256_or_pd(special[j], _mm256_cmp_pd(_mm256_set1_pd(1023), a[j], _CMP_NGT_UQ));
    EACH b[j] = _mm256_add_pd(a[j], shifter);               // shifter + n
    EACH c[j] = _mm256_sub_pd(a[j], _mm256_sub_pd(b[j], shifter));  // the residual x - n
    EACH p[j] = _mm256_mul_pd(_mm256_set1_pd(0.05486688390374184), c[j]);
    EACH p[j] = _mm256_add_pd(_mm256_set1_pd(0.24216297268867493), p[j]);
    EACH p[j] = _mm256_mul_pd(p[j], c[j]);
    EACH p[j] = _mm256_add_pd(_mm256_set1_pd(0.6932926774024963), p[j]);
    EACH p[j] = _mm256_add_pd(_mm256_mul_pd(c[j], p[j]), _mm256_set1_pd(1));
    // 2^n from its exponent bits; a special lane's n may be anything.
    EACH b[j] = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_add_epi64(_mm256_castpd_si256(b[j]), toExponent), 52));
    EACH p[j] = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(p[j], b[j])));
    EACH _mm256_storeu_pd(gains + done + 4 * j, p[j]);
    EACH {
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
#undef EACH

}  // namespace

void ORVSoftKneeGain::Gains(const double* peaks, double* gains, size_t count) const {
  size_t i = 0;
  if (haveAVX2) i = gainsAVX2<8>(*this, peaks, gains, count);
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

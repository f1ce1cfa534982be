#include "plugins/bass/bass-drune/engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <immintrin.h>

#include "base/fault.h"
#include "dsp/filter/design/design.h"

namespace bassdrune {

const double decay = single(0.5 * std::pow(10.0, -0.75));
const double kneeMakeup = std::pow(10.0, 0.15);
const dsp::dynamics::ORVSoftKneeGain kneeCurve = [] {
  auto curve = dsp::dynamics::NewORVSoftKneeGain(0, 6);
  if (!curve) base::Panic(curve.error());
  return *curve;
}();

namespace {

// The product of a design's section gains after section j, left to right; 1
// for the last section.
double gainsAfter(const std::array<double, 3>& norm, int count, int j) {
  if (j + 1 >= count) return 1;
  double p = norm[j + 1];
  for (int i = j + 2; i < count; ++i) p = p * norm[i];
  return p;
}

// Carries the states of a branch over from the design with section gains
// `old` to the one with `norm`, both with b.count sections.
void rescaleStates(filterBranch& b, const std::array<double, 3>& old, const std::array<double, 3>& norm) {
  for (int j = 0; j < b.count; ++j) {
    const double r = gainsAfter(norm, b.count, j) / gainsAfter(old, b.count, j);
    b.sections[j].d0 = b.sections[j].d0 * r;
    b.sections[j].d1 = b.sections[j].d1 * r;
  }
}

}  // namespace

void splitFilter::configure(int newOrder, double rate, double newCutoff) {
  // The parameter gives orders 1 to 5 only; anything else must not reach past
  // the three sections.
  newOrder = std::clamp(newOrder, 1, 5);
  const double k = std::tan(std::numbers::pi * newCutoff / rate);
  const int half = newOrder / 2;
  double scale = 1;
  std::array<double, 3> lowNorm{}, highNorm{};
  // The Butterworth pole pairs. Each section's numerator is normalized to
  // B0 = 1; the gains are gathered in scale and applied at the branch input.
  for (int i = 0; i < half; ++i) {
    const double q = 0.5 / std::sin(static_cast<double>(2 * i + 1) * std::numbers::pi / static_cast<double>(2 * newOrder));
    const dsp::biquad::Coefficients c = dsp::design::Highpass(newCutoff, q, rate);
    low.sections[i].coefficients = {1, 2, 1, c.A1, c.A2};
    high.sections[i].coefficients = {1, -2, 1, c.A1, c.A2};
    scale = scale * c.B0;
    lowNorm[i] = (c.B0 * k) * k;
    highNorm[i] = c.B0;
  }
  int count = half;
  const bool odd = newOrder % 2 != 0;
  if (odd) {
    const double b = 1 / (1 + k);
    const double a1 = (k - 1) * b;
    low.sections[half].coefficients = {1, 1, 0, a1, 0};
    high.sections[half].coefficients = {1, -1, 0, a1, 0};
    scale = scale * b;
    lowNorm[half] = k * b;
    highNorm[half] = b;
    count = half + 1;
  }
  low.count = high.count = count;
  low.odd = high.odd = odd;
  // The low-pass sections' gains are the high-pass ones times k² (k for the
  // first-order pair): k^order in all, taken with the library's pow (one
  // rounding) rather than a chain of products that rounds at every step.
  low.gain = std::pow(k, newOrder) * scale;
  high.gain = scale;

  // A NaN ratio counts as a large move.
  const bool small = newCutoff / cutoff <= maxCarriedRatio && cutoff / newCutoff <= maxCarriedRatio;
  if (newOrder == order && small) {
    rescaleStates(low, low.norm, lowNorm);
    rescaleStates(high, high.norm, highNorm);
  } else {
    for (filterBranch* b : {&low, &high}) {
      for (dsp::biquad::Section& s : b->sections) s.Reset();
    }
  }
  low.norm = lowNorm;
  high.norm = highNorm;
  order = newOrder;
  cutoff = newCutoff;
}

engine newEngine(double rate) {
  engine e;
  e.rate = rate;
  e.limiterRate = rate;
  return e;
}

void engine::configure(const settings& s) {
  const settings old = current;
  // A state load can flip the algorithm type without touching the revision,
  // so the limiter is re-derived when either changed.
  const bool limiterChanged = !(s.algorithmRevision == old.algorithmRevision) || !(s.algorithm == old.algorithm);
  if (limiterChanged) {
    limiterRate = limiterStartRate;
    straight = s.algorithmRevision != 0 && s.algorithm == 0;
    if (s.algorithmRevision == 0) limiterRate = rate;
    for (channel& c : channels) c.peak = 1e-24;
  }
  if (!(s.response == old.response) || limiterChanged) {
    responseFactor = -std::expm1(-std::numbers::ln2 / ((0.001 * limiterRate) * s.response));
  }
  if (!(s.frequency == old.frequency) || s.order != old.order) {
    for (channel& c : channels) {
      c.split.configure(s.order, rate, s.frequency);
      c.second.configure(s.order, rate, s.frequency);
    }
  }
  if (!(s.lowcut == old.lowcut) || old.order == 0) {
    const double corner = s.lowcut < 1e-10 ? 1e-10 : s.lowcut;
    const double k = std::tan(std::numbers::pi * corner / rate);
    const double b = 1 / (1 + k);
    for (channel& c : channels) c.cut.coefficients = {b, -b, 0, (k - 1) * b, 0};
  }
  current = s;
}

void engine::resume() {
  for (int ch = 0; ch < 2; ++ch) restart(ch);
}

}  // namespace bassdrune

// ---------------------------------------------------------------------------
// The stereo block path (stereo_kernel.inc), for two instruction sets.

namespace bassdrune {
namespace {

constexpr size_t chunkFrames = 64;

const bool haveAVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Two 128-bit halves: every x86-64 processor has SSE2.
namespace packed2 {

struct band {
  __m128d lo, hi;  // the low band's left and right lanes, the high band's
};
inline band add(band a, band b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
inline band sub(band a, band b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
inline band mul(band a, band b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
inline band single(band a) {
  return {_mm_cvtps_pd(_mm_cvtpd_ps(a.lo)), _mm_cvtps_pd(_mm_cvtpd_ps(a.hi))};
}
inline band lanes(double lowL, double lowR, double highL, double highR) {
  return {_mm_set_pd(lowR, lowL), _mm_set_pd(highR, highL)};
}
inline band spread(__m128d pair) { return {pair, pair}; }
inline __m128d lowPart(band b) { return b.lo; }
inline __m128d highPart(band b) { return b.hi; }
inline void split(band b, double out[4]) {
  _mm_storeu_pd(out, b.lo);
  _mm_storeu_pd(out + 2, b.hi);
}

// The later passes go frame by frame.
using frames2 = __m128d;
constexpr size_t frameStep = 1;
inline frames2 add(frames2 a, frames2 b) { return _mm_add_pd(a, b); }
inline frames2 sub(frames2 a, frames2 b) { return _mm_sub_pd(a, b); }
inline frames2 mul(frames2 a, frames2 b) { return _mm_mul_pd(a, b); }
inline frames2 single(frames2 a) { return _mm_cvtps_pd(_mm_cvtpd_ps(a)); }
inline frames2 minimum(frames2 a, frames2 b) { return _mm_min_pd(a, b); }
inline frames2 maximum(frames2 a, frames2 b) { return _mm_max_pd(a, b); }
inline frames2 divide(frames2 a, frames2 b) { return _mm_div_pd(a, b); }
inline frames2 all(double v) { return _mm_set1_pd(v); }
inline frames2 load(const __m128d* pairs) { return pairs[0]; }
inline frames2 lows(const band* b) { return b[0].lo; }
inline frames2 highs(const band* b) { return b[0].hi; }
inline __m128 narrow(frames2 a) { return _mm_cvtpd_ps(a); }
inline void store(__m128 o, float* left, float* right, size_t) {
  _mm_store_ss(left, o);
  _mm_store_ss(right, _mm_shuffle_ps(o, o, 1));
}

#include "plugins/bass/bass-drune/stereo_kernel.inc"

}  // namespace packed2

// One 256-bit vector, on processors with AVX2 (chosen at run time). Every
// function of this namespace is compiled for AVX2; clang takes that from an
// attribute region, GCC from its target pragma.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace packed4 {

using band = __m256d;  // lanes: low left, low right, high left, high right
inline band add(band a, band b) { return _mm256_add_pd(a, b); }
inline band sub(band a, band b) { return _mm256_sub_pd(a, b); }
inline band mul(band a, band b) { return _mm256_mul_pd(a, b); }
inline band single(band a) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(a)); }
inline band lanes(double lowL, double lowR, double highL, double highR) {
  return _mm256_set_pd(highR, highL, lowR, lowL);
}
inline band spread(__m128d pair) { return _mm256_insertf128_pd(_mm256_castpd128_pd256(pair), pair, 1); }
inline __m128d lowPart(band b) { return _mm256_castpd256_pd128(b); }
inline __m128d highPart(band b) { return _mm256_extractf128_pd(b, 1); }
inline void split(band b, double out[4]) { _mm256_storeu_pd(out, b); }

// The later passes take two frames at a time: left and right of one frame,
// then of the next.
using frames2 = __m256d;
constexpr size_t frameStep = 2;
inline frames2 minimum(frames2 a, frames2 b) { return _mm256_min_pd(a, b); }
inline frames2 maximum(frames2 a, frames2 b) { return _mm256_max_pd(a, b); }
inline frames2 divide(frames2 a, frames2 b) { return _mm256_div_pd(a, b); }
inline frames2 all(double v) { return _mm256_set1_pd(v); }
inline frames2 load(const __m128d* pairs) { return _mm256_loadu_pd(reinterpret_cast<const double*>(pairs)); }
inline frames2 lows(const band* b) { return _mm256_permute2f128_pd(b[0], b[1], 0x20); }
inline frames2 highs(const band* b) { return _mm256_permute2f128_pd(b[0], b[1], 0x31); }
inline __m128 narrow(frames2 a) { return _mm256_cvtpd_ps(a); }
inline void store(__m128 o, float* left, float* right, size_t count) {
  if (count == 2) {
    const __m128 t = _mm_shuffle_ps(o, o, _MM_SHUFFLE(3, 1, 2, 0));  // left, left, right, right
    _mm_storel_pi(reinterpret_cast<__m64*>(left), t);
    _mm_storeh_pi(reinterpret_cast<__m64*>(right), t);
  } else {
    _mm_store_ss(left, o);
    _mm_store_ss(right, _mm_shuffle_ps(o, o, 1));
  }
}

#include "plugins/bass/bass-drune/stereo_kernel.inc"

}  // namespace packed4
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace

bool engine::hasKernel(stereoKernel k) { return k == stereoKernel::sse2 || haveAVX2; }

void engine::processStereo(const float* inL, const float* inR, float* outL, float* outR, size_t frames) {
  processStereo(haveAVX2 ? stereoKernel::avx2 : stereoKernel::sse2, inL, inR, outL, outR, frames);
}

void engine::processStereo(stereoKernel k, const float* inL, const float* inR, float* outL, float* outR,
                           size_t frames) {
  const bool done = k == stereoKernel::avx2 && haveAVX2 ? packed4::process(*this, inL, inR, outL, outR, frames)
                                                         : packed2::process(*this, inL, inR, outL, outR, frames);
  if (done) return;
  for (size_t i = 0; i < frames; ++i) {
    const float l = inL[i], r = inR[i];
    outL[i] = static_cast<float>(sample(0, l));
    outR[i] = static_cast<float>(sample(1, r));
  }
}

}  // namespace bassdrune

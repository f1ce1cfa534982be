#include "plugins/bass/bass-drune/engine.h"

#include <algorithm>
#include <bit>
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

void splitFilter::configure(int newOrder, double rate, double newCutoff, bool carry) {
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

  if (carry && newOrder == order) {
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

namespace {
// Frames the block path does at a time.
constexpr size_t chunkFrames = 64;

void primeCrossover(engine& e, int ch, size_t count);
}  // namespace

engine newEngine(double rate) {
  engine e;
  e.rate = rate;
  e.limiterRate = rate;
  e.fadeFrames = std::max(1, static_cast<int>(std::lround(engine::fadeSeconds * rate)));
  e.primeFrames = static_cast<size_t>(std::ceil(engine::primeSeconds * rate));
  // (At least a chunk of the block path, which may do a chunk again from
  // the history.)
  size_t size = chunkFrames;
  while (size < e.primeFrames) size *= 2;
  for (channel& c : e.channels) c.history.assign(size, 0.0f);
  return e;
}

void engine::configure(const settings& s) {
  const settings old = current;
  current = s;
  // A state load can flip the algorithm type without touching the revision,
  // so the limiter is re-derived when either changed.
  const bool limiterChanged = !(s.algorithmRevision == old.algorithmRevision) || !(s.algorithm == old.algorithm);
  if (limiterChanged) {
    limiterRate = limiterStartRate;
    straight = s.algorithmRevision != 0 && s.algorithm == 0;
    if (s.algorithmRevision == 0) limiterRate = rate;
    // The followers start at rest with the first settings. Later the new
    // curve takes over at the level they follow: started again from rest,
    // they let the next 10 ms or so through at up to full scale, about 1.5
    // times the steady level.
    if (old.order == 0) {
      for (channel& c : channels) c.peak = 1e-24;
    }
  }
  if (!(s.response == old.response) || limiterChanged) {
    responseFactor = -std::expm1(-std::numbers::ln2 / ((0.001 * limiterRate) * s.response));
  }
  if (!(s.frequency == old.frequency) || s.order != old.order || !(s.lowcut == old.lowcut) || old.order == 0) {
    for (int ch = 0; ch < 2; ++ch) move(ch);
  }
}

namespace {

// The low cut's corner for the settings: 0 means none (a corner of 1e-10 Hz).
double cutCorner(double lowcut) { return lowcut < 1e-10 ? 1e-10 : lowcut; }

// A first-order high-pass at the corner.
dsp::biquad::Coefficients cutAt(double corner, double rate) {
  const double k = std::tan(std::numbers::pi * corner / rate);
  const double b = 1 / (1 + k);
  return {b, -b, 0, (k - 1) * b, 0};
}

bool near(double a, double b) { return a / b <= engine::carryRatio && b / a <= engine::carryRatio; }

}  // namespace

// A move of the crossover or the low cut. Within a small ratio of the
// frequency it was last started at, a filter carries its states over
// (rescaled), which is exact enough there, however many small steps a ramp
// takes; and a carried move a cycle after the anchor was set sets it anew,
// so a sweep slow enough to stay within the ratio for a cycle carries on.
// Beyond it, or for another order, carried states no longer belong to the new filter: a
// crossover's rang up to tens of times the steady level, and the low cut's
// left what it held as an offset, for good where the cut goes away (its
// corner 1e-10 Hz). Starting from rest is little better: the
// new crossover sees the signal switch on and rings. So a crossover is
// started anew over the latest input, as if it had been running all along,
// the low cut from rest (a corner that low holds next to nothing), and the
// output fades from the old filters, which run on unchanged, to the new
// ones. A move that arrives during a fade waits for its end.
void engine::move(int ch) {
  channel& c = channels[ch];
  if (c.fadeLeft > 0) {
    c.moveWaiting = true;
    return;
  }
  const double f = current.frequency, corner = cutCorner(current.lowcut);
  const int order = std::clamp(current.order, 1, 5);
  // The first configuration, or a move before the channel has taken a sample
  // since it was started or resumed: its filters are at rest, and a fresh
  // start is exactly what they would have been with these settings all
  // along, so there is nothing to fade from.
  if (c.split.order == 0 || c.written == 0) {
    c.split.configure(order, rate, f, false);
    c.second.configure(order, rate, f, false);
    c.anchor = f;
    c.cut.coefficients = cutAt(corner, rate);
    c.corner = c.cutAnchor = corner;
    return;
  }
  // A filter that has run for a cycle (at the lower of the two frequencies)
  // since its anchor was set has mostly forgotten what carried states
  // missed: a carried move then sets the anchor anew, so that a sweep slow
  // enough to stay within the ratio for a cycle carries on.
  const auto settled = [&](size_t since, double a, double b) {
    return static_cast<double>(c.written - since) >= rate / std::min(a, b);
  };
  const bool carryCrossover = order == c.split.order && near(f, c.anchor);
  const bool carryCut = near(corner, c.cutAnchor);
  if (carryCrossover && !(f == c.split.cutoff)) {
    c.split.configure(order, rate, f, true);
    c.second.configure(order, rate, f, true);
    if (settled(c.anchoredAt, f, c.anchor)) {
      c.anchor = f;
      c.anchoredAt = c.written;
    }
  }
  if (carryCut && !(corner == c.corner)) {
    c.cut.coefficients = cutAt(corner, rate);
    c.corner = corner;
    if (settled(c.cutAnchoredAt, corner, c.cutAnchor)) {
      c.cutAnchor = corner;
      c.cutAnchoredAt = c.written;
    }
  }
  if (carryCrossover && carryCut) return;
  c.outgoing = c.split;
  c.outgoingSecond = c.second;
  c.outgoingCut = c.cut;
  if (!carryCrossover) {
    c.split.configure(order, rate, f, false);
    c.second.configure(order, rate, f, false);
    c.anchor = f;
    c.anchoredAt = c.written;
    const double cycles = std::ceil(primeCycles * rate / f);
    const size_t prime =
        cycles > 0 && cycles < static_cast<double>(primeFrames) ? static_cast<size_t>(cycles) : primeFrames;
    primeCrossover(*this, ch, std::min({prime, c.written, c.history.size()}));
  }
  if (!carryCut) {
    c.cut.coefficients = cutAt(corner, rate);
    c.cut.Reset();
    c.corner = c.cutAnchor = corner;
    c.cutAnchoredAt = c.written;
  }
  c.fadeLeft = fadeFrames;
}

double engine::fading(int ch, double input) {
  channel& c = channels[ch];
  const double x = single(input * current.input);
  double lo0 = c.outgoing.low.sample(x), hi0 = c.outgoing.high.sample(x);
  if (c.outgoing.order % 2 == 0) {
    lo0 = c.outgoingSecond.low.sample(lo0);
    hi0 = c.outgoingSecond.high.sample(hi0);
  }
  double lo1 = c.split.low.sample(x), hi1 = c.split.high.sample(x);
  if (c.split.order % 2 == 0) {
    lo1 = c.second.low.sample(lo1);
    hi1 = c.second.high.sample(hi1);
  }
  const double y0 = c.outgoingCut.ProcessSample(shaped(lo0)), y1 = c.cut.ProcessSample(shaped(lo1));
  // From the old filters to the new ones in equal steps, the last sample of
  // the fade the new ones' alone.
  const double w = static_cast<double>(fadeFrames - c.fadeLeft + 1) / fadeFrames;
  const double low = lo0 + (lo1 - lo0) * w, high = hi0 + (hi1 - hi0) * w, y = y0 + (y1 - y0) * w;
  if (--c.fadeLeft == 0 && c.moveWaiting) {
    c.moveWaiting = false;
    move(ch);
  }
  return finishCut(ch, low, high, y);
}

void engine::restart(int ch) {
  channel& c = channels[ch];
  if (c.fadeLeft > 0 || c.moveWaiting) {
    // Settle on the current settings at once.
    c.fadeLeft = 0;
    c.moveWaiting = false;
    c.split.configure(current.order, rate, current.frequency, false);
    c.second.configure(current.order, rate, current.frequency, false);
    c.anchor = current.frequency;
    c.corner = c.cutAnchor = cutCorner(current.lowcut);
    c.cut.coefficients = cutAt(c.corner, rate);
  }
  const int order = current.order;
  c.split.low.reset(order);
  c.split.high.reset(order);
  c.second.low.reset(order);
  c.second.high.reset(order);
  c.cut.Reset();
  c.peak = 1e-24;
}

void engine::resume() {
  for (int ch = 0; ch < 2; ++ch) {
    restart(ch);
    channel& c = channels[ch];
    std::fill(c.history.begin(), c.history.end(), 0.0f);
    c.written = c.anchoredAt = c.cutAnchoredAt = 0;
  }
}

namespace {

// Copies n samples and tells whether any may be beyond the input limit or
// not finite: no false "no". (The magnitude's bits of a float order like its
// values, NaN above infinity above the limit; where limit - |x| is negative
// as integers, its sign bit is set.)
bool copyInputs(const float* in, float* out, size_t n) {
  const uint32_t limit = std::bit_cast<uint32_t>(static_cast<float>(engine::inputLimit));
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), top = _mm_set1_epi32(static_cast<int>(limit));
  __m128i over = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    over = _mm_or_si128(over, _mm_sub_epi32(top, _mm_and_si128(v, magnitude)));
  }
  bool any = _mm_movemask_ps(_mm_castsi128_ps(over)) != 0;
  for (; i < n; ++i) {
    out[i] = in[i];
    any |= (std::bit_cast<uint32_t>(in[i]) & 0x7FFFFFFF) > limit;
  }
  return any;
}

}  // namespace

void engine::processChannel(int ch, const float* in, float* out, size_t n) {
  channel& c = channels[ch];
  size_t i = 0;
  for (; i < n && c.fadeLeft > 0; ++i) out[i] = static_cast<float>(sample(ch, in[i]));
  if (i == n) return;
  // The rest goes into the history at once (bad samples as 0, as taken),
  // then through the channel sample by sample.
  const size_t size = c.history.size(), count = n - i;
  bool bad = false;
  for (size_t k = 0; k < count;) {
    const size_t at = (c.written + k) & (size - 1), part = std::min(count - k, size - at);
    bad |= copyInputs(in + i + k, c.history.data() + at, part);
    k += part;
  }
  if (bad) [[unlikely]] {
    for (size_t k = count > size ? count - size : 0; k < count; ++k) {
      float& h = c.history[(c.written + k) & (size - 1)];
      h = static_cast<float>(taken(h));
    }
  }
  c.written += count;
  for (; i < n; ++i) out[i] = static_cast<float>(plain(ch, taken(in[i])));
}

}  // namespace bassdrune

// ---------------------------------------------------------------------------
// The stereo block path (stereo_kernel.inc), for two instruction sets.

namespace bassdrune {
namespace {

// The bits of the input limit as a float: the magnitude's bits of a float
// order like its values, NaN above infinity above the limit.
const uint32_t inputLimitBits = std::bit_cast<uint32_t>(static_cast<float>(engine::inputLimit));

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

// Takes n frames of input: x[i] = single(in · gain) for the left and right
// samples, the samples copied into the histories as they are. Tells whether
// any may be beyond the input limit or not finite: no false "no". (The
// magnitude's bits of a float order like its values, NaN above infinity above
// the limit, and the bits of two magnitudes ORed are at least either's.)
inline bool takeInputs(const float* left, const float* right, size_t n, double gain, __m128d* x, float* historyL,
                       float* historyR) {
  auto single2 = [](__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); };
  const __m128d g = _mm_set1_pd(gain);
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), top = _mm_set1_epi32(static_cast<int>(inputLimitBits));
  __m128i over = _mm_setzero_si128();  // the sign bit is set where limit - |x| < 0
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(historyL + i, l);
    _mm_storeu_ps(historyR + i, r);
    over = _mm_or_si128(over, _mm_sub_epi32(top, _mm_and_si128(_mm_castps_si128(_mm_or_ps(l, r)), magnitude)));
    const __m128 lo = _mm_unpacklo_ps(l, r), hi = _mm_unpackhi_ps(l, r);  // left, right of each frame
    x[i] = single2(_mm_mul_pd(_mm_cvtps_pd(lo), g));
    x[i + 1] = single2(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(lo, lo)), g));
    x[i + 2] = single2(_mm_mul_pd(_mm_cvtps_pd(hi), g));
    x[i + 3] = single2(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(hi, hi)), g));
  }
  bool any = _mm_movemask_ps(_mm_castsi128_ps(over)) != 0;
  for (; i < n; ++i) {
    historyL[i] = left[i];
    historyR[i] = right[i];
    any |= ((std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i])) & 0x7FFFFFFF) > inputLimitBits;
    x[i] = single2(_mm_mul_pd(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i))), g));
  }
  return any;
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
inline double largest(frames2 a) { return _mm_cvtsd_f64(_mm_max_sd(a, _mm_unpackhi_pd(a, a))); }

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

// Takes n frames of input: x[i] = single(in · gain) for the left and right
// samples, the samples copied into the histories as they are. Tells whether
// any may be beyond the input limit or not finite: no false "no" (see the
// two-lane version).
inline bool takeInputs(const float* left, const float* right, size_t n, double gain, __m128d* x, float* historyL,
                       float* historyR) {
  const __m256d g = _mm256_set1_pd(gain);
  auto scaled = [&](__m128 f) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(f), g))); };
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), top = _mm_set1_epi32(static_cast<int>(inputLimitBits));
  __m128i over = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128 l = _mm_loadu_ps(left + i), r = _mm_loadu_ps(right + i);
    _mm_storeu_ps(historyL + i, l);
    _mm_storeu_ps(historyR + i, r);
    over = _mm_or_si128(over, _mm_sub_epi32(top, _mm_and_si128(_mm_castps_si128(_mm_or_ps(l, r)), magnitude)));
    _mm256_storeu_pd(reinterpret_cast<double*>(x + i), scaled(_mm_unpacklo_ps(l, r)));
    _mm256_storeu_pd(reinterpret_cast<double*>(x + i + 2), scaled(_mm_unpackhi_ps(l, r)));
  }
  bool any = _mm_movemask_ps(_mm_castsi128_ps(over)) != 0;
  const __m128d g2 = _mm_set1_pd(gain);
  for (; i < n; ++i) {
    historyL[i] = left[i];
    historyR[i] = right[i];
    any |= ((std::bit_cast<uint32_t>(left[i]) | std::bit_cast<uint32_t>(right[i])) & 0x7FFFFFFF) > inputLimitBits;
    const __m128d v = _mm_mul_pd(_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i))), g2);
    x[i] = _mm_cvtps_pd(_mm_cvtpd_ps(v));
  }
  return any;
}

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
inline double largest(frames2 a) {
  const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(a), _mm256_extractf128_pd(a, 1));
  return _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
}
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

namespace {

void primeCrossover(engine& e, int ch, size_t count) {
  if (haveAVX2 ? packed4::primeFor(e, ch, count) : packed2::primeFor(e, ch, count)) return;
  // (Orders outside 1..5 never reach the branches; nothing to start.)
}

}  // namespace

bool engine::hasKernel(stereoKernel k) { return k == stereoKernel::sse2 || haveAVX2; }

void engine::processStereo(const float* inL, const float* inR, float* outL, float* outR, size_t frames) {
  processStereo(haveAVX2 ? stereoKernel::avx2 : stereoKernel::sse2, inL, inR, outL, outR, frames);
}

void engine::processStereo(stereoKernel k, const float* inL, const float* inR, float* outL, float* outR,
                           size_t frames) {
  size_t i = 0;
  // A crossover fade runs sample by sample.
  for (; i < frames && (channels[0].fadeLeft > 0 || channels[1].fadeLeft > 0); ++i) {
    const float l = inL[i], r = inR[i];
    outL[i] = static_cast<float>(sample(0, l));
    outR[i] = static_cast<float>(sample(1, r));
  }
  if (i == frames) return;
  const bool done = k == stereoKernel::avx2 && haveAVX2
                        ? packed4::process(*this, inL + i, inR + i, outL + i, outR + i, frames - i)
                        : packed2::process(*this, inL + i, inR + i, outL + i, outR + i, frames - i);
  if (done) return;
  for (; i < frames; ++i) {
    const float l = inL[i], r = inR[i];
    outL[i] = static_cast<float>(sample(0, l));
    outR[i] = static_cast<float>(sample(1, r));
  }
}

}  // namespace bassdrune

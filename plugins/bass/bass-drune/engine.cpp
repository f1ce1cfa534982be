#include "plugins/bass/bass-drune/engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <emmintrin.h>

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

void filterBranch::reset(int order) {
  const int used = (order + 1) / 2;
  for (int i = 0; i < used && i < static_cast<int>(sections.size()); ++i) sections[i].Reset();
}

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

void engine::restart(int ch) {
  const int order = current.order;
  channel& c = channels[ch];
  c.split.low.reset(order);
  c.split.high.reset(order);
  c.second.low.reset(order);
  c.second.high.reset(order);
  c.cut.Reset();
  c.peak = 1e-24;
}

}  // namespace bassdrune

// ---------------------------------------------------------------------------
// The stereo block path. Per sample and channel it performs the very same
// operations as engine::sample, in the same order, so the output bits are the
// same; it only arranges them differently:
//   - the two channels share every coefficient, so they run as the two lanes
//     of packed SSE2 values (each lane does exactly the scalar operation);
//   - a chunk of frames goes through three passes: the crossover (skewed, see
//     packedPath), the shaper with the low cut and the follower, and the gain
//     curve with the mix. The gain curve depends on nothing but the follower,
//     so its long chains are independent and overlap, four lanes wide where
//     the processor can (ORVSoftKneeGain::Gains);
//   - specializing on the order keeps the section states in registers.

namespace bassdrune {
namespace {

constexpr size_t chunkFrames = 64;

using v2 = __m128d;

inline v2 single2(v2 v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

struct packedSection {
  v2 b1, b2, a1, a2;
  v2 d0, d1;
};

template <bool firstOrder>
inline v2 packedStep(packedSection& p, v2 x) {
  const v2 y = single2(_mm_add_pd(x, p.d0));
  if constexpr (firstOrder) {
    p.d0 = _mm_sub_pd(_mm_mul_pd(p.b1, x), _mm_mul_pd(p.a1, y));
  } else {
    p.d0 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(p.b1, x), _mm_mul_pd(p.a1, y)), p.d1);
    p.d1 = _mm_sub_pd(_mm_mul_pd(p.b2, x), _mm_mul_pd(p.a2, y));
  }
  return y;
}

// One band of the crossover for both channels: the sections of the split and,
// for even orders, those of the second pass, as one chain of K sections. Each
// stage starts by scaling its input with its branch gain (filterBranch::sample).
//
// The chain runs skewed: in step i section j works on frame i - j, on what
// section j - 1 produced one step earlier. The sections of one step are then
// independent of each other and the processor overlaps them; every section
// still sees its frames in order, doing exactly what filterBranch::sample does.
template <int order>
struct packedPath {
  static constexpr int perStage = order / 2 + order % 2;
  static constexpr int stages = order % 2 == 0 ? 2 : 1;
  static constexpr int K = perStage * stages;

  packedSection s[K];
  v2 gain[stages];
  // carry[j]: section j's input for the next step. Every step reads only what
  // the step before wrote; the zeros only spare the compiler a proof of that.
  v2 carry[K]{};

  static constexpr bool firstOrder(int j) { return order % 2 != 0 && j == perStage - 1; }

  void load(const filterBranch* const l[stages], const filterBranch* const r[stages]) {
    for (int st = 0; st < stages; ++st) {
      gain[st] = _mm_set1_pd(l[st]->gain);
      for (int i = 0; i < perStage; ++i) {
        const dsp::biquad::Coefficients& c = l[st]->sections[i].coefficients;
        const dsp::biquad::Section& a = l[st]->sections[i];
        const dsp::biquad::Section& b = r[st]->sections[i];
        s[st * perStage + i] = {_mm_set1_pd(c.B1), _mm_set1_pd(c.B2), _mm_set1_pd(c.A1), _mm_set1_pd(c.A2),
                                _mm_set_pd(b.d0, a.d0), _mm_set_pd(b.d1, a.d1)};
      }
    }
  }
  // 0 in a lane whose section states are all finite, NaN otherwise (v - v
  // is 0 only for finite v). A first-order section has no d1.
  v2 nonFinite() const {
    v2 acc = _mm_setzero_pd();
    for (int j = 0; j < K; ++j) {
      acc = _mm_add_pd(acc, _mm_sub_pd(s[j].d0, s[j].d0));
      if (!firstOrder(j % perStage)) acc = _mm_add_pd(acc, _mm_sub_pd(s[j].d1, s[j].d1));
    }
    return acc;
  }
  void store(filterBranch* const l[stages], filterBranch* const r[stages]) const {
    for (int st = 0; st < stages; ++st) {
      for (int i = 0; i < perStage; ++i) {
        const packedSection& p = s[st * perStage + i];
        _mm_storel_pd(&l[st]->sections[i].d0, p.d0);
        _mm_storeh_pd(&r[st]->sections[i].d0, p.d0);
        _mm_storel_pd(&l[st]->sections[i].d1, p.d1);
        _mm_storeh_pd(&r[st]->sections[i].d1, p.d1);
      }
    }
  }

  // Section j in step i, when frame i - j exists (always, when not guarded).
  template <int j, bool guarded>
  inline void section(size_t i, size_t n, const v2* in, v2* out) {
    if constexpr (guarded) {
      if (i < static_cast<size_t>(j) || i - j >= n) return;
    }
    const size_t f = i - j;
    const v2 x = j == 0 ? single2(_mm_mul_pd(in[f], gain[0])) : carry[j];
    const v2 y = packedStep<firstOrder(j)>(s[j], x);
    if constexpr (j == K - 1) {
      out[f] = y;
    } else if constexpr ((j + 1) % perStage == 0) {
      carry[j + 1] = single2(_mm_mul_pd(y, gain[(j + 1) / perStage]));  // the next stage's input
    } else {
      carry[j + 1] = y;
    }
  }

  // Last section first, so that each section takes its input before the
  // section ahead of it overwrites it.
  template <bool guarded, int... J>
  inline void step(size_t i, size_t n, const v2* in, v2* out, std::integer_sequence<int, J...>) {
    (section<K - 1 - J, guarded>(i, n, in, out), ...);
  }
  template <bool guarded>
  inline void step(size_t i, size_t n, const v2* in, v2* out) {
    step<guarded>(i, n, in, out, std::make_integer_sequence<int, K>{});
  }
};

struct chunk {
  float raw[2 * chunkFrames];  // the input frames as given, left and right
  v2 x[chunkFrames];
  v2 low[chunkFrames];
  v2 high[chunkFrames];
  v2 y[chunkFrames];
  v2 peak[chunkFrames];
};

template <int order, bool straight>
void processAll(engine& e, const float* inL, const float* inR, float* outL, float* outR, size_t frames) {
  const settings& s = e.current;
  channel& L = e.channels[0];
  channel& R = e.channels[1];
  using path = packedPath<order>;
  const filterBranch* const lowL[] = {&L.split.low, &L.second.low};
  const filterBranch* const lowR[] = {&R.split.low, &R.second.low};
  const filterBranch* const highL[] = {&L.split.high, &L.second.high};
  const filterBranch* const highR[] = {&R.split.high, &R.second.high};
  path low, high;
  low.load(lowL, lowR);
  high.load(highL, highR);
  const dsp::biquad::Coefficients& cc = L.cut.coefficients;
  const v2 cb0 = _mm_set1_pd(cc.B0), cb1 = _mm_set1_pd(cc.B1), cb2 = _mm_set1_pd(cc.B2);
  const v2 ca1 = _mm_set1_pd(cc.A1), ca2 = _mm_set1_pd(cc.A2);
  v2 cd0 = _mm_set_pd(R.cut.d0, L.cut.d0), cd1 = _mm_set_pd(R.cut.d1, L.cut.d1);
  v2 peak = _mm_set_pd(R.peak, L.peak);

  const v2 input = _mm_set1_pd(s.input), rf = _mm_set1_pd(e.responseFactor);
  const v2 twoDecay = _mm_set1_pd(decay + decay), one = _mm_set1_pd(1), four = _mm_set1_pd(4);
  const v2 magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF)), floor = _mm_set1_pd(1e-24);
  const v2 high_ = _mm_set1_pd(s.high), mix = _mm_set1_pd(s.mix), rest = _mm_set1_pd(1 - s.mix);
  const v2 output = _mm_set1_pd(s.output), half = _mm_set1_pd(0.5), makeup = _mm_set1_pd(kneeMakeup);
  const v2 minusOne = _mm_set1_pd(-1);

  filterBranch* const lowLw[] = {&L.split.low, &L.second.low};
  filterBranch* const lowRw[] = {&R.split.low, &R.second.low};
  filterBranch* const highLw[] = {&L.split.high, &L.second.high};
  filterBranch* const highRw[] = {&R.split.high, &R.second.high};
  auto save = [&] {
    low.store(lowLw, lowRw);
    high.store(highLw, highRw);
    _mm_storel_pd(&L.cut.d0, cd0);
    _mm_storeh_pd(&R.cut.d0, cd0);
    _mm_storel_pd(&L.cut.d1, cd1);
    _mm_storeh_pd(&R.cut.d1, cd1);
    _mm_storel_pd(&L.peak, peak);
    _mm_storeh_pd(&R.peak, peak);
  };
  auto reload = [&] {
    low.load(lowL, lowR);
    high.load(highL, highR);
    cd0 = _mm_set_pd(R.cut.d0, L.cut.d0);
    cd1 = _mm_set_pd(R.cut.d1, L.cut.d1);
    peak = _mm_set_pd(R.peak, L.peak);
  };

  chunk k;
  for (size_t done = 0; done < frames; done += chunkFrames) {
    const size_t n = std::min(chunkFrames, frames - done);
    // The states as the chunk starts, for the rare chunk that has to be done
    // again sample by sample (below).
    if (done > 0) save();
    for (size_t i = 0; i < n; ++i) {
      const __m128 f = _mm_unpacklo_ps(_mm_load_ss(inL + done + i), _mm_load_ss(inR + done + i));
      _mm_storel_pi(reinterpret_cast<__m64*>(k.raw + 2 * i), f);
      k.x[i] = single2(_mm_mul_pd(_mm_cvtps_pd(f), input));
    }
    // The crossover, skewed (packedPath): steps K - 1 .. n - 1 have every
    // section busy; the first and last K - 1 steps fill and drain the chain.
    for (size_t i = 0; i < n + path::K - 1; ++i) {
      if (i >= path::K - 1 && i < n) {
        low.template step<false>(i, n, k.x, k.low);
        high.template step<false>(i, n, k.x, k.high);
      } else {
        low.template step<true>(i, n, k.x, k.low);
        high.template step<true>(i, n, k.x, k.high);
      }
    }
    for (size_t i = 0; i < n; ++i) {
      const v2 lo = k.low[i];
      const v2 harm = _mm_mul_pd(_mm_sub_pd(one, _mm_mul_pd(twoDecay, lo)), lo);
      // the low cut: Section::ProcessSample
      const v2 y = _mm_add_pd(_mm_mul_pd(cb0, harm), cd0);
      cd0 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(cb1, harm), _mm_mul_pd(ca1, y)), cd1);
      cd1 = _mm_sub_pd(_mm_mul_pd(cb2, harm), _mm_mul_pd(ca2, y));
      const v2 v = _mm_and_pd(_mm_mul_pd(four, y), magnitude);
      const v2 t = straight ? v : _mm_add_pd(single2(v), floor);
      peak = _mm_add_pd(peak, _mm_mul_pd(_mm_sub_pd(t, peak), rf));
      k.y[i] = y;
      k.peak[i] = peak;
    }
    v2 gains[chunkFrames];
    if constexpr (straight) {
      for (size_t i = 0; i < n; ++i) gains[i] = _mm_div_pd(one, _mm_max_pd(one, k.peak[i]));  // 1 / (peak < 1 ? 1 : peak)
    } else {
      kneeCurve.Gains(reinterpret_cast<const double*>(k.peak), reinterpret_cast<double*>(gains), 2 * n);
      for (size_t i = 0; i < n; ++i) gains[i] = _mm_mul_pd(gains[i], makeup);
    }
    __m128 outputs = _mm_setzero_ps();  // stays 0 while every output is finite
    for (size_t i = 0; i < n; ++i) {
      v2 g = _mm_mul_pd(_mm_mul_pd(gains[i], half), _mm_mul_pd(four, k.y[i]));
      g = _mm_min_pd(one, g);       // g > 1 ? 1 : g, NaN kept
      g = _mm_max_pd(minusOne, g);  // g < -1 ? -1 : g, NaN kept
      const v2 sum =
          _mm_add_pd(_mm_mul_pd(k.high[i], high_), _mm_add_pd(_mm_mul_pd(mix, single2(g)), _mm_mul_pd(k.low[i], rest)));
      const __m128 o = _mm_cvtpd_ps(_mm_mul_pd(sum, output));
      outputs = _mm_add_ps(outputs, _mm_sub_ps(o, o));
      _mm_store_ss(outL + done + i, o);
      _mm_store_ss(outR + done + i, _mm_shuffle_ps(o, o, 1));
    }
    // A state that turned NaN or infinite stays so, so the states at the end
    // of the chunk and its outputs show whether sample() would have restarted
    // a channel anywhere in it. Then the chunk is done again by sample() from
    // the states it started with. An input sample that is not finite, which
    // sample() takes as 0, always leaves both bands' states non-finite, so
    // such chunks are done again too.
    v2 states = _mm_add_pd(_mm_add_pd(low.nonFinite(), high.nonFinite()),
                           _mm_add_pd(_mm_sub_pd(cd0, cd0), _mm_sub_pd(cd1, cd1)));
    states = _mm_add_pd(states, _mm_sub_pd(peak, peak));
    if (_mm_movemask_pd(_mm_cmpunord_pd(states, states)) | _mm_movemask_ps(_mm_cmpunord_ps(outputs, outputs)))
        [[unlikely]] {
      for (size_t i = 0; i < n; ++i) {
        outL[done + i] = static_cast<float>(e.sample(0, k.raw[2 * i]));
        outR[done + i] = static_cast<float>(e.sample(1, k.raw[2 * i + 1]));
      }
      reload();
    }
  }
  save();
}

// The packed path needs both channels on the same coefficients, which
// configure always gives them.
bool sameCoefficients(const engine& e) {
  const channel& L = e.channels[0];
  const channel& R = e.channels[1];
  auto same = [](const filterBranch& a, const filterBranch& b) {
    if (a.gain != b.gain || a.count != b.count || a.odd != b.odd) return false;
    for (int i = 0; i < a.count; ++i) {
      if (!(a.sections[i].coefficients == b.sections[i].coefficients)) return false;
    }
    return true;
  };
  return same(L.split.low, R.split.low) && same(L.split.high, R.split.high) && same(L.second.low, R.second.low) &&
         same(L.second.high, R.second.high) && L.cut.coefficients == R.cut.coefficients;
}

template <bool straight>
bool dispatch(engine& e, const float* inL, const float* inR, float* outL, float* outR, size_t frames) {
  const int order = e.current.order;
  // The branches must hold the sections of the configured order.
  const int count = order / 2 + order % 2;
  if (e.channels[0].split.low.count != count || e.channels[0].split.low.odd != (order % 2 != 0)) return false;
  switch (order) {
    case 1: processAll<1, straight>(e, inL, inR, outL, outR, frames); return true;
    case 2: processAll<2, straight>(e, inL, inR, outL, outR, frames); return true;
    case 3: processAll<3, straight>(e, inL, inR, outL, outR, frames); return true;
    case 4: processAll<4, straight>(e, inL, inR, outL, outR, frames); return true;
    case 5: processAll<5, straight>(e, inL, inR, outL, outR, frames); return true;
    default: return false;
  }
}

}  // namespace

void engine::processStereo(const float* inL, const float* inR, float* outL, float* outR, size_t frames) {
  if (sameCoefficients(*this)) {
    if (straight ? dispatch<true>(*this, inL, inR, outL, outR, frames)
                 : dispatch<false>(*this, inL, inR, outL, outR, frames)) {
      return;
    }
  }
  for (size_t i = 0; i < frames; ++i) {
    const float l = inL[i], r = inR[i];
    outL[i] = static_cast<float>(sample(0, l));
    outR[i] = static_cast<float>(sample(1, r));
  }
}

}  // namespace bassdrune

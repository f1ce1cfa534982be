#include "plugins/bass/bass-drune/engine.h"

#include <cmath>
#include <numbers>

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

// k^n by repeated squaring: the same products on every machine, independent
// of how a library's pow rounds.
double integerPower(double k, int n) {
  double result = 1;
  double base = k;
  while (n > 0) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n > 0) base *= base;
  }
  return result;
}

}  // namespace

void filterBranch::reset(int order) {
  const int used = (order + 1) / 2;
  for (int i = 0; i < used && i < static_cast<int>(sections.size()); ++i) sections[i].Reset();
}

void splitFilter::configure(int newOrder, double rate, double cutoff) {
  const double k = std::tan(std::numbers::pi * cutoff / rate);
  const int half = newOrder / 2;
  double scale = 1;
  // The Butterworth pole pairs. Each section's numerator is normalized to
  // B0 = 1; the gains are gathered in scale and applied at the branch input.
  for (int i = 0; i < half; ++i) {
    const double q = 0.5 / std::sin(static_cast<double>(2 * i + 1) * std::numbers::pi / static_cast<double>(2 * newOrder));
    const dsp::biquad::Coefficients c = dsp::design::Highpass(cutoff, q, rate);
    low.sections[i].coefficients = {1, 2, 1, c.A1, c.A2};
    high.sections[i].coefficients = {1, -2, 1, c.A1, c.A2};
    scale = scale * c.B0;
  }
  int count = half;
  const bool odd = newOrder % 2 != 0;
  if (odd) {
    const double b = 1 / (1 + k);
    const double a1 = (k - 1) * b;
    low.sections[half].coefficients = {1, 1, 0, a1, 0};
    high.sections[half].coefficients = {1, -1, 0, a1, 0};
    scale = scale * b;
    count = half + 1;
  }
  low.count = high.count = count;
  low.odd = high.odd = odd;
  // The low-pass sections' gains are the high-pass ones times k² (k for the
  // first-order pair).
  low.gain = integerPower(k, newOrder) * scale;
  high.gain = scale;

  if (newOrder != order) {
    for (filterBranch* b : {&low, &high}) {
      for (dsp::biquad::Section& s : b->sections) s.Reset();
    }
  }
  order = newOrder;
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
  const int order = current.order;
  for (channel& c : channels) {
    c.split.low.reset(order);
    c.split.high.reset(order);
    c.second.low.reset(order);
    c.second.high.reset(order);
    c.cut.Reset();
    c.peak = 1e-24;
  }
}

}  // namespace bassdrune

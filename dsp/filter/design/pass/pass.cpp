/*
 * Builds high-pass coefficients after checking the frequency and replacing an unusable q.
 */
#include "dsp/filter/design/pass/pass.h"

#include <cmath>
#include <numbers>

namespace dsp::pass {

bool validPassband(double freq, double sampleRate) {
  // Negated so that a NaN rate fails too.
  if (!(sampleRate > 0) || std::isinf(sampleRate)) return false;
  if (std::isnan(freq) || std::isinf(freq)) return false;
  return freq > 0 && freq < 0.5 * sampleRate;
}

double normalizedQ(double q) {
  if (q > 0 && std::isfinite(q)) return q;
  return 0.7071067811865476;  // 1/√2
}

biquad::Coefficients HighpassRBJ(double freq, double q, double sampleRate) {
  if (!validPassband(freq, sampleRate)) return biquad::Identity;
  q = normalizedQ(q);
  // At a quarter of the sample rate w0 is π/2; with q 0.5, alpha is 1, a0 is 2 and B0 is 0.25.
  const double w0 = 2 * std::numbers::pi * freq / sampleRate;
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / (2 * q);
  const double a0 = 1 + alpha;
  if (a0 == 0) return biquad::Identity;
  biquad::Coefficients c;
  c.B0 = (0.5 * (1 + cw)) / a0;
  // Minus twice B0, so the numerator cancels at DC.
  c.B1 = -(1 + cw) / a0;
  c.B2 = c.B0;
  c.A1 = (-2 * cw) / a0;
  c.A2 = (1 - alpha) / a0;
  return c;
}

}  // namespace dsp::pass

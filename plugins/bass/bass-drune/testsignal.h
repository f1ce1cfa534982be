// A generated stereo test signal for the processor's tests and benchmarks:
// a bass-heavy chord, a logarithmic sine sweep over the audio band and short
// decaying transients, peaking just below full scale. The same rate and
// length always give the same samples.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace bassdrune::testsignal {

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

inline Stereo Generate(double rate, int frames) {
  Stereo s;
  s.left.resize(frames);
  s.right.resize(frames);
  constexpr double tau = 2 * std::numbers::pi;
  const double chord[][2] = {{41.2, 0.22}, {55.0, 0.2}, {82.4, 0.14}, {110.0, 0.1}, {164.8, 0.05}};
  const double seconds = frames / rate;
  const double f0 = 20, f1 = 0.45 * rate;
  uint32_t noise = 12345;
  for (int n = 0; n < frames; ++n) {
    const double t = n / rate;
    double l = 0, r = 0;
    for (const auto& [f, a] : chord) {
      l += a * std::sin(tau * f * t);
      r += a * std::sin(tau * f * t + 0.3);
    }
    // Sweep: phase of a logarithmic chirp from f0 to f1 over the signal.
    const double ratio = std::log(f1 / f0);
    const double phase = tau * f0 * seconds / ratio * (std::exp(t / seconds * ratio) - 1);
    l += 0.12 * std::sin(phase);
    r += 0.12 * std::cos(phase);
    // A decaying noise burst every quarter second.
    const double since = std::fmod(t, 0.25);
    if (since < 0.02) {
      noise = noise * 1664525u + 1013904223u;
      const double v = (static_cast<double>(noise >> 8) / 8388608.0 - 1) * std::exp(-since * 300);
      l += 0.15 * v;
      r -= 0.12 * v;
    }
    s.left[n] = static_cast<float>(l);
    s.right[n] = static_cast<float>(r);
  }
  return s;
}

}  // namespace bassdrune::testsignal

// One second-order filter section in transposed direct form II.
//
// The denominator is normalized (a0 = 1), so a section is five coefficients
// and two state values. The state can be read and replaced, which lets a
// caller keep a running filter's memory across a coefficient change or move
// it into another section.
#pragma once

#include <array>

namespace dsp::biquad {

struct Coefficients {
  double B0 = 0;
  double B1 = 0;
  double B2 = 0;
  double A1 = 0;
  double A2 = 0;

  friend bool operator==(const Coefficients&, const Coefficients&) = default;
};

// The pass-through section: y = x.
inline constexpr Coefficients Identity{1, 0, 0, 0, 0};

struct Section {
  Coefficients coefficients;
  double d0 = 0;
  double d1 = 0;

  // y = B0·x + d0; d0 = B1·x - A1·y + d1; d1 = B2·x - A2·y.
  double ProcessSample(double x) {
    const Coefficients& c = coefficients;
    const double y = c.B0 * x + d0;
    d0 = c.B1 * x - c.A1 * y + d1;
    d1 = c.B2 * x - c.A2 * y;
    return y;
  }

  void Reset() {
    d0 = 0;
    d1 = 0;
  }

  std::array<double, 2> State() const { return {d0, d1}; }
  void SetState(std::array<double, 2> state) {
    d0 = state[0];
    d1 = state[1];
  }
};

}  // namespace dsp::biquad

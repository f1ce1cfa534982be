// Pass filters: coefficient recipes for high-pass sections.
#pragma once

#include "dsp/filter/biquad/biquad.h"

namespace dsp::pass {

// True when freq lies strictly between 0 and half the sample rate and both are
// finite numbers.
bool validPassband(double freq, double sampleRate);

// q itself when it is positive and finite, else the Butterworth 1/√2.
double normalizedQ(double q);

// The second-order high-pass of the RBJ audio EQ cookbook, normalized to
// a0 = 1. A frequency outside the passband (or a degenerate design) gives the
// identity section, so a bad setting never produces a broken filter.
biquad::Coefficients HighpassRBJ(double freq, double q, double sampleRate);

}  // namespace dsp::pass

// Filter design entry points: the coefficient recipes of the families below,
// reached by the kind of filter a caller wants.
#pragma once

#include "dsp/filter/biquad/biquad.h"

namespace dsp::design {

// A second-order high-pass at freq Hz with quality q (see pass::HighpassRBJ).
biquad::Coefficients Highpass(double freq, double q, double sampleRate);

}  // namespace dsp::design

/*
 * Forwards the high-pass request unchanged to the pass family, which handles invalid settings.
 */
#include "dsp/filter/design/design.h"

#include "dsp/filter/design/pass/pass.h"

namespace dsp::design {

biquad::Coefficients Highpass(double freq, double q, double sampleRate) {
  return pass::HighpassRBJ(freq, q, sampleRate);
}

}  // namespace dsp::design

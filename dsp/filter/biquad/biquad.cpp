#include "dsp/filter/biquad/biquad.h"

namespace dsp::biquad {

// The section is small enough to live in the header, where the sample loops of
// its users can inline it; this unit only anchors the package's library.
static_assert(sizeof(Section) == 7 * sizeof(double));

}  // namespace dsp::biquad

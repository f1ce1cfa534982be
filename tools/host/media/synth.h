// The built-in demo input: a short groove with a bass line, a kick drum and an
// upper-range part (plucked chords and hi-hats), at 120 beats per minute.
// Everything is computed from fixed seeds, so the same arguments always give
// the same samples.
#pragma once

#include <vector>

namespace tools::host {

struct DemoInput {
  int rate = 48000;
  double seconds = 8;
};

// Interleaved stereo samples, peak at -3 dBFS.
std::vector<float> SynthesizeDemoInput(const DemoInput& opts);

}  // namespace tools::host

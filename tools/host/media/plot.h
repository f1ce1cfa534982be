// Spectrum plots: the smoothed spectra of several signals on one picture, with
// the bass range (20 to 300 Hz) widened to half of the frequency axis, and
// below them the change each signal shows against the first (the reference).
#pragma once

#include <string>
#include <vector>

#include "tools/host/media/image.h"
#include "tools/host/media/spectrum.h"

namespace tools::host {

struct PlotSeries {
  std::string label;
  Spectrum spectrum;
};

struct PlotOptions {
  int width = 1280;
  int height = 720;
  std::string title = "Spectra";
};

// The horizontal position (0..1) of a frequency on the plot's axis.
double PlotFrequencyPosition(double hz);

// The first series is drawn as the reference (the input).
Canvas PlotSpectra(const std::vector<PlotSeries>& series, const PlotOptions& opts);

}  // namespace tools::host

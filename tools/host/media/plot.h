// Spectrum plots: the smoothed spectra of several signals on one picture, with
// the bass range (20 to 300 Hz) widened to half of the frequency axis, and
// below them the change each signal shows against the first (the reference).
//
// Curves that lie on top of each other are drawn in turns, dash by dash, so
// each stays visible; a curve that coincides with an earlier one everywhere
// (within a pixel) says so in the legend, with the largest difference between
// them ("within 0.2 dB of ..."). The change panel's scale follows the changes
// (at least 3 dB from top to bottom), and leaves out the bands where the
// reference is silent, more than 60 dB below its loudest band, where a change
// is noise. The legend takes as many columns as it needs in the spectra
// panel, beside the bass range; entries beyond what fits there are counted in
// its last line instead of named.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "base/error.h"
#include "tools/host/media/image.h"
#include "tools/host/media/spectrum.h"
#include "tools/host/media/surface.h"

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

// Draws the plot; the first series is the reference (the input). Answers how
// many series the legend names (the first ones).
size_t DrawSpectra(Surface& surface, const std::vector<PlotSeries>& series, const PlotOptions& opts);

// The plot as pixels.
std::expected<Canvas, base::Error> PlotSpectra(const std::vector<PlotSeries>& series, const PlotOptions& opts);

// Writes the plot as the file's extension says: .png or .svg (any other is
// refused, see PlotPictureType).
base::Error WritePlot(const std::string& path, const std::vector<PlotSeries>& series, const PlotOptions& opts,
                      size_t* named = nullptr);

// The picture type a plot file name asks for, or the error that lists the
// supported extensions.
std::expected<PictureType, base::Error> PlotPictureType(const std::string& path);

}  // namespace tools::host

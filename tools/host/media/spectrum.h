// Spectra and levels of audio signals, for comparing inputs and outputs.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tools::host {

// In-place radix-2 FFT; the size must be a power of two.
void FFT(std::span<std::complex<double>> data);

// Averaged power spectrum of the channels (Welch's method: Blackman-Harris
// windows an eighth of their length apart, each zero-padded to a power of two
// at least twice its length, so the bins sample its spectrum finely).
// power[k] is the mean-square signal level carried by bin k (k = 0 ..
// size/2): the bins add up to the signal's mean square, and summing bins gives
// the level of a band. Samples that are not finite count as 0.
struct Spectrum {
  double rate = 0;
  int64_t size = 0;  // FFT length
  std::vector<double> power;
  // The power of the bins below k (k = 0 .. size/2 + 1), so that a band costs
  // two look-ups; PowerSpectrum fills it. Each sum is kept as a value and its
  // rounding error, so a band far below the loudest keeps its digits.
  struct Sum {
    double value = 0, error = 0;
  };
  std::vector<Sum> cumulative;
  double BinHz() const { return rate / static_cast<double>(size); }
  // Mean-square level of [lowHz, highHz); a bin that straddles an edge counts
  // with the share of its width inside.
  double Band(double lowHz, double highHz) const;
};

// Analysis windows last this long whatever the rate, so the same signal
// gives the same spectrum and band levels at every rate; a signal shorter
// than that is analysed as one window over all of it.
inline constexpr double kAnalysisWindowSeconds = 1.0;

// interleaved: frames × channels samples.
Spectrum PowerSpectrum(std::span<const float> interleaved, int channels, double rate);
// The same with windows of windowLength frames.
Spectrum PowerSpectrumOfWindow(std::span<const float> interleaved, int channels, double rate, int64_t windowLength);

struct Band {
  double low;
  double high;
  std::string label;
};

// The bands the level table reports, from the sub-bass up.
const std::vector<Band>& ReportBands();

struct Levels {
  double peakDb = 0;  // largest absolute sample, dBFS
  double rmsDb = 0;   // over all channels, dBFS (a full-scale sine is -3.0)
  std::vector<double> bandDb;  // per ReportBands(), dBFS
  // Samples that are NaN or infinite; the levels are those of the others.
  int64_t nonFinite = 0;
};

Levels MeasureLevels(std::span<const float> interleaved, int channels, double rate);
// The same with the band levels from the signal's spectrum, computed already.
Levels MeasureLevels(std::span<const float> interleaved, const Spectrum& spectrum);

// The level in dB of the band of `octaveFraction` octaves around each of the
// given frequencies (for plotting: broadband signals come out level-true).
std::vector<double> SmoothedDb(const Spectrum& s, std::span<const double> frequencies, double octaveFraction);

double ToDb(double meanSquare);

}  // namespace tools::host

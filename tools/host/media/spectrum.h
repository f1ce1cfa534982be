// Spectra and levels of audio signals, for comparing inputs and outputs.
#pragma once

#include <complex>
#include <span>
#include <string>
#include <vector>

namespace tools::host {

// In-place radix-2 FFT; the size must be a power of two.
void FFT(std::span<std::complex<double>> data);

// Averaged power spectrum of the channels (Welch's method: Hann windows of
// `size` samples overlapping by half). power[k] is the mean-square signal
// level carried by bin k (k = 0 .. size/2), so summing bins gives the level of
// a band.
struct Spectrum {
  double rate = 0;
  int size = 0;
  std::vector<double> power;
  double BinHz() const { return rate / size; }
  // Mean-square level of [lowHz, highHz).
  double Band(double lowHz, double highHz) const;
};

// interleaved: frames × channels samples.
Spectrum PowerSpectrum(std::span<const float> interleaved, int channels, double rate, int size = 8192);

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
};

Levels MeasureLevels(std::span<const float> interleaved, int channels, double rate);

// The level in dB of the band of `octaveFraction` octaves around each of the
// given frequencies (for plotting: broadband signals come out level-true).
std::vector<double> SmoothedDb(const Spectrum& s, std::span<const double> frequencies, double octaveFraction);

double ToDb(double meanSquare);

}  // namespace tools::host

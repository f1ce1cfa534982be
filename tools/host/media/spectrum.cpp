#include "tools/host/media/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools::host {

void FFT(std::span<std::complex<double>> a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double ang = -2 * std::numbers::pi / static_cast<double>(len);
    std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

double Spectrum::Band(double lowHz, double highHz) const {
  double sum = 0;
  for (size_t k = 0; k < power.size(); ++k) {
    double f = static_cast<double>(k) * BinHz();
    if (f >= lowHz && f < highHz) sum += power[k];
  }
  return sum;
}

Spectrum PowerSpectrum(std::span<const float> x, int channels, double rate, int size) {
  Spectrum s;
  s.rate = rate;
  s.size = size;
  s.power.assign(static_cast<size_t>(size / 2 + 1), 0.0);
  const int64_t frames = channels > 0 ? static_cast<int64_t>(x.size()) / channels : 0;
  if (frames == 0) return s;

  std::vector<double> window(static_cast<size_t>(size));
  double windowPower = 0;
  for (int i = 0; i < size; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / size);
    windowPower += window[i] * window[i];
  }
  std::vector<std::complex<double>> buf(static_cast<size_t>(size));
  const int hop = size / 2;
  int segments = 0;
  // A signal shorter than one window is analysed as one zero-padded segment.
  for (int64_t start = 0; start == 0 || start + size <= frames; start += hop) {
    for (int c = 0; c < channels; ++c) {
      for (int i = 0; i < size; ++i) {
        int64_t f = start + i;
        double v = f < frames ? x[static_cast<size_t>(f * channels + c)] : 0.0;
        buf[i] = v * window[i];
      }
      FFT(buf);
      for (int k = 0; k <= size / 2; ++k) {
        double p = std::norm(buf[k]) / (static_cast<double>(size) * windowPower);
        // One-sided: every bin but DC and Nyquist stands for two.
        if (k != 0 && k != size / 2) p *= 2;
        s.power[k] += p;
      }
      ++segments;
    }
    if (start + size >= frames) break;
  }
  for (double& p : s.power) p /= segments;
  return s;
}

const std::vector<Band>& ReportBands() {
  static const std::vector<Band> bands = {
      {20, 60, "20-60 Hz"},       {60, 150, "60-150 Hz"},     {150, 400, "150-400 Hz"},
      {400, 2000, "400-2k Hz"},   {2000, 20000, "2k-20k Hz"},
  };
  return bands;
}

double ToDb(double meanSquare) { return meanSquare > 1e-30 ? 10 * std::log10(meanSquare) : -300.0; }

Levels MeasureLevels(std::span<const float> x, int channels, double rate) {
  Levels l;
  double peak = 0, sum = 0;
  for (float v : x) {
    peak = std::max(peak, static_cast<double>(std::abs(v)));
    sum += static_cast<double>(v) * v;
  }
  l.peakDb = peak > 0 ? 20 * std::log10(peak) : -300.0;
  l.rmsDb = ToDb(x.empty() ? 0 : sum / static_cast<double>(x.size()));
  Spectrum s = PowerSpectrum(x, channels, rate);
  for (const Band& b : ReportBands()) l.bandDb.push_back(ToDb(s.Band(b.low, b.high)));
  return l;
}

std::vector<double> SmoothedDb(const Spectrum& s, std::span<const double> freqs, double fraction) {
  std::vector<double> out;
  out.reserve(freqs.size());
  const double half = std::pow(2.0, fraction / 2);
  for (double f : freqs) {
    double lo = f / half, hi = f * half;
    // The level of the fractional-octave band around f. Where the band is
    // narrower than the bins, the nearest bin's power is scaled to its width.
    double sum = 0;
    int bins = 0;
    for (size_t k = static_cast<size_t>(std::max(1.0, std::ceil(lo / s.BinHz())));
         k < s.power.size() && static_cast<double>(k) * s.BinHz() < hi; ++k) {
      sum += s.power[k];
      ++bins;
    }
    if (bins < 2) {
      size_t k = std::min(s.power.size() - 1, static_cast<size_t>(std::llround(f / s.BinHz())));
      sum = s.power[k] * (hi - lo) / s.BinHz();
    }
    out.push_back(ToDb(sum));
  }
  return out;
}

}  // namespace tools::host

#include "tools/host/media/spectrum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tools::host {

namespace {

// A radix-2 transform of one size with its twiddle factors computed once.
class Transform {
 public:
  explicit Transform(size_t n) : n_(n), twiddles_(n / 2) {
    for (size_t k = 0; k < n / 2; ++k) {
      twiddles_[k] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
    }
  }

  void Run(std::span<std::complex<double>> a) const {
    const size_t n = n_;
    for (size_t i = 1, j = 0; i < n; ++i) {
      size_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
      const size_t half = len / 2, stride = n / len;
      for (size_t i = 0; i < n; i += len) {
        for (size_t k = 0; k < half; ++k) {
          const std::complex<double> u = a[i + k], v = a[i + k + half] * twiddles_[k * stride];
          a[i + k] = u + v;
          a[i + k + half] = u - v;
        }
      }
    }
  }

 private:
  size_t n_;
  std::vector<std::complex<double>> twiddles_;
};

double finite(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

}  // namespace

void FFT(std::span<std::complex<double>> a) { Transform(a.size()).Run(a); }

double Spectrum::Band(double lowHz, double highHz) const {
  // Bin k stands for [k - 1/2, k + 1/2) bins.
  const double bin = BinHz();
  if (power.empty() || !(highHz > lowHz)) return 0;
  const double lo = std::max(0.0, lowHz / bin), hi = std::min(static_cast<double>(power.size()), highHz / bin);
  double sum = 0;
  for (size_t k = static_cast<size_t>(std::max(0.0, std::floor(lo + 0.5)));
       k < power.size() && static_cast<double>(k) - 0.5 < hi; ++k) {
    const double from = std::max(lo, static_cast<double>(k) - 0.5), to = std::min(hi, static_cast<double>(k) + 0.5);
    if (to > from) sum += power[k] * (to - from);
  }
  return sum;
}

Spectrum PowerSpectrum(std::span<const float> x, int channels, double rate) {
  return PowerSpectrumOfWindow(x, channels, rate, std::llround(kAnalysisWindowSeconds * rate));
}

Spectrum PowerSpectrumOfWindow(std::span<const float> x, int channels, double rate, int64_t windowLength) {
  Spectrum s;
  s.rate = rate;
  const int64_t frames = channels > 0 ? static_cast<int64_t>(x.size()) / channels : 0;
  const int64_t length = std::max<int64_t>(1, std::min(windowLength, frames));
  int64_t size = 2;
  while (size < 4 * length) size *= 2;
  s.size = size;
  s.power.assign(static_cast<size_t>(size / 2 + 1), 0.0);
  if (frames == 0) return s;

  // Blackman-Harris (four terms): side lobes 92 dB down, so a tone leaves
  // nothing measurable in the bands beside its own.
  std::vector<double> window(static_cast<size_t>(length));
  double windowPower = 0;
  for (int64_t i = 0; i < length; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length);
    window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    windowPower += window[i] * window[i];
  }
  const Transform transform(static_cast<size_t>(size));
  std::vector<std::complex<double>> buf(static_cast<size_t>(size));
  const int64_t hop = std::max<int64_t>(1, length / 2);
  const double scale = 1.0 / (static_cast<double>(size) * windowPower);
  int64_t segments = 0;
  for (int64_t start = 0; start + length <= frames; start += hop) {
    // Two channels per transform, one as the real and one as the imaginary
    // part: the bins of both together are (|Z[k]|² + |Z[n-k]|²) / 2.
    for (int c = 0; c < channels; c += 2) {
      const bool pair = c + 1 < channels;
      for (int64_t i = 0; i < size; ++i) {
        if (i < length) {
          const size_t f = static_cast<size_t>((start + i) * channels + c);
          buf[i] = {finite(x[f]) * window[i], pair ? finite(x[f + 1]) * window[i] : 0.0};
        } else {
          buf[i] = 0;
        }
      }
      transform.Run(buf);
      for (int64_t k = 0; k <= size / 2; ++k) {
        double p = (std::norm(buf[k]) + std::norm(buf[(size - k) % size])) / 2 * scale;
        // One-sided: every bin but DC and Nyquist stands for two.
        if (k != 0 && k != size / 2) p *= 2;
        s.power[k] += p;
      }
      segments += pair ? 2 : 1;
    }
  }
  for (double& p : s.power) p /= static_cast<double>(segments);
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
  return MeasureLevels(x, PowerSpectrum(x, channels, rate));
}

Levels MeasureLevels(std::span<const float> x, const Spectrum& s) {
  Levels l;
  double peak = 0, sum = 0;
  for (float v : x) {
    if (!std::isfinite(v)) {
      ++l.nonFinite;
      continue;
    }
    peak = std::max(peak, static_cast<double>(std::abs(v)));
    sum += static_cast<double>(v) * v;
  }
  const int64_t counted = static_cast<int64_t>(x.size()) - l.nonFinite;
  l.peakDb = peak > 0 ? 20 * std::log10(peak) : -300.0;
  l.rmsDb = ToDb(counted == 0 ? 0 : sum / static_cast<double>(counted));
  for (const Band& b : ReportBands()) l.bandDb.push_back(ToDb(s.Band(b.low, b.high)));
  return l;
}

std::vector<double> SmoothedDb(const Spectrum& s, std::span<const double> freqs, double fraction) {
  std::vector<double> out;
  out.reserve(freqs.size());
  const double half = std::pow(2.0, fraction / 2);
  // The level of the fractional-octave band around each frequency; where the
  // band is narrower than a bin, its share of that bin.
  for (double f : freqs) out.push_back(ToDb(s.Band(f / half, f * half)));
  return out;
}

}  // namespace tools::host

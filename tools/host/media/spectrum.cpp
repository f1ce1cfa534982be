#include "tools/host/media/spectrum.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace tools::host {

namespace {

// A radix-2 transform of one size with its twiddle factors computed once,
// stage by stage, so that each stage reads its own in order.
class Transform {
 public:
  explicit Transform(size_t n) : n_(n), twiddles_(n > 1 ? n - 1 : 0) {
    // Stage of length len keeps its len/2 factors at offset len/2 - 1.
    for (size_t len = 2; len <= n; len <<= 1) {
      for (size_t k = 0; k < len / 2; ++k) {
        twiddles_[len / 2 - 1 + k] =
            std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(len));
      }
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
      const size_t half = len / 2;
      const std::complex<double>* w = twiddles_.data() + half - 1;
      for (size_t i = 0; i < n; i += len) {
        std::complex<double>* lo = a.data() + i;
        std::complex<double>* hi = lo + half;
        for (size_t k = 0; k < half; ++k) {
          // The product written out: std::complex's operator* takes the
          // slow path that sorts out infinities and NaNs.
          const double re = hi[k].real() * w[k].real() - hi[k].imag() * w[k].imag();
          const double im = hi[k].real() * w[k].imag() + hi[k].imag() * w[k].real();
          const std::complex<double> u = lo[k];
          lo[k] = {u.real() + re, u.imag() + im};
          hi[k] = {u.real() - re, u.imag() - im};
        }
      }
    }
  }

  size_t Size() const { return n_; }

 private:
  size_t n_;
  std::vector<std::complex<double>> twiddles_;
};

// The transform of the last size used on this thread: files of one kind are
// analysed one after another.
const Transform& transformOf(size_t n) {
  thread_local std::unique_ptr<Transform> last;
  if (!last || last->Size() != n) last = std::make_unique<Transform>(n);
  return *last;
}

double finite(float v) { return std::isfinite(v) ? static_cast<double>(v) : 0.0; }

}  // namespace

void FFT(std::span<std::complex<double>> a) { transformOf(a.size()).Run(a); }

double Spectrum::Band(double lowHz, double highHz) const {
  // Bin k stands for [k - 1/2, k + 1/2) bins, its power spread evenly over it.
  if (power.empty() || !(highHz > lowHz)) return 0;
  const bool summed = cumulative.size() == power.size() + 1;
  const double last = static_cast<double>(power.size()) - 0.5;
  // The power below x bins.
  auto below = [&](double x) {
    x = std::clamp(x, -0.5, last);
    const size_t k = std::min(power.size() - 1, static_cast<size_t>(std::floor(x + 0.5)));
    Sum sum;
    if (summed) {
      sum = cumulative[k];
    } else {
      for (size_t i = 0; i < k; ++i) sum.value += power[i];
    }
    sum.error += power[k] * (x + 0.5 - static_cast<double>(k));
    return sum;
  };
  const Sum a = below(lowHz / BinHz()), b = below(highHz / BinHz());
  // Two sums of nearly the same size differ exactly; their errors carry the
  // digits a band far below them needs.
  return std::max(0.0, (b.value - a.value) + (b.error - a.error));
}

Spectrum PowerSpectrum(std::span<const float> x, int channels, double rate) {
  return PowerSpectrumOfWindow(x, channels, rate, std::llround(kAnalysisWindowSeconds * rate));
}

Spectrum PowerSpectrumOfWindow(std::span<const float> x, int channels, double rate, int64_t windowLength) {
  Spectrum s;
  s.rate = rate;
  const int64_t frames = channels > 0 ? static_cast<int64_t>(x.size()) / channels : 0;
  // The window moves by an eighth of its length (by one sample when it is
  // shorter than eight).
  int64_t length = std::max<int64_t>(1, std::min(windowLength, frames));
  if (length >= 8) length -= length % 8;
  const int64_t hop = length >= 8 ? length / 8 : 1;
  int64_t size = 2;
  while (size < 2 * length) size *= 2;
  s.size = size;
  s.power.assign(static_cast<size_t>(size / 2 + 1), 0.0);
  s.cumulative.assign(s.power.size() + 1, Spectrum::Sum{});
  if (frames == 0) return s;

  // Blackman-Harris (four terms): side lobes 92 dB down, so a tone leaves
  // nothing measurable in the bands beside its own. Its square is a sum of
  // cosines up to the sixth harmonic, so the squares of windows an eighth of
  // their length apart add up to the same at every sample: every sample
  // counts alike, whatever the signal's rhythm (windows half their length
  // apart would weigh a beat that falls on their middles twice), except near
  // the ends, where the windows stay inside the signal rather than make its
  // edges part of it.
  std::vector<double> window(static_cast<size_t>(length));
  double windowPower = 0;
  for (int64_t i = 0; i < length; ++i) {
    const double t = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length);
    window[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
    windowPower += window[i] * window[i];
  }
  const Transform& transform = transformOf(static_cast<size_t>(size));
  std::vector<std::complex<double>> buf(static_cast<size_t>(size));
  // One windowed channel of one position, into the real or imaginary part.
  auto load = [&](int64_t start, int channel, bool imaginary) {
    for (int64_t i = 0; i < length; ++i) {
      const int64_t f = start + i;
      const double v = finite(x[static_cast<size_t>(f * channels + channel)]) * window[i];
      if (imaginary) {
        buf[i].imag(v);
      } else {
        buf[i].real(v);
      }
    }
  };
  // Two windowed channels (of one position or of two) per transform, one as
  // the real and one as the imaginary part: the bins of both together are
  // (|Z[k]|² + |Z[n-k]|²) / 2.
  const int64_t positions = (frames - length) / hop + 1;
  const int64_t jobs = positions * channels;
  for (int64_t j = 0; j < jobs; j += 2) {
    std::fill(buf.begin(), buf.end(), std::complex<double>());
    load((j / channels) * hop, static_cast<int>(j % channels), false);
    if (j + 1 < jobs) load(((j + 1) / channels) * hop, static_cast<int>((j + 1) % channels), true);
    transform.Run(buf);
    for (int64_t k = 0; k <= size / 2; ++k) {
      s.power[k] += (std::norm(buf[k]) + std::norm(buf[(size - k) % size])) / 2;
    }
  }
  // The mean over positions and channels.
  const double scale = 1.0 / (static_cast<double>(size) * windowPower * static_cast<double>(jobs));
  for (size_t k = 0; k < s.power.size(); ++k) {
    // One-sided: every bin but DC and Nyquist stands for two.
    s.power[k] *= scale * (k != 0 && k != s.power.size() - 1 ? 2 : 1);
    // A running sum and the exact error of its rounding.
    const Spectrum::Sum& before = s.cumulative[k];
    const double value = before.value + s.power[k], added = value - before.value;
    s.cumulative[k + 1] = {value, before.error + (before.value - (value - added)) + (s.power[k] - added)};
  }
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

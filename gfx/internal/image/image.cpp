/*
 * Evaluates resampling kernels and turns them into tables of 16-bit fixed-point weights. Calculate
 * sizes the table from FilterRadius, samples FilterWeight in steps of 1/256 pixel on one side of
 * the centre and mirrors the result. On request it ends with normalize, which corrects the
 * finished table in place and needs the diameter set before it. The kernels keep no state;
 * geometry and weights live in the table object.
 */
#include "gfx/internal/image/image.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gfx::internal::image {
namespace {

constexpr double kPi = std::numbers::pi;

// The cast truncates, so halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int iround(double v) { return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5); }

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double x) {
  constexpr double kEpsilon = 1e-12;
  double sum = 1;
  const double y = x * x / 4;
  double t = y;
  // t holds the term y^k/(k!)^2, and a factor y/i^2 leads to the next one. The first term not
  // above kEpsilon is left out; for x = 0 the loop never runs and the result is 1.
  for (int i = 2; t > kEpsilon; ++i) {
    sum += t;
    t *= y / (static_cast<double>(i) * i);
  }
  return sum;
}

// Cutting off negative arguments lets the bicubic kernel use one expression for its whole range:
// at x = 0 only (8 - 4)/6 = 2/3 remains.
double pow3(double x) { return x <= 0 ? 0 : x * x * x; }

double mitchell(double x) {
  constexpr double b = 1.0 / 3.0;
  constexpr double c = 1.0 / 3.0;
  constexpr double p0 = (6.0 - 2.0 * b) / 6.0;
  constexpr double p2 = (-18.0 + 12.0 * b + 6.0 * c) / 6.0;
  constexpr double p3 = (12.0 - 9.0 * b - 6.0 * c) / 6.0;
  constexpr double q0 = (8.0 * b + 24.0 * c) / 6.0;
  constexpr double q1 = (-12.0 * b - 48.0 * c) / 6.0;
  constexpr double q2 = (6.0 * b + 30.0 * c) / 6.0;
  constexpr double q3 = (-b - 6.0 * c) / 6.0;
  if (x < 1.0) return p0 + x * x * (p2 + x * p3);
  if (x < 2.0) return q0 + x * (q1 + x * (q2 + x * q3));
  return 0.0;
}

constexpr double kKaiserA = 6.33;
constexpr double kBesselRadius = 3.2383;
constexpr double kWideRadius = 4.0;  // blackman, sinc and lanczos

}  // namespace

double FilterRadius(int code) {
  switch (code) {
    case FilterQuadric:
      return 1.5;
    case FilterBicubic:
    case FilterCatrom:
    case FilterSpline16:
    case FilterGaussian:
    case FilterMitchell:
      return 2.0;
    case FilterSpline36:
      return 3.0;
    case FilterBessel:
      return kBesselRadius;
    case FilterBlackman:
    case FilterSinc:
    case FilterLanczos:
      return kWideRadius;
    default:  // bilinear, hanning, hermite, hamming, kaiser and unknown codes
      return 1.0;
  }
}

double FilterWeight(int code, double x) {
  // Later branches rely on this cut: the last spline pieces have no upper bound of their own, and
  // 1 - x would turn negative. x equal to the radius still passes, so hamming yields 0.08 at 1.
  if (x > FilterRadius(code)) return 0.0;
  switch (code) {
    case FilterHanning:
      return 0.5 + 0.5 * std::cos(kPi * x);
    case FilterHamming:
      return 0.54 + 0.46 * std::cos(kPi * x);
    case FilterHermite:
      return (2.0 * x - 3.0) * x * x + 1.0;
    case FilterQuadric:
      if (x < 0.5) return 0.75 - x * x;
      if (x < 1.5) {
        const double t = x - 1.5;
        return 0.5 * t * t;
      }
      return 0.0;
    case FilterBicubic:
      return (1.0 / 6.0) * (pow3(x + 2) - 4 * pow3(x + 1) + 6 * pow3(x) - 4 * pow3(x - 1));
    case FilterCatrom:
      if (x < 1.0) return 0.5 * (2.0 + x * x * (-5.0 + x * 3.0));
      if (x < 2.0) return 0.5 * (4.0 + x * (-8.0 + x * (5.0 - x)));
      return 0.0;
    case FilterSpline16:
      if (x < 1.0) return ((x - 9.0 / 5.0) * x - 1.0 / 5.0) * x + 1.0;
      return ((-1.0 / 3.0 * (x - 1) + 4.0 / 5.0) * (x - 1) - 7.0 / 15.0) * (x - 1);
    case FilterSpline36:
      if (x < 1.0) return ((13.0 / 11.0 * x - 453.0 / 209.0) * x - 3.0 / 209.0) * x + 1.0;
      if (x < 2.0) return ((-6.0 / 11.0 * (x - 1) + 270.0 / 209.0) * (x - 1) - 156.0 / 209.0) * (x - 1);
      return ((1.0 / 11.0 * (x - 2) - 45.0 / 209.0) * (x - 2) + 26.0 / 209.0) * (x - 2);
    case FilterKaiser:
      return besselI0(kKaiserA * std::sqrt(std::max(0.0, 1.0 - x * x))) / besselI0(kKaiserA);
    case FilterGaussian:
      return std::exp(-2.0 * x * x) * std::sqrt(2.0 / kPi);
    case FilterBessel:
      // The quotient below would be 0/0 here; J1(z) approaches z/2 for small z, which gives the
      // limit pi/4.
      if (x == 0.0) return kPi / 4.0;
      return std::cyl_bessel_j(1.0, kPi * x) / (2.0 * x);
    case FilterMitchell:
      return mitchell(x);
    case FilterSinc:
      if (x == 0.0) return 1.0;
      return std::sin(kPi * x) / (kPi * x);
    case FilterLanczos: {
      if (x == 0.0) return 1.0;
      if (x > kWideRadius) return 0.0;
      const double px = kPi * x;
      const double xr = px / kWideRadius;
      return (std::sin(px) / px) * (std::sin(xr) / xr);
    }
    case FilterBlackman: {
      if (x == 0.0) return 1.0;
      if (x > kWideRadius) return 0.0;
      const double px = kPi * x;
      const double xr = px / kWideRadius;
      // The window falls from 1 at the centre to 0.42 - 0.5 + 0.08 = 0 at the radius, where xr is
      // pi.
      return (std::sin(px) / px) * (0.42 + 0.5 * std::cos(xr) + 0.08 * std::cos(2 * xr));
    }
    default:  // bilinear and unknown codes
      return 1.0 - x;
  }
}

void ImageFilterLUT::Calculate(int code, bool normalize) {
  radius_ = FilterRadius(code);
  // The table covers whole pixels: radius 1.5 gives ceilRadius 2, diameter 4, start -1 and 4 * 256
  // = 1024 entries.
  const int ceilRadius = static_cast<int>(std::ceil(radius_));
  diameter_ = 2 * ceilRadius;
  start_ = 1 - ceilRadius;
  const size_t size = static_cast<size_t>(diameter_) << kImageSubpixelShift;
  // The vector only grows, so a narrower filter leaves old weights behind the used part;
  // WeightArray cuts them off through diameter_.
  if (weights_.size() < size) weights_.resize(size);

  // Entry i holds the weight at distance (i - pivot)/256 from the centre:
  // sample one half and mirror it. Entry 0, at the full half-diameter, has no
  // mirror image inside the table and takes the kernel's own value there
  // (zero for every kernel that ends at its radius).
  const int pivot = diameter_ << (kImageSubpixelShift - 1);
  for (int i = 0; i < pivot; ++i) {
    const double x = static_cast<double>(i) / kImageSubpixelScale;
    const auto w = static_cast<int16_t>(iround(FilterWeight(code, x) * kImageFilterScale));
    weights_[static_cast<size_t>(pivot + i)] = w;
    weights_[static_cast<size_t>(pivot - i)] = w;
  }
  weights_[0] = static_cast<int16_t>(iround(FilterWeight(code, diameter_ / 2.0) * kImageFilterScale));
  if (normalize) this->normalize();
}

void ImageFilterLUT::normalize() {
  auto at = [&](int j, int phase) -> int16_t& {
    return weights_[(static_cast<size_t>(j) << kImageSubpixelShift) + static_cast<size_t>(phase)];
  };
  // Declared outside the phase loop, so the side due for the next correction carries over between
  // phases.
  int flip = 1;
  for (int i = 0; i < kImageSubpixelScale; ++i) {
    // Rescale the phase to the full sum, then spread the rounding error over
    // the taps nearest the centre, alternating sides. A few rounds always
    // suffice; the bound only guards against a degenerate table.
    for (int round = 0; round < 64; ++round) {
      int sum = 0;
      for (int j = 0; j < diameter_; ++j) sum += at(j, i);
      // A zero sum would divide by zero below, so such a phase stays as it is.
      if (sum == kImageFilterScale || sum == 0) break;
      const double k = static_cast<double>(kImageFilterScale) / sum;
      sum = 0;
      for (int j = 0; j < diameter_; ++j) {
        at(j, i) = static_cast<int16_t>(iround(at(j, i) * k));
        sum += at(j, i);
      }
      sum -= kImageFilterScale;
      const int inc = sum > 0 ? -1 : 1;
      for (int j = 0; j < diameter_ && sum != 0; ++j) {
        flip ^= 1;
        // With four taps and flip at 1 beforehand, the order is 2, 2, 1, 3: a rescaled sum of
        // 16381 adds 2 to tap 2 and 1 to tap 1. j / 2 stays below diameter_ / 2, which keeps idx
        // inside the table.
        const int idx = flip ? diameter_ / 2 + j / 2 : diameter_ / 2 - j / 2;
        if (at(idx, i) < kImageFilterScale) {
          at(idx, i) = static_cast<int16_t>(at(idx, i) + inc);
          sum += inc;
        }
      }
    }
  }
}

}  // namespace gfx::internal::image

// Image filters and source pixel access for the image samplers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/color/color.h"

namespace gfx::internal::image {

using color::RGBA8;

// Sample positions carry 8 fractional bits.
inline constexpr int kImageSubpixelShift = 8;
inline constexpr int kImageSubpixelScale = 1 << kImageSubpixelShift;
inline constexpr int kImageSubpixelMask = kImageSubpixelScale - 1;

// Filter weights carry 14 fractional bits.
inline constexpr int kImageFilterShift = 14;
inline constexpr int kImageFilterScale = 1 << kImageFilterShift;
inline constexpr int kImageFilterMask = kImageFilterScale - 1;

// Filter codes.
enum FilterCode : int {
  FilterNone = 0,  // nearest neighbour, no table
  FilterBilinear = 1,
  FilterHanning = 2,
  FilterHermite = 3,
  FilterQuadric = 4,
  FilterBicubic = 5,
  FilterCatrom = 6,
  FilterSpline16 = 7,
  FilterSpline36 = 8,
  FilterBlackman = 9,
  FilterHamming = 10,
  FilterKaiser = 11,
  FilterGaussian = 12,
  FilterBessel = 13,
  FilterMitchell = 14,
  FilterSinc = 15,
  FilterLanczos = 16,
};

// The support radius of a filter's kernel; unknown codes are bilinear.
double FilterRadius(int code);
// The kernel's weight at distance x (0 <= x <= radius) from the centre.
double FilterWeight(int code, double x);

// ImageFilterLUT holds a kernel sampled at 256 positions per pixel in 1/16384
// units, over the whole diameter. Normalised, the weights of every subpixel
// phase add up to exactly 16384, so a flat image stays flat.
class ImageFilterLUT {
 public:
  ImageFilterLUT() = default;
  explicit ImageFilterLUT(int code, bool normalize = true) { Calculate(code, normalize); }

  void Calculate(int code, bool normalize = true);

  double Radius() const { return radius_; }
  int Diameter() const { return diameter_; }
  int Start() const { return start_; }
  std::span<const int16_t> WeightArray() const {
    return std::span<const int16_t>(weights_).first(static_cast<size_t>(diameter_) << kImageSubpixelShift);
  }

 private:
  void normalize();

  double radius_ = 0;
  int diameter_ = 0;
  int start_ = 0;
  std::vector<int16_t> weights_;
};

// PixelSource reads an RGBA8 image clamped to its edges: positions outside
// the image repeat the nearest edge pixel. An image without bytes, without
// area, or with a row shorter than its width reads as transparent black.
class PixelSource {
 public:
  explicit PixelSource(const buffer::RenderingBuffer* rb) : rb_(rb) {}

  int Width() const { return rb_->Width(); }
  int Height() const { return rb_->Height(); }
  const buffer::RenderingBuffer& Buffer() const { return *rb_; }

  RGBA8 Pixel(int64_t x, int64_t y) const {
    const int w = rb_->Width();
    const int h = rb_->Height();
    if (w <= 0 || h <= 0) return RGBA8{};
    const int cx = x < 0 ? 0 : x >= w ? w - 1 : static_cast<int>(x);
    const int cy = y < 0 ? 0 : y >= h ? h - 1 : static_cast<int>(y);
    const std::span<const uint8_t> row = rb_->Row(cy);
    if (row.size() < 4 * static_cast<size_t>(w)) return RGBA8{};
    const uint8_t* p = row.data() + 4 * static_cast<size_t>(cx);
    return RGBA8{p[0], p[1], p[2], p[3]};
  }

  // The bytes of row y clamped to the image, or null when the image reads as
  // transparent there. ClampX gives the column to read within such a row.
  const uint8_t* ClampedRow(int64_t y) const {
    const int w = rb_->Width();
    const int h = rb_->Height();
    if (w <= 0 || h <= 0) return nullptr;
    const int cy = y < 0 ? 0 : y >= h ? h - 1 : static_cast<int>(y);
    const std::span<const uint8_t> row = rb_->Row(cy);
    if (row.size() < 4 * static_cast<size_t>(w)) return nullptr;
    return row.data();
  }
  int ClampX(int64_t x) const {
    const int w = rb_->Width();
    return x < 0 ? 0 : x >= w ? w - 1 : static_cast<int>(x);
  }

  // Starts a walk at (x, y) and returns that pixel.
  RGBA8 Span(int64_t x, int64_t y) {
    x_ = x0_ = x;
    y_ = y;
    return Pixel(x_, y_);
  }
  // The pixel right of the last one.
  RGBA8 NextX() { return Pixel(++x_, y_); }
  // The first pixel of the walk, one row down.
  RGBA8 NextY() {
    ++y_;
    x_ = x0_;
    return Pixel(x_, y_);
  }

 private:
  const buffer::RenderingBuffer* rb_;
  int64_t x_ = 0;
  int64_t x0_ = 0;
  int64_t y_ = 0;
};

}  // namespace gfx::internal::image

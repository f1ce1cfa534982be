// Span generation: the colour allocator, the linear span interpolator and the
// image samplers that colour one span of a scanline at a time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "gfx/internal/color/color.h"
#include "gfx/internal/image/image.h"
#include "gfx/internal/transform/transform.h"

namespace gfx::internal::span {

using color::RGBA8;

// SpanAllocator hands out the colour array of one span. The array only grows
// (to twice the largest request), so steady drawing does not allocate.
class SpanAllocator {
 public:
  explicit SpanAllocator(size_t initial = 256) : colors_(initial) {}

  // len colours, all transparent black.
  std::span<RGBA8> Allocate(int len);
  size_t Capacity() const { return colors_.size(); }

 private:
  std::vector<RGBA8> colors_;
};

// Dda2LineInterpolator steps from a to b in count equal integer steps,
// spreading the remainder evenly (Bresenham style).
class Dda2LineInterpolator {
 public:
  Dda2LineInterpolator() = default;
  Dda2LineInterpolator(int64_t a, int64_t b, int count);

  // Without a branch: at fractional scales the carry comes irregularly.
  void Inc() {
    mod_ += rem_;
    y_ += lft_;
    const int64_t carry = mod_ > 0;
    mod_ -= cnt_ & -carry;
    y_ += carry;
  }
  // The same as k calls of Inc, in constant time.
  void Advance(int64_t k) {
    // mod_ stays in (-cnt, 0]: every time it would rise above 0 it carries
    // one step and drops by cnt.
    const int64_t m = mod_ + k * rem_;
    const int64_t carries = m > 0 ? (m + cnt_ - 1) / cnt_ : 0;
    mod_ = m - carries * cnt_;
    y_ += k * lft_ + carries;
  }
  // The same as two calls of Inc: mod_ rises by 2*rem_ <= 2*cnt_, carrying
  // once for each multiple of cnt_ it passes.
  void Advance2() {
    const int64_t m = mod_ + 2 * rem_;
    const int64_t carries = (m > 0) + (m > cnt_);
    mod_ = m - carries * cnt_;
    y_ += 2 * lft_ + carries;
  }
  int64_t Y() const { return y_; }
  // Whether every step stays where it starts (a and b equal).
  bool Constant() const { return lft_ == -1 && rem_ == cnt_; }

 private:
  int64_t cnt_ = 1;
  int64_t lft_ = 0;
  int64_t rem_ = 0;
  int64_t mod_ = 0;
  int64_t y_ = 0;
};

// SpanInterpolatorLinear maps a span's two ends through the transformer and
// interpolates linearly between them in 1/256 units of the source.
class SpanInterpolatorLinear {
 public:
  static constexpr int kSubpixelShift = 8;
  static constexpr int kSubpixelScale = 1 << kSubpixelShift;

  explicit SpanInterpolatorLinear(const transform::TransAffine* trans) : transformer_(trans) {}

  void Begin(double x, double y, int len);
  void Inc() {
    liX_.Inc();
    liY_.Inc();
  }
  // Moves k columns along the span at once.
  void Skip(int64_t k) {
    liX_.Advance(k);
    liY_.Advance(k);
  }
  // Whether the span keeps one source row position (no rotation or shear).
  bool ConstantY() const { return liY_.Constant(); }
  // The walk along x alone, for spans with a constant y.
  const Dda2LineInterpolator& LineX() const { return liX_; }
  void Coordinates(int64_t* x, int64_t* y) const {
    *x = liX_.Y();
    *y = liY_.Y();
  }
  const transform::TransAffine& Transformer() const { return *transformer_; }

 private:
  const transform::TransAffine* transformer_;
  Dda2LineInterpolator liX_;
  Dda2LineInterpolator liY_;
};

// Rounds half away from zero to 1/256 fixed point, saturating far outside any
// image (not-a-number counts as 0).
int64_t ToSubpixel(double v);

// What every sampler shares: the source, the interpolator and, for the
// filtered ones, the weight table. Samples are taken at pixel centres.
class SpanImageFilter {
 public:
  SpanImageFilter(image::PixelSource* src, SpanInterpolatorLinear* interp, const image::ImageFilterLUT* filter)
      : source_(src), interpolator_(interp), filter_(filter) {}

  void Prepare() {}

 protected:
  // Starts the interpolation of a span of spanLen columns at (x, y), then
  // moves it on by skip columns.
  void begin(int x, int y, int spanLen, int skip) {
    interpolator_->Begin(x + kDxDbl, y + kDyDbl, spanLen);
    if (skip > 0) interpolator_->Skip(skip);
  }

  static constexpr double kDxDbl = 0.5;
  static constexpr double kDyDbl = 0.5;
  static constexpr int kDxInt = image::kImageSubpixelScale / 2;
  static constexpr int kDyInt = image::kImageSubpixelScale / 2;

  image::PixelSource* source_;
  SpanInterpolatorLinear* interpolator_;
  const image::ImageFilterLUT* filter_;
};

// Nearest neighbour: the pixel under the sample position.
class SpanImageFilterRGBANN : public SpanImageFilter {
 public:
  SpanImageFilterRGBANN(image::PixelSource* src, SpanInterpolatorLinear* interp)
      : SpanImageFilter(src, interp, nullptr) {}
  // Colours the columns skip .. skip+len(colors)-1 of the span of spanLen
  // columns that starts at (x, y).
  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip);
  // The whole span of len(colors) columns.
  void Generate(std::span<RGBA8> colors, int x, int y) { Generate(colors, x, y, static_cast<int>(colors.size()), 0); }
};

// Bilinear interpolation between the four pixels around the sample, with
// weights in 1/65536. Premultiplied inputs give premultiplied outputs. The
// pixels are computed by the processor's bilinear kernel (simd), whose
// generic set is the reference the others match byte for byte.
class SpanImageFilterRGBABilinear : public SpanImageFilter {
 public:
  SpanImageFilterRGBABilinear(image::PixelSource* src, SpanInterpolatorLinear* interp)
      : SpanImageFilter(src, interp, nullptr) {}
  // Colours the columns skip .. skip+len(colors)-1 of the span of spanLen
  // columns that starts at (x, y).
  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip);
  // The whole span of len(colors) columns.
  void Generate(std::span<RGBA8> colors, int x, int y) { Generate(colors, x, y, static_cast<int>(colors.size()), 0); }

 private:
  // Pixel by pixel through the source, for images whose rows are not all
  // there (some read as transparent) or that are too large for the kernel.
  void generateEach(std::span<RGBA8> colors);
};

// A 2x2 kernel taken from a weight table of diameter 2.
class SpanImageFilterRGBA2x2 : public SpanImageFilter {
 public:
  SpanImageFilterRGBA2x2(image::PixelSource* src, SpanInterpolatorLinear* interp, const image::ImageFilterLUT* f)
      : SpanImageFilter(src, interp, f) {}
  // Colours the columns skip .. skip+len(colors)-1 of the span of spanLen
  // columns that starts at (x, y).
  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip);
  // The whole span of len(colors) columns.
  void Generate(std::span<RGBA8> colors, int x, int y) { Generate(colors, x, y, static_cast<int>(colors.size()), 0); }
};

// Any weight table: diameter x diameter taps around the sample.
class SpanImageFilterRGBA : public SpanImageFilter {
 public:
  SpanImageFilterRGBA(image::PixelSource* src, SpanInterpolatorLinear* interp, const image::ImageFilterLUT* f)
      : SpanImageFilter(src, interp, f) {}
  // Colours the columns skip .. skip+len(colors)-1 of the span of spanLen
  // columns that starts at (x, y).
  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip);
  // The whole span of len(colors) columns.
  void Generate(std::span<RGBA8> colors, int x, int y) { Generate(colors, x, y, static_cast<int>(colors.size()), 0); }
};

// Resampling for reduction under an affine map: the kernel is widened by the
// map's scale (clamped to 1..scaleLimit, times the blur) so that every source
// pixel under the destination pixel contributes.
class SpanImageResampleRGBAAffine : public SpanImageFilter {
 public:
  SpanImageResampleRGBAAffine(image::PixelSource* src, SpanInterpolatorLinear* interp,
                              const image::ImageFilterLUT* f, double scaleLimit = 200, double blurX = 1,
                              double blurY = 1)
      : SpanImageFilter(src, interp, f), scaleLimit_(scaleLimit), blurX_(blurX), blurY_(blurY) {}

  void Prepare();
  // Colours the columns skip .. skip+len(colors)-1 of the span of spanLen
  // columns that starts at (x, y).
  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip);
  // The whole span of len(colors) columns.
  void Generate(std::span<RGBA8> colors, int x, int y) { Generate(colors, x, y, static_cast<int>(colors.size()), 0); }

  int Rx() const { return rx_; }
  int Ry() const { return ry_; }

 private:
  double scaleLimit_;
  double blurX_;
  double blurY_;
  int rx_ = image::kImageSubpixelScale;
  int ry_ = image::kImageSubpixelScale;
  int rxInv_ = image::kImageSubpixelScale;
  int ryInv_ = image::kImageSubpixelScale;
};

}  // namespace gfx::internal::span

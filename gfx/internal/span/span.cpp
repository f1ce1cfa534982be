/*
 * Fills runs of pixels with colours sampled from an image. SpanInterpolatorLinear transforms only
 * the two ends of a run and lets two Dda2LineInterpolator objects step between them in integer
 * subpixels. The Generate methods first call begin to set the start, then derive one source
 * position per output colour and read it as the nearest pixel, a bilinear blend, a table-weighted
 * filter or a filter widened for shrinking. The bilinear one hands its positions in chunks to the
 * current simd kernel when the image memory allows it. The affine resampler depends on values that
 * Prepare computes, so Prepare has to run before its Generate.
 */
#include "gfx/internal/span/span.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gfx/internal/simd/simd.h"

namespace gfx::internal::span {
namespace {

using image::kImageFilterScale;
using image::kImageFilterShift;
using image::kImageSubpixelMask;
using image::kImageSubpixelScale;
using image::kImageSubpixelShift;

// Clamps a filtered premultiplied colour: no channel below 0, alpha at most
// 255, colours at most alpha.
RGBA8 clampPremultiplied(int r, int g, int b, int a) {
  // Alpha goes first because it is the upper bound for the colours, and std::clamp needs that
  // bound to be at least 0. For example r = 300 with a = 270 gives 255 for both, while a = -5
  // makes the whole pixel zero.
  a = std::clamp(a, 0, 255);
  r = std::clamp(r, 0, a);
  g = std::clamp(g, 0, a);
  b = std::clamp(b, 0, a);
  return RGBA8{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a)};
}

}  // namespace

// The returned span views colors_ itself, so a later call hands out the same storage again, and
// one that grows the vector leaves earlier spans dangling. Growth goes to twice the request: from
// empty, a request for 100 makes 200 entries, and a following one for 150 reuses them. Entries are
// zeroed on every call.
std::span<RGBA8> SpanAllocator::Allocate(int len) {
  if (len <= 0) return {};
  const auto n = static_cast<size_t>(len);
  if (n > colors_.size()) colors_.resize(2 * n);
  std::span<RGBA8> out = std::span<RGBA8>(colors_).first(n);
  std::fill(out.begin(), out.end(), RGBA8{});
  return out;
}

// Splits b - a into cnt_ whole steps plus a remainder, so no rounding error builds up along the
// run. A count of zero or less becomes 1 to avoid dividing by zero. cnt_ must be declared before
// lft_ and rem_ in the class, since their initialisers divide by it.
Dda2LineInterpolator::Dda2LineInterpolator(int64_t a, int64_t b, int count)
    : cnt_(count <= 0 ? 1 : count), lft_((b - a) / cnt_), rem_((b - a) % cnt_), mod_(rem_), y_(a) {
  // Brings the remainder into 1..cnt_ while keeping lft_*cnt_ + rem_ equal to b - a. From 0 to -10
  // in 4 steps, division gives lft_ = -2 and rem_ = -2; this turns them into -3 and 2, and 4*-3 +
  // 2 is still -10.
  if (mod_ <= 0) {
    mod_ += cnt_;
    rem_ += cnt_;
    --lft_;
  }
  // Leaves the error term in 1 - cnt_..0.
  mod_ -= cnt_;
}

int64_t ToSubpixel(double v) {
  const double s = std::round(v * SpanInterpolatorLinear::kSubpixelScale);
  // This test has to come before the clamp: std::clamp passes NaN through, and converting NaN to
  // an integer is undefined. Infinities need no test, as the clamp limits them.
  if (std::isnan(s)) return 0;
  // Keeps differences between two positions far inside 64 bits.
  constexpr double kMax = 1e15;
  return static_cast<int64_t>(std::clamp(s, -kMax, kMax));
}

void SpanInterpolatorLinear::Begin(double x, double y, int len) {
  double tx = x;
  double ty = y;
  transformer_->Transform(&tx, &ty);
  const int64_t x1 = ToSubpixel(tx);
  const int64_t y1 = ToSubpixel(ty);
  // The second point is one past the last pixel, so dividing by len gives the step per pixel: at
  // scale 2 with x = 0 and len = 4 the ends map to 0 and 8, two source pixels a step. Both
  // coordinates are set again because Transform overwrote them.
  tx = x + len;
  ty = y;
  transformer_->Transform(&tx, &ty);
  const int64_t x2 = ToSubpixel(tx);
  const int64_t y2 = ToSubpixel(ty);
  liX_ = Dda2LineInterpolator(x1, x2, len);
  liY_ = Dda2LineInterpolator(y1, y2, len);
}

void SpanImageFilterRGBANN::Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
  begin(x, y, spanLen, skip);
  for (RGBA8& c : colors) {
    int64_t xh, yh;
    interpolator_->Coordinates(&xh, &yh);
    // The right shift rounds down for negative positions too, so -1 falls in pixel -1 and not in
    // pixel 0. No half pixel is taken off here, since a pixel owns its whole 256-unit cell.
    c = source_->Pixel(xh >> kImageSubpixelShift, yh >> kImageSubpixelShift);
    interpolator_->Inc();
  }
}

static_assert(sizeof(RGBA8) == 4, "colours are handed to the kernels as bytes");

namespace {

// The image as the bilinear kernels read it, when every row is there and the
// sizes leave room for the kernels' 32-bit positions.
bool kernelSource(const image::PixelSource& src, simd::BilinearSource* out) {
  // The largest accepted side is 2^22 - 1, and Generate limits positions to (side + 1)*256, which
  // is then exactly 2^30, the kernels' upper limit.
  constexpr int kMaxSide = 1 << 22;
  const buffer::RenderingBuffer& rb = src.Buffer();
  const int w = rb.Width(), h = rb.Height();
  if (w <= 0 || h <= 0 || w >= kMaxSide || h >= kMaxSide) return false;
  const auto rowBytes = 4 * static_cast<size_t>(w);
  const std::span<const uint8_t> first = rb.Row(0);
  const std::span<const uint8_t> last = rb.Row(h - 1);
  // Rows are evenly spaced; with the first and the last whole, all are.
  if (first.size() < rowBytes || last.size() < rowBytes) return false;
  // Kernels reach row y as Pix + y*Stride, so the last row must lie where that formula puts it. A
  // negative stride passes as well.
  if (last.data() != first.data() + static_cast<ptrdiff_t>(h - 1) * rb.ElementStride()) return false;
  *out = simd::BilinearSource{first.data(), rb.ElementStride(), w, h};
  return true;
}

}  // namespace

void SpanImageFilterRGBABilinear::Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
  begin(x, y, spanLen, skip);
  simd::BilinearSource src;
  if (!kernelSource(*source_, &src)) {
    generateEach(colors);
    return;
  }
  const simd::BilinearSpanRGBAFunc kernel = simd::Current().BilinearSpanRGBA;
  // Far outside the image both taps of a row are the same edge pixel and the
  // fraction no longer matters, so positions are limited to just beyond the
  // edges, which keeps them in 32 bits without changing a single sample.
  const int64_t xMax = (int64_t{src.Width} + 1) << kImageSubpixelShift;
  const int64_t yMax = (int64_t{src.Height} + 1) << kImageSubpixelShift;
  constexpr int64_t kMin = -2 * kImageSubpixelScale;
  constexpr size_t kChunk = 64;
  int32_t xs[kChunk], ys[kChunk];
  // Without rotation or shear the row position stays put along the span:
  // only x needs stepping (and y's steps would change nothing).
  // Two walkers, one step apart, each taking two steps at a time, keep the
  // x steps from waiting on one another.
  const bool flat = interpolator_->ConstantY();
  Dda2LineInterpolator even, odd;
  if (flat) {
    int64_t xh, yh;
    interpolator_->Coordinates(&xh, &yh);
    std::fill(std::begin(ys), std::end(ys), static_cast<int32_t>(std::clamp<int64_t>(yh - kDyInt, kMin, yMax)));
    // The walkers are copies, so interpolator_ itself is not stepped in the flat case.
    even = odd = interpolator_->LineX();
    odd.Inc();
  }
  // With an odd n the flat loop also writes xs[n]. An even chunk size keeps that entry inside the
  // array, since an odd n is at most 63. Only the last chunk can be odd, so the extra step never
  // shifts a later pixel.
  static_assert(kChunk % 2 == 0);
  for (size_t done = 0; done < colors.size();) {
    const size_t n = std::min(kChunk, colors.size() - done);
    if (flat) {
      for (size_t i = 0; i < n; i += 2) {
        xs[i] = static_cast<int32_t>(std::clamp<int64_t>(even.Y() - kDxInt, kMin, xMax));
        xs[i + 1] = static_cast<int32_t>(std::clamp<int64_t>(odd.Y() - kDxInt, kMin, xMax));
        even.Advance2();
        odd.Advance2();
      }
    } else {
      for (size_t i = 0; i < n; ++i) {
        int64_t xh, yh;
        interpolator_->Coordinates(&xh, &yh);
        interpolator_->Inc();
        xs[i] = static_cast<int32_t>(std::clamp<int64_t>(xh - kDxInt, kMin, xMax));
        ys[i] = static_cast<int32_t>(std::clamp<int64_t>(yh - kDyInt, kMin, yMax));
      }
    }
    kernel(reinterpret_cast<uint8_t*>(colors.data() + done), src, xs, ys, static_cast<int>(n));
    done += n;
  }
}

// Fallback for images that kernelSource turns down. It uses the kernels' formula but fetches rows
// and edge columns through the source, one pixel at a time.
void SpanImageFilterRGBABilinear::generateEach(std::span<RGBA8> colors) {
  const int w = source_->Width();
  // Row lookups are remembered: along a span the rows change rarely.
  int64_t cachedY = INT64_MIN;
  const uint8_t* row0 = nullptr;
  const uint8_t* row1 = nullptr;
  for (RGBA8& c : colors) {
    int64_t xh, yh;
    interpolator_->Coordinates(&xh, &yh);
    // Stepping here, before any sampling, keeps the continue below from skipping it.
    interpolator_->Inc();
    xh -= kDxInt;
    yh -= kDyInt;
    const int64_t xl = xh >> kImageSubpixelShift;
    const int64_t yl = yh >> kImageSubpixelShift;
    const auto fx = static_cast<uint32_t>(xh & kImageSubpixelMask);
    const auto fy = static_cast<uint32_t>(yh & kImageSubpixelMask);
    if (yl != cachedY) {
      cachedY = yl;
      row0 = source_->ClampedRow(yl);
      row1 = source_->ClampedRow(yl + 1);
    }
    // The four weights always add up to 65536, so the shift by 16 restores the 8-bit range. With
    // fx = 64 and fy = 128 they are 24576, 8192, 24576 and 8192.
    const uint32_t w00 = (256 - fx) * (256 - fy);
    const uint32_t w10 = fx * (256 - fy);
    const uint32_t w01 = (256 - fx) * fy;
    const uint32_t w11 = fx * fy;
    if (row0 == nullptr || row1 == nullptr) {
      // A row that reads as transparent: take every tap through the source.
      const RGBA8 q[4] = {source_->Pixel(xl, yl), source_->Pixel(xl + 1, yl), source_->Pixel(xl, yl + 1),
                          source_->Pixel(xl + 1, yl + 1)};
      auto mix = [&](uint8_t RGBA8::*ch) {
        const uint32_t v = (32768 + q[0].*ch * w00 + q[1].*ch * w10 + q[2].*ch * w01 + q[3].*ch * w11) >> 16;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
      };
      c = RGBA8{mix(&RGBA8::R), mix(&RGBA8::G), mix(&RGBA8::B), mix(&RGBA8::A)};
      continue;
    }
    size_t o0, o1;
    if (xl >= 0 && xl + 1 < w) {
      o0 = 4 * static_cast<size_t>(xl);
      o1 = o0 + 4;
    } else {
      o0 = 4 * static_cast<size_t>(source_->ClampX(xl));
      o1 = 4 * static_cast<size_t>(source_->ClampX(xl + 1));
    }
    const uint8_t* p00 = row0 + o0;
    const uint8_t* p10 = row0 + o1;
    const uint8_t* p01 = row1 + o0;
    const uint8_t* p11 = row1 + o1;
    uint8_t out[4];
    for (int ch = 0; ch < 4; ++ch) {
      const uint32_t v = (32768 + p00[ch] * w00 + p10[ch] * w10 + p01[ch] * w01 + p11[ch] * w11) >> 16;
      out[ch] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    c = RGBA8{out[0], out[1], out[2], out[3]};
  }
}

void SpanImageFilterRGBA2x2::Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
  begin(x, y, spanLen, skip);
  const auto all = filter_->WeightArray();
  // Points at the middle two cells of the weight table, so that w[f + 256] weighs the left or
  // upper tap and w[f] the right or lower one. A diameter of 4 skips 256 entries and a diameter of
  // 2 none. The diameter must be at least 2, as the subtraction is unsigned.
  const int16_t* w = all.data() + ((static_cast<size_t>(filter_->Diameter()) / 2 - 1) << kImageSubpixelShift);
  for (RGBA8& c : colors) {
    int64_t xh, yh;
    interpolator_->Coordinates(&xh, &yh);
    xh -= kDxInt;
    yh -= kDyInt;
    const int64_t xl = xh >> kImageSubpixelShift;
    const int64_t yl = yh >> kImageSubpixelShift;
    const auto fx = static_cast<size_t>(xh & kImageSubpixelMask);
    const auto fy = static_cast<size_t>(yh & kImageSubpixelMask);
    // Starting at half the scale makes the final shift round to nearest.
    int fg[4] = {kImageFilterScale / 2, kImageFilterScale / 2, kImageFilterScale / 2, kImageFilterScale / 2};
    auto add = [&](const RGBA8& p, int weight) {
      fg[0] += weight * p.R;
      fg[1] += weight * p.G;
      fg[2] += weight * p.B;
      fg[3] += weight * p.A;
    };
    add(source_->Pixel(xl, yl), (w[fx + 256] * w[fy + 256] + kImageFilterScale / 2) >> kImageFilterShift);
    add(source_->Pixel(xl + 1, yl), (w[fx] * w[fy + 256] + kImageFilterScale / 2) >> kImageFilterShift);
    add(source_->Pixel(xl, yl + 1), (w[fx + 256] * w[fy] + kImageFilterScale / 2) >> kImageFilterShift);
    add(source_->Pixel(xl + 1, yl + 1), (w[fx] * w[fy] + kImageFilterScale / 2) >> kImageFilterShift);
    c = clampPremultiplied(fg[0] >> kImageFilterShift, fg[1] >> kImageFilterShift, fg[2] >> kImageFilterShift,
                           fg[3] >> kImageFilterShift);
    interpolator_->Inc();
  }
}

// Applies the full d by d filter. The source is read as a walk: Span gives the top-left tap, NextX
// the next one in the row, and NextY the first of the following row, so the order of these calls
// must match the loops.
void SpanImageFilterRGBA::Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
  begin(x, y, spanLen, skip);
  const int d = filter_->Diameter();
  const int start = filter_->Start();
  const int16_t* w = filter_->WeightArray().data();
  for (RGBA8& c : colors) {
    int64_t xh, yh;
    interpolator_->Coordinates(&xh, &yh);
    xh -= kDxInt;
    yh -= kDyInt;
    const int64_t xl = xh >> kImageSubpixelShift;
    const int64_t yl = yh >> kImageSubpixelShift;
    const int fx = static_cast<int>(xh & kImageSubpixelMask);
    const int fy = static_cast<int>(yh & kImageSubpixelMask);
    int fg[4] = {kImageFilterScale / 2, kImageFilterScale / 2, kImageFilterScale / 2, kImageFilterScale / 2};
    // Tap k sits at pixel offset start + k, a distance (start + k) - f/256
    // from the sample; entry (d - 1 - k)*256 + f of the table holds the
    // weight of exactly that distance.
    RGBA8 p = source_->Span(xl + start, yl + start);
    for (int ky = 0; ky < d; ++ky) {
      // With d = 4 and a start of -1, tap 1 is the pixel at offset 0; for a fraction of 64 it
      // reads entry 2*256 + 64 = 576.
      const int wy = w[(d - 1 - ky) * kImageSubpixelScale + fy];
      for (int kx = 0; kx < d; ++kx) {
        if (kx > 0) p = source_->NextX();
        const int weight = (wy * w[(d - 1 - kx) * kImageSubpixelScale + fx] + kImageFilterScale / 2) >> kImageFilterShift;
        fg[0] += weight * p.R;
        fg[1] += weight * p.G;
        fg[2] += weight * p.B;
        fg[3] += weight * p.A;
      }
      if (ky + 1 < d) p = source_->NextY();
    }
    c = clampPremultiplied(fg[0] >> kImageFilterShift, fg[1] >> kImageFilterShift, fg[2] >> kImageFilterShift,
                           fg[3] >> kImageFilterShift);
    interpolator_->Inc();
  }
}

// Derives the filter's widening from the transform's scale. The order matters: the limit applies
// to the scale alone, and blur multiplies afterwards, so blur may exceed the limit but can't bring
// a factor below 1.
void SpanImageResampleRGBAAffine::Prepare() {
  double scaleX, scaleY;
  interpolator_->Transformer().ScalingAbs(&scaleX, &scaleY);
  if (!std::isfinite(scaleX)) scaleX = scaleLimit_;
  if (!std::isfinite(scaleY)) scaleY = scaleLimit_;
  // Both factors shrink by the same ratio, which keeps their proportion: with a limit of 20, 8 and
  // 10 become 2 and 2.5.
  if (scaleX * scaleY > scaleLimit_) {
    const double prod = scaleX * scaleY;
    scaleX = scaleX * scaleLimit_ / prod;
    scaleY = scaleY * scaleLimit_ / prod;
  }
  // A factor below 1, meaning enlargement, is raised to 1 so that the filter keeps its normal
  // width.
  scaleX = std::clamp(scaleX, 1.0, scaleLimit_);
  scaleY = std::clamp(scaleY, 1.0, scaleLimit_);
  scaleX = std::max(scaleX * blurX_, 1.0);
  scaleY = std::max(scaleY * blurY_, 1.0);
  rx_ = static_cast<int>(scaleX * kImageSubpixelScale + 0.5);
  ry_ = static_cast<int>(scaleY * kImageSubpixelScale + 0.5);
  // The step through the weight table per source pixel: a scale of 2 gives rx_ = 512 and rxInv_ =
  // 128, so twice as many pixels share the table. The minimum of 1 matters for scales above 512,
  // where rounding gives 0 and the loops in Generate would never end.
  rxInv_ = std::max(1, static_cast<int>(1.0 / scaleX * kImageSubpixelScale + 0.5));
  ryInv_ = std::max(1, static_cast<int>(1.0 / scaleY * kImageSubpixelScale + 0.5));
}

void SpanImageResampleRGBAAffine::Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
  begin(x, y, spanLen, skip);
  const int d = filter_->Diameter();
  const int filterScale = d << kImageSubpixelShift;
  const int radiusX = (d * rx_) >> 1;
  const int radiusY = (d * ry_) >> 1;
  const int16_t* w = filter_->WeightArray().data();
  for (RGBA8& c : colors) {
    int64_t xp, yp;
    interpolator_->Coordinates(&xp, &yp);
    // The left and top end of the widened support, in a frame where pixel
    // i's centre lies at i*256 + 128.
    xp += kDxInt - radiusX;
    yp += kDyInt - radiusY;
    const int64_t yl = yp >> kImageSubpixelShift;
    int yh = ((kImageSubpixelScale - static_cast<int>(yp & kImageSubpixelMask)) * ryInv_) >> kImageSubpixelShift;
    const int64_t xl = xp >> kImageSubpixelShift;
    // Table index of the first tap, between 0 and rxInv_. With d = 4, rxInv_ = 128 and a fraction
    // of 64 it is 192*128 >> 8 = 96, and the row then takes 8 taps, at 96, 224 and so on up to
    // 992.
    const int xh0 = ((kImageSubpixelScale - static_cast<int>(xp & kImageSubpixelMask)) * rxInv_) >> kImageSubpixelShift;
    int64_t fg[4] = {0, 0, 0, 0};
    int64_t total = 0;
    RGBA8 p = source_->Span(xl, yl);
    for (;;) {
      const int wy = w[yh];
      for (int xh = xh0;;) {
        const int weight = (wy * w[xh] + kImageFilterScale / 2) >> kImageFilterShift;
        fg[0] += int64_t{weight} * p.R;
        fg[1] += int64_t{weight} * p.G;
        fg[2] += int64_t{weight} * p.B;
        fg[3] += int64_t{weight} * p.A;
        total += weight;
        xh += rxInv_;
        // The test comes before NextX, so the source is not advanced past the last tap.
        if (xh >= filterScale) break;
        p = source_->NextX();
      }
      yh += ryInv_;
      if (yh >= filterScale) break;
      p = source_->NextY();
    }
    // The number of taps and their weights vary with the fraction, so the sums are divided by the
    // weight actually collected. A uniform image thus keeps its colour: 255 everywhere gives
    // 255*total / total. A zero total would divide by zero and yields a transparent pixel instead.
    if (total == 0) {
      c = RGBA8{};
    } else {
      c = clampPremultiplied(static_cast<int>(fg[0] / total), static_cast<int>(fg[1] / total),
                             static_cast<int>(fg[2] / total), static_cast<int>(fg[3] / total));
    }
    interpolator_->Inc();
  }
}

}  // namespace gfx::internal::span

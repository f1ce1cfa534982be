/*
 * Draws images into a caller's pixel buffer by filling an outline whose colours are sampled from
 * the image. Attach must come first: it binds the buffer, resets settings and builds the
 * renderers, without which a draw succeeds but leaves no pixels. TransformImageSimple forwards to
 * TransformImage, which replaces the path with the destination rectangle and calls renderImage.
 * That inverts the image-to-destination matrix, feeds the transformed path to the rasterizer and
 * picks one sampler to colour the covered spans. The path and transform are shared state that
 * outlives a draw.
 */
#include "gfx/internal/gfx2d/gfx2d.h"

#include <cmath>
#include <limits>

namespace gfx::internal::gfx2d {
namespace {

// Truncates toward zero, saturating at the int range (not-a-number is 0).
int truncInt(double v) {
  // Not-a-number fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Colours one span through the sampler, then scales the colours' alpha by the
// blend colour's (which leaves them unchanged at 255).
template <class Sampler>
class imageSpanGenerator {
 public:
  // The sampler is borrowed and must outlive the generator.
  imageSpanGenerator(Sampler* sample, RGBA8 blendColor) : sample_(sample), blendColor_(blendColor) {}

  void Prepare() { sample_->Prepare(); }

  void Generate(std::span<RGBA8> colors, int x, int y, int spanLen, int skip) {
    sample_->Generate(colors, x, y, spanLen, skip);
    if (blendColor_.A != 255) {
      const uint32_t a = blendColor_.A;
      for (RGBA8& c : colors) {
        // Colours are premultiplied, so R, G and B shrink along with A: opaque white at blend
        // alpha 128 becomes 128, 128, 128, 128.
        c.R = static_cast<uint8_t>(color::Mul255(a, c.R));
        c.G = static_cast<uint8_t>(color::Mul255(a, c.G));
        c.B = static_cast<uint8_t>(color::Mul255(a, c.B));
        c.A = static_cast<uint8_t>(color::Mul255(a, c.A));
      }
    }
  }

 private:
  Sampler* sample_;
  RGBA8 blendColor_;
};

}  // namespace

Image NewImage(std::span<uint8_t> data, int width, int height, int stride) {
  Image img;
  img.Data = data;
  img.width = width;
  img.height = height;
  // renderImage refuses an image whose renBuf is empty, so this is what makes the image drawable.
  img.renBuf.emplace(data, width, height, stride);
  return img;
}

void PathStorage::EndPoly(unsigned flags) {
  if (vertices_.empty()) return;
  const unsigned last = vertices_.back().Cmd & rasterizer::kPathCmdMask;
  if (last >= rasterizer::kPathCmdMoveTo && last <= 7) {
    // The zeros are placeholders, not a position; renderImage hands them on untransformed.
    vertices_.push_back({0, 0, rasterizer::kPathCmdEndPoly | flags});
  }
}

Gfx2D::Gfx2D() : rasterizer_(256), spanAllocator_(256) {
  imageFilterLUT_.Calculate(image::FilterBilinear, true);
}

std::unique_ptr<Gfx2D> NewGfx2D() { return std::make_unique<Gfx2D>(); }

void Gfx2D::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  rbuf_.Attach(buf, width, height, stride);
  transform_ = transform::TransAffine{};
  lineWidth_ = 1;
  lineColor_ = Black;
  fillColor_ = White;
  // On a first attach there are no renderers yet, so this mainly records the box that
  // initializeRendering applies once they exist.
  ClipBox(0, 0, width, height);
  lineCap_ = 2;
  lineJoin_ = 2;
  ImageFilter(image::FilterBilinear);
  imageResample_ = NoResample;
  affineImageResamplePolicy_ = 0;
  masterAlpha_ = 1;
  antiAliasGamma_ = 1;
  blendMode_ = 0;
  initializeRendering();
  // The alpha and gamma above were assigned directly, bypassing their setters, so the table has to
  // be rebuilt here.
  updateRasterizerGamma();
}

void Gfx2D::initializeRendering() {
  // With an empty buffer the earlier renderers, if there are any, stay in place.
  if (rbuf_.Width() <= 0 || rbuf_.Height() <= 0) return;
  // The renderers point at the pixel formats: drop them first.
  renBase_.reset();
  renBasePre_.reset();
  pixfmt_.emplace(&rbuf_);
  pixfmtPre_.emplace(&rbuf_);
  renBase_.emplace(&*pixfmt_);
  renBasePre_.emplace(&*pixfmtPre_);
  // The renderers were just rebuilt, so the stored box is applied to them again.
  ClipBox(clipBox_[0], clipBox_[1], clipBox_[2], clipBox_[3]);
  rasterizer_.Reset();
  rasterizer_.ClipBox(0, 0, rbuf_.Width(), rbuf_.Height());
}

void Gfx2D::ClipBox(double x1, double y1, double x2, double y2) {
  clipBox_ = {x1, y1, x2, y2};
  // The renderers take whole pixels, so 2.9 to 7.9 becomes 2 to 7, while the rasterizer gets the
  // untruncated values.
  const int ix1 = truncInt(x1), iy1 = truncInt(y1), ix2 = truncInt(x2), iy2 = truncInt(y2);
  if (renBase_) renBase_->ClipBox(ix1, iy1, ix2, iy2);
  if (renBasePre_) renBasePre_->ClipBox(ix1, iy1, ix2, iy2);
  rasterizer_.ClipBox(x1, y1, x2, y2);
}

void Gfx2D::ImageFilter(int f) {
  imageFilter_ = f;
  // Nearest-neighbour drawing reads no weights, so the table of the previous filter can stay.
  if (f != image::FilterNone) imageFilterLUT_.Calculate(f, true);
}

void Gfx2D::MasterAlpha(double a) {
  masterAlpha_ = a;
  updateRasterizerGamma();
}

void Gfx2D::AntiAliasGamma(double g) {
  antiAliasGamma_ = g;
  updateRasterizerGamma();
}

void Gfx2D::AntiAliasOff(bool off) {
  antiAliasOff_ = off;
  updateRasterizerGamma();
}

// Rebuilds the table that maps raw coverage to final coverage: the fraction i/255 is raised to
// 1/gamma, scaled by the master alpha and truncated. With gamma 2 and alpha 1, entry 64 is the
// root of 64/255 times 255, about 127.7, stored as 127.
void Gfx2D::updateRasterizerGamma() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    const double a = i / 255.0;
    double value;
    if (antiAliasOff_) {
      // Without anti-aliasing, the slightest coverage counts as full, so entry 1 equals entry 255.
      value = i == 0 ? 0 : masterAlpha_;
    } else if (a <= 0) {
      value = 0;
    } else if (a >= 1) {
      value = masterAlpha_;
    } else {
      value = std::pow(a, 1.0 / antiAliasGamma_) * masterAlpha_;
    }
    double v = value * 255;
    if (!(v >= 0)) v = 0;  // also not-a-number
    // A master alpha above 1 would otherwise push the value outside what the cast to 8 bits can
    // represent.
    if (v > 255) v = 255;
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
  }
  rasterizer_.SetGamma(table);
}

base::Error Gfx2D::TransformImageSimple(const Image* img, double dstX1, double dstY1, double dstX2, double dstY2) {
  if (img == nullptr) return ErrImageNil;
  return TransformImage(img, 0, 0, img->width, img->height, dstX1, dstY1, dstX2, dstY2);
}

base::Error Gfx2D::TransformImage(const Image* img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1,
                                  double dstY1, double dstX2, double dstY2) {
  if (img == nullptr) return ErrImageNil;
  // The right and bottom bounds are exclusive, so they may equal the image size. Checking before
  // RemoveAll leaves the caller's path intact on failure.
  if (imgX1 < 0 || imgY1 < 0 || imgX2 > img->width || imgY2 > img->height) return ErrInvalidSourceRect;
  path_.RemoveAll();
  path_.MoveTo(dstX1, dstY1);
  path_.LineTo(dstX2, dstY1);
  path_.LineTo(dstX2, dstY2);
  path_.LineTo(dstX1, dstY2);
  path_.EndPoly(rasterizer::kPathFlagsClose);
  // Three corners suffice, since the fourth follows from them. They are in the same untransformed
  // space as the path; renderImage applies the transform to both.
  const double parl[6] = {dstX1, dstY1, dstX2, dstY1, dstX2, dstY2};
  return renderImage(img, imgX1, imgY1, imgX2, imgY2, parl);
}

base::Error Gfx2D::renderImage(const Image* img, int x1, int y1, int x2, int y2, std::span<const double> parl) {
  if (img == nullptr || !img->renBuf) return ErrImageOrBufferNil;
  if (parl.size() != 6) return ErrParallelogramSize;

  // M maps destination positions back to source pixel positions.
  transform::TransAffine mtx = transform::NewTransAffineParlToParl(
      {static_cast<double>(x1), static_cast<double>(y1), static_cast<double>(x2), static_cast<double>(y1),
       static_cast<double>(x2), static_cast<double>(y2)},
      {parl[0], parl[1], parl[2], parl[3], parl[4], parl[5]});
  // The engine transform is appended before inverting, so the inverse undoes both steps. A
  // 2-pixel-wide image drawn over 0 to 4 scales by 2, and after inversion destination x 3 reads
  // source x 1.5.
  mtx.Multiply(transform_);
  mtx.Invert();

  // A separate pass over the whole outline, so a bad vertex is refused before the rasterizer is
  // touched. It tests transformed values because finite input can overflow: 1e10 scaled by 1e300
  // is infinite.
  for (const PathStorage::Vertex& v : path_.Vertices()) {
    const unsigned c = v.Cmd & rasterizer::kPathCmdMask;
    if (c < rasterizer::kPathCmdMoveTo || c > 7) continue;
    double x = v.X, y = v.Y;
    transform_.Transform(&x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return ErrOutlineNotFinite;
  }

  rasterizer_.Reset();
  rasterizer_.SetFillingRule(evenOddFlag_ ? rasterizer::FillEvenOdd : rasterizer::FillNonZero);
  for (const PathStorage::Vertex& v : path_.Vertices()) {
    double x = v.X, y = v.Y;
    const unsigned c = v.Cmd & rasterizer::kPathCmdMask;
    if (c >= rasterizer::kPathCmdMoveTo && c <= 7) transform_.Transform(&x, &y);
    rasterizer_.AddVertex(v.Cmd, x, y);
  }

  // Blend modes other than the default premultiplied source-over are not
  // built, so the premultiplied renderer is always the one.
  if (!renBasePre_) return {};
  auto& ren = *renBasePre_;

  span::SpanInterpolatorLinear interp(&mtx);
  image::PixelSource source(&*img->renBuf);
  auto render = [&](auto& sampler) {
    // The sampler's type is a template parameter, so each branch below gets its own generator type
    // while sharing this one render call.
    imageSpanGenerator<std::remove_reference_t<decltype(sampler)>> gen(&sampler, imageBlendColor_);
    renderer::RenderScanlinesAA(rasterizer_, scanline_, ren, spanAllocator_, gen);
  };

  bool resample = imageResample_ == ResampleAlways || affineImageResamplePolicy_ == 1;
  if (imageResample_ == ResampleOnZoomOut) {
    double sx, sy;
    mtx.ScalingAbs(&sx, &sy);
    // The matrix runs from destination to source, so factors above 1 mean shrinking: 60 pixels
    // drawn onto 20 give 3 and resample, 2 drawn onto 4 give 0.5 and do not.
    resample = resample || sx > 1.125 || sy > 1.125;
  }
  // The order of the tests matters: nearest neighbour wins even when resampling is requested, and
  // resampling wins over the remaining filters.
  if (imageFilter_ == image::FilterNone) {
    span::SpanImageFilterRGBANN sampler(&source, &interp);
    render(sampler);
  } else if (resample) {
    // Bilinear needs its weight table here, although the plain bilinear sampler in the last branch
    // takes none. That is why ImageFilter computes it for bilinear too.
    span::SpanImageResampleRGBAAffine sampler(&source, &interp, &imageFilterLUT_, 200, 1, 1);
    render(sampler);
  } else if (imageFilter_ != image::FilterBilinear && imageFilterLUT_.Diameter() == 2) {
    // A table of diameter 2 reaches only two pixels each way, so the 2x2 sampler is enough; other
    // diameters take the general one.
    span::SpanImageFilterRGBA2x2 sampler(&source, &interp, &imageFilterLUT_);
    render(sampler);
  } else if (imageFilter_ != image::FilterBilinear) {
    span::SpanImageFilterRGBA sampler(&source, &interp, &imageFilterLUT_);
    render(sampler);
  } else {
    span::SpanImageFilterRGBABilinear sampler(&source, &interp);
    render(sampler);
  }
  return {};
}

}  // namespace gfx::internal::gfx2d

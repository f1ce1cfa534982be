/*
 * Joins the public drawing types to the engine: Gfx2D passes its calls on to the engine it owns,
 * and each image becomes an engine view for one draw. Decoded pictures are read pixel by pixel,
 * cut to 8 bits and stored in images that own their bytes, while NewImage only borrows. NewContext
 * allocates one byte vector and gives the same span to the engine and to the canvas image, so
 * drawn pixels appear in the image without a copy.
 */
#include "gfx/gfx.h"

#include <algorithm>

namespace gfx {

// Points outside the picture, and pixels the span does not reach, read as transparent black. A
// negative stride would wrap in the size_t offset, so it is refused before any byte is read.
RGBA64 StraightRGBA8Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
  const size_t off = static_cast<size_t>(y) * static_cast<size_t>(stride_) + 4 * static_cast<size_t>(x);
  if (stride_ < 0 || off + 4 > pixels_.size()) return {};
  const uint32_t a = pixels_[off + 3];
  // The product is at most 255 * 257 * 255, which fits 32 bits. For c = 255 and a = 128 the result
  // is 32896.
  auto channel = [a](uint32_t c) { return static_cast<uint16_t>(c * 257 * a / 255); };
  return RGBA64{channel(pixels_[off]), channel(pixels_[off + 1]), channel(pixels_[off + 2]),
                static_cast<uint16_t>(a * 257)};
}

void Image::ensureRenderingBuffer(int stride) {
  // Data, width_ and height_ must be set before this runs; once a view exists, a later call with
  // another stride changes nothing.
  if (!renBuf_) renBuf_.emplace(Data, width_, height_, stride);
}

internal::gfx2d::Image Image::ToInternalImage() const {
  internal::gfx2d::Image img;
  img.Data = Data;
  img.width = width_;
  img.height = height_;
  if (renBuf_) {
    img.renBuf = *renBuf_;
  } else {
    // An image without a row view, such as a default one, is taken as tightly packed.
    img.renBuf.emplace(Data, width_, height_, 4 * width_);
  }
  return img;
}

Image NewImage(std::span<uint8_t> buf, int width, int height, int stride) {
  Image img;
  img.Data = buf;
  img.width_ = width;
  img.height_ = height;
  img.ensureRenderingBuffer(stride);
  return img;
}

Image newOwnedImage(std::vector<uint8_t> bytes, int width, int height) {
  Image img;
  img.owned_ = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  // The span points into the vector held by owned_, so every copy of the image keeps these bytes
  // alive.
  img.Data = *img.owned_;
  img.width_ = width;
  img.height_ = height;
  img.ensureRenderingBuffer(4 * width);
  return img;
}

std::expected<Image, base::Error> NewImageFromStandardImage(const Picture& pic) {
  const Rectangle b = pic.Bounds();
  // Inverted bounds count as empty instead of giving a negative size.
  const int width = std::max(0, b.Max.X - b.Min.X);
  const int height = std::max(0, b.Max.Y - b.Min.Y);
  std::vector<uint8_t> bytes(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  size_t off = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const RGBA64 c = pic.At(b.Min.X + x, b.Min.Y + y);
      bytes[off++] = static_cast<uint8_t>(c.R >> 8);
      bytes[off++] = static_cast<uint8_t>(c.G >> 8);
      bytes[off++] = static_cast<uint8_t>(c.B >> 8);
      bytes[off++] = static_cast<uint8_t>(c.A >> 8);
    }
  }
  return newOwnedImage(std::move(bytes), width, height);
}

Image NewImageFromStraightRGBA8(std::span<const uint8_t> pixels, int width, int height, int stride) {
  const StraightRGBA8Picture pic(pixels, width, height, stride);
  // The conversion has no failing path, so the result is dereferenced unchecked. It copies the
  // pixels, which need not outlive this call.
  return *NewImageFromStandardImage(pic);
}

Gfx2D::Gfx2D() : impl_(internal::gfx2d::NewGfx2D()) {}

void Gfx2D::Attach(std::span<uint8_t> buf, int width, int height, int stride) {
  impl_->Attach(buf, width, height, stride);
  attachedBuffer_ = buf;
  attachedWidth_ = width;
  attachedHeight_ = height;
  attachedStride_ = stride;
}

void Gfx2D::ClipBox(double x1, double y1, double x2, double y2) { impl_->ClipBox(x1, y1, x2, y2); }

base::Error Gfx2D::TransformImageSimple(const Image* img, double dstX1, double dstY1, double dstX2, double dstY2) {
  if (img == nullptr) return ErrImageNil;
  const internal::gfx2d::Image view = img->ToInternalImage();
  return impl_->TransformImageSimple(&view, dstX1, dstY1, dstX2, dstY2);
}

base::Error Gfx2D::TransformImage(const Image* img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1,
                                  double dstY1, double dstX2, double dstY2) {
  if (img == nullptr) return ErrImageNil;
  const internal::gfx2d::Image view = img->ToInternalImage();
  return impl_->TransformImage(&view, imgX1, imgY1, imgX2, imgY2, dstX1, dstY1, dstX2, dstY2);
}

void Gfx2D::NoLine() { impl_->NoLine(); }
void Gfx2D::FillColor(RGBA8 c) { impl_->FillColor(c); }
void Gfx2D::LineColor(RGBA8 c) { impl_->LineColor(c); }
void Gfx2D::LineWidth(double w) { impl_->LineWidth(w); }
void Gfx2D::MoveTo(double x, double y) { impl_->MoveTo(x, y); }
void Gfx2D::LineTo(double x, double y) { impl_->LineTo(x, y); }

void Context::SetColor(RGBA8 c) {
  gfx2d_.FillColor(c);
  gfx2d_.LineColor(c);
}

void Context::LineWidth(double w) {
  lineWidth_ = w;
  gfx2d_.LineWidth(w);
}

Context NewContext(int width, int height) {
  // Clamping comes before the size_t casts below, where a negative size would become a huge
  // allocation.
  width = std::max(0, width);
  height = std::max(0, height);
  Context ctx;
  // The vector sits behind a pointer, so moving the Context leaves the bytes in place and the
  // spans taken here stay valid. Its zeroed bytes are the transparent start.
  ctx.pixels_ = std::make_unique<std::vector<uint8_t>>(4 * static_cast<size_t>(width) * static_cast<size_t>(height));
  std::span<uint8_t> bytes = *ctx.pixels_;
  ctx.gfx2d_.Attach(bytes, width, height, 4 * width);
  ctx.image_ = NewImage(bytes, width, height, 4 * width);
  ctx.width_ = width;
  ctx.height_ = height;
  ctx.lineWidth_ = 1;
  ctx.SetColor(Black);
  ctx.LineWidth(1);
  return ctx;
}

}  // namespace gfx

// The 2D rendering library: RGBA8 canvases, images and the drawing facade.
//
// Every buffer and image holds 4 bytes per pixel in the order R, G, B, A,
// rows top-down, colours premultiplied by alpha. A Context owns a canvas and
// the engine attached to it; images made from decoded pictures own their
// bytes; Gfx2D draws whole images scaled into rectangles through a clip box.
//
//   gfx::Context ctx = gfx::NewContext(476, 413);
//   gfx::Image logo = gfx::NewImageFromStraightRGBA8(pixels, w, h, 4 * w);
//   ctx.GetGfx2D().ClipBox(10, 10, 200, 60);
//   ctx.GetGfx2D().TransformImageSimple(&logo, 10, 10, 10 + 2 * w, 10 + 2 * h);
//   std::span<uint8_t> canvas = ctx.GetImage().Data;
//
// Drawing is integer arithmetic throughout, so the same calls give the same
// bytes on every machine. None of these types is safe for concurrent use.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/color/color.h"
#include "gfx/internal/gfx2d/gfx2d.h"

namespace gfx {

using RGBA8 = internal::color::RGBA8;

inline constexpr RGBA8 Black{0, 0, 0, 255};

// The errors drawing reports ("image is nil", "invalid source rectangle
// bounds"); compare with base::Is.
inline const base::Error& ErrImageNil = internal::gfx2d::ErrImageNil;
inline const base::Error& ErrInvalidSourceRect = internal::gfx2d::ErrInvalidSourceRect;

struct Point {
  int X = 0;
  int Y = 0;
};

// A pixel rectangle: Min inclusive, Max exclusive.
struct Rectangle {
  Point Min;
  Point Max;
};

// A colour with 16-bit alpha-premultiplied components (0..65535).
struct RGBA64 {
  uint16_t R = 0;
  uint16_t G = 0;
  uint16_t B = 0;
  uint16_t A = 0;
};

// A decoded raster picture: its bounds and the colour of each pixel in them.
class Picture {
 public:
  virtual ~Picture() = default;
  virtual Rectangle Bounds() const = 0;
  // The colour at (x, y), a point inside Bounds().
  virtual RGBA64 At(int x, int y) const = 0;
};

// An 8-bit straight-alpha RGBA picture over caller-owned rows (what a PNG
// decoder delivers as RGBA). It reports colours the way decoders' colour
// model does: C*257*A/255 truncated for R, G, B and A*257 for alpha, so an
// opaque pixel keeps its bytes.
class StraightRGBA8Picture : public Picture {
 public:
  StraightRGBA8Picture(std::span<const uint8_t> pixels, int width, int height, int stride)
      : pixels_(pixels), width_(width), height_(height), stride_(stride) {}
  Rectangle Bounds() const override { return {{0, 0}, {width_, height_}}; }
  RGBA64 At(int x, int y) const override;

 private:
  std::span<const uint8_t> pixels_;
  int width_;
  int height_;
  int stride_;
};

// Image is a raster image. Data holds the pixel bytes (callers may read and
// write them); the bytes are either the image's own or borrowed from whoever
// made it (NewImage, a Context). Copies of an Image share the bytes.
class Image {
 public:
  Image() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return renBuf_ ? renBuf_->Stride() : 4 * width_; }

  // An engine image over the same bytes, for one draw.
  internal::gfx2d::Image ToInternalImage() const;

  std::span<uint8_t> Data;

 private:
  friend Image NewImage(std::span<uint8_t> buf, int width, int height, int stride);
  friend Image newOwnedImage(std::vector<uint8_t> bytes, int width, int height);
  void ensureRenderingBuffer(int stride);

  std::optional<internal::buffer::RenderingBuffer> renBuf_;
  int width_ = 0;
  int height_ = 0;
  std::shared_ptr<std::vector<uint8_t>> owned_;
};

// Wraps existing bytes (no copy): height rows of stride bytes, RGBA8. The
// bytes must outlive the image.
Image NewImage(std::span<uint8_t> buf, int width, int height, int stride);

// Converts a decoded picture into a new premultiplied RGBA8 image: the
// picture's top-left bounds corner becomes pixel (0, 0) and every 16-bit
// component keeps its high byte. Never fails; the error is for callers that
// treat all conversions alike.
std::expected<Image, base::Error> NewImageFromStandardImage(const Picture& pic);

// Converts 8-bit straight-alpha RGBA rows (for example a decoded PNG) exactly
// as NewImageFromStandardImage converts them through StraightRGBA8Picture.
Image NewImageFromStraightRGBA8(std::span<const uint8_t> pixels, int width, int height, int stride);

// Gfx2D is the drawing facade over one engine.
class Gfx2D {
 public:
  Gfx2D();
  Gfx2D(Gfx2D&&) noexcept = default;
  Gfx2D& operator=(Gfx2D&&) noexcept = default;

  // Attaches the engine to a buffer (what a Context does once).
  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  // Limits drawing to pixels x1..x2, y1..y2: values truncated toward zero,
  // inclusive at all four edges, clamped to the canvas. A box that keeps
  // fewer than two columns or two rows lets nothing through until the next
  // ClipBox. The box stays in force for later draws.
  void ClipBox(double x1, double y1, double x2, double y2);

  // Draws the whole image scaled into the rectangle (dstX1, dstY1)-(dstX2,
  // dstY2), bilinearly sampled, anti-aliased at fractional edges, blended
  // source-over. Errors: ErrImageNil for a null image.
  //
  // Corners of any finite size are accepted: they are clamped to the
  // rasterizer's range (about +-8.4 million pixels), the cost stays bounded
  // however far they reach, and a rectangle too large for the rasterizer's
  // cell store is drawn incomplete (possibly not at all) without an error.
  // A corner that is not a number or infinite has no defined place and is
  // refused with the engine's "destination outline is not finite".
  base::Error TransformImageSimple(const Image* img, double dstX1, double dstY1, double dstX2, double dstY2);
  base::Error TransformImageSimple(const Image& img, double dstX1, double dstY1, double dstX2, double dstY2) {
    return TransformImageSimple(&img, dstX1, dstY1, dstX2, dstY2);
  }
  // Draws the image's rectangle (imgX1, imgY1)-(imgX2, imgY2) into the
  // destination rectangle. Errors: ErrImageNil, ErrInvalidSourceRect.
  base::Error TransformImage(const Image* img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1,
                             double dstY1, double dstX2, double dstY2);

  // Stroke state (kept, not drawn by anything here).
  void NoLine();
  void FillColor(RGBA8 c);
  void LineColor(RGBA8 c);
  void LineWidth(double w);
  void MoveTo(double x, double y);
  void LineTo(double x, double y);

  // The engine, for settings the facade does not expose.
  internal::gfx2d::Gfx2D& Engine() { return *impl_; }
  const internal::gfx2d::Gfx2D& Engine() const { return *impl_; }

  std::span<uint8_t> AttachedBuffer() const { return attachedBuffer_; }
  int AttachedWidth() const { return attachedWidth_; }
  int AttachedHeight() const { return attachedHeight_; }
  int AttachedStride() const { return attachedStride_; }

 private:
  std::unique_ptr<internal::gfx2d::Gfx2D> impl_;
  std::span<uint8_t> attachedBuffer_;
  int attachedWidth_ = 0;
  int attachedHeight_ = 0;
  int attachedStride_ = 0;
};

// Context is a canvas of its own: width*height RGBA8 pixels, starting
// transparent black, with an engine attached to them.
class Context {
 public:
  Context(Context&&) noexcept = default;
  Context& operator=(Context&&) noexcept = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Image& GetImage() { return image_; }
  const Image& GetImage() const { return image_; }
  Gfx2D& GetGfx2D() { return gfx2d_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Sets the fill and line colour.
  void SetColor(RGBA8 c);
  void LineWidth(double w);
  void MoveTo(double x, double y) { gfx2d_.MoveTo(x, y); }
  void LineTo(double x, double y) { gfx2d_.LineTo(x, y); }

 private:
  friend Context NewContext(int width, int height);
  Context() = default;

  Gfx2D gfx2d_;
  Image image_;
  int width_ = 0;
  int height_ = 0;
  double lineWidth_ = 1;
  std::unique_ptr<std::vector<uint8_t>> pixels_;
};

// A new canvas of width x height pixels (negative sizes count as 0).
Context NewContext(int width, int height);

}  // namespace gfx

// The drawing engine: a rendering buffer, its pixel formats and renderers, and
// the shared scanline pipeline through which images are drawn.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/color/color.h"
#include "gfx/internal/image/image.h"
#include "gfx/internal/pixfmt/pixfmt.h"
#include "gfx/internal/rasterizer/rasterizer.h"
#include "gfx/internal/renderer/renderer.h"
#include "gfx/internal/scanline/scanline.h"
#include "gfx/internal/span/span.h"
#include "gfx/internal/transform/transform.h"

namespace gfx::internal::gfx2d {

using color::RGBA8;

inline constexpr RGBA8 Black{0, 0, 0, 255};
inline constexpr RGBA8 White{255, 255, 255, 255};

inline const base::Error ErrImageNil = base::Error::New("image is nil");
inline const base::Error ErrImageOrBufferNil = base::Error::New("image or image buffer is nil");
inline const base::Error ErrParallelogramSize = base::Error::New("parallelogram must have exactly 6 elements");
inline const base::Error ErrInvalidSourceRect = base::Error::New("invalid source rectangle bounds");
inline const base::Error ErrOutlineNotFinite = base::Error::New("destination outline is not finite");

// Image resampling codes.
enum ImageResampleCode : int { NoResample = 0, ResampleAlways = 1, ResampleOnZoomOut = 2 };

// Image is a view of RGBA8 pixels for one draw call; it does not own Data.
struct Image {
  std::optional<buffer::RenderingBuffer> renBuf;
  std::span<uint8_t> Data;
  int width = 0;
  int height = 0;

  int Width() const { return width; }
  int Height() const { return height; }
};

// Wraps bytes as an image of the given size and row stride (no copy).
Image NewImage(std::span<uint8_t> data, int width, int height, int stride);

// PathStorage holds the vertices of the current path with their commands.
class PathStorage {
 public:
  struct Vertex {
    double X = 0;
    double Y = 0;
    unsigned Cmd = rasterizer::kPathCmdStop;
  };

  void RemoveAll() { vertices_.clear(); }
  void MoveTo(double x, double y) { vertices_.push_back({x, y, rasterizer::kPathCmdMoveTo}); }
  void LineTo(double x, double y) { vertices_.push_back({x, y, rasterizer::kPathCmdLineTo}); }
  // Ends the current polygon with the given flags; only after a vertex.
  void EndPoly(unsigned flags);
  std::span<const Vertex> Vertices() const { return vertices_; }

 private:
  std::vector<Vertex> vertices_;
};

// Gfx2D draws into a buffer it is attached to. It keeps one rasterizer,
// scanline and span allocator for all draws, so drawing the same kind of
// picture again allocates nothing. Not safe for concurrent use.
class Gfx2D {
 public:
  Gfx2D();
  Gfx2D(const Gfx2D&) = delete;
  Gfx2D& operator=(const Gfx2D&) = delete;

  // Draws into buf from now on (height rows of stride bytes, RGBA8) and
  // resets the drawing settings.
  void Attach(std::span<uint8_t> buf, int width, int height, int stride);

  // Limits drawing to the pixels x1..x2, y1..y2 (truncated toward zero,
  // inclusive, clamped to the buffer). A box that keeps fewer than two
  // columns or rows lets nothing through until the next ClipBox.
  void ClipBox(double x1, double y1, double x2, double y2);
  std::array<double, 4> GetClipBox() const { return clipBox_; }

  // Draws the whole image into the rectangle (dstX1, dstY1)-(dstX2, dstY2).
  base::Error TransformImageSimple(const Image* img, double dstX1, double dstY1, double dstX2, double dstY2);
  // Draws the image's rectangle (imgX1, imgY1)-(imgX2, imgY2) into the
  // destination rectangle; the current path becomes that rectangle.
  base::Error TransformImage(const Image* img, int imgX1, int imgY1, int imgX2, int imgY2, double dstX1,
                             double dstY1, double dstX2, double dstY2);
  // Draws the image's rectangle x1, y1, x2, y2 into the parallelogram (three
  // corners: x1, y1, x2, y2, x3, y3) through the current path's outline.
  //
  // Outline coordinates of any finite size are drawn: the rasterizer clamps
  // them to its 24.8 fixed-point range (about +-8.4 million pixels) and
  // splits long lines, and the work and memory of a draw stay bounded by its
  // cell store and the clip box, however far the outline reaches. An outline
  // too large for the cell store is drawn incomplete, possibly not at all;
  // that is still a success. A coordinate that is not a number or infinite
  // (after the current transform) has no defined place and is refused with
  // ErrOutlineNotFinite, drawing nothing.
  base::Error renderImage(const Image* img, int x1, int y1, int x2, int y2, std::span<const double> parl);

  // Image filter code (image::FilterCode); 0 keeps the weight table.
  void ImageFilter(int f);
  int GetImageFilter() const { return imageFilter_; }
  const image::ImageFilterLUT& ImageFilterLUT() const { return imageFilterLUT_; }
  void ImageResample(int r) { imageResample_ = r; }
  void AffineImageResamplePolicy(int p) { affineImageResamplePolicy_ = p; }
  // Scales the alpha of drawn images (255 leaves them unchanged).
  void ImageBlendColor(RGBA8 c) { imageBlendColor_ = c; }

  // Coverage shaping of anti-aliased edges.
  void MasterAlpha(double a);
  void AntiAliasGamma(double g);
  void AntiAliasOff(bool off);
  const std::array<uint8_t, 256>& RasterizerGamma() const { return rasterizer_.Gamma(); }

  void FillEvenOdd(bool evenOdd) { evenOddFlag_ = evenOdd; }
  void SetTransform(const transform::TransAffine& m) { transform_ = m; }
  const transform::TransAffine& Transform() const { return transform_; }

  // Stroke and fill state. Nothing here draws strokes; the values are kept
  // for callers that read them back.
  void FillColor(RGBA8 c) { fillColor_ = c; }
  void LineColor(RGBA8 c) { lineColor_ = c; }
  void NoLine() { lineColor_ = RGBA8{0, 0, 0, 0}; }
  void LineWidth(double w) { lineWidth_ = w; }
  void MoveTo(double x, double y) { path_.MoveTo(x, y); }
  void LineTo(double x, double y) { path_.LineTo(x, y); }
  RGBA8 GetFillColor() const { return fillColor_; }
  RGBA8 GetLineColor() const { return lineColor_; }
  double GetLineWidth() const { return lineWidth_; }
  const PathStorage& Path() const { return path_; }

  const buffer::RenderingBuffer& RenderingBuffer() const { return rbuf_; }
  // The premultiplied renderer, once attached to a buffer with pixels.
  const renderer::RendererBase<pixfmt::PixFmtRGBA8Pre>* RenBasePre() const {
    return renBasePre_ ? &*renBasePre_ : nullptr;
  }

 private:
  void initializeRendering();
  void updateRasterizerGamma();

  buffer::RenderingBuffer rbuf_;
  std::array<double, 4> clipBox_{0, 0, 0, 0};
  int blendMode_ = 0;
  int imageBlendMode_ = 3;  // no compositing of image colours
  RGBA8 imageBlendColor_ = Black;

  scanline::ScanlineU8 scanline_;
  rasterizer::RasterizerScanlineAA rasterizer_;
  span::SpanAllocator spanAllocator_;

  std::optional<pixfmt::PixFmtRGBA8> pixfmt_;
  std::optional<pixfmt::PixFmtRGBA8Pre> pixfmtPre_;
  std::optional<renderer::RendererBase<pixfmt::PixFmtRGBA8>> renBase_;
  std::optional<renderer::RendererBase<pixfmt::PixFmtRGBA8Pre>> renBasePre_;

  double masterAlpha_ = 1;
  double antiAliasGamma_ = 1;
  bool antiAliasOff_ = false;

  RGBA8 fillColor_ = White;
  RGBA8 lineColor_ = Black;
  double lineWidth_ = 1;
  int lineCap_ = 2;
  int lineJoin_ = 2;

  int imageFilter_ = image::FilterBilinear;
  int imageResample_ = NoResample;
  int affineImageResamplePolicy_ = 0;
  image::ImageFilterLUT imageFilterLUT_;

  bool evenOddFlag_ = false;
  PathStorage path_;
  transform::TransAffine transform_;
};

// A new engine, attached to nothing yet.
std::unique_ptr<Gfx2D> NewGfx2D();

}  // namespace gfx::internal::gfx2d

// The clipping base renderer and the scanline rendering loop.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "gfx/internal/color/color.h"

namespace gfx::internal::renderer {

using color::RGBA8;

// An integer rectangle, inclusive at all four edges.
struct RectI {
  int X1 = 0;
  int Y1 = 0;
  int X2 = 0;
  int Y2 = 0;

  friend bool operator==(const RectI&, const RectI&) = default;
};

// The box through which nothing is drawn.
inline constexpr RectI kEmptyClipBox{1, 1, 0, 0};

// RendererBase clips every run to its box before handing it to the pixel
// format. The box starts as the whole buffer.
template <class PixFmt>
class RendererBase {
 public:
  explicit RendererBase(PixFmt* pf) : pixfmt_(pf), clipBox_{0, 0, pf->Width() - 1, pf->Height() - 1} {}

  PixFmt& Ren() { return *pixfmt_; }
  int Width() const { return pixfmt_->Width(); }
  int Height() const { return pixfmt_->Height(); }

  // Normalises the box and clamps it to the buffer. A box that does not keep
  // at least two columns and two rows is rejected and nothing is drawn until
  // the next box; the result says whether the box was accepted.
  bool ClipBox(int x1, int y1, int x2, int y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > Width() - 1) x2 = Width() - 1;
    if (y2 > Height() - 1) y2 = Height() - 1;
    if (x1 < x2 && y1 < y2) {
      clipBox_ = RectI{x1, y1, x2, y2};
      return true;
    }
    clipBox_ = kEmptyClipBox;
    return false;
  }
  // Makes the whole buffer drawable (or nothing, when visible is false).
  void ResetClipping(bool visible) {
    clipBox_ = visible ? RectI{0, 0, Width() - 1, Height() - 1} : kEmptyClipBox;
  }
  const RectI& GetClipBox() const { return clipBox_; }

  // Whether any pixel of the run x..x+len-1 on row y lies inside the box.
  bool SpanVisible(int x, int y, int len) const {
    return y >= clipBox_.Y1 && y <= clipBox_.Y2 && x <= clipBox_.X2 &&
           static_cast<int64_t>(x) + len - 1 >= clipBox_.X1;
  }

  void BlendColorHspan(int x, int y, int len, std::span<const RGBA8> colors, std::span<const uint8_t> covers,
                       uint8_t cover) {
    if (y < clipBox_.Y1 || y > clipBox_.Y2) return;
    if (x < clipBox_.X1) {
      const int d = clipBox_.X1 - x;
      len -= d;
      if (len <= 0) return;
      if (static_cast<size_t>(d) >= colors.size()) return;
      colors = colors.subspan(static_cast<size_t>(d));
      if (!covers.empty()) {
        if (static_cast<size_t>(d) >= covers.size()) return;
        covers = covers.subspan(static_cast<size_t>(d));
      }
      x = clipBox_.X1;
    }
    if (static_cast<int64_t>(x) + len > clipBox_.X2) {
      len = clipBox_.X2 - x + 1;
      if (len <= 0) return;
    }
    pixfmt_->BlendColorHspan(x, y, len, colors, covers, cover);
  }

 private:
  PixFmt* pixfmt_;
  RectI clipBox_;
};

// Sweeps every row of the rasterizer, has the span generator colour each span
// and blends the colours through the renderer with the span's coverage.
// Only the columns the clip box lets through are coloured: the generator is
// told the whole span (its interpolation runs from the span's first column)
// and how many of its columns to skip, so the colours are those the whole
// span would have had there.
template <class Rasterizer, class Scanline, class BaseRenderer, class SpanAllocator, class SpanGenerator>
void RenderScanlinesAA(Rasterizer& ras, Scanline& sl, BaseRenderer& ren, SpanAllocator& alloc,
                       SpanGenerator& gen) {
  if (!ras.RewindScanlines()) return;
  const RectI& clip = ren.GetClipBox();
  sl.Reset(ras.MinX(), ras.MaxX(), clip.X1, clip.X2);
  gen.Prepare();
  while (ras.SweepScanline(sl)) {
    const int y = sl.Y();
    for (const auto& s : sl.Spans()) {
      if (s.Count <= 0) continue;
      const int x = s.X + s.Skip;
      const int len = s.Count;
      // A span the box discards whole needs no colours. Every span starts its
      // own interpolation, so skipping one changes nothing for the others.
      if (!ren.SpanVisible(x, y, len)) continue;
      std::span<RGBA8> colors = alloc.Allocate(len);
      gen.Generate(colors, s.X, y, s.Len, s.Skip);
      ren.BlendColorHspan(x, y, len, colors, std::span<const uint8_t>(s.Covers, static_cast<size_t>(len)),
                          *s.Covers);
    }
  }
}

}  // namespace gfx::internal::renderer

// RGBA8 pixel formats and their blenders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/color/color.h"
#include "gfx/internal/simd/simd.h"

namespace gfx::internal::pixfmt {

using color::RGBA8;

// Straight-alpha colours: the colour channels move towards the source by
// alpha*cover, the alpha channel towards 255 by the same amount.
struct BlenderRGBA8 {
  static constexpr bool kPremultiplied = false;
  static constexpr bool kFastRGBA = true;  // channel order R, G, B, A

  static void BlendPix(uint8_t* p, const RGBA8& c, unsigned cover) { color::BlendStraight(p, c, cover); }
};

// Premultiplied colours, composited source-over: d = s*c + d - d*(sa*c).
struct BlenderRGBA8Pre {
  static constexpr bool kPremultiplied = true;
  static constexpr bool kFastRGBA = true;

  static void BlendPix(uint8_t* p, const RGBA8& c, unsigned cover) { color::BlendPremultiplied(p, c, cover); }
};

// PixFmtAlphaBlendRGBA writes RGBA8 pixels into a rendering buffer through a
// blender. It never writes outside the buffer: runs are clipped to the image
// columns, to the colours and covers supplied and to the bytes of the row.
template <class Blender>
class PixFmtAlphaBlendRGBA {
 public:
  explicit PixFmtAlphaBlendRGBA(const buffer::RenderingBuffer* rbuf) : rbuf_(rbuf) {}

  int Width() const { return rbuf_->Width(); }
  int Height() const { return rbuf_->Height(); }
  const buffer::RenderingBuffer& Buffer() const { return *rbuf_; }

  // The pixel at (x, y), transparent black outside the image.
  RGBA8 Pixel(int x, int y) const {
    const uint8_t* p = pixelPtr(x, y);
    if (!p) return RGBA8{};
    return RGBA8{p[0], p[1], p[2], p[3]};
  }

  // Blends one pixel.
  void BlendPixel(int x, int y, const RGBA8& c, unsigned cover) {
    if (uint8_t* p = pixelPtr(x, y)) Blender::BlendPix(p, c, cover);
  }

  // Blends colours[i] with coverage covers[i] (or the single cover when no
  // covers are given) into the pixels from (x, y) rightwards.
  void BlendColorHspan(int x, int y, int len, std::span<const RGBA8> colors, std::span<const uint8_t> covers,
                       uint8_t cover) {
    if (y < 0 || y >= Height() || len <= 0 || colors.empty()) return;
    const bool haveCovers = !covers.empty();
    if (x < 0) {
      const int skip = -x;
      if (len <= skip) return;
      len -= skip;
      if (static_cast<size_t>(skip) >= colors.size()) return;
      colors = colors.subspan(static_cast<size_t>(skip));
      if (haveCovers) {
        if (static_cast<size_t>(skip) >= covers.size()) return;
        covers = covers.subspan(static_cast<size_t>(skip));
      }
      x = 0;
    }
    if (x >= Width()) return;
    len = std::min(len, Width() - x);
    len = static_cast<int>(std::min<size_t>(static_cast<size_t>(len), colors.size()));
    if (haveCovers) len = static_cast<int>(std::min<size_t>(static_cast<size_t>(len), covers.size()));
    if (len <= 0) return;

    std::span<uint8_t> row = rbuf_->Row(y);
    const size_t need = 4 * (static_cast<size_t>(x) + static_cast<size_t>(len));
    if (Blender::kFastRGBA && haveCovers && row.size() >= need) {
      simd::Current().BlendColorHspanRGBA(row.data() + 4 * static_cast<size_t>(x),
                                          reinterpret_cast<const uint8_t*>(colors.data()), covers.data(), len,
                                          Blender::kPremultiplied);
      return;
    }
    for (int i = 0; i < len; ++i) {
      const size_t off = 4 * (static_cast<size_t>(x) + static_cast<size_t>(i));
      if (off + 4 > row.size()) break;
      Blender::BlendPix(row.data() + off, colors[static_cast<size_t>(i)],
                        haveCovers ? covers[static_cast<size_t>(i)] : cover);
    }
  }

 private:
  uint8_t* pixelPtr(int x, int y) const {
    if (x < 0 || x >= Width() || y < 0 || y >= Height()) return nullptr;
    std::span<uint8_t> row = rbuf_->Row(y);
    const size_t off = 4 * static_cast<size_t>(x);
    if (off + 4 > row.size()) return nullptr;
    return row.data() + off;
  }

  const buffer::RenderingBuffer* rbuf_;
};

using PixFmtRGBA8 = PixFmtAlphaBlendRGBA<BlenderRGBA8>;
using PixFmtRGBA8Pre = PixFmtAlphaBlendRGBA<BlenderRGBA8Pre>;

}  // namespace gfx::internal::pixfmt

/*
 * Checks the pixel formats by blending into small in-memory images and comparing the resulting
 * bytes or pixels. The tests cover clipping of runs, agreement between the kernel and per-pixel
 * paths, rows shorter than the stated width, and single-pixel blends. Each test builds its own
 * buffer, so none depends on another.
 */
#include "gfx/internal/pixfmt/pixfmt.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::pixfmt {
namespace {

struct Canvas {
  explicit Canvas(int w, int h, uint8_t fill = 0) : bytes(static_cast<size_t>(4 * w * h), fill), rb(bytes, w, h, 4 * w) {}
  std::vector<uint8_t> bytes;
  // Must stay declared after bytes: members are initialised in declaration order, and rb refers to
  // the storage of bytes.
  buffer::RenderingBuffer rb;
};

TEST(PixFmtRGBA8Pre, ClipsRunsToTheImageAndTheColours) {
  Canvas c(4, 2);
  PixFmtRGBA8Pre pf(&c.rb);
  const std::vector<RGBA8> colors = {{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}, {4, 4, 4, 255},
                                     {5, 5, 5, 255}, {6, 6, 6, 255}};
  const std::vector<uint8_t> covers(6, 255);
  // Six pixels from column -2 lose the first two, so colours 3 to 6 land in columns 0 to 3. The
  // final argument 0 has no effect while covers are given.
  pf.BlendColorHspan(-2, 0, 6, colors, covers, 0);               // first two skipped, last cut at column 3
  pf.BlendColorHspan(2, 1, 6, std::span(colors).first(1), covers, 0);  // only one colour available
  pf.BlendColorHspan(0, 2, 4, colors, covers, 0);                // below the image
  pf.BlendColorHspan(0, -1, 4, colors, covers, 0);
  pf.BlendColorHspan(4, 0, 4, colors, covers, 0);                // right of the image
  const std::vector<uint8_t> want = {3, 3, 3, 255, 4, 4, 4, 255, 5, 5, 5, 255, 6, 6, 6, 255,  //
                                     0, 0, 0, 0,   0, 0, 0, 0,   1, 1, 1, 255, 0, 0, 0, 0};
  EXPECT_EQ(c.bytes, want);
}

// Without a cover array, or when the row is too short for the fast kernel,
// the per-pixel blend writes the same bytes as the kernel path.
TEST(PixFmtAlphaBlendRGBA, PerPixelPathMatchesKernelPath) {
  std::mt19937 rng(5);
  const int w = 37;
  std::vector<RGBA8> colors(w);
  for (auto& col : colors) {
    col.A = static_cast<uint8_t>(rng());
    // Keeps each channel at or below alpha, as premultiplied colours require; the + 1u also avoids
    // a modulus of zero when alpha is 0.
    col.R = static_cast<uint8_t>(rng() % (col.A + 1u));
    col.G = static_cast<uint8_t>(rng() % (col.A + 1u));
    col.B = static_cast<uint8_t>(rng() % (col.A + 1u));
  }
  std::vector<uint8_t> background(4 * w);
  for (auto& b : background) b = static_cast<uint8_t>(rng());
  for (uint8_t cover : {uint8_t{255}, uint8_t{77}}) {
    const std::vector<uint8_t> covers(w, cover);
    auto run = [&](auto tag, bool withCovers) {
      using PF = PixFmtAlphaBlendRGBA<decltype(tag)>;
      // A fresh copy for each run, so both paths start from the same pixels.
      std::vector<uint8_t> bytes = background;
      buffer::RenderingBuffer rb(bytes, w, 1, 4 * w);
      PF pf(&rb);
      pf.BlendColorHspan(0, 0, w, colors, withCovers ? std::span<const uint8_t>(covers) : std::span<const uint8_t>(),
                         cover);
      return bytes;
    };
    EXPECT_EQ(run(BlenderRGBA8Pre{}, true), run(BlenderRGBA8Pre{}, false)) << int(cover);
    EXPECT_EQ(run(BlenderRGBA8{}, true), run(BlenderRGBA8{}, false)) << int(cover);
    // Equality alone would also hold if neither path wrote anything.
    EXPECT_NE(run(BlenderRGBA8Pre{}, true), background);
  }
}

TEST(PixFmtAlphaBlendRGBA, ShortRowsAreNeverOverrun) {
  // The buffer claims 4 columns but has bytes for 2.5 pixels in its only row.
  std::vector<uint8_t> bytes(10, 0);
  buffer::RenderingBuffer rb{std::span<uint8_t>(bytes), 4, 1, 16};
  PixFmtRGBA8Pre pf(&rb);
  const std::vector<RGBA8> colors(4, RGBA8{9, 9, 9, 255});
  const std::vector<uint8_t> covers(4, 255);
  // Four pixels need 16 bytes, so the kernel path is not taken; the per-pixel loop stops at the
  // third pixel, whose end at byte 12 lies past the 10 available.
  pf.BlendColorHspan(0, 0, 4, colors, covers, 0);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 9, 9, 255, 9, 9, 9, 255, 0, 0}));
  EXPECT_EQ(pf.Pixel(2, 0), (RGBA8{}));
}

TEST(PixFmtAlphaBlendRGBA, BlendPixelUsesTheBlender) {
  Canvas c(1, 1, 100);
  PixFmtRGBA8Pre pre(&c.rb);
  pre.BlendPixel(0, 0, RGBA8{0, 0, 0, 0}, 255);  // transparent: untouched
  EXPECT_EQ(pre.Pixel(0, 0), (RGBA8{100, 100, 100, 100}));
  pre.BlendPixel(0, 0, RGBA8{50, 0, 50, 255}, 255);  // opaque: replaced
  EXPECT_EQ(pre.Pixel(0, 0), (RGBA8{50, 0, 50, 255}));
  // Continues from the pixel left above. Alpha 128 moves it about half way: red 50 + 200 * 128/255
  // is about 150, blue 50 - 50 * 128/255 about 25, and alpha is already 255.
  PixFmtRGBA8 straight(&c.rb);
  straight.BlendPixel(0, 0, RGBA8{250, 0, 0, 128}, 255);
  EXPECT_EQ(straight.Pixel(0, 0), (RGBA8{150, 0, 25, 255}));
  pre.BlendPixel(5, 0, RGBA8{1, 1, 1, 255}, 255);  // outside: ignored
}

}  // namespace
}  // namespace gfx::internal::pixfmt

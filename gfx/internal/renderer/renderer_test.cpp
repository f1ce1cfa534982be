#include "gfx/internal/renderer/renderer.h"

#include <vector>

#include <gtest/gtest.h>

#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/pixfmt/pixfmt.h"
#include "gfx/internal/rasterizer/rasterizer.h"
#include "gfx/internal/scanline/scanline.h"

namespace gfx::internal::renderer {
namespace {

using pixfmt::PixFmtRGBA8Pre;

struct Canvas {
  Canvas(int w, int h) : bytes(static_cast<size_t>(4 * w * h)), rb(bytes, w, h, 4 * w), pf(&rb), ren(&pf) {}
  std::vector<uint8_t> bytes;
  buffer::RenderingBuffer rb;
  PixFmtRGBA8Pre pf;
  RendererBase<PixFmtRGBA8Pre> ren;
};

TEST(RendererBase, ClipBoxIsNormalisedClampedAndStrict) {
  struct Case {
    int x1, y1, x2, y2;
    bool accepted;
    RectI box;
  };
  const Case cases[] = {
      {10, 20, 30, 40, true, {10, 20, 30, 40}},
      {30, 40, 10, 20, true, {10, 20, 30, 40}},  // swapped corners
      {-3, -3, 100, 100, true, {0, 0, 49, 49}},
      {5, 5, 5, 9, false, kEmptyClipBox},        // a single column
      {5, 5, 9, 5, false, kEmptyClipBox},        // a single row
      {60, 0, 70, 10, false, kEmptyClipBox},     // off the buffer
      {48, 0, 49, 1, true, {48, 0, 49, 1}},      // two columns, two rows
  };
  for (const auto& c : cases) {
    Canvas cv(50, 50);
    EXPECT_EQ(cv.ren.ClipBox(c.x1, c.y1, c.x2, c.y2), c.accepted);
    EXPECT_EQ(cv.ren.GetClipBox(), c.box) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2;
  }
}

// Runs that cross the box keep only their inclusive part; the colours stay
// aligned with their columns.
TEST(RendererBase, BlendColorHspanKeepsTheInclusiveBox) {
  Canvas cv(8, 3);
  ASSERT_TRUE(cv.ren.ClipBox(2, 0, 5, 1));
  std::vector<RGBA8> colors;
  for (int i = 0; i < 8; ++i) colors.push_back(RGBA8{static_cast<uint8_t>(10 + i), 0, 0, 255});
  const std::vector<uint8_t> covers(8, 255);
  for (int y = 0; y < 3; ++y) cv.ren.BlendColorHspan(0, y, 8, colors, covers, 0);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 5 && y <= 1;
      EXPECT_EQ(cv.pf.Pixel(x, y).R, inside ? 10 + x : 0) << x << "," << y;
    }
  }
  cv.ren.ClipBox(5, 5, 5, 9);
  cv.ren.BlendColorHspan(0, 2, 8, colors, covers, 0);
  EXPECT_EQ(cv.pf.Pixel(3, 2).A, 0);  // the rejected box lets nothing through
}

// A solid-colour generator: enough to drive the loop end to end.
struct SolidGen {
  RGBA8 c;
  int prepared = 0;
  void Prepare() { ++prepared; }
  void Generate(std::span<RGBA8> colors, int, int, int, int) {
    for (auto& v : colors) v = c;
  }
};

struct Alloc {
  std::vector<RGBA8> buf;
  std::span<RGBA8> Allocate(int n) {
    if (buf.size() < static_cast<size_t>(n)) buf.resize(static_cast<size_t>(n));
    return std::span(buf).first(static_cast<size_t>(n));
  }
};

TEST(RenderScanlinesAA, BlendsCoverageOfTheOutline) {
  Canvas cv(4, 2);
  rasterizer::RasterizerScanlineAA ras;
  scanline::ScanlineU8 sl;
  Alloc alloc;
  SolidGen gen{RGBA8{0, 0, 255, 255}};
  ras.MoveToD(0.5, 0);
  ras.LineToD(3, 0);
  ras.LineToD(3, 1);
  ras.LineToD(0.5, 1);
  RenderScanlinesAA(ras, sl, cv.ren, alloc, gen);
  EXPECT_EQ(gen.prepared, 1);
  EXPECT_EQ(cv.pf.Pixel(0, 0), (RGBA8{0, 0, 128, 128}));
  EXPECT_EQ(cv.pf.Pixel(1, 0), (RGBA8{0, 0, 255, 255}));
  EXPECT_EQ(cv.pf.Pixel(2, 0), (RGBA8{0, 0, 255, 255}));
  EXPECT_EQ(cv.pf.Pixel(3, 0), (RGBA8{}));
  EXPECT_EQ(cv.pf.Pixel(1, 1), (RGBA8{}));

  // Spans the clip box discards whole are not even coloured.
  struct CountingGen : SolidGen {
    int spans = 0;
    void Generate(std::span<RGBA8> colors, int x, int y, int len, int skip) {
      ++spans;
      SolidGen::Generate(colors, x, y, len, skip);
    }
  } counting{{RGBA8{255, 0, 0, 255}}};
  rasterizer::RasterizerScanlineAA two;
  two.MoveToD(0, 0);
  two.LineToD(4, 0);
  two.LineToD(4, 2);
  two.LineToD(0, 2);
  Canvas tall(4, 4);
  ASSERT_TRUE(tall.ren.ClipBox(0, 1, 3, 3));  // row 0 of the outline is outside
  RenderScanlinesAA(two, sl, tall.ren, alloc, counting);
  EXPECT_EQ(counting.spans, 1);
  EXPECT_EQ(tall.pf.Pixel(0, 0), (RGBA8{}));
  EXPECT_EQ(tall.pf.Pixel(0, 1), (RGBA8{255, 0, 0, 255}));

  // Nothing to sweep: the generator is not even prepared.
  rasterizer::RasterizerScanlineAA empty;
  RenderScanlinesAA(empty, sl, cv.ren, alloc, gen);
  EXPECT_EQ(gen.prepared, 1);
}

}  // namespace
}  // namespace gfx::internal::renderer

#include "gfx/internal/gfx2d/gfx2d.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::gfx2d {
namespace {

// An engine attached to a canvas of its own.
struct Canvas {
  Canvas(int w, int h, RGBA8 fill = RGBA8{}) : w(w), h(h), bytes(static_cast<size_t>(4 * w * h)) {
    for (size_t i = 0; i < bytes.size(); i += 4) {
      bytes[i] = fill.R;
      bytes[i + 1] = fill.G;
      bytes[i + 2] = fill.B;
      bytes[i + 3] = fill.A;
    }
    eng.Attach(bytes, w, h, 4 * w);
  }
  RGBA8 At(int x, int y) const {
    const size_t o = static_cast<size_t>(4 * (y * w + x));
    return RGBA8{bytes[o], bytes[o + 1], bytes[o + 2], bytes[o + 3]};
  }
  int w, h;
  std::vector<uint8_t> bytes;
  Gfx2D eng;
};

// A source image owning its pixels.
struct Src {
  Src(int w, int h, std::vector<RGBA8> px) : pixels(std::move(px)) {
    img = NewImage({reinterpret_cast<uint8_t*>(pixels.data()), 4 * pixels.size()}, w, h, 4 * w);
  }
  std::vector<RGBA8> pixels;
  Image img;
};

constexpr RGBA8 kOpaqueWhite{255, 255, 255, 255};
constexpr RGBA8 kOpaqueBlack{0, 0, 0, 255};
constexpr RGBA8 kMarker{1, 2, 3, 4};

TEST(Gfx2D, AttachResetsTheDrawingState) {
  Canvas c(8, 6);
  c.eng.FillColor(Black);
  c.eng.LineWidth(3);
  c.eng.ClipBox(1, 1, 2, 2);
  c.eng.ImageFilter(image::FilterCatrom);
  c.eng.MasterAlpha(0.5);
  c.eng.SetTransform(transform::NewTransAffineTranslation(4, 4));
  c.eng.Attach(c.bytes, 8, 6, 32);
  EXPECT_EQ(c.eng.GetFillColor(), White);
  EXPECT_EQ(c.eng.GetLineColor(), Black);
  EXPECT_EQ(c.eng.GetLineWidth(), 1);
  EXPECT_EQ(c.eng.GetClipBox(), (std::array<double, 4>{0, 0, 8, 6}));
  EXPECT_EQ(c.eng.GetImageFilter(), image::FilterBilinear);
  EXPECT_EQ(c.eng.Transform(), transform::TransAffine{});
  for (int i = 0; i < 256; ++i) ASSERT_EQ(c.eng.RasterizerGamma()[static_cast<size_t>(i)], i);
  ASSERT_NE(c.eng.RenBasePre(), nullptr);
  EXPECT_EQ(c.eng.RenBasePre()->GetClipBox(), (renderer::RectI{0, 0, 7, 5}));
  EXPECT_EQ(c.eng.RenderingBuffer().Buf().data(), c.bytes.data());
}

TEST(Gfx2D, CoverageGammaTable) {
  Canvas c(2, 2);
  c.eng.MasterAlpha(0.5);
  EXPECT_EQ(c.eng.RasterizerGamma()[255], 127);
  EXPECT_EQ(c.eng.RasterizerGamma()[100], 50);  // 100/255*0.5*255 = 50
  c.eng.MasterAlpha(1);
  c.eng.AntiAliasGamma(2);
  for (int i : {0, 1, 64, 128, 200, 255}) {
    EXPECT_EQ(c.eng.RasterizerGamma()[static_cast<size_t>(i)], static_cast<int>(std::sqrt(i / 255.0) * 255)) << i;
  }
  c.eng.AntiAliasOff(true);
  EXPECT_EQ(c.eng.RasterizerGamma()[0], 0);
  EXPECT_EQ(c.eng.RasterizerGamma()[1], 255);
  EXPECT_EQ(c.eng.RasterizerGamma()[128], 255);
}

TEST(TransformImageSimple, StretchesTwoPixelsOverFour) {
  Src src(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
  for (RGBA8 bg : {RGBA8{}, RGBA8{10, 200, 30, 255}}) {
    Canvas c(4, 2, bg);  // a one-row canvas would reject its own clip box
    ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 4, 1));
    const uint8_t want[] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(c.At(x, 0), (RGBA8{want[x], want[x], want[x], 255})) << x;
  }
}

TEST(TransformImageSimple, CopiesExactlyAtOneToOne) {
  std::vector<RGBA8> px;
  for (int i = 0; i < 35; ++i) {
    const auto a = static_cast<uint8_t>(i * 7 + 17);
    px.push_back(RGBA8{static_cast<uint8_t>(a / 2), static_cast<uint8_t>(a / 3), a, a});
  }
  Src src(7, 5, px);
  Canvas c(12, 9);
  ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 3, 2, 10, 7));
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 12; ++x) {
      const bool inside = x >= 3 && x < 10 && y >= 2 && y < 7;
      EXPECT_EQ(c.At(x, y), inside ? px[static_cast<size_t>((y - 2) * 7 + x - 3)] : RGBA8{}) << x << "," << y;
    }
  }
}

TEST(TransformImageSimple, RepeatsEdgePixelsWhenEnlarging) {
  const RGBA8 tl{255, 0, 0, 255}, tr{0, 255, 0, 255}, bl{0, 0, 255, 255}, br{255, 255, 0, 255};
  Src src(2, 2, {tl, tr, bl, br});
  Canvas c(40, 40);
  ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 40, 40));
  // The outer ring of destination samples lies beyond the source pixel
  // centres: clamped reads give the corner colours, not a fade to nothing.
  EXPECT_EQ(c.At(0, 0), tl);
  EXPECT_EQ(c.At(39, 0), tr);
  EXPECT_EQ(c.At(0, 39), bl);
  EXPECT_EQ(c.At(39, 39), br);
  EXPECT_EQ(c.At(5, 0), tl);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(c.At(i, 0).A, 255);
    EXPECT_EQ(c.At(0, i).A, 255);
  }
}

TEST(TransformImageSimple, SourceAlphaDecidesTheBlend) {
  Src clear(1, 1, {{0, 0, 0, 0}});
  Src solid(1, 1, {{9, 8, 7, 255}});
  Src half(1, 1, {{64, 0, 0, 128}});
  struct Case {
    Src* src;
    RGBA8 want;
  };
  const Case cases[] = {
      {&clear, {100, 150, 200, 255}},  // untouched
      {&solid, {9, 8, 7, 255}},        // replaced
      {&half, {114, 75, 100, 255}},    // 64 + d - d*128/255
  };
  for (const auto& cs : cases) {
    Canvas c(3, 3, RGBA8{100, 150, 200, 255});
    ASSERT_FALSE(c.eng.TransformImageSimple(&cs.src->img, 0, 0, 3, 3));
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(c.At(x, y), cs.want) << x << "," << y;
    }
  }
}

TEST(TransformImageSimple, FractionalEdgesAreAntiAliased) {
  Src white(1, 1, {kOpaqueWhite});
  Canvas c(3, 2);
  ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, 0.5, 0, 2, 1));
  EXPECT_EQ(c.At(0, 0), (RGBA8{128, 128, 128, 128}));
  EXPECT_EQ(c.At(1, 0), kOpaqueWhite);
  EXPECT_EQ(c.At(2, 0), (RGBA8{}));
  EXPECT_EQ(c.At(1, 1), (RGBA8{}));
}

TEST(ClipBox, SingleRowCanvasRejectsItsOwnBox) {
  Src white(1, 1, {kOpaqueWhite});
  Canvas c(4, 1);
  EXPECT_EQ(c.eng.RenBasePre()->GetClipBox(), renderer::kEmptyClipBox);
  ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, 0, 0, 4, 1));
  EXPECT_EQ(c.At(0, 0), (RGBA8{}));
}

// Which pixels a whole-canvas draw reaches under a clip box.
TEST(ClipBox, LimitsDrawingToTheInclusiveBox) {
  struct Case {
    double x1, y1, x2, y2;
    int wantX1, wantY1, wantX2, wantY2;  // inclusive; x1 > x2 means nothing
  };
  const Case cases[] = {
      {10, 12, 15, 18, 10, 12, 15, 18},
      {15, 18, 10, 12, 10, 12, 15, 18},  // corners in any order
      {2.9, 2.9, 7.9, 7.9, 2, 2, 7, 7},  // truncated
      {-3, -3, 100, 100, 0, 0, 19, 19},  // clamped to the canvas
      {-0.9, 0, 3, 3, 0, 0, 3, 3},       // -0.9 truncates to 0
      {5, 5, 5, 9, 1, 1, 0, 0},          // one column: rejected
      {5, 5, 9, 5, 1, 1, 0, 0},          // one row: rejected
      {19, 0, 30, 10, 1, 1, 0, 0},       // one column after clamping
  };
  Src white(1, 1, {kOpaqueWhite});
  for (const auto& cs : cases) {
    Canvas c(20, 20);
    c.eng.ClipBox(cs.x1, cs.y1, cs.x2, cs.y2);
    ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, -5, -5, 30, 30));
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 20; ++x) {
        const bool inside = x >= cs.wantX1 && x <= cs.wantX2 && y >= cs.wantY1 && y <= cs.wantY2;
        ASSERT_EQ(c.At(x, y).A, inside ? 255 : 0)
            << "box " << cs.x1 << "," << cs.y1 << "," << cs.x2 << "," << cs.y2 << " at " << x << "," << y;
      }
    }
  }
}

TEST(ClipBox, StaysInForceUntilChanged) {
  Src white(1, 1, {kOpaqueWhite});
  Canvas c(10, 10);
  c.eng.ClipBox(5, 5, 5, 9);  // rejected
  ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, 0, 0, 10, 10));
  ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, 0, 0, 10, 10));
  for (size_t i = 3; i < c.bytes.size(); i += 4) ASSERT_EQ(c.bytes[i], 0);
  c.eng.ClipBox(0, 0, 1, 1);
  ASSERT_FALSE(c.eng.TransformImageSimple(&white.img, 0, 0, 10, 10));
  EXPECT_EQ(c.At(1, 1).A, 255);
  EXPECT_EQ(c.At(2, 1).A, 0);
}

TEST(TransformImage, ChecksItsArguments) {
  Src src(4, 2, std::vector<RGBA8>(8, kOpaqueWhite));
  Canvas c(4, 4, kMarker);
  const std::vector<uint8_t> before = c.bytes;
  c.eng.MoveTo(1, 1);
  EXPECT_TRUE(base::Is(c.eng.TransformImageSimple(nullptr, 0, 0, 4, 4), ErrImageNil));
  EXPECT_EQ(c.eng.TransformImage(nullptr, 0, 0, 1, 1, 0, 0, 4, 4).Text(), "image is nil");
  struct Rect {
    int x1, y1, x2, y2;
  };
  for (Rect r : {Rect{0, 0, 5, 2}, Rect{0, 0, 4, 3}, Rect{-1, 0, 4, 2}, Rect{0, -1, 4, 2}}) {
    const base::Error err = c.eng.TransformImage(&src.img, r.x1, r.y1, r.x2, r.y2, 0, 0, 4, 4);
    EXPECT_EQ(err.Text(), "invalid source rectangle bounds") << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
  }
  EXPECT_EQ(c.bytes, before);
  EXPECT_EQ(c.eng.Path().Vertices().size(), 1u);  // the failed checks left the path alone

  Image noBuffer;
  noBuffer.width = 1;
  noBuffer.height = 1;
  const double parl[6] = {0, 0, 4, 0, 4, 4};
  EXPECT_EQ(c.eng.renderImage(&noBuffer, 0, 0, 1, 1, parl).Text(), "image or image buffer is nil");
  EXPECT_EQ(c.eng.renderImage(&src.img, 0, 0, 1, 1, std::span(parl).first(5)).Text(),
            "parallelogram must have exactly 6 elements");
  EXPECT_EQ(c.bytes, before);
}

TEST(TransformImage, DrawsTheSourceRectangleAndKeepsTheOutline) {
  Src src(4, 1, {{10, 10, 10, 255}, {20, 20, 20, 255}, {30, 30, 30, 255}, {40, 40, 40, 255}});
  Canvas c(3, 2);
  ASSERT_FALSE(c.eng.TransformImage(&src.img, 2, 0, 4, 1, 1, 0, 3, 1));
  EXPECT_EQ(c.At(0, 0), (RGBA8{}));
  EXPECT_EQ(c.At(1, 0), (RGBA8{30, 30, 30, 255}));
  EXPECT_EQ(c.At(2, 0), (RGBA8{40, 40, 40, 255}));
  const auto v = c.eng.Path().Vertices();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0].Cmd, rasterizer::kPathCmdMoveTo);
  EXPECT_EQ(v[2].Cmd, rasterizer::kPathCmdLineTo);
  EXPECT_EQ(v[2].X, 3);
  EXPECT_EQ(v[2].Y, 1);
  EXPECT_EQ(v[4].Cmd, 0x48u);
}

TEST(TransformImage, EmptyRectanglesDrawNothing) {
  Src src(2, 2, std::vector<RGBA8>(4, kOpaqueWhite));
  std::vector<RGBA8> none;
  Src empty(0, 3, none);
  Canvas c(6, 6, kMarker);
  const std::vector<uint8_t> before = c.bytes;
  EXPECT_FALSE(c.eng.TransformImageSimple(&src.img, 2, 1, 2, 5));  // zero width
  EXPECT_FALSE(c.eng.TransformImageSimple(&src.img, 1, 3, 5, 3));  // zero height
  EXPECT_FALSE(c.eng.TransformImageSimple(&empty.img, 0, 0, 6, 6));
  EXPECT_EQ(c.bytes, before);
}

// An outline of any finite size is drawn, clamped to the rasterizer's range;
// what the cell store cannot hold is dropped and the draw still succeeds.
TEST(TransformImage, DrawsOutlinesOfAnyFiniteSize) {
  // Black and white: a sample's colour tells where in the image it fell.
  Src src(2, 1, {kOpaqueBlack, kOpaqueWhite});
  const RGBA8 grey{128, 128, 128, 255};
  struct Case {
    const char* name;
    double x1, y1, x2, y2;
    int rows;      // rows 0..rows-1 of the canvas are covered, the rest untouched
    RGBA8 colour;  // of every covered pixel
  } cases[] = {
      // Far wider than the rasterizer's range but 3 rows tall: the canvas is
      // the middle of the image, where the two pixels meet.
      {"wide", -1e12, 0, 1e12, 3, 3, grey},
      {"wide at the range's edge", -8388608, 0, 8388608, 5, 5, grey},
      // Starting far left, ending inside: the canvas sees the image's right
      // half, which is white.
      {"from far left", -3e9, 0, 8, 8, 8, kOpaqueWhite},
      // Both vertical edges reach 16.7 million rows once clamped: the first
      // fills the cell store, the second is dropped, and with one edge no
      // row has coverage.
      {"huge", -1e7, -1e7, 1e7, 1e7, 0, grey},
      {"beyond doubles' integers", -1e300, -1e300, 1e300, 1e300, 0, grey},
  };
  for (const Case& c : cases) {
    Canvas cv(8, 8, kMarker);
    ASSERT_FALSE(cv.eng.TransformImageSimple(&src.img, c.x1, c.y1, c.x2, c.y2)) << c.name;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(cv.At(x, y), y < c.rows ? c.colour : kMarker) << c.name << " at " << x << "," << y;
      }
    }
  }
  // Within the cell store a huge rectangle covers the whole canvas, also
  // rotated.
  Src white(1, 1, {kOpaqueWhite});
  Canvas c(8, 8, kMarker);
  EXPECT_FALSE(c.eng.TransformImageSimple(&white.img, -100000, -100000, 100000, 100000));
  for (size_t i = 0; i < c.bytes.size(); ++i) ASSERT_EQ(c.bytes[i], 255) << i;
  Canvas r(8, 8);
  transform::TransAffine rot;
  rot.SX = 0.6;
  rot.SHY = 0.8;
  rot.SHX = -0.8;
  rot.SY = 0.6;
  r.eng.SetTransform(rot);
  EXPECT_FALSE(r.eng.TransformImageSimple(&white.img, -50000, -50000, 50000, 50000));
  for (size_t i = 0; i < r.bytes.size(); ++i) ASSERT_EQ(r.bytes[i], 255) << i;
}

// Coordinates that are not numbers or infinite, given or produced by the
// transform, have no place on the canvas: refused, nothing drawn.
TEST(TransformImage, RefusesOutlinesThatAreNotFinite) {
  Src src(1, 1, {kOpaqueWhite});
  Canvas c(8, 8, kMarker);
  const std::vector<uint8_t> before = c.bytes;
  const double inf = std::numeric_limits<double>::infinity();
  struct Rect {
    double x1, y1, x2, y2;
  };
  for (Rect r : {Rect{std::nan(""), 0, 4, 4}, Rect{0, 0, inf, 4}, Rect{0, -inf, 4, 4}, Rect{0, 0, 4, std::nan("")}}) {
    EXPECT_TRUE(base::Is(c.eng.TransformImageSimple(&src.img, r.x1, r.y1, r.x2, r.y2), ErrOutlineNotFinite))
        << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2;
  }
  c.eng.SetTransform(transform::NewTransAffineScaling(1e300, 1e300));
  EXPECT_TRUE(base::Is(c.eng.TransformImageSimple(&src.img, 0, 0, 1e10, 1e10), ErrOutlineNotFinite));
  EXPECT_EQ(c.bytes, before);
}

// Only the columns the clip box lets through are coloured, yet each keeps the
// colour the whole span gives it: a narrow box over a wide draw shows the
// same bytes as a draw through the whole canvas.
TEST(TransformImage, ClippedSpansKeepTheirColours) {
  std::vector<RGBA8> px;
  for (int i = 0; i < 37 * 3; ++i) {
    const auto a = static_cast<uint8_t>(60 + (i * 53) % 196);
    px.push_back(RGBA8{static_cast<uint8_t>((i * 31) % (a + 1)), static_cast<uint8_t>((i * 7) % (a + 1)),
                       static_cast<uint8_t>((i * 101) % (a + 1)), a});
  }
  Src src(37, 3, px);
  struct Draw {
    double x1, y1, x2, y2;
  } draws[] = {{-3.25, 0.5, 11999.75, 4}, {0, 0, 7777, 3}, {11000.5, 1, -2000, 3.5}};
  for (const Draw& d : draws) {
    Canvas whole(6000, 4, kMarker);
    ASSERT_FALSE(whole.eng.TransformImageSimple(&src.img, d.x1, d.y1, d.x2, d.y2));
    Canvas narrow(6000, 4, kMarker);
    narrow.eng.ClipBox(5000, 0, 5063, 3);
    ASSERT_FALSE(narrow.eng.TransformImageSimple(&src.img, d.x1, d.y1, d.x2, d.y2));
    for (int y = 0; y < 4; ++y) {
      for (int x = 4990; x < 5070; ++x) {
        const RGBA8 want = x >= 5000 && x <= 5063 ? whole.At(x, y) : kMarker;
        ASSERT_EQ(narrow.At(x, y), want) << d.x1 << ".." << d.x2 << " at " << x << "," << y;
      }
    }
  }
}

TEST(TransformImage, FollowsTheEngineTransform) {
  Src src(1, 1, {kOpaqueWhite});
  Canvas c(6, 6);
  c.eng.SetTransform(transform::NewTransAffineTranslation(3, 2));
  ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 2, 2));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(c.At(x, y).A, (x >= 3 && x < 5 && y >= 2 && y < 4) ? 255 : 0) << x << "," << y;
  }
}

TEST(TransformImage, BlendColorScalesAlpha) {
  Src src(1, 1, {kOpaqueWhite});
  Canvas c(2, 2);
  c.eng.ImageBlendColor(RGBA8{0, 0, 0, 128});
  ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 1, 1));
  EXPECT_EQ(c.At(0, 0), (RGBA8{128, 128, 128, 128}));
}

// Alternating black and white columns, reduced 3:1.
std::vector<uint8_t> Reduced(int filter, int resample, int policy) {
  std::vector<RGBA8> px;
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 60; ++x) px.push_back(x % 2 ? kOpaqueWhite : RGBA8{0, 0, 0, 255});
  }
  Src src(60, 6, px);
  Canvas c(20, 2);
  c.eng.ImageFilter(filter);
  c.eng.ImageResample(resample);
  c.eng.AffineImageResamplePolicy(policy);
  EXPECT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 20, 2));
  std::vector<uint8_t> reds;
  for (int x = 1; x < 19; ++x) reds.push_back(c.At(x, 1).R);
  return reds;
}

TEST(TransformImage, ChoosesTheSamplerFromTheSettings) {
  // Point samples land on pixel centres here: bilinear and nearest alias to
  // pure black or white, the resampler averages.
  auto pure = [](const std::vector<uint8_t>& v) {
    for (uint8_t r : v) {
      if (r != 0 && r != 255) return false;
    }
    return true;
  };
  auto mixed = [](const std::vector<uint8_t>& v) {
    for (uint8_t r : v) {
      if (r < 40 || r > 215) return false;
    }
    return true;
  };
  EXPECT_TRUE(pure(Reduced(image::FilterBilinear, NoResample, 0)));
  EXPECT_TRUE(pure(Reduced(image::FilterNone, NoResample, 0)));
  EXPECT_TRUE(mixed(Reduced(image::FilterBilinear, ResampleAlways, 0)));
  EXPECT_TRUE(mixed(Reduced(image::FilterBilinear, ResampleOnZoomOut, 0)));
  EXPECT_TRUE(mixed(Reduced(image::FilterBicubic, NoResample, 1)));
  EXPECT_TRUE(pure(Reduced(image::FilterNone, ResampleAlways, 0)));  // nearest wins over resampling

  // Nearest neighbour stretches 2 pixels over 4 as 0, 0, 255, 255.
  Src src(2, 1, {{0, 0, 0, 255}, kOpaqueWhite});
  Canvas c(4, 2);
  c.eng.ImageFilter(image::FilterNone);
  ASSERT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 4, 1));
  EXPECT_EQ(c.At(1, 0).R, 0);
  EXPECT_EQ(c.At(2, 0).R, 255);
  // Catmull-Rom overshoots at a step (clamped), which bilinear never does.
  Src step(4, 1, {{0, 0, 0, 255}, {0, 0, 0, 255}, kOpaqueWhite, kOpaqueWhite});
  Canvas cr(16, 2), bl(16, 2);
  cr.eng.ImageFilter(image::FilterCatrom);
  ASSERT_FALSE(cr.eng.TransformImageSimple(&step.img, 0, 0, 16, 1));
  ASSERT_FALSE(bl.eng.TransformImageSimple(&step.img, 0, 0, 16, 1));
  EXPECT_NE(cr.bytes, bl.bytes);
}

TEST(Gfx2D, ZeroSizedBufferKeepsThePreviousRenderers) {
  Canvas c(4, 4);
  std::vector<uint8_t> none;
  c.eng.Attach(none, 0, 0, 0);
  EXPECT_NE(c.eng.RenBasePre(), nullptr);
  Src src(1, 1, {kOpaqueWhite});
  EXPECT_FALSE(c.eng.TransformImageSimple(&src.img, 0, 0, 4, 4));  // draws nowhere, no fault
  for (uint8_t b : c.bytes) ASSERT_EQ(b, 0);

  Gfx2D fresh;
  EXPECT_EQ(fresh.RenBasePre(), nullptr);
  EXPECT_FALSE(fresh.TransformImageSimple(&src.img, 0, 0, 4, 4));
}

}  // namespace
}  // namespace gfx::internal::gfx2d

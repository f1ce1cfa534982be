#include "gfx/internal/image/image.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

namespace gfx::internal::image {
namespace {

constexpr double kPi = std::numbers::pi;

// Known values of the kernels at a few distances.
TEST(FilterWeight, MatchesTheKernelFormulas) {
  struct Case {
    int code;
    double x, want;
  };
  const Case cases[] = {
      {FilterBilinear, 0.25, 0.75},
      {FilterHanning, 0.5, 0.5},
      {FilterHamming, 0, 1.0},
      {FilterHamming, 1, 0.08},
      {FilterHermite, 0.5, 0.5},
      {FilterQuadric, 0, 0.75},
      {FilterQuadric, 1, 0.125},
      {FilterBicubic, 0, 2.0 / 3.0},  // cubic B-spline
      {FilterBicubic, 1, 1.0 / 6.0},
      {FilterCatrom, 0.5, 0.5625},
      {FilterCatrom, 1.5, -0.0625},
      {FilterSpline16, 0.5, 0.575},
      {FilterSpline16, 1, 0},
      {FilterSpline36, 1, 0},
      {FilterSpline36, 2, 0},
      {FilterMitchell, 0, 8.0 / 9.0},
      {FilterMitchell, 1, 1.0 / 18.0},
      {FilterGaussian, 0, std::sqrt(2.0 / kPi)},
      {FilterGaussian, 1, std::exp(-2.0) * std::sqrt(2.0 / kPi)},
      {FilterKaiser, 0, 1.0},
      {FilterBessel, 0, kPi / 4},
      {FilterBessel, 1, 0.2846153431797528 / 2},  // J1(pi)/2
      {FilterSinc, 0.5, 2.0 / kPi},
      {FilterSinc, 3, 0},
      {FilterLanczos, 2, 0},
      {FilterLanczos, 0.5, (2.0 / kPi) * std::sin(kPi / 8) / (kPi / 8)},
      {FilterBlackman, 0, 1.0},
      {FilterBlackman, 4, 0},
      {FilterCatrom, 2.5, 0},  // outside every radius: zero
      {99, 0.25, 0.75},        // unknown codes are bilinear
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(FilterWeight(c.code, c.x), c.want, 1e-6) << "code " << c.code << " at " << c.x;
  }
}

TEST(ImageFilterLUT, GeometryFollowsTheRadius) {
  struct Case {
    int code;
    int diameter, start;
  };
  const Case cases[] = {{FilterBilinear, 2, 0}, {FilterQuadric, 4, -1}, {FilterBicubic, 4, -1},
                        {FilterSpline36, 6, -2}, {FilterBessel, 8, -3},  {FilterLanczos, 8, -3},
                        {FilterKaiser, 2, 0},   {42, 2, 0}};
  for (const auto& c : cases) {
    ImageFilterLUT lut(c.code);
    EXPECT_EQ(lut.Diameter(), c.diameter) << c.code;
    EXPECT_EQ(lut.Start(), c.start) << c.code;
    EXPECT_EQ(lut.WeightArray().size(), static_cast<size_t>(c.diameter * 256)) << c.code;
  }
}

// Normalised, every subpixel phase sums to exactly 16384 and the table stays
// within a step or two of symmetric about the centre.
TEST(ImageFilterLUT, EveryPhaseSumsToOne) {
  for (int code = FilterBilinear; code <= FilterLanczos; ++code) {
    ImageFilterLUT lut(code);
    const auto w = lut.WeightArray();
    const int d = lut.Diameter();
    for (int phase = 0; phase < 256; ++phase) {
      int sum = 0;
      for (int j = 0; j < d; ++j) sum += w[static_cast<size_t>(j * 256 + phase)];
      ASSERT_EQ(sum, kImageFilterScale) << "code " << code << " phase " << phase;
    }
    const int pivot = d * 128;
    for (int i = 1; i < pivot; ++i) {
      ASSERT_NEAR(w[static_cast<size_t>(pivot + i)], w[static_cast<size_t>(pivot - i)], 3)
          << "code " << code << " offset " << i;
    }
    EXPECT_GT(w[static_cast<size_t>(pivot)], 0) << code;  // the centre carries weight
  }
}

TEST(ImageFilterLUT, BilinearTableIsTheTent) {
  ImageFilterLUT lut(FilterBilinear);
  const auto w = lut.WeightArray();
  for (int f = 0; f < 256; ++f) {
    EXPECT_EQ(w[static_cast<size_t>(256 + f)], 16384 - 64 * f) << f;  // the near pixel
    EXPECT_EQ(w[static_cast<size_t>(f)], 64 * f) << f;                // the far pixel
  }
  // Unnormalised tables keep the raw samples.
  ImageFilterLUT raw(FilterGaussian, false);
  EXPECT_EQ(raw.WeightArray()[512], static_cast<int16_t>(std::lround(std::sqrt(2.0 / kPi) * 16384)));
}

TEST(PixelSource, ClampsToTheEdges) {
  // 2x2 image: pixel value = 10*x + y + 1 in the red channel.
  std::vector<uint8_t> bytes = {1, 0, 0, 255, 11, 0, 0, 255, 2, 0, 0, 255, 12, 0, 0, 255};
  buffer::RenderingBuffer rb(bytes, 2, 2, 8);
  PixelSource src(&rb);
  struct Case {
    int64_t x, y;
    uint8_t want;
  };
  const Case cases[] = {{0, 0, 1}, {1, 1, 12}, {-5, 0, 1}, {7, 0, 11}, {0, -9, 1}, {1, 40, 12}, {-1, 3, 2}};
  for (const auto& c : cases) EXPECT_EQ(src.Pixel(c.x, c.y).R, c.want) << c.x << "," << c.y;

  // A walk steps right, then back to its first column one row down.
  EXPECT_EQ(src.Span(0, 0).R, 1);
  EXPECT_EQ(src.NextX().R, 11);
  EXPECT_EQ(src.NextX().R, 11);  // clamped
  EXPECT_EQ(src.NextY().R, 2);
}

TEST(PixelSource, BrokenImagesReadTransparent) {
  std::vector<uint8_t> bytes(12, 200);  // 3 pixels for a 2x2 image: row 1 is short
  buffer::RenderingBuffer shortRows(bytes, 2, 2, 8);
  EXPECT_EQ(PixelSource(&shortRows).Pixel(0, 0), (RGBA8{200, 200, 200, 200}));
  EXPECT_EQ(PixelSource(&shortRows).Pixel(0, 1), (RGBA8{}));
  buffer::RenderingBuffer noArea(bytes, 0, 3, 0);
  EXPECT_EQ(PixelSource(&noArea).Pixel(0, 0), (RGBA8{}));
  buffer::RenderingBuffer noBytes;
  EXPECT_EQ(PixelSource(&noBytes).Pixel(0, 0), (RGBA8{}));
}

}  // namespace
}  // namespace gfx::internal::image

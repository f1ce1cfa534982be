/*
 * Tests the code that colours spans, from the integer line walk up to the image samplers. Small
 * images are built in memory, a sampler runs over a row of destination pixels under a chosen map,
 * and the result is compared with the source pixels, with values worked out by hand or with a
 * formula written out per pixel. Random trials draw from fixed seeds, so a failure repeats on the
 * next run. Sampler colours must match byte for byte, except the averaged grey of the resampler,
 * which has a small tolerance.
 */
#include "gfx/internal/span/span.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/internal/buffer/buffer.h"
#include "gfx/internal/simd/simd.h"

namespace gfx::internal::span {
namespace {

using transform::TransAffine;

// Three properties hold for a walk of count steps: each point lies less than one unit from the
// true line, the walk never turns back, and the last step lands on b with no rounding left over.
// From 0 to 10 in 4 steps the first true point is 2.5, so both 2 and 3 would pass there.
TEST(Dda2LineInterpolator, SpreadsTheDifferenceEvenly) {
  std::mt19937 rng(1);
  for (int trial = 0; trial < 2000; ++trial) {
    // The cast comes before the subtraction because rng() is unsigned: 5 - 10000 could otherwise
    // wrap to a huge value instead of giving -9995.
    const int64_t a = static_cast<int64_t>(rng() % 20000) - 10000;
    const int64_t b = static_cast<int64_t>(rng() % 20000) - 10000;
    const int count = static_cast<int>(rng() % 300) + 1;
    Dda2LineInterpolator dda(a, b, count);
    int64_t prev = dda.Y();
    ASSERT_EQ(prev, a);
    for (int i = 1; i <= count; ++i) {
      dda.Inc();
      const double exact = a + static_cast<double>(b - a) * i / count;
      ASSERT_LT(std::fabs(dda.Y() - exact), 1.0) << a << "->" << b << " in " << count << " step " << i;
      ASSERT_TRUE(b >= a ? dda.Y() >= prev : dda.Y() <= prev);  // monotone
      prev = dda.Y();
    }
    ASSERT_EQ(dda.Y(), b);  // lands exactly on the end
  }
}

// Advancing by k lands where k single steps land, from any point of the walk.
TEST(Dda2LineInterpolator, AdvanceEqualsSingleSteps) {
  std::mt19937 rng(2);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t a = static_cast<int64_t>(rng() % 2000000) - 1000000;
    // Every fifth trial has a equal to b. A step then adds lft_ = -1 and carries 1, which leaves y
    // in place, so a jump of k must count exactly k carries.
    const int64_t b = trial % 5 == 0 ? a : static_cast<int64_t>(rng() % 2000000) - 1000000;
    const int count = static_cast<int>(rng() % 500) + 1;
    // from is at most count - 1 and k at most count - from, so both jumps end inside the walk.
    // Either can be 0, which must leave the position alone.
    const int from = static_cast<int>(rng() % static_cast<uint32_t>(count));
    const int k = static_cast<int>(rng() % static_cast<uint32_t>(count - from + 1));
    Dda2LineInterpolator stepped(a, b, count), jumped(a, b, count);
    for (int i = 0; i < from; ++i) stepped.Inc();
    jumped.Advance(from);
    ASSERT_EQ(jumped.Y(), stepped.Y()) << a << "->" << b << " in " << count << " to " << from;
    for (int i = 0; i < k; ++i) stepped.Inc();
    jumped.Advance(k);
    ASSERT_EQ(jumped.Y(), stepped.Y()) << a << "->" << b << " in " << count << " from " << from << " by " << k;
    // and both go on alike, one step or two at a time
    stepped.Inc();
    jumped.Inc();
    ASSERT_EQ(jumped.Y(), stepped.Y());
    for (int i = 0; i < 6; ++i) stepped.Inc();
    // Three double steps against six single ones. This can run seven steps past the end, since
    // from + k may already equal count, and both walks must still agree there.
    for (int i = 0; i < 3; ++i) jumped.Advance2();
    ASSERT_EQ(jumped.Y(), stepped.Y());
  }
}

TEST(SpanInterpolatorLinear, InterpolatesTheMappedSpan) {
  // Column 0 maps to x = 3.5 * 2 / 3 + 1 = 3.333, or 853.3 in 1/256 units. Positions are whole
  // units, hence the tolerance of one for x. For y, 3.75 is a whole number of units and both ends
  // are equal, so it must be exact.
  TransAffine m = transform::NewTransAffineScaling(2.0 / 3.0, 0.5);
  m.TX = 1;
  SpanInterpolatorLinear li(&m);
  li.Begin(3.5, 7.5, 6);
  for (int i = 0; i < 6; ++i) {
    int64_t x, y;
    li.Coordinates(&x, &y);
    EXPECT_NEAR(static_cast<double>(x), ((3.5 + i) * 2 / 3 + 1) * 256, 1.0) << i;
    EXPECT_EQ(y, 960);  // 7.5 * 0.5 * 256
    li.Inc();
  }
  // Both arguments are exactly half a unit, the case that tells rounding away from zero apart from
  // rounding down or to even.
  EXPECT_EQ(ToSubpixel(0.5 / 256), 1);
  EXPECT_EQ(ToSubpixel(-0.5 / 256), -1);
  EXPECT_EQ(ToSubpixel(std::nan("")), 0);
}

TEST(SpanAllocator, GrowsToTwiceTheRequestAndClears) {
  SpanAllocator alloc(4);
  auto a = alloc.Allocate(3);
  ASSERT_EQ(a.size(), 3u);
  a[0] = RGBA8{1, 2, 3, 4};
  // The value written to a[0] must not show through when the next span of the same size is handed
  // out.
  EXPECT_EQ(alloc.Allocate(3)[0], (RGBA8{}));
  EXPECT_EQ(alloc.Allocate(10).size(), 10u);
  // 10 exceeds the capacity of 4, so the array grows to 2 * 10 = 20. A request for exactly 20 then
  // fits and leaves it alone.
  EXPECT_EQ(alloc.Capacity(), 20u);
  alloc.Allocate(20);
  EXPECT_EQ(alloc.Capacity(), 20u);
  EXPECT_TRUE(alloc.Allocate(0).empty());
}

// An image of w x h pixels given row by row.
struct Img {
  // Members initialise in the order they are declared below: pixels first, since bytes() points
  // into it, then rb over those bytes, then src over rb. Reordering the declarations would break
  // this. A stride of 4 * w means the rows follow each other without padding.
  Img(int w, int h, std::vector<RGBA8> px) : pixels(std::move(px)), rb(bytes(), w, h, 4 * w), src(&rb) {}
  std::span<uint8_t> bytes() { return {reinterpret_cast<uint8_t*>(pixels.data()), 4 * pixels.size()}; }
  std::vector<RGBA8> pixels;
  buffer::RenderingBuffer rb;
  image::PixelSource src;
};

// Runs a sampler over one row of n destination pixels under the map m.
template <class Sampler, class... Extra>
std::vector<RGBA8> SampleRow(Img& img, const TransAffine& m, int y, int n, Extra... extra) {
  // li keeps a pointer to m, not a copy, so the map has to outlive it.
  SpanInterpolatorLinear li(&m);
  Sampler s(&img.src, &li, extra...);
  // Prepare is not virtual, so the template type decides which one runs: the resampler's own,
  // which sets its kernel radii, or the empty one of the base class.
  s.Prepare();
  std::vector<RGBA8> out(static_cast<size_t>(n));
  s.Generate(out, 0, y);
  return out;
}

TEST(SpanImageFilterRGBABilinear, BlendsNeighboursAndRepeatsEdges) {
  Img img(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}});
  // 2 pixels spread over 4: samples at source x = 0.25, 0.75, 1.25, 1.75.
  const auto row = SampleRow<SpanImageFilterRGBABilinear>(img, transform::NewTransAffineScaling(0.5, 1), 0, 4);
  // Pixel centres lie at 0.5 and 1.5. The sample at 0.75 is a quarter of the way between them: 255
  // * 0.25 = 63.75, rounded to 64; the one at 1.25 gives 191.25, so 191. The outer two lie beyond
  // the centres, where the repeated edge pixel gives plain 0 and 255.
  const uint8_t want[] = {0, 64, 191, 255};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(row[static_cast<size_t>(i)], (RGBA8{want[i], want[i], want[i], 255})) << i;
  }
}

// A pattern with every channel different and premultiplied (colour <= alpha).
std::vector<RGBA8> Pattern(int w, int h) {
  std::vector<RGBA8> px;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Alpha runs from 100 to 100 + 155 = 255, so it fits a byte, and taking each colour modulo a
      // + 1 keeps it at or below alpha.
      const auto a = static_cast<uint8_t>(100 + (x * 37 + y * 11) % 156);
      px.push_back(RGBA8{static_cast<uint8_t>((x * 53 + y) % (a + 1)), static_cast<uint8_t>((y * 29) % (a + 1)),
                         static_cast<uint8_t>((x * y) % (a + 1)), a});
    }
  }
  return px;
}

// At 1:1 the samples fall on pixel centres: interpolating kernels copy the
// image exactly.
TEST(Samplers, CopyTheImageAtOneToOne) {
  const int w = 9, h = 5;
  Img img(w, h, Pattern(w, h));
  const TransAffine id;
  for (int y = 0; y < h; ++y) {
    const auto want = std::vector<RGBA8>(img.pixels.begin() + y * w, img.pixels.begin() + (y + 1) * w);
    EXPECT_EQ(SampleRow<SpanImageFilterRGBANN>(img, id, y, w), want) << "nearest row " << y;
    EXPECT_EQ(SampleRow<SpanImageFilterRGBABilinear>(img, id, y, w), want) << "bilinear row " << y;
    for (int code : {image::FilterBilinear, image::FilterHanning, image::FilterHermite}) {
      image::ImageFilterLUT lut(code);
      // The 2x2 sampler expects a table of diameter 2, so a filter of another size stops the test
      // here.
      ASSERT_EQ(lut.Diameter(), 2);
      EXPECT_EQ(SampleRow<SpanImageFilterRGBA2x2>(img, id, y, w, &lut), want) << "2x2 " << code << " row " << y;
    }
    for (int code : {image::FilterCatrom, image::FilterSpline16, image::FilterSpline36, image::FilterSinc,
                     image::FilterLanczos}) {
      image::ImageFilterLUT lut(code);
      EXPECT_EQ(SampleRow<SpanImageFilterRGBA>(img, id, y, w, &lut), want) << "general " << code << " row " << y;
    }
  }
}

// Normalised tables keep a flat image flat under every filter and scale,
// including the resampler's widened kernels.
TEST(Samplers, KeepAFlatImageFlat) {
  const RGBA8 flat{40, 90, 120, 200};
  Img img(7, 7, std::vector<RGBA8>(49, flat));
  // Steps of 0.37 source pixels enlarge the image, while 2.5 and 6 reduce it. At 6 the last column
  // samples near x = 69, far outside the 7 pixels, so edge repetition is covered too.
  for (double scale : {1.0, 0.37, 2.5, 6.0}) {
    TransAffine m = transform::NewTransAffineScaling(scale, scale);
    m.TX = 0.3;
    for (int code = image::FilterBilinear; code <= image::FilterLanczos; ++code) {
      image::ImageFilterLUT lut(code);
      std::vector<RGBA8> row;
      if (lut.Diameter() == 2) {
        row = SampleRow<SpanImageFilterRGBA2x2>(img, m, 3, 12, &lut);
      } else {
        row = SampleRow<SpanImageFilterRGBA>(img, m, 3, 12, &lut);
      }
      for (const RGBA8& c : row) ASSERT_EQ(c, flat) << "code " << code << " scale " << scale;
      for (const RGBA8& c : SampleRow<SpanImageResampleRGBAAffine>(img, m, 3, 12, &lut)) {
        ASSERT_EQ(c, flat) << "resample code " << code << " scale " << scale;
      }
    }
  }
}

TEST(SpanImageResampleRGBAAffine, AveragesWhenReducing) {
  // Columns alternate black and white: reduced 4:1 every destination pixel
  // sees both equally and comes out mid-grey, where plain bilinear sampling
  // would alias to one of them.
  std::vector<RGBA8> px;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; ++x) px.push_back(x % 2 ? RGBA8{255, 255, 255, 255} : RGBA8{0, 0, 0, 255});
  }
  Img img(64, 16, px);
  const TransAffine m = transform::NewTransAffineScaling(4, 4);
  image::ImageFilterLUT lut(image::FilterBilinear);
  {
    SpanInterpolatorLinear li(&m);
    SpanImageResampleRGBAAffine s(&img.src, &li, &lut);
    s.Prepare();
    // The map steps 4 source pixels per destination pixel, so the radius is 4 * 256 = 1024 on both
    // axes.
    EXPECT_EQ(s.Rx(), 1024);
    EXPECT_EQ(s.Ry(), 1024);
  }
  const auto row = SampleRow<SpanImageResampleRGBAAffine>(img, m, 2, 14, &lut);
  // Column 0 is left out: its centre is at source x = 2 and the kernel reaches 4 pixels each way,
  // past the left edge, where the repeated black column upsets the balance. Column 1, centred at
  // 6, already lies wholly inside.
  for (size_t i = 1; i < row.size(); ++i) {
    EXPECT_NEAR(row[i].R, 128, 3) << i;
    EXPECT_EQ(row[i].A, 255) << i;
  }
}

// A sampler told to skip into a span gives the colours of the same columns
// of the whole span: every sampler, under a map where rounding differs along
// the span.
TEST(Samplers, SkippingIntoASpanKeepsItsColours) {
  const int w = 23, h = 9;
  Img img(w, h, Pattern(w, h));
  TransAffine m = transform::NewTransAffineScaling(0.137, 0.29);
  m.SHX = 0.031;
  m.TX = 0.4;
  image::ImageFilterLUT bilinear(image::FilterBilinear), hermite(image::FilterHermite),
      spline(image::FilterSpline36);
  // The span starts left of the image and ends just past its right edge, so the skipped-to columns
  // cover both the borders and the interior.
  const int x = -40, y = 3, len = 211;
  auto check = [&](const char* name, auto&& make) {
    SpanInterpolatorLinear li(&m);
    auto sampler = make(&li);
    sampler.Prepare();
    std::vector<RGBA8> whole(len);
    sampler.Generate(whole, x, y);
    for (int skip : {1, 2, 57, 100, 210}) {
      // At skip 210 only one column is left of the 211, so the part shrinks from 17 to 1.
      std::vector<RGBA8> part(static_cast<size_t>(std::min(17, len - skip)));
      // The full len goes along with skip because the integer steps are spread over the whole
      // span. Beginning a shorter span at the later column would round its positions differently.
      sampler.Generate(part, x, y, len, skip);
      for (size_t i = 0; i < part.size(); ++i) {
        ASSERT_EQ(part[i], whole[static_cast<size_t>(skip) + i]) << name << " skip " << skip << " column " << i;
      }
    }
  };
  check("nearest", [&](SpanInterpolatorLinear* li) { return SpanImageFilterRGBANN(&img.src, li); });
  check("bilinear", [&](SpanInterpolatorLinear* li) { return SpanImageFilterRGBABilinear(&img.src, li); });
  check("2x2", [&](SpanInterpolatorLinear* li) { return SpanImageFilterRGBA2x2(&img.src, li, &hermite); });
  check("general", [&](SpanInterpolatorLinear* li) { return SpanImageFilterRGBA(&img.src, li, &spline); });
  check("resample", [&](SpanInterpolatorLinear* li) { return SpanImageResampleRGBAAffine(&img.src, li, &bilinear); });
}

// The bilinear formula written out per pixel over the interpolator's
// positions, reading through the clamping pixel source.
std::vector<RGBA8> BilinearReference(image::PixelSource& src, const TransAffine& m, int x, int y, int n) {
  SpanInterpolatorLinear li(&m);
  li.Begin(x + 0.5, y + 0.5, n);
  std::vector<RGBA8> out;
  for (int i = 0; i < n; ++i) {
    int64_t xh, yh;
    li.Coordinates(&xh, &yh);
    li.Inc();
    // Takes off half a pixel, so that a whole multiple of 256 means the centre of a pixel.
    xh -= 128;
    yh -= 128;
    // The shift rounds down and the mask keeps the rest positive, also left of the image: -64
    // gives pixel -1 with fraction 192, since -256 + 192 = -64.
    const int64_t xl = xh >> 8, yl = yh >> 8;
    const int64_t fx = xh & 255, fy = yh & 255;
    const RGBA8 q[4] = {src.Pixel(xl, yl), src.Pixel(xl + 1, yl), src.Pixel(xl, yl + 1), src.Pixel(xl + 1, yl + 1)};
    // Same order as q. The four weights sum to 256 * 256 = 65536, which the shift by 16 divides
    // out again; the starting 32768 is the half that rounds to nearest.
    const int64_t w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
    auto mix = [&](uint8_t RGBA8::*ch) {
      int64_t v = 32768;
      for (int k = 0; k < 4; ++k) v += q[k].*ch * w[k];
      return static_cast<uint8_t>(std::min<int64_t>(v >> 16, 255));
    };
    out.push_back(RGBA8{mix(&RGBA8::R), mix(&RGBA8::G), mix(&RGBA8::B), mix(&RGBA8::A)});
  }
  return out;
}

// Random premultiplied pixels: opaque, transparent, or anything in between.
std::vector<RGBA8> RandomPixels(std::mt19937& rng, int n) {
  std::vector<RGBA8> px;
  for (int i = 0; i < n; ++i) {
    const uint32_t kind = rng() % 4;
    const auto a = static_cast<uint8_t>(kind == 0 ? 255 : kind == 1 ? 0 : rng() % 256);
    auto c = [&] { return static_cast<uint8_t>(a == 0 ? 0 : rng() % (a + 1u)); };
    px.push_back(RGBA8{c(), c(), c(), a});
  }
  return px;
}

// The sampler gives the reference's bytes under every kernel set this
// processor runs, over a table of image sizes, scales, offsets and spans,
// plus random affine maps; images whose rows are not all there take the
// pixel-by-pixel way and must agree as well.
TEST(SpanImageFilterRGBABilinear, EveryKernelSetMatchesTheReference) {
  const simd::Features have = simd::DetectedFeatures();
  // The empty set comes first and needs no processor support. The others are added only when
  // detected, as forcing instructions the processor lacks would crash the test.
  std::vector<simd::Features> sets = {simd::Features{}};
  if (have.SSE2) sets.push_back({.SSE2 = true});
  if (have.SSE2 && have.SSSE3 && have.SSE41) sets.push_back({.SSE2 = true, .SSSE3 = true, .SSE41 = true});
  if (have.SSE2 && have.AVX2) sets.push_back({.SSE2 = true, .AVX2 = true});

  std::mt19937 rng(5);
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {2, 1}, {1, 6}, {5, 4}, {31, 17}, {476, 3}};
  std::vector<TransAffine> maps;
  for (double scale : {1.0, 0.5, 2.0, 1.0 / 3.0, 8.0, 0.125, 7.3}) {
    for (double offset : {0.0, 0.37, -5.5, 123.25}) {
      TransAffine m = transform::NewTransAffineScaling(scale, scale * 0.9);
      m.TX = offset;
      m.TY = -offset / 2;
      maps.push_back(m);
    }
  }
  for (int i = 0; i < 20; ++i) {
    // Gives -4 to 4 in steps of 1/250. Negative scales flip the image, and the shear terms make
    // the source row change along the span, unlike in the maps above.
    auto r = [&] { return (static_cast<double>(rng() % 2001) - 1000) / 250; };
    maps.push_back(TransAffine{r(), r() / 4, r() / 4, r(), r() * 10, r() * 10});
  }
  struct Run {
    int x, y, len;
  } runs[] = {{0, 0, 1}, {0, 2, 3}, {-7, 1, 64}, {3, -4, 65}, {-300, 9, 700}, {40, 40, 130}};

  for (const Size& sz : sizes) {
    Img img(sz.w, sz.h, RandomPixels(rng, sz.w * sz.h));
    // The same pixels with the buffer cut short: its last row reads as
    // transparent.
    std::vector<RGBA8> cutPixels = img.pixels;
    buffer::RenderingBuffer cutBuffer(
        std::span<uint8_t>(reinterpret_cast<uint8_t*>(cutPixels.data()), 4 * cutPixels.size() - 2), sz.w, sz.h,
        4 * sz.w);
    image::PixelSource cut(&cutBuffer);
    for (const TransAffine& m : maps) {
      for (const Run& run : runs) {
        for (image::PixelSource* src : {&img.src, &cut}) {
          // Computed once per source and read through that same source, so the cut image's missing
          // row counts as transparent here as well.
          const std::vector<RGBA8> want = BilinearReference(*src, m, run.x, run.y, run.len);
          for (const simd::Features& f : sets) {
            simd::ForceFeatures(f);
            SpanInterpolatorLinear li(&m);
            SpanImageFilterRGBABilinear sampler(src, &li);
            std::vector<RGBA8> got(static_cast<size_t>(run.len));
            sampler.Generate(got, run.x, run.y);
            // Lifted before the assertion, because a failing ASSERT returns at once and would
            // leave the forced set in place for later tests.
            simd::ForceFeatures(std::nullopt);
            ASSERT_EQ(got, want) << simd::ForFeatures(f).Name << " " << sz.w << "x" << sz.h << " map " << m.SX << ","
                                 << m.SHY << "," << m.SHX << "," << m.SY << "," << m.TX << "," << m.TY << " run "
                                 << run.x << "," << run.y << "+" << run.len << (src == &cut ? " cut" : "");
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace gfx::internal::span

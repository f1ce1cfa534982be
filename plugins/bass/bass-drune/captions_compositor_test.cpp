/*
 * Checks the reference caption compositor from its parts up to the whole: the saturation table and
 * the line filter first, then the two-pass buffer blur, then the full blend onto a small canvas.
 * Expected values are either fixed numbers or a slower direct computation, so a change of rounding
 * fails as well as a change of shape. The random inputs come from fixed seeds, which makes a
 * failure repeatable.
 */
#include "plugins/bass/bass-drune/captions_compositor.h"

#include <gtest/gtest.h>

#include <random>

#include "plugins/bass/bass-drune/captions_test.h"

namespace bassdrune {
namespace {

using canvas = captionCanvas;

TEST(CaptionCompositor, SaturationTable) {
  // Entry 1 worked through: 255 / (1 + 25/123 * 254) = 255 / 52.6 = 4.8, which rounds to 5.
  const auto& s = captionShadowSaturation();
  std::pair<int, int> cases[] = {{0, 0}, {1, 5}, {16, 63}, {64, 159}, {128, 212}, {192, 239}, {254, 255}, {255, 255}};
  for (auto [i, want] : cases) EXPECT_EQ(s[i], want) << i;
}

TEST(CaptionCompositor, BlurIsATriangleFilter) {
  std::vector<uint8_t> in(21, 0), out(21, 0);
  // For a single 255 and radius 6 the divisor is 49: the centre gives 7 * 255 / 49 = 36 and the
  // farthest sample reached 255 / 49 = 5, both truncated.
  in[10] = 255;
  blurDruneLine(in.data(), out.data(), 21, 1, 6);
  std::vector<uint8_t> want = {0, 0, 0, 0, 5, 10, 15, 20, 26, 31, 36, 31, 26, 20, 15, 10, 5, 0, 0, 0, 0};
  EXPECT_EQ(out, want);

  // running sums against the direct sum, strided, with edges and short lines
  std::mt19937 rng(7);
  for (int radius : {1, 2, 6, 13, 40}) {
    for (int count : {1, 5, 64}) {
      const int stride = 3;
      std::vector<uint8_t> src(count * stride), dst(count * stride, 0);
      // The samples between the strided ones are noise too, so reading a wrong column changes the
      // sums.
      for (auto& v : src) v = uint8_t(rng());
      blurDruneLine(src.data(), dst.data(), count, stride, radius);
      for (int i = 0; i < count; ++i) {
        int sum = 0;
        for (int k = -radius; k <= radius; ++k) {
          if (i + k >= 0 && i + k < count) sum += (radius + 1 - std::abs(k)) * src[(i + k) * stride];
        }
        ASSERT_EQ(dst[i * stride], sum / ((radius + 1) * (radius + 1))) << radius << " " << count << " " << i;
      }
    }
  }
}

TEST(CaptionCompositor, BufferBlurIsTheLineFilterOverRowsThenColumns) {
  std::mt19937 rng(3);
  const int w = 37, h = 23;
  std::vector<uint8_t> samples(w * h, 0);
  for (int y = 4; y < 15; ++y) {
    for (int x = 0; x < w; ++x) samples[y * w + x] = uint8_t(rng() % 3 == 0 ? rng() : 0);
  }
  // Radius 30 exceeds the height of 23, so each column's window runs past both ends.
  for (int radius : {1, 6, 30}) {
    captionCompositor c;
    c.blur(samples.data(), w, h, radius);
    std::vector<uint8_t> rows(w * h), want(w * h);
    for (int y = 0; y < h; ++y) blurDruneLine(&samples[y * w], &rows[y * w], w, 1, radius);
    for (int x = 0; x < w; ++x) blurDruneLine(&rows[x], &want[x], h, w, radius);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), c.shadow.begin())) << radius;
  }
}

TEST(CaptionCompositor, CompositorBlendsInkAndGlow) {
  uint8_t black[4] = {0, 0, 0, 255};
  // Red is (247 * 126 + 0 * 129 + 127) / 255 = 31249 / 255 = 122; alpha is not blended.
  paintInk(black, 0xF7CE91, 126);
  EXPECT_EQ(std::vector<uint8_t>(black, black + 4), (std::vector<uint8_t>{122, 102, 72, 255}));

  captionCompositor comp;
  captionBox box{1, 1, 3, 2, 0};
  std::vector<uint8_t> full(12 * 8, 255), none(12 * 8, 0);
  canvas c(5, 4, 90);
  comp.paint(c.px, c.w, c.h, box, none.data(), 0x123456, 15);
  EXPECT_EQ(c.px, canvas(5, 4, 90).px);  // no coverage, no glow: untouched
  comp.paint(c.px, c.w, c.h, box, full.data(), 0x123456, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      std::vector<uint8_t> want = inside ? std::vector<uint8_t>{0x12, 0x34, 0x56, 255} : std::vector<uint8_t>{90, 90, 90, 255};
      EXPECT_EQ(std::vector<uint8_t>(c.at(x, y), c.at(x, y) + 4), want) << x << "," << y;
    }
  }
  // next to the ink the halo tints black towards the glow colour, fading outwards
  std::vector<uint8_t> samples(16 * 16, 0);
  // Samples 0 to 7 of a row cover pixels 0 and 1 fully, so pixels 2 and 3 show the halo alone.
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 8; ++x) samples[y * 16 + x] = 255;
  }
  canvas g(4, 4, 0);
  comp.paint(g.px, g.w, g.h, {0, 0, 4, 4, 0}, samples.data(), 0xFFFFFF, 15);
  EXPECT_EQ(std::vector<uint8_t>(g.at(0, 1), g.at(0, 1) + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
  const uint8_t* near = g.at(2, 1);
  const uint8_t* far = g.at(3, 1);
  // The glow's opacity peaks at (255 * 127) >> 8 = 126, which over black gives a red of 122.
  EXPECT_LE(near[0], 122);
  EXPECT_GT(near[0], near[1]);
  EXPECT_GT(near[1], near[2]);
  EXPECT_GT(far[0], 0);
  EXPECT_LT(far[0], near[0]);
  // below two tenths the radius rounds to zero: no glow at all
  canvas n(4, 4, 0);
  comp.paint(n.px, n.w, n.h, {0, 0, 4, 4, 0}, samples.data(), 0xFFFFFF, 1);
  EXPECT_EQ(n.at(3, 1)[0], 0);
}

}  // namespace
}  // namespace bassdrune

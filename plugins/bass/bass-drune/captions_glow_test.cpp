#include "plugins/bass/bass-drune/captions_glow.h"

#include <gtest/gtest.h>

#include <random>

#include "plugins/bass/bass-drune/captions_compositor.h"
#include "plugins/bass/bass-drune/captions_kernels.h"

namespace bassdrune {
namespace {

// Samples of a caption box: a block of full coverage with soft edges, noise
// and empty rows, within an area that starts off the 4 x 4 grid.
captionSamples sampleCaption(int width, int height, irect area, uint32_t seed) {
  std::mt19937 rng(seed);
  captionSamples s;
  s.area = area.Intersect({{0, 0}, {4 * width, 4 * height}});
  s.values.resize(size_t(s.area.Dx()) * s.area.Dy());
  for (int y = 0; y < s.area.Dy(); ++y) {
    for (int x = 0; x < s.area.Dx(); ++x) {
      uint8_t v = 0;
      if (y % 23 < 3) {
        v = 0;
      } else if (x > s.area.Dx() / 3 && x < s.area.Dx() / 2) {
        v = 255;
      } else if (rng() % 4 == 0) {
        v = uint8_t(rng());
      }
      s.values[size_t(y) * s.area.Dx() + x] = v;
    }
  }
  return s;
}

// The reference compositor over the whole box's samples.
std::vector<uint8_t> referencePaint(std::vector<uint8_t> canvas, int cw, int ch, captionBox box,
                                    const captionSamples& s, uint32_t ink, int glow) {
  std::vector<uint8_t> all(size_t(16) * box.width * box.height, 0);
  for (int y = 0; y < s.area.Dy(); ++y) {
    std::copy_n(&s.values[size_t(y) * s.area.Dx()], s.area.Dx(),
                &all[size_t(s.area.Min.Y + y) * 4 * box.width + s.area.Min.X]);
  }
  captionCompositor c;
  c.paint(canvas, cw, ch, box, all.data(), ink, glow);
  return canvas;
}

// The same through the per-pixel maps, as the painter blends them.
std::vector<uint8_t> mapPaint(std::vector<uint8_t> canvas, int cw, int ch, captionBox box, const captionSamples& s,
                              uint32_t ink, int glow) {
  const captionMap inks = inkMap(s, box.width, box.height);
  glowScratch scratch;
  const int r = captionGlowRadius(glow);
  const captionMap glows = r > 0 ? glowMap(bandsOf(s), box.width, box.height, r, scratch) : captionMap{};
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x < box.width; ++x) {
      const int px = box.x + x, py = box.y + y;
      if (px < 0 || py < 0 || px >= cw || py >= ch) continue;
      uint8_t* p = &canvas[4 * (size_t(py) * cw + px)];
      const uint8_t b = glows.at(x, y), a = inks.at(x, y);
      blendCaptionRow(p, &b, 1, 0xF7CE91);
      blendCaptionRow(p, &a, 1, ink);
    }
  }
  return canvas;
}

TEST(CaptionGlow, OpacityMapsComposeAsTheReferenceCompositor) {
  struct fixture {
    captionBox box;
    irect area;  // samples
    int canvasWidth, canvasHeight;
  };
  const fixture fixtures[] = {
      {{3, 2, 19, 9, 0}, {{5, 3}, {61, 33}}, 30, 16},
      {{-4, -3, 40, 12, 1}, {{0, 0}, {160, 48}}, 30, 20},   // off the canvas at the top left
      {{10, 4, 25, 30, 0}, {{37, 10}, {99, 111}}, 30, 30},  // off the canvas at the bottom right
  };
  std::mt19937 rng(11);
  for (const fixture& f : fixtures) {
    std::vector<uint8_t> canvas(size_t(f.canvasWidth) * f.canvasHeight * 4);
    for (auto& v : canvas) v = uint8_t(rng());
    const captionSamples s = sampleCaption(f.box.width, f.box.height, f.area, rng());
    // glows of radius 0, 1, 6, 12, 40, 262, 263 and 400
    for (int glow : {0, 3, 15, 30, 101, 654, 657, 1000}) {
      ASSERT_EQ(mapPaint(canvas, f.canvasWidth, f.canvasHeight, f.box, s, 0x123456, glow),
                referencePaint(canvas, f.canvasWidth, f.canvasHeight, f.box, s, 0x123456, glow))
          << "box " << f.box.x << "," << f.box.y << " " << f.box.width << "x" << f.box.height << ", glow " << glow;
    }
  }
}

}  // namespace
}  // namespace bassdrune

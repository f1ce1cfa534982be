/*
 * Paints a caption from coverage samples, 4 x 4 to a canvas pixel, with an optional glow beneath
 * it. The samples are blurred along rows, then along columns, into buffers that later calls reuse.
 * Each pixel then averages its 16 samples, blending the glow first and the ink over it.
 */
#include "plugins/bass/bass-drune/captions_compositor.h"

#include <cmath>

namespace bassdrune {

// Lifts faint blur while keeping 0 and 255 fixed: 128 becomes 212.
const std::array<uint8_t, 256>& captionShadowSaturation() {
  static const std::array<uint8_t, 256> table = [] {
    std::array<uint8_t, 256> t{};
    const double k = 25.0 / 123.0;
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(std::nearbyint(255.0 * i / (i + k * (255 - i))));
    return t;
  }();
  return table;
}

// Weights fall linearly from r + 1 at the centre and add up to div: radius 1 gives 1, 2, 1 over 4,
// so a lone 255 spreads as 63, 127, 63. Samples beyond the ends count as 0. The source is read
// behind i too, so the destination must not overlap it.
void blurDruneLine(const uint8_t* source, uint8_t* destination, int count, int stride, int radius) {
  auto at = [&](int i) -> int { return (i >= 0 && i < count) ? source[ptrdiff_t(i) * stride] : 0; };
  const int r = radius, div = (r + 1) * (r + 1);
  // total: the weighted sum at i; back: samples i-r..i; ahead: samples i+1..i+r+1
  int total = 0, back = at(0), ahead = 0;
  for (int k = 0; k <= r; ++k) total += (r + 1 - k) * at(k);
  for (int k = 1; k <= r + 1; ++k) ahead += at(k);
  for (int i = 0; i < count; ++i) {
    destination[ptrdiff_t(i) * stride] = uint8_t(total / div);
    // Moving one step on, samples ahead gain one weight and those behind lose one, so this needs
    // both sums as they stand for i.
    total += ahead - back;
    int entering = at(i + 1);
    back += entering - at(i - r);
    ahead += at(i + r + 2) - entering;
  }
}

void captionCompositor::blur(const uint8_t* samples, int width, int height, int radius) {
  const size_t n = size_t(width) * height;
  if (horizontal.size() < n) horizontal.resize(n);
  if (shadow.size() < n) shadow.resize(n);
  for (int y = 0; y < height; ++y) {
    blurDruneLine(samples + size_t(y) * width, horizontal.data() + size_t(y) * width, width, 1, radius);
  }
  for (int x = 0; x < width; ++x) blurDruneLine(horizontal.data() + x, shadow.data() + x, height, width, radius);
}

void captionCompositor::composite(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                                  const uint8_t* samples, const uint8_t* shadow, uint32_t ink) {
  const int w = box.width, h = box.height, sw = 4 * w;
  const auto& sat = captionShadowSaturation();
  for (int row = 0; row < h; ++row) {
    int py = box.y + row;
    if (py < 0 || py >= canvasHeight) continue;
    for (int col = 0; col < w; ++col) {
      int px = box.x + col;
      if (px < 0 || px >= canvasWidth) continue;
      int s = 0, hsum = 0;
      for (int k = 0; k < 4; ++k) {
        size_t at = size_t(4 * row + k) * sw + 4 * col;
        const uint8_t* c = samples + at;
        s += c[0] + c[1] + c[2] + c[3];
        if (shadow) {
          const uint8_t* d = shadow + at;
          // The curve is not linear, so it is applied before averaging.
          hsum += sat[d[0]] + sat[d[1]] + sat[d[2]] + sat[d[3]];
        }
      }
      uint8_t* pixel = canvas.data() + 4 * (size_t(py) * canvasWidth + px);
      if (shadow) {
        // At most 255 * 127 >> 8 = 126, about half opacity.
        int b = ((hsum / 16) * 127) >> 8;
        if (b != 0) paintInk(pixel, captionGlowColor, b);
      }
      if (int a = s / 16; a != 0) paintInk(pixel, ink, a);
    }
  }
}

void captionCompositor::paint(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                              const uint8_t* samples, uint32_t ink, int glow) {
  const int r = captionGlowRadius(glow);
  if (r > 0) blur(samples, 4 * box.width, 4 * box.height, r);
  // Without a glow the buffer may still hold an earlier caption's blur, hence null.
  composite(canvas, canvasWidth, canvasHeight, box, samples, r > 0 ? shadow.data() : nullptr, ink);
}

}  // namespace bassdrune

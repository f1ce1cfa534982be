// The caption compositor, sample by sample as captions are defined.
//
// A caption's coverage is a 4x-supersampled buffer the size of its box. Each
// pixel of the box takes the average of its 4 x 4 samples as the ink's
// opacity; with a glow, the samples are first blurred by a triangle filter
// (rows, then columns), saturated through a steep curve and averaged the same
// way into a warm halo under the ink. This reference is what the caption
// painter's faster paths (captions_glow.h) must reproduce byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "plugins/bass/bass-drune/layout.h"

namespace bassdrune {

// The halo's colour, (247, 206, 145).
inline constexpr uint32_t captionGlowColor = 0xF7CE91;

// The glow's saturation curve: entry i = round(255 i / (i + 25/123 (255 - i))).
const std::array<uint8_t, 256>& captionShadowSaturation();

// A triangle filter of the given radius along a line with zero outside it:
// out[i] = sum over k of (r + 1 - |k|) in[i + k], divided by (r + 1)^2.
void blurDruneLine(const uint8_t* source, uint8_t* destination, int count, int stride, int radius);

// Blends one channel triple towards the colour with the opacity 0..255.
inline void paintInk(uint8_t* pixel, uint32_t ink, int opacity) {
  const int c[3] = {int(ink >> 16) & 255, int(ink >> 8) & 255, int(ink) & 255};
  for (int i = 0; i < 3; ++i) pixel[i] = uint8_t((c[i] * opacity + pixel[i] * (255 - opacity) + 127) / 255);
}

// Glow radius in samples for a glow in tenths of a pixel.
constexpr int captionGlowRadius(int glow) { return (4 * glow + 5) / 10; }

// The reference compositor: everything else must give its bytes.
class captionCompositor {
 public:
  // Blurs the sample buffer (width x height samples) into `shadow`: each row
  // through blurDruneLine into `horizontal`, then each column of that.
  void blur(const uint8_t* samples, int width, int height, int radius);
  // Reduces the samples of a box 4 x 4 and blends them into the canvas
  // (RGBA, stride = canvasWidth pixels), over the glow when glow > 0.
  void paint(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
             const uint8_t* samples, uint32_t ink, int glow);
  // The blend of paint with a ready shadow (null: no glow).
  static void composite(std::span<uint8_t> canvas, int canvasWidth, int canvasHeight, captionBox box,
                        const uint8_t* samples, const uint8_t* shadow, uint32_t ink);

  std::vector<uint8_t> horizontal, shadow;
};

}  // namespace bassdrune

// Colour values and the 8-bit arithmetic every blender shares.
#pragma once

#include <cstdint>

namespace gfx::internal::color {

// One pixel as it sits in memory: R, G, B, A, 8 bits each.
struct RGBA8 {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;

  friend constexpr bool operator==(const RGBA8&, const RGBA8&) = default;
};

static_assert(sizeof(RGBA8) == 4, "RGBA8 must map one pixel of a buffer");

// The rounded product a*b/255 of two 8-bit values. Exact at the ends: a with
// 255 gives a, a with 0 gives 0.
constexpr uint32_t Mul255(uint32_t a, uint32_t b) {
  uint32_t t = a * b + 128;
  return (t + (t >> 8)) >> 8;
}

// Moves p towards q by a/255, rounded (p + (q-p)*a/255).
constexpr uint32_t Lerp(uint32_t p, uint32_t q, uint32_t a) {
  int32_t t = (static_cast<int32_t>(q) - static_cast<int32_t>(p)) * static_cast<int32_t>(a) + 128 -
              (p > q ? 1 : 0);
  return static_cast<uint32_t>(static_cast<int32_t>(p) + (((t >> 8) + t) >> 8));
}

// Moves p towards q when q is already premultiplied by a: p + q - p*a/255.
constexpr uint32_t Prelerp(uint32_t p, uint32_t q, uint32_t a) { return p + q - Mul255(p, a); }

// Composites the premultiplied colour s at coverage c over the pixel at p (R,
// G, B, A bytes): d = s*c + d - d*(sa*c). A transparent source, zero coverage
// or a source that rounds to nothing leaves the pixel alone.
constexpr void BlendPremultiplied(uint8_t* p, const RGBA8& s, uint32_t c) {
  if (s.A == 0 || c == 0) return;
  const uint32_t f = Mul255(s.A, c);
  const uint32_t r = Mul255(s.R, c);
  const uint32_t g = Mul255(s.G, c);
  const uint32_t b = Mul255(s.B, c);
  if ((f | r | g | b) == 0) return;
  p[0] = static_cast<uint8_t>(r + p[0] - Mul255(p[0], f));
  p[1] = static_cast<uint8_t>(g + p[1] - Mul255(p[1], f));
  p[2] = static_cast<uint8_t>(b + p[2] - Mul255(p[2], f));
  p[3] = static_cast<uint8_t>(f + p[3] - Mul255(p[3], f));
}

// Blends the straight-alpha colour s at coverage c into the pixel at p: the
// colour channels move towards s by sa*c, the alpha towards 255 by as much.
constexpr void BlendStraight(uint8_t* p, const RGBA8& s, uint32_t c) {
  const uint32_t alpha = Mul255(s.A, c);
  if (alpha == 0) return;
  p[0] = static_cast<uint8_t>(Lerp(p[0], s.R, alpha));
  p[1] = static_cast<uint8_t>(Lerp(p[1], s.G, alpha));
  p[2] = static_cast<uint8_t>(Lerp(p[2], s.B, alpha));
  p[3] = static_cast<uint8_t>(Prelerp(p[3], alpha, alpha));
}

}  // namespace gfx::internal::color

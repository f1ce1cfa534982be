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

}  // namespace gfx::internal::color

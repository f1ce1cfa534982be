#include "gfx/internal/color/color.h"

#include <cmath>

#include <gtest/gtest.h>

namespace gfx::internal::color {
namespace {

// Mul255 is the rounded product a*b/255 over the whole 8-bit range.
TEST(Mul255, IsRoundedProductForEveryPair) {
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      const auto want = static_cast<uint32_t>(std::floor(a * b / 255.0 + 0.5));
      ASSERT_EQ(Mul255(a, b), want) << a << "*" << b;
    }
  }
}

// Lerp moves towards the target by the rounded fraction a/255 and never
// overshoots either end.
TEST(Lerp, RoundsTowardsTarget) {
  for (uint32_t p = 0; p < 256; p += 5) {
    for (uint32_t q = 0; q < 256; q += 3) {
      EXPECT_EQ(Lerp(p, q, 0), p);
      EXPECT_EQ(Lerp(p, q, 255), q);
      for (uint32_t a = 0; a < 256; a += 17) {
        const double exact = p + (static_cast<double>(q) - p) * a / 255.0;
        EXPECT_LE(std::fabs(Lerp(p, q, a) - exact), 0.5 + 1e-9) << p << " " << q << " " << a;
      }
    }
  }
}

}  // namespace
}  // namespace gfx::internal::color

#include "gfx/internal/transform/transform.h"

#include <cmath>

#include <gtest/gtest.h>

namespace gfx::internal::transform {
namespace {

void ExpectMaps(const TransAffine& m, double x, double y, double wantX, double wantY) {
  m.Transform(&x, &y);
  EXPECT_NEAR(x, wantX, 1e-12);
  EXPECT_NEAR(y, wantY, 1e-12);
}

TEST(TransAffine, MultiplyAppliesThisFirst) {
  TransAffine m = NewTransAffineScaling(2, 3);
  m.Multiply(NewTransAffineTranslation(10, 20));
  ExpectMaps(m, 1, 1, 12, 23);  // scaled, then moved

  TransAffine n = NewTransAffineTranslation(10, 20);
  n.Multiply(NewTransAffineScaling(2, 3));
  ExpectMaps(n, 1, 1, 22, 63);  // moved, then scaled
}

TEST(TransAffine, InvertUndoesAGeneralMatrix) {
  TransAffine m;
  m.SX = 1.5;
  m.SHY = 0.25;
  m.SHX = -0.5;
  m.SY = 2;
  m.TX = 7;
  m.TY = -3;
  TransAffine inv = m;
  inv.Invert();
  double x = 3.25, y = -1.5;
  m.Transform(&x, &y);
  ExpectMaps(inv, x, y, 3.25, -1.5);
}

TEST(TransAffine, SingularInverseIsNotFinite) {
  TransAffine m = NewTransAffineScaling(0, 1);
  m.Invert();
  EXPECT_FALSE(std::isfinite(m.SX));
}

// The whole-image mapping used for drawing: destination pixel positions back
// to source pixel positions.
TEST(ParlToParl, MapsDestinationRectangleBackToImage) {
  // A 50x50 image shown in (10, 20)-(110, 45).
  TransAffine m = NewTransAffineParlToParl({10, 20, 110, 20, 110, 45}, {0, 0, 50, 0, 50, 50});
  ExpectMaps(m, 10, 20, 0, 0);
  ExpectMaps(m, 110, 45, 50, 50);
  ExpectMaps(m, 60.5, 30, 25.25, 20);
  // and a rotated parallelogram: the corners land on the corners
  TransAffine r = NewTransAffineRectToParl(0, 0, 4, 2, {10, 10, 10, 14, 8, 14});
  ExpectMaps(r, 0, 0, 10, 10);
  ExpectMaps(r, 4, 0, 10, 14);
  ExpectMaps(r, 4, 2, 8, 14);
  ExpectMaps(r, 0, 2, 8, 10);
}

TEST(TransAffine, ScalingAbsMeasuresBothAxes) {
  TransAffine m;
  m.SX = 3;
  m.SHX = 4;
  m.SHY = 0;
  m.SY = 0.5;
  double sx = 0, sy = 0;
  m.ScalingAbs(&sx, &sy);
  EXPECT_DOUBLE_EQ(sx, 5);
  EXPECT_DOUBLE_EQ(sy, 0.5);
}

}  // namespace
}  // namespace gfx::internal::transform
